// Fits of spectra made from known parameters: exact data give the parameters
// back; noisy data give an error no worse than that of the true parameters,
// also for the cells that defeated the fit before (a dummy cell of two RC
// arcs, a battery below 0.06 ohm, a 1 Mohm coating stored in either order;
// spectra like measured ones that the models describe only in part), with
// every parameter inside its bounds; the order of the points does not change
// a fit; a long spectrum is fitted on every point.

#include "common/test_main.h"
#include "common/test_support.h"
#include "fit_test_support.h"
#include "fitting/fit_engine.h"
#include "realistic_spectra.h"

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
    void measured_like_cells_data();
    void measured_like_cells();
    void long_spectrum_is_fitted_on_every_point();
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

void tst_fit_recovery::measured_like_cells_data()
{
    QTest::addColumn<QString>("spectrum");  // one of fit_test::realistic_spectra, noise seed 1000 + its place
    QTest::addColumn<uint>("model");
    // Parameters whose error the fit must reach within 1 %: the best fit that
    // scipy's least_squares found from the engine's start values and from a
    // start read off the plot (or, for the coating, that the engine reached
    // as first written).
    QTest::addColumn<params_t>("reference");

    // A Gerischer rate ran off to 1e14 and beyond (the circuit degenerated into
    // Randles), 2.6 to 53 times above these.
    QTest::newRow("two arcs by Gerischer")
        << "two-arcs" << 6u << params_t{44.94845259, 336.3768873, 5.534316274, 2.434196191e-25};
    QTest::newRow("diffusion tail by Gerischer")
        << "diffusion-tail" << 6u << params_t{77.59905227, 274.9102537, 0.8091316335, 7.525673256e-76};
    QTest::newRow("depressed arc by Gerischer")
        << "depressed-arc" << 6u << params_t{1.197466156e-19, 491.9051759, 733.0392736, 2.041699912e-24};
    QTest::newRow("inductive tail by Gerischer")
        << "inductive-tail" << 6u << params_t{0.7796011942, 6.518369267, 398.4315822, 4.604664652e-05};
    QTest::newRow("Gerischer cell by Gerischer")
        << "gerischer" << 6u << params_t{20.86681306, 398.1121489, 40.31388686, 9.246692551e-06};
    QTest::newRow("transmission line by Gerischer")
        << "transmission-line" << 6u << params_t{12.50748551, 405.9483662, 1.990828305, 0.0003270437142};
    // Minima that only a start read off the plot or another grid candidate reaches.
    QTest::newRow("diffusion tail by Transmission-Line-Simple")
        << "diffusion-tail" << 8u << params_t{62.55132572, 301.470892, 0.003079688613, 928.8761212};
    QTest::newRow("depressed arc by Transmission-Line-Simple")
        << "depressed-arc" << 8u << params_t{1.561218713e-29, 494.5503588, 1.832716172e-06, 709.4819319};
    QTest::newRow("near-blocking coating by Transmission-Line-Simple")
        << "near-blocking-coating" << 8u << params_t{623585.0112, 28961842.08, 1.682791597e-06, 7726663.987};
    QTest::newRow("transmission line by Dual-CPE")
        << "transmission-line" << 10u
        << params_t{6.294727298, 20.27088303, 0.0007697841068, 0.672971098, 399.0874428, 0.001007267447,
                    0.9016718148};
    // The engine as first written reached this from its own grid's start; the
    // fit had since ended 2.5 times above it.
    QTest::newRow("near-blocking coating by Gerischer")
        << "near-blocking-coating" << 6u
        << params_t{1066220.1757960944, 13067247.451084953, 51934829.57468155, 1.4363003784018174e-06};
}

void tst_fit_recovery::measured_like_cells()
{
    QFETCH(QString, spectrum);
    QFETCH(uint, model);
    QFETCH(params_t, reference);
    const QByteArray name = spectrum.toUtf8();
    const fit_test::realistic_spectrum& s = fit_test::realistic_spectrum_named(name.constData());
    QCOMPARE(QString(s.name), spectrum);
    const auto points = fit_test::realistic_points(s, 1000 + std::uint64_t(&s - fit_test::realistic_spectra));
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

void tst_fit_recovery::long_spectrum_is_fitted_on_every_point()
{
    // 3000 points: the starts are tried on 64 of them, the fit ends on all.
    const params_t truth{20, 250, 2e-5, 0.85, 40};
    const auto points = fit_test::with_noise(
        fit_test::model_spectrum(4, truth, fit_test::log_sweep(1e5, 0.1, 3000)), 0.01, 5);
    fit_test::log_capture quiet;
    const fit_result r = fit_model(4, points);
    const double at_truth = sum_squared_residuals(4, truth, points);
    QVERIFY2(r.error <= at_truth, qPrintable(QString("error %1 at the truth %2; found %3")
                                                 .arg(r.error)
                                                 .arg(at_truth)
                                                 .arg(text(r.params))));
    // A minimum over every point: the fit from there moves no further.
    const fit_result again = levenberg_marquardt(4, r.params, points);
    QVERIFY(again.error >= r.error * (1 - 1e-6));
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

ONDV_TEST_MAIN(tst_fit_recovery)
#include "tst_fit_recovery.moc"
