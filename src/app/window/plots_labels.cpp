// Data-point labels made by clicks on the curves of the main plots, and the
// pointer tool-tip with the plot coordinates under the mouse.

#include "app/mainwindow.h"

#include <QMouseEvent>

#include "app/working_state.h"
#include "plots/point_labels.h"
#include "ui_mainwindow.h"

void MainWindow::handlePlotClick(QCPAbstractPlottable* plottable, int dataPointIndex, QMouseEvent* event)
{
    Q_UNUSED(event);
    auto* curve = qobject_cast<QCPCurve*>(plottable);
    if (!curve)
        return;
    // Only points of a Nyquist curve carry a frequency: the first EIS record
    // that draws this curve has it.
    const QList<double>* frequencies = nullptr;
    for (const eis_record& r : eis_records)
        if (r.nyquist_curve == curve) {
            frequencies = &r.frequency;
            break;
        }
    plots::add_point_label(curve, dataPointIndex, frequencies, font().family());
}

void MainWindow::handleItemClick(QCPAbstractItem* item, QMouseEvent* event)
{
    Q_UNUSED(event);
    plots::remove_point_label(item);
}

void MainWindow::showPointToolTip(QMouseEvent* event)
{
    // Moves over another plot (the phase plot below the current |Z| plot)
    // or dragged beyond the plot's edge say nothing.
    QCustomPlot* plot = current_plot();
    if (!plot || !event || sender() != plot)
        return;
    const QPoint at = event->position().toPoint();
    if (!plot->rect().contains(at))
        return;
    setToolTip(plots::pointer_text(plot->xAxis->pixelToCoord(at.x()), plot->yAxis->pixelToCoord(at.y())));
}
