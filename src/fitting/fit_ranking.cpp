#include "fitting/fit_engine_detail.h"
#include "fitting/fit_log.h"

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace fit_engine_detail {

namespace {

// ---------------------------------------------------------------------------
// One model fitted from its starts

// Whether N points can determine a model's k parameters: the 2N residuals
// must outnumber them, or any parameter set fits exactly and the error and the
// ranking mean nothing.
bool points_determine(circuit_model model, std::size_t point_count)
{
    return 2 * point_count >= static_cast<std::size_t>(model_parameter_count(model)) + 1;
}

// A corner is tried for a lower minimum than the fit beside it: one still 5 %
// above that fit's error after abandon_after_passes passes, or still above it
// after corner_passes, is given up (it heads back to the same minimum, slowly
// along the valley that leads there, or to a higher one). The corners are the
// larger part of the cost of a ranking where they run to their end.
constexpr double corner_abandon_factor = 1.05;
constexpr int corner_passes = 50;

// The fits of one ranking, kept so that a fit asked for again is not made
// again. Two pairs of models are one impedance under two names (the two RC
// and the two CPE circuits), and their start values, corners and settling
// rounds share many starts; a fit depends only on the impedance, the start,
// the points and, through the give-up after abandon_after_passes passes, on
// which side of abandon_above its error lies there. Only fits on the
// ranking's own points are kept (the grid points of a long spectrum are
// made anew for each use).
class fit_memo {
public:
    // A kept fit: its start's abandon_above, its error at the give-up check
    // (NaN where it did not reach it) and where it ended.
    struct kept_fit {
        circuit_model impedance;
        std::vector<double> start;
        double abandon_above;
        double checked_error;
        fit_result result;
    };

    explicit fit_memo(impedance_points points) : points_(points) {}

    fit_result fit(circuit_model model, std::span<const double> start, impedance_points points,
                   double abandon_above = std::numeric_limits<double>::infinity())
    {
        if (!kept_here(points))
            return levenberg_marquardt_on(model, start, points, {}, abandon_above);
        for (const kept_fit& e : entries_) {
            if (same_start(e, model, start) && ends_alike(e, abandon_above))
                return as_model(e.result, model);
        }
        double checked = 0.0;
        const fit_result result = levenberg_marquardt_on(model, start, points, {}, abandon_above, &checked);
        keep(model, start, points, abandon_above, checked, result);
        return result;
    }

    // A kept fit from this start whose give-up is decided by its error at
    // the check (a finite one); nullptr where there is none. The reference
    // stays valid while the memo lives.
    const kept_fit* decided(circuit_model model, std::span<const double> start,
                            impedance_points points) const
    {
        if (!kept_here(points))
            return nullptr;
        for (const kept_fit& e : entries_) {
            if (same_start(e, model, start) && std::isfinite(e.checked_error))
                return &e;
        }
        return nullptr;
    }

    void keep(circuit_model model, std::span<const double> start, impedance_points points,
              double abandon_above, double checked_error, const fit_result& result)
    {
        if (kept_here(points))
            entries_.push_back({impedance_of(model), {start.begin(), start.end()}, abandon_above,
                                checked_error, result});
    }

    // Whether a fit from e's start with this abandon_above ends where e
    // did: from the check on the error only falls, so a finite error there
    // decides the give-up once and for all. Only a fit under a finite
    // abandon_above stops where it stalls, so a finite and an infinite one
    // may end apart.
    static bool ends_alike(const kept_fit& e, double abandon_above)
    {
        if (e.abandon_above == abandon_above)
            return true;
        if (!std::isfinite(e.checked_error)
            || std::isfinite(e.abandon_above) != std::isfinite(abandon_above))
            return false;
        return (e.checked_error > e.abandon_above) == (e.checked_error > abandon_above);
    }

    // The fit from a corner (see try_corners): given up where its error is
    // above abandon_above after abandon_after_passes passes, or above
    // to_beat after corner_passes. Kept apart from the other fits, and
    // reused only with the same two bars.
    fit_result corner_fit(circuit_model model, std::span<const double> corner, impedance_points points,
                          double abandon_above, double to_beat)
    {
        const bool here = kept_here(points);
        if (here) {
            for (const kept_corner& e : corners_) {
                if (e.impedance == impedance_of(model) && e.abandon_above == abandon_above
                    && e.to_beat == to_beat
                    && std::equal(corner.begin(), corner.end(), e.start.begin(), e.start.end()))
                    return as_model(e.result, model);
            }
        }
        lm_run run(model, corner, points, lm_observer{});
        run.advance(corner_passes, abandon_above);
        run.advance(lm_run::max_passes, std::min(abandon_above, to_beat));
        fit_result result = run.result();
        if (here)
            corners_.push_back({impedance_of(model), {corner.begin(), corner.end()}, abandon_above,
                                to_beat, result});
        return result;
    }

    // A kept result under the model's own index and names.
    static fit_result as_model(fit_result result, circuit_model model)
    {
        result.model = static_cast<int>(model);
        result.param_names = model_parameter_names(model);
        return result;
    }

private:
    static circuit_model impedance_of(circuit_model model)
    {
        if (model == circuit::two_time_constant)
            return circuit::voigt_2rc;
        if (model == circuit::voigt_2cpe)
            return circuit::dual_cpe;
        return model;
    }

    bool kept_here(impedance_points points) const
    {
        return points.data() == points_.data() && points.size() == points_.size();
    }

    static bool same_start(const kept_fit& e, circuit_model model, std::span<const double> start)
    {
        return e.impedance == impedance_of(model)
               && std::equal(start.begin(), start.end(), e.start.begin(), e.start.end());
    }

    struct kept_corner {
        circuit_model impedance;
        std::vector<double> start;
        double abandon_above;
        double to_beat;
        fit_result result;
    };

    impedance_points points_;
    std::deque<kept_fit> entries_;  // a deque: references stay valid as it grows
    std::vector<kept_corner> corners_;
};

// The starts a fit refines, in this order: the start values (initial_guess's,
// with its log lines), the grid's next best candidates, the start read off
// the spectrum, the tail's own branch for the two-branch models and, for the
// two-CPE models, the two-RC grid's best candidate with both exponents 1 (a
// two-CPE circuit contains the two-RC one, and these models have no grid of
// their own). Only the start values without points or without start values.
//
// two_rc_start: the start values of the two-RC model (5) on these points,
// filled when model 5 is fitted, so that the two-CPE models fitted after it
// in one ranking reuse them instead of searching its grid again.
std::vector<std::vector<double>> fit_starts_on(circuit_model model, impedance_points points,
                                               std::vector<double>& two_rc_start)
{
    std::vector<std::vector<double>> grid_starts;
    const fit_result guess = initial_guess_on(model, points, &grid_starts);
    if (model == circuit::voigt_2rc)
        two_rc_start = guess.params;
    std::vector<std::vector<double>> starts{guess.params};
    if (guess.params.empty() || points.empty())
        return starts;
    for (std::size_t i = guess.converged ? 1 : 0; i < grid_starts.size(); ++i)
        starts.push_back(grid_starts[i]);
    starts.push_back(read_off_params(model, points));
    for (std::vector<double>& split : tail_split_params(model, points))
        starts.push_back(std::move(split));
    if (has_two_cpe_branches(model)) {
        if (two_rc_start.empty())
            two_rc_start = start_values(circuit::voigt_2rc, points, false).params;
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
// A start still this many times above the lowest error so far after
// abandon_after_passes passes is given up.
constexpr double abandon_factor = 2.0;

// The lowest fit from the starts; on a tie the earlier start. Every start is
// first fitted for abandon_after_passes passes; then the fits go on, the one
// lowest there first, and a fit still abandon_factor times above the lowest
// error reached so far is given up. A start far from the data then costs
// those first passes only, in whatever order the starts come, where a fit
// that crawls along a valley to its minimum would otherwise set the bar for
// the starts after it only after hundreds of passes. A long spectrum is
// fitted from every start on its grid points; the best of those fits, and
// the next best where its error is close but not the same, are refined on
// every point.
fit_result refine_starts(circuit_model model, const std::vector<std::vector<double>>& starts,
                         impedance_points points, fit_memo& memo)
{
    const bool long_spectrum = points.size() > refine_point_limit;
    const std::vector<impedance_point> few = long_spectrum ? grid_points(points)
                                                           : std::vector<impedance_point>{};
    const impedance_points first_points = long_spectrum ? impedance_points(few) : points;
    // Each start's fit: one the ranking has made already (from the same start
    // of a model with the same impedance), or a run of its own.
    struct start_fit {
        std::size_t start = 0;
        const fit_memo::kept_fit* kept = nullptr;
        std::unique_ptr<lm_run> run;
        double first_error = 0.0;  // the error after the first passes
        fit_result result;
    };
    std::vector<start_fit> fits_of;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // A start the same as an earlier one ends where that one did.
        if (std::find(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(i), starts[i])
            != starts.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        start_fit f;
        f.start = i;
        f.kept = memo.decided(model, starts[i], first_points);
        if (f.kept) {
            f.first_error = f.kept->checked_error;
        } else {
            f.run = std::make_unique<lm_run>(model, starts[i], first_points, lm_observer{});
            f.run->advance(abandon_after_passes);
            f.first_error = f.run->error();
        }
        fits_of.push_back(std::move(f));
    }
    std::vector<std::size_t> order(fits_of.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return lm_step_accepted(fits_of[b].first_error, fits_of[a].first_error);
    });
    double lowest = std::numeric_limits<double>::infinity();
    for (std::size_t i : order) {
        start_fit& f = fits_of[i];
        const double bar = abandon_factor * lowest;
        if (f.kept && fit_memo::ends_alike(*f.kept, bar)) {
            f.result = fit_memo::as_model(f.kept->result, model);
        } else {
            if (!f.run) {
                f.run = std::make_unique<lm_run>(model, starts[f.start], first_points, lm_observer{});
                f.run->advance(abandon_after_passes);
            }
            f.run->advance(lm_run::max_passes, bar);
            f.result = f.run->result();
            memo.keep(model, starts[f.start], first_points, bar, f.run->checked_error(), f.result);
            f.run.reset();
        }
        if (lm_step_accepted(lowest, f.result.error))
            lowest = f.result.error;
    }
    std::vector<fit_result> fits;
    fits.reserve(fits_of.size());
    for (start_fit& f : fits_of)
        fits.push_back(std::move(f.result));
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
                                  : memo.fit(model, fits[i].params, points));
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

// Starts from the corners beside the best fit: that fit with one resistance
// (or Warburg coefficient) moved towards a bound, the other parameters as
// they are. Where the best form of a circuit has degenerated (a
// charge-transfer resistance gone to 0 and the CPE acting as a resistor, a
// branch shorted, a branch resistance gone to infinity and the branch open)
// no start in the interior leads there, while from its corner it is a short
// way down. Each such parameter is tried at a thousandth of its value, a
// branch resistance also at a thousand times it; where any of them has
// collapsed (below a thousandth of its start value), the same corners again
// with the collapsed ones back at their start values.
// A long spectrum is tried on its grid points first and only the best corner
// is refined on all of them.
fit_result try_corners(circuit_model model, fit_result best, std::span<const double> start,
                       impedance_points points, fit_memo& memo)
{
    if (best.params.empty() || points.empty() || !std::isfinite(best.error))
        return best;
    const bool long_spectrum = points.size() > refine_point_limit;
    const std::vector<impedance_point> few = long_spectrum ? grid_points(points)
                                                           : std::vector<impedance_point>{};
    const impedance_points tried_on = long_spectrum ? impedance_points(few) : points;
    const double to_beat = long_spectrum ? sum_squared_residuals(model, best.params, tried_on)
                                         : best.error;
    fit_result winner;
    const auto try_start = [&](const std::vector<double>& corner) {
        fit_result fit = memo.corner_fit(model, corner, tried_on, corner_abandon_factor * to_beat, to_beat);
        if (fit.error < to_beat && lm_step_accepted(winner.error, fit.error))
            winner = std::move(fit);
    };
    const auto moved = [&](std::size_t j) {
        const parameter_kind kind = model_parameter_kind(model, j);
        return kind == parameter_kind::series_resistance || kind == parameter_kind::branch_resistance
               || kind == parameter_kind::warburg_coefficient;
    };
    const auto collapsed = [&](std::size_t j) {
        return moved(j) && j < start.size() && best.params[j] < 1e-3 * start[j];
    };
    // The corners of the fit, and the same corners with every collapsed
    // parameter back at its start value: an element that went to 0 early on
    // the way down may be the one the degenerated form needs.
    std::vector<double> released = best.params;
    for (std::size_t j = 0; j < released.size(); ++j) {
        if (collapsed(j))
            released[j] = start[j];
    }
    std::vector<const std::vector<double>*> bases{&best.params};
    if (released != best.params)
        bases.push_back(&released);
    for (const std::vector<double>* base : bases) {
        for (std::size_t j = 0; j < base->size(); ++j) {
            if (!moved(j) || (base == &released && collapsed(j)))
                continue;
            std::vector<double> corner = *base;
            corner[j] = (*base)[j] * 1e-3;
            try_start(corner);
            if (model_parameter_kind(model, j) == parameter_kind::branch_resistance) {
                corner[j] = (*base)[j] * 1e3;
                try_start(corner);
            }
        }
    }
    if (winner.params.empty())
        return best;
    if (long_spectrum)
        winner = memo.fit(model, winner.params, points);
    return lm_step_accepted(best.error, winner.error) ? winner : best;
}

// A branch resistance with its capacitance or CPE beside it whose corner
// frequency lies a thousand times above the sweep: the capacitance shows
// nothing, it has gone towards its bound 0 and left a resistor. -1 for none.
int branch_beyond_sweep(circuit_model model, std::span<const double> params, const spectrum& s)
{
    const double w_high = spectrum::omega(s.first());
    for (std::size_t i = 0; i + 1 < params.size(); ++i) {
        const parameter_kind next = model_parameter_kind(model, i + 1);
        if (model_parameter_kind(model, i) != parameter_kind::branch_resistance
            || (next != parameter_kind::capacitance && next != parameter_kind::cpe_coefficient))
            continue;
        const bool with_exponent = i + 2 < params.size()
                                   && model_parameter_kind(model, i + 2) == parameter_kind::cpe_exponent;
        const double n = with_exponent ? std::clamp(params[i + 2], 0.01, 1.0) : 1.0;
        const double corner = std::pow(params[i] * params[i + 1], -1.0 / n);
        if (corner > 1e3 * w_high)
            return static_cast<int>(i + 1);
    }
    return -1;
}

// A change of the error smaller than this share is rounding: the error does
// not feel the parameter.
constexpr double unfelt_share = 1e-6;

// The first parameter of a fit that ran off to where the data no longer hold
// it, -1 for none: a rate or a capacitance above a million times the data's
// own scale, a branch resistance below a millionth of it, a branch whose
// capacitance lies beyond the sweep, or a rate, capacitance or branch
// resistance the error does not feel at all. The circuit has then
// degenerated into a simpler one (a Gerischer element into a resistor, a
// branch into a short or left open), whatever its error.
int parameter_ran_off(circuit_model model, std::span<const double> params, const spectrum& s)
{
    for (std::size_t i = 0; i < params.size(); ++i) {
        bool off = false;
        switch (model_parameter_kind(model, i)) {
        case parameter_kind::rate: off = params[i] > 1e6 * s.rate(1e4); break;
        case parameter_kind::capacitance: off = params[i] > 1e6 * s.farads(1e-7); break;
        case parameter_kind::branch_resistance: off = params[i] < 1e-6 * s.ohms(1000.0); break;
        default: break;
        }
        if (off)
            return static_cast<int>(i);
    }
    if (s.size() == 0)
        return -1;
    // In the transmission line Rp and Cp form no branch.
    if (model != circuit::tl_simple) {
        if (const int i = branch_beyond_sweep(model, params, s); i >= 0)
            return i;
    }
    // A rate, capacitance or branch resistance the error does not feel on one
    // side: ten times it, or a tenth of it, moves the error by less than
    // rounding. It has gone where the circuit no longer depends on it (a
    // Gerischer element flat across the sweep, a branch left open), whatever
    // its size: the data hold it at most on the other side, and how far out
    // it stands is only where the fit stopped.
    const double error = sum_squared_residuals(model, params, s.p);
    if (!(error > 0.0) || !std::isfinite(error))
        return -1;
    std::vector<double> moved(params.begin(), params.end());
    for (std::size_t i = 0; i < params.size(); ++i) {
        const parameter_kind kind = model_parameter_kind(model, i);
        if (kind != parameter_kind::rate && kind != parameter_kind::capacitance
            && kind != parameter_kind::branch_resistance)
            continue;
        bool unfelt = false;
        for (double factor : {10.0, 0.1}) {
            moved[i] = params[i] * factor;
            unfelt = unfelt
                     || std::abs(sum_squared_residuals(model, moved, s.p) - error) <= unfelt_share * error;
        }
        moved[i] = params[i];
        if (unfelt)
            return static_cast<int>(i);
    }
    return -1;
}

// The engine's own check of the best fit: refined again from where it ended,
// up to this many times. At a minimum the refinement finds nothing to take
// (or rounding only); a fit that was still on its way when its passes ran out
// goes on, and keeps what it gains. Still moving after the last round, it is
// not converged.
constexpr int settle_rounds = 3;

// Whether the fit still moves after the rounds; takes what they gain.
bool still_moves(circuit_model model, fit_result& fit, impedance_points points, fit_memo& memo)
{
    if (fit.params.empty() || points.empty() || !std::isfinite(fit.error))
        return false;
    for (int round = 0; round < settle_rounds; ++round) {
        const fit_result again = memo.fit(model, fit.params, points);
        if (!lm_step_accepted(fit.error, again.error))
            return false;
        const bool moved = again.error < fit.error * (1.0 - settled_share);
        fit.params = again.params;
        fit.error = again.error;
        if (!moved)
            return false;
    }
    return true;
}

// Converged: the best start's fit settled at a minimum (still_moves).
// Otherwise the note says why, and so does a warning in the log. A fit at its
// minimum with a parameter run off where the data do not hold it is
// converged, and names that parameter (undetermined_param, the note and the
// log): it is the best fit of the circuit, which has become a simpler one.
void judge_convergence(circuit_model model, fit_result& fit, impedance_points points, fit_memo& memo)
{
    if (fit.params.empty() || points.empty())
        return;
    fit.note.clear();
    fit.undetermined_param = -1;
    const bool moving = still_moves(model, fit, points, memo);
    if (moving) {
        fit.note = QStringLiteral("UYARI: Uyum hâlâ ilerliyor, bir minimuma ulaşmadı");
    } else if (const int i = parameter_ran_off(model, fit.params, spectrum(points)); i >= 0) {
        fit.undetermined_param = i;
        fit.note = QStringLiteral("UYARI: %1 = %2 verinin tutmadığı bir sınırda; veri onu "
                                  "belirlemiyor, devre daha basit bir devreye indi (uyum "
                                  "minimumunda)")
                       .arg(model_parameter_names(model).value(i))
                       .arg(fit.params[static_cast<std::size_t>(i)], 0, 'g', 6);
    }
    fit.converged = !moving && std::isfinite(fit.error);
    if (!fit.note.isEmpty())
        fit_warning().noquote() << fit.note;
}

fit_result fit_model_on(circuit_model model, impedance_points points, std::vector<double>& two_rc_start,
                        fit_memo& memo)
{
    const auto started = std::chrono::steady_clock::now();
    fit_result result;
    if (model < circuit_model_count && !points.empty() && !points_determine(model, points.size())) {
        result.model = static_cast<int>(model);
        result.param_names = model_parameter_names(model);
        fit_warning().noquote()
            << QStringLiteral("UYARI: %1 modeli uydurulmadı: %2 nokta %3 parametreyi belirlemeye yetmez")
                   .arg(model_name(model))
                   .arg(points.size())
                   .arg(model_parameter_count(model));
    } else {
        const std::vector<std::vector<double>> starts = fit_starts_on(model, points, two_rc_start);
        result = refine_starts(model, starts, points, memo);
        result = try_corners(model, std::move(result), starts.front(), points, memo);
        judge_convergence(model, result, points, memo);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    result.print();
    fit_debug() << "Süre:" << static_cast<qint64>(elapsed.count()) << "ms";
    return result;
}

// Runs task(0) to task(count - 1), each once, on this thread and on the
// threads of a pool of the engine's own (as many as the machine has cores
// for), and returns when all have ended. An exception of a task is thrown
// here. The pool's threads outlive a call: a thread made and ended for every
// ranking would cost more than a small ranking itself. A pool thread that
// comes to the tasks after they have ended finds none and touches nothing
// of the caller's.
void run_side_by_side(std::size_t count, const std::function<void(std::size_t)>& task)
{
    struct shared_run {
        std::atomic<std::size_t> next{0};
        std::size_t count = 0;
        const std::function<void(std::size_t)>* task = nullptr;
        std::vector<std::exception_ptr> failed;
        std::mutex mutex;
        std::condition_variable all_ended;
        std::size_t ended = 0;

        void work()
        {
            for (std::size_t i = next++; i < count; i = next++) {
                std::exception_ptr e;
                try {
                    (*task)(i);
                } catch (...) {
                    e = std::current_exception();
                }
                const std::lock_guard lock(mutex);
                failed[i] = e;
                if (++ended == count)
                    all_ended.notify_all();
            }
        }
    };
    if (count == 0)
        return;
    static QThreadPool* const pool = new QThreadPool;
    const auto run = std::make_shared<shared_run>();
    run->count = count;
    run->task = &task;
    run->failed.resize(count);
    const std::size_t helpers =
        std::min<std::size_t>(count, static_cast<std::size_t>(std::max(1, pool->maxThreadCount()))) - 1;
    for (std::size_t t = 0; t < helpers; ++t)
        pool->start([run] { run->work(); });
    run->work();
    std::unique_lock lock(run->mutex);
    run->all_ended.wait(lock, [&] { return run->ended == count; });
    for (const std::exception_ptr& e : run->failed) {
        if (e)
            std::rethrow_exception(e);
    }
}

}  // namespace

}  // namespace fit_engine_detail

using namespace fit_engine_detail;

// ---------------------------------------------------------------------------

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
    const impedance_points usable = engine_points(points, storage);
    fit_memo memo(usable);
    return fit_model_on(model, usable, two_rc_start, memo);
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
        fit_debug() << "HATA: Kullanılabilir nokta yok, en iyi model seçilemedi!";
        return {};
    }
    // The models in groups, each fitted on a thread of its own: the two pairs
    // that are one impedance under two names share their fits (fit_memo) and
    // stay together; every other model is a group of its own. The groups that
    // cost most come first, so that no thread starts a long one last. Every
    // fit depends only on its model and the points, so the results are the
    // same, bit for bit, on any number of threads; the fits' log lines are
    // written afterwards in the order of the models.
    static constexpr circuit_model order[] = {
        circuit::rc_parallel,      circuit::randles,         circuit::randles_cpe,
        circuit::two_time_constant, circuit::randles_warburg, circuit::randles_cpe_warburg,
        circuit::voigt_2rc,        circuit::gerischer,       circuit::tl_simple,
        circuit::tl_warburg,       circuit::dual_cpe,        circuit::voigt_2cpe};
    static const std::vector<std::vector<std::size_t>> groups = {
        {10, 11}, {9}, {8}, {3, 6}, {5}, {7}, {2}, {4}, {1}, {0}};
    struct fitted {
        fit_result result;
        fit_log_capture::lines log;
    };
    std::vector<fitted> fits(std::size(order));
    run_side_by_side(groups.size(), [&](std::size_t g) {
        // Filled by the two-RC model where the group holds it, otherwise read
        // off its grid again by the two-CPE models (the same values).
        std::vector<double> two_rc_start;
        fit_memo memo(usable);
        for (std::size_t i : groups[g]) {
            fit_log_capture capture;
            fits[i].result = fit_model_on(order[i], usable, two_rc_start, memo);
            fits[i].log = capture.take();
        }
    });
    std::vector<fit_result> results;
    results.reserve(fits.size());
    for (fitted& f : fits) {
        fit_log_capture::write(f.log);
        results.push_back(std::move(f.result));
    }
    // A model the points cannot determine was not fitted and is not ranked.
    std::erase_if(results, [](const fit_result& r) { return r.params.empty(); });
    std::vector<model_score> scores = score_fit_results(results, usable.size());
    rank_model_scores(scores);
    if (scores.empty())
        fit_debug() << "UYARI: Hiçbir model uydurulamadı, en iyi model seçilemedi!";
    else
        fit_debug() << "\n*** EN İYİ MODEL:" << scores.front().title << "***";
    return scores;
}
