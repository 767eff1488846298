#pragma once
// The twelve equivalent-circuit models: their names, parameter lists and
// impedance functions, and the residuals of a parameter set over a spectrum.
//
// Frequencies are in Hz, resistances in ohm, capacitances in F, CPE
// coefficients Q in S*s^n, Warburg coefficients W in ohm*s^(-1/2). Every
// impedance function is pure and allocates nothing: the grid search and the
// fit call them millions of times.

#include "fitting/fit_types.h"

#include <Eigen/Dense>
#include <complex>
#include <span>
#include <vector>

using impedance = std::complex<double>;

impedance z_rc_parallel(double f, double R, double C);
impedance z_randles(double f, double Rs, double Rct, double Cdl);
impedance z_randles_cpe(double f, double Rs, double Rct, double Q, double n);
impedance z_randles_warburg(double f, double Rs, double Rct, double Cdl, double W);
impedance z_randles_cpe_warburg(double f, double Rs, double Rct, double Q, double n, double W);
impedance z_voigt_2rc(double f, double Rs, double R1, double C1, double R2, double C2);
impedance z_gerischer(double f, double Rs, double Rg, double k, double Cdl);
impedance z_tl_simple(double f, double Rs, double Rp, double Cp, double Rion);
impedance z_tl_warburg(double f, double Rs, double Rp, double Cp, double Rion, double W);
impedance z_dual_cpe(double f, double Rs, double Rct1, double Q1, double n1, double Rct2,
                     double Q2, double n2);

// A Gerischer element without the double-layer branch; x is ignored. No model
// index selects it.
impedance z_gerischer_element(double f, double Rs, double Rg, double x, double k);
// Aliases of z_voigt_2rc and z_dual_cpe under the names of models 7 and 11.
impedance z_two_time_constant(double f, double Rs, double R1, double C1, double R2, double C2);
impedance z_voigt_2cpe(double f, double Rs, double R1, double Q1, double n1, double R2, double Q2,
                       double n2);

inline constexpr circuit_model circuit_model_count = 12;

// The models by name. The values are the catalogue's indexes, the numbers the
// fit window and the log use; the engine names a model only through these.
namespace circuit {
inline constexpr circuit_model rc_parallel = 0;
inline constexpr circuit_model randles = 1;
inline constexpr circuit_model randles_cpe = 2;
inline constexpr circuit_model randles_warburg = 3;
inline constexpr circuit_model randles_cpe_warburg = 4;
inline constexpr circuit_model voigt_2rc = 5;
inline constexpr circuit_model gerischer = 6;
inline constexpr circuit_model two_time_constant = 7;
inline constexpr circuit_model tl_simple = 8;
inline constexpr circuit_model tl_warburg = 9;
inline constexpr circuit_model dual_cpe = 10;
inline constexpr circuit_model voigt_2cpe = 11;
}  // namespace circuit

// The two models of two R || CPE branches in series (dual_cpe, voigt_2cpe):
// one impedance, two names.
constexpr bool has_two_cpe_branches(circuit_model model)
{
    return model == circuit::dual_cpe || model == circuit::voigt_2cpe;
}

// Number of parameters of a model, 0 for an unknown index.
int model_parameter_count(circuit_model model);
// "RC PARALLEL", "RANDLES", ...; "UNKNOWN" outside the catalogue.
QString model_name(circuit_model model);
// Title-case label used in the model ranking ("RC Parallel", ...); empty outside the catalogue.
QString model_label(circuit_model model);
// Parameter names in the model's order; empty outside the catalogue.
QStringList model_parameter_names(circuit_model model);
// What a parameter stands for in its circuit.
enum class parameter_kind {
    series_resistance,    // in series with the whole cell (Rs; Rion of model 9, seen only beside Rs)
    branch_resistance,    // in a branch of its own (Rct, R1, R2, Rg, Rp, Rion of model 8, R)
    capacitance,          // C, Cdl, C1, C2, Cp
    cpe_coefficient,      // Q, Q1, Q2
    cpe_exponent,         // n, n1, n2
    warburg_coefficient,  // W
    rate,                 // k
    other,                // outside the catalogue
};
parameter_kind model_parameter_kind(circuit_model model, std::size_t index);
// Largest value a fit gives a parameter: 1 for a CPE exponent (n, n1, n2),
// +infinity for every other parameter and outside the catalogue. Every
// parameter is bounded below by 0.
double parameter_upper_bound(circuit_model model, std::size_t index);

// Impedance of a model at f with params[0..k-1]; 0 for an unknown index, and
// NaN + NaN j when params holds fewer values than the model needs.
impedance model_impedance(circuit_model model, double f, std::span<const double> params);

// Model minus measurement, two entries per point: r[2i] real, r[2i+1] imaginary.
Eigen::VectorXd residual_vector(circuit_model model, std::span<const double> params,
                                impedance_points points);
// Sum over the points of (Re Z - Z')^2 + (Im Z - Z'')^2, point by point; 0 without points.
double sum_squared_residuals(circuit_model model, std::span<const double> params,
                             impedance_points points);

// The model's impedance at each point's frequency, written into out (N
// values) without allocating; the same values as model_impedance.
void impedances_into(circuit_model model, std::span<const double> params, impedance_points points,
                     impedance* out);

// The same as residual_vector, written into out (2N values) without allocating.
void residuals_into(circuit_model model, std::span<const double> params,
                    impedance_points points, double* out);

// The derivatives of residuals_into by each parameter, written column by
// column (out[j * 2N + r] is d r / d params[j]) without allocating: the
// Jacobian of residual_vector, from the models' derivatives rather than from
// differences. Where an exponent lies outside (0, 1] and the model holds it
// there, its column is 0. Returns false for an unknown model, too few
// parameters, or where a derivative is not finite (out is then of no use).
bool residual_derivatives_into(circuit_model model, std::span<const double> params,
                               impedance_points points, double* out);

// What an evaluation of the residuals keeps for the derivatives at the same
// parameters and points: per point, the values both compute (a CPE's w^n, a
// complex root, a line's coth and the parts of its slope), so that a fit
// that takes a step computes them once instead of twice. Only
// residuals_into with a kept_evaluation writes it.
struct kept_evaluation {
    struct point_values {
        impedance root1, root2;                // gerischer: sqrt(1 + jw/k); line: z0, gamma
        impedance coth, difference, slope_top; // coth gamma = . / difference, 1 - coth^2 = slope_top / difference^2
        double power1 = 0.0, power2 = 0.0;     // w^n of the CPEs
    };
    circuit_model model = 0;
    std::vector<double> params;
    const impedance_point* points = nullptr;
    std::size_t count = 0;
    std::vector<point_values> values;

    // Whether it holds the evaluation of this model, parameters and points.
    bool holds(circuit_model m, std::span<const double> p, impedance_points pts) const;
};

// residuals_into that also fills keep.
void residuals_into(circuit_model model, std::span<const double> params, impedance_points points,
                    double* out, kept_evaluation& keep);
// residuals_into with keep that returns the sum of the squares of the
// residuals, added up in their order (r0^2 + r1^2 + ...), and stops as soon
// as that sum reaches bound: it then returns a value >= bound, and out and
// keep are of no use.
double residuals_below(circuit_model model, std::span<const double> params, impedance_points points,
                       double* out, kept_evaluation& keep, double bound);
// residual_derivatives_into from what kept holds where it holds these model,
// parameters and points (else as without it): the same values to the last bit.
bool residual_derivatives_into(circuit_model model, std::span<const double> params,
                               impedance_points points, double* out, const kept_evaluation& kept);

// sum_squared_residuals, but it gives up as soon as the partial sum reaches
// bound: the terms are never negative, so such a sum could not come out below
// bound. Returns the full sum when it stays below bound, otherwise some value
// >= bound (or NaN). The summation order is that of sum_squared_residuals.
double sum_squared_residuals_below(circuit_model model, std::span<const double> params,
                                   impedance_points points, double bound);

// For the start values' grid search: a model's impedance with its series
// resistance (parameter 0) at 0, for candidates whose other parameters each
// take one of a fixed list of values. The parts a circuit is built of (a CPE
// of given Q and n, a capacitor, a Warburg element, an RC branch, the line of
// given Cp and Rion, a Gerischer element's root) are evaluated once per value
// and point, and each candidate is put together from them: the same values
// to the last bit as impedances_into with Rs at 0, for a fraction of the
// cost. Models 2 to 8; cached() is false for the others.
class grid_impedances {
public:
    // values[j]: the values parameter j takes (values[0] is not read).
    grid_impedances(circuit_model model, const std::vector<std::vector<double>>& values,
                    impedance_points points);
    bool cached() const { return cached_; }
    // The candidate with value index[j] of parameter j, at points [begin,
    // end): out[i] for i in that range.
    void rest_into(const std::size_t* index, std::size_t begin, std::size_t end, impedance* out) const;

private:
    circuit_model model_;
    bool cached_ = false;
    std::vector<std::vector<double>> values_;
    std::vector<double> omega_;
    // Part tables, one row of N points per value or pair of values.
    std::vector<impedance> a_, b_;
    std::vector<unsigned char> kind_;  // model 8: how the line of each (Cp, Rion) and point ends
    std::size_t n_ = 0;
};

