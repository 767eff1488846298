#pragma once
// The impedance fit engine: start values with a grid search, a
// Levenberg-Marquardt refinement, and the comparison of all twelve models.
//
// The engine works on the point list it is given and reports only to the
// debug log (errors "HATA:", warnings "UYARI:"); it shows nothing and throws
// nothing. fit_model, fit_all_models, initial_guess and levenberg_marquardt
// skip points with a frequency not above 0 or a non-finite value, with a
// warning, and work on the others by descending frequency, so the order the
// points are stored in changes nothing; numerical_jacobian and the residual
// functions take the points as they are.

#include "fitting/circuit_models.h"
#include "fitting/fit_types.h"

#include <Eigen/Dense>
#include <functional>

// Start values for a model: estimates from characteristic points, search
// ranges, then the best candidate of a regular grid over those ranges (or
// fall-back values when the grid finds nothing usable). Fall-backs and fixed
// ranges follow the spectrum's own scale. The grid scores its candidates on
// at most 64 of the points, spread evenly over the sweep's logarithmic span;
// the result's error is that over every point.
fit_result initial_guess(circuit_model model, impedance_points points);

// Forward-difference Jacobian of residual_vector, 2N x k: parameter j is
// stepped by params[j] * 1e-6, or by 1e-9 when that product is 0; the step
// goes backwards where a forward one would pass the parameter's upper bound.
Eigen::MatrixXd numerical_jacobian(circuit_model model, std::span<const double> params,
                                   impedance_points points);

// What one pass of levenberg_marquardt did; handed to an observer after the
// pass has decided (for tests and diagnostics).
struct lm_pass_info {
    int pass = 0;
    double lambda = 0.0;                 // damping used for this pass's step
    std::span<const double> params;      // parameters the step started from
    std::span<const double> delta;       // the step taken (see levenberg_marquardt)
    std::span<const double> candidate;   // params + delta
    double error = 0.0;                  // S at params
    double candidate_error = 0.0;        // S at candidate
    bool accepted = false;
};
using lm_observer = std::function<void(const lm_pass_info&)>;

// Damped least-squares refinement from start (empty, or one value per model
// parameter). At most 500 passes; ends early on a relative change below 1e-10
// (converged) or when the damping exceeds 1e10. Each pass solves
// (J^T J + lambda D) delta = -J^T r, J from the models' own derivatives
// (residual_derivatives_into; numerical_jacobian's differences where one is
// not finite), D from lm_damping_scale, in the fit's
// own coordinates: ln p for a positive parameter (J's column multiplied by
// p), the value itself for a CPE exponent. A positive parameter then becomes
// p e^delta when delta < 0 (it stays above 0 however far it goes) and
// p (1 + delta) otherwise; a CPE exponent becomes n + delta, inside (0, 1].
// Where delta would go further, that parameter takes a shortened step for
// this pass and the others are solved again with it held: |delta| at most
// ln 100 for a positive parameter; an exponent onto 1, or half way to 0, and
// by at most 0.2. The
// observer's delta is in these coordinates. A start above an upper bound
// begins at it; a positive parameter that starts at or below 0 begins at its
// magnitude (1e-9 for 0), an exponent at 0.01.
fit_result levenberg_marquardt(circuit_model model, std::span<const double> start,
                               impedance_points points, const lm_observer& observer = {});

// A start read off the spectrum as from its Nyquist plot: the series
// resistance at the high-frequency intercept (past an inductive tail), the
// arcs' widths up to where each closes or a low-frequency tail begins,
// capacitances and CPE coefficients from the apex frequencies (w R C = 1),
// CPE exponents from how far the arcs are depressed, a Warburg coefficient
// from the tail. Empty for an unknown model or without usable points.
std::vector<double> read_off_start(circuit_model model, impedance_points points);

// The starts fit_model refines, in its order: initial_guess's start values
// (with its log lines), the grid's next two best candidates, read_off_start,
// for the two-branch models (voigt_2rc, two_time_constant, dual_cpe,
// voigt_2cpe) on a spectrum that ends in a tail two starts that give the
// tail a branch of its own (the largest arc and the tail; the part after the
// arcs split between both branches) and, for the two-CPE models, the two-RC
// grid's best candidate with both exponents 1. Only the start values when
// there are none or no points.
std::vector<std::vector<double>> fit_starts(circuit_model model, impedance_points points);

// Fits one model from scratch, logs the result and the time taken: every
// start of fit_starts refined, the lowest error kept (the earlier start on a
// tie). Every start is refined for its first 15 passes, then the fits go on
// from the one lowest there; a fit still twice the lowest error reached so
// far is given up there, and one that has lowered its error by less than a
// millionth over 20 passes is given up where it stalls. A spectrum of more
// than 256 points is refined from every start on 64 of its points (spread
// over the sweep), then from the best of those fits (and the next one,
// where its error is within 10 %) on all of them. Then the corners beside
// that fit: refined again with each resistance (and Warburg coefficient) in
// turn at a thousandth of its value, the lowest error kept; a corner still
// 5 % above the fit's error after its first 15 passes, still above it after
// 50, or stalled, is given up.
//
// converged is the engine's own judgement, not the last pass's: the fit is
// at its minimum when, refined again from where it ended (up to three
// times), it no longer lowers its error by more than a millionth; a fit that
// still moves is not converged and says so in note and in a warning of the
// log. At its minimum, a parameter may have run off to where the data do
// not hold it (a rate or capacitance above 1e6 times the data's own scale, a
// branch resistance below 1e-6 times it, a branch whose capacitance lies
// beyond the sweep, or a rate, capacitance or branch resistance whose
// tenfold or tenth changes the error by less than a millionth): the fit is
// then still converged, undetermined_param names that parameter, and so do
// note and a warning of the log. A model whose parameters the points cannot
// determine (2N < k + 1) is not fitted: a warning, and a result without
// parameters.
fit_result fit_model(circuit_model model, impedance_points points);

// Fits every model (0, 1, 2, 7, 3, 4, 5, 6, 8, 9, 10, 11), scores the results by
// AIC and BIC, logs the best model and returns the scores ranked by AIC. Models
// that were not fitted are left out; without a usable point nothing is fitted
// and no model is named.
std::vector<model_score> fit_all_models(impedance_points points);

// Scores of results in the given order, n = 2 * point_count residuals.
std::vector<model_score> score_fit_results(const std::vector<fit_result>& results,
                                           std::size_t point_count);
// Sorts scores by AIC, smallest first; a NaN AIC ranks after every number.
void rank_model_scores(std::vector<model_score>& scores);

// Pieces of the damping schedule, kept apart so their limits can be checked.
// The step is accepted when the candidate error is below the current one; a
// current error that is NaN or infinite counts as +infinity.
bool lm_step_accepted(double error, double candidate_error);
// Damping after an accepted step: a tenth, but never below 1e-300, so it cannot
// underflow to 0 (where the growth after a rejection would stop).
double lm_lambda_after_accept(double lambda);
// The damping matrix D, per parameter: the diagonal of J^T J, with 1 in place
// of an element that is not above 0 (a parameter without influence).
void lm_damping_scale(const Eigen::MatrixXd& JtJ, Eigen::VectorXd& scale);
