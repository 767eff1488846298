/*
 * Converts between the fit window's widgets and the fitting engine. Fitted values become a field
 * number plus a unit-box index, and the factor functions turn a unit index back into a multiplier.
 * Records become signed impedance points, and a model function becomes simulated curve points. A
 * fit_result becomes a status line. One extents object gathers extremes over several records
 * through include(), and the span functions then turn them into axis ranges. The functions keep no
 * state between calls.
 */
#include "fitting/fit_window_rules.h"

#include "store/records.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace fit_window {

namespace {

// In kilo (mega too, where it may), the unit itself or milli: the largest
// that leaves the value above 1, milli below that.
field_value prefixed_field(double value, bool mega)
{
    // The mega step is taken only when asked for. Worked example: 2500 Ω gives {2.5, 2}, exactly
    // 1000 gives {1000, 1}, and any value ≤ 1, including 0 and negatives, falls to milli: 0.5
    // gives {500, 0}.
    if (mega && value > 1000000.0)
        return {value / 1000000.0, 3};
    if (value > 1000.0)
        return {value / 1000.0, 2};
    if (value > 1.0)
        return {value, 1};
    return {value * 1000.0, 0};
}

}  // namespace

field_value resistance_field(double ohm) { return prefixed_field(ohm, true); }

field_value capacitance_field(double farad)
{
    // Each threshold is strict, so 1e-6 F shows as {1000, 1} (nF) and 4.7e-7 F as {470, 1}.
    if (farad > 1e-6)
        return {farad * 1000000.0, 2};
    if (farad > 1e-9)
        return {farad * 1e9, 1};
    return {farad * 1e12, 0};
}

// With no mega step, large coefficients stay in the top index: 5e6 gives {5000, 2}.
field_value warburg_field(double w) { return prefixed_field(w, false); }

circuit_model fitted_model_of_circuit(int circuit_index)
{
    switch (circuit_index) {
    case 2: return circuit::rc_parallel;
    case 3: return circuit::randles;
    case 5: return circuit::randles_cpe_warburg;
    // Every other picture index, valid or not, means no fit.
    default: return circuit_model_count;
    }
}

namespace {

// A parameter as the window labels its field: the fitted circuits' pages
// call Rs, Rct and Cdl "R1", "R2" and "C1". A model without a page keeps the
// engine's name.
QString field_label(circuit_model model, int index)
{
    static const char* const rc[] = {"R1", "C1"};
    static const char* const randles[] = {"R1", "R2", "C1"};
    static const char* const randles_cpe_warburg[] = {"R1", "R2", "Q1", "n", "W1"};
    const auto pick = [&](const auto& labels) {
        return index >= 0 && index < static_cast<int>(std::size(labels))
                   ? QString::fromLatin1(labels[index])
                   : QString();
    };
    QString label;
    if (model == circuit::rc_parallel)
        label = pick(rc);
    else if (model == circuit::randles)
        label = pick(randles);
    else if (model == circuit::randles_cpe_warburg)
        label = pick(randles_cpe_warburg);
    // A model without a page, or an index its page does not cover, falls back to the engine's own
    // parameter name.
    return label.isEmpty() ? model_parameter_names(model).value(index) : label;
}

}  // namespace

fit_status fit_status_of(const fit_result& result)
{
    // The order of the checks matters: an empty result is reported before convergence, and a
    // non-negative undetermined_param is read only for converged fits.
    if (result.params.empty()) {
        return {QStringLiteral("No fit: too few usable points."),
                QStringLiteral("The experiment holds too few points with a frequency above 0 "
                               "and finite values to determine this circuit.")};
    }
    if (!result.converged) {
        return {QStringLiteral("Not converged."),
                QStringLiteral("Refined again from where it stopped, the fit still lowered its "
                               "error: it did not reach a minimum. The values shown are where it "
                               "stopped.")};
    }
    if (result.undetermined_param >= 0) {
        const circuit_model model = static_cast<circuit_model>(result.model);
        const QString label = field_label(model, result.undetermined_param);
        return {QStringLiteral("Converged; the data do not determine %1.").arg(label),
                QStringLiteral("The fit is at its minimum, but there the error does not depend "
                               "on %1: the circuit acts as a simpler one (a branch shorted or "
                               "left open), and the value of %1 means nothing.")
                    .arg(label)};
    }
    return {QStringLiteral("Converged."),
            QStringLiteral("The fit is at its minimum, and the data determine every value.")};
}

double resistance_factor(int index)
{
    // This is the inverse of resistance_field's index: {2.5, 2} × 1000 returns 2500 Ω.
    switch (index) {
    case 1: return 1.0;
    case 2: return 1000.0;
    case 3: return 1000000.0;
    default: return 0.001;
    }
}

double capacitance_factor(int index)
{
    // This matches capacitance_field's indexes: {470, 1} × 1e-9 returns 4.7e-7 F.
    switch (index) {
    case 1: return 1e-9;
    case 2: return 1e-6;
    default: return 1e-12;
    }
}

std::vector<impedance_point> points_of(const eis_record& record)
{
    // The five-list check in extents::include does not apply here; only these three lists must
    // line up.
    const qsizetype n = std::min({record.frequency.size(), record.z_real.size(), record.neg_z_imag.size()});
    std::vector<impedance_point> points;
    points.reserve(static_cast<std::size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        points.push_back({record.frequency[i], record.z_real[i], -record.neg_z_imag[i]});
    return points;
}

std::vector<simulated_point> simulate(const QList<double>& frequencies,
                                      const std::function<impedance(double)>& z)
{
    constexpr double pi = 3.141592653589793;
    std::vector<simulated_point> points;
    points.reserve(static_cast<std::size_t>(frequencies.size()));
    for (double f : frequencies) {
        const impedance value = z(f);
        // A capacitive point (negative imaginary part) gets a positive −Z'' and a negative phase.
        points.push_back({f, value.real(), -value.imag(), std::abs(value),
                          std::atan2(value.imag(), value.real()) * 180.0 / pi});
    }
    return points;
}

namespace {

void widen(double& lo, double& hi, double v)
{
    if (v < lo)
        lo = v;
    if (v > hi)
        hi = v;
}

}  // namespace

// Because of the ±big start values, the first point sets both ends of every pair. A set of extents
// with no points keeps min > max.
void extents::include(const eis_record& r)
{
    const qsizetype n = std::min({r.frequency.size(), r.z_real.size(), r.neg_z_imag.size(),
                                  r.z_magnitude.size(), r.phase.size()});
    for (qsizetype k = 0; k < n; ++k) {
        widen(freq_min, freq_max, r.frequency[k]);
        widen(z_real_min, z_real_max, r.z_real[k]);
        widen(neg_z_imag_min, neg_z_imag_max, r.neg_z_imag[k]);
        widen(magnitude_min, magnitude_max, r.z_magnitude[k]);
        widen(phase_min, phase_max, r.phase[k]);
    }
}

span_bounds linear_span(double lo, double hi)
{
    // Worked example: lo = 0 and hi = 100 give [−2, 102]. When lo equals hi, the margin is 0.
    const double m = 0.02 * (hi - lo);
    return {lo - m, hi + m};
}

span_bounds log_span(double lo, double hi)
{
    // Both bounds must be positive for the logarithm. Worked example: 1 to 1e5 gives L = 0, U = 5,
    // m = 0.1, so the range is [10^−0.1, 10^5.1].
    const double L = std::log10(lo), U = std::log10(hi);
    const double m = 0.02 * (U - L);
    return {std::pow(10.0, L - m), std::pow(10.0, U + m)};
}

span_bounds log_phase_span(double lo, double hi)
{
    // The absolute values are passed in the order given, not re-sorted.
    return log_span(std::fabs(lo), std::fabs(hi));
}

namespace {

double nyquist_height(const extents& e)
{
    // The square side is the larger of the Z' span and the −Z'' span.
    return std::max(std::fabs(e.z_real_max - e.z_real_min), std::fabs(e.neg_z_imag_max - e.neg_z_imag_min));
}

}  // namespace

span_bounds nyquist_x_span(const extents& e)
{
    const double H = nyquist_height(e);
    const double J = 0.01 * H;
    const double c = (e.z_real_max + e.z_real_min) / 2.0;
    // Worked example: Z' from 10 to 110 and −Z'' from 0 to 40 give H = 100, J = 1, c = 60, so x
    // spans [9, 111].
    return {c - (H / 2.0 + J), c + (H / 2.0 + J)};
}

span_bounds nyquist_y_span(const extents& e)
{
    const double H = nyquist_height(e);
    const double J = 0.01 * H;
    // In the same example, y spans [−1, 101], which is 102 wide like x.
    return {e.neg_z_imag_min - J, e.neg_z_imag_min + H + 2.0 * J};
}

}  // namespace fit_window
