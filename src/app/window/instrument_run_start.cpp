// Starting a run: the Start button's slot, each technique's start frame from
// its page, the run state the live handlers and the timers read, and the new
// experiment the run's data goes into (record, name, curves, tree item).

#include "app/mainwindow.h"

#include <QIcon>
#include <QSerialPort>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/form_pages.h"
#include "app/working_state.h"
#include "instrument/frames.h"
#include "instrument/run_frames.h"
#include "instrument/run_refusals.h"
#include "plots/curves.h"
#include "plots/fast_curve.h"
#include "setup/custom_frequencies.h"
#include "setup/page_fields.h"
#include "store/experiment_file.h"
#include "store/experiment_names.h"
#include "store/experiment_tree.h"
#include "store/run_kinds.h"
#include "widgets/dialogs.h"
#include "widgets/widget_scaling.h"
#include "ui_mainwindow.h"

namespace {

const QString base_name = QStringLiteral("Experiment");

// The item of a new experiment, checked with its curve's colour. It is
// filled before it goes into the tree, so the tree's change handler only ever
// sees complete items.
QTreeWidgetItem* new_run_item(const QString& name, const QColor& colour)
{
    QTreeWidgetItem* item = new_experiment_item(name, true);
    check_experiment_item(item, colour);
    return item;
}

void show_branch(QTreeWidgetItem* branch, QTreeWidgetItem* item, bool expand)
{
    branch->setHidden(false);
    branch->addChild(item);
    if (expand)
        branch->setExpanded(true);
}

// The curve that carries an experiment's colour: the Nyquist curve of an
// EIS record, the one curve of any other.
template <class Record>
QCPCurve*& main_curve(Record& r)
{
    if constexpr (std::is_same_v<Record, eis_record>)
        return r.nyquist_curve;
    else
        return r.curve;
}

// A run's new record with a name no experiment of its branch has, the
// start date and its curve on the plot that shows its technique.
template <class Record>
Record new_run_record(QTreeWidgetItem* branch, QCustomPlot* plot, int* curve_count)
{
    Record r;
    r.name = unique_name(branch, base_name);
    r.date = current_date_text();
    main_curve(r) = make_curve(plot, r.name, curve_count);
    return r;
}

// A run's new experiment goes into its list and, checked in its curve's
// colour, into its branch; its plot is drawn with it.
template <class Record>
void add_run_record(Record& record, QTreeWidgetItem* branch, QCustomPlot* plot, bool expand)
{
    record.item = new_run_item(record.name, main_curve(record)->pen().color());
    record.saved = false;
    records_of<Record>().append(record);
    show_branch(branch, record.item, expand);
    plot->replot();
}

// Each technique's start values as its page shows them.
template <class Values, std::size_t N>
Values values_on_page(const Ui::MainWindow* ui, const page_fields::page_field<Values> (&page)[N])
{
    return page_fields::start_values<Values>(ui->centralwidget, page);
}

eis_start_values eis_values(const Ui::MainWindow* ui)
{
    eis_start_values values = values_on_page(ui, page_fields::eis);
    // A "Custom" sweep is the saved list, which the start frame describes.
    if (values.distribution == frequency_distribution::custom)
        values = custom_sweep_values(values, custom_frequencies::read());
    return values;
}

cv_start_values cv_values(const Ui::MainWindow* ui) { return values_on_page(ui, page_fields::cv); }
dpv_start_values dpv_values(const Ui::MainWindow* ui) { return values_on_page(ui, page_fields::dpv); }
ampero_start_values ampero_values(const Ui::MainWindow* ui) { return values_on_page(ui, page_fields::ampero); }
lia_start_values lia_values(const Ui::MainWindow* ui) { return values_on_page(ui, page_fields::lia); }
potentio_start_values potentio_values(const Ui::MainWindow* ui) { return values_on_page(ui, page_fields::potentio); }
switch_start_values switch_values(const Ui::MainWindow* ui) { return values_on_page(ui, page_fields::switch_mode); }

// A curve made beside an experiment's main curve, in the same colour.
QCPCurve* companion_curve(QCPAxis* key_axis, QCPAxis* value_axis, const QCPCurve* main)
{
    auto* curve = new plots::fast_curve(key_axis, value_axis);
    curve->setPen(main->pen());
    return curve;
}

// Why the run of this technique would measure nothing as its page stands;
// empty when it may start.
QString start_refusal(const Ui::MainWindow* ui, technique_id technique)
{
    switch (technique) {
    case technique_id::eis:
        // "Custom" takes the list last saved in the frequency-list editor.
        if (ui->freq_distribution->currentIndex() == frequency_distribution::custom
            && custom_frequencies::read().isEmpty())
            return QStringLiteral("The \"Custom\" frequency distribution has no frequency list yet. "
                                  "Open \"Frequency List\", make the list and press \"Save\", "
                                  "or choose another distribution.");
        return {};
    case technique_id::cv: return cv_refusal(cv_values(ui));
    case technique_id::dpv: return dpv_refusal(dpv_values(ui));
    case technique_id::lia: return lia_refusal(lia_values(ui));
    case technique_id::switch_mode: return switch_refusal(switch_values(ui));
    default: return {};
    }
}

}  // namespace

bool MainWindow::run_active() const { return session.run_on(); }

void MainWindow::show_start_icon(bool running)
{
    ui->button_start->setIcon(QIcon(running ? QStringLiteral(":/new/prefix1/stop.png")
                                            : QStringLiteral(":/new/prefix1/start_2.png")));
    ui->button_start->setIconSize(to_screen(ui->button_start, QSize(65, 65)));
}

void MainWindow::on_button_start_clicked()
{
    if (!ui->button_start->isChecked()) {
        stop_run();
        return;
    }

    const int technique = ui->protocol_box->currentIndex();
    const technique_row* started = technique_of_page(technique);
    // A run that would measure nothing is not started: the button comes
    // back and the user reads why.
    const QString refused = started ? start_refusal(ui, started->id) : lia_current_mode_refusal();
    if (!refused.isEmpty()) {
        ui->button_start->setChecked(false);
        show_start_icon(false);
        dialogs::warning(this, QStringLiteral("Warning"), refused);
        return;
    }

    // A stopped run still taking its last frames is saved with what came:
    // what the port holds of it first, nothing that comes from now on.
    if (session.instrument_link.stopping() && session.port_open() && !session.firmware_reads_port
        && session.serial_port->bytesAvailable() > 0) {
        session.read_port();
        dispatch_replies();
    }
    if (session.instrument_link.stopping())
        end_stopped_run();
    // What the line still holds (the cut-off end of an earlier run's last
    // frame, say) would otherwise be taken as the start of this run's first.
    if (session.port_open())
        session.serial_port->clear(QSerialPort::Input);
    session.instrument_link.clear();
    if (session.link_timer)
        session.link_timer->stop();
    session.dropped_reply_bytes = 0;
    session.started_frame.clear();
    session.started_length = 0.0;

    show_start_icon(true);
    session.redraw_timer->start(redraw_timer_ms);

    ui->plot_tab->setCurrentIndex(started->plot_tab);
    // What the technique's start does beyond the common part above: its frame,
    // its run state and its new experiment.
    static constexpr std::pair<technique_id, void (MainWindow::*)()> starts[] = {
        {technique_id::eis, &MainWindow::start_eis},           {technique_id::cv, &MainWindow::start_cv},
        {technique_id::dpv, &MainWindow::start_dpv},           {technique_id::ampero, &MainWindow::start_ampero},
        {technique_id::lia, &MainWindow::start_lia},           {technique_id::potentio, &MainWindow::start_potentio},
        {technique_id::switch_mode, &MainWindow::start_switch},
    };
    for (const auto& [id, start] : starts)
        if (id == started->id)
            (this->*start)();
    // From here the link watches the run: its replies, its pace, its end.
    if (ui->button_start->isChecked() && !session.started_frame.isEmpty()) {
        session.watch();
        dispatch_replies();
    }
}

void MainWindow::build_freq_list()
{
    const eis_start_values v = eis_values(ui);
    session.freq_list = sweep_frequencies(v.start_freq, v.end_freq, v.n_freq, v.distribution,
                                  v.distribution == frequency_distribution::custom ? custom_frequencies::read() : QList<double>());
}

void MainWindow::begin_run(technique_id technique, const QByteArray& frame, std::optional<double> length)
{
    const technique_row& row = technique_of(technique);
    // The link writes the start frame once the run begins (at once, unless
    // a stopped run's last frames are still on the line); nothing waits for
    // the bytes or for an answer.
    session.begin(row.command, row.run_kind, frame, length);
    if (length) {
        session.run_timer->start(run_timer_ms);
        ui->progressBar->setValue(0);
        show_remaining_time(*length);
    }
}

void MainWindow::start_eis()
{
    // No run timer: an EIS run's progress follows its points.
    ui->progress_time->setText(QStringLiteral("00:00:00"));
    ui->progressBar->setValue(0);
    const eis_start_values v = eis_values(ui);
    session.freq_pos = 0;
    build_freq_list();
    begin_run(technique_id::eis, eis_start_frame(v), std::nullopt);

    auto r = new_run_record<eis_record>(eis_root_item, ui->plot_eis, &eis_curve_count);
    r.amp = v.vrms;
    r.bias = v.vdc;
    for (QCustomPlot* plot : {ui->plot_amp, ui->plot_phase}) {
        QCPCurve* curve = companion_curve(plot->xAxis, plot->yAxis, r.nyquist_curve);
        curve->setName(r.name);
        curve->setLineStyle(QCPCurve::lsLine);
        curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 10));
        (plot == ui->plot_amp ? r.magnitude_curve : r.phase_curve) = curve;
    }
    add_run_record(r, eis_root_item, ui->plot_eis, true);
    ui->plot_amp->replot();
    ui->plot_phase->replot();
    apply_eis_curve_style(r.nyquist_curve);
    apply_eis_curve_style(r.magnitude_curve);
    apply_eis_curve_style(r.phase_curve);
}

void MainWindow::start_cv()
{
    const cv_start_values v = cv_values(ui);
    cv_scan_count = v.scans;
    session.cv_single_plot_flag = v.single_plot;
    begin_run(technique_id::cv, cv_start_frame(v), cv_run_length(v));

    auto r = new_run_record<cv_record>(voltammetry_root_item, ui->plot_volt, &cv_curve_count);
    r.initial_potential = v.init_voltage * 1000.0;
    r.upper_potential = v.pos_voltage * 1000.0;
    r.lower_potential = v.neg_voltage * 1000.0;
    r.scan_rate = v.scan_rate * 1000.0;
    r.show_filtered = ui->cv_enable_filter->isChecked();
    cv_run_record_count = 1;  // the CV autosave writes the records this run made
    add_run_record(r, voltammetry_root_item, ui->plot_volt, true);
    apply_curve_style(r.curve);
}

void MainWindow::start_dpv()
{
    const dpv_start_values v = dpv_values(ui);
    begin_run(technique_id::dpv, dpv_start_frame(v), dpv_run_length(v));

    auto r = new_run_record<dpv_record>(voltammetry_root_item, ui->plot_volt, &dpv_curve_count);
    r.start_potential = v.start * 1000.0;
    r.end_potential = v.end * 1000.0;
    r.step_potential = v.step * 1000.0;
    r.pulse_potential = v.pulse * 1000.0;
    r.step_period = dpv_step_period_ms(v);
    r.pulse_time = v.pulse_time * 1000.0;
    r.scan_rate = v.scan_rate;
    r.show_filtered = ui->dpv_enable_filter->isChecked();
    add_run_record(r, voltammetry_root_item, ui->plot_volt, true);
    apply_curve_style(r.curve);
}

void MainWindow::start_ampero()
{
    const ampero_start_values v = ampero_values(ui);
    begin_run(technique_id::ampero, ampero_start_frame(v), ampero_run_length(v));

    auto r = new_run_record<ampero_record>(amperometry_root_item, ui->plot_ampero, &ampero_curve_count);
    r.bias = v.potential * 1000.0;
    add_run_record(r, amperometry_root_item, ui->plot_ampero, true);
    apply_curve_style(r.curve);
}

void MainWindow::start_lia()
{
    const lia_start_values v = lia_values(ui);
    begin_run(technique_id::lia, lia_start_frame(v), lia_run_length(v));

    auto r = new_run_record<potentio_record>(potentiometry_root_item, ui->plot_potentio, &potentio_curve_count);
    r.lia_bias = v.bias * 1000.0;
    r.lia_frequency = v.freq;
    r.ampero_curve = nullptr;
    r.is_potentiometry = 0;
    add_run_record(r, potentiometry_root_item, ui->plot_potentio, true);
    apply_curve_style(r.curve);
}

void MainWindow::start_potentio()
{
    const potentio_start_values v = potentio_values(ui);
    // Potentiometry shares the run class of LIA.
    begin_run(technique_id::potentio, potentio_start_frame(v), potentio_run_length(v));

    auto r = new_run_record<potentio_record>(potentiometry_root_item, ui->plot_potentio, &potentio_curve_count);
    // The same potential on the amperometry plot's right axis. It follows
    // that axis: hidden, with no legend entry, while the axis is hidden.
    QCPCurve* right = companion_curve(ui->plot_ampero->xAxis, ui->plot_ampero->yAxis2, r.curve);
    right->setName(r.name);
    right->setLineStyle(QCPCurve::lsLine);
    right->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 1));
    if (!secondary_axis_shown) {
        right->setVisible(false);
        right->removeFromLegend();
    }
    r.ampero_curve = right;
    r.is_potentiometry = 1;
    add_run_record(r, potentiometry_root_item, ui->plot_potentio, true);
    apply_curve_style(r.curve);
    ui->plot_ampero->replot();
}

void MainWindow::start_switch()
{
    const switch_start_values v = switch_values(ui);
    // Switch mode has the run class of amperometry.
    begin_run(technique_id::switch_mode, switch_start_frame(v), switch_run_length(v));

    // One name for both halves, chosen in the Amperometry branch. The
    // branches keep their expansion; they are shown as the items arrive.
    const QString name = unique_name(amperometry_root_item, base_name);
    const QString date = current_date_text();

    ampero_record current;
    current.name = name;
    current.date = date;
    current.bias = 10.0;
    current.curve = make_curve(ui->plot_ampero, name, &ampero_curve_count);
    add_run_record(current, amperometry_root_item, ui->plot_ampero, false);

    potentio_record potential;
    potential.name = name;
    potential.date = date;
    potential.curve = make_curve(ui->plot_potentio, name, &potentio_curve_count);
    potential.ampero_curve = companion_curve(ui->plot_ampero->xAxis, ui->plot_ampero->yAxis2, potential.curve);
    potential.is_potentiometry = 1;
    add_run_record(potential, potentiometry_root_item, ui->plot_potentio, false);

    // Shown whatever its state was: the toggle turns it on from off.
    secondary_axis_shown = false;
    show_secondary_axis();
}
