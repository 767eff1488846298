// Placeholder bodies of the main window's experiment-store members; they are filled in by the experiment store.
#include "app/mainwindow.h"

void MainWindow::cv_show_filtered() {}
void MainWindow::dpv_show_filtered() {}
