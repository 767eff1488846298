#include "plots/insets.h"

#include <qcustomplot.h>

#include "app/form_pages.h"
#include "plots/fast_curve.h"
#include "ui_mainwindow.h"

namespace plots {

void fill_inset(QCustomPlot* inset, QCustomPlot* plot, double x1, double y1, double x2, double y2)
{
    if (!inset || !plot)
        return;
    inset->clearGraphs();
    inset->clearPlottables();
    for (int i = 0; i < plot->plottableCount(); ++i) {
        auto* source = qobject_cast<QCPCurve*>(plot->plottable(i));
        if (!source || !source->visible())
            continue;
        auto* curve = new fast_curve(inset->xAxis, inset->yAxis);
        curve->setData(source->data());  // shared: points added later show up here too
        curve->setPen(source->pen());
        curve->setScatterStyle(source->scatterStyle());
        curve->setName(source->name());
        if (source->brush().style() != Qt::NoBrush)
            curve->setBrush(source->brush());
    }
    inset->xAxis->setRange(std::min(x1, x2), std::max(x1, x2));
    inset->yAxis->setRange(std::min(y1, y2), std::max(y1, y2));
    inset->replot();
}

void update_inset(Ui::MainWindow* ui)
{
    QWidget* frame = nullptr;
    QCustomPlot* plot = nullptr;
    QCustomPlot* inset = nullptr;
    switch (ui->plot_tab->currentIndex()) {
    case plot_tabs::eis:
        frame = ui->eis_frame, plot = ui->plot_eis, inset = ui->plot_eis_inset;
        break;
    case plot_tabs::voltammetry:
        frame = ui->volt_frame, plot = ui->plot_volt, inset = ui->plot_volt_inset;
        break;
    case plot_tabs::amperometry:
        frame = ui->ampero_frame, plot = ui->plot_ampero, inset = ui->plot_ampero_inset;
        break;
    case plot_tabs::potentiometry:
        frame = ui->potentio_frame, plot = ui->plot_potentio, inset = ui->plot_potentio_inset;
        break;
    default:
        return;
    }
    const QRect g = frame->geometry();
    const double x1 = plot->xAxis->pixelToCoord(g.left());
    const double y1 = plot->yAxis->pixelToCoord(g.top());
    const double x2 = plot->xAxis->pixelToCoord(g.left() + g.width() - 1);
    const double y2 = plot->yAxis->pixelToCoord(g.top() + g.height() - 1);
    fill_inset(inset, plot, x1, y1, x2, y2);
}

}  // namespace plots
