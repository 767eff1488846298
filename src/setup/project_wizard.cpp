/*
 * Runs a top-level, multi-page setup wizard in a stacked widget that starts on a welcome page. The
 * technique combo box picks which list of step pages Next and Back walk through. Finish on the
 * last step copies the EIS, CV or DPV widget values into a fresh selections record, emits it, then
 * closes, and closing always emits widgetClosed. On the EIS pages, any change to the frequencies,
 * units, count or spacing redraws two plots of the planned frequencies, and the voltage labels
 * follow their spin boxes. On the DPV pages, three slots keep the pulse time plus a 5 ms margin
 * within the step period, which is step height divided by scan rate; they block signals so the
 * rules do not set each other off.
 */
#include "setup/project_wizard.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QPixmap>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

#include "widgets/dialogs.h"
#include "widgets/widget_scaling.h"
#include "ui_project_wizard.h"

namespace {

// Frequency unit lists: "mHz", "Hz", "kHz", "MHz".
double unit_factor(int index)
{
    // Each index is a factor of 1000 above the last: 0 gives 10^-3, 1 gives 1, 2 gives 10^3 and 3
    // gives 10^6. For example, 5 with the third unit (index 2) is 5 × 10^3 = 5000 Hz.
    return std::pow(10.0, 3.0 * index - 3.0);
}

// The instrument needs 5 ms of every DPV step period outside the pulse.
constexpr double dpv_pulse_margin = 0.005;

}  // namespace

project_wizard::project_wizard(QWidget* parent) : QWidget(parent), ui(new Ui::project_wizard)
{
    // Must come first, because every later line dereferences widgets that setupUi creates.
    ui->setupUi(this);
#if QT_VERSION < QT_VERSION_CHECK(6, 7, 0)
    // Before Qt 6.7 the signal passes an int, so it is cast to Qt::CheckState and one slot serves
    // both Qt versions.
    connect(ui->dpv_t_pulse_check, &QCheckBox::stateChanged, this,
            [this](int state) { on_dpv_t_pulse_check_checkStateChanged(static_cast<Qt::CheckState>(state)); });
#else
    connect(ui->dpv_t_pulse_check, &QCheckBox::checkStateChanged, this,
            &project_wizard::on_dpv_t_pulse_check_checkStateChanged);
#endif

    QCustomPlot* const plots[] = {ui->eis_range_plot, ui->eis_export_plot};
    // show_distribution draws into graph(0), so each plot needs this graph before the first
    // preview, which the calls below already trigger.
    for (QCustomPlot* plot : plots)
        plot->addGraph();
    for (QCustomPlot* plot : plots) {
        plot->xAxis->grid()->setVisible(false);
        plot->yAxis->grid()->setVisible(false);
    }
    ui->eis_range_plot->xAxis->setLabel(QStringLiteral("Number"));
    ui->eis_export_plot->xAxis->setLabel(QStringLiteral("Number"));
    ui->eis_range_plot->yAxis->setLabel(QStringLiteral("Frequeny (Hz)"));
    ui->eis_export_plot->yAxis->setLabel(QStringLiteral("Frequency (Hz)"));
    // A bold copy of the export plot's label font is set on both axes of both plots, so the two
    // plots look alike.
    QFont label_font = ui->eis_export_plot->xAxis->labelFont();
    label_font.setWeight(QFont::Bold);
    for (QCustomPlot* plot : plots) {
        plot->xAxis->setLabelFont(label_font);
        plot->yAxis->setLabelFont(label_font);
    }

    // The labels and the preview are filled here by calling the slots directly, because the
    // widgets' change signals only fire on later edits.
    on_vrms_valueChanged(ui->vrms->value());
    on_ocp_checkBox_stateChanged(ui->ocp_checkBox->checkState());
    // The index is ignored; this sets both frequency maxima and draws the first preview from the
    // form's starting values.
    on_comboBox_3_currentIndexChanged(0);

    ui->pages->setCurrentWidget(ui->page);
    fit_to_screen(this);
}

project_wizard::~project_wizard()
{
    delete ui;
}

void project_wizard::closeEvent(QCloseEvent* event)
{
    // Runs on every close: Cancel, Finish and the window's own close button. After Finish it
    // follows the exp_data signal, so a receiver gets the values first.
    emit widgetClosed();
    event->accept();
}

// ---------------------------------------------------------------- navigation

QList<QWidget*> project_wizard::sequence() const
{
    // The welcome page is not part of any list. An index outside 0–5 gives an empty list, and Next
    // then stays on the welcome page.
    switch (ui->comboBox->currentIndex()) {
    case 0:
        return {ui->eis_step1, ui->eis_step2, ui->eis_step3, ui->eis_step4, ui->eis_step5, ui->eis_summary};
    case 1:
        return {ui->cv_step1, ui->cv_step2, ui->cv_step3};
    case 2:
        return {ui->dpv_step1, ui->dpv_step2, ui->dpv_step3};
    case 3:
        return {ui->ampero_step1, ui->ampero_step2, ui->ampero_step3};
    case 4:
        return {ui->potentio_step1, ui->potentio_step2, ui->potentio_step3};
    case 5:
        return {ui->switch_step1, ui->switch_step2, ui->switch_step3, ui->switch_step4,
                ui->switch_step5, ui->switch_step6, ui->switch_step7, ui->switch_step8};
    default:
        return {};
    }
}

void project_wizard::on_next_clicked()
{
    // The button's caption doubles as the wizard's state: it reads "Finish" only while the last
    // step of the sequence is shown.
    if (ui->next->text() == QLatin1String("Finish")) {
        finish();
        return;
    }

    ui->next->setText(QStringLiteral("Next"));
    const QList<QWidget*> steps = sequence();
    QWidget* const current = ui->pages->currentWidget();
    // The welcome page counts as position -1, so pos + 1 selects the first step. For example, with
    // EIS on eis_step5 (pos 4 of 6), the wizard moves to eis_summary, which is last, and the
    // caption becomes Finish.
    const qsizetype pos = current == ui->page ? -1 : steps.indexOf(current);
    if (!steps.isEmpty() && (current == ui->page || (pos >= 0 && pos < steps.size() - 1))) {
        QWidget* const following = steps.at(pos + 1);
        ui->pages->setCurrentWidget(following);
        if (following == steps.last())
            ui->next->setText(QStringLiteral("Finish"));
    }
    // Back is enabled once the stack shows any page past its first index; on_back_clicked disables
    // it again on the welcome page.
    if (ui->pages->currentIndex() > 0)
        ui->back->setEnabled(true);
}

void project_wizard::finish()
{
    switch (ui->comboBox->currentIndex()) {
    case 0:
        // The record is reset before filling, so nothing from an earlier Finish carries over.
        // technique holds the combo index (0, 1 or 2 in these branches).
        selections = exp_selections{};
        selections.technique = ui->comboBox->currentIndex();
        selections.ac_amplitude = ui->vrms->value();
        selections.dc_bias = ui->vdc_spinbox->value();
        selections.vs_ocp = ui->ocp_checkBox->isChecked();
        selections.start_frequency = ui->doubleSpinBox_3->value();
        selections.start_unit = ui->comboBox_3->currentIndex();
        selections.end_frequency = ui->doubleSpinBox_4->value();
        selections.end_unit = ui->comboBox_4->currentIndex();
        selections.frequency_count = ui->spinBox_5->value();
        selections.log_spacing = ui->log_checkbox->isChecked();
        selections.quiet_time = ui->doubleSpinBox->value();
        selections.post_cell_on = ui->radioButton->isChecked();
        selections.post_cell_bias = ui->spinBox_6->value();
        emit exp_data(selections);
        break;
    case 1:
        selections_cv = exp_selections_cv{};
        selections_cv.technique = ui->comboBox->currentIndex();
        selections_cv.init_voltage = ui->cv_init_voltage->value();
        selections_cv.lower_vertex = ui->cv_neg_voltage->value();
        selections_cv.upper_vertex = ui->cv_pos_voltage->value();
        selections_cv.scan_rate = ui->cv_scan_rate->value();
        selections_cv.scan_count = ui->cv_number_of_scans->value();
        selections_cv.current_range = ui->cv_current_range->currentIndex();
        selections_cv.quiet_time = ui->cv_quiet_time->value();
        selections_cv.post_cell_on = ui->radioButton_3->isChecked();
        selections_cv.post_cell_bias = ui->cv_post_bias->value();
        emit exp_data_cv(selections_cv);
        break;
    case 2:
        selections_dpv = exp_selections_dpv{};
        selections_dpv.technique = ui->comboBox->currentIndex();
        selections_dpv.e_start = ui->dpv_e_start->value();
        selections_dpv.e_end = ui->dpv_e_end->value();
        selections_dpv.e_step = ui->dpv_e_step->value();
        selections_dpv.e_pulse = ui->dpv_e_pulse->value();
        selections_dpv.t_pulse = ui->dpv_t_pulse->value();
        selections_dpv.t_pulse_half = ui->dpv_t_pulse_check->isChecked();
        selections_dpv.scan_rate = ui->dpv_scan_rate->value();
        selections_dpv.current_range = ui->dpv_current_range->currentIndex();
        selections_dpv.wait_time = ui->dpv_wait_time->value();
        selections_dpv.post_cell_on = ui->dpv_cell_on->isChecked();
        selections_dpv.post_cell_bias = ui->dpv_post_bias->value();
        emit exp_data_dpv(selections_dpv);
        break;
    default:
        // The other techniques' pages only explain their parameters.
        break;
    }
    // close() goes through closeEvent, so widgetClosed follows for every technique, including
    // those that emit no record.
    close();
}

void project_wizard::on_back_clicked()
{
    const QList<QWidget*> steps = sequence();
    // Here pos is -1 on the welcome page, so neither branch runs there.
    const qsizetype pos = steps.indexOf(ui->pages->currentWidget());
    if (pos == 0) {
        ui->pages->setCurrentWidget(ui->page);
    } else if (pos > 0) {
        // Stepping back from the last page turns the Finish caption back into Next, so the
        // following click moves forward instead of finishing.
        const bool leaving_last = pos == steps.size() - 1;
        ui->pages->setCurrentWidget(steps.at(pos - 1));
        if (leaving_last)
            ui->next->setText(QStringLiteral("Next"));
    }
    ui->back->setEnabled(ui->pages->currentWidget() != ui->page);
}

void project_wizard::on_cancel_clicked()
{
    close();
}

void project_wizard::on_pages_currentChanged(int index)
{
    Q_UNUSED(index);
    // The summary is rebuilt each time its page is shown, so it reflects the current values on the
    // earlier pages.
    if (ui->pages->currentWidget() != ui->eis_summary)
        return;
    QString text;
    if (ui->ocp_checkBox->isChecked())
        text += QStringLiteral("OCP + ");
    // For example, OCP checked, 0 mV DC and 10 mV RMS give "OCP + 0 mV_DC + 10 mV_RMS".
    text += QString::number(ui->vdc_spinbox->value()) + QStringLiteral(" <html>mV<sub>DC</sub></html>") +
            QStringLiteral(" + ") + QString::number(ui->vrms->value(), 'g', 6) +
            QStringLiteral(" <html>mV<sub>RMS</sub></html>");
    ui->summary_label->setText(text);
    QFont font = ui->summary_label->font();
    // The font is 15 pt multiplied by the factor scale_of returns for the label.
    font.setPointSizeF(15 * scale_of(ui->summary_label));
    ui->summary_label->setFont(font);
}

// ------------------------------------------------------------ voltage labels

void project_wizard::on_vrms_valueChanged(double arg1)
{
    ui->vrms_label->setText(QStringLiteral("<html>V<sub>RMS</sub></html>=") + QString::number(arg1, 'f', 1) +
                            QStringLiteral(" mV"));
    // The peak value is RMS × 1.414, about √2 for a sine wave. For example, 10.0 mV RMS shows 14.1
    // mV peak.
    ui->vpeak_label->setText(QStringLiteral("<html>V<sub>peak</sub></html>=") +
                             QString::number(arg1 * 1.414, 'f', 1) + QStringLiteral(" mV"));
}

void project_wizard::on_ocp_checkBox_stateChanged(int arg1)
{
    Q_UNUSED(arg1);
    // The argument is ignored and both widgets are read directly, which lets the DC spin box's
    // slot reuse this method with its value in place of a state.
    const QString head = ui->ocp_checkBox->isChecked() ? QStringLiteral("<html>V<sub>DC</sub></html>=OCP+")
                                                       : QStringLiteral("<html>V<sub>DC</sub></html>=");
    ui->vdc->setText(head + QString::number(ui->vdc_spinbox->value()) + QStringLiteral(" mV"));
}

void project_wizard::on_vdc_spinbox_valueChanged(int arg1)
{
    on_ocp_checkBox_stateChanged(arg1);
}

// ------------------------------------------------------- frequency preview

void project_wizard::set_frequency_maxima(int changed_list)
{
    struct unit_pair {
        QComboBox* unit;
        QDoubleSpinBox* value;
    };
    const unit_pair start{ui->comboBox_3, ui->doubleSpinBox_3};
    const unit_pair end{ui->comboBox_4, ui->doubleSpinBox_4};
    // The pair whose unit changed gets its maximum first, then the other pair. changed_list 3
    // means the start pair and anything else the end pair.
    const unit_pair order[] = {changed_list == 3 ? start : end, changed_list == 3 ? end : start};
    for (const unit_pair& p : order)
        p.value->setMaximum(p.unit->currentText() == QLatin1String("MHz") ? 5 : 999);
}

void project_wizard::on_comboBox_3_currentIndexChanged(int index)
{
    Q_UNUSED(index);
    set_frequency_maxima(3);
    update_frequency_preview();
}

void project_wizard::on_comboBox_4_currentIndexChanged(int index)
{
    Q_UNUSED(index);
    set_frequency_maxima(4);
    update_frequency_preview();
}

void project_wizard::on_doubleSpinBox_3_valueChanged(double arg1)
{
    Q_UNUSED(arg1);
    update_frequency_preview();
}

void project_wizard::on_doubleSpinBox_4_valueChanged(double arg1)
{
    Q_UNUSED(arg1);
    update_frequency_preview();
}

void project_wizard::on_spinBox_5_valueChanged(int arg1)
{
    Q_UNUSED(arg1);
    update_frequency_preview();
}

void project_wizard::on_log_checkbox_toggled(bool checked)
{
    Q_UNUSED(checked);
    update_frequency_preview();
}

void project_wizard::update_frequency_preview()
{
    ui->fstart_label->setText(QStringLiteral("<html>f<sub>1</sub></html>=") +
                              QString::number(ui->doubleSpinBox_3->value(), 'g', 6) + QLatin1Char(' ') +
                              ui->comboBox_3->currentText());
    // The end label's subscript is the frequency count, so 50 points show as f₅₀.
    ui->fend_label->setText(QStringLiteral("<html>f<sub>") + QString::number(ui->spinBox_5->value()) +
                            QStringLiteral("</sub></html>=") + QString::number(ui->doubleSpinBox_4->value(), 'g', 6) +
                            QLatin1Char(' ') + ui->comboBox_4->currentText());

    // Both frequencies are converted to Hz before plotting, so mixed units compare correctly.
    const double f1 = ui->doubleSpinBox_3->value() * unit_factor(ui->comboBox_3->currentIndex());
    const double f2 = ui->doubleSpinBox_4->value() * unit_factor(ui->comboBox_4->currentIndex());
    const int n = ui->spinBox_5->value();

    if (ui->log_checkbox->isChecked()) {
        plot_log_distribution(f1, f2, n);
        // log_button's signals are blocked so on_log_button_toggled does not run for this sync;
        // the distribution call has already set the axis scale.
        const QSignalBlocker block(ui->log_button);
        ui->log_button->setChecked(true);
        ui->lin_button->setChecked(false);
    } else {
        plot_linear_distribution(f1, f2, n);
        const QSignalBlocker block(ui->log_button);
        ui->lin_button->setChecked(true);
        ui->log_button->setChecked(false);
    }

    for (QCustomPlot* plot : {ui->eis_range_plot, ui->eis_export_plot}) {
        // The axis spans 0.8 × the smaller frequency to 1.2 × the larger one in either sweep
        // direction. For example, 100 kHz down to 1 Hz gives 0.8 to 120000.
        if (f1 > f2)
            plot->yAxis->setRange(f2 * 0.8, f1 * 1.2);
        else
            plot->yAxis->setRange(f1 * 0.8, f2 * 1.2);
        plot->replot();
    }
}

void project_wizard::show_distribution(QCustomPlot* plot, const QVector<double>& numbers,
                                       const QVector<double>& freqs, int n, bool log_scale)
{
    QCPGraph* graph = plot->graph(0);
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 5));
    plot->yAxis->setScaleType(log_scale ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    graph->setData(numbers, freqs);
    // The x values run from 1 to n, so the range 0 to n + 1 leaves one unit of margin on each
    // side.
    plot->xAxis->setRange(0, n + 1);
}

void project_wizard::plot_linear_distribution(double f1, double f2, int n)
{
    // n - 1 is the divisor below. On either early return the graph data and the step label keep
    // their previous contents.
    if (n < 2) {
        qDebug() << "Number of samples must be greater than 1.";
        return;
    }
    if (f1 == f2) {
        qDebug() << "f2<=f1" << f2 << f1;
        return;
    }
    QVector<double> freqs(n), numbers(n);
    for (int i = 0; i < n; ++i) {
        // The points are evenly spaced and include both ends. For example, f1 = 10, f2 = 100 and n
        // = 4 give a step of 30 and the values 10, 40, 70, 100.
        freqs[i] = i * ((f2 - f1) / (n - 1)) + f1;
        numbers[i] = i + 1;
    }
    for (QCustomPlot* plot : {ui->eis_range_plot, ui->eis_export_plot})
        show_distribution(plot, numbers, freqs, n, false);

    // The "+" is written only for a rising sweep; for a falling one the negative step brings its
    // own minus sign.
    const QString head = f1 <= f2 ? QStringLiteral("<html>f<sub>n+1</sub></html>=<html>f<sub>n</sub></html> +")
                                  : QStringLiteral("<html>f<sub>n+1</sub></html>=<html>f<sub>n</sub></html> ");
    ui->delta_f->setText(head + QString::number(freqs[1] - freqs[0], 'g', 6) + QStringLiteral(" Hz"));
    ui->eis_range_plot->replot();
    ui->eis_export_plot->replot();
}

void project_wizard::plot_log_distribution(double f1, double f2, int n)
{
    // Logarithms need positive frequencies. Unlike the linear case, f1 equal to f2 is allowed and
    // plots one repeated value.
    if (f1 <= 0 || f2 <= 0 || n < 1) {
        qDebug() << "Invalid input parameters.";
        return;
    }
    // The logarithms are taken in float precision and widened again afterwards.
    const double a = double(std::log10(float(f1)));
    const double b = double(std::log10(float(f2)));
    QVector<double> freqs(n), numbers(n);
    for (int i = 0; i < n; ++i) {
        // A single frequency is the start frequency rather than 0/0.
        const double t = n > 1 ? double(i) / double(n - 1) : 0.0;
        // The points are evenly spaced in log10. For example, 1 Hz to 1000 Hz with n = 4 gives a =
        // 0 and b = 3, so the values 1, 10, 100, 1000, with a ratio of 10.
        freqs[i] = std::pow(10.0, t * (b - a) + a);
        numbers[i] = i + 1;
    }
    // One ticker object is shared by both plots' y axes through the shared pointer.
    const QSharedPointer<QCPAxisTickerLog> ticker(new QCPAxisTickerLog);
    ticker->setTickStepStrategy(QCPAxisTicker::tssReadability);
    for (QCustomPlot* plot : {ui->eis_range_plot, ui->eis_export_plot}) {
        show_distribution(plot, numbers, freqs, n, true);
        plot->yAxis->setTicker(ticker);
    }
    // freqs[1] exists only when n is at least 2; with one point the label keeps its previous text.
    if (n >= 2)
        ui->delta_f->setText(QStringLiteral("<html>f<sub>n+1</sub></html>=<html>f<sub>n</sub></html> × ") +
                             QString::number(freqs[1] / freqs[0], 'g', 6) + QStringLiteral(" Hz"));
    ui->eis_range_plot->replot();
    ui->eis_export_plot->replot();
}

void project_wizard::on_log_button_toggled(bool checked)
{
    // Only the y axis scale changes; the plotted frequencies and the log checkbox stay as they
    // are.
    if (checked) {
        const QSharedPointer<QCPAxisTickerLog> ticker(new QCPAxisTickerLog);
        ticker->setTickStepStrategy(QCPAxisTicker::tssReadability);
        for (QCustomPlot* plot : {ui->eis_range_plot, ui->eis_export_plot}) {
            plot->yAxis->setScaleType(QCPAxis::stLogarithmic);
            plot->yAxis->setTicker(ticker);
        }
    } else {
        for (QCustomPlot* plot : {ui->eis_range_plot, ui->eis_export_plot})
            plot->yAxis->setScaleType(QCPAxis::stLinear);
    }
    ui->eis_range_plot->replot();
    ui->eis_export_plot->replot();
}

// ----------------------------------------------------- post-processing pages

void project_wizard::on_radioButton_toggled(bool checked)
{
    Q_UNUSED(checked);
    // The post-measurement bias can only be edited while the cell-on option is checked.
    ui->spinBox_6->setEnabled(ui->radioButton->isChecked());
}

void project_wizard::on_radioButton_2_toggled(bool checked)
{
    Q_UNUSED(checked);
    // The picture is swapped through a style sheet image according to this radio button's state.
    ui->eis_post_processing->setStyleSheet(ui->radioButton_2->isChecked()
                                               ? QStringLiteral("image: url(:/new/prefix1/figures/celloff.png)")
                                               : QStringLiteral("image: url(:/new/prefix1/figures/cellon.png)"));
}

void project_wizard::on_radioButton_3_toggled(bool checked)
{
    Q_UNUSED(checked);
    ui->cv_post_processing->setStyleSheet(ui->radioButton_3->isChecked()
                                              ? QStringLiteral("image: url(:/new/prefix1/figures/cellon.png)")
                                              : QStringLiteral("image: url(:/new/prefix1/figures/celloff.png)"));
}

// ------------------------------------------------------------ DPV timing

void project_wizard::on_dpv_t_pulse_check_checkStateChanged(Qt::CheckState state)
{
    // Unchecking the box does nothing; only checking it sets the pulse.
    if (state != Qt::Checked)
        return;
    // The step period is step height divided by scan rate. For example, 0.01 / 0.05 gives 0.2, so
    // the pulse becomes 0.1.
    const double period = ui->dpv_e_step->value() / ui->dpv_scan_rate->value();
    // Blocking keeps the pulse and scan-rate slots from running and applying their own rules to
    // this change.
    const QSignalBlocker pulse_block(ui->dpv_t_pulse);
    const QSignalBlocker rate_block(ui->dpv_scan_rate);
    ui->dpv_t_pulse->setValue(period * 0.5);
}

void project_wizard::on_dpv_scan_rate_valueChanged(double arg1)
{
    Q_UNUSED(arg1);
    const double period = ui->dpv_e_step->value() / ui->dpv_scan_rate->value();
    const QSignalBlocker pulse_block(ui->dpv_t_pulse);
    // A pulse that no longer leaves the margin is shortened to period − margin. For example, with
    // a period of 0.1 and a pulse of 0.1, the pulse becomes 0.095.
    if (period < ui->dpv_t_pulse->value() + dpv_pulse_margin)
        ui->dpv_t_pulse->setValue(period - dpv_pulse_margin);
}

void project_wizard::on_dpv_t_pulse_valueChanged(double arg1)
{
    Q_UNUSED(arg1);
    const double period = ui->dpv_e_step->value() / ui->dpv_scan_rate->value();
    const double pulse = ui->dpv_t_pulse->value();
    const QSignalBlocker rate_block(ui->dpv_scan_rate);
    // Here the scan rate is lowered instead, so that the period equals pulse + margin. For
    // example, a step of 0.01 and a pulse of 0.2 give a rate of 0.01 / 0.205 ≈ 0.0488. The block
    // stops the scan-rate slot from shortening the pulse in turn.
    if (period < pulse + dpv_pulse_margin)
        ui->dpv_scan_rate->setValue(ui->dpv_e_step->value() / (pulse + dpv_pulse_margin));
}

void project_wizard::on_dpv_e_step_valueChanged(double arg1)
{
    Q_UNUSED(arg1);
    const double period = ui->dpv_e_step->value() / ui->dpv_scan_rate->value();
    const QSignalBlocker pulse_block(ui->dpv_t_pulse);
    const QSignalBlocker rate_block(ui->dpv_scan_rate);
    // This follows the same rule as a scan-rate change: the pulse gives way and the step height
    // stays.
    if (period < ui->dpv_t_pulse->value() + dpv_pulse_margin)
        ui->dpv_t_pulse->setValue(period - dpv_pulse_margin);
}

// -------------------------------------------------------- picture exports

void project_wizard::on_export_eis_freq_clicked()
{
    const QString name = dialogs::save_file_name(nullptr, QStringLiteral("Save Image"),
                                                 QStringLiteral("Freq. distribution"), QStringLiteral("PNG (*.png)"));
    // An empty name means the dialog was cancelled.
    if (name.isEmpty())
        return;
    // At the plot's size in the form, so the picture is the same on every
    // screen; the replot lays the plot out at its own size again.
    const QSize size = natural_size(ui->eis_export_plot);
    // Scale 5 gives five times the natural size in pixels, tagged at 600 dpi. For example, a
    // 400×300 natural size gives a 2000×1500 image.
    ui->eis_export_plot->savePng(name, size.width(), size.height(), 5, -1, 600);
    ui->eis_export_plot->replot();
}

void project_wizard::on_export_eis_sch_clicked()
{
    const QString name = dialogs::save_file_name(this, QStringLiteral("Save Image"), QStringLiteral("EIS Schematics"),
                                                 QStringLiteral("PNG Files (*.png)"));
    if (name.isEmpty())
        return;
    // 600 dpi against the 48 dpi the panel is laid out at: 12.5 times its
    // size in the form, whatever the panel's size on this screen.
    const QSize size = natural_size(ui->widget_5);
    // 600 / 48 = 12.5. For example, a natural width of 400 gives 240000 / 48 = 5000 pixels.
    const int width = qRound(qRound(size.width() * 600.0) / 48.0);
    const int height = qRound(qRound(size.height() * 600.0) / 48.0);
    QPixmap pixmap(width, height);
    // The ratio makes the panel, rendered at its current on-screen size, fill the whole pixmap.
    // For example, a natural width of 400 shown at 800 gives 6.25, and 800 × 6.25 = 5000. max
    // avoids dividing by a zero width.
    pixmap.setDevicePixelRatio(12.5 * size.width() / std::max(1, ui->widget_5->width()));
    ui->widget_5->render(&pixmap, QPoint(), QRegion(),
                         QWidget::RenderFlags(QWidget::DrawWindowBackground | QWidget::DrawChildren));
    pixmap.save(name, "PNG");
}
