#include "fitting/circuit_models.h"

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

// coth gamma = (e^gamma + e^-gamma) / (e^gamma - e^-gamma) where e^gamma is
// finite. e^gamma and e^-gamma share their angle: one sincos serves both, a
// third of the cost of a line's impedance. The values are those of std::exp
// of gamma and of -gamma to the last bit (exp(x + jy) = e^x cos y + j e^x
// sin y, and sin is odd).
inline cplx coth_near(cplx gamma)
{
    const double c = std::cos(gamma.imag());
    const double s = std::sin(gamma.imag());
    const double up = std::exp(gamma.real());
    const double down = std::exp(-gamma.real());
    const cplx e_plus(up * c, up * s);
    const cplx e_minus(down * c, down * -s);
    return quotient(e_plus + e_minus, e_plus - e_minus);
}

inline cplx z_tl_simple_impl(double f, double Rs, double Rp, double Cp, double Rion)
{
    const double w = two_pi * f;
    if (w <= 0.0 || Cp <= 0.0 || Rp <= 0.0)
        return cplx(Rs + Rion + Rp, 0.0);
    const cplx gamma = std::sqrt(cplx(0.0, w * Cp * Rion))
                       * std::sqrt(f / (1.0 / (two_pi * Rion * Cp)));
    if (std::abs(gamma) < 1e-6)
        return cplx(Rs + Rp + Rion / 3.0, 0.0);
    const cplx z0 = std::sqrt(Rion * z_c(w, Cp));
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

inline cplx z_tl_warburg_impl(double f, double Rs, double Rp, double Cp, double Rion, double W)
{
    const double w = two_pi * f;
    const cplx zf = Rp + z_w(w, W);
    const cplx z0 = std::sqrt(zf * z_c(w, Cp));
    const cplx gamma = std::sqrt(cplx(0.0, w * Cp) * zf);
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

// Calls visit with a callable f -> impedance for the model and parameters.
template <typename Visit>
inline auto with_model(circuit_model model, std::span<const double> params, Visit&& visit)
{
    if (model >= circuit_model_count)
        return visit([](double) { return cplx(0.0, 0.0); });
    if (params.size() < static_cast<std::size_t>(catalogue[model].count)) {
        return visit([](double) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            return cplx(nan, nan);
        });
    }
    const double* p = params.data();
    switch (model) {
    case circuit::rc_parallel:
        return visit([R = p[0], C = p[1]](double f) { return z_rc_parallel_impl(f, R, C); });
    case circuit::randles:
        return visit([Rs = p[0], Rct = p[1], Cdl = p[2]](double f) {
            return z_randles_impl(f, Rs, Rct, Cdl);
        });
    case circuit::randles_cpe:
        return visit([Rs = p[0], Rct = p[1], Q = p[2], n = p[3], rot = cpe_rotation(p[3])](
                         double f) {
            const double w = two_pi * f;
            return Rs + parallel(cplx(Rct), z_q_rotated(w, Q, n, rot));
        });
    case circuit::randles_warburg:
        return visit([Rs = p[0], Rct = p[1], Cdl = p[2], W = p[3]](double f) {
            return z_randles_warburg_impl(f, Rs, Rct, Cdl, W);
        });
    case circuit::randles_cpe_warburg:
        return visit([Rs = p[0], Rct = p[1], Q = p[2], n = p[3], W = p[4],
                      rot = cpe_rotation(p[3])](double f) {
            const double w = two_pi * f;
            return Rs + parallel(z_q_rotated(w, Q, n, rot), Rct + z_w(w, W));
        });
    case circuit::voigt_2rc:
    case circuit::two_time_constant:
        return visit([Rs = p[0], R1 = p[1], C1 = p[2], R2 = p[3], C2 = p[4]](double f) {
            return z_voigt_2rc_impl(f, Rs, R1, C1, R2, C2);
        });
    case circuit::gerischer:
        return visit([Rs = p[0], Rg = p[1], k = p[2], Cdl = p[3]](double f) {
            return z_gerischer_impl(f, Rs, Rg, k, Cdl);
        });
    case circuit::tl_simple:
        return visit([Rs = p[0], Rp = p[1], Cp = p[2], Rion = p[3]](double f) {
            return z_tl_simple_impl(f, Rs, Rp, Cp, Rion);
        });
    case circuit::tl_warburg:
        return visit([Rs = p[0], Rp = p[1], Cp = p[2], Rion = p[3], W = p[4]](double f) {
            return z_tl_warburg_impl(f, Rs, Rp, Cp, Rion, W);
        });
    default: {  // dual_cpe and voigt_2cpe
        const double Rs = p[0], Rct1 = p[1], Q1 = p[2], Rct2 = p[4], Q2 = p[5];
        const bool real_only = Q1 <= 0.0 || Q2 <= 0.0 || Rct1 <= 0.0 || Rct2 <= 0.0;
        const double n1 = limited_exponent(p[3]);
        const double n2 = limited_exponent(p[6]);
        const cplx rot1 = cpe_rotation(n1);
        const cplx rot2 = cpe_rotation(n2);
        return visit([=](double f) {
            const double w = two_pi * f;
            if (w <= 0.0 || real_only)
                return cplx(Rct1 + Rs + Rct2, 0.0);
            return Rs + parallel(cplx(Rct1), z_q_rotated(w, Q1, n1, rot1))
                   + parallel(cplx(Rct2), z_q_rotated(w, Q2, n2, rot2));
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
