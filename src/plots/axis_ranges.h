#pragma once
// Axis ranges that fit a plot to its data. The rules return the range they
// compute even when it is unusable (no data, no width, infinite limits); the
// axis then refuses it and keeps its present range, which is what centring
// wants for empty plots.

#include <limits>

#include <qcustomplot.h>

namespace plots {

// Running minimum and maximum of a set of values. Values that are not a
// number (the gap points of switch-mode curves) leave the extremes alone, and
// so do infinite ones: one damaged value must not stop the axis from
// following the rest of the data.
struct extremes {
    double min = std::numeric_limits<double>::max();
    double max = -std::numeric_limits<double>::max();

    void add(double v)
    {
        if (!(v >= -std::numeric_limits<double>::max() && v <= std::numeric_limits<double>::max()))
            return;
        if (v < min)
            min = v;
        if (v > max)
            max = v;
    }
    bool empty() const { return min > max; }
};

// Margin of 2 % of the sum of the magnitudes of the limits, on each side.
QCPRange margin_rule_a(double a, double b);
QCPRange margin_rule_a(const extremes& e);

// Margin of 2 % of the span on each side.
QCPRange margin_rule_b(double a, double b);
QCPRange margin_rule_b(const extremes& e);

// For logarithmic axes: 2 % of the span in decades on each side. The limits
// may come in either order; the result is ordered.
QCPRange log_rule(double a, double b);
QCPRange log_rule(const extremes& e);

// Ranges of the Nyquist plot that show the same number of ohms on both axes
// whatever units are chosen. x and y are in shown units; fx and fy are the
// unit factors (shown = ohm / factor).
struct nyquist_ranges {
    QCPRange x;
    QCPRange y;
};
nyquist_ranges equal_ohm_ranges(const extremes& x, const extremes& y, double fx, double fy);

// Whether an axis would accept the range.
bool usable(const QCPRange& r);

// Sets the range on the axis when usable; returns whether it did.
bool set_axis_range(QCPAxis* axis, const QCPRange& r);

// Step zoom about the centre: the new span is the old span / divisor
// (1.01 narrows, 0.99 widens). A logarithmic range with positive limits is
// scaled in decades so that it keeps positive limits and its centre decade.
QCPRange scaled_range(const QCPRange& r, double divisor, bool logarithmic);

}  // namespace plots
