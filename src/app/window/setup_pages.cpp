// The technique parameter pages: the selector and the interlocks that keep
// related values consistent while the user edits, and while a file or the
// wizard fills the pages (they set the widgets with these slots live).
#include "app/mainwindow.h"

#include <QAbstractSpinBox>
#include <QListWidget>
#include <QSignalBlocker>

#include <utility>

#include "widgets/number_notes.h"
#include "ui_mainwindow.h"

namespace {

// The DPV step period in seconds.
double dpv_step_period_s(const Ui::MainWindow& ui)
{
    return ui.dpv_step->value() / ui.dpv_scan_rate->value();
}

// Half rule: the pulse takes half of the step period. The two boxes are
// blocked so that their own rules do not run on this write.
void update_dpv_pulse_time(Ui::MainWindow& ui)
{
    const QSignalBlocker scan_rate_block(ui.dpv_scan_rate);
    const QSignalBlocker pulse_time_block(ui.dpv_pulse_time);
    ui.dpv_pulse_time->setValue(dpv_step_period_s(ui) * 0.5);
}

// The half rule holds while its box is ticked.
void follow_half_rule(Ui::MainWindow& ui)
{
    if (ui.checkBox->isChecked())
        update_dpv_pulse_time(ui);
}

// The instrument needs 5 ms of every step period outside the pulse.
constexpr double dpv_pulse_margin = 0.005;

// Lets t pulse fit into the step period by shortening the pulse.
void fit_dpv_pulse_into_period(Ui::MainWindow& ui)
{
    const double period = dpv_step_period_s(ui);
    if (period < ui.dpv_pulse_time->value() + dpv_pulse_margin)
        ui.dpv_pulse_time->setValue(period - dpv_pulse_margin);
}

// An amperometry run is always at least one interval plus 0.1 s long.
constexpr double ampero_run_margin = 0.1;

// Why the rules below hold a box's value where it is, as the user reads it.
QString page_rule(const Ui::MainWindow& ui, const QAbstractSpinBox* box)
{
    static const std::pair<const char*, const char*> rules[] = {
        {"cv_init_voltage", "E start cannot be above E vertex upper."},
        {"cv_neg_voltage", "E vertex lower cannot be above E vertex upper."},
        {"cv_pos_voltage", "E vertex upper cannot be below E vertex lower."},
        {"dpv_start", "E start cannot be above E end."},
        {"dpv_end", "E end cannot be below E start."},
        {"dpv_scan_rate", "The step period (E step / scan rate) must be at least t pulse + 5 ms."},
        {"ampero_duration", "t run must be longer than t interval."},
        {"ampero_duration_2", "t interval must be shorter than t run."},
    };
    if (box == ui.dpv_pulse_time)
        return ui.checkBox->isChecked()
                   ? QStringLiteral("With \"t pulse=t period/2\" ticked, t pulse is half the step period "
                                    "(E step / scan rate).")
                   : QStringLiteral("t pulse must end at least 5 ms before the step period (E step / scan rate).");
    for (const auto& [name, rule] : rules)
        if (box->objectName() == QLatin1String(name))
            return QString::fromLatin1(rule);
    return {};
}

}  // namespace

void MainWindow::explain_page_values()
{
    auto* notes = new number_notes(this, [this](const QAbstractSpinBox* box) { return page_rule(*ui, box); });
    for (QAbstractSpinBox* box : ui->protocol_widget->findChildren<QAbstractSpinBox*>())
        notes->watch(box);
    notes->watch(ui->post_bias);
    // Ticking it sets t pulse from the step period.
    notes->watch_cause(ui->checkBox);
    connect(notes, &number_notes::noted, this, [this](const QString& note) {
        if (QListWidgetItem* line = ui->results_bar->item(0))
            line->setText(note);
    });
}

void MainWindow::on_protocol_box_currentIndexChanged(int index)
{
    ui->protocol_widget->setCurrentIndex(index);
}

void MainWindow::on_checkBox_stateChanged(int arg1)
{
    Q_UNUSED(arg1);
    follow_half_rule(*ui);
}

void MainWindow::on_dpv_pulse_time_valueChanged(double arg1)
{
    Q_UNUSED(arg1);
    follow_half_rule(*ui);
    // A longer pulse slows the scan instead, so the pulse the user typed stays.
    const QSignalBlocker scan_rate_block(ui->dpv_scan_rate);
    const double pulse = ui->dpv_pulse_time->value();
    if (dpv_step_period_s(*ui) < pulse + dpv_pulse_margin)
        ui->dpv_scan_rate->setValue(ui->dpv_step->value() / (pulse + dpv_pulse_margin));
}

void MainWindow::on_dpv_scan_rate_valueChanged(double arg1)
{
    Q_UNUSED(arg1);
    follow_half_rule(*ui);
    const QSignalBlocker pulse_time_block(ui->dpv_pulse_time);
    fit_dpv_pulse_into_period(*ui);
}

void MainWindow::on_dpv_step_valueChanged(double arg1)
{
    Q_UNUSED(arg1);
    follow_half_rule(*ui);
    const QSignalBlocker scan_rate_block(ui->dpv_scan_rate);
    const QSignalBlocker pulse_time_block(ui->dpv_pulse_time);
    fit_dpv_pulse_into_period(*ui);
}

void MainWindow::on_ampero_duration_valueChanged(double arg1)
{
    Q_UNUSED(arg1);
    const QSignalBlocker interval_block(ui->ampero_duration_2);
    if (ui->ampero_duration_2->value() >= ui->ampero_duration->value())
        ui->ampero_duration_2->setValue(ui->ampero_duration->value() - ampero_run_margin);
}

void MainWindow::on_ampero_duration_2_valueChanged(double arg1)
{
    Q_UNUSED(arg1);
    const QSignalBlocker run_block(ui->ampero_duration);
    if (ui->ampero_duration_2->value() >= ui->ampero_duration->value())
        ui->ampero_duration->setValue(ui->ampero_duration_2->value() + ampero_run_margin);
}

// The vertex rules are not blocked: a bound that cuts a box's value moves the
// value, and the moved vertex runs its own rule once more with the same bounds.
void MainWindow::on_cv_neg_voltage_valueChanged(double arg1)
{
    Q_UNUSED(arg1);
    ui->cv_neg_voltage->setMaximum(ui->cv_pos_voltage->value());
    ui->cv_init_voltage->setMaximum(ui->cv_pos_voltage->value());
    ui->cv_pos_voltage->setMinimum(ui->cv_neg_voltage->value());
}

void MainWindow::on_cv_pos_voltage_valueChanged(double arg1)
{
    Q_UNUSED(arg1);
    ui->cv_pos_voltage->setMinimum(ui->cv_neg_voltage->value());
    ui->cv_neg_voltage->setMaximum(ui->cv_pos_voltage->value());
    ui->cv_init_voltage->setMaximum(ui->cv_pos_voltage->value());
}

void MainWindow::on_dpv_start_valueChanged(double arg1)
{
    Q_UNUSED(arg1);
    ui->dpv_start->setMaximum(ui->dpv_end->value());
    ui->dpv_end->setMinimum(ui->dpv_start->value());
}

void MainWindow::on_dpv_end_valueChanged(double arg1)
{
    Q_UNUSED(arg1);
    ui->dpv_end->setMinimum(ui->dpv_start->value());
    ui->dpv_start->setMaximum(ui->dpv_end->value());
}

void MainWindow::on_checkBox_3_checkStateChanged(Qt::CheckState arg1)
{
    Q_UNUSED(arg1);
    const bool demo = ui->checkBox_3->isChecked();
    ui->ampero_demo_amp->setEnabled(demo);
    ui->ampero_demo_label->setEnabled(demo);
}

// Bound to clicked(), so only the user's own click changes the enable state;
// files and the wizard set the box without touching it.
void MainWindow::on_eis_ocp_checkbox_clicked()
{
    const bool vs_ocp = ui->eis_ocp_checkbox->isChecked();
    ui->label_25->setEnabled(vs_ocp);
    ui->eis_ocp_time->setEnabled(vs_ocp);
}

void MainWindow::on_cv_number_of_scans_valueChanged(int arg1)
{
    Q_UNUSED(arg1);
    // Disabling keeps a tick: the run start still reads it.
    ui->cv_single_plot->setEnabled(ui->cv_number_of_scans->value() >= 2);
}

void MainWindow::on_cell_off_toggled(bool checked)
{
    Q_UNUSED(checked);
    ui->post_bias->setEnabled(!ui->cell_on->isChecked());
}
