#pragma once
// Keeping a curve up to date while its record grows point by point. A long
// run must not cost more per point as it grows, so a curve is never rebuilt
// for a new point: the point is appended, and only the few last points whose
// values can have changed (the smoothed current near the end of a
// voltammetry scan) are rewritten in place.
//
// Curves show their record's values in the units the unit boxes show, the
// records keep the stored units.

#include <QList>

#include "plots/plot_units.h"

class QCPCurve;

namespace live {

// The stored-to-shown conversion of one unit box at its current index.
struct shown_unit {
    plots::unit_box box;
    int index;
    double operator()(double stored) const { return plots::shown_value(box, index, stored); }
};

// Makes the curve show (x(keys[j]), y(values[j])) for j = 0 .. n - 1, with n
// the shorter list's size, taking as known that before the newest point only
// the last `tail` points may differ from what the curve shows. A curve that
// does not hold exactly n - 1 points is rebuilt whole.
void follow_appended_point(QCPCurve* curve, const QList<double>& keys, const QList<double>& values, qsizetype tail,
                           shown_unit x, shown_unit y);

// The whole curve from the lists.
void set_curve_points(QCPCurve* curve, const QList<double>& keys, const QList<double>& values, shown_unit x,
                      shown_unit y);

// How many points before the newest one can change in a smoothed current list
// of n points when its n-th value arrives: near the end the smoothing window
// reaches into the extension past the last value, which moves with it. When
// the window length changes with n, or the list was too short to smooth
// before, every point can change.
qsizetype smoothed_tail(qsizetype n);

}  // namespace live
