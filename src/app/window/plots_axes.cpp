// Axis scales of the Bode plots, and the potential axis on the right of the
// amperometry plot.

#include "app/mainwindow.h"

#include "app/working_state.h"
#include "plots/plot_commands.h"
#include "ui_mainwindow.h"

// Each scale command sets both axes of its plot and recentres the tab.
void MainWindow::amp_linear_plot()
{
    // The flags choose log scaling for x then y: (false, false) is linear, (true, true) log,
    // (true, false) semilog x, (false, true) semilog y. The recentring that follows then uses the
    // log rule on the log axes.
    plots::set_axis_scales(ui->plot_amp, false, false);
    on_center_plot_clicked();
}

void MainWindow::amp_log_plot()
{
    plots::set_axis_scales(ui->plot_amp, true, true);
    on_center_plot_clicked();
}

void MainWindow::amp_semilogx_plot()
{
    plots::set_axis_scales(ui->plot_amp, true, false);
    on_center_plot_clicked();
}

void MainWindow::amp_semilogy_plot()
{
    plots::set_axis_scales(ui->plot_amp, false, true);
    on_center_plot_clicked();
}

void MainWindow::phase_linear_plot()
{
    plots::set_axis_scales(ui->plot_phase, false, false);
    on_center_plot_clicked();
}

void MainWindow::phase_log_plot()
{
    plots::set_axis_scales(ui->plot_phase, true, true);
    on_center_plot_clicked();
}

void MainWindow::phase_semilogx_plot()
{
    plots::set_axis_scales(ui->plot_phase, true, false);
    on_center_plot_clicked();
}

void MainWindow::phase_semilogy_plot()
{
    plots::set_axis_scales(ui->plot_phase, false, true);
    on_center_plot_clicked();
}

// Each call flips secondary_axis_shown, so the menu entry alternates between showing and hiding.
void MainWindow::show_secondary_axis()
{
    QCustomPlot* plot = ui->plot_ampero;
    QCPAxis* right = plot->yAxis2;
    right->setVisible(true);  // the bare axis line stays drawn while hidden
    const bool show = !secondary_axis_shown;
    secondary_axis_shown = show;
    right->setTicks(show);
    right->setTickLabels(show);
    right->setLabel(show ? QStringLiteral("Potential (mV)") : QString());
    // Only curves drawn against yAxis2, the potential curves, are shown or hidden. Hiding takes
    // their legend items out.
    for (int i = 0; i < plot->plottableCount(); ++i) {
        auto* curve = qobject_cast<QCPCurve*>(plot->plottable(i));
        if (!curve || curve->valueAxis() != right)
            continue;
        curve->setVisible(show);
        QCPPlottableLegendItem* item = plot->legend->itemWithPlottable(curve);
        if (!show) {
            if (item)
                plot->legend->removeItem(item);
        } else if (item) {
            item->setVisible(true);
        } else if (!curve->name().isEmpty()) {
            // Only a named curve gets a new legend entry, so an unnamed one adds no blank row.
            curve->addToLegend(plot->legend);
        }
    }
    // The right grid follows the left one, so it matches the grid state that show_lines last set.
    right->grid()->setVisible(plot->yAxis->grid()->visible());
    replot_all();
}
