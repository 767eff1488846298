#include "fitting/fit_engine_detail.h"
#include "fitting/fit_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>
#include <numbers>

namespace fit_engine_detail {

namespace {

// ---------------------------------------------------------------------------
// Start values

std::pair<double, double> scaled_range(double value, double low, double high)
{
    return {low * value, high * value};
}

// How far a start value's search reaches either way: a tenth to ten times
// it, or a hundredth to a hundred times.
struct spread {
    double low, high;
};
constexpr spread tenfold{0.1, 10.0};
constexpr spread hundredfold{0.01, 100.0};

struct estimate {
    std::vector<double> params;
    std::vector<std::pair<double, double>> ranges;

    void add(double value, std::pair<double, double> range)
    {
        params.push_back(value);
        ranges.push_back(range);
    }
    // Values in order, each searched within its spread around itself.
    void add_around(std::initializer_list<std::pair<double, spread>> values)
    {
        for (const auto& [value, around] : values)
            add(value, scaled_range(value, around.low, around.high));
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
    e.add_around({{r.Rs, tenfold}, {r.Rct, tenfold}});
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
    e.add_around({{W, tenfold}});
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
    e.add_around({{Q, hundredfold}});
    e.add(n, {0.5, 1.0});
    e.add_around({{W, tenfold}});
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
    e.add_around({{Rs, tenfold}, {R1, tenfold}, {C1, hundredfold}, {R2, tenfold}, {C2, hundredfold}});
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
                fit_debug() << "UYARI: Yüksek faz açısı - Gerischer modeli uygun olmayabilir";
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
        fit_debug() << "Gerischer karakteristik zaman sabiti tahmini:" << 1.0 / k << "s";
    e.add_around({{Rs, tenfold}, {Rg, tenfold}, {k, hundredfold}, {Cdl, hundredfold}});
}

void estimate_two_time_constant(const spectrum& s, estimate& e)
{
    const double Rs_raw = std::abs(s.last().z_real);
    const double D = std::abs(s.first().z_real) - Rs_raw;
    const double Rs = positive_or(Rs_raw, s.ohms(10.0));
    const double R1 = positive_or(0.3 * D, s.ohms(100.0));
    const double R2 = positive_or(0.7 * D, s.ohms(500.0));
    e.add_around({{Rs, tenfold}, {R1, tenfold}});
    e.add(s.farads(1e-7), {s.farads(1e-9), s.farads(1e-3)});
    e.add_around({{R2, tenfold}});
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
        fit_debug() << "TL Simple tahmini: Rs=" << Rs << " Rp=" << Rp << " Cp=" << Cp * 1e6
                 << "µF Rion=" << Rion;
    }
    e.add_around({{Rs, hundredfold}, {Rp, tenfold}, {Cp, hundredfold}, {Rion, tenfold}});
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
    e.add_around({{Rs, tenfold}, {Rp, tenfold}, {Cp, hundredfold}, {Rion, tenfold}, {W, tenfold}});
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
        fit_debug() << title;
        fit_debug() << "Rs=" << Rs << r1_name << R1 << r2_name << R2;
        fit_debug() << "Q1=" << Q1 << " n1=" << n1 << " Q2=" << Q2 << " n2=" << n2;
    }
    e.add_around({{Rs, hundredfold}, {R1, tenfold}, {Q1, hundredfold}});
    e.add(n1, {0.5, 1.0});
    e.add_around({{R2, tenfold}, {Q2, hundredfold}});
    e.add(n2, {0.5, 1.0});
}

// The raw series resistance of a two-branch model, a share of the
// high-frequency real part, and the two branch resistances, their shares of
// the rest of the arc.
struct two_branch_split {
    double Rs, R1, R2;
};
two_branch_split split_two_branches(const spectrum& s, double rs_share, double r1_share, double r2_share)
{
    const double Rs = rs_share * std::abs(s.last().z_real);
    const double D = std::abs(s.first().z_real) - Rs;
    return {Rs, r1_share * D, r2_share * D};
}

void estimate_dual_cpe(const spectrum& s, estimate& e)
{
    const std::size_t N = s.size();
    const auto [Rs_raw, R1_raw, R2_raw] = split_two_branches(s, 0.1, 0.3, 0.7);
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
    const auto [Rs_raw, R1_raw, R2_raw] = split_two_branches(s, 0.05, 0.4, 0.6);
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
    case circuit::rc_parallel: return {s.ohms(1000.0), s.farads(1e-7)};
    case circuit::randles: return {s.ohms(10.0), s.ohms(1000.0), s.farads(1e-6)};
    case circuit::randles_cpe: return {s.ohms(10.0), s.ohms(1000.0), s.farads(1e-6), 0.8};
    case circuit::randles_warburg: return {s.ohms(10.0), s.ohms(1000.0), s.farads(1e-6), s.warburg_fallback()};
    case circuit::randles_cpe_warburg: return {s.ohms(10.0), s.ohms(1000.0), s.farads(1e-6), 0.8, s.warburg_fallback()};
    case circuit::voigt_2rc: return {s.ohms(10.0), s.ohms(100.0), s.farads(1e-7), s.ohms(500.0), s.farads(1e-5)};
    case circuit::gerischer: return {s.ohms(10.0), s.ohms(100.0), s.rate(100.0), s.farads(1e-6)};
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

}  // namespace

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

namespace {

// The best few candidates of a grid, best first, with their scores over the
// grid's points. A candidate enters only with a score below the worst one
// kept (below the largest finite double while there is room); ties go to the
// candidate that comes first in the grid's nested order (its serial), so the
// first one kept is the grid's result whatever order they are scored in.
class grid_picks {
public:
    explicit grid_picks(std::size_t capacity) : capacity_(capacity) {}

    // A sum that reaches this can no longer enter: summing may stop there.
    double bound() const { return bound_; }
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
        // Equal to the worst score kept, a candidate may still win on its serial.
        if (picks_.size() == capacity_)
            bound_ = std::nextafter(picks_.back().score, std::numeric_limits<double>::infinity());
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
    double bound_ = largest_error;  // kept with the picks: asked for by every candidate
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
// point by point as far as any of their sums goes, from its parts evaluated
// once per grid value (grid_impedances) where the model has them.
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
    // The parts of the rest of the circuit, each evaluated once per value.
    std::vector<std::vector<double>> axis_values(k);
    for (std::size_t j = 0; j < k; ++j)
        axis_values[j].assign(g.values[j].begin(), g.values[j].begin() + static_cast<std::ptrdiff_t>(g.count));
    const grid_impedances parts(first_series < k ? model : circuit_model_count, axis_values, points);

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
                if (parts.cached())
                    parts.rest_into(index.data(), i, i + more, rest_z.data());
                else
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

}  // namespace

// ---------------------------------------------------------------------------
// A start read off the spectrum's plot

namespace {

// One arc of the Nyquist plot: the angular frequency of its apex, its width
// on the real axis and the height of its apex.
struct arc_reading {
    double w = 0.0;
    double width = 0.0;
    double height = 0.0;
    double left = 0.0;  // Z' where the arc begins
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
    std::size_t tail_begin = 0;        // where the tail begins (the last arc's end)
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
            if (j + 1 == peaks.size()) {
                tail = valley + 1 < n;
                tail_begin = valley;
            }
            const double right = (j + 1 < peaks.size() || tail) ? x[valley] : x[n - 1];
            arcs.push_back(
                {two_pi * p[peaks[j]].frequency, std::max(right - left, tiny), y[peaks[j]], left});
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

}  // namespace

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
    case circuit::rc_parallel: return {Rs + total, 1.0 / (main.w * (Rs + total))};
    case circuit::randles: return {Rs, total, capacitance(main)};
    case circuit::randles_cpe: return {Rs, total, cpe(main, n_main), n_main};
    case circuit::randles_warburg: return {Rs, total, capacitance(main), W};
    case circuit::randles_cpe_warburg: return {Rs, total, cpe(main, n_main), n_main, W};
    case circuit::voigt_2rc:
    case circuit::two_time_constant: return {Rs, pair[0].width, capacitance(pair[0]), pair[1].width, capacitance(pair[1])};
    case circuit::gerischer: {
        // The apex of a Gerischer arc lies at w = sqrt(3) k; the double layer
        // shows at the highest frequencies.
        double Cdl = capacitance(main);
        const impedance_point& hf = p[r.first_capacitive];
        if (-hf.z_imag > 0.0)
            Cdl = std::min(Cdl, 1.0 / (two_pi * hf.frequency * -hf.z_imag));
        return {Rs, total, main.w / std::sqrt(3.0), Cdl};
    }
    case circuit::tl_simple:
        // Rp + Rion / 3 spans the arc.
        return {Rs, 0.7 * total, 1.0 / (main.w * 0.7 * total), 0.9 * total};
    case circuit::tl_warburg: return {0.5 * Rs, total, capacitance(main), 0.5 * Rs, W};
    default: {
        const double n1 = spectrum_reading::exponent(pair[0].height, pair[0].width);
        const double n2 = spectrum_reading::exponent(pair[1].height, pair[1].width);
        return {Rs, pair[0].width, cpe(pair[0], n1), n1, pair[1].width, cpe(pair[1], n2), n2};
    }
    }
}

// Starts of the two-branch models (two RC or two R || CPE in series) for the
// shapes where the two highest arcs are not the two branches: a spectrum
// whose low-frequency part is a tail (a blocking electrode's spike, a coating
// or a diffusion tail). Each start puts the small arcs at high frequency into
// Rs, which lets the two branches go to what dominates the error:
// - the largest arc and the tail, the tail as a branch of a resistance ten
//   times the spectrum's size, its CPE read off the last point;
// - the part from the largest arc's end on, split between both branches: one
//   centred where the tail begins, one at the lowest frequency.
// Empty for the other models and without a tail.
std::vector<std::vector<double>> tail_split_params(circuit_model model, impedance_points p)
{
    const bool cpe_branches = has_two_cpe_branches(model);
    if (!(cpe_branches || model == circuit::voigt_2rc || model == circuit::two_time_constant)
        || p.size() < 4)
        return {};
    const spectrum_reading r(p);
    // Without an arc that stands out, a spectrum whose -Z'' is largest at the
    // lowest frequency is all tail (an arc that does not close).
    std::size_t top = 0;
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (-p[i].z_imag > -p[top].z_imag)
            top = i;
    }
    const bool all_tail = r.arcs.empty() && top + 1 == p.size();
    if (!r.tail && !all_tail)
        return {};
    const std::size_t tail_begin = all_tail ? r.first_capacitive : r.tail_begin;
    const double arcs_end = all_tail ? r.high_intercept : r.arcs_end;
    const impedance_point& last = p.back();
    const impedance_point& begin = p[tail_begin];
    const std::size_t middle_index = (tail_begin + p.size() - 1) / 2;
    const impedance_point& middle = p[middle_index];
    double size = r.tiny;
    for (const impedance_point& pt : p)
        size = std::max(size, std::hypot(pt.z_real, pt.z_imag));
    // The tail's slope: an exponent of 1 rises straight up, 0.5 at 45 degrees.
    const double rise = -last.z_imag + begin.z_imag;
    const double run = last.z_real - begin.z_real;
    const double n_tail = std::clamp(std::atan2(rise, std::max(run, 0.0)) / half_pi, 0.4, 1.0);
    // A CPE alone at a point: |Z''| = sin(n pi / 2) / (Q w^n).
    const auto cpe_at = [](const impedance_point& pt, double n, double floor) {
        const double w = two_pi * pt.frequency;
        return std::sin(n * half_pi) / (std::max(-pt.z_imag, floor) * std::pow(w, n));
    };
    const auto branch = [&](double R, double Q, double n) {
        return cpe_branches ? std::vector<double>{R, Q, n}
                            : std::vector<double>{R, Q};  // n = 1: Q is a capacitance
    };
    const auto start = [&](double Rs, std::vector<double> b1, std::vector<double> b2) {
        std::vector<double> s{std::max(Rs, r.tiny)};
        s.insert(s.end(), b1.begin(), b1.end());
        s.insert(s.end(), b2.begin(), b2.end());
        return s;
    };
    std::vector<std::vector<double>> starts;
    if (!r.arcs.empty()) {
        const auto largest = *std::max_element(
            r.arcs.begin(), r.arcs.end(),
            [](const arc_reading& a, const arc_reading& b) { return a.height < b.height; });
        const double n1 = cpe_branches ? spectrum_reading::exponent(largest.height, largest.width) : 1.0;
        const double n2 = cpe_branches ? n_tail : 1.0;
        starts.push_back(start(largest.left,
                               branch(largest.width, 1.0 / (largest.width * std::pow(largest.w, n1)), n1),
                               branch(10.0 * size, cpe_at(last, n2, r.tiny), n2)));
    }
    {
        const double n = cpe_branches ? n_tail : 1.0;
        const double R1 = std::max(middle.z_real - arcs_end, r.tiny);
        starts.push_back(start(arcs_end, branch(R1, cpe_at(middle, n, r.tiny), n),
                               branch(10.0 * size, cpe_at(last, n, r.tiny), n)));
    }
    return starts;
}

// ---------------------------------------------------------------------------
// The start values of a model

namespace {

// How many of the grid's best candidates the fit refines.
constexpr std::size_t refined_grid_candidates = 3;

}  // namespace

// Start values of a model whose index and points have been checked: the
// estimates, then the grid's best candidate over their ranges (scored on
// grid_points), or the fall-backs. logs: whether the estimates and the
// fall-back write their log lines. grid_starts, when given, receives the best
// few grid candidates, best first.
fit_result start_values(circuit_model model, impedance_points points, bool logs,
                        std::vector<std::vector<double>>* grid_starts)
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
            fit_debug() << "UYARI: Grid search iyi sonuç bulamadı!";
        if (model <= circuit::gerischer)
            result.params = fallback_params(model, s);
        result.converged = false;
        result.error = sum_squared_residuals(model, result.params, points);
    }
    return result;
}

fit_result initial_guess_on(circuit_model model, impedance_points points,
                            std::vector<std::vector<double>>* grid_starts)
{
    if (model >= circuit_model_count) {
        fit_result result;
        result.model = static_cast<int>(model);
        fit_debug() << "HATA: Bilinmeyen model!";
        return result;
    }
    if (model != circuit::rc_parallel && points.empty()) {
        fit_result result;
        result.model = static_cast<int>(model);
        result.param_names = model_parameter_names(model);
        fit_debug() << "HATA: Veri yok!";
        return result;
    }
    return start_values(model, points, true, grid_starts);
}

}  // namespace fit_engine_detail

using namespace fit_engine_detail;

// ---------------------------------------------------------------------------

fit_result initial_guess(circuit_model model, impedance_points points)
{
    std::vector<impedance_point> storage;
    return initial_guess_on(model, engine_points(points, storage));
}

std::vector<double> read_off_start(circuit_model model, impedance_points points)
{
    std::vector<impedance_point> storage;
    return read_off_params(model, engine_points(points, storage));
}
