#pragma once
// Rewriting the points of a curve from the stored lists of its record, in the
// units a unit box asks for. Only the key or the value of a point changes;
// its parameter t (its place in the curve) stays. A list is never read
// beyond its end: points without a stored counterpart keep what they hold.
// What was kept for drawing the curve quickly is let go (points_rewritten).

#include <functional>

#include <QList>

class QCPCurve;

namespace plots {

using conversion = std::function<double(double)>;

// The whole curve from the lists: point j is (key(keys[j]), value(values[j]))
// for j below the shorter list's size.
void set_points(QCPCurve* curve, const QList<double>& keys, const QList<double>& values, const conversion& key,
                const conversion& value);

// Point j takes convert(stored[j]) as key / value.
void rewrite_keys(QCPCurve* curve, const QList<double>& stored, const conversion& convert);
void rewrite_values(QCPCurve* curve, const QList<double>& stored, const conversion& convert);

// For the current curve of a switch-mode run, which holds the record's points
// in order with gap points (value NaN) between them: the first
// (curve size - record size) NaN-valued points are taken as gaps, the other
// points take the record's values in order. A gap keeps its NaN value; its
// key comes from `gap_keys` (the times of the run's potential points) in
// order, else from the key of the record point before it (after it when none
// precedes), so the gap stays inside the plotted span.
void rewrite_gapped_keys(QCPCurve* curve, const QList<double>& stored, const QList<double>& gap_keys,
                         const conversion& convert);
void rewrite_gapped_values(QCPCurve* curve, const QList<double>& stored, const conversion& convert);

}  // namespace plots
