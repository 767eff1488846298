// Speed of the impedance fit engine, beside scipy's least_squares as the
// reference measured in the same run:
//   fit_all_models on each measured spectrum (tests/fitting/data): the median
//     over the spectra at least 10 times faster than scipy fitting the same
//     twelve models to the same points, once each from the engine's start
//     values, at scipy's own default tolerances (what a user would run);
//   fit_all_models on 41 points of a synthetic cell;
//   the engine's Levenberg-Marquardt refinement of model 4 from its start
//     values, beside scipy's fit of model 4 alone (the same work);
//   fit_model(4) on the same 41 points (start values, grid, every start refined);
//   fit_all_models on 5000 points: budget 1 s.
// fit_all_models uses as many threads as the process may run on: taskset
// gives the figure of a laptop of 2 or 4 threads.
// Every figure is the median of many rounds. Log output is discarded so the
// terminal does not dominate the timing (the messages are still formatted).
//
//   bench_fit_engine            all figures
//   bench_fit_engine --quick    without the 5000-point run
//   bench_fit_engine --measured the measured spectra's rows of --table alone,
//                               without the reversed and scaled fits
//   bench_fit_engine --table    the differential check table as JSON lines:
//                               measured spectra (tests/fitting/data), spectra
//                               like measured ones and synthetic cells, every
//                               model's start values and fit; for the measured
//                               ones also the fits of the same points reversed
//                               and scaled (read by bench/scipy_fit_check.py)
//   bench_fit_engine --once [NAME]
//                               fit_all_models once on the 41 points (or on
//                               the measured spectrum NAME, li_ion_cell say)
//                               and nothing else, for a profiler's count:
//                               valgrind --tool=callgrind bench_fit_engine --once
//
// The scipy reference needs python3 with numpy and scipy; without them the
// program says so and prints its own figures only.

#include "../tests/fitting/measured_impedance.h"
#include "../tests/fitting/realistic_spectra.h"
#include "fitting/fit_engine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Points of a model on a descending logarithmic sweep, each part multiplied by
// (1 + 1 % Gaussian noise).
std::vector<impedance_point> noisy_spectrum(circuit_model model, const std::vector<double>& truth,
                                            double f_high, double f_low, int count,
                                            unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<impedance_point> points;
    const double decades = std::log10(f_low / f_high);
    for (int i = 0; i < count; ++i) {
        const double f = f_high * std::pow(10.0, decades * i / (count - 1));
        const impedance z = model_impedance(model, f, truth);
        points.push_back({f, z.real() * (1.0 + noise(rng)), z.imag() * (1.0 + noise(rng))});
    }
    return points;
}

// The timing spectrum: a Randles cell with CPE and Warburg on the program's
// default sweep, 100 kHz to 10 Hz.
std::vector<impedance_point> timing_spectrum(int count, unsigned seed)
{
    return noisy_spectrum(4, {20.0, 250.0, 2e-5, 0.85, 40.0}, 1e5, 10.0, count, seed);
}

template <typename F>
double median_ms(int rounds, F&& f)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QJsonArray json_list(const std::vector<double>& values)
{
    QJsonArray a;
    for (double v : values)
        a.append(v);
    return a;
}

QJsonArray json_points(const std::vector<impedance_point>& points)
{
    QJsonArray a;
    for (const impedance_point& p : points)
        a.append(QJsonArray{p.frequency, p.z_real, p.z_imag});
    return a;
}

QByteArray json_row(const char* spectrum, circuit_model model,
                    const std::vector<impedance_point>& points, const std::vector<double>& start,
                    const fit_result* fit, const char* set = "synthetic")
{
    QJsonObject row{{"spectrum", spectrum},
                    {"set", set},
                    {"model", static_cast<int>(model)},
                    {"points", json_points(points)},
                    {"start", json_list(start)},
                    {"fitted", fit != nullptr}};
    if (fit) {
        row["params"] = json_list(fit->params);
        row["error"] = fit->error;
        row["converged"] = fit->converged;
        row["iterations"] = fit->iterations;
        row["note"] = fit->note;
        row["undetermined"] = fit->param_names.value(fit->undetermined_param);
    }
    return QJsonDocument(row).toJson(QJsonDocument::Compact);
}

// Spectra that stand for the cells fits have to hold up on: a battery and a
// supercapacitor below 0.1 ohm, dummy cells of R-RC type, and coatings. Each is
// fitted by every model; then the hard cases again with more noise seeds, by
// the models that failed on them (f_high below f_low: stored ascending).
struct table_spectrum {
    const char* name;
    circuit_model model;
    std::vector<double> truth;
    double f_high, f_low;
    int count;
};

const table_spectrum check_table[] = {
    {"battery", 4, {0.015, 0.02, 5.0, 0.6, 0.004}, 1e4, 1e-2, 61},
    {"supercapacitor", 8, {0.015, 2.0, 300.0, 0.02}, 1e4, 1e-2, 61},
    {"dummy-r-rc", 1, {100.0, 1000.0, 1e-6}, 1e5, 0.1, 61},
    {"dummy-r-rc-rc", 5, {100.0, 1000.0, 1e-6, 10000.0, 0.5e-6}, 1e5, 0.1, 61},
    {"dummy-r-rc-fast", 1, {10.0, 100.0, 1e-7}, 1e5, 1.0, 51},
    {"coating-10k", 2, {1200.0, 8000.0, 3e-7, 0.78}, 1e5, 1e-2, 71},
    {"coating-1M", 2, {50.0, 1e6, 1e-9, 0.9}, 1e5, 1e-2, 71},
};

struct hard_case {
    table_spectrum spectrum;
    std::vector<circuit_model> models;
};

const hard_case hard_cases[] = {
    {{"dummy-r-rc-rc-41", 5, {100.0, 1000.0, 1e-6, 10000.0, 0.5e-6}, 1e5, 10.0, 41}, {4, 5}},
    {{"battery-wide", 4, {0.015, 0.02, 5.0, 0.6, 0.004}, 1e5, 0.1, 61}, {4}},
    {{"coating-1M-ascending", 2, {50.0, 1e6, 1e-9, 0.9}, 10.0, 1e5, 41}, {2}},
};

void print_row(const char* name, circuit_model m, const std::vector<impedance_point>& points,
               const char* set = "synthetic")
{
    const fit_result start = initial_guess(m, points);
    const fit_result fit = fit_model(m, points);
    const bool fitted = !fit.params.empty();
    std::printf("%s\n",
                json_row(name, m, points, start.params, fitted ? &fit : nullptr, set).constData());
}

// The fit of the same points in reverse order, and scaled so that the largest
// |Z| is 1e-3, 1e3 and 1e9 ohm: the error divided by the square of the factor
// should be the same.
QJsonArray variant_fits(circuit_model m, const std::vector<impedance_point>& points)
{
    double largest = 0.0;
    for (const impedance_point& p : points)
        largest = std::max(largest, std::hypot(p.z_real, p.z_imag));
    QJsonArray variants;
    const auto add = [&](const char* name, double factor, bool reverse) {
        std::vector<impedance_point> v = points;
        if (reverse)
            std::reverse(v.begin(), v.end());
        for (impedance_point& p : v) {
            p.z_real *= factor;
            p.z_imag *= factor;
        }
        const fit_result fit = fit_model(m, v);
        variants.append(QJsonObject{{"name", name},
                                    {"factor", factor},
                                    {"error", fit.error},
                                    {"converged", fit.converged}});
    };
    add("reversed", 1.0, true);
    for (double top : {1e-3, 1e3, 1e9}) {
        const QByteArray name = "|Z| to " + QByteArray::number(top);
        add(name.constData(), top / largest, false);
    }
    return variants;
}

int print_measured(bool with_variants)
{
    for (const char* name : fit_test::measured_spectrum_files) {
        const auto points = fit_test::measured_spectrum(
            QStringLiteral(ONDV_BENCH_DIR "/../tests/fitting/data"), name);
        if (points.empty()) {
            std::fprintf(stderr, "cannot read the measured spectrum %s\n", name);
            return 1;
        }
        for (circuit_model m = 0; m < circuit_model_count; ++m) {
            const fit_result start = initial_guess(m, points);
            const fit_result fit = fit_model(m, points);
            const bool fitted = !fit.params.empty();
            QJsonObject row = QJsonDocument::fromJson(
                json_row(name, m, points, start.params, fitted ? &fit : nullptr, "measured")).object();
            if (with_variants && fitted)
                row["variants"] = variant_fits(m, points);
            std::printf("%s\n", QJsonDocument(row).toJson(QJsonDocument::Compact).constData());
        }
    }
    return 0;
}

int print_table()
{
    if (const int failed = print_measured(true))
        return failed;
    // Spectra like measured ones, each fitted by every model; the scipy check
    // judges these fits against the best that scipy reaches.
    std::uint64_t realistic_seed = 1000;
    for (const fit_test::realistic_spectrum& s : fit_test::realistic_spectra) {
        const auto points = fit_test::realistic_points(s, realistic_seed++);
        for (circuit_model m = 0; m < circuit_model_count; ++m)
            print_row(s.name, m, points, "realistic");
    }
    unsigned seed = 1;
    for (const table_spectrum& s : check_table) {
        const auto points = noisy_spectrum(s.model, s.truth, s.f_high, s.f_low, s.count, seed++);
        for (circuit_model m = 0; m < circuit_model_count; ++m)
            print_row(s.name, m, points);
    }
    for (const hard_case& h : hard_cases) {
        const table_spectrum& s = h.spectrum;
        for (unsigned hard_seed = 1; hard_seed <= 4; ++hard_seed) {
            const auto points = noisy_spectrum(s.model, s.truth, s.f_high, s.f_low, s.count, 100 + hard_seed);
            const QByteArray name = QByteArray(s.name) + "/" + QByteArray::number(hard_seed);
            for (circuit_model m : h.models)
                print_row(name.constData(), m, points);
        }
    }
    return 0;
}

// Median milliseconds of scipy's fits, per spectrum: every model of
// models fitted to each spectrum once, each from the engine's start values,
// the median over rounds of all of them one after the other. Empty when no
// python3 with scipy is at hand (the system's own interpreter is tried after
// the first one on the path).
struct timed_spectrum {
    const char* name;
    std::vector<impedance_point> points;
};

std::vector<double> scipy_ms(const std::vector<circuit_model>& models,
                             const std::vector<timed_spectrum>& spectra, int rounds)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    for (const timed_spectrum& s : spectra) {
        for (circuit_model m : models) {
            file.write(json_row(s.name, m, s.points, initial_guess(m, s.points).params, nullptr));
            file.write("\n");
        }
    }
    file.flush();
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        const QByteArray command = QByteArray(python) + " \"" ONDV_BENCH_DIR "/scipy_fit_check.py\" --time \""
                                   + file.fileName().toLocal8Bit() + "\" "
                                   + QByteArray::number(rounds) + " 2>/dev/null";
        FILE* pipe = popen(command.constData(), "r");
        if (!pipe)
            continue;
        std::vector<double> ms(spectra.size(), -1.0);
        bool read = true;
        for (double& v : ms)
            read = read && std::fscanf(pipe, "%lf", &v) == 1;
        if (pclose(pipe) == 0 && read)
            return ms;
    }
    return {};
}

void print_figure(const char* what, double ms, double budget_ms)
{
    std::printf("%-34s %10.2f ms   budget %8.0f ms   %s\n", what, ms, budget_ms,
                ms <= budget_ms ? "within" : "OVER BUDGET");
}

}  // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quiet);
    const std::string_view option = argc > 1 ? argv[1] : "";
    if (option == "--table")
        return print_table();
    if (option == "--measured")
        return print_measured(false);
    const bool skip_large = option == "--quick";

    const auto p41 = timing_spectrum(41, 7);
    volatile double sink = 0.0;
    const auto all_models = [&](const std::vector<impedance_point>& points) {
        const auto scores = fit_all_models(points);
        sink = sink + (scores.empty() ? 0.0 : scores.front().aic);
    };
    if (option == "--once") {
        if (argc > 2) {
            const auto points = fit_test::measured_spectrum(
                QStringLiteral(ONDV_BENCH_DIR "/../tests/fitting/data"), argv[2]);
            if (points.empty()) {
                std::fprintf(stderr, "cannot read the measured spectrum %s\n", argv[2]);
                return 1;
            }
            all_models(points);
        } else {
            all_models(p41);
        }
        return 0;
    }

    // The measured spectra, each ranked by fit_all_models beside scipy
    // fitting the same twelve models to the same points.
    std::vector<timed_spectrum> spectra;
    for (const char* name : fit_test::measured_spectrum_files) {
        spectra.push_back({name, fit_test::measured_spectrum(
                                     QStringLiteral(ONDV_BENCH_DIR "/../tests/fitting/data"), name)});
        if (spectra.back().points.empty()) {
            std::fprintf(stderr, "cannot read the measured spectrum %s\n", name);
            return 1;
        }
    }
    const auto engine_ms = [&] {
        std::vector<double> ms;
        for (const timed_spectrum& s : spectra)
            ms.push_back(median_ms(11, [&] { all_models(s.points); }));
        return ms;
    };
    std::vector<circuit_model> every_model;
    for (circuit_model m = 0; m < circuit_model_count; ++m)
        every_model.push_back(m);
    const std::vector<double> engine_before = engine_ms();
    const std::vector<double> scipy_spectra = scipy_ms(every_model, spectra, 5);
    // Once more after scipy, in case the machine's load changed meanwhile;
    // the slower of the two counts.
    const std::vector<double> engine_after = engine_ms();

    std::printf("fit_all_models on the measured spectra (tests/fitting/data), median of 11 rounds;\n"
                "reference: scipy's least_squares (trf, x_scale \"jac\", its default ftol, xtol,\n"
                "gtol and max_nfev, the same bounds) fitting the same twelve models to the same\n"
                "points, once each from the engine's start values, median of 5 rounds;\n"
                "the engine fits the twelve models side by side on up to %d threads\n",
                QThread::idealThreadCount());
    std::printf("%-26s %6s %12s %12s %9s\n", "spectrum", "points", "engine ms", "scipy ms", "ratio");
    std::vector<double> ratios;
    for (std::size_t i = 0; i < spectra.size(); ++i) {
        const double engine = std::max(engine_before[i], engine_after[i]);
        const double scipy = i < scipy_spectra.size() ? scipy_spectra[i] : -1.0;
        if (scipy > 0.0)
            ratios.push_back(scipy / engine);
        std::printf("%-26s %6zu %12.2f %12.2f %8.1f x\n", spectra[i].name, spectra[i].points.size(),
                    engine, scipy, scipy > 0.0 ? scipy / engine : 0.0);
    }
    if (ratios.size() == spectra.size()) {
        std::sort(ratios.begin(), ratios.end());
        const std::size_t h = ratios.size() / 2;
        const double median = ratios.size() % 2 ? ratios[h] : 0.5 * (ratios[h - 1] + ratios[h]);
        std::printf("%-34s %10.1f x      budget at least 10 x  %s   (range %.1f-%.1f x)\n",
                    "scipy / fit_all_models, median:", median,
                    median >= 10.0 ? "within" : "BELOW BUDGET", ratios.front(), ratios.back());
    } else {
        std::printf("scipy reference: not measured (no python3 with numpy and scipy found)\n");
    }

    const double all41 = median_ms(41, [&] { all_models(p41); });
    const double model4 = median_ms(101, [&] { sink = sink + fit_model(4, p41).error; });
    const std::vector<double> start4 = initial_guess(4, p41).params;
    const double refine4 =
        median_ms(101, [&] { sink = sink + levenberg_marquardt(4, start4, p41).error; });
    const std::vector<double> scipy4 = scipy_ms({4}, {{"timing", p41}}, 21);
    std::printf("\nmedian of many rounds, 41 points (100 kHz to 10 Hz, Randles-CPE-Warburg data)\n");
    std::printf("%-34s %10.2f ms\n", "fit_all_models, 41 points:", all41);
    std::printf("%-34s %10.2f ms\n", "fit_model(4), 41 points:", model4);
    std::printf("%-34s %10.3f ms\n", "refinement of model 4 alone:", refine4);
    if (!scipy4.empty()) {
        std::printf("%-34s %10.2f ms\n", "scipy least_squares, model 4:", scipy4.front());
        std::printf("%-34s %10.1f x\n", "scipy model 4 / refinement:", scipy4.front() / refine4);
    }

    for (circuit_model m = 0; m < circuit_model_count; ++m) {
        const double t = median_ms(21, [&] { sink = sink + fit_model(m, p41).error; });
        std::printf("  fit_model(%2u), 41 points:        %10.2f ms\n", m, t);
    }

    if (!skip_large) {
        const auto p5000 = timing_spectrum(5000, 11);
        const double all5000 = median_ms(5, [&] { all_models(p5000); });
        print_figure("fit_all_models, 5000 points:", all5000, 1000.0);
    }
    return 0;
}
