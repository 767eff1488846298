// Fits of spectra made from known parameters: exact data give the parameters
// back; noisy data give an error no worse than that of the true parameters.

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

QTEST_MAIN(tst_fit_recovery)
#include "tst_fit_recovery.moc"
