// Fits of spectra made from known parameters: exact data give the parameters
// back; noisy data give an error no worse than that of the true parameters,
// also for the cells that defeated the fit before (a dummy cell of two RC
// arcs, a battery below 0.06 ohm, a 1 Mohm coating stored in either order),
// with every parameter inside its bounds; the order of the points does not
// change a fit.

#include "common/test_support.h"
#include "fit_test_support.h"
#include "fitting/fit_engine.h"

#include <QtTest>
#include <cmath>

using params_t = std::vector<double>;
Q_DECLARE_METATYPE(params_t)

namespace {

// Wide sweep, 1 MHz down to 1 mHz, 10 points per decade.
const std::vector<double> wide_sweep = fit_test::log_sweep(1e6, 1e-3, 91);

bool close(double a, double b, double rel)
{
    return std::abs(a - b) <= rel * std::max(std::abs(a), std::abs(b));
}

QString text(const params_t& p)
{
    QStringList s;
    for (double v : p)
        s << QString::number(v, 'g', 17);
    return s.join(", ");
}

}  // namespace

class tst_fit_recovery : public QObject {
    Q_OBJECT
private slots:
    void exact_spectra_data();
    void exact_spectra();
    void transmission_line_with_warburg_recovers_the_series_resistance();
    void noisy_spectra_data();
    void noisy_spectra();
    void hard_cells_data();
    void hard_cells();
    void same_fit_in_either_order_data();
    void same_fit_in_either_order();
};

void tst_fit_recovery::exact_spectra_data()
{
    QTest::addColumn<uint>("model");
    QTest::addColumn<params_t>("truth");

    QTest::newRow("0 rc parallel") << 0u << params_t{1000, 1e-6};
    QTest::newRow("1 randles") << 1u << params_t{20, 500, 2e-6};
    QTest::newRow("2 randles-cpe") << 2u << params_t{20, 500, 5e-6, 0.85};
    QTest::newRow("3 randles-warburg") << 3u << params_t{20, 500, 2e-6, 150};
    QTest::newRow("4 randles-cpe-warburg") << 4u << params_t{20, 500, 5e-6, 0.85, 150};
    QTest::newRow("5 voigt") << 5u << params_t{10, 200, 1e-6, 800, 1e-3};
    QTest::newRow("7 two time constants") << 7u << params_t{10, 200, 1e-6, 800, 1e-3};
    QTest::newRow("8 transmission line") << 8u << params_t{5, 100, 1e-4, 50};
}

void tst_fit_recovery::exact_spectra()
{
    QFETCH(uint, model);
    QFETCH(params_t, truth);
    const auto points = fit_test::model_spectrum(model, truth, wide_sweep);
    fit_test::log_capture quiet;
    const fit_result r = fit_model(model, points);
    QCOMPARE(r.params.size(), truth.size());
    params_t found = r.params;
    // The two branches of models 5 and 7 are interchangeable.
    if ((model == 5 || model == 7) && !close(found[1], truth[1], 1e-6)) {
        std::swap(found[1], found[3]);
        std::swap(found[2], found[4]);
    }
    for (std::size_t i = 0; i < truth.size(); ++i) {
        QVERIFY2(close(found[i], truth[i], 1e-9),
                 qPrintable(QString("found %1, truth %2").arg(text(r.params), text(truth))));
    }
}

void tst_fit_recovery::transmission_line_with_warburg_recovers_the_series_resistance()
{
    // Rs and Rion only appear as their sum.
    const params_t truth{3, 80, 5e-4, 40, 25};
    const auto points = fit_test::model_spectrum(9, truth, wide_sweep);
    fit_test::log_capture quiet;
    const fit_result r = fit_model(9, points);
    QCOMPARE(r.params.size(), truth.size());
    QVERIFY2(close(r.params[0] + r.params[3], truth[0] + truth[3], 1e-9), qPrintable(text(r.params)));
    for (std::size_t i : {1u, 2u, 4u})
        QVERIFY2(close(r.params[i], truth[i], 1e-9), qPrintable(text(r.params)));
}

void tst_fit_recovery::noisy_spectra_data()
{
    QTest::addColumn<uint>("model");
    QTest::addColumn<params_t>("truth");
    QTest::addColumn<int>("seed");

    for (int seed : {1, 2, 3}) {
        QTest::newRow(qPrintable(QString("0 rc parallel, seed %1").arg(seed)))
            << 0u << params_t{1000, 1e-6} << seed;
        QTest::newRow(qPrintable(QString("1 randles, seed %1").arg(seed)))
            << 1u << params_t{20, 500, 2e-6} << seed;
        QTest::newRow(qPrintable(QString("4 randles-cpe-warburg, seed %1").arg(seed)))
            << 4u << params_t{20, 250, 2e-5, 0.85, 40} << seed;
    }
}

void tst_fit_recovery::noisy_spectra()
{
    QFETCH(uint, model);
    QFETCH(params_t, truth);
    QFETCH(int, seed);
    const auto points = fit_test::with_noise(
        fit_test::model_spectrum(model, truth, fit_test::default_sweep()), 0.01,
        std::uint64_t(seed));
    fit_test::log_capture quiet;
    const fit_result r = fit_model(model, points);
    const double at_truth = sum_squared_residuals(model, truth, points);
    QVERIFY2(r.error <= at_truth * (1 + 1e-6),
             qPrintable(QString("error %1 at the truth %2; found %3")
                            .arg(r.error)
                            .arg(at_truth)
                            .arg(text(r.params))));
}


void tst_fit_recovery::hard_cells_data()
{
    QTest::addColumn<uint>("data_model");
    QTest::addColumn<params_t>("truth");
    QTest::addColumn<params_t>("frequencies");
    QTest::addColumn<uint>("model");
    QTest::addColumn<int>("seed");
    // Parameters whose error the fit must reach within 1 %: the truth when
    // the fitted model made the data, else the best fit scipy's least_squares
    // found from several starts.
    QTest::addColumn<params_t>("reference");

    // A dummy cell of two RC arcs (Rs 100, R1 1k, C1 1u, R2 10k, C2 0.5u) on the
    // default sweep: damping by the identity stopped Voigt-2RC 268 times above
    // the truth's error (seed 4).
    const params_t dummy{100, 1000, 1e-6, 10000, 0.5e-6};
    const params_t randles_cpe_warburg_on_dummy[] = {
        {98.66431, 11238.98, 5.73423e-07, 0.9391185, 4.712249e-06},
        {97.28894, 11285.78, 5.780056e-07, 0.9370096, 4.789822e-06},
        {97.62385, 11315.82, 5.633642e-07, 0.9408429, 4.809138e-06},
        {99.86967, 11313.88, 5.673283e-07, 0.9394099, 2.933102e-07},
    };
    // A battery below 0.06 ohm: the fixed Warburg fall-back of 100 ohm ended
    // the fit 20 to 70 times above the truth's error.
    const params_t battery{0.015, 0.02, 5, 0.6, 0.004};
    // A 1 Mohm coating: stored ascending, its start values came from the
    // wrong end of the sweep and the fit ended 150 times above.
    const params_t coating{50, 1e6, 1e-9, 0.9};
    const params_t descending = fit_test::default_sweep();
    const params_t ascending(descending.rbegin(), descending.rend());

    for (int seed = 1; seed <= 4; ++seed) {
        const std::vector<double> sweep = fit_test::default_sweep();
        QTest::newRow(qPrintable(QString("dummy cell by Voigt-2RC, seed %1").arg(seed)))
            << 5u << dummy << sweep << 5u << seed << dummy;
        QTest::newRow(qPrintable(QString("dummy cell by Randles-CPE-Warburg, seed %1").arg(seed)))
            << 5u << dummy << sweep << 4u << seed << randles_cpe_warburg_on_dummy[seed - 1];
        QTest::newRow(qPrintable(QString("battery by Randles-CPE-Warburg, seed %1").arg(seed)))
            << 4u << battery << fit_test::log_sweep(1e4, 1e-2, 61) << 4u << seed << battery;
        QTest::newRow(qPrintable(QString("coating stored ascending, seed %1").arg(seed)))
            << 2u << coating << ascending << 2u << seed << coating;
        QTest::newRow(qPrintable(QString("coating stored descending, seed %1").arg(seed)))
            << 2u << coating << descending << 2u << seed << coating;
    }
}

void tst_fit_recovery::hard_cells()
{
    QFETCH(uint, data_model);
    QFETCH(params_t, truth);
    QFETCH(params_t, frequencies);
    QFETCH(uint, model);
    QFETCH(int, seed);
    QFETCH(params_t, reference);
    const auto points = fit_test::with_noise(fit_test::model_spectrum(data_model, truth, frequencies),
                                             0.01, std::uint64_t(seed));
    fit_test::log_capture quiet;
    const fit_result r = fit_model(model, points);
    const double best = sum_squared_residuals(model, reference, points);
    QVERIFY2(r.error <= best * 1.01, qPrintable(QString("error %1, %2 times the reference; found %3")
                                                    .arg(r.error)
                                                    .arg(r.error / best)
                                                    .arg(text(r.params))));
    for (std::size_t i = 0; i < r.params.size(); ++i) {
        QVERIFY2(r.params[i] > 0 && r.params[i] <= parameter_upper_bound(model, i),
                 qPrintable(text(r.params)));
    }
}

void tst_fit_recovery::same_fit_in_either_order_data()
{
    QTest::addColumn<uint>("model");
    for (uint m = 0; m < circuit_model_count; ++m)
        QTest::newRow(qPrintable(model_label(m))) << m;
}

void tst_fit_recovery::same_fit_in_either_order()
{
    QFETCH(uint, model);
    const auto descending = fit_test::with_noise(
        fit_test::model_spectrum(10, {8, 150, 2e-6, 0.9, 700, 3e-4, 0.75}, fit_test::log_sweep(1e6, 0.1, 50)),
        0.01, 4);
    const std::vector<impedance_point> ascending(descending.rbegin(), descending.rend());
    fit_test::log_capture quiet;
    const fit_result d = fit_model(model, descending);
    const fit_result a = fit_model(model, ascending);
    QCOMPARE(a.params.size(), d.params.size());
    for (std::size_t i = 0; i < d.params.size(); ++i)
        QVERIFY2(close(a.params[i], d.params[i], 1e-9), qPrintable(text(a.params) + " / " + text(d.params)));
    QVERIFY(close(a.error, d.error, 1e-9));
}

QTEST_MAIN(tst_fit_recovery)
#include "tst_fit_recovery.moc"
