/*
 * Builds the message a run start shows when a page's values would give a run that measures
 * nothing; an empty string lets the run go. CV and DPV are refused for a scan of no width, while
 * LIA and switch mode are refused for a sampling interval longer than the run.
 */
#include "instrument/run_refusals.h"

#include <cmath>

namespace {

// Potentials as the pages show them, in V with three decimals.
QString volts(double v) { return QString::number(v, 'f', 3); }
QString seconds(double s) { return QString::number(s, 'f', 3); }

// The pages hold potentials to a millivolt and times to a millisecond:
// values closer than a thousandth of that are one value.
bool same(double a, double b) { return std::abs(a - b) < 1e-6; }

// A NaN interval is never refused, since the comparison fails. For example, 12 s against 10 s is
// refused, and 10.0000001 against 10 passes as the same value.
QString interval_refusal(const QString& part, double interval, double run)
{
    if (!(interval > run) || same(interval, run))
        return {};
    return QStringLiteral("%1t interval (%2 s) is longer than t run (%3 s): the run would end before its first "
                          "point. Make t interval shorter than t run.")
        .arg(part, seconds(interval), seconds(run));
}

}  // namespace

QString cv_refusal(const cv_start_values& v)
{
    // The run is refused only when all three potentials match; a start equal to the upper vertex
    // alone still runs.
    if (!same(v.init_voltage, v.pos_voltage) || !same(v.neg_voltage, v.pos_voltage))
        return {};
    return QStringLiteral("The scan has no width: E start, E vertex lower and E vertex upper are all %1 V, so the "
                          "run would measure nothing. Set the vertices apart.")
        .arg(volts(v.pos_voltage));
}

QString dpv_refusal(const dpv_start_values& v)
{
    if (!same(v.start, v.end))
        return {};
    return QStringLiteral("The scan has no width: E start and E end are both %1 V, so the run would measure "
                          "nothing. Set E end apart from E start.")
        .arg(volts(v.start));
}

QString lia_refusal(const lia_start_values& v) { return interval_refusal({}, v.interval, v.run); }

QString switch_refusal(const switch_start_values& v)
{
    // Current mode is checked first, so when both modes fail only its message is shown.
    const QString current =
        interval_refusal(QStringLiteral("Current Mode: "), v.current_interval, v.current_duration);
    if (!current.isEmpty())
        return current;
    return interval_refusal(QStringLiteral("Potential Mode: "), v.potential_interval, v.potential_duration);
}

QString lia_current_mode_refusal()
{
    return QStringLiteral("\"LIA (Current Mode)\" has no run in this program. "
                          "Choose \"LIA (Potential Mode)\" for a lock-in measurement.");
}
