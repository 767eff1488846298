#pragma once
// Fitting a plot's axis ranges to the curves it shows, apart from the tab on
// view: a load sets the ranges of a plot before its tab shows, so that its
// first drawing is of the centred curves.

class QCustomPlot;
class QCPAxis;

// The ranges of a voltammetry, amperometry or potentiometry plot fitted to
// its visible curves: the left-axis curves give x and y; with `right` (the
// amperometry plot's potential axis) the x axis also covers the curves on
// it, which alone give that axis. Neither replots nor changes the selection.
void fit_plot_ranges(QCustomPlot* plot, QCPAxis* right);
