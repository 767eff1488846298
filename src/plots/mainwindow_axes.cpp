// Axis scales of the Bode plots used at start-up, and the potential axis on
// the right of the amperometry plot.

#include "app/mainwindow.h"

#include "app/working_state.h"
#include "ui_mainwindow.h"

namespace {

// A new base-10 logarithmic ticker on each call.
QSharedPointer<QCPAxisTicker> log_ticker()
{
    QSharedPointer<QCPAxisTickerLog> ticker(new QCPAxisTickerLog);
    ticker->setLogBase(10);
    return ticker;
}

void set_scale(QCPAxis* axis, QCPAxis::ScaleType type, const QSharedPointer<QCPAxisTicker>& ticker)
{
    axis->setScaleType(type);
    axis->setTicker(ticker);
}

}  // namespace

void MainWindow::amp_log_plot()
{
    // Both axes share this one ticker object, so a later change to it shows on both.
    const auto ticker = log_ticker();  // one ticker object for both axes
    set_scale(ui->plot_amp->xAxis, QCPAxis::stLogarithmic, ticker);
    set_scale(ui->plot_amp->yAxis, QCPAxis::stLogarithmic, ticker);
    // Runs the centring step once the new scales are in place.
    on_center_plot_clicked();
}

void MainWindow::phase_semilogx_plot()
{
    set_scale(ui->plot_phase->xAxis, QCPAxis::stLogarithmic, log_ticker());
    // A plain linear ticker replaces any logarithmic one the y axis had.
    set_scale(ui->plot_phase->yAxis, QCPAxis::stLinear, QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    on_center_plot_clicked();
}

void MainWindow::show_secondary_axis()
{
    QCustomPlot* plot = ui->plot_ampero;
    QCPAxis* right = plot->yAxis2;
    // The axis itself is kept visible; only its ticks, tick labels and label are toggled.
    right->setVisible(true);  // the bare axis line stays drawn while hidden
    // Each call flips the state: the first call, with the flag false, shows the axis.
    const bool show = !secondary_axis_shown;
    secondary_axis_shown = show;
    right->setTicks(show);
    right->setTickLabels(show);
    right->setLabel(show ? QStringLiteral("Potential (mV)") : QString());
    // Only curves drawn against yAxis2 follow the toggle; graphs and curves on other axes stay as
    // they are.
    for (int i = 0; i < plot->plottableCount(); ++i) {
        auto* curve = qobject_cast<QCPCurve*>(plot->plottable(i));
        if (!curve || curve->valueAxis() != right)
            continue;
        curve->setVisible(show);
        QCPPlottableLegendItem* item = plot->legend->itemWithPlottable(curve);
        // Hiding removes the legend entry; showing reuses an existing entry or adds one only for a
        // curve that has a name.
        if (!show) {
            if (item)
                plot->legend->removeItem(item);
        } else if (item) {
            item->setVisible(true);
        } else if (!curve->name().isEmpty()) {
            curve->addToLegend(plot->legend);
        }
    }
    // The right grid follows the left axis's grid visibility.
    right->grid()->setVisible(plot->yAxis->grid()->visible());
    replot_all();
}
