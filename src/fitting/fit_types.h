#pragma once
// Plain types shared by the circuit models, the fit engine and the fit window.

#include <QString>
#include <QStringList>
#include <limits>
#include <span>
#include <utility>
#include <vector>

// One measured point of a spectrum.
struct impedance_point {
    double frequency = 0.0;  // Hz
    double z_real = 0.0;     // ohm, Z'
    double z_imag = 0.0;     // ohm, Z'' signed: negative for a capacitive response
};

// The points the engine is given, in any order (it reads them by descending
// frequency). A std::vector or a QList of impedance_point converts to it
// implicitly.
using impedance_points = std::span<const impedance_point>;

// Index 0 to 11 of an equivalent-circuit model; any other value names none.
using circuit_model = unsigned int;

// The outcome of one fit (or of the start-value search).
struct fit_result {
    int model = 0;
    std::vector<double> params;                    // in the model's parameter order
    QStringList param_names;                       // empty for an unknown index
    std::vector<std::pair<double, double>> ranges; // search intervals; start-value search only
    double error = std::numeric_limits<double>::max();  // sum of squared residuals
    int iterations = 0;  // pass in which convergence was detected, else 0
    // At the minimum: fit_model's own judgement (refined again, the fit no
    // longer moves); levenberg_marquardt's relative-change test.
    bool converged = false;
    // fit_model: a parameter the data do not determine, -1 when they hold
    // every one. The fit is at its minimum, but there the error no longer
    // depends on this parameter (a branch shorted or left open, a rate or
    // capacitance gone far beyond the data's scale): the circuit acts as a
    // simpler one and the value means nothing. Kept apart from converged so
    // that a fit at its minimum is not read as a failed one, and so that
    // callers need not read the note to tell the two apart.
    int undetermined_param = -1;
    // What fit_model found wrong with the fit, as its log says it: why it did
    // not converge, or which parameter the data do not determine; empty
    // otherwise and in results of the other functions.
    QString note;

    // Writes the result to the debug log.
    void print() const;
};

// One line of the model ranking made by fit_all_models.
struct model_score {
    QString title;        // the model's label ("Randles", ...)
    double error = 0.0;   // sum of squared residuals
    double aic = 0.0;     // 2k + n ln(error / n)
    double bic = 0.0;     // k ln(n) + n ln(error / n)
    int param_count = 0;  // k
};
