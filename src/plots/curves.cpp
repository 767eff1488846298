/*
 * Makes a plots::fast_curve on the plot's bottom and left axes, coloured by the counter's current
 * value, then advances the counter.
 */
#include "plots/curves.h"

#include "plots/curve_colours.h"
#include "plots/fast_curve.h"
#include "plots/plot_state.h"

QCPCurve* make_curve(QCustomPlot* plot, const QString& name, int* counter)
{
    auto* curve = new plots::fast_curve(plot->xAxis, plot->yAxis);
    // Without a counter the colour index is 0 and nothing advances; a counter of 3 picks colour 3
    // and becomes 4.
    const quint32 n = counter ? static_cast<quint32>(*counter) : 0u;
    if (counter)
        *counter = static_cast<int>(n + 1);
    curve->setPen(QPen(plots::curve_colour(n, default_plot_palette), 1));
    curve->setName(name);
    curve->setLineStyle(QCPCurve::lsLine);
    curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 1));
    return curve;
}
