// Timing of the impedance fit engine on synthetic spectra:
//   fit_model(4) on the default 41-point sweep (budget 20 ms),
//   fit_all_models on 41 points (budget 0.5 s) and on 5000 points (budget 30 s).
// Prints the best of a few runs in milliseconds. Log output is discarded so the
// terminal does not dominate the timing (the messages are still formatted).
// "--quick" leaves out the 5000-point run.
//
// On the development machine (8 cores shared with other builds) the plain
// engine took 16.5 ms, 105 ms and 12.1 s; with the model chosen outside the
// point loops, the early stop of grid sums and the reuse of residuals and
// normal equations in the fit loop, 2.0 ms, 27 ms and 2.7 s, with bit-identical
// results (tests/fitting/tst_fit_golden).

#include "fitting/fit_engine.h"

#include <QtGlobal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Randles cell with CPE and Warburg, 1 % Gaussian noise on both parts, on a
// descending logarithmic sweep from 100 kHz to 10 Hz.
std::vector<impedance_point> spectrum(int count, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<impedance_point> points;
    for (int i = 0; i < count; ++i) {
        const double f = 1e5 * std::pow(10.0, -4.0 * i / (count - 1));
        const impedance z = z_randles_cpe_warburg(f, 20.0, 250.0, 2e-5, 0.85, 40.0);
        points.push_back({f, z.real() * (1.0 + noise(rng)), z.imag() * (1.0 + noise(rng))});
    }
    return points;
}

template <typename F>
double best_ms(int runs, F&& f)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quiet);
    const bool skip_large = argc > 1 && std::string_view(argv[1]) == "--quick";

    const auto p41 = spectrum(41, 7);
    volatile double sink = 0.0;

    const double t_model4 = best_ms(20, [&] { sink = sink + fit_model(4, p41).error; });
    std::printf("fit_model(4), 41 points:      %10.2f ms  (budget 20 ms)\n", t_model4);

    const double t_all41 = best_ms(3, [&] { sink = sink + fit_all_models(p41).front().aic; });
    std::printf("fit_all_models, 41 points:    %10.2f ms  (budget 500 ms)\n", t_all41);

    for (circuit_model m = 0; m < circuit_model_count; ++m) {
        const double t = best_ms(3, [&] { sink = sink + fit_model(m, p41).error; });
        std::printf("  fit_model(%2u), 41 points:   %10.2f ms\n", m, t);
    }

    if (!skip_large) {
        const auto p5000 = spectrum(5000, 11);
        const double t_all5000 =
            best_ms(1, [&] { sink = sink + fit_all_models(p5000).front().aic; });
        std::printf("fit_all_models, 5000 points:  %10.2f ms  (budget 30000 ms)\n", t_all5000);
    }
    return 0;
}
