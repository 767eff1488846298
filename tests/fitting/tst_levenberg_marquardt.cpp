// The Levenberg-Marquardt loop: its ends, damping schedule, the damped and
// bounded system each pass solves in the fit's own coordinates, Jacobian
// steps, result printing, fit_model's starts and log, and fits that ran off
// reported as not converged.

#include "common/test_main.h"
#include "common/test_support.h"
#include "fit_test_support.h"
#include "fitting/fit_engine.h"
#include "realistic_spectra.h"

#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

using params_t = std::vector<double>;
Q_DECLARE_METATYPE(params_t)

namespace {

constexpr double largest = std::numeric_limits<double>::max();

bool same_bits(double a, double b)
{
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

std::vector<impedance_point> noisy(circuit_model m, const std::vector<double>& p,
                                   std::uint64_t seed)
{
    return fit_test::with_noise(fit_test::model_spectrum(m, p, fit_test::default_sweep()), 0.01,
                                seed);
}

struct pass_record {
    int pass;
    double lambda;
    std::vector<double> params, delta, candidate;
    double error, candidate_error;
    bool accepted;
};

std::vector<pass_record> record(circuit_model m, const std::vector<double>& start,
                                const std::vector<impedance_point>& points, fit_result* out)
{
    std::vector<pass_record> passes;
    const fit_result r = levenberg_marquardt(m, start, points, [&](const lm_pass_info& i) {
        passes.push_back({i.pass, i.lambda, {i.params.begin(), i.params.end()},
                          {i.delta.begin(), i.delta.end()},
                          {i.candidate.begin(), i.candidate.end()}, i.error, i.candidate_error,
                          i.accepted});
    });
    if (out)
        *out = r;
    return passes;
}

bool positive_kind(circuit_model m, std::size_t j)
{
    return !std::isfinite(parameter_upper_bound(m, j));
}

// The system a pass solves at params: A = J^T J + lambda D, b = -J^T r, with
// J the models' derivatives, by ln p for a positive parameter (its column
// multiplied by p).
struct damped_system {
    Eigen::MatrixXd A;
    Eigen::VectorXd b;

    damped_system(circuit_model m, const std::vector<double>& params, double lambda,
                  const std::vector<impedance_point>& points)
    {
        Eigen::MatrixXd J(2 * Eigen::Index(points.size()), Eigen::Index(params.size()));
        if (!residual_derivatives_into(m, params, points, J.data()))
            J = numerical_jacobian(m, params, points);
        for (std::size_t j = 0; j < params.size(); ++j) {
            if (positive_kind(m, j))
                J.col(Eigen::Index(j)) *= params[j];
        }
        const Eigen::MatrixXd JtJ = J.transpose() * J;
        Eigen::VectorXd D;
        lm_damping_scale(JtJ, D);
        A = JtJ;
        A.diagonal() += lambda * D;
        b = -J.transpose() * residual_vector(m, params, points);
    }
    // Whether row i of A delta = b holds, to rounding.
    bool row_solved(const std::vector<double>& delta, Eigen::Index i) const
    {
        double sum = -b[i], size = std::abs(b[i]);
        for (Eigen::Index j = 0; j < A.cols(); ++j) {
            sum += A(i, j) * delta[std::size_t(j)];
            size += std::abs(A(i, j) * delta[std::size_t(j)]);
        }
        return std::abs(sum) <= 1e-7 * size;
    }
    // Element i of the solution without any bound.
    double free_step(Eigen::Index i) const
    {
        return Eigen::VectorXd(A.ldlt().solve(b))[i];
    }
};

}  // namespace

class tst_levenberg_marquardt : public QObject {
    Q_OBJECT
private slots:
    void empty_start();
    void empty_points();
    void unknown_model_ends_after_14_rejected_passes();
    void step_towards_zero_is_a_factor();
    void passes_follow_the_damping_schedule();
    void damping_scale_is_the_diagonal_with_1_for_a_dead_column();
    void parameters_stay_inside_their_bounds();
    void converges_in_the_first_pass_with_iterations_0();
    void jacobian_steps();
    void an_observer_changes_no_fit_data();
    void an_observer_changes_no_fit();
    void step_acceptance_treats_non_finite_error_as_infinity();
    void damping_never_underflows();
    void print_data();
    void print();
    void fit_model_logs_result_and_duration();
    void fit_model_of_unknown_or_empty();
    void fit_model_keeps_the_best_of_its_starts();
    void fits_that_ran_off_are_reported_data();
    void fits_that_ran_off_are_reported();
    void fit_model_skips_unusable_points();
    void fit_model_leaves_models_the_points_cannot_determine();
};

void tst_levenberg_marquardt::empty_start()
{
    fit_test::log_capture log;
    const fit_result r = levenberg_marquardt(1, {}, noisy(1, {30, 400, 1e-5}, 1));
    QCOMPARE(log.messages, QStringList{"HATA: Başlangıç parametreleri boş!"});
    QVERIFY(r.params.empty());
    QVERIFY(r.param_names.isEmpty());
    QVERIFY(r.ranges.empty());
    QCOMPARE(r.model, 1);
    QCOMPARE(r.error, largest);
    QCOMPARE(r.iterations, 0);
    QVERIFY(!r.converged);
}

void tst_levenberg_marquardt::empty_points()
{
    fit_test::log_capture log;
    const std::vector<double> start{1000, 1e-7};
    const fit_result r = levenberg_marquardt(0, start, {});
    QCOMPARE(log.messages, QStringList{"HATA: İmpedans verisi yok!"});
    QCOMPARE(r.params, start);
    QCOMPARE(r.param_names, (QStringList{"R", "C"}));
    QCOMPARE(r.error, largest);
    QCOMPARE(r.iterations, 0);
    QVERIFY(!r.converged);
}

void tst_levenberg_marquardt::unknown_model_ends_after_14_rejected_passes()
{
    const auto points = noisy(0, {1000, 1e-7}, 2);
    fit_result r;
    const std::vector<double> start{3, 4};
    const auto passes = record(12, start, points, &r);
    QCOMPARE(passes.size(), std::size_t(14));
    double lambda = 0.001;
    for (const pass_record& p : passes) {
        QVERIFY(!p.accepted);
        ONDV_COMPARE_FUZZY(p.lambda, lambda, 1e-12);
        lambda *= 10;
    }
    QCOMPARE(r.params, start);
    QVERIFY(r.param_names.isEmpty());
    QCOMPARE(r.iterations, 0);
    QVERIFY(!r.converged);
    // The zero model's error: the squared magnitudes of the data.
    double expected = 0;
    for (const impedance_point& p : points)
        expected += p.z_real * p.z_real + p.z_imag * p.z_imag;
    ONDV_COMPARE_FUZZY(r.error, expected, 1e-12);
}

void tst_levenberg_marquardt::step_towards_zero_is_a_factor()
{
    // Data whose best Rs is -3: from Rs = 2 the step heads below 0. It lowers
    // Rs by the factor e^delta instead, and the others are solved with it;
    // pass after pass Rs goes on towards 0 without reaching it.
    const auto points = fit_test::model_spectrum(1, {-3, 400, 1e-5}, fit_test::default_sweep());
    const std::vector<double> start{2, 400, 1e-5};
    fit_result r;
    const auto passes = record(1, start, points, &r);
    QVERIFY(!passes.empty());
    QVERIFY(passes[0].delta[0] < -1.0);
    QCOMPARE(passes[0].candidate[0], 2 * std::exp(passes[0].delta[0]));
    const damped_system sys(1, passes[0].params, passes[0].lambda, points);
    for (Eigen::Index i : {0, 1, 2})
        QVERIFY2(sys.row_solved(passes[0].delta, i), qPrintable(QString("row %1").arg(i)));
    double previous = start[0];
    for (const pass_record& p : passes) {
        QVERIFY(p.candidate[0] > 0);
        if (p.accepted) {
            QVERIFY(p.candidate[0] < previous);
            previous = p.candidate[0];
        }
    }
    QVERIFY2(r.params[0] < 1e-3, qPrintable(QString::number(r.params[0])));
}

void tst_levenberg_marquardt::passes_follow_the_damping_schedule()
{
    struct fixture {
        circuit_model model;
        std::vector<impedance_point> points;
        std::vector<double> start;
    };
    fit_test::log_capture quiet;
    // A transmission-line electrode fitted by Randles-CPE-Warburg from a start
    // whose exponent the steps push below 0.
    const auto electrode = fit_test::realistic_points(fit_test::realistic_spectrum_named("transmission-line"), 1006);
    std::vector<double> electrode_start = initial_guess(4, electrode).params;
    electrode_start[2] *= 0.01;
    electrode_start[3] = 0.3;
    const fixture fixtures[] = {
        {4, noisy(4, {20, 250, 2e-5, 0.85, 40}, 9), {10, 100, 1e-6, 0.8, 100}},
        {1, noisy(1, {30, 400, 1e-5}, 9), {10, 1000, 1e-6}},
        // A capacitance seven decades off: its steps are shortened to ln 100.
        {1, noisy(1, {30, 400, 1e-5}, 9), {10, 1000, 1e-12}},
        {5, noisy(5, {15, 120, 1e-6, 600, 1e-4}, 9), {10, 100, 1e-7, 500, 1e-5}},
        {1, noisy(1, {-3, 400, 1e-5}, 9), {2, 400, 1e-5}},
        // A Randles cell fitted with a CPE: the exponent presses against 1.
        {2, noisy(1, {30, 400, 1e-5}, 9), {10, 1000, 1e-6, 0.8}},
        // Two arcs fitted with two CPEs from a poor start.
        {10, noisy(4, {20, 250, 2e-5, 0.85, 40}, 9), {25, 13, 6e-5, 0.95, 52, 6e-6, 0.7}},
        {4, electrode, electrode_start},
    };
    int rejected = 0, accepted = 0, shortened = 0, at_upper = 0, exponent_halved = 0,
        exponent_shortened = 0;
    for (const fixture& fx : fixtures) {
        fit_result r;
        const auto passes = record(fx.model, fx.start, fx.points, &r);
        QVERIFY(!passes.empty());
        double lambda = 0.001;
        std::vector<double> params = fx.start;
        std::vector<double> last_accepted = fx.start;
        for (std::size_t i = 0; i < passes.size(); ++i) {
            const pass_record& p = passes[i];
            QCOMPARE(p.pass, int(i));
            QCOMPARE(p.lambda, lambda);
            QCOMPARE(p.params, params);
            const damped_system sys(fx.model, params, lambda, fx.points);
            for (std::size_t j = 0; j < params.size(); ++j) {
                const double upper = parameter_upper_bound(fx.model, j);
                const double d = p.delta[j];
                const Eigen::Index row = Eigen::Index(j);
                // A parameter whose step goes too far takes a shortened step
                // for this pass; every other one solves its row of the damped
                // system.
                if (sys.row_solved(p.delta, row)) {
                } else if (positive_kind(fx.model, j) && std::abs(d) == std::log(100.0)) {
                    ++shortened;
                } else if (!positive_kind(fx.model, j) && d == upper - params[j]) {
                    ++at_upper;
                } else if (!positive_kind(fx.model, j) && d == -0.5 * params[j]) {
                    ++exponent_halved;
                } else if (!positive_kind(fx.model, j) && std::abs(d) == 0.2) {
                    ++exponent_shortened;
                } else {
                    QFAIL(qPrintable(QString("pass %1, parameter %2").arg(i).arg(j)));
                }
                // Positive parameters: lowered by e^delta, raised by 1 + delta.
                const double expected = positive_kind(fx.model, j)
                                            ? params[j] * (d < 0 ? std::exp(d) : 1 + d)
                                            : std::min(params[j] + d, upper);
                QCOMPARE(p.candidate[j], expected);
                QVERIFY(p.candidate[j] > 0 && p.candidate[j] <= upper);
            }
            QCOMPARE(p.accepted, p.error > p.candidate_error);
            if (p.accepted) {
                ++accepted;
                lambda *= 0.1;
                params = p.candidate;
                last_accepted = p.candidate;
            } else {
                ++rejected;
                lambda *= 10;
            }
        }
        const pass_record& last = passes.back();
        QCOMPARE(r.params, last_accepted);
        if (r.converged) {
            QVERIFY(last.accepted);
            QCOMPARE(r.iterations, last.pass);
            QVERIFY(std::abs(last.error - last.candidate_error) / last.error < 1e-10);
            QCOMPARE(r.error, last.candidate_error);
        } else {
            QCOMPARE(r.iterations, 0);
            QVERIFY(passes.size() == 500 || (!last.accepted && lambda > 1e10));
        }
    }
    // The fixtures exercise both outcomes and every bound; an exponent pushed
    // below 0 moves half way there instead of staying where it is.
    QVERIFY(accepted > 0 && rejected > 0);
    QVERIFY(shortened > 0);
    QVERIFY(at_upper > 0);
    QVERIFY(exponent_halved > 0);
    QVERIFY(exponent_shortened > 0);
}

void tst_levenberg_marquardt::damping_scale_is_the_diagonal_with_1_for_a_dead_column()
{
    Eigen::MatrixXd JtJ(3, 3);
    JtJ << 4e22, 0, 1e5, 0, 0, 0, 1e5, 0, 1e-8;
    Eigen::VectorXd scale;
    lm_damping_scale(JtJ, scale);
    QCOMPARE(scale[0], 4e22);
    QCOMPARE(scale[1], 1.0);
    QCOMPARE(scale[2], 1e-8);
}

void tst_levenberg_marquardt::parameters_stay_inside_their_bounds()
{
    // A pure resistor fitted with a CPE: without the bound n ran to 1.67 and
    // beyond. A start above the bound begins at it.
    std::vector<impedance_point> resistor;
    fit_test::gaussian g(3);
    for (double f : fit_test::default_sweep())
        resistor.push_back({f, 100 * (1 + 0.01 * g.next()), 0.01 * g.next()});
    fit_result r;
    const auto passes = record(2, {10, 90, 1e-6, 1.5}, resistor, &r);
    QCOMPARE(passes.front().params[3], 1.0);
    for (const pass_record& p : passes) {
        for (std::size_t j = 0; j < p.candidate.size(); ++j)
            QVERIFY(p.candidate[j] > 0 && p.candidate[j] <= parameter_upper_bound(2, j));
    }
    QVERIFY(r.params[3] > 0 && r.params[3] <= 1);
    fit_test::log_capture quiet;
    const fit_result fitted = fit_model(2, resistor);
    QVERIFY(fitted.params[3] > 0 && fitted.params[3] <= 1);
    // Rs + Rct carries the resistance.
    QVERIFY(std::abs(fitted.params[0] + fitted.params[1] - 100) < 1);
}

void tst_levenberg_marquardt::converges_in_the_first_pass_with_iterations_0()
{
    const auto points = noisy(0, {1000, 1e-7}, 4);
    const fit_result best = levenberg_marquardt(0, std::vector<double>{900, 1.2e-7}, points);
    QVERIFY(best.converged);
    // A start a hair away from the optimum: the first step is accepted and
    // changes the error by far less than 1e-10 relative.
    const std::vector<double> start{best.params[0] * (1 + 1e-8), best.params[1] * (1 - 1e-8)};
    fit_result r;
    const auto passes = record(0, start, points, &r);
    QCOMPARE(passes.size(), std::size_t(1));
    QVERIFY(passes[0].accepted);
    QVERIFY(r.converged);
    QCOMPARE(r.iterations, 0);
}

void tst_levenberg_marquardt::jacobian_steps()
{
    const std::vector<impedance_point> points{{300, 0, 0}, {3000, 0, 0}};
    const auto diff_column = [&](circuit_model m, std::vector<double> p, std::size_t j, double h) {
        const Eigen::VectorXd r0 = residual_vector(m, p, points);
        p[j] += h;
        return Eigen::VectorXd((residual_vector(m, p, points) - r0) / h);
    };

    // At C = 0 the step is 1e-9.
    const std::vector<double> at_zero{1000, 0};
    const Eigen::MatrixXd J0 = numerical_jacobian(0, at_zero, points);
    QCOMPARE(J0.rows(), 4);
    QCOMPARE(J0.cols(), 2);
    const Eigen::VectorXd expect0 = diff_column(0, at_zero, 1, 1e-9);
    const Eigen::VectorXd other0 = diff_column(0, at_zero, 1, 1e-6);
    QVERIFY((expect0 - other0).norm() > 1e-3 * expect0.norm());
    QVERIFY((J0.col(1) - expect0).norm() <= 1e-12 * expect0.norm());

    // At a negative value the step is negative: 1e-6 times the value.
    const std::vector<double> negative{-2000, 3e-6};
    const Eigen::MatrixXd J1 = numerical_jacobian(0, negative, points);
    for (std::size_t j = 0; j < 2; ++j) {
        const Eigen::VectorXd expect = diff_column(0, negative, j, negative[j] * 1e-6);
        const Eigen::VectorXd other = diff_column(0, negative, j, -negative[j] * 1e-6);
        QVERIFY((expect - other).norm() > 1e-8 * expect.norm());
        QVERIFY((J1.col(Eigen::Index(j)) - expect).norm() <= 1e-12 * expect.norm());
    }

    // An exponent at its upper bound of 1 is stepped backwards: beyond 1 the
    // dual-CPE impedance holds it at 1 and a forward difference would read 0.
    const std::vector<double> at_bound{5, 100, 1e-5, 1.0, 300, 1e-4, 0.8};
    const Eigen::MatrixXd J2 = numerical_jacobian(10, at_bound, points);
    QCOMPARE(diff_column(10, at_bound, 3, 1e-6).norm(), 0.0);
    const Eigen::VectorXd backward = diff_column(10, at_bound, 3, -1e-6);
    QVERIFY(backward.norm() > 0);
    QVERIFY((J2.col(3) - backward).norm() <= 1e-12 * backward.norm());
}

// Without an observer a step's evaluation stops where its error has passed
// the current one, and the derivatives come from what the taken step's
// residuals kept; with one every pass is computed whole. The fits must be
// the same to the last bit, rejected steps and all.
void tst_levenberg_marquardt::an_observer_changes_no_fit_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<params_t>("truth");
    QTest::addColumn<params_t>("start");
    QTest::newRow("2 randles-cpe") << 2 << params_t{20, 250, 2e-5, 0.85} << params_t{60, 25, 2e-4, 0.6};
    QTest::newRow("4 randles-cpe-warburg")
        << 4 << params_t{20, 250, 2e-5, 0.85, 40} << params_t{200, 10, 1e-3, 0.5, 2};
    QTest::newRow("6 gerischer") << 6 << params_t{10, 300, 50, 1e-6} << params_t{30, 30, 500, 1e-5};
    QTest::newRow("8 line") << 8 << params_t{5, 40, 1e-6, 100} << params_t{15, 400, 1e-5, 10};
    QTest::newRow("9 line-warburg") << 9 << params_t{5, 400, 1e-5, 3, 30} << params_t{15, 40, 1e-4, 9, 300};
    QTest::newRow("10 dual-cpe") << 10 << params_t{10, 100, 1e-6, 0.9, 1000, 1e-4, 0.7}
                                 << params_t{100, 10, 1e-3, 0.5, 10000, 1e-7, 0.5};
}

void tst_levenberg_marquardt::an_observer_changes_no_fit()
{
    QFETCH(int, model);
    QFETCH(params_t, truth);
    QFETCH(params_t, start);
    const auto m = static_cast<circuit_model>(model);
    const auto points = noisy(m, truth, 5);
    fit_result watched;
    const std::vector<pass_record> passes = record(m, start, points, &watched);
    QVERIFY(std::any_of(passes.begin(), passes.end(), [](const pass_record& p) { return !p.accepted; }));
    const fit_result plain = levenberg_marquardt(m, start, points);
    QVERIFY(same_bits(plain.error, watched.error));
    QCOMPARE(plain.params.size(), watched.params.size());
    for (std::size_t j = 0; j < plain.params.size(); ++j)
        QVERIFY(same_bits(plain.params[j], watched.params[j]));
    QCOMPARE(plain.iterations, watched.iterations);
    QCOMPARE(plain.converged, watched.converged);
}

void tst_levenberg_marquardt::step_acceptance_treats_non_finite_error_as_infinity()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QVERIFY(lm_step_accepted(2.0, 1.0));
    QVERIFY(!lm_step_accepted(1.0, 1.0));
    QVERIFY(!lm_step_accepted(1.0, 2.0));
    QVERIFY(!lm_step_accepted(1.0, nan));
    QVERIFY(lm_step_accepted(nan, 1.0));
    QVERIFY(lm_step_accepted(inf, 1e300));
    QVERIFY(!lm_step_accepted(nan, nan));
    QVERIFY(!lm_step_accepted(nan, inf));
    QVERIFY(!lm_step_accepted(inf, inf));
}

void tst_levenberg_marquardt::damping_never_underflows()
{
    QCOMPARE(lm_lambda_after_accept(0.001), 0.001 * 0.1);
    double lambda = 0.001;
    for (int i = 0; i < 500; ++i) {
        lambda = lm_lambda_after_accept(lambda);
        QVERIFY(lambda >= 1e-300);
    }
    QCOMPARE(lambda, 1e-300);
    // After the floor, rejections still raise it.
    QVERIFY(lambda * 10 > lambda);
}

void tst_levenberg_marquardt::print_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("line");

    QTest::newRow("R") << "R" << 1000.0 << "\"R\" = 1000 \" Ω\"";
    QTest::newRow("C in microfarads") << "C" << 1e-7 << "\"C\" = 0.1 \" µF\"";
    QTest::newRow("Cdl") << "Cdl" << 2.5e-5 << "\"Cdl\" = 25 \" µF\"";
    QTest::newRow("Rct1") << "Rct1" << 12.5 << "\"Rct1\" = 12.5 \" Ω\"";
    QTest::newRow("Rion") << "Rion" << 7.0 << "\"Rion\" = 7 \" Ω\"";
    QTest::newRow("ri") << "ri" << 3.0 << "\"ri\" = 3 \" Ω\"";
    QTest::newRow("rct") << "rct" << 3.0 << "\"rct\" = 3 \" Ω\"";
    QTest::newRow("cdl") << "cdl" << 1e-6 << "\"cdl\" = 1 \" µF\"";
    QTest::newRow("W") << "W" << 40.0 << "\"W\" = 40 \" Ω·s^(-1/2)\"";
    QTest::newRow("Q") << "Q" << 2e-5 << "\"Q\" = 2e-05 \" S·s^n\"";
    QTest::newRow("q") << "q" << 2e-5 << "\"q\" = 2e-05 \" S·s^n\"";
    QTest::newRow("L") << "L" << 0.5 << "\"L\" = 0.5 \" cm\"";
    QTest::newRow("D") << "D" << 1e-5 << "\"D\" = 1e-05 \" cm²/s\"";
    QTest::newRow("Q1 has no unit") << "Q1" << 1e-5 << "\"Q1\" = 1e-05 \"\"";
    QTest::newRow("n") << "n" << 0.85 << "\"n\" = 0.85 \"\"";
    QTest::newRow("k") << "k" << 628.3 << "\"k\" = 628.3 \"\"";
}

void tst_levenberg_marquardt::print()
{
    QFETCH(QString, name);
    QFETCH(double, value);
    QFETCH(QString, line);
    fit_result r;
    r.params = {value};
    r.param_names = {name};
    r.error = largest;
    fit_test::log_capture log;
    r.print();
    QCOMPARE(log.messages, (QStringList{"\n=== FIT SONUÇLARI ===", line, "Error: 1.79769e+308",
                                        "Converged: NO"}));
}

void tst_levenberg_marquardt::fit_model_logs_result_and_duration()
{
    const auto points = noisy(0, {1000, 1e-7}, 5);
    fit_test::log_capture log;
    const fit_result r = fit_model(0, points);
    QCOMPARE(log.messages.size(), 6);
    QCOMPARE(log.messages[0], QString("\n=== FIT SONUÇLARI ==="));
    QCOMPARE(log.messages[1], QString("\"R\" = %1 \" Ω\"").arg(QString::number(r.params[0], 'g', 6)));
    QCOMPARE(log.messages[2],
             QString("\"C\" = %1 \" µF\"").arg(QString::number(r.params[1] * 1e6, 'g', 6)));
    QCOMPARE(log.messages[3], QString("Error: %1").arg(QString::number(r.error, 'g', 6)));
    QCOMPARE(log.messages[4], QString(r.converged ? "Converged: YES" : "Converged: NO"));
    QVERIFY(QRegularExpression("^Süre: \\d+ ms$").match(log.messages[5]).hasMatch());
}

void tst_levenberg_marquardt::fit_model_of_unknown_or_empty()
{
    {
        fit_test::log_capture log;
        const fit_result r = fit_model(12, noisy(0, {1000, 1e-7}, 6));
        QCOMPARE(log.messages.mid(0, 2), (QStringList{"HATA: Bilinmeyen model!",
                                                      "HATA: Başlangıç parametreleri boş!"}));
        QCOMPARE(log.messages.mid(2, 3), (QStringList{"\n=== FIT SONUÇLARI ===",
                                                      "Error: 1.79769e+308", "Converged: NO"}));
        QVERIFY(r.params.empty());
        QCOMPARE(r.model, 12);
    }
    {
        fit_test::log_capture log;
        const fit_result r = fit_model(3, {});
        QCOMPARE(log.messages.mid(0, 2),
                 (QStringList{"HATA: Veri yok!", "HATA: Başlangıç parametreleri boş!"}));
        QVERIFY(r.params.empty());
        QCOMPARE(r.error, largest);
    }
    {
        // Model 0 needs no data for its start values; the fit then reports the
        // missing points and keeps the start.
        fit_test::log_capture log;
        const fit_result r = fit_model(0, {});
        QCOMPARE(log.messages.first(), QString("HATA: İmpedans verisi yok!"));
        QCOMPARE(r.params, (std::vector<double>{10, 1e-12}));
        QCOMPARE(r.error, largest);
        QVERIFY(!r.converged);
    }
}

void tst_levenberg_marquardt::fit_model_keeps_the_best_of_its_starts()
{
    const auto points = noisy(4, {20, 250, 2e-5, 0.85, 40}, 7);
    fit_test::log_capture quiet;
    for (circuit_model m = 0; m < circuit_model_count; ++m) {
        const std::vector<std::vector<double>> starts = fit_starts(m, points);
        // The start values first, then the grid's next candidates, ..., and
        // the start read off the plot; for the two-CPE models last the two-RC
        // grid's best with both exponents 1.
        QVERIFY(starts.size() >= 2);
        QCOMPARE(starts.front(), initial_guess(m, points).params);
        const std::size_t read_off = m >= 10 ? starts.size() - 2 : starts.size() - 1;
        QCOMPARE(starts[read_off], read_off_start(m, points));
        if (m >= 10) {
            const std::vector<double> rc = initial_guess(5, points).params;
            QCOMPARE(starts.back(), (std::vector<double>{rc[0], rc[1], rc[2], 1, rc[3], rc[4], 1}));
        }
        fit_result best;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            fit_result fit = levenberg_marquardt(m, starts[i], points);
            if (i == 0 || fit.error < best.error)
                best = fit;
        }
        // fit_model goes on from the best start's fit (the corners beside it,
        // its settling): never above it, and that fit itself, bit for bit,
        // where nothing lowers it. Its converged is its own judgement.
        const fit_result r = fit_model(m, points);
        QCOMPARE(r.params.size(), best.params.size());
        QVERIFY2(r.error <= best.error, qPrintable(QString("model %1").arg(m)));
        if (same_bits(r.error, best.error)) {
            for (std::size_t i = 0; i < r.params.size(); ++i)
                QVERIFY(same_bits(r.params[i], best.params[i]));
            QCOMPARE(r.iterations, best.iterations);
        }
        // A note says why it did not converge, or which parameter the data
        // do not determine.
        QCOMPARE(r.converged && r.undetermined_param < 0, r.note.isEmpty());
        QVERIFY(r.ranges.empty());
        QCOMPARE(r.param_names, model_parameter_names(m));
    }
}

void tst_levenberg_marquardt::fits_that_ran_off_are_reported_data()
{
    QTest::addColumn<uint>("data_model");
    QTest::addColumn<params_t>("truth");
    QTest::addColumn<uint>("model");
    QTest::addColumn<QString>("undetermined");

    // Gerischer fitted to a Randles cell: the best fit takes the rate far
    // above every frequency, where the element is a plain resistor.
    QTest::newRow("rate far above the data") << 1u << params_t{30, 400, 1e-5} << 6u << "k";
    // Two RC arcs fitted to a plain 100 ohm resistor: a branch collapses.
    QTest::newRow("branch collapsed") << 0u << params_t{100, 1e-15} << 5u << "C1";
    QTest::newRow("the model that made the data") << 1u << params_t{30, 400, 1e-5} << 1u << "";
}

// A fit that ran off is at its minimum all the same: converged, with the
// parameter the data do not determine named.
void tst_levenberg_marquardt::fits_that_ran_off_are_reported()
{
    QFETCH(uint, data_model);
    QFETCH(params_t, truth);
    QFETCH(uint, model);
    QFETCH(QString, undetermined);
    const auto points = noisy(data_model, truth, 11);
    fit_test::log_capture log;
    const fit_result r = fit_model(model, points);
    QVERIFY2(r.converged, qPrintable(r.note));
    QVERIFY(log.contains("Converged: YES"));
    QCOMPARE(r.param_names.value(r.undetermined_param), undetermined);
    QCOMPARE(r.note.startsWith("UYARI: " + undetermined + " = "), !undetermined.isEmpty());
    // It stays the lowest fit found, and is ranked as such.
    fit_test::log_capture quiet;
    for (const std::vector<double>& start : fit_starts(model, points))
        QVERIFY(levenberg_marquardt(model, start, points).error >= r.error);
}

void tst_levenberg_marquardt::fit_model_skips_unusable_points()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto clean = noisy(1, {30, 400, 1e-5}, 8);
    auto dirty = clean;
    dirty.insert(dirty.begin() + 10, {0.0, 100, -100});
    dirty.insert(dirty.begin() + 20, {50.0, 100, nan});

    fit_test::log_capture log;
    const fit_result a = fit_model(1, dirty);
    QCOMPARE(log.count("UYARI: 2 geçersiz nokta atlandı (frekans 0 veya altında ya da sonlu "
                       "olmayan değer)"),
             1);
    const fit_result b = fit_model(1, clean);
    QCOMPARE(a.params, b.params);
    QVERIFY(same_bits(a.error, b.error));
    QVERIFY(std::isfinite(a.error));
    // The fit alone skips them as well.
    const fit_result c = levenberg_marquardt(1, b.params, dirty);
    QVERIFY(std::isfinite(c.error));
}

void tst_levenberg_marquardt::fit_model_leaves_models_the_points_cannot_determine()
{
    // Two points give four residuals: five parameters fit them exactly (the fit
    // used to report n = 20 with error 0).
    const std::vector<impedance_point> two{{1000, 30, -10}, {10, 80, -30}};
    {
        fit_test::log_capture log;
        const fit_result r = fit_model(4, two);
        QCOMPARE(log.messages.first(),
                 QString("UYARI: RANDLES-CPE-WARBURG modeli uydurulmadı: 2 nokta 5 parametreyi "
                         "belirlemeye yetmez"));
        QCOMPARE(log.types.first(), QtWarningMsg);
        QCOMPARE(log.messages.mid(1, 3), (QStringList{"\n=== FIT SONUÇLARI ===", "Error: 1.79769e+308",
                                                      "Converged: NO"}));
        QVERIFY(r.params.empty());
        QCOMPARE(r.param_names, model_parameter_names(4));
        QCOMPARE(r.error, largest);
        QVERIFY(!r.converged);
    }
    {
        // 2N = 4 residuals determine three parameters.
        fit_test::log_capture log;
        const fit_result r = fit_model(1, two);
        QCOMPARE(r.params.size(), std::size_t(3));
        QVERIFY(!log.messages.first().startsWith("UYARI"));
    }
}

ONDV_TEST_MAIN(tst_levenberg_marquardt)
#include "tst_levenberg_marquardt.moc"
