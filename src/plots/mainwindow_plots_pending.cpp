// Placeholder bodies of the main window's plot-view members; they are filled in by the plot views.
#include "app/mainwindow.h"

// Each of these members has an empty body, so calling it changes nothing in the window or its
// plots.
void MainWindow::remove_all_labels() {}
// The event is never read, so hovering shows no tooltip.
void MainWindow::showPointToolTip(QMouseEvent* event) { Q_UNUSED(event); }
void MainWindow::on_button_save_figure_clicked() {}
void MainWindow::set_color() {}
// Context-menu requests on these plots open no menu; the position is dropped.
void MainWindow::on_plot_eis_customContextMenuRequested(QPoint pos) { Q_UNUSED(pos); }
void MainWindow::set_range_plot() {}
void MainWindow::on_plot_volt_customContextMenuRequested(QPoint pos) { Q_UNUSED(pos); }
void MainWindow::on_plot_ampero_customContextMenuRequested(QPoint pos) { Q_UNUSED(pos); }
void MainWindow::on_plot_potentio_customContextMenuRequested(QPoint pos) { Q_UNUSED(pos); }
void MainWindow::on_button_export_pdf_clicked() {}
void MainWindow::show_legend() {}
void MainWindow::show_lines() {}
// A click on a plottable or item has no effect; Q_UNUSED marks each argument as knowingly unread.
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
void MainWindow::show_bode_plot() {}
void MainWindow::show_nyquist_plot() {}
void MainWindow::on_plot_amp_customContextMenuRequested(QPoint pos) { Q_UNUSED(pos); }
void MainWindow::on_plot_phase_customContextMenuRequested(QPoint pos) { Q_UNUSED(pos); }
// These scale switches, unlike amp_log_plot and phase_semilogx_plot, leave the axes as they are.
void MainWindow::amp_linear_plot() {}
void MainWindow::amp_semilogx_plot() {}
void MainWindow::amp_semilogy_plot() {}
void MainWindow::phase_linear_plot() {}
void MainWindow::phase_log_plot() {}
void MainWindow::phase_semilogy_plot() {}

