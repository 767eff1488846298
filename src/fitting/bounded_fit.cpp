#include "fitting/fit_engine_detail.h"
#include "fitting/fit_log.h"

#include <algorithm>
#include <utility>

namespace fit_engine_detail {

namespace {

// ---------------------------------------------------------------------------
// Levenberg-Marquardt

double sum_of_squares(const Eigen::VectorXd& r)
{
    double sum = 0.0;
    for (Eigen::Index i = 0; i < r.size(); ++i)
        sum += r[i] * r[i];
    return sum;
}

// J^T J and -J^T r. J^T J column by column: J is a few columns wide, and a
// general matrix product spends more on packing it than on the sums.
void normal_equations(const Eigen::MatrixXd& J, const Eigen::VectorXd& r, Eigen::MatrixXd& JtJ,
                      Eigen::VectorXd& b)
{
    const Eigen::Index k = J.cols();
    for (Eigen::Index a = 0; a < k; ++a) {
        for (Eigen::Index c = 0; c <= a; ++c) {
            const double sum = J.col(a).dot(J.col(c));
            JtJ(a, c) = sum;
            JtJ(c, a) = sum;
        }
    }
    b.noalias() = -J.transpose() * r;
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
}  // namespace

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

namespace {

// The largest step of a positive parameter in one pass: a factor of 100
// down, 1 + ln 100 (5.6) up. Where the data hardly depend on a parameter the
// scaled damping holds it back little.
constexpr double largest_relative_step = 4.605170185988092;  // ln 100
// The largest step of a CPE exponent in one pass. An exponent changes the
// shape of a whole arc: a full step of the linearised model, taken while the
// other parameters are far from their place, sends it to where its branch
// collapses (n near 0, the CPE a resistor) and the fit never comes back.
constexpr double largest_exponent_step = 0.2;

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
    } else if (std::abs(step) > largest_exponent_step) {
        return std::copysign(largest_exponent_step, step);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// Solves A delta = b, A being the damped matrix. A parameter whose step would
// leave its range takes its bounded step (bounded_target) for this pass and
// the others are solved again given that move: cutting it afterwards would
// leave them with steps that count on a move it did not make. target,
// reduced and rhs are scratch space of k values, k x k and k.
void solve_within_bounds(const Eigen::MatrixXd& A, const Eigen::VectorXd& b,
                         std::span<const double> params, const step_scales& scales,
                         Eigen::LDLT<Eigen::MatrixXd>& ldlt, std::vector<double>& target,
                         Eigen::MatrixXd& reduced, Eigen::VectorXd& rhs, Eigen::VectorXd& delta)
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
        reduced = A;
        rhs = b;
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

}  // namespace

lm_run::lm_run(circuit_model model, std::span<const double> start, impedance_points points,
               const lm_observer& observer)
    : model_(model), points_(points), observer_(observer)
{
    result_.model = static_cast<int>(model);
    result_.params.assign(start.begin(), start.end());
    if (start.empty()) {
        fit_debug() << "HATA: Başlangıç parametreleri boş!";
        ended_ = true;
        return;
    }
    if (model < circuit_model_count)
        result_.param_names = model_parameter_names(model);
    if (points.empty()) {
        fit_debug() << "HATA: İmpedans verisi yok!";
        ended_ = true;
        return;
    }

    // Every buffer is made once; the passes only write into them.
    const std::size_t k = start.size();
    const Eigen::Index rows = 2 * static_cast<Eigen::Index>(points.size());
    const Eigen::Index cols = static_cast<Eigen::Index>(k);
    scales_ = std::make_unique<step_scales>(model, k);
    params_.assign(start.begin(), start.end());
    for (std::size_t i = 0; i < k; ++i)
        params_[i] = inside_range(params_[i], scales_->upper[i], scales_->logarithmic[i] != 0);
    candidate_.resize(k);
    stepped_.resize(k);
    target_.resize(k);
    r_.resize(rows);
    r_candidate_.resize(rows);
    b_.resize(cols);
    delta_.resize(cols);
    scale_.resize(cols);
    J_.resize(rows, cols);
    JtJ_.resize(cols, cols);
    A_.resize(cols, cols);
    reduced_.resize(cols, cols);
    rhs_.resize(cols);

    clear_upper_vector_state();
    residuals_into(model, params_, points, r_.data(), kept_);
    S_ = sum_of_squares(r_);
    result_.error = S_;
}

lm_run::~lm_run() = default;

void lm_run::advance(int until, double abandon_above)
{
    if (ended_)
        return;
    const std::size_t k = params_.size();
    clear_upper_vector_state();
    for (; pass_ < std::min(until, max_passes); ++pass_) {
        if (pass_ == abandon_after_passes)
            checked_error_ = S_;
        if (pass_ >= abandon_after_passes && S_ > abandon_above) {
            ended_ = true;
            return;
        }
        double& stalled_from = recent_errors_[static_cast<std::size_t>(pass_ % stall_passes)];
        if (std::isfinite(abandon_above) && pass_ >= std::max(abandon_after_passes, stall_passes)
            && !(stalled_from - S_ > settled_share * S_)) {
            ended_ = true;
            return;
        }
        stalled_from = S_;
        if (!normal_equations_current_) {
            // The models' own derivatives, from what the residuals of the
            // current parameters kept; differences only where those are
            // not finite (the residuals of the current parameters are r: no
            // need to evaluate them again for the differences).
            if (!residual_derivatives_into(model_, params_, points_, J_.data(), kept_))
                jacobian_into(model_, params_, points_, r_, stepped_, J_);
            // Derivatives by the logarithm where the parameter steps on a log
            // scale: d r / d ln p = p d r / d p.
            for (std::size_t j = 0; j < k; ++j) {
                if (scales_->logarithmic[j])
                    J_.col(static_cast<Eigen::Index>(j)) *= params_[j];
            }
            normal_equations(J_, r_, JtJ_, b_);
            lm_damping_scale(JtJ_, scale_);
            normal_equations_current_ = true;
        }
        // Damping scaled per parameter: the parameters differ by up to ten
        // orders of magnitude, and damping by the identity would hold the
        // small ones (Q, C) back while the step in them still overshoots.
        A_ = JtJ_;
        A_.diagonal() += lambda_ * scale_;
        solve_within_bounds(A_, b_, params_, *scales_, ldlt_, target_, reduced_, rhs_, delta_);

        for (std::size_t i = 0; i < k; ++i)
            candidate_[i] = scales_->stepped(i, params_[i], delta_[static_cast<Eigen::Index>(i)]);
        // A step is taken only where it lowers the error: once the sum
        // passes the current error the rest of it cannot change that, and
        // is computed only for an observer, who is shown it.
        double S_candidate;
        if (observer_) {
            residuals_into(model_, candidate_, points_, r_candidate_.data(), kept_candidate_);
            S_candidate = sum_of_squares(r_candidate_);
        } else {
            const double bound = std::isnan(S_) ? std::numeric_limits<double>::infinity() : S_;
            S_candidate = residuals_below(model_, candidate_, points_, r_candidate_.data(),
                                          kept_candidate_, bound);
        }
        const bool accepted = lm_step_accepted(S_, S_candidate);

        if (observer_) {
            lm_pass_info info;
            info.pass = pass_;
            info.lambda = lambda_;
            info.params = params_;
            info.delta = std::span<const double>(delta_.data(), k);
            info.candidate = candidate_;
            info.error = S_;
            info.candidate_error = S_candidate;
            info.accepted = accepted;
            observer_(info);
        }

        if (accepted) {
            params_.swap(candidate_);
            r_.swap(r_candidate_);
            std::swap(kept_, kept_candidate_);
            normal_equations_current_ = false;
            result_.error = S_candidate;
            lambda_ = lm_lambda_after_accept(lambda_);
            if (std::abs(S_ - S_candidate) / S_ < 1e-10) {
                result_.converged = true;
                result_.iterations = pass_;
                ended_ = true;
                return;
            }
            S_ = S_candidate;
        } else {
            lambda_ *= 10.0;
            if (lambda_ > 1e10) {
                ended_ = true;
                return;
            }
        }
    }
    if (pass_ >= max_passes)
        ended_ = true;
}

fit_result lm_run::result() const
{
    fit_result r = result_;
    if (!params_.empty())
        r.params = params_;
    return r;
}

fit_result levenberg_marquardt_on(circuit_model model, std::span<const double> start,
                                  impedance_points points, const lm_observer& observer,
                                  double abandon_above, double* checked_error)
{
    lm_run run(model, start, points, observer);
    run.advance(lm_run::max_passes, abandon_above);
    if (checked_error)
        *checked_error = run.checked_error();
    return run.result();
}

}  // namespace fit_engine_detail

using namespace fit_engine_detail;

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
