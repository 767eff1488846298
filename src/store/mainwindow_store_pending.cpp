// Placeholder bodies of the main window's experiment-store members; they are filled in by the experiment store.
#include "app/mainwindow.h"

void MainWindow::on_treeWidget_itemClicked(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(item);
    Q_UNUSED(column);
}
void MainWindow::on_marker_size_valueChanged(double arg1) { Q_UNUSED(arg1); }
void MainWindow::on_checkBox_2_clicked() {}
void MainWindow::on_line_style_currentIndexChanged(int index) { Q_UNUSED(index); }
void MainWindow::on_line_size_valueChanged(double arg1) { Q_UNUSED(arg1); }
void MainWindow::on_marker_style_currentIndexChanged(int index) { Q_UNUSED(index); }
void MainWindow::cv_show_filtered() {}
void MainWindow::dpv_show_filtered() {}
