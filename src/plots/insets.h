#pragma once
// The magnified insets of the main plots.

class QCustomPlot;
class QWidget;

namespace plots {

// Fills the inset plot with the visible curves of the main plot, sharing
// their data, and shows the region spanned by (x1, y1) and (x2, y2).
void fill_inset(QCustomPlot* inset, QCustomPlot* plot, double x1, double y1, double x2, double y2);

// Brings the inset in line with the magnifier frame over the plot: the
// frame's rectangle in the plot's pixels is the region the inset shows.
void update_inset(const QWidget* frame, QCustomPlot* plot, QCustomPlot* inset);

}  // namespace plots
