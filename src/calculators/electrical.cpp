/*
 * Evaluates the three calculator formulas in base units; a zero divisor gives inf or nan by
 * floating-point division. Results are formatted with at most six significant digits.
 */
#include "calculators/electrical.h"

namespace electrical {

namespace {
constexpr double two_pi = 6.283185307179586;
}

double ohms_law(double volts, double amperes)
{
    return volts / amperes;
}

double capacitor_reactance(double farads, double hertz)
{
    return 1.0 / ((two_pi * hertz) * farads);
}

double rc_cutoff(double ohms, double farads)
{
    return 1.0 / ((two_pi * ohms) * farads);
}

QString format_result(double value)
{
    return QString::number(value, 'g', 6);
}

}  // namespace electrical
