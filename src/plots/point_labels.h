#pragma once
// Data-point labels of the main plots: a circle on the point (a tracer) and a
// boxed text beside it (a text item). The two items are tied only by their
// coordinates: the text sits at the tracer's coordinates times 1.0001.

#include <optional>

#include <QList>
#include <QString>

class QCPAbstractItem;
class QCPCurve;
class QCustomPlot;

namespace plots {

// "X: <x>\nY: <y>", with "\nf: <f / 1000> kHz" from 1000 Hz on, or
// "\nf: <f> Hz" below, when the point has a positive frequency. x and y
// are the shortest texts that read back as the same numbers; f has two
// decimals.
QString label_text(double x, double y, std::optional<double> frequency);

// The pointer tool-tip: "x: <x> , y: <y>" with three decimals each.
QString pointer_text(double x, double y);

// Whether a coordinate of a label item matches one derived from its
// partner: within 1e-12 when either is zero, else within 1e-12 relative.
bool same_label_coordinate(double a, double b);

// Puts a label on data point `index` of the curve (limited to its data), in
// the curve's own axes, with the text font family at 13 points, and replots.
// The point's frequency is entry `index` of `frequencies` when there is one
// (null for curves whose points have no frequency). Does nothing for a curve
// without points.
void add_point_label(QCPCurve* curve, int index, const QList<double>* frequencies, const QString& font_family);

// Removes a clicked label item together with its partner, then replots.
// When no partner is found nothing is removed.
void remove_point_label(QCPAbstractItem* item);

// Removes every label item (tracers and texts) of the plot, keeping other
// items, and replots once.
void remove_point_labels(QCustomPlot* plot);

}  // namespace plots
