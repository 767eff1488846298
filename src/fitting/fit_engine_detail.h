#pragma once
// The fit engine's own pieces, shared by its files: the points it works on
// (fit_engine.cpp), the start values and their grid (start_values.cpp), the
// bounded Levenberg-Marquardt fit (bounded_fit.cpp) and the fit and ranking
// of the models (fit_ranking.cpp). Nothing outside the engine uses them.

#include "fitting/fit_engine.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace fit_engine_detail {

constexpr double largest_error = std::numeric_limits<double>::max();
constexpr double two_pi = 6.283185307179586;
constexpr double half_pi = 1.5707963267948966;

// Clears the vector registers' upper halves before a loop that evaluates
// models in bulk (see fit_engine.cpp).
void clear_upper_vector_state();

// The usable points by descending frequency (see fit_engine.cpp).
impedance_points engine_points(impedance_points points, std::vector<impedance_point>& storage);

// An estimate that is not a positive finite number gives way to its fall-back.
inline double positive_or(double value, double fallback)
{
    return (std::isfinite(value) && value > 0.0) ? value : fallback;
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

// The grid scores its candidates on at most this many points, spread evenly
// over the sweep's logarithmic span: a grid this coarse cannot tell more apart,
// and a long spectrum would otherwise make it the whole cost of a fit. The
// fit itself refines on every point.
constexpr std::size_t grid_point_limit = 64;

std::vector<impedance_point> grid_points(impedance_points points);

// Start values of a model whose index and points have been checked (see
// start_values.cpp); grid_starts, when given, receives the grid's best few
// candidates, best first.
fit_result start_values(circuit_model model, impedance_points points, bool logs,
                        std::vector<std::vector<double>>* grid_starts = nullptr);
// initial_guess on points the engine has checked and sorted.
fit_result initial_guess_on(circuit_model model, impedance_points points,
                            std::vector<std::vector<double>>* grid_starts = nullptr);
// read_off_start on points the engine has checked and sorted.
std::vector<double> read_off_params(circuit_model model, impedance_points p);

// Extra starts of the two-branch models for spectra that end in a tail (see
// start_values.cpp), on points the engine has checked and sorted.
std::vector<std::vector<double>> tail_split_params(circuit_model model, impedance_points p);

// A start whose error after this many passes is still above abandon_above
// (see levenberg_marquardt_on) is given up there.
constexpr int abandon_after_passes = 15;
// A drop of the error smaller than this share is rounding, not a move.
constexpr double settled_share = 1e-6;
// A fit under a finite abandon_above, one that competes with a fit already
// made, that has lowered its error by less than settled_share over this
// many passes has stopped moving and is given up: it crawls towards a
// minimum (or a limit far out, where a parameter runs off) and would take
// the rest of its 500 passes to settle where the fit it competes with
// already is.
constexpr int stall_passes = 20;

struct step_scales;

// One levenberg_marquardt fit that can be run in stages: advance(until) runs
// its passes up to pass until (or to its end), a later advance goes on from
// there, and a fit run in stages is the one run straight through. The
// give-up of levenberg_marquardt_on is asked at each pass from
// abandon_after_passes on, with the abandon_above of the advance that runs
// that pass.
class lm_run {
public:
    static constexpr int max_passes = 500;

    lm_run(circuit_model model, std::span<const double> start, impedance_points points,
           const lm_observer& observer);
    ~lm_run();
    lm_run(const lm_run&) = delete;
    lm_run& operator=(const lm_run&) = delete;

    void advance(int until, double abandon_above = std::numeric_limits<double>::infinity());
    // The error where the fit stands.
    double error() const { return result_.error; }
    // The error at pass abandon_after_passes, NaN before it is reached.
    double checked_error() const { return checked_error_; }
    fit_result result() const;

private:
    circuit_model model_;
    impedance_points points_;
    lm_observer observer_;
    fit_result result_;
    bool ended_ = false;
    int pass_ = 0;
    double S_ = 0.0;
    double lambda_ = 0.001;
    double checked_error_ = std::numeric_limits<double>::quiet_NaN();
    // The errors of the last stall_passes passes, by pass modulo stall_passes.
    std::array<double, stall_passes> recent_errors_{};
    // J, J^T J and J^T r depend on the parameters only: after a rejected step
    // they are still those of the current parameters.
    bool normal_equations_current_ = false;
    std::unique_ptr<step_scales> scales_;
    std::vector<double> params_, candidate_, stepped_, target_;
    Eigen::VectorXd r_, r_candidate_, b_, delta_, scale_, rhs_;
    // What the residuals r_ and r_candidate_ kept for the derivatives.
    kept_evaluation kept_, kept_candidate_;
    Eigen::MatrixXd J_, JtJ_, A_, reduced_;
    Eigen::LDLT<Eigen::MatrixXd> ldlt_;
};

// levenberg_marquardt on points the engine has checked and sorted. A fit
// that after abandon_after_passes passes still has an error above
// abandon_above stops there, not converged: a start that is then still
// several times worse than a fit already made will not be the best, and
// the passes it would go on taking are most of the cost of a ranking. Under
// a finite abandon_above a fit also stops, not converged, where it stalls
// (stall_passes).
// checked_error, when given, receives the error at the pass where the
// give-up is first asked (NaN when the fit ended before it): whether a start
// is given up depends on nothing else, so the fit of the same start with
// another abandon_above ends the same way where that error is on the same
// side of it.
fit_result levenberg_marquardt_on(circuit_model model, std::span<const double> start,
                                  impedance_points points, const lm_observer& observer,
                                  double abandon_above = std::numeric_limits<double>::infinity(),
                                  double* checked_error = nullptr);

}  // namespace fit_engine_detail
