// Placeholder bodies of the main window's instrument-link members; they are filled in by the instrument link.
#include "app/mainwindow.h"

void MainWindow::update_start(QString path) { Q_UNUSED(path); }
void MainWindow::on_button_start_clicked() {}
void MainWindow::update_exp_time() {}
void MainWindow::on_device_settings_clicked() {}
void MainWindow::on_results_bar_itemClicked(QListWidgetItem* item) { Q_UNUSED(item); }
void MainWindow::processEisData(QByteArray data) { Q_UNUSED(data); }
void MainWindow::processCvData(QByteArray data) { Q_UNUSED(data); }
void MainWindow::processDpvData(QByteArray data) { Q_UNUSED(data); }
void MainWindow::processAmperoData(QByteArray data) { Q_UNUSED(data); }
void MainWindow::processLiaData(QByteArray data) { Q_UNUSED(data); }
void MainWindow::processStopCommand() {}

void MainWindow::start_eis() {}
void MainWindow::start_cv() {}
void MainWindow::start_dpv() {}
void MainWindow::start_ampero() {}
void MainWindow::start_lia() {}
void MainWindow::start_potentio() {}
void MainWindow::start_switch() {}
void MainWindow::build_freq_list() {}
void MainWindow::add_cv_scan() {}
void MainWindow::stop_run() {}
void MainWindow::show_remaining_time(double seconds) { Q_UNUSED(seconds); }
void MainWindow::on_device_settings_closed() {}
