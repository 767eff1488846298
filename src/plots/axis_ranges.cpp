/*
 * Computes axis ranges from data limits, using a margin on each side, a decade margin, or equal
 * ohms on both Nyquist axes. Every rule passes its result through ordered, so the lower limit
 * comes first. set_axis_range applies a range only when usable accepts it; otherwise the axis
 * keeps its present range.
 */
#include "plots/axis_ranges.h"

#include <algorithm>
#include <cmath>

namespace plots {

namespace {

QCPRange ordered(double a, double b)
{
    // NaN limits stay as they are so that the range stays unusable.
    if (a > b)
        std::swap(a, b);
    return QCPRange(a, b);
}

}  // namespace

QCPRange margin_rule_a(double a, double b)
{
    // For the limits 10 and 20, m = 0.6, which gives [9.4, 20.6]; the margin grows with distance
    // from zero, not with the span.
    const double m = 0.02 * (std::fabs(a) + std::fabs(b));
    return ordered(a - m, b + m);
}

QCPRange margin_rule_a(const extremes& e) { return margin_rule_a(e.min, e.max); }

QCPRange margin_rule_b(double a, double b)
{
    // For the limits 10 and 20, m = 0.2, which gives [9.8, 20.2]; limits given in reverse order
    // make m negative, and ordered puts them right.
    const double m = 0.02 * (b - a);
    return ordered(a - m, b + m);
}

QCPRange margin_rule_b(const extremes& e) { return margin_rule_b(e.min, e.max); }

QCPRange log_rule(double a, double b)
{
    const double la = std::log10(a);
    const double lb = std::log10(b);
    const double d = 0.02 * (lb - la);
    // For the limits 1 and 100, d = 0.04 decades, which gives about [0.912, 109.6].
    return ordered(std::pow(10.0, la - d), std::pow(10.0, lb + d));
}

QCPRange log_rule(const extremes& e) { return log_rule(e.min, e.max); }

nyquist_ranges equal_ohm_ranges(const extremes& x, const extremes& y, double fx, double fy)
{
    // The factors turn shown spans into ohms, and the wider span sets h for both axes. With x span
    // 10, y span 4 and both factors 1, h = 10 and j = 0.1.
    const double h = std::max(std::fabs(x.max - x.min) * fx, std::fabs(y.max - y.min) * fy);
    const double j = 0.01 * h;
    const double c = (x.min + x.max) / 2.0;
    nyquist_ranges r;
    r.x = ordered(c - (h / 2.0 + j) / fx, c + (h / 2.0 + j) / fx);
    // The y axis starts just below its smallest value, so it spans the same h + 2j ohms as the x
    // axis.
    r.y = ordered(y.min - j / fy, y.min + (h + 2.0 * j) / fy);
    return r;
}

bool usable(const QCPRange& r)
{
    return QCPRange::validRange(r) && std::isfinite(r.lower) && std::isfinite(r.upper);
}

bool set_axis_range(QCPAxis* axis, const QCPRange& r)
{
    if (!axis || !usable(r))
        return false;
    axis->setRange(r);
    return true;
}

QCPRange scaled_range(const QCPRange& r, double divisor, bool logarithmic)
{
    if (logarithmic && r.lower > 0 && r.upper > 0) {
        const double ll = std::log10(r.lower);
        const double lu = std::log10(r.upper);
        const double c = (ll + lu) * 0.5;
        // For a divisor of 2, the range [1, 100] becomes [10^0.5, 10^1.5], and the range [0, 10]
        // on a linear axis becomes [2.5, 7.5].
        const double s = (lu - ll) / divisor;
        return QCPRange(std::pow(10.0, c - s / 2.0), std::pow(10.0, c + s / 2.0));
    }
    const double c = (r.lower + r.upper) * 0.5;
    const double s = (r.upper - r.lower) / divisor;
    return QCPRange(c - s / 2.0, c + s / 2.0);
}

}  // namespace plots
