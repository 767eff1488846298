// The data of a running measurement: each reply frame becomes a point of the
// run's experiment (the newest record of its technique) and of its curves, and
// its values are noted for the results line under the plots. EIS points are
// answered with the next frequency of the sweep. The handlers never replot
// nor write the results line: the redraw timer does both.

#include "app/mainwindow.h"

#include <QListWidget>
#include <QSerialPort>
#include <QTreeWidgetItem>

#include <limits>
#include <utility>

#include "app/working_state.h"
#include "instrument/frames.h"
#include "instrument/live_curves.h"
#include "instrument/reply_decoders.h"
#include "instrument/run_frames.h"
#include "plots/curve_colours.h"
#include "plots/fast_curve.h"
#include "plots/plot_appearance.h"
#include "plots/plot_units.h"
#include "store/experiment_names.h"
#include "store/experiment_tree.h"
#include "store/run_kinds.h"
#include "store/smoothing.h"
#include "store/techniques.h"
#include "ui_mainwindow.h"

using live::shown_unit;
using plots::unit_box;

namespace {

// The start of a timed technique's handler: a frame the run in progress
// sends is taken, and its class noted whether or not a record is there to
// take its point.
bool take_timed_frame(unsigned char reply)
{
    if (!session.takes(reply))
        return false;
    session.last_frame_kind = frame_kind_of_reply(reply);
    return true;
}

shown_unit unit_of(unit_box box, const QComboBox* combo) { return shown_unit{box, combo->currentIndex()}; }

// "<name> = <value> <unit> │ <name> = <value> <unit>" in the units the two
// boxes show: the first value with 6 decimals, the second with 3.
QString two_values(const char* format, double first, unit_box first_box, const QComboBox* first_combo, double second,
                   unit_box second_box, const QComboBox* second_combo)
{
    return QString::fromUtf8(format)
        .arg(unit_of(first_box, first_combo)(first), 0, 'f', 6)
        .arg(first_combo->currentText())
        .arg(unit_of(second_box, second_combo)(second), 0, 'f', 3)
        .arg(second_combo->currentText());
}

QString results_text(const results_values& r, const Ui::MainWindow* ui)
{
    using line = results_values::line;
    switch (r.kind) {
    case line::eis:
        return QStringLiteral("\u0192 = %1 Hz \u2502 |Z| = %2 \u03a9 \u2502 \u03c6 = %3\u00b0 \u2502 "
                              "R = %4 \u03a9 \u2502 X = %5 \u03a9")
            .arg(r.a, 0, 'f', 3)
            .arg(r.b, 0, 'f', 3)
            .arg(r.c, 0, 'f', 3)
            .arg(r.d, 0, 'f', 3)
            .arg(r.e, 0, 'f', 3);
    case line::voltammetry:
        return two_values("Current = %1 %2 \u2502 Potential = %3 %4", r.a, unit_box::volta_y, ui->volta_y_unit, r.b,
                          unit_box::volta_x, ui->volta_x_unit);
    case line::ampero:
        return two_values("Current = %1 %2 \u2502 Time = %3 %4", r.a, unit_box::ampero_y, ui->ampero_y_unit, r.b,
                          unit_box::ampero_x, ui->ampero_x_unit);
    case line::potentio:
        return two_values("Volt = %1 %2 \u2502 Time = %3 %4", r.a, unit_box::potentio_y, ui->potentio_y_unit, r.b,
                          unit_box::potentio_x, ui->potentio_x_unit);
    case line::bare_potential:
        return QStringLiteral("Volt= ") + QString::number(r.a, 'g', 6) + QStringLiteral(" mV \u2502 Time = ") +
               QString::number(r.b / 1000.0, 'g', 6) + QStringLiteral(" s");
    case line::none:
        break;
    }
    return QString();
}

// One voltammetry point into a CV or DPV record and its curve.
template <class Record>
void add_volt_point(Record& r, double current, double potential, const Ui::MainWindow* ui)
{
    r.current.append(current);
    r.potential.append(potential);
    session.volt_smoothing.update(r.current, r.filtered);
    const qsizetype n = r.current.size();
    const shown_unit x = unit_of(unit_box::volta_x, ui->volta_x_unit);
    const shown_unit y = unit_of(unit_box::volta_y, ui->volta_y_unit);
    const QList<double>& values = r.show_filtered ? r.filtered : r.current;
    live::follow_appended_point(r.curve, r.potential, values, r.show_filtered ? live::smoothed_tail(n) : 0, x, y);
    session.newest_results = {results_values::line::voltammetry, current, potential};
}

}  // namespace

void MainWindow::processEisData(QByteArray data)
{
    if (!session.takes(reply_code::eis))
        return;
    const eis_point point = decode_eis_reply(data);
    const double f = point.frequency;
    const double p = point.phase;
    const double m = point.z_magnitude;
    const double z_real = point.z_real;
    const double neg_z_imag = point.neg_z_imag;

    if (eis_records.isEmpty())
        return;
    eis_record& r = eis_records.last();
    // Shown in the units the boxes show now; the record keeps Hz, ohm, degrees.
    const shown_unit nx = unit_of(unit_box::nyquist_x, ui->nyquist_x_unit);
    const shown_unit ny = unit_of(unit_box::nyquist_y, ui->nyquist_y_unit);
    const shown_unit bx = unit_of(unit_box::bode_x, ui->bode_x_unit);
    const shown_unit by = unit_of(unit_box::bode_y, ui->bode_y_unit);
    if (r.nyquist_curve)
        r.nyquist_curve->addData(nx(z_real), ny(neg_z_imag));
    if (r.magnitude_curve)
        r.magnitude_curve->addData(bx(f), by(m));
    if (r.phase_curve)
        r.phase_curve->addData(bx(f), p);
    r.z_real.append(z_real);
    r.neg_z_imag.append(neg_z_imag);
    r.frequency.append(f);
    r.z_magnitude.append(m);
    r.phase.append(p);

    session.newest_results = {results_values::line::eis, f, m, p, z_real, neg_z_imag};

    session.last_frame_kind = frame_kind_of_reply(reply_code::eis);
    // The sweep has moved on with this point; the next frequency is asked
    // for while the run goes on.
    if (!session.ask_next_frequency())
        return;
    if (const std::optional<int> percent = session.sweep_percent())
        ui->progressBar->setValue(*percent);
}

void MainWindow::processCvData(QByteArray data)
{
    if (!take_timed_frame(reply_code::cv) || cv_records.isEmpty())
        return;
    const voltammetry_point point = decode_cv_reply(data);
    if (point.new_scan && !session.cv_single_plot_flag)
        add_cv_scan();  // this point is the new scan's first
    add_volt_point(cv_records.last(), point.current, point.potential, ui);
}

void MainWindow::processDpvData(QByteArray data)
{
    if (!take_timed_frame(reply_code::dpv) || dpv_records.isEmpty())
        return;
    const voltammetry_point point = decode_dpv_reply(data);
    add_volt_point(dpv_records.last(), point.current, point.potential, ui);
}

void MainWindow::processAmperoData(QByteArray data)
{
    if (!take_timed_frame(reply_code::ampero) || ampero_records.isEmpty())
        return;
    const auto [current, time] = decode_ampero_reply(data);
    ampero_record& r = ampero_records.last();
    r.current.append(current);
    r.time.append(time);
    const shown_unit x = unit_of(unit_box::ampero_x, ui->ampero_x_unit);
    const shown_unit y = unit_of(unit_box::ampero_y, ui->ampero_y_unit);
    if (r.curve)
        r.curve->addData(x(time), y(current));
    session.newest_results = {results_values::line::ampero, current, time};
}

void MainWindow::processLiaData(QByteArray data)
{
    // Every potential code (13, 50, 60) is of the class of LIA and potentiometry.
    session.last_frame_kind = frame_kind_of_reply(reply_code::lia);
    const auto [potential, time] = decode_potential_reply(data);
    session.newest_results = {results_values::line::bare_potential, potential, time};
    if (potentio_records.isEmpty())
        return;
    potentio_record& r = potentio_records.last();
    r.potential.append(potential);
    r.time.append(time);
    const shown_unit x = unit_of(unit_box::potentio_x, ui->potentio_x_unit);
    const shown_unit y = unit_of(unit_box::potentio_y, ui->potentio_y_unit);
    // The right axis of the amperometry plot always reads mV; its time axis
    // follows the amperometry time unit.
    const shown_unit ampero_time = unit_of(unit_box::ampero_x, ui->ampero_x_unit);
    if (r.curve)
        r.curve->addData(x(time), y(potential));
    if (r.ampero_curve)
        r.ampero_curve->addData(ampero_time(time), potential);
    session.newest_results = {results_values::line::potentio, potential, time};

    // Switch mode: the current line breaks wherever the potential is measured.
    if (session.run_command == command_code::switch_mode && !ampero_records.isEmpty()) {
        if (QCPCurve* current_curve = ampero_records.last().curve)
            current_curve->addData(ampero_time(time), std::numeric_limits<double>::quiet_NaN());
    }
}

void MainWindow::add_cv_scan()
{
    if (cv_records.isEmpty())
        return;
    const cv_record& previous = cv_records.last();

    const QString name = scan_name(voltammetry_root_item, previous.name);

    const quint32 n = static_cast<quint32>(cv_curve_count);
    cv_curve_count = static_cast<int>(n + 1);
    // Scan curves take the colours of loaded curves: palette entries 0 to 13,
    // then a walk around the hue circle.
    const QColor colour = plots::loaded_curve_colour(n, default_plot_palette);
    auto* curve = new plots::fast_curve(ui->plot_volt->xAxis, ui->plot_volt->yAxis);
    curve->setPen(QPen(colour));
    curve->setName(name);
    curve->setLineStyle(QCPCurve::lsLine);
    curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 1));

    cv_record r;
    r.date = previous.date;
    r.name = name;
    r.initial_potential = previous.lower_potential;
    r.upper_potential = previous.upper_potential;
    r.lower_potential = previous.lower_potential;
    r.scan_rate = previous.scan_rate;
    r.curve = curve;
    r.saved = false;
    r.show_filtered = true;
    r.item = new_experiment_item(name, true);
    QTreeWidgetItem* item = r.item;
    cv_records.append(r);
    ++cv_run_record_count;
    session.volt_smoothing.reset();

    // In the tree already, so the tree's change handler shows the curve,
    // names it after the item and replots.
    voltammetry_root_item->setHidden(false);
    voltammetry_root_item->addChild(item);
    check_experiment_item(item, colour);

    plots::apply_legend_labels(ui->plot_volt->legend, {curve}, main_plot_style);
    apply_curve_style(curve);
}

void MainWindow::show_results_line()
{
    const results_values r = std::exchange(session.newest_results, results_values{});
    if (r.kind == results_values::line::none)
        return;  // no frame since the last time
    if (QListWidgetItem* line = ui->results_bar->item(0))
        line->setText(results_text(r, ui));
}

void MainWindow::on_results_bar_itemClicked(QListWidgetItem* item)
{
    if (item)
        item->setSelected(false);
}
