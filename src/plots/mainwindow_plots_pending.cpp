// Placeholder bodies of the main window's plot-view members; they are filled in by the plot views.
#include "app/mainwindow.h"

void MainWindow::remove_all_labels() {}
void MainWindow::showPointToolTip(QMouseEvent* event) { Q_UNUSED(event); }
void MainWindow::on_button_save_figure_clicked() {}
void MainWindow::on_center_plot_clicked() {}
void MainWindow::plot_settings_slot(plot_info plot_data) { Q_UNUSED(plot_data); }
void MainWindow::mouseMoveSignal(QMouseEvent* event) { Q_UNUSED(event); }
void MainWindow::mousePressSignal(QMouseEvent* event) { Q_UNUSED(event); }
void MainWindow::mouseReleaseSignal(QMouseEvent* event) { Q_UNUSED(event); }
void MainWindow::beforeReplot() {}
void MainWindow::set_color() {}
void MainWindow::on_plot_eis_customContextMenuRequested(QPoint pos) { Q_UNUSED(pos); }
void MainWindow::set_range_plot() {}
void MainWindow::on_plot_volt_customContextMenuRequested(QPoint pos) { Q_UNUSED(pos); }
void MainWindow::on_plot_ampero_customContextMenuRequested(QPoint pos) { Q_UNUSED(pos); }
void MainWindow::on_plot_potentio_customContextMenuRequested(QPoint pos) { Q_UNUSED(pos); }
void MainWindow::on_button_export_pdf_clicked() {}
void MainWindow::show_legend() {}
void MainWindow::show_lines() {}
void MainWindow::on_plot_tab_currentChanged(int index) { Q_UNUSED(index); }
void MainWindow::on_zoom_select_clicked() {}
void MainWindow::on_zoom_hand_clicked() {}
void MainWindow::on_zoom_out_clicked() {}
void MainWindow::on_zoom_in_clicked() {}
void MainWindow::handlePlotClick(QCPAbstractPlottable* plottable, int dataPointIndex, QMouseEvent* event)
{
    Q_UNUSED(plottable);
    Q_UNUSED(dataPointIndex);
    Q_UNUSED(event);
}
void MainWindow::handleItemClick(QCPAbstractItem* item, QMouseEvent* event)
{
    Q_UNUSED(item);
    Q_UNUSED(event);
}
void MainWindow::remove_labels(QCustomPlot* the_plot) { Q_UNUSED(the_plot); }
void MainWindow::on_plot_settings_clicked() {}
void MainWindow::on_inset_clicked() {}
void MainWindow::on_button_settings_clicked() {}
void MainWindow::show_bode_plot() {}
void MainWindow::show_nyquist_plot() {}
void MainWindow::redraw_all() {}
void MainWindow::on_plot_amp_customContextMenuRequested(QPoint pos) { Q_UNUSED(pos); }
void MainWindow::on_plot_phase_customContextMenuRequested(QPoint pos) { Q_UNUSED(pos); }
void MainWindow::amp_linear_plot() {}
void MainWindow::amp_log_plot() {}
void MainWindow::amp_semilogx_plot() {}
void MainWindow::amp_semilogy_plot() {}
void MainWindow::phase_linear_plot() {}
void MainWindow::phase_log_plot() {}
void MainWindow::phase_semilogx_plot() {}
void MainWindow::phase_semilogy_plot() {}
void MainWindow::show_secondary_axis() {}
void MainWindow::on_nyquist_x_unit_currentIndexChanged(int index) { Q_UNUSED(index); }
void MainWindow::on_nyquist_y_unit_currentIndexChanged(int index) { Q_UNUSED(index); }
void MainWindow::on_bode_x_unit_currentIndexChanged(int index) { Q_UNUSED(index); }
void MainWindow::on_bode_y_unit_currentIndexChanged(int index) { Q_UNUSED(index); }
void MainWindow::on_volta_x_unit_currentIndexChanged(int index) { Q_UNUSED(index); }
void MainWindow::on_volta_y_unit_currentIndexChanged(int index) { Q_UNUSED(index); }
void MainWindow::on_ampero_x_unit_currentIndexChanged(int index) { Q_UNUSED(index); }
void MainWindow::on_ampero_y_unit_currentIndexChanged(int index) { Q_UNUSED(index); }
void MainWindow::on_potentio_x_unit_currentIndexChanged(int index) { Q_UNUSED(index); }
void MainWindow::on_potentio_y_unit_currentIndexChanged(int index) { Q_UNUSED(index); }
void MainWindow::center_each_axis() {}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) { return QMainWindow::eventFilter(watched, event); }

void MainWindow::setup_plot(QCustomPlot* plot) { Q_UNUSED(plot); }
void MainWindow::init_plots() {}
void MainWindow::init_eis_plots() {}
void MainWindow::init_volt_plot() {}
void MainWindow::init_ampero_plot() {}
void MainWindow::init_potentio_plot() {}
QCustomPlot* MainWindow::current_plot() { return nullptr; }
void MainWindow::replot_all() {}
void MainWindow::set_axis_grid(QCPAxis* axis, bool shown_before)
{
    Q_UNUSED(axis);
    Q_UNUSED(shown_before);
}
void MainWindow::apply_plot_style(QCustomPlot* plot) { Q_UNUSED(plot); }
void MainWindow::apply_eis_plot_style(QCustomPlot* plot) { Q_UNUSED(plot); }
void MainWindow::apply_curve_style(QCPCurve* curve) { Q_UNUSED(curve); }
void MainWindow::apply_eis_curve_style(QCPCurve* curve) { Q_UNUSED(curve); }
