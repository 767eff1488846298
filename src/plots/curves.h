#pragma once
// Making the curve of a new experiment.

#include <QString>

class QCustomPlot;
class QCPCurve;

// The next curve of a technique on the plot's bottom and left axes: named,
// coloured from the technique's counter (which it advances), drawn as a line
// with small disc markers. The plot owns the curve. The curve is a
// plots::fast_curve, so long runs stay quick to draw.
QCPCurve* make_curve(QCustomPlot* plot, const QString& name, int* counter);
