#pragma once
// Applying a plot appearance record to one plot and to one curve.

#include <QFont>
#include <QList>

#include "plots/curve_colours.h"
#include "styling/plot_info.h"

class QCPAbstractPlottable;
class QCPLegend;
class QCustomPlot;
class QCPCurve;

namespace plots {

// A title or legend font: the record's family with its size and style index
// (italic for odd indexes, bold from index 2 on).
QFont styled_font(const QFont& family, int point_size, int style_index);

// The curve fields of a record.
curve_look look_of(const plot_info& s);

// The legend's text colours and icon size from a record's legend group: with
// `legend_label_from_curve` the entries of the given plottables take their
// pen colour, otherwise the whole legend takes `legend_label_color`.
void apply_legend_labels(QCPLegend* legend, const QList<QCPAbstractPlottable*>& entries, const plot_info& s);

// Legend, the four axes and their grids of one plot from a record.
void apply_plot_info(QCustomPlot* plot, const plot_info& s);

// Line and marker of an existing curve from a record, with the record's own
// marker size.
void restyle_curve(QCPCurve* curve, const plot_info& s);

// Records a grid change in a style: both axis groups follow, whichever axis
// changed, so the record keeps the last grid change of any plot; ticks and
// sub-ticks on.
void record_grid_style(plot_info& s, bool shown);

}  // namespace plots
