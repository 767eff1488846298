#pragma once
// The fit window's arithmetic as plain functions: how fitted values are shown
// in the parameter fields, what the unit boxes of those fields mean, the
// points handed to the engine, the simulated curves and the ranges of the
// centring. The window only glues them to its widgets.

#include "fitting/circuit_models.h"
#include "fitting/fit_types.h"

#include <QList>
#include <functional>
#include <limits>
#include <vector>

struct eis_record;

namespace fit_window {

// A value as a parameter field shows it: the number for the field and the
// index of the unit box beside it.
struct field_value {
    double value = 0.0;
    int unit_index = 0;
};

// Ohm into "mOhm", "Ohm", "kOhm", "Mohm" (indexes 0 to 3), the largest unit
// the value strictly exceeds.
field_value resistance_field(double ohm);
// Farad into "pF", "nF", "uF" (indexes 0 to 2).
field_value capacitance_field(double farad);
// Warburg coefficient in steps of 1000 (indexes 0 to 2: x 1000, x 1, / 1000).
field_value warburg_field(double w);

// The engine's model behind a circuit picture of the window (0 to 6): the
// R || C picture (2) is rc_parallel, Randles (3) randles, the Randles cell
// with CPE and Warburg (5) randles_cpe_warburg; the others have no fit, and
// give circuit_model_count.
circuit_model fitted_model_of_circuit(int circuit_index);

// How a fit ended, as the line under the window's buttons says it, and a
// tool-tip that explains it: converged; converged with a parameter the data
// do not determine (named by the label of its field, "C1"); not converged;
// no parameters at all.
struct fit_status {
    QString text;
    QString tool_tip;
};
fit_status fit_status_of(const fit_result& result);

// Model units per field unit of the resistance boxes (ohm) and the
// capacitance boxes (farad); an index outside the box counts as 0.
double resistance_factor(int index);
double capacitance_factor(int index);

// The record's points as the engine sees them, in stored order, z_imag signed
// (the record keeps -Z''). Lists of unequal length give as many points as the
// shortest of frequency, Z' and -Z'' holds.
std::vector<impedance_point> points_of(const eis_record& record);

// One point of each simulation curve.
struct simulated_point {
    double frequency = 0.0;
    double z_real = 0.0;       // Nyquist key
    double neg_z_imag = 0.0;   // Nyquist value
    double magnitude = 0.0;    // |Z|
    double phase = 0.0;        // degrees, atan2(Im Z, Re Z)
};
std::vector<simulated_point> simulate(const QList<double>& frequencies,
                                      const std::function<impedance(double)>& z);

// Extremes of the stored values over the experiments the centring spans.
struct extents {
    static constexpr double big = std::numeric_limits<double>::max();
    double freq_min = big, freq_max = -big;
    double z_real_min = big, z_real_max = -big;
    double neg_z_imag_min = big, neg_z_imag_max = -big;
    double magnitude_min = big, magnitude_max = -big;
    double phase_min = big, phase_max = -big;

    // Takes in every point of the record (as far as all five lists reach).
    void include(const eis_record& record);
};

struct span_bounds {
    double lower = 0.0;
    double upper = 0.0;
};

// 2 % margins on both sides of [lo, hi] on a linear axis.
span_bounds linear_span(double lo, double hi);
// 2 % margins in decades on a logarithmic axis.
span_bounds log_span(double lo, double hi);
// The phase on a logarithmic axis: decades of the absolute values.
span_bounds log_phase_span(double lo, double hi);
// Square Nyquist window: the larger of the two spans on both axes, centred
// on Z', starting just below the lowest -Z''.
span_bounds nyquist_x_span(const extents& e);
span_bounds nyquist_y_span(const extents& e);

}  // namespace fit_window
