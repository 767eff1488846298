#include "fitting/fit_engine.h"

#include <QDebug>
#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace {

constexpr double largest_error = std::numeric_limits<double>::max();
constexpr double two_pi = 6.283185307179586;
constexpr double half_pi = 1.5707963267948966;

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx"))) void zero_upper_vector_halves()
{
    _mm256_zeroupper();
}
#endif

// Qt's string hashing (QHash of QString or QByteArray, metatype names) runs
// AVX code that leaves the upper halves of the vector registers marked in
// use. Until something clears them, on many Intel processors every SSE
// instruction of the C maths library (exp, pow, complex division) pays a
// state-transition penalty; the fits ran five times slower inside the program
// than in a bare test. Called before each loop that evaluates models in bulk.
void clear_upper_vector_state()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (__builtin_cpu_supports("avx"))
        zero_upper_vector_halves();
#endif
}

// ---------------------------------------------------------------------------
// The points the engine works on

bool point_usable(const impedance_point& p)
{
    return std::isfinite(p.frequency) && p.frequency > 0.0 && std::isfinite(p.z_real)
           && std::isfinite(p.z_imag);
}

bool higher_frequency(const impedance_point& a, const impedance_point& b)
{
    return a.frequency > b.frequency;
}

// The usable points by descending frequency: the list itself when it already
// is so (the program's own sweeps are), else a sorted copy in storage. One
// point at f = 0 or with a NaN would otherwise make every score of every
// candidate non-finite. Working on the sorted points makes the start values,
// and with them the fit, independent of the stored order; the stable sort
// keeps repeated frequencies in their stored order.
impedance_points engine_points(impedance_points points, std::vector<impedance_point>& storage)
{
    const auto bad = std::count_if(points.begin(), points.end(),
                                   [](const impedance_point& p) { return !point_usable(p); });
    if (bad == 0 && std::is_sorted(points.begin(), points.end(), higher_frequency))
        return points;
    storage.clear();
    storage.reserve(points.size() - static_cast<std::size_t>(bad));
    std::copy_if(points.begin(), points.end(), std::back_inserter(storage), point_usable);
    std::stable_sort(storage.begin(), storage.end(), higher_frequency);
    if (bad > 0) {
        qWarning().noquote() << QStringLiteral(
                                    "UYARI: %1 geçersiz nokta atlandı (frekans 0 veya altında ya "
                                    "da sonlu olmayan değer)")
                                    .arg(bad);
    }
    return storage;
}

// ---------------------------------------------------------------------------
// Start values

// An estimate that is not a positive finite number gives way to its fall-back.
double positive_or(double value, double fallback)
{
    return (std::isfinite(value) && value > 0.0) ? value : fallback;
}

std::pair<double, double> scaled_range(double value, double low, double high)
{
    return {low * value, high * value};
}

// The spectrum as the start values read it: F is the point of the highest
// frequency, L the one of the lowest, m and q the points at positions N/2 and
// 3N/4 counted from F.
//
// The fixed numbers of the rules (fall-backs and fixed ranges) suit a cell of
// about 1 kOhm whose time constants lie near 1e-4 s (1 kOhm with 100 nF), and
// are carried over to the spectrum's own scale: a resistance by |Z'| at the
// lowest frequency over 1 kOhm; a capacitance or CPE coefficient by C* over
// 100 nF, C* being the capacitance whose impedance at the logarithmic centre
// of the sweep equals that resistance; a rate by that centre over 1e4 rad/s.
// So a 20 mOhm battery and a 1 MOhm coating start from values of their own
// size. The real part, not |Z|: on a blocking (capacitive) spectrum |Z| at
// the lowest frequency is a reactance far above every resistance. Without
// points, or without a real part there, the numbers stay as they are.
struct spectrum {
    impedance_points p;
    double ohm_factor = 1.0;
    double farad_factor = 1.0;
    double rate_factor = 1.0;
    double warburg_fallback_value = 100.0;
    bool logs = true;  // the estimates write their log lines

    explicit spectrum(impedance_points points) : p(points)
    {
        if (p.empty())
            return;
        const double r_low = std::abs(last().z_real);
        const double w_low = omega(last());
        const double w_centre = std::sqrt(omega(first()) * w_low);
        ohm_factor = positive_or(r_low / 1000.0, 1.0);
        rate_factor = positive_or(w_centre / 1e4, 1.0);
        farad_factor = positive_or(1.0 / (w_centre * r_low) / 1e-7, 1.0);
        // A Warburg element whose real part makes a tenth of the real part at
        // the lowest frequency (Re Zw = W / sqrt(2 w)); its range of x0.1-10
        // then spans elements from 1 % to all of it.
        warburg_fallback_value = positive_or(0.1 * r_low * std::sqrt(2.0 * w_low), 100.0);
    }

    // The same points with the fixed numbers as they stand, without log lines.
    spectrum at_reference_scale() const
    {
        spectrum s = *this;
        s.ohm_factor = s.farad_factor = s.rate_factor = 1.0;
        s.warburg_fallback_value = 100.0;
        s.logs = false;
        return s;
    }

    double ohms(double value) const { return value * ohm_factor; }
    double farads(double value) const { return value * farad_factor; }
    double rate(double value) const { return value * rate_factor; }
    double warburg_fallback() const { return warburg_fallback_value; }

    std::size_t size() const { return p.size(); }
    const impedance_point& first() const { return p.front(); }
    const impedance_point& last() const { return p.back(); }
    const impedance_point& middle() const { return p[p.size() / 2]; }
    const impedance_point& three_quarter() const { return p[3 * p.size() / 4]; }
    const impedance_point& at(long position) const { return p[static_cast<std::size_t>(position)]; }

    static double omega(const impedance_point& pt) { return two_pi * pt.frequency; }

    // Angle of the point seen from (b, 0) in the Nyquist plane, radians.
    static double phi(const impedance_point& pt, double b)
    {
        return std::abs(std::atan2(-pt.z_imag, pt.z_real - b));
    }
    static double ratio(const impedance_point& pt, double b) { return phi(pt, b) / half_pi; }

    // Position in [begin, end) with the largest |Z''|, the earliest on ties;
    // -1 when none is above 0.
    long peak(std::size_t begin, std::size_t end) const
    {
        long best = -1;
        double best_value = 0.0;
        for (std::size_t i = begin; i < end && i < p.size(); ++i) {
            const double v = std::abs(p[i].z_imag);
            if (v > best_value) {
                best_value = v;
                best = static_cast<long>(i);
            }
        }
        return best;
    }
    double peak_frequency(long position) const
    {
        return position < 0 ? 0.0 : at(position).frequency;
    }

    // Interior point (positions 1 to N-2) with the largest non-zero phi.
    long steepest_interior(double b) const
    {
        long best = -1;
        double best_phi = 0.0;
        for (std::size_t i = 1; i + 1 < p.size(); ++i) {
            const double v = phi(p[i], b);
            if (v > best_phi) {
                best_phi = v;
                best = static_cast<long>(i);
            }
        }
        return best;
    }

    // Warburg coefficient from a point on a 45-degree line, else the fall-back.
    double warburg(const impedance_point& pt, double threshold, double Rs) const
    {
        const double d = pt.z_real - Rs;
        if (std::abs(d - std::abs(pt.z_imag)) / d < threshold)
            return d * std::sqrt(omega(pt));
        return warburg_fallback();
    }
};

struct estimate {
    std::vector<double> params;
    std::vector<std::pair<double, double>> ranges;

    void add(double value, std::pair<double, double> range)
    {
        params.push_back(value);
        ranges.push_back(range);
    }
};

// One function per model: each adds the model's start values and search
// ranges, in parameter order. Every estimate is computed from raw values
// first; the fall-back of a value that is not above 0 comes afterwards.

void estimate_rc_parallel(const spectrum& s, estimate& e)
{
    e.add(s.ohms(1000.0), {s.ohms(10.0), s.ohms(1e5)});
    e.add(s.farads(1e-7), {s.farads(1e-12), s.farads(1e-3)});
}

// Rs and Rct of the Randles family (models 1 to 4), raw and after fall-back.
struct randles_resistances {
    double Rs_raw, Rct_raw, Rs, Rct;
};

randles_resistances add_randles_resistances(const spectrum& s, estimate& e)
{
    randles_resistances r;
    r.Rs_raw = std::abs(s.last().z_real);
    r.Rct_raw = std::abs(s.first().z_real - r.Rs_raw);
    r.Rs = positive_or(r.Rs_raw, s.ohms(10.0));
    r.Rct = positive_or(r.Rct_raw, s.ohms(100.0));
    e.add(r.Rs, scaled_range(r.Rs, 0.1, 10.0));
    e.add(r.Rct, scaled_range(r.Rct, 0.1, 10.0));
    return r;
}

// The double-layer capacitance (or CPE coefficient) of models 1 to 3: a fixed
// value with a fixed range.
void add_fixed_capacitance(const spectrum& s, estimate& e)
{
    e.add(s.farads(1e-7), {s.farads(1e-9), s.farads(1e-3)});
}

void estimate_randles(const spectrum& s, estimate& e)
{
    add_randles_resistances(s, e);
    add_fixed_capacitance(s, e);
}

void estimate_randles_cpe(const spectrum& s, estimate& e)
{
    add_randles_resistances(s, e);
    add_fixed_capacitance(s, e);
    e.add(0.8, {0.5, 1.0});
}

void estimate_randles_warburg(const spectrum& s, estimate& e)
{
    const randles_resistances r = add_randles_resistances(s, e);
    add_fixed_capacitance(s, e);
    const double W_raw = s.size() >= 3 ? s.warburg(s.middle(), 0.3, r.Rs_raw) : s.warburg_fallback();
    const double W = positive_or(W_raw, s.warburg_fallback());
    e.add(W, scaled_range(W, 0.1, 10.0));
}

void estimate_randles_cpe_warburg(const spectrum& s, estimate& e)
{
    const randles_resistances r = add_randles_resistances(s, e);
    const impedance_point& m = s.middle();
    const bool from_middle = s.size() >= 4 && std::abs(m.z_imag) > 0.0 && r.Rct_raw > 0.0;
    double Q = s.farads(1e-6);
    double n = 0.8;
    if (from_middle) {
        Q = 1.0 / (std::pow(spectrum::omega(m), 0.8) * r.Rct_raw);
        n = spectrum::ratio(m, r.Rs_raw);
        if (n > 1.0)
            n = 0.9;
        else if (n < 0.5)
            n = 0.7;
    }
    Q = positive_or(Q, s.farads(1e-6));
    const double W_raw =
        s.size() >= 4 ? s.warburg(s.three_quarter(), 0.3, r.Rs_raw) : s.warburg_fallback();
    const double W = positive_or(W_raw, s.warburg_fallback());
    e.add(Q, scaled_range(Q, 0.01, 100.0));
    e.add(n, {0.5, 1.0});
    e.add(W, scaled_range(W, 0.1, 10.0));
}

void estimate_voigt_2rc(const spectrum& s, estimate& e)
{
    const std::size_t N = s.size();
    const double Rs_raw = std::abs(s.last().z_real);
    const double D = std::abs(s.first().z_real) - Rs_raw;
    const double R1_raw = 0.4 * D;
    const double R2_raw = 0.6 * D;
    double C1 = s.farads(1e-7);
    double C2 = s.farads(1e-5);
    if (N >= 4) {
        const std::size_t h = N / 2;
        const double fA = s.peak_frequency(s.peak(0, h));
        const double fB = s.peak_frequency(s.peak(h, N));
        const double CA = (fA > 0.0 && R1_raw > 0.0) ? 1.0 / (two_pi * fA * R1_raw) : s.farads(1e-7);
        const double CB = (fB > 0.0 && R2_raw > 0.0) ? 1.0 / (two_pi * fB * R2_raw) : s.farads(1e-5);
        // C1 belongs to the peak of higher frequency (the second half has one
        // only when the first half has none).
        if (fB > fA) {
            C1 = CB;
            C2 = CA;
        } else {
            C1 = CA;
            C2 = CB;
        }
    }
    const double Rs = positive_or(Rs_raw, s.ohms(10.0));
    const double R1 = positive_or(R1_raw, s.ohms(100.0));
    const double R2 = positive_or(R2_raw, s.ohms(500.0));
    C1 = positive_or(C1, s.farads(1e-8));
    C2 = positive_or(C2, s.farads(1e-6));
    e.add(Rs, scaled_range(Rs, 0.1, 10.0));
    e.add(R1, scaled_range(R1, 0.1, 10.0));
    e.add(C1, scaled_range(C1, 0.01, 100.0));
    e.add(R2, scaled_range(R2, 0.1, 10.0));
    e.add(C2, scaled_range(C2, 0.01, 100.0));
}

void estimate_gerischer(const spectrum& s, estimate& e)
{
    const std::size_t N = s.size();
    const double Rs_raw = std::abs(s.last().z_real);
    const double Rg_raw = std::abs(s.first().z_real) - Rs_raw;
    double k = s.rate(100.0);
    double Cdl = s.farads(1e-6);
    if (N >= 3) {
        const long P = s.steepest_interior(Rs_raw);
        if (P >= 0 && s.at(P).frequency > 0.0) {
            k = spectrum::omega(s.at(P));
            if (spectrum::phi(s.at(P), Rs_raw) > 0.7068583470577035 && s.logs)
                qDebug() << "UYARI: Yüksek faz açısı - Gerischer modeli uygun olmayabilir";
        }
        const impedance_point& pc = s.p[N - 2];
        const double wc = spectrum::omega(pc);
        if (std::abs(pc.z_imag) > 0.0 && wc > 0.0)
            Cdl = 1.0 / (wc * std::abs(pc.z_imag));
    }
    const double Rs = positive_or(Rs_raw, s.ohms(10.0));
    const double Rg = positive_or(Rg_raw, s.ohms(100.0));
    k = positive_or(k, s.rate(100.0));
    Cdl = positive_or(Cdl, s.farads(1e-6));
    if (s.logs)
        qDebug() << "Gerischer karakteristik zaman sabiti tahmini:" << 1.0 / k << "s";
    e.add(Rs, scaled_range(Rs, 0.1, 10.0));
    e.add(Rg, scaled_range(Rg, 0.1, 10.0));
    e.add(k, scaled_range(k, 0.01, 100.0));
    e.add(Cdl, scaled_range(Cdl, 0.01, 100.0));
}

void estimate_two_time_constant(const spectrum& s, estimate& e)
{
    const double Rs_raw = std::abs(s.last().z_real);
    const double D = std::abs(s.first().z_real) - Rs_raw;
    const double Rs = positive_or(Rs_raw, s.ohms(10.0));
    const double R1 = positive_or(0.3 * D, s.ohms(100.0));
    const double R2 = positive_or(0.7 * D, s.ohms(500.0));
    e.add(Rs, scaled_range(Rs, 0.1, 10.0));
    e.add(R1, scaled_range(R1, 0.1, 10.0));
    e.add(s.farads(1e-7), {s.farads(1e-9), s.farads(1e-3)});
    e.add(R2, scaled_range(R2, 0.1, 10.0));
    e.add(s.farads(1e-6), {s.farads(1e-9), s.farads(1e-3)});
}

void estimate_tl_simple(const spectrum& s, estimate& e)
{
    const double Rs_raw = 0.1 * std::abs(s.last().z_real);
    const double D = std::abs(s.first().z_real) - Rs_raw;
    const double Rp_raw = 0.3 * D;
    const double Rion_raw = 0.7 * D;
    double Cp = s.farads(1e-6);
    if (s.size() >= 3) {
        const long P = s.steepest_interior(Rs_raw);
        if (P >= 0 && s.at(P).frequency > 0.0 && Rion_raw > 0.0) {
            Cp = 1.0 / (spectrum::omega(s.at(P)) * Rion_raw);
            if (!(std::isfinite(Cp) && Cp > 0.0) || Cp > s.farads(0.001))
                Cp = s.farads(1e-6);
        }
    }
    const double Rs = positive_or(Rs_raw, s.ohms(1.0));
    const double Rp = positive_or(Rp_raw, s.ohms(50.0));
    const double Rion = positive_or(Rion_raw, s.ohms(500.0));
    if (s.logs) {
        qDebug() << "TL Simple tahmini: Rs=" << Rs << " Rp=" << Rp << " Cp=" << Cp * 1e6
                 << "µF Rion=" << Rion;
    }
    e.add(Rs, scaled_range(Rs, 0.01, 100.0));
    e.add(Rp, scaled_range(Rp, 0.1, 10.0));
    e.add(Cp, scaled_range(Cp, 0.01, 100.0));
    e.add(Rion, scaled_range(Rion, 0.1, 10.0));
}

void estimate_tl_warburg(const spectrum& s, estimate& e)
{
    const std::size_t N = s.size();
    const double Rs_raw = 0.1 * std::abs(s.last().z_real);
    const double D = std::abs(s.first().z_real) - Rs_raw;
    double Cp = s.farads(1e-6);
    if (N >= 3) {
        const impedance_point& m = s.middle();
        if (std::abs(m.z_imag) > 0.0 && m.frequency > 0.0)
            Cp = 1.0 / (std::abs(m.z_imag) * spectrum::omega(m) * 0.5);
    }
    const double W_raw = N >= 4 ? s.warburg(s.three_quarter(), 0.4, Rs_raw) : s.warburg_fallback();
    const double Rs = positive_or(Rs_raw, s.ohms(1.0));
    const double Rp = positive_or(0.5 * D, s.ohms(100.0));
    Cp = positive_or(Cp, s.farads(1e-6));
    const double Rion = positive_or(0.3 * D, s.ohms(50.0));
    const double W = positive_or(W_raw, s.warburg_fallback());
    e.add(Rs, scaled_range(Rs, 0.1, 10.0));
    e.add(Rp, scaled_range(Rp, 0.1, 10.0));
    e.add(Cp, scaled_range(Cp, 0.01, 100.0));
    e.add(Rion, scaled_range(Rion, 0.1, 10.0));
    e.add(W, scaled_range(W, 0.1, 10.0));
}

// Start estimates of the two-CPE models (10 and 11) before their fall-backs.
struct two_cpe_raw {
    double Rs, R1, R2, Q1, n1, Q2, n2;
};

// Both two-CPE models share their fall-backs, log lines (only the title and
// resistance names differ) and search ranges, in parameter order
// Rs, R1, Q1, n1, R2, Q2, n2.
void add_two_cpe_estimates(const spectrum& s, estimate& e, const two_cpe_raw& raw,
                           const char* title, const char* r1_name, const char* r2_name)
{
    const double Rs = positive_or(raw.Rs, s.ohms(1.0));
    const double R1 = positive_or(raw.R1, s.ohms(50.0));
    const double R2 = positive_or(raw.R2, s.ohms(200.0));
    const double Q1 = positive_or(raw.Q1, s.farads(1e-5));
    const double Q2 = positive_or(raw.Q2, s.farads(1e-6));
    const double n1 = (std::isfinite(raw.n1) && raw.n1 > 0.5) ? raw.n1 : 0.8;
    const double n2 = (std::isfinite(raw.n2) && raw.n2 > 0.5) ? raw.n2 : 0.75;
    if (s.logs) {
        qDebug() << title;
        qDebug() << "Rs=" << Rs << r1_name << R1 << r2_name << R2;
        qDebug() << "Q1=" << Q1 << " n1=" << n1 << " Q2=" << Q2 << " n2=" << n2;
    }
    e.add(Rs, scaled_range(Rs, 0.01, 100.0));
    e.add(R1, scaled_range(R1, 0.1, 10.0));
    e.add(Q1, scaled_range(Q1, 0.01, 100.0));
    e.add(n1, {0.5, 1.0});
    e.add(R2, scaled_range(R2, 0.1, 10.0));
    e.add(Q2, scaled_range(Q2, 0.01, 100.0));
    e.add(n2, {0.5, 1.0});
}

void estimate_dual_cpe(const spectrum& s, estimate& e)
{
    const std::size_t N = s.size();
    const double Rs_raw = 0.1 * std::abs(s.last().z_real);
    const double D = std::abs(s.first().z_real) - Rs_raw;
    const double R1_raw = 0.3 * D;
    const double R2_raw = 0.7 * D;
    double Q1 = s.farads(1e-5), n1 = 0.85, Q2 = s.farads(1e-6), n2 = 0.75;
    if (N >= 5) {
        const std::size_t a = N / 4;
        const long P1 = s.peak(0, a);
        const long P2 = s.peak(3 * a, N);
        const double f1 = s.peak_frequency(P1);
        const double f2 = s.peak_frequency(P2);
        Q1 = (f1 > 0.0 && R1_raw > 0.0) ? 1.0 / (std::pow(two_pi * f1, 0.85) * R1_raw)
                                        : s.farads(1e-5);
        Q2 = (f2 > 0.0 && R2_raw > 0.0) ? 1.0 / (std::pow(two_pi * f2, 0.75) * R2_raw)
                                        : s.farads(1e-6);
        const auto limited = [](double n) { return n > 1.0 ? 0.95 : (n < 0.5 ? 0.7 : n); };
        n1 = P1 >= 0 ? limited(spectrum::ratio(s.at(P1), Rs_raw)) : 0.85;
        n2 = P2 >= 0 ? limited(spectrum::ratio(s.at(P2), Rs_raw + R1_raw)) : 0.75;
    }
    add_two_cpe_estimates(s, e, two_cpe_raw{Rs_raw, R1_raw, R2_raw, Q1, n1, Q2, n2},
                          "Dual CPE tahmini:", " Rct1=", " Rct2=");
}

void estimate_voigt_2cpe(const spectrum& s, estimate& e)
{
    const std::size_t N = s.size();
    const double Rs_raw = 0.05 * std::abs(s.last().z_real);
    const double D = std::abs(s.first().z_real) - Rs_raw;
    const double R1_raw = 0.4 * D;
    const double R2_raw = 0.6 * D;
    double Q1 = s.farads(1e-5), n1 = 0.8, Q2 = s.farads(1e-6), n2 = 0.75;
    if (N >= 6) {
        const long P = std::max(s.peak(0, N), 0L);
        // The first third holds the highest frequencies, so the first branch
        // belongs to the higher-frequency arc.
        const double f1 = s.peak_frequency(s.peak(0, N / 3));
        const double f2 = s.peak_frequency(s.peak(2 * N / 3, N));
        Q1 = (f1 > 0.0 && R1_raw > 0.0) ? 1.0 / (std::pow(two_pi * f1, 0.8) * R1_raw)
                                        : s.farads(1e-5);
        Q2 = (f2 > 0.0 && R2_raw > 0.0) ? 1.0 / (std::pow(two_pi * f2, 0.75) * R2_raw)
                                        : s.farads(1e-6);
        const double r = spectrum::ratio(s.at(P), Rs_raw);
        if (P != 0 && static_cast<std::size_t>(P) != N - 1 && r > 0.5 && r <= 1.0) {
            n1 = std::min(1.0, r + 0.1);
            n2 = std::max(0.5, r - 0.1);
        }
    }
    add_two_cpe_estimates(s, e, two_cpe_raw{Rs_raw, R1_raw, R2_raw, Q1, n1, Q2, n2},
                          "Voigt-2CPE tahmini:", " R1=", " R2=");
}

using estimator = void (*)(const spectrum&, estimate&);

// By model index.
const estimator estimators[circuit_model_count] = {
    estimate_rc_parallel,     estimate_randles,           estimate_randles_cpe,
    estimate_randles_warburg, estimate_randles_cpe_warburg, estimate_voigt_2rc,
    estimate_gerischer,       estimate_two_time_constant, estimate_tl_simple,
    estimate_tl_warburg,      estimate_dual_cpe,          estimate_voigt_2cpe,
};

// Start values for models 0 to 6 when the grid finds no usable candidate; none
// for the others, which keep their estimates.
std::vector<double> fallback_params(circuit_model model, const spectrum& s)
{
    switch (model) {
    case 0: return {s.ohms(1000.0), s.farads(1e-7)};
    case 1: return {s.ohms(10.0), s.ohms(1000.0), s.farads(1e-6)};
    case 2: return {s.ohms(10.0), s.ohms(1000.0), s.farads(1e-6), 0.8};
    case 3: return {s.ohms(10.0), s.ohms(1000.0), s.farads(1e-6), s.warburg_fallback()};
    case 4: return {s.ohms(10.0), s.ohms(1000.0), s.farads(1e-6), 0.8, s.warburg_fallback()};
    case 5: return {s.ohms(10.0), s.ohms(100.0), s.farads(1e-7), s.ohms(500.0), s.farads(1e-5)};
    case 6: return {s.ohms(10.0), s.ohms(100.0), s.rate(100.0), s.farads(1e-6)};
    default: return {};
    }
}

// The grid along every parameter: 15 log-spaced values for two or three
// parameters, 8 for four (the fourth evenly spaced), 6 for five; no grid for more.
struct grid_axes {
    std::size_t k = 0;
    std::size_t count = 0;
    std::array<std::array<double, 15>, 5> values{};
};

// Grid values per parameter for k parameters; 0: no grid.
std::size_t grid_count(std::size_t k)
{
    if (k == 2 || k == 3)
        return 15;
    if (k == 4)
        return 8;
    return k == 5 ? 6 : 0;
}

grid_axes make_grid_axes(const std::vector<std::pair<double, double>>& ranges)
{
    grid_axes g;
    g.k = ranges.size();
    g.count = grid_count(g.k);
    if (g.count == 0)
        return g;
    const double last = static_cast<double>(g.count - 1);
    for (std::size_t j = 0; j < g.k; ++j) {
        const double lo = ranges[j].first;
        const double hi = ranges[j].second;
        for (std::size_t i = 0; i < g.count; ++i) {
            if (g.k == 4 && j == 3)
                g.values[j][i] = lo + static_cast<double>(i) * (hi - lo) / last;
            else
                g.values[j][i] = lo * std::pow(hi / lo, static_cast<double>(i) / last);
        }
    }
    return g;
}

// The grid scores its candidates on at most this many points, spread evenly
// over the sweep's logarithmic span: a grid this coarse cannot tell more apart,
// and a long spectrum would otherwise make it the whole cost of a fit. The
// fit itself refines on every point.
constexpr std::size_t grid_point_limit = 64;

// The points the grid scores candidates on (at most grid_point_limit, nearest
// to log-spaced frequencies), ordered so that every prefix spreads over the
// whole sweep: the points at every 32nd position first, then every 16th, and
// so on. A candidate far from the data then passes the best score so far
// after a few points and is given up.
std::vector<impedance_point> grid_points(impedance_points points)
{
    const std::size_t n = points.size();
    std::vector<std::size_t> chosen;
    if (n <= grid_point_limit) {
        for (std::size_t i = 0; i < n; ++i)
            chosen.push_back(i);
    } else {
        const double first = std::log(points.front().frequency);
        const double last = std::log(points.back().frequency);
        const auto distance = [&](std::size_t at, double target) {
            return std::abs(std::log(points[at].frequency) - target);
        };
        std::size_t i = 0;
        for (std::size_t j = 0; j < grid_point_limit; ++j) {
            const double target = first + (last - first) * static_cast<double>(j)
                                              / static_cast<double>(grid_point_limit - 1);
            while (i + 1 < n && distance(i + 1, target) <= distance(i, target))
                ++i;
            if (chosen.empty() || chosen.back() != i)
                chosen.push_back(i);
        }
    }
    std::vector<impedance_point> spread;
    spread.reserve(chosen.size());
    std::vector<char> taken(chosen.size(), 0);
    for (std::size_t stride = std::bit_floor(std::max<std::size_t>(chosen.size(), 1)); stride > 0;
         stride /= 2) {
        for (std::size_t i = 0; i < chosen.size(); i += stride) {
            if (!taken[i]) {
                taken[i] = 1;
                spread.push_back(points[chosen[i]]);
            }
        }
    }
    return spread;
}

// The best few candidates of a grid, best first, with their scores over the
// grid's points. A candidate enters only with a score below the worst one
// kept (below the largest finite double while there is room); ties go to the
// candidate that comes first in the grid's nested order (its serial), so the
// first one kept is the grid's result whatever order they are scored in.
class grid_picks {
public:
    explicit grid_picks(std::size_t capacity) : capacity_(capacity) {}

    // A sum that reaches this can no longer enter: summing may stop there.
    double bound() const
    {
        if (picks_.size() < capacity_)
            return largest_error;
        // Equal to the worst score kept, a candidate may still win on its serial.
        return std::nextafter(picks_.back().score, std::numeric_limits<double>::infinity());
    }
    void offer(double score, std::size_t serial, std::span<const double> params)
    {
        const auto before = [](double s1, std::size_t n1, double s2, std::size_t n2) {
            return s1 < s2 || (s1 == s2 && n1 < n2);
        };
        if (!(score < largest_error))
            return;
        if (picks_.size() == capacity_ && !before(score, serial, picks_.back().score, picks_.back().serial))
            return;
        const auto at = std::find_if(picks_.begin(), picks_.end(), [&](const pick& p) {
            return before(score, serial, p.score, p.serial);
        });
        picks_.insert(at, pick{score, serial, std::vector<double>(params.begin(), params.end())});
        if (picks_.size() > capacity_)
            picks_.pop_back();
    }
    bool empty() const { return picks_.empty(); }
    const std::vector<double>& params(std::size_t i) const { return picks_[i].params; }
    std::size_t size() const { return picks_.size(); }

private:
    struct pick {
        double score;
        std::size_t serial;
        std::vector<double> params;
    };
    std::size_t capacity_;
    std::vector<pick> picks_;
};

// Scores every grid candidate and keeps the best few. A candidate's sum stops
// as soon as it passes the worst score kept: it could no longer enter. The 2^k
// candidates around the middle of the ranges (where the estimates lie) are
// scored first, so that this bound is close to its final value almost from
// the start; then all the others.
//
// A series resistance (Rs; Rion where it only adds to Rs) adds the same real
// value at every frequency and does nothing else: Z = (their sum) + Z with
// them at 0. So the candidates are taken with the series resistances
// innermost, and the rest of the circuit is evaluated once for all of them,
// point by point as far as any of their sums goes.
void grid_search(circuit_model model, impedance_points points,
                 const std::vector<std::pair<double, double>>& ranges, grid_picks& picks)
{
    clear_upper_vector_state();
    const grid_axes g = make_grid_axes(ranges);
    if (g.count == 0)
        return;
    const std::size_t k = g.k;
    const std::size_t n = points.size();
    // The parameters in the order they are stepped through, outermost first.
    std::array<std::size_t, 5> order{};
    std::size_t placed = 0;
    for (bool series : {false, true}) {
        for (std::size_t j = 0; j < k; ++j) {
            if ((model_parameter_kind(model, j) == parameter_kind::series_resistance) == series)
                order[placed++] = j;
        }
    }
    std::size_t first_series = k;
    while (first_series > 0
           && model_parameter_kind(model, order[first_series - 1]) == parameter_kind::series_resistance)
        --first_series;

    std::array<double, 5> candidate{};
    std::array<double, 5> rest{};  // the candidate with its series resistances at 0
    std::array<std::size_t, 5> index{};
    const std::span<const double> candidate_view(candidate.data(), k);
    const std::span<const double> rest_view(rest.data(), k);
    std::vector<impedance> rest_z(n);
    std::size_t rest_known = 0;
    bool rest_current = false;

    const std::size_t middle = (g.count - 1) / 2;
    const auto near_middle = [&] {
        for (std::size_t j = 0; j < k; ++j) {
            if (index[j] != middle && index[j] != middle + 1)
                return false;
        }
        return true;
    };
    const auto take_candidate = [&] {
        std::size_t serial = 0;
        for (std::size_t j = 0; j < k; ++j) {
            candidate[j] = g.values[j][index[j]];
            serial = serial * g.count + index[j];
        }
        return serial;
    };
    // The sum over the points with the rest of the circuit evaluated once.
    const auto sum_from_rest = [&] {
        if (!rest_current) {
            rest = candidate;
            for (std::size_t o = first_series; o < k; ++o)
                rest[order[o]] = 0.0;
            rest_known = 0;
            rest_current = true;
        }
        double series = 0.0;
        for (std::size_t o = first_series; o < k; ++o)
            series += candidate[order[o]];
        const double bound = picks.bound();
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == rest_known) {
                const std::size_t more = std::min<std::size_t>(8, n - i);
                impedances_into(model, rest_view, points.subspan(i, more), rest_z.data() + i);
                rest_known += more;
            }
            const impedance z = series + rest_z[i];
            const double dr = z.real() - points[i].z_real;
            const double di = z.imag() - points[i].z_imag;
            sum += dr * dr + di * di;
            if (sum >= bound)
                break;
        }
        return sum;
    };

    for (unsigned corner = 0; corner < (1u << k); ++corner) {
        for (std::size_t j = 0; j < k; ++j)
            index[j] = middle + ((corner >> j) & 1u);
        const std::size_t serial = take_candidate();
        picks.offer(sum_squared_residuals_below(model, candidate_view, points, picks.bound()), serial,
                    candidate_view);
    }
    index.fill(0);
    while (true) {
        if (!near_middle()) {
            const std::size_t serial = take_candidate();
            const double sum = first_series < k
                                   ? sum_from_rest()
                                   : sum_squared_residuals_below(model, candidate_view, points,
                                                                 picks.bound());
            picks.offer(sum, serial, candidate_view);
        }
        // Next index, the innermost parameter first.
        std::size_t o = k;
        while (true) {
            --o;
            if (++index[order[o]] < g.count) {
                if (o < first_series)
                    rest_current = false;
                break;
            }
            index[order[o]] = 0;
            if (o == 0)
                return;
        }
    }
}

// ---------------------------------------------------------------------------
// A start read off the spectrum's plot

// One arc of the Nyquist plot: the angular frequency of its apex, its width
// on the real axis and the height of its apex.
struct arc_reading {
    double w = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// What one reads off a Nyquist plot (points by descending frequency): where
// the spectrum meets the real axis at high frequency (past an inductive
// tail, where -Z'' crosses 0), the apex of each arc (the two highest local
// maxima of -Z'', smoothed over three points) and where each arc ends (the
// lowest -Z'' before the next arc or before a low-frequency tail in which
// -Z'' rises again, else the lowest frequency's Z').
struct spectrum_reading {
    double high_intercept = 0.0;
    std::size_t first_capacitive = 0;  // first point with -Z'' >= 0
    std::vector<arc_reading> arcs;     // at most two, by descending apex frequency
    bool tail = false;
    double arcs_end = 0.0;             // Z' where the last arc ends
    double tiny = 0.0;                 // a resistance too small to matter here

    explicit spectrum_reading(impedance_points p)
    {
        const std::size_t n = p.size();
        if (n == 0)
            return;
        std::vector<double> x(n), y(n);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = p[i].z_real;
            y[i] = -p[i].z_imag;
        }
        double largest_real = 0.0;
        for (double v : x)
            largest_real = std::max(largest_real, std::abs(v));
        tiny = 1e-3 * std::max({std::abs(x[n - 1]), 1e-3 * largest_real, 1e-12});

        std::size_t i0 = 0;
        while (i0 < n && y[i0] < 0.0)
            ++i0;
        if (i0 == n)
            i0 = 0;
        first_capacitive = i0;
        high_intercept = x[i0];
        if (i0 > 0 && y[i0] != y[i0 - 1])
            high_intercept = x[i0 - 1] - (x[i0] - x[i0 - 1]) * y[i0 - 1] / (y[i0] - y[i0 - 1]);

        std::vector<double> smooth = y;
        for (std::size_t i = 1; i + 1 < n; ++i)
            smooth[i] = (y[i - 1] + y[i] + y[i + 1]) / 3.0;
        double top = 0.0;
        for (std::size_t i = i0; i < n; ++i)
            top = std::max(top, smooth[i]);
        std::vector<std::size_t> peaks;
        for (std::size_t i = i0 + 1; i + 1 < n; ++i) {
            if (smooth[i] >= smooth[i - 1] && smooth[i] > smooth[i + 1] && smooth[i] > 0.05 * top)
                peaks.push_back(i);
        }
        // The two highest, back in frequency order.
        std::stable_sort(peaks.begin(), peaks.end(),
                         [&](std::size_t a, std::size_t b) { return smooth[a] > smooth[b]; });
        if (peaks.size() > 2)
            peaks.resize(2);
        std::sort(peaks.begin(), peaks.end());

        double left = high_intercept;
        for (std::size_t j = 0; j < peaks.size(); ++j) {
            const std::size_t end = j + 1 < peaks.size() ? peaks[j + 1] + 1 : n;
            std::size_t valley = peaks[j];
            for (std::size_t i = peaks[j]; i < end; ++i) {
                if (smooth[i] < smooth[valley])
                    valley = i;
            }
            if (j + 1 == peaks.size())
                tail = valley + 1 < n;
            const double right = (j + 1 < peaks.size() || tail) ? x[valley] : x[n - 1];
            arcs.push_back({two_pi * p[peaks[j]].frequency, std::max(right - left, tiny), y[peaks[j]]});
            left = right;
        }
        arcs_end = arcs.empty() ? x[n - 1] : left;
    }

    // The exponent of a CPE whose arc of this width and apex height is a
    // depressed semicircle: height = width / 2 * tan(n pi / 4).
    static double exponent(double height, double width)
    {
        return std::clamp(std::atan2(2.0 * height, width) / (0.25 * std::numbers::pi), 0.4, 1.0);
    }
};

// A start for a model from what spectrum_reading reads off the points (by
// descending frequency): Rs at the high-frequency intercept, the arcs' widths
// as resistances, capacitances and CPE coefficients from the apex frequencies
// (w R C = 1), exponents from the arcs' depression, a Warburg coefficient
// from the low-frequency tail. One-arc models take all arcs as one; two-arc
// models split a single arc, or give the second branch to the tail.
std::vector<double> read_off_params(circuit_model model, impedance_points p)
{
    if (model >= circuit_model_count || p.empty())
        return {};
    const spectrum_reading r(p);
    const double w_high = two_pi * p.front().frequency;
    const double w_low = two_pi * p.back().frequency;
    const double Rs = std::max(r.high_intercept, r.tiny);
    const double total = std::max(r.arcs_end - Rs, r.tiny);
    // The arcs taken as one: the apex of the highest.
    arc_reading main{std::sqrt(w_high * w_low), total, std::max(-p[p.size() / 2].z_imag, r.tiny)};
    if (!r.arcs.empty()) {
        const auto highest = std::max_element(
            r.arcs.begin(), r.arcs.end(),
            [](const arc_reading& a, const arc_reading& b) { return a.height < b.height; });
        main = {highest->w, total, highest->height};
    }
    const double n_main = spectrum_reading::exponent(main.height, total);
    const double tail_height = std::max(-p.back().z_imag, r.tiny);
    const double W = r.tail ? tail_height * std::sqrt(2.0 * w_low)
                            : 0.01 * total * std::sqrt(2.0 * w_low);
    // Two branches: the two arcs, or one arc and the tail, or one arc split.
    std::array<arc_reading, 2> pair;
    if (r.arcs.size() >= 2)
        pair = {r.arcs[0], r.arcs[1]};
    else if (r.tail)
        pair = {arc_reading{main.w, total, main.height}, arc_reading{w_low, 3.0 * total, tail_height}};
    else
        pair = {arc_reading{3.0 * main.w, 0.5 * total, 0.5 * main.height},
                arc_reading{main.w / 3.0, 0.5 * total, 0.5 * main.height}};
    const auto capacitance = [](const arc_reading& a) { return 1.0 / (a.w * a.width); };
    const auto cpe = [](const arc_reading& a, double n) { return 1.0 / (a.width * std::pow(a.w, n)); };

    switch (model) {
    case 0: return {Rs + total, 1.0 / (main.w * (Rs + total))};
    case 1: return {Rs, total, capacitance(main)};
    case 2: return {Rs, total, cpe(main, n_main), n_main};
    case 3: return {Rs, total, capacitance(main), W};
    case 4: return {Rs, total, cpe(main, n_main), n_main, W};
    case 5:
    case 7: return {Rs, pair[0].width, capacitance(pair[0]), pair[1].width, capacitance(pair[1])};
    case 6: {
        // The apex of a Gerischer arc lies at w = sqrt(3) k; the double layer
        // shows at the highest frequencies.
        double Cdl = capacitance(main);
        const impedance_point& hf = p[r.first_capacitive];
        if (-hf.z_imag > 0.0)
            Cdl = std::min(Cdl, 1.0 / (two_pi * hf.frequency * -hf.z_imag));
        return {Rs, total, main.w / std::sqrt(3.0), Cdl};
    }
    case 8:
        // Rp + Rion / 3 spans the arc.
        return {Rs, 0.7 * total, 1.0 / (main.w * 0.7 * total), 0.9 * total};
    case 9: return {0.5 * Rs, total, capacitance(main), 0.5 * Rs, W};
    default: {
        const double n1 = spectrum_reading::exponent(pair[0].height, pair[0].width);
        const double n2 = spectrum_reading::exponent(pair[1].height, pair[1].width);
        return {Rs, pair[0].width, cpe(pair[0], n1), n1, pair[1].width, cpe(pair[1], n2), n2};
    }
    }
}

// How many of the grid's best candidates the fit refines.
constexpr std::size_t refined_grid_candidates = 3;

// Start values of a model whose index and points have been checked: the
// estimates, then the grid's best candidate over their ranges (scored on
// grid_points), or the fall-backs. logs: whether the estimates and the
// fall-back write their log lines. grid_starts, when given, receives the best
// few grid candidates, best first.
fit_result start_values(circuit_model model, impedance_points points, bool logs,
                        std::vector<std::vector<double>>* grid_starts = nullptr)
{
    fit_result result;
    result.model = static_cast<int>(model);
    result.param_names = model_parameter_names(model);
    spectrum s(points);
    s.logs = logs;
    estimate e;
    estimators[model](s, e);
    result.params = std::move(e.params);
    result.ranges = std::move(e.ranges);

    grid_picks picks(grid_starts ? refined_grid_candidates : 1);
    grid_search(model, grid_points(points), result.ranges, picks);
    if (!picks.empty()) {
        result.params = picks.params(0);
        result.converged = true;
        // The error over every point, summed in their order.
        result.error = sum_squared_residuals(model, result.params, points);
        if (grid_starts) {
            for (std::size_t i = 0; i < picks.size(); ++i)
                grid_starts->push_back(picks.params(i));
        }
    }

    if (!result.converged || !(result.error < largest_error)) {
        if (logs)
            qDebug() << "UYARI: Grid search iyi sonuç bulamadı!";
        if (model <= 6)
            result.params = fallback_params(model, s);
        result.converged = false;
        result.error = sum_squared_residuals(model, result.params, points);
    }
    return result;
}

// The start of the engine as it was first written: the estimates with the
// fixed numbers as they stand (made for a cell of about 1 kOhm whose time
// constants lie near 1e-4 s) and the best candidate of their grid. Empty where
// those ranges are the ones at the data's own scale (that grid's best is a
// start already) or where the grid finds nothing.
std::vector<double> fixed_scale_start(circuit_model model, impedance_points points,
                                      const std::vector<std::pair<double, double>>& own_ranges)
{
    estimate e;
    estimators[model](spectrum(points).at_reference_scale(), e);
    if (e.ranges == own_ranges || grid_count(e.ranges.size()) == 0)
        return {};
    grid_picks picks(1);
    grid_search(model, grid_points(points), e.ranges, picks);
    return picks.empty() ? std::vector<double>{} : picks.params(0);
}

fit_result initial_guess_on(circuit_model model, impedance_points points,
                            std::vector<std::vector<double>>* grid_starts = nullptr)
{
    if (model >= circuit_model_count) {
        fit_result result;
        result.model = static_cast<int>(model);
        qDebug() << "HATA: Bilinmeyen model!";
        return result;
    }
    if (model != 0 && points.empty()) {
        fit_result result;
        result.model = static_cast<int>(model);
        result.param_names = model_parameter_names(model);
        qDebug() << "HATA: Veri yok!";
        return result;
    }
    return start_values(model, points, true, grid_starts);
}

// ---------------------------------------------------------------------------
// Levenberg-Marquardt

double sum_of_squares(const Eigen::VectorXd& r)
{
    double sum = 0.0;
    for (Eigen::Index i = 0; i < r.size(); ++i)
        sum += r[i] * r[i];
    return sum;
}

// Forward differences around params, whose residuals r0 are known; stepped is
// scratch space of params' size. Writes J without allocating. A parameter at
// or just below its upper bound is stepped backwards instead: beyond the bound
// the dual-CPE impedance holds the exponent at 1 and its derivative would
// read 0.
void jacobian_into(circuit_model model, std::span<const double> params, impedance_points points,
                   const Eigen::VectorXd& r0, std::span<double> stepped, Eigen::MatrixXd& J)
{
    std::copy(params.begin(), params.end(), stepped.begin());
    const Eigen::Index rows = r0.size();
    for (std::size_t j = 0; j < params.size(); ++j) {
        double h = params[j] * 1e-6;
        if (h == 0.0)
            h = 1e-9;
        const double upper = parameter_upper_bound(model, j);
        if (params[j] <= upper && params[j] + h > upper)
            h = -h;
        stepped[j] = params[j] + h;
        double* column = J.col(static_cast<Eigen::Index>(j)).data();
        residuals_into(model, stepped, points, column);
        for (Eigen::Index i = 0; i < rows; ++i)
            column[i] = (column[i] - r0[i]) / h;
        stepped[j] = params[j];
    }
}

// How the fit moves each parameter. A positive parameter (resistance,
// capacitance, CPE or Warburg coefficient, rate) spans decades and is stepped
// relative to its size: the step delta is solved for ln p. Lowering p, it
// multiplies p by e^delta, so p can head for 0 as far as the data want
// without reaching it and no boundary rule has to hold it; raising p, it
// multiplies p by 1 + delta, as a plain step would (e^delta would turn a step
// that the linearised model trusts into a leap, and a rate or a branch
// resistance would land where the model has degenerated and no longer
// depends on it). A CPE exponent is stepped as it is, inside (0, 1].
struct step_scales {
    std::vector<char> logarithmic;
    std::vector<double> upper;

    step_scales(circuit_model model, std::size_t k) : logarithmic(k), upper(k)
    {
        for (std::size_t i = 0; i < k; ++i) {
            upper[i] = parameter_upper_bound(model, i);
            logarithmic[i] = !std::isfinite(upper[i]);
        }
    }

    double stepped(std::size_t i, double value, double delta) const
    {
        if (!logarithmic[i])
            return std::min(value + delta, upper[i]);  // rounding can pass the bound by a hair
        return value * (delta < 0.0 ? std::exp(delta) : 1.0 + delta);
    }
};

// The largest step of a positive parameter in one pass: a factor of 100
// down, 1 + ln 100 (5.6) up. Where the data hardly depend on a parameter the
// scaled damping holds it back little.
constexpr double largest_relative_step = 4.605170185988092;  // ln 100

// Where a step would take a parameter out of its range, the step it takes
// instead; NaN when the step stays inside. A positive parameter's step is
// shortened to largest_relative_step. An exponent that would pass 1 lands on
// 1, and one that would reach 0 or below goes half way to 0: shortened, not
// held, so it can go on towards 0 in the passes after.
double bounded_target(double value, double step, double upper, bool logarithmic)
{
    if (logarithmic) {
        if (std::abs(step) > largest_relative_step)
            return std::copysign(largest_relative_step, step);
    } else if (value + step > upper) {
        return upper - value;
    } else if (value + step <= 0.0) {
        return -0.5 * value;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// Solves A delta = b, A being the damped matrix. A parameter whose step would
// leave its range takes its bounded step (bounded_target) for this pass and
// the others are solved again given that move: cutting it afterwards would
// leave them with steps that count on a move it did not make. target is
// scratch space of k values.
void solve_within_bounds(const Eigen::MatrixXd& A, const Eigen::VectorXd& b,
                         std::span<const double> params, const step_scales& scales,
                         Eigen::LDLT<Eigen::MatrixXd>& ldlt, std::vector<double>& target,
                         Eigen::VectorXd& delta)
{
    ldlt.compute(A);
    delta = ldlt.solve(b);
    std::fill(target.begin(), target.end(), std::numeric_limits<double>::quiet_NaN());
    const Eigen::Index k = A.rows();
    const auto is_held = [&](Eigen::Index i) { return !std::isnan(target[static_cast<std::size_t>(i)]); };
    // Each round holds at least one more parameter, so k rounds suffice.
    for (Eigen::Index round = 0; round < k; ++round) {
        bool more = false;
        for (Eigen::Index i = 0; i < k; ++i) {
            const std::size_t ui = static_cast<std::size_t>(i);
            if (!is_held(i)) {
                target[ui] = bounded_target(params[ui], delta[i], scales.upper[ui],
                                            scales.logarithmic[ui] != 0);
                more = more || is_held(i);
            }
        }
        if (!more)
            return;
        Eigen::MatrixXd reduced = A;
        Eigen::VectorXd rhs = b;
        for (Eigen::Index i = 0; i < k; ++i) {
            if (is_held(i))
                rhs -= A.col(i) * target[static_cast<std::size_t>(i)];
        }
        for (Eigen::Index i = 0; i < k; ++i) {
            if (!is_held(i))
                continue;
            reduced.row(i).setZero();
            reduced.col(i).setZero();
            reduced(i, i) = 1.0;
            rhs[i] = target[static_cast<std::size_t>(i)];
        }
        ldlt.compute(reduced);
        delta = ldlt.solve(rhs);
    }
}

// A start the fit can step from: a positive parameter that is not above 0
// starts at its magnitude (1e-9 for 0), an exponent inside (0, 1] (0.01 for
// one not above 0, as the two-CPE impedance reads it; 1 for one above).
double inside_range(double value, double upper, bool logarithmic)
{
    if (logarithmic)
        return value > 0.0 || std::isnan(value) ? value : (value < 0.0 ? -value : 1e-9);
    if (value > upper)
        return upper;
    return value > 0.0 || std::isnan(value) ? value : 0.01;
}

fit_result levenberg_marquardt_on(circuit_model model, std::span<const double> start,
                                  impedance_points points, const lm_observer& observer)
{
    fit_result result;
    result.model = static_cast<int>(model);
    result.params.assign(start.begin(), start.end());
    if (start.empty()) {
        qDebug() << "HATA: Başlangıç parametreleri boş!";
        return result;
    }
    if (model < circuit_model_count)
        result.param_names = model_parameter_names(model);
    if (points.empty()) {
        qDebug() << "HATA: İmpedans verisi yok!";
        return result;
    }

    // Every buffer is made once; the passes only write into them.
    const std::size_t k = start.size();
    const Eigen::Index rows = 2 * static_cast<Eigen::Index>(points.size());
    const Eigen::Index cols = static_cast<Eigen::Index>(k);
    const step_scales scales(model, k);
    std::vector<double> params(start.begin(), start.end());
    for (std::size_t i = 0; i < k; ++i)
        params[i] = inside_range(params[i], scales.upper[i], scales.logarithmic[i] != 0);
    std::vector<double> candidate(k);
    std::vector<double> stepped(k);
    Eigen::VectorXd r(rows), r_candidate(rows), b(cols), delta(cols), scale(cols);
    Eigen::MatrixXd J(rows, cols), JtJ(cols, cols), A(cols, cols);
    Eigen::LDLT<Eigen::MatrixXd> ldlt(cols);
    std::vector<double> target(k);

    clear_upper_vector_state();
    residuals_into(model, params, points, r.data());
    double S = sum_of_squares(r);
    result.error = S;
    double lambda = 0.001;
    // J, J^T J and J^T r depend on the parameters only: after a rejected step
    // they are still those of the current parameters.
    bool normal_equations_current = false;

    for (int pass = 0; pass < 500; ++pass) {
        if (!normal_equations_current) {
            // The residuals of the current parameters are r: no need to
            // evaluate them again for the differences.
            jacobian_into(model, params, points, r, stepped, J);
            // Derivatives by the logarithm where the parameter steps on a log
            // scale: d r / d ln p = p d r / d p.
            for (std::size_t j = 0; j < k; ++j) {
                if (scales.logarithmic[j])
                    J.col(static_cast<Eigen::Index>(j)) *= params[j];
            }
            JtJ.noalias() = J.transpose() * J;
            b.noalias() = -J.transpose() * r;
            lm_damping_scale(JtJ, scale);
            normal_equations_current = true;
        }
        // Damping scaled per parameter: the parameters differ by up to ten
        // orders of magnitude, and damping by the identity would hold the
        // small ones (Q, C) back while the step in them still overshoots.
        A = JtJ;
        A.diagonal() += lambda * scale;
        solve_within_bounds(A, b, params, scales, ldlt, target, delta);

        for (std::size_t i = 0; i < k; ++i)
            candidate[i] = scales.stepped(i, params[i], delta[static_cast<Eigen::Index>(i)]);
        residuals_into(model, candidate, points, r_candidate.data());
        const double S_candidate = sum_of_squares(r_candidate);
        const bool accepted = lm_step_accepted(S, S_candidate);

        if (observer) {
            lm_pass_info info;
            info.pass = pass;
            info.lambda = lambda;
            info.params = params;
            info.delta = std::span<const double>(delta.data(), k);
            info.candidate = candidate;
            info.error = S;
            info.candidate_error = S_candidate;
            info.accepted = accepted;
            observer(info);
        }

        if (accepted) {
            params.swap(candidate);
            r.swap(r_candidate);
            normal_equations_current = false;
            result.error = S_candidate;
            lambda = lm_lambda_after_accept(lambda);
            if (std::abs(S - S_candidate) / S < 1e-10) {
                result.converged = true;
                result.iterations = pass;
                break;
            }
            S = S_candidate;
        } else {
            lambda *= 10.0;
            if (lambda > 1e10)
                break;
        }
    }
    result.params = params;
    return result;
}

// Whether N points can determine a model's k parameters: the 2N residuals
// must outnumber them, or any parameter set fits exactly and the error and the
// ranking mean nothing.
bool points_determine(circuit_model model, std::size_t point_count)
{
    return 2 * point_count >= static_cast<std::size_t>(model_parameter_count(model)) + 1;
}

// The starts a fit refines, in this order: the start values (initial_guess's,
// with its log lines), the grid's next best candidates, the start at the
// fixed numbers' own scale where its ranges differ, the start read off the
// spectrum and, for the two-CPE models, the two-RC grid's best candidate with
// both exponents 1 (a two-CPE circuit contains the two-RC one, and these
// models have no grid of their own). Only the start values without points or
// without start values.
//
// two_rc_start: the start values of the two-RC model (5) on these points,
// filled when model 5 is fitted, so that the two-CPE models fitted after it
// in one ranking reuse them instead of searching its grid again.
std::vector<std::vector<double>> fit_starts_on(circuit_model model, impedance_points points,
                                               std::vector<double>& two_rc_start)
{
    std::vector<std::vector<double>> grid_starts;
    const fit_result guess = initial_guess_on(model, points, &grid_starts);
    if (model == 5)
        two_rc_start = guess.params;
    std::vector<std::vector<double>> starts{guess.params};
    if (guess.params.empty() || points.empty())
        return starts;
    for (std::size_t i = guess.converged ? 1 : 0; i < grid_starts.size(); ++i)
        starts.push_back(grid_starts[i]);
    if (std::vector<double> fixed = fixed_scale_start(model, points, guess.ranges); !fixed.empty())
        starts.push_back(std::move(fixed));
    starts.push_back(read_off_params(model, points));
    if (model == 10 || model == 11) {
        if (two_rc_start.empty())
            two_rc_start = start_values(5, points, false).params;
        const std::vector<double>& rc = two_rc_start;
        starts.push_back({rc[0], rc[1], rc[2], 1.0, rc[3], rc[4], 1.0});
    }
    return starts;
}

// A spectrum of more points than this is fitted from its starts on its grid
// points first: on every point, a fit from each start of each model would cost
// seconds on a spectrum of thousands of points.
constexpr std::size_t refine_point_limit = 4 * grid_point_limit;
// The ranking of two minima whose errors lie within 10 % can change between
// the grid points and all of them; errors within 0.1 % belong to one minimum
// (or to one flat valley) as far as the fit is concerned.
constexpr double close_error_factor = 1.1;
constexpr double same_error_factor = 1.001;

// The lowest fit from the starts; on a tie the earlier start. A long spectrum
// is fitted from every start on its grid points; the best of those fits, and
// the next best where its error is close but not the same, are refined on
// every point.
fit_result refine_starts(circuit_model model, const std::vector<std::vector<double>>& starts,
                         impedance_points points)
{
    const bool long_spectrum = points.size() > refine_point_limit;
    const std::vector<impedance_point> few = long_spectrum ? grid_points(points)
                                                           : std::vector<impedance_point>{};
    const impedance_points first_points = long_spectrum ? impedance_points(few) : points;
    std::vector<fit_result> fits;
    for (const std::vector<double>& start : starts)
        fits.push_back(levenberg_marquardt_on(model, start, first_points, {}));
    if (long_spectrum) {
        std::stable_sort(fits.begin(), fits.end(), [](const fit_result& a, const fit_result& b) {
            return lm_step_accepted(b.error, a.error);
        });
        std::vector<fit_result> refined;
        for (std::size_t i = 0; i < fits.size() && refined.size() < 2; ++i) {
            if (i > 0 && !(fits[i].error > fits[0].error * same_error_factor))
                continue;
            if (i > 0 && !(fits[i].error < fits[0].error * close_error_factor))
                break;
            refined.push_back(fits[i].params.empty()
                                  ? std::move(fits[i])
                                  : levenberg_marquardt_on(model, fits[i].params, points, {}));
        }
        fits = std::move(refined);
    }
    fit_result best = std::move(fits.front());
    for (std::size_t i = 1; i < fits.size(); ++i) {
        if (lm_step_accepted(best.error, fits[i].error))
            best = std::move(fits[i]);
    }
    return best;
}

// Whether a fit's parameters ran off to where the data no longer hold them: a
// rate or a capacitance above a million times the data's own scale, or a
// branch resistance below a millionth of it. The circuit has then
// degenerated into a simpler one (a Gerischer element into a resistor, a
// branch into a short), whatever its error.
bool parameters_ran_off(circuit_model model, std::span<const double> params, const spectrum& s)
{
    for (std::size_t i = 0; i < params.size(); ++i) {
        switch (model_parameter_kind(model, i)) {
        case parameter_kind::rate:
            if (params[i] > 1e6 * s.rate(1e4))
                return true;
            break;
        case parameter_kind::capacitance:
            if (params[i] > 1e6 * s.farads(1e-7))
                return true;
            break;
        case parameter_kind::branch_resistance:
            if (params[i] < 1e-6 * s.ohms(1000.0))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

fit_result fit_model_on(circuit_model model, impedance_points points, std::vector<double>& two_rc_start)
{
    const auto started = std::chrono::steady_clock::now();
    fit_result result;
    if (model < circuit_model_count && !points.empty() && !points_determine(model, points.size())) {
        result.model = static_cast<int>(model);
        result.param_names = model_parameter_names(model);
        qWarning().noquote()
            << QStringLiteral("UYARI: %1 modeli uydurulmadı: %2 nokta %3 parametreyi belirlemeye yetmez")
                   .arg(model_name(model))
                   .arg(points.size())
                   .arg(model_parameter_count(model));
    } else {
        result = refine_starts(model, fit_starts_on(model, points, two_rc_start), points);
        // Such a fit is shown as not converged, so the user sees it.
        if (!points.empty() && parameters_ran_off(model, result.params, spectrum(points)))
            result.converged = false;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    result.print();
    qDebug() << "Süre:" << static_cast<qint64>(elapsed.count()) << "ms";
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------

bool lm_step_accepted(double error, double candidate_error)
{
    const double current = std::isnan(error) ? std::numeric_limits<double>::infinity() : error;
    return current > candidate_error;
}

double lm_lambda_after_accept(double lambda)
{
    return std::max(lambda * 0.1, 1e-300);
}

void lm_damping_scale(const Eigen::MatrixXd& JtJ, Eigen::VectorXd& scale)
{
    // A parameter without influence has a zero column. Any positive value keeps
    // the damped matrix regular (its step is 0 either way); a floor relative to
    // the other columns would freeze parameters whose columns are legitimately
    // thirty orders of magnitude apart (Rs next to Q).
    scale = JtJ.diagonal().unaryExpr([](double d) { return d > 0.0 ? d : 1.0; });
}

fit_result initial_guess(circuit_model model, impedance_points points)
{
    std::vector<impedance_point> storage;
    return initial_guess_on(model, engine_points(points, storage));
}

Eigen::MatrixXd numerical_jacobian(circuit_model model, std::span<const double> params,
                                   impedance_points points)
{
    const Eigen::VectorXd r0 = residual_vector(model, params, points);
    Eigen::MatrixXd J(r0.size(), static_cast<Eigen::Index>(params.size()));
    std::vector<double> stepped(params.size());
    jacobian_into(model, params, points, r0, stepped, J);
    return J;
}

fit_result levenberg_marquardt(circuit_model model, std::span<const double> start,
                               impedance_points points, const lm_observer& observer)
{
    std::vector<impedance_point> storage;
    return levenberg_marquardt_on(model, start, engine_points(points, storage), observer);
}

std::vector<double> read_off_start(circuit_model model, impedance_points points)
{
    std::vector<impedance_point> storage;
    return read_off_params(model, engine_points(points, storage));
}

std::vector<std::vector<double>> fit_starts(circuit_model model, impedance_points points)
{
    std::vector<impedance_point> storage;
    std::vector<double> two_rc_start;
    return fit_starts_on(model, engine_points(points, storage), two_rc_start);
}

fit_result fit_model(circuit_model model, impedance_points points)
{
    std::vector<impedance_point> storage;
    std::vector<double> two_rc_start;
    return fit_model_on(model, engine_points(points, storage), two_rc_start);
}

std::vector<model_score> score_fit_results(const std::vector<fit_result>& results,
                                           std::size_t point_count)
{
    const double n = 2.0 * static_cast<double>(point_count);
    std::vector<model_score> scores;
    scores.reserve(results.size());
    for (const fit_result& r : results) {
        model_score s;
        s.title = model_label(static_cast<circuit_model>(r.model));
        s.error = r.error;
        s.param_count = static_cast<int>(r.params.size());
        const double k = s.param_count;
        s.aic = 2.0 * k + n * std::log(r.error / n);
        s.bic = k * std::log(n) + n * std::log(r.error / n);
        scores.push_back(s);
    }
    return scores;
}

void rank_model_scores(std::vector<model_score>& scores)
{
    // NaN is not ordered by <, which std::sort needs; put it after every number.
    std::sort(scores.begin(), scores.end(), [](const model_score& a, const model_score& b) {
        if (std::isnan(a.aic))
            return false;
        if (std::isnan(b.aic))
            return true;
        return a.aic < b.aic;
    });
}

std::vector<model_score> fit_all_models(impedance_points points)
{
    std::vector<impedance_point> storage;
    const impedance_points usable = engine_points(points, storage);
    if (usable.empty()) {
        qDebug() << "HATA: Kullanılabilir nokta yok, en iyi model seçilemedi!";
        return {};
    }
    static constexpr circuit_model order[] = {0, 1, 2, 7, 3, 4, 5, 6, 8, 9, 10, 11};
    std::vector<fit_result> results;
    results.reserve(std::size(order));
    std::vector<double> two_rc_start;
    for (circuit_model m : order)
        results.push_back(fit_model_on(m, usable, two_rc_start));
    // A model the points cannot determine was not fitted and is not ranked.
    std::erase_if(results, [](const fit_result& r) { return r.params.empty(); });
    std::vector<model_score> scores = score_fit_results(results, usable.size());
    rank_model_scores(scores);
    if (scores.empty())
        qDebug() << "UYARI: Hiçbir model uydurulamadı, en iyi model seçilemedi!";
    else
        qDebug() << "\n*** EN İYİ MODEL:" << scores.front().title << "***";
    return scores;
}
