// The calculator window: one, made with the main window and shown again at
// every press of the Data Analysis button.
#include "app/mainwindow.h"

#include "calculators/analyse_window.h"

void MainWindow::on_button_custom_graph_clicked() { calculator_window->show(); }
