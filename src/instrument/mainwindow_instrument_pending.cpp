// Placeholder bodies of the main window's device-window and firmware members;
// they are filled in with the device window.
#include "app/mainwindow.h"

void MainWindow::update_start(QString path) { Q_UNUSED(path); }
void MainWindow::on_device_settings_clicked() {}
void MainWindow::on_device_settings_closed() {}
