#pragma once
// Colours and looks of new curves, as plain functions over plain values so
// they can be checked without a window.

#include <QColor>
#include <QList>
#include <Qt>

#include <qcustomplot.h>

namespace plots {

// Colour of the n-th curve of a technique: the palette entry while n is inside
// the palette, afterwards a golden-ratio walk around the hue circle. The hue
// is computed in single precision so every build gives the same colours.
QColor curve_colour(quint32 n, const QList<QColor>& palette);

// The colour of the n-th loaded curve of a technique: the palette's entries
// 0 to 13, then a golden-ratio walk around the hue circle summed in single
// precision (hue 0, n times + 0.618034 keeping the fraction), saturation and
// value 0.8. Loaded curves use one palette entry fewer than a run's curves.
QColor loaded_curve_colour(quint32 n, const QList<QColor>& palette);

// Marker shape for a stored shape index. A plot-settings file can carry any
// number; indexes outside the ten offered shapes give no marker.
QCPScatterStyle::ScatterShape marker_shape_for(int index);

// Pen style for a stored line-style index (0 no line ... 5 dash-dot-dot);
// anything outside that range draws a solid line.
Qt::PenStyle pen_style_for(int index);

// The curve fields of a plot appearance record.
struct curve_look {
    int marker_size = 0;
    int marker_shape = 0;
    bool marker_filled = true;
    int line_style = 1;
    double line_width = 2.0;
};

// Gives a curve a new colour and nothing else: its pen keeps its style and
// width, its markers their shape, size and pen width, and a filled marker
// stays filled (an empty one empty). A marker without a pen of its own keeps
// drawing with the curve's pen. Does not replot.
void recolour_curve(QCPCurve* curve, const QColor& colour);

// Gives a curve the line and marker of a look, keeping its colour, name and
// data. The marker size is passed separately because the callers decide it
// by the tab that is current. Does not replot.
void style_curve(QCPCurve* curve, const curve_look& look, int marker_size);

}  // namespace plots
