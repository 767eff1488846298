// The Levenberg-Marquardt loop: its ends, damping schedule, halving rule,
// Jacobian steps, result printing and fit_model's log.

#include "common/test_support.h"
#include "fit_test_support.h"
#include "fitting/fit_engine.h"

#include <QRegularExpression>
#include <QtTest>
#include <bit>
#include <cmath>
#include <limits>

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

}  // namespace

class tst_levenberg_marquardt : public QObject {
    Q_OBJECT
private slots:
    void empty_start();
    void empty_points();
    void unknown_model_ends_after_14_rejected_passes();
    void step_below_zero_halves_the_parameter();
    void passes_follow_the_damping_schedule();
    void converges_in_the_first_pass_with_iterations_0();
    void jacobian_steps();
    void step_acceptance_treats_non_finite_error_as_infinity();
    void damping_never_underflows();
    void print_data();
    void print();
    void fit_model_logs_result_and_duration();
    void fit_model_of_unknown_or_empty();
    void fit_model_is_start_values_then_fit();
    void fit_model_skips_unusable_points();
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

void tst_levenberg_marquardt::step_below_zero_halves_the_parameter()
{
    // Data whose best Rs is -3: the first step from Rs = 2 heads for -3 and
    // lands at 1 instead.
    const auto points = fit_test::model_spectrum(1, {-3, 400, 1e-5}, fit_test::default_sweep());
    const auto passes = record(1, {2, 400, 1e-5}, points, nullptr);
    QVERIFY(!passes.empty());
    QVERIFY(passes[0].delta[0] < -4.9 && passes[0].delta[0] > -5.1);
    QCOMPARE(passes[0].candidate[0], 1.0);
    QCOMPARE(passes[0].candidate[1], 400 + passes[0].delta[1]);
}

void tst_levenberg_marquardt::passes_follow_the_damping_schedule()
{
    struct fixture {
        circuit_model model;
        std::vector<double> truth, start;
    };
    const fixture fixtures[] = {
        {4, {20, 250, 2e-5, 0.85, 40}, {10, 100, 1e-6, 0.8, 100}},
        {1, {30, 400, 1e-5}, {10, 1000, 1e-6}},
        {5, {15, 120, 1e-6, 600, 1e-4}, {10, 100, 1e-7, 500, 1e-5}},
        {1, {-3, 400, 1e-5}, {2, 400, 1e-5}},
    };
    int rejected = 0, accepted = 0, halved = 0;
    for (const fixture& fx : fixtures) {
        const auto points = noisy(fx.model, fx.truth, 9);
        fit_result r;
        const auto passes = record(fx.model, fx.start, points, &r);
        QVERIFY(!passes.empty());
        double lambda = 0.001;
        std::vector<double> params = fx.start;
        std::vector<double> last_accepted = fx.start;
        for (std::size_t i = 0; i < passes.size(); ++i) {
            const pass_record& p = passes[i];
            QCOMPARE(p.pass, int(i));
            QCOMPARE(p.lambda, lambda);
            QCOMPARE(p.params, params);
            for (std::size_t j = 0; j < params.size(); ++j) {
                const double stepped = params[j] + p.delta[j];
                if (stepped <= 0) {
                    QCOMPARE(p.candidate[j], params[j] * 0.5);
                    ++halved;
                } else {
                    QCOMPARE(p.candidate[j], stepped);
                }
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
    // The fixtures exercise both outcomes and the halving.
    QVERIFY(accepted > 0 && rejected > 0 && halved > 0);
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

void tst_levenberg_marquardt::fit_model_is_start_values_then_fit()
{
    const auto points = noisy(4, {20, 250, 2e-5, 0.85, 40}, 7);
    fit_test::log_capture quiet;
    for (circuit_model m : {0u, 4u, 8u, 10u}) {
        const fit_result direct = levenberg_marquardt(m, initial_guess(m, points).params, points);
        const fit_result r = fit_model(m, points);
        QCOMPARE(r.params.size(), direct.params.size());
        for (std::size_t i = 0; i < r.params.size(); ++i)
            QVERIFY(same_bits(r.params[i], direct.params[i]));
        QVERIFY(same_bits(r.error, direct.error));
        QCOMPARE(r.iterations, direct.iterations);
        QCOMPARE(r.converged, direct.converged);
        QVERIFY(r.ranges.empty());
        QCOMPARE(r.param_names, model_parameter_names(m));
    }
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

QTEST_MAIN(tst_levenberg_marquardt)
#include "tst_levenberg_marquardt.moc"
