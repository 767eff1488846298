#include "fitting/circuit_models.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using cplx = std::complex<double>;

constexpr double two_pi = 6.283185307179586;
constexpr double pi = 3.141592653589793;
constexpr double sqrt_2 = 1.4142135623730951;

// a / b by Smith's method, the one the compiler's runtime uses, inline: the
// runtime's call costs a third of a fit. Where it gives NaN + NaN j (a
// zero or infinite operand) the runtime's division decides, so the special
// values stay those of complex arithmetic.
inline cplx quotient(cplx a, cplx b)
{
    const double ar = a.real(), ai = a.imag(), br = b.real(), bi = b.imag();
    double x, y;
    if (std::abs(br) < std::abs(bi)) {
        const double ratio = br / bi;
        const double denominator = br * ratio + bi;
        x = (ar * ratio + ai) / denominator;
        y = (ai * ratio - ar) / denominator;
    } else {
        const double ratio = bi / br;
        const double denominator = bi * ratio + br;
        x = (ai * ratio + ar) / denominator;
        y = (ai - ar * ratio) / denominator;
    }
    if (std::isnan(x) && std::isnan(y)) [[unlikely]]
        return a / b;
    return {x, y};
}

// Capacitor: 1 / (j w C), as a complex quotient.
inline cplx z_c(double w, double C)
{
    return quotient(1.0, cplx(0.0, w * C));
}

// Constant-phase element: 1 / (Q w^n e^(j n pi / 2)).
inline cplx z_q(double w, double Q, double n)
{
    const cplx rotation = std::exp(cplx(0.0, n * pi * 0.5));
    return quotient(1.0, Q * std::pow(w, n) * rotation);
}

// Semi-infinite Warburg element: s - j s with s = W / sqrt(w) / sqrt(2).
inline cplx z_w(double w, double W)
{
    const double s = W / std::sqrt(w) / sqrt_2;
    return cplx(s, -s);
}

inline cplx parallel(cplx a, cplx b)
{
    return quotient(a * b, a + b);
}

// Limits of a CPE exponent in the dual-CPE models.
inline double limited_exponent(double n)
{
    if (n <= 0.0)
        return 0.01;
    if (n > 1.0)
        return 1.0;
    return n;
}

inline cplx z_rc_parallel_impl(double f, double R, double C)
{
    const double w = two_pi * f;
    return quotient(R, cplx(1.0, w * R * C));
}

inline cplx z_randles_impl(double f, double Rs, double Rct, double Cdl)
{
    const double w = two_pi * f;
    return Rs + parallel(cplx(Rct), z_c(w, Cdl));
}

inline cplx z_randles_cpe_impl(double f, double Rs, double Rct, double Q, double n)
{
    const double w = two_pi * f;
    return Rs + parallel(cplx(Rct), z_q(w, Q, n));
}

inline cplx z_randles_warburg_impl(double f, double Rs, double Rct, double Cdl, double W)
{
    const double w = two_pi * f;
    return Rs + parallel(z_c(w, Cdl), Rct + z_w(w, W));
}

inline cplx z_randles_cpe_warburg_impl(double f, double Rs, double Rct, double Q, double n, double W)
{
    const double w = two_pi * f;
    return Rs + parallel(z_q(w, Q, n), Rct + z_w(w, W));
}

inline cplx z_voigt_2rc_impl(double f, double Rs, double R1, double C1, double R2, double C2)
{
    const double w = two_pi * f;
    return Rs + quotient(R1, cplx(1.0, w * R1 * C1)) + quotient(R2, cplx(1.0, w * R2 * C2));
}

inline cplx z_gerischer_impl(double f, double Rs, double Rg, double k, double Cdl)
{
    const double w = two_pi * f;
    const cplx zg = quotient(Rg, std::sqrt(cplx(1.0, w / k)));
    return Rs + parallel(zg, z_c(w, Cdl));
}

inline cplx z_gerischer_element_impl(double f, double Rs, double Rg, double /*x*/, double k)
{
    const double w = two_pi * f;
    return Rs + quotient(Rg, std::sqrt(cplx(1.0, w / k)));
}

// e^gamma and e^-gamma share their angle: one sincos serves both, a third of
// the cost of a line's impedance. The values are those of std::exp of gamma
// and of -gamma to the last bit (exp(x + jy) = e^x cos y + j e^x sin y, and
// sin is odd).
struct exponentials {
    cplx plus;
    cplx minus;
};

inline exponentials exp_of_both_signs(cplx gamma)
{
    const double c = std::cos(gamma.imag());
    const double s = std::sin(gamma.imag());
    const double up = std::exp(gamma.real());
    const double down = std::exp(-gamma.real());
    return {cplx(up * c, up * s), cplx(down * c, down * -s)};
}

// coth gamma = (e^gamma + e^-gamma) / (e^gamma - e^-gamma) where e^gamma is
// finite.
inline cplx coth_near(cplx gamma)
{
    const exponentials e = exp_of_both_signs(gamma);
    return quotient(e.plus + e.minus, e.plus - e.minus);
}

// The line's gamma, for w, Cp and Rion above 0: the product of the two roots
// the line is written with, sqrt(j w Cp Rion) sqrt(f 2 pi Rion Cp), is
// x e^(j pi / 4) with x = w Cp Rion. Written out it needs no complex root.
inline cplx tl_simple_gamma(double x)
{
    const double g = x / sqrt_2;
    return cplx(g, g);
}

// sqrt(Rion Zc) = sqrt(Rion / (w Cp)) e^(-j pi / 4).
inline cplx tl_simple_z0(double w, double Cp, double Rion)
{
    const double r = std::sqrt(Rion / (w * Cp)) / sqrt_2;
    return cplx(r, -r);
}

inline cplx z_tl_simple_impl(double f, double Rs, double Rp, double Cp, double Rion)
{
    const double w = two_pi * f;
    if (w <= 0.0 || Cp <= 0.0 || Rp <= 0.0)
        return cplx(Rs + Rion + Rp, 0.0);
    const double x = w * Cp * Rion;  // |gamma|
    if (!(x >= 0.0)) {
        // A negative Rion has no line.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return cplx(nan, nan);
    }
    if (x < 1e-6)
        return cplx(Rs + Rp + Rion / 3.0, 0.0);
    const cplx gamma = tl_simple_gamma(x);
    const cplx z0 = tl_simple_z0(w, Cp, Rion);
    cplx coth;
    // |e^gamma| = e^(Re gamma) > 1e10, asked without computing e^gamma.
    if (gamma.real() > 23.025850929940457) {
        // A long line: e^gamma heads for overflow. This form of coth equals
        // the one below to the last bit this far out (e^-2gamma < 1e-20) and
        // stays finite, so the impedance is one smooth function of the
        // parameters; Rp stays in parallel with the line, long or short.
        const cplx e2 = std::exp(-2.0 * gamma);
        coth = quotient(1.0 + e2, 1.0 - e2);
    } else {
        coth = coth_near(gamma);
    }
    return Rs + parallel(cplx(Rp), z0 * coth);
}

// z0 = sqrt(Zf Zc) and gamma = sqrt(j w Cp Zf) of the line with a Warburg
// element, as their definitions read (the values are those of the literal
// formula to the last bit).
inline void tl_warburg_roots(double w, double Cp, cplx zf, cplx& z0, cplx& gamma)
{
    z0 = std::sqrt(zf * z_c(w, Cp));
    gamma = std::sqrt(cplx(0.0, w * Cp) * zf);
}

inline cplx z_tl_warburg_impl(double f, double Rs, double Rp, double Cp, double Rion, double W)
{
    const double w = two_pi * f;
    const cplx zf = Rp + z_w(w, W);
    cplx z0, gamma;
    tl_warburg_roots(w, Cp, zf, z0, gamma);
    cplx coth;
    if (gamma.real() > 350.0) {
        // e^gamma would overflow near Re gamma = 710 and turn coth into NaN;
        // this form stays finite and is exact to rounding this far out.
        const cplx e2 = std::exp(-2.0 * gamma);
        coth = quotient(1.0 + e2, 1.0 - e2);
    } else {
        coth = coth_near(gamma);
    }
    return Rs + Rion + z0 * coth;
}

inline cplx z_dual_cpe_impl(double f, double Rs, double Rct1, double Q1, double n1, double Rct2,
                     double Q2, double n2)
{
    const double w = two_pi * f;
    if (w <= 0.0 || Q1 <= 0.0 || Q2 <= 0.0 || Rct1 <= 0.0 || Rct2 <= 0.0)
        return cplx(Rct1 + Rs + Rct2, 0.0);
    n1 = limited_exponent(n1);
    n2 = limited_exponent(n2);
    return Rs + parallel(cplx(Rct1), z_q(w, Q1, n1)) + parallel(cplx(Rct2), z_q(w, Q2, n2));
}

}  // namespace

// The public functions are exported from the library and could be replaced at
// load time, so the compiler does not inline them; the residual loops below use
// the inline bodies directly.

impedance z_rc_parallel(double f, double R, double C)
{
    return z_rc_parallel_impl(f, R, C);
}

impedance z_randles(double f, double Rs, double Rct, double Cdl)
{
    return z_randles_impl(f, Rs, Rct, Cdl);
}

impedance z_randles_cpe(double f, double Rs, double Rct, double Q, double n)
{
    return z_randles_cpe_impl(f, Rs, Rct, Q, n);
}

impedance z_randles_warburg(double f, double Rs, double Rct, double Cdl, double W)
{
    return z_randles_warburg_impl(f, Rs, Rct, Cdl, W);
}

impedance z_randles_cpe_warburg(double f, double Rs, double Rct, double Q, double n, double W)
{
    return z_randles_cpe_warburg_impl(f, Rs, Rct, Q, n, W);
}

impedance z_voigt_2rc(double f, double Rs, double R1, double C1, double R2, double C2)
{
    return z_voigt_2rc_impl(f, Rs, R1, C1, R2, C2);
}

impedance z_gerischer(double f, double Rs, double Rg, double k, double Cdl)
{
    return z_gerischer_impl(f, Rs, Rg, k, Cdl);
}

impedance z_gerischer_element(double f, double Rs, double Rg, double x, double k)
{
    return z_gerischer_element_impl(f, Rs, Rg, x, k);
}

impedance z_tl_simple(double f, double Rs, double Rp, double Cp, double Rion)
{
    return z_tl_simple_impl(f, Rs, Rp, Cp, Rion);
}

impedance z_tl_warburg(double f, double Rs, double Rp, double Cp, double Rion, double W)
{
    return z_tl_warburg_impl(f, Rs, Rp, Cp, Rion, W);
}

impedance z_dual_cpe(double f, double Rs, double Rct1, double Q1, double n1, double Rct2,
                     double Q2, double n2)
{
    return z_dual_cpe_impl(f, Rs, Rct1, Q1, n1, Rct2, Q2, n2);
}

impedance z_two_time_constant(double f, double Rs, double R1, double C1, double R2, double C2)
{
    return z_voigt_2rc(f, Rs, R1, C1, R2, C2);
}

impedance z_voigt_2cpe(double f, double Rs, double R1, double Q1, double n1, double R2, double Q2,
                       double n2)
{
    return z_dual_cpe(f, Rs, R1, Q1, n1, R2, Q2, n2);
}

// ---------------------------------------------------------------------------
// Catalogue

namespace {

struct model_entry {
    const char* name;
    const char* label;
    int count;
    const char* params[7];
    // One letter per parameter, its parameter_kind: s series resistance,
    // r branch resistance, c capacitance, q CPE coefficient, n CPE exponent,
    // w Warburg coefficient, k rate.
    const char* kinds;
};

const model_entry catalogue[circuit_model_count] = {
    {"RC PARALLEL", "RC Parallel", 2, {"R", "C"}, "rc"},
    {"RANDLES", "Randles", 3, {"Rs", "Rct", "Cdl"}, "src"},
    {"RANDLES-CPE", "Randles-CPE", 4, {"Rs", "Rct", "Q", "n"}, "srqn"},
    {"RANDLES-WARBURG", "Randles-Warburg", 4, {"Rs", "Rct", "Cdl", "W"}, "srcw"},
    {"RANDLES-CPE-WARBURG", "Randles-CPE-Warburg", 5, {"Rs", "Rct", "Q", "n", "W"}, "srqnw"},
    {"VOIGT-2RC", "Voigt-2RC", 5, {"Rs", "R1", "C1", "R2", "C2"}, "srcrc"},
    {"GERISCHER", "Gerischer", 4, {"Rs", "Rg", "k", "Cdl"}, "srkc"},
    {"TWO-TIME-CONSTANT", "Two-Time-Constant", 5, {"Rs", "R1", "C1", "R2", "C2"}, "srcrc"},
    {"TRANSMISSION-LINE-SIMPLE", "Transmission-Line-Simple", 4, {"Rs", "Rp", "Cp", "Rion"},
     "srcr"},
    // Rs and Rion only appear as their sum: Rion is a series resistance here.
    {"TRANSMISSION-LINE-WARBURG", "Transmission-Line-Warburg", 5,
     {"Rs", "Rp", "Cp", "Rion", "W"}, "srcsw"},
    {"DUAL-CPE", "Dual-CPE", 7, {"Rs", "Rct1", "Q1", "n1", "Rct2", "Q2", "n2"}, "srqnrqn"},
    {"VOIGT-2CPE", "Voigt-2CPE", 7, {"Rs", "R1", "Q1", "n1", "R2", "Q2", "n2"}, "srqnrqn"},
};

}  // namespace

int model_parameter_count(circuit_model model)
{
    return model < circuit_model_count ? catalogue[model].count : 0;
}

QString model_name(circuit_model model)
{
    return model < circuit_model_count ? QString::fromUtf8(catalogue[model].name)
                                       : QStringLiteral("UNKNOWN");
}

QString model_label(circuit_model model)
{
    return model < circuit_model_count ? QString::fromUtf8(catalogue[model].label) : QString();
}

QStringList model_parameter_names(circuit_model model)
{
    QStringList names;
    if (model < circuit_model_count) {
        for (int i = 0; i < catalogue[model].count; ++i)
            names.append(QString::fromUtf8(catalogue[model].params[i]));
    }
    return names;
}

parameter_kind model_parameter_kind(circuit_model model, std::size_t index)
{
    if (model >= circuit_model_count || index >= static_cast<std::size_t>(catalogue[model].count))
        return parameter_kind::other;
    switch (catalogue[model].kinds[index]) {
    case 's': return parameter_kind::series_resistance;
    case 'r': return parameter_kind::branch_resistance;
    case 'c': return parameter_kind::capacitance;
    case 'q': return parameter_kind::cpe_coefficient;
    case 'n': return parameter_kind::cpe_exponent;
    case 'w': return parameter_kind::warburg_coefficient;
    case 'k': return parameter_kind::rate;
    }
    return parameter_kind::other;
}

double parameter_upper_bound(circuit_model model, std::size_t index)
{
    return model_parameter_kind(model, index) == parameter_kind::cpe_exponent
               ? 1.0
               : std::numeric_limits<double>::infinity();
}

impedance model_impedance(circuit_model model, double f, std::span<const double> params)
{
    if (model >= circuit_model_count)
        return impedance(0.0, 0.0);
    if (params.size() < static_cast<std::size_t>(catalogue[model].count)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return impedance(nan, nan);
    }
    const double* p = params.data();
    switch (model) {
    case circuit::rc_parallel: return z_rc_parallel(f, p[0], p[1]);
    case circuit::randles: return z_randles(f, p[0], p[1], p[2]);
    case circuit::randles_cpe: return z_randles_cpe(f, p[0], p[1], p[2], p[3]);
    case circuit::randles_warburg: return z_randles_warburg(f, p[0], p[1], p[2], p[3]);
    case circuit::randles_cpe_warburg: return z_randles_cpe_warburg(f, p[0], p[1], p[2], p[3], p[4]);
    case circuit::voigt_2rc:
    case circuit::two_time_constant: return z_voigt_2rc(f, p[0], p[1], p[2], p[3], p[4]);
    case circuit::gerischer: return z_gerischer(f, p[0], p[1], p[2], p[3]);
    case circuit::tl_simple: return z_tl_simple(f, p[0], p[1], p[2], p[3]);
    case circuit::tl_warburg: return z_tl_warburg(f, p[0], p[1], p[2], p[3], p[4]);
    case circuit::dual_cpe:
    case circuit::voigt_2cpe: return z_dual_cpe(f, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
    }
    return impedance(0.0, 0.0);
}

// ---------------------------------------------------------------------------
// Residuals
//
// The residual loops pick the model's impedance function once, outside the
// loop over the points, and hoist what does not depend on the frequency (the
// rotation e^(j n pi / 2) of a CPE). Each point is still evaluated with the
// same operations in the same order as the public functions above, so the
// results are the same to the last bit.

namespace {

inline cplx cpe_rotation(double n)
{
    return std::exp(cplx(0.0, n * pi * 0.5));
}

// z_q with its rotation already computed.
inline cplx z_q_rotated(double w, double Q, double n, cplx rotation)
{
    return quotient(1.0, Q * std::pow(w, n) * rotation);
}

// z_q with its rotation and w^n already computed.
inline cplx z_q_of_power(double Q, double power, cplx rotation)
{
    return quotient(1.0, Q * power * rotation);
}

using shared_values = kept_evaluation::point_values;

// coth gamma of a line, in the form its impedance uses: near, from e^gamma
// and e^-gamma; beyond far_from, from e^-2gamma. keep, when given, also
// receives the denominator d and the numerator t of its derivative
// 1 - coth^2 gamma = t / d^2.
inline cplx line_coth(cplx gamma, double far_from, shared_values* keep)
{
    if (gamma.real() > far_from) {
        const cplx e2 = std::exp(-2.0 * gamma);
        const cplx d = 1.0 - e2;
        const cplx coth = quotient(1.0 + e2, d);
        if (keep) {
            keep->coth = coth;
            keep->difference = d;
            keep->slope_top = -4.0 * e2;
        }
        return coth;
    }
    const exponentials e = exp_of_both_signs(gamma);
    const cplx d = e.plus - e.minus;
    const cplx coth = quotient(e.plus + e.minus, d);
    if (keep) {
        keep->coth = coth;
        keep->difference = d;
        keep->slope_top = cplx(-4.0);
    }
    return coth;
}

// z_tl_simple_impl, keeping coth and its derivative's parts where the line
// has them.
inline cplx z_tl_simple_kept(double f, double Rs, double Rp, double Cp, double Rion,
                             shared_values* keep)
{
    const double w = two_pi * f;
    if (w <= 0.0 || Cp <= 0.0 || Rp <= 0.0)
        return cplx(Rs + Rion + Rp, 0.0);
    const double x = w * Cp * Rion;
    if (!(x >= 0.0)) {
        // A negative Rion has no line, nor derivatives.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (keep)
            keep->coth = keep->difference = keep->slope_top = cplx(nan, nan);
        return cplx(nan, nan);
    }
    if (x < 1e-6)
        return cplx(Rs + Rp + Rion / 3.0, 0.0);
    const cplx gamma = tl_simple_gamma(x);
    const cplx z0 = tl_simple_z0(w, Cp, Rion);
    const cplx coth = line_coth(gamma, 23.025850929940457, keep);
    return Rs + parallel(cplx(Rp), z0 * coth);
}

// z_tl_warburg_impl, keeping z0, gamma, coth and its derivative's parts.
inline cplx z_tl_warburg_kept(double f, double Rs, double Rp, double Cp, double Rion, double W,
                              shared_values* keep)
{
    const double w = two_pi * f;
    const cplx zf = Rp + z_w(w, W);
    cplx z0, gamma;
    tl_warburg_roots(w, Cp, zf, z0, gamma);
    if (keep) {
        keep->root1 = z0;
        keep->root2 = gamma;
    }
    return Rs + Rion + z0 * line_coth(gamma, 350.0, keep);
}

// Calls visit with a callable f -> impedance for the model and parameters.
template <typename Visit>
inline auto with_model(circuit_model model, std::span<const double> params, Visit&& visit)
{
    if (model >= circuit_model_count)
        return visit([](double, shared_values* = nullptr) { return cplx(0.0, 0.0); });
    if (params.size() < static_cast<std::size_t>(catalogue[model].count)) {
        return visit([](double, shared_values* = nullptr) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            return cplx(nan, nan);
        });
    }
    const double* p = params.data();
    switch (model) {
    case circuit::rc_parallel:
        return visit([R = p[0], C = p[1]](double f, shared_values* = nullptr) { return z_rc_parallel_impl(f, R, C); });
    case circuit::randles:
        return visit([Rs = p[0], Rct = p[1], Cdl = p[2]](double f, shared_values* = nullptr) {
            return z_randles_impl(f, Rs, Rct, Cdl);
        });
    case circuit::randles_cpe:
        return visit([Rs = p[0], Rct = p[1], Q = p[2], n = p[3], rot = cpe_rotation(p[3])](
                         double f, shared_values* keep = nullptr) {
            const double w = two_pi * f;
            const double power = std::pow(w, n);
            if (keep)
                keep->power1 = power;
            return Rs + parallel(cplx(Rct), z_q_of_power(Q, power, rot));
        });
    case circuit::randles_warburg:
        return visit([Rs = p[0], Rct = p[1], Cdl = p[2], W = p[3]](double f,
                                                                   shared_values* = nullptr) {
            return z_randles_warburg_impl(f, Rs, Rct, Cdl, W);
        });
    case circuit::randles_cpe_warburg:
        return visit([Rs = p[0], Rct = p[1], Q = p[2], n = p[3], W = p[4],
                      rot = cpe_rotation(p[3])](double f, shared_values* keep = nullptr) {
            const double w = two_pi * f;
            const double power = std::pow(w, n);
            if (keep)
                keep->power1 = power;
            return Rs + parallel(z_q_of_power(Q, power, rot), Rct + z_w(w, W));
        });
    case circuit::voigt_2rc:
    case circuit::two_time_constant:
        return visit([Rs = p[0], R1 = p[1], C1 = p[2], R2 = p[3], C2 = p[4]](
                         double f, shared_values* = nullptr) {
            return z_voigt_2rc_impl(f, Rs, R1, C1, R2, C2);
        });
    case circuit::gerischer:
        return visit([Rs = p[0], Rg = p[1], k = p[2], Cdl = p[3]](double f,
                                                                  shared_values* keep = nullptr) {
            const double w = two_pi * f;
            const cplx root = std::sqrt(cplx(1.0, w / k));
            if (keep)
                keep->root1 = root;
            return Rs + parallel(quotient(Rg, root), z_c(w, Cdl));
        });
    case circuit::tl_simple:
        return visit([Rs = p[0], Rp = p[1], Cp = p[2], Rion = p[3]](double f,
                                                                    shared_values* keep = nullptr) {
            return z_tl_simple_kept(f, Rs, Rp, Cp, Rion, keep);
        });
    case circuit::tl_warburg:
        return visit([Rs = p[0], Rp = p[1], Cp = p[2], Rion = p[3], W = p[4]](
                         double f, shared_values* keep = nullptr) {
            return z_tl_warburg_kept(f, Rs, Rp, Cp, Rion, W, keep);
        });
    default: {  // dual_cpe and voigt_2cpe
        const double Rs = p[0], Rct1 = p[1], Q1 = p[2], Rct2 = p[4], Q2 = p[5];
        const bool real_only = Q1 <= 0.0 || Q2 <= 0.0 || Rct1 <= 0.0 || Rct2 <= 0.0;
        const double n1 = limited_exponent(p[3]);
        const double n2 = limited_exponent(p[6]);
        const cplx rot1 = cpe_rotation(n1);
        const cplx rot2 = cpe_rotation(n2);
        return visit([=](double f, shared_values* keep = nullptr) {
            const double w = two_pi * f;
            if (w <= 0.0 || real_only)
                return cplx(Rct1 + Rs + Rct2, 0.0);
            const double power1 = std::pow(w, n1);
            const double power2 = std::pow(w, n2);
            if (keep) {
                keep->power1 = power1;
                keep->power2 = power2;
            }
            return Rs + parallel(cplx(Rct1), z_q_of_power(Q1, power1, rot1))
                   + parallel(cplx(Rct2), z_q_of_power(Q2, power2, rot2));
        });
    }
    }
}

}  // namespace

void residuals_into(circuit_model model, std::span<const double> params,
                    impedance_points points, double* out)
{
    with_model(model, params, [&](auto z_of) {
        const std::size_t n = points.size();
        const impedance_point* pts = points.data();
        for (std::size_t i = 0; i < n; ++i) {
            const cplx z = z_of(pts[i].frequency);
            out[2 * i] = z.real() - pts[i].z_real;
            out[2 * i + 1] = z.imag() - pts[i].z_imag;
        }
    });
}

namespace {

// Marks `keep` as holding the values of this evaluation and returns where
// each point's values go.
shared_values* begin_keeping(kept_evaluation& keep, circuit_model model, std::span<const double> params,
                             impedance_points points)
{
    keep.model = model;
    keep.params.assign(params.begin(), params.end());
    keep.points = points.data();
    keep.count = points.size();
    keep.values.resize(points.size());
    return keep.values.data();
}

}  // namespace

void residuals_into(circuit_model model, std::span<const double> params, impedance_points points,
                    double* out, kept_evaluation& keep)
{
    shared_values* kept = begin_keeping(keep, model, params, points);
    with_model(model, params, [&](auto z_of) {
        const std::size_t n = points.size();
        const impedance_point* pts = points.data();
        for (std::size_t i = 0; i < n; ++i) {
            const cplx z = z_of(pts[i].frequency, kept + i);
            out[2 * i] = z.real() - pts[i].z_real;
            out[2 * i + 1] = z.imag() - pts[i].z_imag;
        }
    });
}

double residuals_below(circuit_model model, std::span<const double> params, impedance_points points,
                       double* out, kept_evaluation& keep, double bound)
{
    shared_values* kept = begin_keeping(keep, model, params, points);
    return with_model(model, params, [&](auto z_of) {
        const std::size_t n = points.size();
        const impedance_point* pts = points.data();
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const cplx z = z_of(pts[i].frequency, kept + i);
            const double dr = z.real() - pts[i].z_real;
            const double di = z.imag() - pts[i].z_imag;
            out[2 * i] = dr;
            out[2 * i + 1] = di;
            sum += dr * dr;
            sum += di * di;
            if (sum >= bound) {
                keep.points = nullptr;  // kept for some of the points only
                break;
            }
        }
        return sum;
    });
}

bool kept_evaluation::holds(circuit_model m, std::span<const double> p, impedance_points pts) const
{
    return model == m && points == pts.data() && count == pts.size()
           && std::equal(p.begin(), p.end(), params.begin(), params.end());
}

void impedances_into(circuit_model model, std::span<const double> params, impedance_points points,
                     impedance* out)
{
    with_model(model, params, [&](auto z_of) {
        for (std::size_t i = 0; i < points.size(); ++i)
            out[i] = z_of(points[i].frequency);
    });
}

Eigen::VectorXd residual_vector(circuit_model model, std::span<const double> params,
                                impedance_points points)
{
    Eigen::VectorXd r(2 * static_cast<Eigen::Index>(points.size()));
    residuals_into(model, params, points, r.data());
    return r;
}

double sum_squared_residuals(circuit_model model, std::span<const double> params,
                             impedance_points points)
{
    return with_model(model, params, [&](auto z_of) {
        double sum = 0.0;
        for (const impedance_point& p : points) {
            const cplx z = z_of(p.frequency);
            const double dr = z.real() - p.z_real;
            const double di = z.imag() - p.z_imag;
            sum += dr * dr + di * di;
        }
        return sum;
    });
}

double sum_squared_residuals_below(circuit_model model, std::span<const double> params,
                                   impedance_points points, double bound)
{
    return with_model(model, params, [&](auto z_of) {
        double sum = 0.0;
        for (const impedance_point& p : points) {
            const cplx z = z_of(p.frequency);
            const double dr = z.real() - p.z_real;
            const double di = z.imag() - p.z_imag;
            sum += dr * dr + di * di;
            if (sum >= bound)
                break;
        }
        return sum;
    });
}

// ---------------------------------------------------------------------------
// Derivatives
//
// The fit needs the residuals' derivatives in every pass. By differences they
// cost one evaluation of the model per parameter, and a seven-parameter
// model's evaluation is the dearest part of a ranking; written out, they cost
// about one evaluation for all parameters together. Every branch of the
// models above has its derivative here: where a branch is a constant (a
// guard that turns the model into resistors) the derivatives are those of
// that constant.

namespace {

// d/dp of R / (1 + R Y) for a branch R in parallel with an admittance Y(p):
// with u = 1 / (1 + R Y), the branch is R u; by R it is u^2, by Y it is
// -R^2 u^2. Written with u, not with R u / R, so R = 0 is no special case.
struct branch_derivatives {
    cplx by_r;  // d branch / d R
    cplx by_y;  // d branch / d Y
};

inline branch_derivatives parallel_derivatives(double R, cplx Y)
{
    const cplx u = quotient(1.0, 1.0 + R * Y);
    const cplx u2 = u * u;
    return {u2, -R * R * u2};
}

// The same for a complex branch Zf: Zf / (1 + Zf Y).
inline branch_derivatives parallel_derivatives(cplx Zf, cplx Y)
{
    const cplx u = quotient(1.0, 1.0 + Zf * Y);
    const cplx u2 = u * u;
    return {u2, -Zf * Zf * u2};
}

// A CPE's admittance Q (jw)^n and its derivatives by Q and by n.
struct cpe_admittance {
    cplx y;      // Q (jw)^n
    cplx by_q;   // (jw)^n
    cplx by_n;   // Q (jw)^n ln(jw)
};

inline cpe_admittance cpe_of(double w, double Q, double power, cplx rotation)
{
    const cplx unit = power * rotation;
    const cplx y = Q * unit;
    return {y, unit, y * cplx(std::log(w), 0.5 * pi)};
}

// d Zw / d W of the semi-infinite Warburg element.
inline cplx warburg_by_w(double w)
{
    const double s = 1.0 / std::sqrt(w) / sqrt_2;
    return cplx(s, -s);
}

// coth gamma and 1 - coth^2 gamma (its derivative), in the same two forms as
// the impedances: near, from e^gamma and e^-gamma; far, from e^-2gamma.
struct coth_pair {
    cplx coth;
    cplx slope;
};

inline coth_pair coth_and_slope(const shared_values& line)
{
    return {line.coth, quotient(line.slope_top, line.difference * line.difference)};
}

// coth gamma and its derivative's parts as line_coth computes them, where no
// evaluation of the residuals kept them.
inline const shared_values& line_values(const shared_values* kept, cplx gamma, double far_from,
                                        shared_values& own)
{
    if (kept)
        return *kept;
    line_coth(gamma, far_from, &own);
    return own;
}

// Calls visit with a callable (f, kept, cplx* d) that writes dZ/dp_j for the
// model's k parameters into d. kept, when not null, holds what the residuals
// of the same parameters kept at that point (roots, exponentials, powers);
// without it they are computed again, to the same values.
template <typename Visit>
inline bool with_derivatives(circuit_model model, std::span<const double> params, Visit&& visit)
{
    if (model >= circuit_model_count
        || params.size() < static_cast<std::size_t>(catalogue[model].count))
        return false;
    const double* p = params.data();
    switch (model) {
    case circuit::rc_parallel:
        visit([R = p[0], C = p[1]](double f, const shared_values*, cplx* d) {
            const double w = two_pi * f;
            const branch_derivatives b = parallel_derivatives(R, cplx(0.0, w * C));
            d[0] = b.by_r;
            d[1] = b.by_y * cplx(0.0, w);
        });
        return true;
    case circuit::randles:
        visit([Rct = p[1], C = p[2]](double f, const shared_values*, cplx* d) {
            const double w = two_pi * f;
            const branch_derivatives b = parallel_derivatives(Rct, cplx(0.0, w * C));
            d[0] = 1.0;
            d[1] = b.by_r;
            d[2] = b.by_y * cplx(0.0, w);
        });
        return true;
    case circuit::randles_cpe:
        visit([Rct = p[1], Q = p[2], n = p[3], rot = cpe_rotation(p[3])](
                  double f, const shared_values* kept, cplx* d) {
            const double w = two_pi * f;
            const cpe_admittance q = cpe_of(w, Q, kept ? kept->power1 : std::pow(w, n), rot);
            const branch_derivatives b = parallel_derivatives(Rct, q.y);
            d[0] = 1.0;
            d[1] = b.by_r;
            d[2] = b.by_y * q.by_q;
            d[3] = b.by_y * q.by_n;
        });
        return true;
    case circuit::randles_warburg:
        visit([Rct = p[1], C = p[2], W = p[3]](double f, const shared_values*, cplx* d) {
            const double w = two_pi * f;
            const cplx zf = Rct + z_w(w, W);
            const branch_derivatives b = parallel_derivatives(zf, cplx(0.0, w * C));
            d[0] = 1.0;
            d[1] = b.by_r;
            d[2] = b.by_y * cplx(0.0, w);
            d[3] = b.by_r * warburg_by_w(w);
        });
        return true;
    case circuit::randles_cpe_warburg:
        visit([Rct = p[1], Q = p[2], n = p[3], W = p[4], rot = cpe_rotation(p[3])](
                  double f, const shared_values* kept, cplx* d) {
            const double w = two_pi * f;
            const cpe_admittance q = cpe_of(w, Q, kept ? kept->power1 : std::pow(w, n), rot);
            const cplx zf = Rct + z_w(w, W);
            const branch_derivatives b = parallel_derivatives(zf, q.y);
            d[0] = 1.0;
            d[1] = b.by_r;
            d[2] = b.by_y * q.by_q;
            d[3] = b.by_y * q.by_n;
            d[4] = b.by_r * warburg_by_w(w);
        });
        return true;
    case circuit::voigt_2rc:
    case circuit::two_time_constant:
        visit([R1 = p[1], C1 = p[2], R2 = p[3], C2 = p[4]](double f, const shared_values*, cplx* d) {
            const double w = two_pi * f;
            const branch_derivatives b1 = parallel_derivatives(R1, cplx(0.0, w * C1));
            const branch_derivatives b2 = parallel_derivatives(R2, cplx(0.0, w * C2));
            d[0] = 1.0;
            d[1] = b1.by_r;
            d[2] = b1.by_y * cplx(0.0, w);
            d[3] = b2.by_r;
            d[4] = b2.by_y * cplx(0.0, w);
        });
        return true;
    case circuit::gerischer:
        visit([Rg = p[1], k = p[2], C = p[3]](double f, const shared_values* kept, cplx* d) {
            // Zg = Rg / s with s = sqrt(1 + jw/k); d Zg / d k = Rg jw / (2 k^2 s^3).
            const double w = two_pi * f;
            const cplx s = kept ? kept->root1 : std::sqrt(cplx(1.0, w / k));
            const cplx zg = quotient(Rg, s);
            const branch_derivatives b = parallel_derivatives(zg, cplx(0.0, w * C));
            d[0] = 1.0;
            d[1] = b.by_r * quotient(1.0, s);
            d[2] = b.by_r * quotient(cplx(0.0, Rg * w), 2.0 * k * k * s * s * s);
            d[3] = b.by_y * cplx(0.0, w);
        });
        return true;
    case circuit::tl_simple:
        visit([Rp = p[1], Cp = p[2], Rion = p[3]](double f, const shared_values* kept, cplx* d) {
            const double w = two_pi * f;
            d[0] = 1.0;
            if (w <= 0.0 || Cp <= 0.0 || Rp <= 0.0) {
                d[1] = 1.0;
                d[2] = 0.0;
                d[3] = 1.0;
                return;
            }
            // gamma = e^(j pi/4) w Cp Rion: proportional to Cp and to Rion.
            const double x = w * Cp * Rion;
            if (x < 1e-6) {
                d[1] = 1.0;
                d[2] = 0.0;
                d[3] = 1.0 / 3.0;
                return;
            }
            const cplx gamma = tl_simple_gamma(x);
            const cplx z0 = tl_simple_z0(w, Cp, Rion);
            shared_values own;
            const coth_pair c = coth_and_slope(line_values(kept, gamma, 23.025850929940457, own));
            const cplx zt = z0 * c.coth;
            // Z = Rs + Rp zt / (Rp + zt): by Rp (zt / (Rp + zt))^2, by zt (Rp / (Rp + zt))^2.
            const cplx sum = Rp + zt;
            const cplx by_rp = quotient(zt, sum);
            const cplx by_zt = quotient(cplx(Rp), sum);
            // z0 ~ sqrt(Rion / Cp): d z0 = z0 / 2 (d Rion / Rion - d Cp / Cp).
            const cplx half_z0_coth = 0.5 * z0 * c.coth;
            const cplx z0_gamma_slope = z0 * c.slope * gamma;
            d[1] = by_rp * by_rp;
            d[2] = by_zt * by_zt * quotient(-half_z0_coth + z0_gamma_slope, cplx(Cp));
            d[3] = by_zt * by_zt * quotient(half_z0_coth + z0_gamma_slope, cplx(Rion));
        });
        return true;
    case circuit::tl_warburg:
        visit([Rp = p[1], Cp = p[2], W = p[4]](double f, const shared_values* kept, cplx* d) {
            // z0 = sqrt(Zf / (jw Cp)), gamma = sqrt(jw Cp Zf), Zf = Rp + Zw:
            // by Zf both grow as sqrt, by Cp z0 falls and gamma grows as sqrt.
            const double w = two_pi * f;
            const cplx zf = Rp + z_w(w, W);
            cplx z0, gamma;
            if (kept) {
                z0 = kept->root1;
                gamma = kept->root2;
            } else {
                tl_warburg_roots(w, Cp, zf, z0, gamma);
            }
            shared_values own;
            const coth_pair c = coth_and_slope(line_values(kept, gamma, 350.0, own));
            const cplx a = 0.5 * z0 * c.coth;
            const cplx b = 0.5 * z0 * c.slope * gamma;
            const cplx by_zf = quotient(a + b, zf);
            d[0] = 1.0;
            d[1] = by_zf;
            d[2] = quotient(b - a, cplx(Cp));
            d[3] = 1.0;
            d[4] = by_zf * warburg_by_w(w);
        });
        return true;
    default: {  // dual_cpe and voigt_2cpe
        const double Rct1 = p[1], Q1 = p[2], Rct2 = p[4], Q2 = p[5];
        const bool real_only = Q1 <= 0.0 || Q2 <= 0.0 || Rct1 <= 0.0 || Rct2 <= 0.0;
        // Outside (0, 1] the impedance holds an exponent fixed.
        const bool n1_free = p[3] > 0.0 && p[3] <= 1.0;
        const bool n2_free = p[6] > 0.0 && p[6] <= 1.0;
        const double n1 = limited_exponent(p[3]);
        const double n2 = limited_exponent(p[6]);
        const cplx rot1 = cpe_rotation(n1);
        const cplx rot2 = cpe_rotation(n2);
        visit([=](double f, const shared_values* kept, cplx* d) {
            const double w = two_pi * f;
            d[0] = 1.0;
            if (w <= 0.0 || real_only) {
                d[1] = 1.0;
                d[2] = d[3] = 0.0;
                d[4] = 1.0;
                d[5] = d[6] = 0.0;
                return;
            }
            const cpe_admittance q1 = cpe_of(w, Q1, kept ? kept->power1 : std::pow(w, n1), rot1);
            const cpe_admittance q2 = cpe_of(w, Q2, kept ? kept->power2 : std::pow(w, n2), rot2);
            const branch_derivatives b1 = parallel_derivatives(Rct1, q1.y);
            const branch_derivatives b2 = parallel_derivatives(Rct2, q2.y);
            d[1] = b1.by_r;
            d[2] = b1.by_y * q1.by_q;
            d[3] = n1_free ? b1.by_y * q1.by_n : cplx(0.0);
            d[4] = b2.by_r;
            d[5] = b2.by_y * q2.by_q;
            d[6] = n2_free ? b2.by_y * q2.by_n : cplx(0.0);
        });
        return true;
    }
    }
}

}  // namespace

namespace {

bool derivatives_into(circuit_model model, std::span<const double> params, impedance_points points,
                      double* out, const shared_values* kept)
{
    const std::size_t rows = 2 * points.size();
    const std::size_t k = model < circuit_model_count
                              ? static_cast<std::size_t>(catalogue[model].count)
                              : 0;
    bool finite = true;
    const bool known = with_derivatives(model, params, [&](auto derivatives_of) {
        cplx d[7];
        for (std::size_t i = 0; i < points.size(); ++i) {
            derivatives_of(points[i].frequency, kept ? kept + i : nullptr, d);
            for (std::size_t j = 0; j < k; ++j) {
                out[j * rows + 2 * i] = d[j].real();
                out[j * rows + 2 * i + 1] = d[j].imag();
                finite = finite && std::isfinite(d[j].real()) && std::isfinite(d[j].imag());
            }
        }
    });
    return known && finite;
}

}  // namespace

bool residual_derivatives_into(circuit_model model, std::span<const double> params,
                               impedance_points points, double* out)
{
    return derivatives_into(model, params, points, out, nullptr);
}

bool residual_derivatives_into(circuit_model model, std::span<const double> params,
                               impedance_points points, double* out, const kept_evaluation& kept)
{
    return derivatives_into(model, params, points, out,
                            kept.holds(model, params, points) ? kept.values.data() : nullptr);
}

// ---------------------------------------------------------------------------
// Impedances over a grid of parameter values
//
// Each candidate is put together from its parts with the same operations, in
// the same order, as the model's own function above with Rs = 0 (0 + z is z
// to the last bit), so the grid search scores exactly what it scored before.

namespace {

// How the short line (model 8) of one (Cp, Rion) ends at one point.
enum line_end : unsigned char { line_open, line_short, line_invalid };

}  // namespace

grid_impedances::grid_impedances(circuit_model model, const std::vector<std::vector<double>>& values,
                                 impedance_points points)
    : model_(model), values_(values), n_(points.size())
{
    const bool known = model >= circuit::randles_cpe && model <= circuit::tl_simple
                       && values.size() >= static_cast<std::size_t>(catalogue[model].count);
    if (!known)
        return;
    omega_.resize(n_);
    for (std::size_t i = 0; i < n_; ++i)
        omega_[i] = two_pi * points[i].frequency;
    const auto& v = values_;
    // A table of one part: row r holds part(value r) at every point.
    const auto table = [&](std::vector<impedance>& t, std::size_t rows, auto&& part) {
        t.resize(rows * n_);
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t i = 0; i < n_; ++i)
                t[r * n_ + i] = part(r, omega_[i]);
        }
    };
    switch (model) {
    case circuit::randles_cpe:          // Rs, Rct, Q, n: the CPE of each (Q, n)
    case circuit::randles_cpe_warburg:  // Rs, Rct, Q, n, W: and the Warburg element of each W
        table(a_, v[2].size() * v[3].size(), [&](std::size_t r, double w) {
            const double Q = v[2][r / v[3].size()];
            const double n = v[3][r % v[3].size()];
            return z_q_rotated(w, Q, n, cpe_rotation(n));
        });
        if (model == circuit::randles_cpe_warburg)
            table(b_, v[4].size(), [&](std::size_t r, double w) { return z_w(w, v[4][r]); });
        break;
    case circuit::randles_warburg:  // Rs, Rct, Cdl, W: the capacitor of each Cdl, the Warburg element of each W
        table(a_, v[2].size(), [&](std::size_t r, double w) { return z_c(w, v[2][r]); });
        table(b_, v[3].size(), [&](std::size_t r, double w) { return z_w(w, v[3][r]); });
        break;
    case circuit::voigt_2rc:
    case circuit::two_time_constant:  // Rs, R1, C1, R2, C2: the branch of each (R1, C1) and (R2, C2)
        table(a_, v[1].size() * v[2].size(), [&](std::size_t r, double w) {
            const double R = v[1][r / v[2].size()];
            const double C = v[2][r % v[2].size()];
            return quotient(R, cplx(1.0, w * R * C));
        });
        table(b_, v[3].size() * v[4].size(), [&](std::size_t r, double w) {
            const double R = v[3][r / v[4].size()];
            const double C = v[4][r % v[4].size()];
            return quotient(R, cplx(1.0, w * R * C));
        });
        break;
    case circuit::gerischer:  // Rs, Rg, k, Cdl: the root of each k, the capacitor of each Cdl
        table(a_, v[2].size(), [&](std::size_t r, double w) { return std::sqrt(cplx(1.0, w / v[2][r])); });
        table(b_, v[3].size(), [&](std::size_t r, double w) { return z_c(w, v[3][r]); });
        break;
    case circuit::tl_simple: {  // Rs, Rp, Cp, Rion: the line of each (Cp, Rion)
        const std::size_t rows = v[2].size() * v[3].size();
        a_.resize(rows * n_);
        kind_.resize(rows * n_);
        for (std::size_t r = 0; r < rows; ++r) {
            const double Cp = v[2][r / v[3].size()];
            const double Rion = v[3][r % v[3].size()];
            for (std::size_t i = 0; i < n_; ++i) {
                const double w = omega_[i];
                const double x = w * Cp * Rion;
                if (!(x >= 0.0)) {
                    kind_[r * n_ + i] = line_invalid;
                } else if (x < 1e-6) {
                    kind_[r * n_ + i] = line_short;
                } else {
                    kind_[r * n_ + i] = line_open;
                    const cplx gamma = tl_simple_gamma(x);
                    const cplx z0 = tl_simple_z0(w, Cp, Rion);
                    cplx coth;
                    if (gamma.real() > 23.025850929940457) {
                        const cplx e2 = std::exp(-2.0 * gamma);
                        coth = quotient(1.0 + e2, 1.0 - e2);
                    } else {
                        coth = coth_near(gamma);
                    }
                    a_[r * n_ + i] = z0 * coth;
                }
            }
        }
        break;
    }
    default: break;
    }
    cached_ = true;
}

void grid_impedances::rest_into(const std::size_t* index, std::size_t begin, std::size_t end,
                                impedance* out) const
{
    const auto& v = values_;
    const double Rs = 0.0;
    switch (model_) {
    case circuit::randles_cpe: {
        const double Rct = v[1][index[1]];
        const impedance* q = &a_[(index[2] * v[3].size() + index[3]) * n_];
        for (std::size_t i = begin; i < end; ++i)
            out[i] = Rs + parallel(cplx(Rct), q[i]);
        break;
    }
    case circuit::randles_cpe_warburg: {
        const double Rct = v[1][index[1]];
        const impedance* q = &a_[(index[2] * v[3].size() + index[3]) * n_];
        const impedance* zw = &b_[index[4] * n_];
        for (std::size_t i = begin; i < end; ++i)
            out[i] = Rs + parallel(q[i], Rct + zw[i]);
        break;
    }
    case circuit::randles_warburg: {
        const double Rct = v[1][index[1]];
        const impedance* zc = &a_[index[2] * n_];
        const impedance* zw = &b_[index[3] * n_];
        for (std::size_t i = begin; i < end; ++i)
            out[i] = Rs + parallel(zc[i], Rct + zw[i]);
        break;
    }
    case circuit::voigt_2rc:
    case circuit::two_time_constant: {
        const impedance* b1 = &a_[(index[1] * v[2].size() + index[2]) * n_];
        const impedance* b2 = &b_[(index[3] * v[4].size() + index[4]) * n_];
        for (std::size_t i = begin; i < end; ++i)
            out[i] = Rs + b1[i] + b2[i];
        break;
    }
    case circuit::gerischer: {
        const double Rg = v[1][index[1]];
        const impedance* root = &a_[index[2] * n_];
        const impedance* zc = &b_[index[3] * n_];
        for (std::size_t i = begin; i < end; ++i)
            out[i] = Rs + parallel(quotient(Rg, root[i]), zc[i]);
        break;
    }
    case circuit::tl_simple: {
        const double Rp = v[1][index[1]];
        const double Cp = v[2][index[2]];
        const double Rion = v[3][index[3]];
        const std::size_t row = (index[2] * v[3].size() + index[3]) * n_;
        const impedance* line = &a_[row];
        const unsigned char* ends = &kind_[row];
        for (std::size_t i = begin; i < end; ++i) {
            if (omega_[i] <= 0.0 || Cp <= 0.0 || Rp <= 0.0) {
                out[i] = cplx(Rs + Rion + Rp, 0.0);
            } else if (ends[i] == line_invalid) {
                const double nan = std::numeric_limits<double>::quiet_NaN();
                out[i] = cplx(nan, nan);
            } else if (ends[i] == line_short) {
                out[i] = cplx(Rs + Rp + Rion / 3.0, 0.0);
            } else {
                out[i] = Rs + parallel(cplx(Rp), line[i]);
            }
        }
        break;
    }
    default: break;
    }
}
