// The experiment wizard: opening it, the main window's return when it
// closes, and the hand-over of its EIS, CV and DPV records to the parameter
// pages.
#include "app/mainwindow.h"

#include <cmath>

#include "setup/project_wizard.h"
#include "ui_mainwindow.h"

namespace {

// The wizard offers "50 mA", "2 mA", "200 uA", "20 uA"; the pages offer
// "50 mA", "2 mA", "20 uA", "100 nA", "10 nA", "1 nA". The page has no
// 200 uA range, so that choice takes the smallest page range that still holds
// its currents (2 mA) rather than one that would saturate.
int page_current_range(int wizard_index)
{
    switch (wizard_index) {
    case 0:
        return 0;
    case 1:
    case 2:
        return 1;
    case 3:
        return 2;
    default:
        return 0;
    }
}

double frequency_in_hz(double value, double unit)
{
    return value * std::pow(10.0, 3.0 * unit - 3.0);
}

// Selects the page's cell state; both buttons, so that OFF is shown even
// where ON was selected before (the two are exclusive).
void select_cell(Ui::MainWindow& ui, bool on)
{
    ui.cell_on->setChecked(on);
    ui.cell_off->setChecked(!on);
}

}  // namespace

void MainWindow::on_button_wizard_clicked()
{
    // The wizard before this one has closed (the main window was disabled
    // while it was open) and is never shown again.
    if (wizard_window)
        wizard_window->deleteLater();

    wizard_window = new project_wizard();
    connect(wizard_window, &project_wizard::widgetClosed, this, &MainWindow::wizard_closed);
    connect(wizard_window, SIGNAL(exp_data(exp_selections)), this, SLOT(wizard_data(exp_selections)));
    connect(wizard_window, SIGNAL(exp_data_cv(exp_selections_cv)), this, SLOT(wizard_data_cv(exp_selections_cv)));
    connect(wizard_window, SIGNAL(exp_data_dpv(exp_selections_dpv)), this,
            SLOT(wizard_data_dpv(exp_selections_dpv)));
    wizard_window->show();
    setEnabled(false);
}

void MainWindow::wizard_closed() { setEnabled(true); }

void MainWindow::wizard_data(exp_selections sel)
{
    ui->eis_vrms->setValue(sel.ac_amplitude);
    ui->eis_vdc->setValue(sel.dc_bias);
    ui->eis_ocp_checkbox->setChecked(sel.vs_ocp);
    ui->eis_start_freq->setValue(frequency_in_hz(sel.start_frequency, sel.start_unit));
    ui->eis_end_freq->setValue(frequency_in_hz(sel.end_frequency, sel.end_unit));
    ui->eis_n_freq->setValue(sel.frequency_count);
    ui->eis_quiet_time->setValue(sel.quiet_time);
    select_cell(*ui, sel.post_cell_on);
    ui->post_bias->setValue(sel.post_cell_bias);
    ui->freq_distribution->setCurrentIndex(sel.log_spacing ? 0 : 1);
}

void MainWindow::wizard_data_cv(exp_selections_cv sel)
{
    ui->cv_init_voltage->setValue(sel.init_voltage);
    ui->cv_neg_voltage->setValue(sel.lower_vertex);
    ui->cv_pos_voltage->setValue(sel.upper_vertex);
    ui->cv_scan_rate->setValue(sel.scan_rate);
    ui->cv_number_of_scans->setValue(static_cast<int>(std::trunc(sel.scan_count)));
    ui->cv_current_range->setCurrentIndex(page_current_range(sel.current_range));
    ui->cv_quiet_time->setValue(static_cast<int>(std::trunc(sel.quiet_time)));
    select_cell(*ui, sel.post_cell_on);
    ui->post_bias->setValue(sel.post_cell_bias);
}

void MainWindow::wizard_data_dpv(exp_selections_dpv sel)
{
    ui->dpv_start->setValue(sel.e_start);
    ui->dpv_end->setValue(sel.e_end);
    ui->dpv_step->setValue(sel.e_step);
    ui->dpv_pulse->setValue(sel.e_pulse);
    ui->dpv_pulse_time->setValue(sel.t_pulse);
    ui->checkBox->setChecked(sel.t_pulse_half);
    ui->dpv_scan_rate->setValue(sel.scan_rate);
    ui->dpv_current_range->setCurrentIndex(page_current_range(sel.current_range));
    ui->dpv_quiet_time->setValue(static_cast<int>(std::trunc(sel.wait_time)));
    select_cell(*ui, sel.post_cell_on);
    ui->post_bias->setValue(sel.post_cell_bias);
}
