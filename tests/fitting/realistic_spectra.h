#pragma once
// Spectra like measured ones, for the fit engine's tests and its benchmark:
// made by circuits none of the fitter's models describes (constant-phase
// elements, a diffusion layer of finite length, a series inductance, a
// distributed pore), on logarithmic sweeps stored from high to low frequency,
// with Gaussian noise of 0.5 % of |Z| on each part.

#include "fit_test_support.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fit_test {

inline impedance cpe(double w, double Q, double n)
{
    return 1.0 / (Q * std::pow(impedance(0.0, w), n));
}

inline impedance parallel(impedance a, impedance b)
{
    return a * b / (a + b);
}

struct realistic_spectrum {
    const char* name;
    impedance (*z)(double w);  // the cell's impedance at angular frequency w
    double f_high, f_low;      // Hz
    int count;
};

inline const realistic_spectrum realistic_spectra[] = {
    {"two-arcs",
     [](double w) {
         return 12.0 + parallel(80.0, cpe(w, 3e-6, 0.9)) + parallel(300.0, cpe(w, 5e-4, 0.8));
     },
     1e5, 1e-2, 71},
    {"diffusion-tail",
     [](double w) {
         // Diffusion through a layer of finite length: 45 degrees, then closing.
         const impedance s = std::sqrt(impedance(0.0, w * 5.0));
         return 25.0 + parallel(cpe(w, 2e-5, 0.88), 150.0 + 200.0 * std::tanh(s) / s);
     },
     1e5, 1e-2, 71},
    {"depressed-arc", [](double w) { return 8.0 + parallel(500.0, cpe(w, 1e-5, 0.7)); }, 1e5, 0.1,
     61},
    {"near-blocking-coating",
     [](double w) {
         return 150.0 + parallel(cpe(w, 2e-9, 0.96), 2e6 + parallel(cpe(w, 1e-6, 0.75), 5e8));
     },
     1e5, 1e-2, 71},
    {"inductive-tail",
     [](double w) {
         // Leads of 1.5 uH in series with a cell of a few ohm.
         const double s = 0.8 / std::sqrt(2.0 * w);
         return impedance(0.0, w * 1.5e-6) + 0.8
                + parallel(cpe(w, 5e-4, 0.85), 6.0 + impedance(s, -s));
     },
     1e5, 1e-2, 71},
    {"gerischer",
     [](double w) {
         return 20.0 + parallel(400.0 / std::sqrt(impedance(1.0, w / 50.0)), cpe(w, 2e-5, 0.9));
     },
     1e5, 1e-2, 71},
    {"transmission-line",
     [](double w) {
         // A porous electrode: ionic resistance along the pores, the interface
         // in parallel along them.
         const impedance interface = parallel(400.0, cpe(w, 1e-3, 0.9));
         return 5.0 + std::sqrt(60.0 * interface) / std::tanh(std::sqrt(60.0 / interface));
     },
     1e4, 1e-2, 61},
};

// The points of a measured-like spectrum; seed chooses the noise.
inline std::vector<impedance_point> realistic_points(const realistic_spectrum& s, std::uint64_t seed)
{
    gaussian g(seed);
    std::vector<impedance_point> points;
    for (double f : log_sweep(s.f_high, s.f_low, s.count)) {
        const impedance z = s.z(6.283185307179586 * f);
        const double size = std::abs(z);
        const double re = z.real() + 0.005 * size * g.next();
        const double im = z.imag() + 0.005 * size * g.next();
        points.push_back({f, re, im});
    }
    return points;
}

// The spectrum of that name; the first one for an unknown name.
inline const realistic_spectrum& realistic_spectrum_named(const char* name)
{
    for (const realistic_spectrum& s : realistic_spectra) {
        if (std::string_view(s.name) == name)
            return s;
    }
    return realistic_spectra[0];
}

}  // namespace fit_test
