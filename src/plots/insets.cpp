#include "plots/insets.h"

#include <qcustomplot.h>

#include "plots/fast_curve.h"
#include "plots/legend_items.h"

namespace plots {

namespace {

// Whether the inset already shows exactly these curves, in this order, on
// their shared data: then its curves are kept, and so is what they have
// cached for drawing, instead of being made anew at every tick.
bool shows_curves(QCustomPlot* inset, const QList<QCPCurve*>& sources)
{
    if (inset->plottableCount() != sources.size())
        return false;
    for (int i = 0; i < sources.size(); ++i) {
        const auto* curve = qobject_cast<const QCPCurve*>(inset->plottable(i));
        if (!curve || curve->data() != sources.at(i)->data())
            return false;
    }
    return true;
}

void copy_look(const QCPCurve* source, QCPCurve* curve)
{
    curve->setPen(source->pen());
    curve->setScatterStyle(source->scatterStyle());
    curve->setName(source->name());
    curve->setBrush(source->brush());
}

}  // namespace

void fill_inset(QCustomPlot* inset, QCustomPlot* plot, double x1, double y1, double x2, double y2)
{
    if (!inset || !plot)
        return;
    QList<QCPCurve*> sources;
    for (int i = 0; i < plot->plottableCount(); ++i) {
        auto* source = qobject_cast<QCPCurve*>(plot->plottable(i));
        if (source && source->visible())
            sources.append(source);
    }
    if (shows_curves(inset, sources)) {
        for (int i = 0; i < sources.size(); ++i)
            copy_look(sources.at(i), static_cast<QCPCurve*>(inset->plottable(i)));
    } else {
        clear_plottables(inset);
        // The inset's legend gets the entries the plot itself would give the
        // new curves, without a search of the legend for each.
        const bool entries = inset->autoAddPlottableToLegend();
        inset->setAutoAddPlottableToLegend(false);
        QList<QCPAbstractPlottable*> curves;
        for (QCPCurve* source : sources) {
            auto* curve = new fast_curve(inset->xAxis, inset->yAxis);
            curve->setData(source->data());  // shared: points added later show up here too
            copy_look(source, curve);
            curves.append(curve);
        }
        inset->setAutoAddPlottableToLegend(entries);
        if (entries)
            add_plain_entries(inset, curves);
    }
    inset->xAxis->setRange(std::min(x1, x2), std::max(x1, x2));
    inset->yAxis->setRange(std::min(y1, y2), std::max(y1, y2));
    inset->replot();
}

void update_inset(const QWidget* frame, QCustomPlot* plot, QCustomPlot* inset)
{
    if (!frame || !plot)
        return;
    const QRect g = frame->geometry();
    const double x1 = plot->xAxis->pixelToCoord(g.left());
    const double y1 = plot->yAxis->pixelToCoord(g.top());
    const double x2 = plot->xAxis->pixelToCoord(g.left() + g.width() - 1);
    const double y2 = plot->yAxis->pixelToCoord(g.top() + g.height() - 1);
    fill_inset(inset, plot, x1, y1, x2, y2);
}

}  // namespace plots
