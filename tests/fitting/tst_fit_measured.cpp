// The fit engine on real measured spectra (tests/fitting/data, sources in
// data/README.md) and on synthetic ones of the shapes that are hard to fit:
// the best error reached, what converged says, and that the order of the
// points and the scale of |Z| change nothing.

#include "common/test_main.h"
#include "common/test_support.h"
#include "fit_test_support.h"
#include "fitting/fit_engine.h"
#include "measured_impedance.h"

#include <QtTest>
#include <algorithm>
#include <cmath>

namespace {

std::vector<impedance_point> measured(const char* name)
{
    return fit_test::measured_spectrum(QStringLiteral(ONDV_TEST_DATA_DIR), name);
}

// A depressed arc at high frequency, then a blocking electrode's spike: a CPE
// whose branch resistance is far above anything the sweep can see.
std::vector<impedance_point> blocking_spike()
{
    return fit_test::with_noise(
        fit_test::model_spectrum(circuit::dual_cpe, {50, 200, 1e-7, 0.9, 1e9, 1e-5, 0.88},
                                 fit_test::log_sweep(1e5, 0.1, 61)),
        0.01, 36);
}

}  // namespace

class tst_fit_measured : public QObject {
    Q_OBJECT
private slots:
    void every_file_reads_data();
    void every_file_reads();
    void reaches_the_best_known_error_data();
    void reaches_the_best_known_error();
    void blocking_spike_reaches_the_error_of_its_own_circuit_data();
    void blocking_spike_reaches_the_error_of_its_own_circuit();
    void every_fit_says_how_it_ended_data();
    void every_fit_says_how_it_ended();
    void order_and_scale_change_nothing_data();
    void order_and_scale_change_nothing();
};

void tst_fit_measured::every_file_reads_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : fit_test::measured_spectrum_files)
        QTest::newRow(name) << QString::fromUtf8(name);
}

void tst_fit_measured::every_file_reads()
{
    QFETCH(QString, name);
    const auto points = measured(name.toUtf8().constData());
    QVERIFY(points.size() >= 38);
    for (const impedance_point& p : points)
        QVERIFY(p.frequency > 0 && std::isfinite(p.z_real) && std::isfinite(p.z_imag));
}

// The best errors known for these fits: the lowest of scipy's least_squares
// from 42 starts (bench/scipy_fit_check.py) and the engine.
void tst_fit_measured::reaches_the_best_known_error_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<circuit_model>("model");
    QTest::addColumn<double>("best");
    // Two R || CPE branches on a large arc that does not close: the best
    // gives both branches to it and leaves the small arc to Rs (the engine
    // once let the second branch collapse at 10 times this error).
    QTest::newRow("photoelectrode, dual CPE") << "cfo_photoelectrode_light" << circuit::dual_cpe << 93427.978;
    QTest::newRow("photoelectrode, Voigt 2 CPE") << "cfo_photoelectrode_light" << circuit::voigt_2cpe << 93427.978;
    // The transmission line at its best with Rp open (once 1.6 times this).
    QTest::newRow("photoelectrode, line") << "cfo_photoelectrode_light" << circuit::tl_simple << 2050608.98;
    // An inductive tail and a noisy low end (once 1.09 times this).
    QTest::newRow("hot cell, line") << "hightemp_cell_550C" << circuit::tl_simple << 0.272907425;
    // Up to 10 MOhm, a large arc and a blocking tail.
    QTest::newRow("thin film, Randles CPE Warburg") << "thinfilm_contact_500C" << circuit::randles_cpe_warburg << 2.44485703e12;
    QTest::newRow("thin film, dual CPE") << "thinfilm_contact_500C" << circuit::dual_cpe << 9.10937488e11;
    QTest::newRow("thin film, Voigt 2 CPE") << "thinfilm_contact_500C" << circuit::voigt_2cpe << 9.10937488e11;
    // 0.11 ohm with an inductive tail, two small arcs and a diffusion tail.
    QTest::newRow("lithium-ion cell, Voigt 2 CPE") << "li_ion_cell" << circuit::voigt_2cpe << 0.000160139304;
    // A 1e8 ohm RC dummy and a 0.5 mOhm shunt: the ends of the |Z| scale.
    QTest::newRow("RC dummy, Randles CPE") << "rc_dummy_high_z" << circuit::randles_cpe << 1.59677734e12;
    QTest::newRow("shunt, line") << "shunt_500uohm" << circuit::tl_simple << 1.44934408e-05;
    QTest::newRow("drifting cell, Randles CPE Warburg") << "drift_lowfreq" << circuit::randles_cpe_warburg << 157259.743;
    QTest::newRow("diode, Randles CPE") << "diode_0mV" << circuit::randles_cpe << 2551.59166;
}

void tst_fit_measured::reaches_the_best_known_error()
{
    QFETCH(QString, name);
    QFETCH(circuit_model, model);
    QFETCH(double, best);
    fit_test::log_capture quiet;
    const fit_result r = fit_model(model, measured(name.toUtf8().constData()));
    QVERIFY2(r.error <= 1.01 * best, qPrintable(QString("%1 against %2").arg(r.error).arg(best)));
    // A much lower error would make this table stale.
    QVERIFY2(r.error >= 0.99 * best, qPrintable(QString("%1 against %2").arg(r.error).arg(best)));
}

void tst_fit_measured::blocking_spike_reaches_the_error_of_its_own_circuit_data()
{
    QTest::addColumn<circuit_model>("model");
    QTest::newRow("dual CPE") << circuit::dual_cpe;
    QTest::newRow("Voigt with two CPEs") << circuit::voigt_2cpe;
}

void tst_fit_measured::blocking_spike_reaches_the_error_of_its_own_circuit()
{
    QFETCH(circuit_model, model);
    const auto points = blocking_spike();
    // The noisy points' error at the circuit that made them: the best fit
    // lies at or below it.
    const double own = sum_squared_residuals(model, std::vector<double>{50, 200, 1e-7, 0.9, 1e9, 1e-5, 0.88},
                                             points);
    fit_test::log_capture quiet;
    const fit_result r = fit_model(model, points);
    QVERIFY2(r.error <= 1.01 * own, qPrintable(QString("%1 against %2").arg(r.error).arg(own)));
}

// How each fit of a measured spectrum ends. Every one of them reaches the
// best minimum that scipy's least_squares finds from 42 starts
// (bench/scipy_fit_check.py), so each is converged, unless refined again it
// still moves. Where the best has a parameter gone where the data do not hold
// it (a branch shorted or left open, a rate or capacitance run far beyond the
// sweep), the fit is converged and names that parameter: the circuit has
// become a simpler one. The engine once reported all of those as not
// converged, which reads as a failed fit.
namespace {

struct fit_ending {
    const char* spectrum;
    // Per model 0 to 11: "ok" converged with every parameter held; a
    // parameter's name: converged, the data do not determine that parameter;
    // "moving": not converged, refined again the fit still moves.
    const char* outcome[circuit_model_count];
};

const fit_ending fit_endings[] = {
    {"li_ion_cell", {"C", "ok", "ok", "ok", "ok", "ok", "Cdl", "ok", "ok", "ok", "ok", "ok"}},
    {"hightemp_cell_550C", {"ok", "ok", "ok", "ok", "ok", "ok", "Cdl", "ok", "ok", "ok", "ok", "ok"}},
    {"thinfilm_contact_500C", {"ok", "ok", "ok", "ok", "ok", "ok", "Cdl", "ok", "ok", "ok", "ok", "ok"}},
    // The line's best leaves Rp open: any larger value fits as well.
    {"cfo_photoelectrode_light", {"ok", "ok", "ok", "Rct", "ok", "ok", "ok", "ok", "Rp", "ok", "ok", "ok"}},
    {"shunt_500uohm", {"ok", "ok", "ok", "ok", "ok", "ok", "k", "ok", "ok", "ok", "ok", "ok"}},
    {"rc_dummy_high_z", {"ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok"}},
    {"drift_lowfreq", {"ok", "ok", "ok", "ok", "ok", "R1", "k", "C1", "ok", "ok", "Rct1", "R1"}},
    {"diode_0mV", {"ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "moving", "moving"}},
};

}  // namespace

void tst_fit_measured::every_fit_says_how_it_ended_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<circuit_model>("model");
    QTest::addColumn<QString>("outcome");
    for (const fit_ending& e : fit_endings) {
        for (circuit_model m = 0; m < circuit_model_count; ++m) {
            QTest::addRow("%s, %s", e.spectrum, qPrintable(model_label(m)))
                << QString::fromUtf8(e.spectrum) << m << QString::fromUtf8(e.outcome[m]);
        }
    }
}

void tst_fit_measured::every_fit_says_how_it_ended()
{
    QFETCH(QString, name);
    QFETCH(circuit_model, model);
    QFETCH(QString, outcome);
    fit_test::log_capture log;
    const fit_result r = fit_model(model, measured(name.toUtf8().constData()));
    QVERIFY(!r.params.empty());
    if (outcome == "moving") {
        QVERIFY(!r.converged);
        QCOMPARE(r.undetermined_param, -1);
        QCOMPARE(r.note, QString("UYARI: Uyum hâlâ ilerliyor, bir minimuma ulaşmadı"));
        QVERIFY(log.contains("Converged: NO"));
    } else if (outcome == "ok") {
        QVERIFY2(r.converged, qPrintable(r.note));
        QVERIFY2(r.undetermined_param == -1, qPrintable(r.note));
        QVERIFY(r.note.isEmpty());
        QVERIFY(log.contains("Converged: YES"));
    } else {
        QVERIFY2(r.converged, qPrintable(r.note));
        QVERIFY2(r.undetermined_param >= 0, "every parameter held");
        QCOMPARE(r.param_names.value(r.undetermined_param), outcome);
        QVERIFY2(r.note.startsWith("UYARI: " + outcome + " = "), qPrintable(r.note));
        QVERIFY(log.contains("Converged: YES"));
    }
    if (!r.note.isEmpty()) {
        QVERIFY(log.contains(r.note));
        QCOMPARE(log.types.at(log.messages.indexOf(r.note)), QtWarningMsg);
    }
}

void tst_fit_measured::order_and_scale_change_nothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<circuit_model>("model");
    for (const char* name : fit_test::measured_spectrum_files) {
        for (circuit_model m = 0; m < circuit_model_count; ++m)
            QTest::addRow("%s, %s", name, qPrintable(model_label(m))) << QString::fromUtf8(name) << m;
    }
}

void tst_fit_measured::order_and_scale_change_nothing()
{
    QFETCH(QString, name);
    QFETCH(circuit_model, model);
    const auto points = measured(name.toUtf8().constData());
    double largest = 0.0;
    for (const impedance_point& p : points)
        largest = std::max(largest, std::hypot(p.z_real, p.z_imag));
    fit_test::log_capture quiet;
    const fit_result r = fit_model(model, points);
    auto reversed = points;
    std::reverse(reversed.begin(), reversed.end());
    const fit_result back = fit_model(model, reversed);
    QVERIFY(std::abs(back.error - r.error) <= 0.01 * r.error);
    QCOMPARE(back.converged, r.converged);
    // |Z| at most 1 mOhm and at most 1 GOhm.
    for (double top : {1e-3, 1e9}) {
        const double factor = top / largest;
        auto scaled = points;
        for (impedance_point& p : scaled) {
            p.z_real *= factor;
            p.z_imag *= factor;
        }
        const fit_result s = fit_model(model, scaled);
        const double expected = r.error * factor * factor;
        QVERIFY2(std::abs(s.error - expected) <= 0.01 * expected,
                 qPrintable(QString("|Z| to %1: %2 against %3").arg(top).arg(s.error).arg(expected)));
    }
}

ONDV_TEST_MAIN(tst_fit_measured)
#include "tst_fit_measured.moc"
