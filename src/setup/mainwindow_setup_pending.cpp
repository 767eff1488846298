// Placeholder bodies of the main window's measurement-setup members; they are filled in by the measurement setup.
#include "app/mainwindow.h"

void MainWindow::on_button_wizard_clicked() {}
void MainWindow::wizard_data(exp_selections sel) { Q_UNUSED(sel); }
void MainWindow::wizard_data_cv(exp_selections_cv sel) { Q_UNUSED(sel); }
void MainWindow::wizard_data_dpv(exp_selections_dpv sel) { Q_UNUSED(sel); }

