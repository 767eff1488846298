#include "fitting/fit_engine.h"

#include <QDebug>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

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
// Point validation

bool point_usable(const impedance_point& p)
{
    return std::isfinite(p.frequency) && p.frequency > 0.0 && std::isfinite(p.z_real)
           && std::isfinite(p.z_imag);
}

// The usable points: the list itself when all are, else a filtered copy in
// storage. One point at f = 0 or with a NaN would otherwise make every score
// of every candidate non-finite.
impedance_points usable_points(impedance_points points, std::vector<impedance_point>& storage)
{
    const auto bad = std::count_if(points.begin(), points.end(),
                                   [](const impedance_point& p) { return !point_usable(p); });
    if (bad == 0)
        return points;
    storage.clear();
    storage.reserve(points.size() - static_cast<std::size_t>(bad));
    for (const impedance_point& p : points) {
        if (point_usable(p))
            storage.push_back(p);
    }
    qWarning().noquote() << QStringLiteral(
                                "UYARI: %1 geçersiz nokta atlandı (frekans 0 veya altında ya da "
                                "sonlu olmayan değer)")
                                .arg(bad);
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

// Characteristic points of a spectrum, by list position.
struct spectrum {
    impedance_points p;

    std::size_t size() const { return p.size(); }
    const impedance_point& first() const { return p.front(); }
    const impedance_point& last() const { return p.back(); }
    const impedance_point& middle() const { return p[p.size() / 2]; }
    const impedance_point& three_quarter() const { return p[3 * p.size() / 4]; }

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
        return position < 0 ? 0.0 : p[static_cast<std::size_t>(position)].frequency;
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

    // Warburg coefficient from a point on a 45-degree line, else 100.
    static double warburg(const impedance_point& pt, double threshold, double Rs)
    {
        const double d = pt.z_real - Rs;
        if (std::abs(d - std::abs(pt.z_imag)) / d < threshold)
            return d * std::sqrt(omega(pt));
        return 100.0;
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

// Start estimates of the two-CPE models (10 and 11) before their fall-backs.
struct two_cpe_raw {
    double Rs, R1, R2, Q1, n1, Q2, n2;
};

// Both two-CPE models share their fall-backs, log lines (only the title and
// resistance names differ) and search ranges, in parameter order
// Rs, R1, Q1, n1, R2, Q2, n2.
void add_two_cpe_estimates(estimate& e, const two_cpe_raw& raw, const char* title, const char* r1_name,
                           const char* r2_name)
{
    const double Rs = positive_or(raw.Rs, 1.0);
    const double R1 = positive_or(raw.R1, 50.0);
    const double R2 = positive_or(raw.R2, 200.0);
    const double Q1 = positive_or(raw.Q1, 1e-5);
    const double Q2 = positive_or(raw.Q2, 1e-6);
    const double n1 = (std::isfinite(raw.n1) && raw.n1 > 0.5) ? raw.n1 : 0.8;
    const double n2 = (std::isfinite(raw.n2) && raw.n2 > 0.5) ? raw.n2 : 0.75;
    qDebug() << title;
    qDebug() << "Rs=" << Rs << r1_name << R1 << r2_name << R2;
    qDebug() << "Q1=" << Q1 << " n1=" << n1 << " Q2=" << Q2 << " n2=" << n2;
    e.add(Rs, scaled_range(Rs, 0.01, 100.0));
    e.add(R1, scaled_range(R1, 0.1, 10.0));
    e.add(Q1, scaled_range(Q1, 0.01, 100.0));
    e.add(n1, {0.5, 1.0});
    e.add(R2, scaled_range(R2, 0.1, 10.0));
    e.add(Q2, scaled_range(Q2, 0.01, 100.0));
    e.add(n2, {0.5, 1.0});
}

estimate estimate_model(circuit_model model, const spectrum& s)
{
    estimate e;
    const std::size_t N = s.size();
    switch (model) {
    case 0:
        e.add(1000.0, {10.0, 1e5});
        e.add(1e-7, {1e-12, 1e-3});
        break;
    case 1:
    case 2:
    case 3:
    case 4: {
        const double Rs_raw = std::abs(s.last().z_real);
        const double Rct_raw = std::abs(s.first().z_real - Rs_raw);
        const double Rs = positive_or(Rs_raw, 10.0);
        const double Rct = positive_or(Rct_raw, 100.0);
        e.add(Rs, scaled_range(Rs, 0.1, 10.0));
        e.add(Rct, scaled_range(Rct, 0.1, 10.0));
        if (model == 1) {
            e.add(1e-7, {1e-9, 1e-3});
        } else if (model == 2) {
            e.add(1e-7, {1e-9, 1e-3});
            e.add(0.8, {0.5, 1.0});
        } else if (model == 3) {
            e.add(1e-7, {1e-9, 1e-3});
            const double W = positive_or(N >= 3 ? spectrum::warburg(s.middle(), 0.3, Rs_raw) : 100.0,
                                         100.0);
            e.add(W, scaled_range(W, 0.1, 10.0));
        } else {
            const impedance_point& m = s.middle();
            const bool from_middle = N >= 4 && std::abs(m.z_imag) > 0.0 && Rct_raw > 0.0;
            double Q = 1e-6;
            double n = 0.8;
            if (from_middle) {
                Q = 1.0 / (std::pow(spectrum::omega(m), 0.8) * Rct_raw);
                n = spectrum::ratio(m, Rs_raw);
                if (n > 1.0)
                    n = 0.9;
                else if (n < 0.5)
                    n = 0.7;
            }
            Q = positive_or(Q, 1e-6);
            const double W = positive_or(
                N >= 4 ? spectrum::warburg(s.three_quarter(), 0.3, Rs_raw) : 100.0, 100.0);
            e.add(Q, scaled_range(Q, 0.01, 100.0));
            e.add(n, {0.5, 1.0});
            e.add(W, scaled_range(W, 0.1, 10.0));
        }
        break;
    }
    case 5: {
        const double Rs_raw = std::abs(s.last().z_real);
        const double D = std::abs(s.first().z_real) - Rs_raw;
        const double R1_raw = 0.4 * D;
        const double R2_raw = 0.6 * D;
        double C1 = 1e-7;
        double C2 = 1e-5;
        if (N >= 4) {
            const std::size_t h = N / 2;
            const double fA = s.peak_frequency(s.peak(0, h));
            const double fB = s.peak_frequency(s.peak(h, N));
            const double CA = (fA > 0.0 && R1_raw > 0.0) ? 1.0 / (two_pi * fA * R1_raw) : 1e-7;
            const double CB = (fB > 0.0 && R2_raw > 0.0) ? 1.0 / (two_pi * fB * R2_raw) : 1e-5;
            // C1 belongs to the peak of higher frequency.
            if (fB > fA) {
                C1 = CB;
                C2 = CA;
            } else {
                C1 = CA;
                C2 = CB;
            }
        }
        const double Rs = positive_or(Rs_raw, 10.0);
        const double R1 = positive_or(R1_raw, 100.0);
        const double R2 = positive_or(R2_raw, 500.0);
        C1 = positive_or(C1, 1e-8);
        C2 = positive_or(C2, 1e-6);
        e.add(Rs, scaled_range(Rs, 0.1, 10.0));
        e.add(R1, scaled_range(R1, 0.1, 10.0));
        e.add(C1, scaled_range(C1, 0.01, 100.0));
        e.add(R2, scaled_range(R2, 0.1, 10.0));
        e.add(C2, scaled_range(C2, 0.01, 100.0));
        break;
    }
    case 6: {
        const double Rs_raw = std::abs(s.last().z_real);
        const double Rg_raw = std::abs(s.first().z_real) - Rs_raw;
        double k = 100.0;
        double Cdl = 1e-6;
        if (N >= 3) {
            const long P = s.steepest_interior(Rs_raw);
            if (P >= 0 && s.p[static_cast<std::size_t>(P)].frequency > 0.0) {
                const impedance_point& pt = s.p[static_cast<std::size_t>(P)];
                k = spectrum::omega(pt);
                if (spectrum::phi(pt, Rs_raw) > 0.7068583470577035)
                    qDebug() << "UYARI: Yüksek faz açısı - Gerischer modeli uygun olmayabilir";
            }
            const impedance_point& pc = s.p[N - 2];
            const double wc = spectrum::omega(pc);
            if (std::abs(pc.z_imag) > 0.0 && wc > 0.0)
                Cdl = 1.0 / (wc * std::abs(pc.z_imag));
        }
        const double Rs = positive_or(Rs_raw, 10.0);
        const double Rg = positive_or(Rg_raw, 100.0);
        k = positive_or(k, 100.0);
        Cdl = positive_or(Cdl, 1e-6);
        qDebug() << "Gerischer karakteristik zaman sabiti tahmini:" << 1.0 / k << "s";
        e.add(Rs, scaled_range(Rs, 0.1, 10.0));
        e.add(Rg, scaled_range(Rg, 0.1, 10.0));
        e.add(k, scaled_range(k, 0.01, 100.0));
        e.add(Cdl, scaled_range(Cdl, 0.01, 100.0));
        break;
    }
    case 7: {
        const double Rs_raw = std::abs(s.last().z_real);
        const double D = std::abs(s.first().z_real) - Rs_raw;
        const double Rs = positive_or(Rs_raw, 10.0);
        const double R1 = positive_or(0.3 * D, 100.0);
        const double R2 = positive_or(0.7 * D, 500.0);
        e.add(Rs, scaled_range(Rs, 0.1, 10.0));
        e.add(R1, scaled_range(R1, 0.1, 10.0));
        e.add(1e-7, {1e-9, 1e-3});
        e.add(R2, scaled_range(R2, 0.1, 10.0));
        e.add(1e-6, {1e-9, 1e-3});
        break;
    }
    case 8: {
        const double Rs_raw = 0.1 * std::abs(s.last().z_real);
        const double D = std::abs(s.first().z_real) - Rs_raw;
        const double Rp_raw = 0.3 * D;
        const double Rion_raw = 0.7 * D;
        double Cp = 1e-6;
        if (N >= 3) {
            const long P = s.steepest_interior(Rs_raw);
            if (P >= 0 && s.p[static_cast<std::size_t>(P)].frequency > 0.0 && Rion_raw > 0.0) {
                Cp = 1.0 / (spectrum::omega(s.p[static_cast<std::size_t>(P)]) * Rion_raw);
                if (!(std::isfinite(Cp) && Cp > 0.0) || Cp > 0.001)
                    Cp = 1e-6;
            }
        }
        const double Rs = positive_or(Rs_raw, 1.0);
        const double Rp = positive_or(Rp_raw, 50.0);
        const double Rion = positive_or(Rion_raw, 500.0);
        qDebug() << "TL Simple tahmini: Rs=" << Rs << " Rp=" << Rp << " Cp=" << Cp * 1e6
                 << "µF Rion=" << Rion;
        e.add(Rs, scaled_range(Rs, 0.01, 100.0));
        e.add(Rp, scaled_range(Rp, 0.1, 10.0));
        e.add(Cp, scaled_range(Cp, 0.01, 100.0));
        e.add(Rion, scaled_range(Rion, 0.1, 10.0));
        break;
    }
    case 9: {
        const double Rs_raw = 0.1 * std::abs(s.last().z_real);
        const double D = std::abs(s.first().z_real) - Rs_raw;
        double Cp = 1e-6;
        if (N >= 3) {
            const impedance_point& m = s.middle();
            if (std::abs(m.z_imag) > 0.0 && m.frequency > 0.0)
                Cp = 1.0 / (std::abs(m.z_imag) * spectrum::omega(m) * 0.5);
        }
        const double W_raw = N >= 4 ? spectrum::warburg(s.three_quarter(), 0.4, Rs_raw) : 100.0;
        const double Rs = positive_or(Rs_raw, 1.0);
        const double Rp = positive_or(0.5 * D, 100.0);
        Cp = positive_or(Cp, 1e-6);
        const double Rion = positive_or(0.3 * D, 50.0);
        const double W = positive_or(W_raw, 100.0);
        e.add(Rs, scaled_range(Rs, 0.1, 10.0));
        e.add(Rp, scaled_range(Rp, 0.1, 10.0));
        e.add(Cp, scaled_range(Cp, 0.01, 100.0));
        e.add(Rion, scaled_range(Rion, 0.1, 10.0));
        e.add(W, scaled_range(W, 0.1, 10.0));
        break;
    }
    case 10: {
        const double Rs_raw = 0.1 * std::abs(s.last().z_real);
        const double D = std::abs(s.first().z_real) - Rs_raw;
        const double R1_raw = 0.3 * D;
        const double R2_raw = 0.7 * D;
        double Q1 = 1e-5, n1 = 0.85, Q2 = 1e-6, n2 = 0.75;
        if (N >= 5) {
            const std::size_t a = N / 4;
            const long P1 = s.peak(0, a);
            const long P2 = s.peak(3 * a, N);
            const double f1 = s.peak_frequency(P1);
            const double f2 = s.peak_frequency(P2);
            Q1 = (f1 > 0.0 && R1_raw > 0.0) ? 1.0 / (std::pow(two_pi * f1, 0.85) * R1_raw) : 1e-5;
            Q2 = (f2 > 0.0 && R2_raw > 0.0) ? 1.0 / (std::pow(two_pi * f2, 0.75) * R2_raw) : 1e-6;
            const auto limited = [](double n) { return n > 1.0 ? 0.95 : (n < 0.5 ? 0.7 : n); };
            n1 = P1 >= 0 ? limited(spectrum::ratio(s.p[static_cast<std::size_t>(P1)], Rs_raw))
                         : 0.85;
            n2 = P2 >= 0 ? limited(spectrum::ratio(s.p[static_cast<std::size_t>(P2)],
                                                   Rs_raw + R1_raw))
                         : 0.75;
        }
        add_two_cpe_estimates(e, two_cpe_raw{Rs_raw, R1_raw, R2_raw, Q1, n1, Q2, n2},
                              "Dual CPE tahmini:", " Rct1=", " Rct2=");
        break;
    }
    case 11: {
        const double Rs_raw = 0.05 * std::abs(s.last().z_real);
        const double D = std::abs(s.first().z_real) - Rs_raw;
        double R1_raw = 0.4 * D;
        double R2_raw = 0.6 * D;
        double Q1 = 1e-5, n1 = 0.8, Q2 = 1e-6, n2 = 0.75;
        if (N >= 6) {
            long P = s.peak(0, N);
            if (P < 0)
                P = 0;
            const double f1 = s.peak_frequency(s.peak(0, N / 3));
            const double f2 = s.peak_frequency(s.peak(2 * N / 3, N));
            Q1 = (f1 > 0.0 && R1_raw > 0.0) ? 1.0 / (std::pow(two_pi * f1, 0.8) * R1_raw) : 1e-5;
            Q2 = (f2 > 0.0 && R2_raw > 0.0) ? 1.0 / (std::pow(two_pi * f2, 0.75) * R2_raw) : 1e-6;
            const double r = spectrum::ratio(s.p[static_cast<std::size_t>(P)], Rs_raw);
            if (P != 0 && static_cast<std::size_t>(P) != N - 1 && r > 0.5 && r <= 1.0) {
                n1 = std::min(1.0, r + 0.1);
                n2 = std::max(0.5, r - 0.1);
            }
            // The first branch belongs to the higher-frequency arc.
            if (f1 > 0.0 && f2 > 0.0 && f1 < f2) {
                std::swap(R1_raw, R2_raw);
                std::swap(Q1, Q2);
                std::swap(n1, n2);
            }
        }
        add_two_cpe_estimates(e, two_cpe_raw{Rs_raw, R1_raw, R2_raw, Q1, n1, Q2, n2},
                              "Voigt-2CPE tahmini:", " R1=", " R2=");
        break;
    }
    default:
        break;
    }
    return e;
}

std::vector<double> fallback_params(circuit_model model)
{
    switch (model) {
    case 0: return {1000.0, 1e-7};
    case 1: return {10.0, 1000.0, 1e-6};
    case 2: return {10.0, 1000.0, 1e-6, 0.8};
    case 3: return {10.0, 1000.0, 1e-6, 100.0};
    case 4: return {10.0, 1000.0, 1e-6, 0.8, 100.0};
    case 5: return {10.0, 100.0, 1e-7, 500.0, 1e-5};
    case 6: return {10.0, 100.0, 100.0, 1e-6};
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

grid_axes make_grid_axes(const std::vector<std::pair<double, double>>& ranges)
{
    grid_axes g;
    g.k = ranges.size();
    if (g.k == 2 || g.k == 3)
        g.count = 15;
    else if (g.k == 4)
        g.count = 8;
    else if (g.k == 5)
        g.count = 6;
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

// Scores every grid candidate, first parameter outermost, and keeps the first
// one with the lowest score. A candidate's sum stops as soon as it reaches the
// best score so far: it could no longer be accepted, and the sums of accepted
// candidates are complete and summed in the same order.
void grid_search(circuit_model model, impedance_points points, fit_result& result)
{
    clear_upper_vector_state();
    const grid_axes g = make_grid_axes(result.ranges);
    if (g.count == 0)
        return;
    std::array<double, 5> candidate{};
    std::array<std::size_t, 5> index{};
    const std::span<const double> candidate_view(candidate.data(), g.k);
    while (true) {
        for (std::size_t j = 0; j < g.k; ++j)
            candidate[j] = g.values[j][index[j]];
        const double score = sum_squared_residuals_below(model, candidate_view, points, result.error);
        if (score < result.error) {
            result.error = score;
            result.params.assign(candidate.begin(), candidate.begin() + static_cast<long>(g.k));
            result.converged = true;
        }
        // Next index, the last parameter innermost.
        std::size_t j = g.k;
        while (true) {
            --j;
            if (++index[j] < g.count)
                break;
            index[j] = 0;
            if (j == 0)
                return;
        }
    }
}

fit_result initial_guess_on(circuit_model model, impedance_points points)
{
    fit_result result;
    result.model = static_cast<int>(model);
    if (model >= circuit_model_count) {
        qDebug() << "HATA: Bilinmeyen model!";
        return result;
    }
    result.param_names = model_parameter_names(model);
    if (model != 0 && points.empty()) {
        qDebug() << "HATA: Veri yok!";
        return result;
    }
    estimate e = estimate_model(model, spectrum{points});
    result.params = std::move(e.params);
    result.ranges = std::move(e.ranges);

    grid_search(model, points, result);

    if (!result.converged || result.error == largest_error) {
        qDebug() << "UYARI: Grid search iyi sonuç bulamadı!";
        if (model <= 6)
            result.params = fallback_params(model);
        result.error = sum_squared_residuals(model, result.params, points);
    }
    return result;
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
// scratch space of params' size. Writes J without allocating.
void jacobian_into(circuit_model model, std::span<const double> params, impedance_points points,
                   const Eigen::VectorXd& r0, std::span<double> stepped, Eigen::MatrixXd& J)
{
    std::copy(params.begin(), params.end(), stepped.begin());
    const Eigen::Index rows = r0.size();
    for (std::size_t j = 0; j < params.size(); ++j) {
        double h = params[j] * 1e-6;
        if (h == 0.0)
            h = 1e-9;
        stepped[j] = params[j] + h;
        double* column = J.col(static_cast<Eigen::Index>(j)).data();
        residuals_into(model, stepped, points, column);
        for (Eigen::Index i = 0; i < rows; ++i)
            column[i] = (column[i] - r0[i]) / h;
        stepped[j] = params[j];
    }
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
    std::vector<double> params(start.begin(), start.end());
    std::vector<double> candidate(k);
    std::vector<double> stepped(k);
    Eigen::VectorXd r(rows), r_candidate(rows), b(cols), delta(cols);
    Eigen::MatrixXd J(rows, cols), JtJ(cols, cols), A(cols, cols);
    Eigen::LDLT<Eigen::MatrixXd> ldlt(cols);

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
            JtJ.noalias() = J.transpose() * J;
            b.noalias() = -J.transpose() * r;
            normal_equations_current = true;
        }
        // Damping on the identity, not on the diagonal of J^T J.
        A = JtJ;
        A.diagonal().array() += lambda;
        ldlt.compute(A);
        delta = ldlt.solve(b);

        for (std::size_t i = 0; i < k; ++i) {
            candidate[i] = params[i] + delta[static_cast<Eigen::Index>(i)];
            // A parameter may not reach zero or below: halve it instead.
            if (candidate[i] <= 0.0)
                candidate[i] = params[i] * 0.5;
        }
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

fit_result fit_model_on(circuit_model model, impedance_points points)
{
    const auto started = std::chrono::steady_clock::now();
    const fit_result guess = initial_guess_on(model, points);
    fit_result result = levenberg_marquardt_on(model, guess.params, points, {});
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

fit_result initial_guess(circuit_model model, impedance_points points)
{
    std::vector<impedance_point> storage;
    return initial_guess_on(model, usable_points(points, storage));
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
    return levenberg_marquardt_on(model, start, usable_points(points, storage), observer);
}

fit_result fit_model(circuit_model model, impedance_points points)
{
    std::vector<impedance_point> storage;
    return fit_model_on(model, usable_points(points, storage));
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
    const impedance_points usable = usable_points(points, storage);
    static constexpr circuit_model order[] = {0, 1, 2, 7, 3, 4, 5, 6, 8, 9, 10, 11};
    std::vector<fit_result> results;
    results.reserve(std::size(order));
    for (circuit_model m : order)
        results.push_back(fit_model_on(m, usable));
    std::vector<model_score> scores = score_fit_results(results, usable.size());
    rank_model_scores(scores);
    qDebug() << "\n*** EN İYİ MODEL:" << scores.front().title << "***";
    return scores;
}
