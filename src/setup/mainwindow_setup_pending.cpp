// Placeholder bodies of the main window's measurement-setup members; they are filled in by the measurement setup.
#include "app/mainwindow.h"

void MainWindow::on_protocol_box_currentIndexChanged(int index) { Q_UNUSED(index); }
void MainWindow::on_button_freq_list_clicked() {}
void MainWindow::on_button_wizard_clicked() {}
void MainWindow::wizard_data(exp_selections sel) { Q_UNUSED(sel); }
void MainWindow::on_dpv_pulse_time_valueChanged(double arg1) { Q_UNUSED(arg1); }
void MainWindow::on_dpv_scan_rate_valueChanged(double arg1) { Q_UNUSED(arg1); }
void MainWindow::on_checkBox_stateChanged(int arg1) { Q_UNUSED(arg1); }
void MainWindow::on_dpv_step_valueChanged(double arg1) { Q_UNUSED(arg1); }
void MainWindow::on_ampero_duration_valueChanged(double arg1) { Q_UNUSED(arg1); }
void MainWindow::on_ampero_duration_2_valueChanged(double arg1) { Q_UNUSED(arg1); }
void MainWindow::wizard_data_cv(exp_selections_cv sel) { Q_UNUSED(sel); }
void MainWindow::wizard_data_dpv(exp_selections_dpv sel) { Q_UNUSED(sel); }
void MainWindow::on_cv_neg_voltage_valueChanged(double arg1) { Q_UNUSED(arg1); }
void MainWindow::on_cv_pos_voltage_valueChanged(double arg1) { Q_UNUSED(arg1); }
void MainWindow::on_dpv_start_valueChanged(double arg1) { Q_UNUSED(arg1); }
void MainWindow::on_dpv_end_valueChanged(double arg1) { Q_UNUSED(arg1); }
void MainWindow::on_checkBox_3_checkStateChanged(Qt::CheckState arg1) { Q_UNUSED(arg1); }
void MainWindow::on_eis_ocp_checkbox_clicked() {}
void MainWindow::on_button_custom_graph_clicked() {}
void MainWindow::on_cv_number_of_scans_valueChanged(int arg1) { Q_UNUSED(arg1); }
void MainWindow::on_save_protocol_clicked() {}
void MainWindow::on_load_protocol_clicked() {}
void MainWindow::on_cell_off_toggled(bool checked) { Q_UNUSED(checked); }

// The settings file beside the executable is read at the end of construction
// and written on every close that goes ahead.
void MainWindow::load_settings() {}
void MainWindow::save_settings() {}
