// Impedance functions of the twelve circuit models against known values,
// limiting cases and the guard branches.

#include "common/test_support.h"
#include "fit_test_support.h"
#include "fitting/circuit_models.h"

#include <QtTest>
#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>

using cplx = std::complex<double>;
// Registers std::complex<double> with Qt's meta-type system so that QTest data columns and QFETCH
// can carry complex impedances.
Q_DECLARE_METATYPE(cplx)

namespace {

// With R = 1000 ohm and C = 1e-6 F this frequency gives wRC = 1, where an RC parallel is exactly
// R/2 - jR/2; several rows below rely on it.
constexpr double f_rc = 159.15494309189535;  // w = 1000 rad/s
constexpr double two_pi = 6.283185307179586;

// Compares the bit patterns, not the values, so +0 and -0 count as different and identical NaNs
// count as equal; the tests built on it demand the very same result, not a close one.
bool same_bits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool same_bits(cplx a, cplx b)
{
    return same_bits(a.real(), b.real()) && same_bits(a.imag(), b.imag());
}

// Prints with 17 significant digits, so two doubles that differ in any bit also differ in the
// failure message.
QString text(cplx z)
{
    return QString("%1 %2 %3j")
        .arg(z.real(), 0, 'g', 17)
        .arg(z.imag() < 0 ? '-' : '+')
        .arg(std::abs(z.imag()), 0, 'g', 17);
}

// The condition is negated rather than inverted so that a NaN in either value fails: every
// comparison with NaN is false. Differences up to 1e-12 pass whatever the scale, which lets rows
// expecting exactly zero parts pass.
void compare_complex(cplx actual, cplx expected, double rel)
{
    const double scale = std::max(std::abs(actual), std::abs(expected));
    const double diff = std::abs(actual - expected);
    if (!(diff <= rel * scale || diff <= 1e-12))
        QFAIL(qPrintable(QString("got %1, expected %2").arg(text(actual), text(expected))));
}

// coth by its literal definition, for comparison with the model-9 evaluation.
cplx literal_tl_warburg(double f, double Rs, double Rp, double Cp, double Rion, double W)
{
    // The same Warburg term as in the model: s = W / sqrt(2w), Zw = s - js, added to Rp to form
    // zf.
    const double w = two_pi * f;
    const double s = W / std::sqrt(w) / 1.4142135623730951;
    const cplx zf = Rp + cplx(s, -s);
    const cplx z0 = std::sqrt(zf * (1.0 / cplx(0.0, w * Cp)));
    const cplx g = std::sqrt(cplx(0.0, w * Cp) * zf);
    // coth from exponentials without any guard: once Re g passes about 710, e^g overflows, inf/inf
    // gives NaN, and the long-line test relies on that.
    const cplx coth = (std::exp(g) + std::exp(-g)) / (std::exp(g) - std::exp(-g));
    return Rs + Rion + z0 * coth;
}

// A row of the derivative table: the model, its parameters, and 41 points
// over the row's frequencies, each measured at `z`.
struct model_row {
    // Held as circuit_model so it can be passed straight to the model functions.
    circuit_model model;
    std::vector<double> params;
    std::vector<impedance_point> points;
};

// Every point carries the same measured value z; the derivatives do not depend on it, while a
// non-zero z makes the residuals differ from the model's impedance.
model_row fetch_model_row(cplx z)
{
    QFETCH(int, model);
    QFETCH(QList<double>, params);
    QFETCH(double, f_first);
    QFETCH(double, f_last);
    // The QList of parameters from the data row is copied into a std::vector for the model
    // functions.
    model_row row{static_cast<circuit_model>(model), {params.begin(), params.end()}, {}};
    // 41 points from f_first to f_last on a logarithmic scale, in that order, so a row may run
    // from high to low frequency.
    for (double f : fit_test::log_sweep(f_first, f_last, 41))
        row.points.push_back({f, z.real(), z.imag()});
    return row;
}

}  // namespace

// Each test function checks one rule of the impedance code; the *_data functions fill QTest rows
// that the function of the same name runs once each.
class tst_circuit_models : public QObject {
    Q_OBJECT
private slots:
    void known_values_data();
    void known_values();
    void catalogue_data();
    void catalogue();
    void dispatch_passes_parameters_in_order();
    void models_5_and_7_and_10_and_11_are_identical();
    void unknown_index_is_zero();
    void too_few_parameters_give_nan();
    void tl_simple_guards_data();
    void tl_simple_guards();
    void dual_cpe_guards_data();
    void dual_cpe_guards();
    void square_root_of_negative_frequency_is_nan();
    void tl_warburg_literal_below_350();
    void tl_warburg_stays_finite_for_long_lines();
    void residuals_are_model_minus_measurement();
    void derivatives_match_differences_data();
    void derivatives_match_differences();
    void kept_evaluation_changes_no_bit_data();
    void kept_evaluation_changes_no_bit();
    void grid_impedances_match_the_models_data();
    void grid_impedances_match_the_models();
};

// Rows hold a computed impedance, the value expected, and the relative tolerance; a tolerance of 0
// asks for exact agreement, as for the aliases.
void tst_circuit_models::known_values_data()
{
    QTest::addColumn<cplx>("actual");
    QTest::addColumn<cplx>("expected");
    QTest::addColumn<double>("rel");

    // At wRC = 1, R / (1 + j) = 500 - 500j for R = 1000.
    QTest::newRow("rc parallel at wRC = 1 is R/2 - jR/2")
        << z_rc_parallel(f_rc, 1000, 1e-6) << cplx(500, -500) << 1e-12;
    // R / (1 + jx) = R / (1 + x^2) - j R x / (1 + x^2); with x = 2, 200 - 400j.
    QTest::newRow("rc parallel at wRC = 2") << z_rc_parallel(2 * f_rc, 1000, 1e-6)
                                            << cplx(200, -400) << 1e-12;
    // At f = 0 the capacitor carries no current, so only R remains, with an imaginary part of
    // exactly zero.
    QTest::newRow("rc parallel at f = 0 is R") << z_rc_parallel(0, 1000, 1e-6) << cplx(1000, 0)
                                                << 0.0;
    // The same RC at wRC = 1 plus Rs = 50: 550 - 500j.
    QTest::newRow("randles adds Rs") << z_randles(f_rc, 50, 1000, 1e-6) << cplx(550, -500)
                                     << 1e-12;
    QTest::newRow("randles-cpe with n = 1 is randles")
        << z_randles_cpe(f_rc, 50, 1000, 1e-6, 1.0) << z_randles(f_rc, 50, 1000, 1e-6) << 1e-12;
    QTest::newRow("randles-cpe with n = 1 at 3 kHz")
        << z_randles_cpe(3000, 12, 480, 2.2e-6, 1.0) << z_randles(3000, 12, 480, 2.2e-6)
        << 1e-12;
    QTest::newRow("randles-warburg with W = 0 is randles")
        << z_randles_warburg(f_rc, 50, 1000, 1e-6, 0) << z_randles(f_rc, 50, 1000, 1e-6)
        << 1e-12;
    QTest::newRow("randles-cpe-warburg with W = 0 is randles-cpe")
        << z_randles_cpe_warburg(420, 50, 1000, 3e-6, 0.83, 0)
        << z_randles_cpe(420, 50, 1000, 3e-6, 0.83) << 1e-12;
    QTest::newRow("randles-cpe-warburg with n = 1, W = 0 is randles")
        << z_randles_cpe_warburg(f_rc, 50, 1000, 1e-6, 1.0, 0) << cplx(550, -500) << 1e-12;
    // Zw = s - js with s = W / sqrt(2w): with Rct = 0 and no capacitance current
    // the series branch is Rs + Zw.
    QTest::newRow("randles-warburg with tiny Cdl shows the Warburg line")
        << z_randles_warburg(2.0 / two_pi, 5, 0, 1e-30, 8) << cplx(9, -4) << 1e-12;
    // The second branch has R2 = 0 and contributes nothing, leaving 10 + (500 - 500j).
    QTest::newRow("voigt with one zero branch is the rc parallel plus Rs")
        << z_voigt_2rc(f_rc, 10, 1000, 1e-6, 0, 1e-6) << cplx(510, -500) << 1e-12;
    // Two branches of 500 - 500j each, with Rs = 0.
    QTest::newRow("voigt of two equal branches doubles them")
        << z_voigt_2rc(f_rc, 0, 1000, 1e-6, 1000, 1e-6) << cplx(1000, -1000) << 1e-12;
    // With k = 1e300, Rg / sqrt(1 + jw/k) becomes Rg, so the Gerischer model reduces to Rs + Rct
    // || Cdl at wRC = 1.
    QTest::newRow("gerischer with k -> infinity is randles")
        << z_gerischer(f_rc, 50, 1000, 1e300, 1e-6) << cplx(550, -500) << 1e-12;
    // sqrt(1 + j) = 1.0986841134678100 + 0.45508986056222733 j
    QTest::newRow("gerischer element at w = k, x ignored")
        << z_gerischer_element(1000 / two_pi, 3, 100, 12345, 1000)
        << 3.0 + 100.0 / cplx(1.0986841134678100, 0.45508986056222733) << 1e-12;
    // A Cdl of 1e-30 F draws no current at 77 Hz, so only the Gerischer element is left in the
    // branch.
    QTest::newRow("gerischer with tiny Cdl is the element")
        << z_gerischer(77, 3, 100, 400, 1e-30) << z_gerischer_element(77, 3, 100, 0, 400)
        << 1e-12;
    QTest::newRow("dual cpe with n = 1 is the two-rc voigt")
        << z_dual_cpe(950, 7, 300, 2e-6, 1.0, 800, 5e-5, 1.0)
        << z_voigt_2rc(950, 7, 300, 2e-6, 800, 5e-5) << 1e-12;
    // Exact equality (rel 0) is expected: the alias must give the very same numbers.
    QTest::newRow("two-time-constant alias") << z_two_time_constant(950, 7, 300, 2e-6, 800, 5e-5)
                                             << z_voigt_2rc(950, 7, 300, 2e-6, 800, 5e-5) << 0.0;
    QTest::newRow("voigt-2cpe alias") << z_voigt_2cpe(950, 7, 300, 2e-6, 0.9, 800, 5e-5, 0.7)
                                      << z_dual_cpe(950, 7, 300, 2e-6, 0.9, 800, 5e-5, 0.7)
                                      << 0.0;
}

// Fails with both impedances printed when they differ by more than rel of the larger magnitude
// (and more than 1e-12).
void tst_circuit_models::known_values()
{
    QFETCH(cplx, actual);
    QFETCH(cplx, expected);
    QFETCH(double, rel);
    compare_complex(actual, expected, rel);
}

// The model index is unsigned, so -1 arrives as the largest uint and must be treated as unknown,
// like 12.
void tst_circuit_models::catalogue_data()
{
    QTest::addColumn<uint>("model");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("params");

    // Each row gives the upper-case name, the display label and the parameter names in the order
    // the models take them.
    QTest::newRow("0") << 0u << "RC PARALLEL" << "RC Parallel" << QStringList{"R", "C"};
    QTest::newRow("1") << 1u << "RANDLES" << "Randles" << QStringList{"Rs", "Rct", "Cdl"};
    QTest::newRow("2") << 2u << "RANDLES-CPE" << "Randles-CPE"
                       << QStringList{"Rs", "Rct", "Q", "n"};
    QTest::newRow("3") << 3u << "RANDLES-WARBURG" << "Randles-Warburg"
                       << QStringList{"Rs", "Rct", "Cdl", "W"};
    QTest::newRow("4") << 4u << "RANDLES-CPE-WARBURG" << "Randles-CPE-Warburg"
                       << QStringList{"Rs", "Rct", "Q", "n", "W"};
    QTest::newRow("5") << 5u << "VOIGT-2RC" << "Voigt-2RC"
                       << QStringList{"Rs", "R1", "C1", "R2", "C2"};
    QTest::newRow("6") << 6u << "GERISCHER" << "Gerischer"
                       << QStringList{"Rs", "Rg", "k", "Cdl"};
    QTest::newRow("7") << 7u << "TWO-TIME-CONSTANT" << "Two-Time-Constant"
                       << QStringList{"Rs", "R1", "C1", "R2", "C2"};
    QTest::newRow("8") << 8u << "TRANSMISSION-LINE-SIMPLE" << "Transmission-Line-Simple"
                       << QStringList{"Rs", "Rp", "Cp", "Rion"};
    QTest::newRow("9") << 9u << "TRANSMISSION-LINE-WARBURG" << "Transmission-Line-Warburg"
                       << QStringList{"Rs", "Rp", "Cp", "Rion", "W"};
    QTest::newRow("10") << 10u << "DUAL-CPE" << "Dual-CPE"
                        << QStringList{"Rs", "Rct1", "Q1", "n1", "Rct2", "Q2", "n2"};
    QTest::newRow("11") << 11u << "VOIGT-2CPE" << "Voigt-2CPE"
                        << QStringList{"Rs", "R1", "Q1", "n1", "R2", "Q2", "n2"};
    // Unknown indices give "UNKNOWN", an empty label, no parameter names and a count of 0.
    QTest::newRow("12") << 12u << "UNKNOWN" << "" << QStringList{};
    QTest::newRow("-1 as unsigned") << uint(-1) << "UNKNOWN" << "" << QStringList{};
}

void tst_circuit_models::catalogue()
{
    QFETCH(uint, model);
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(QStringList, params);
    QCOMPARE(model_name(model), name);
    QCOMPARE(model_label(model), label);
    QCOMPARE(model_parameter_names(model), params);
    // The parameter count has to match the number of names, here 2 for the RC parallel up to 7 for
    // the CPE pairs.
    QCOMPARE(model_parameter_count(model), params.size());
}

void tst_circuit_models::dispatch_passes_parameters_in_order()
{
    // One parameter list serves all twelve models; each model takes its first values in order.
    const double f = 321.0;
    const std::vector<double> p{11, 222, 3.3e-6, 0.87, 44, 5.5e-5, 0.66};
    // Indexed by model number: models 7 and 11 have no functions of their own and are expected to
    // give exactly what models 5 and 10 give.
    const cplx expected[12] = {
        z_rc_parallel(f, p[0], p[1]),
        z_randles(f, p[0], p[1], p[2]),
        z_randles_cpe(f, p[0], p[1], p[2], p[3]),
        z_randles_warburg(f, p[0], p[1], p[2], p[3]),
        z_randles_cpe_warburg(f, p[0], p[1], p[2], p[3], p[4]),
        z_voigt_2rc(f, p[0], p[1], p[2], p[3], p[4]),
        z_gerischer(f, p[0], p[1], p[2], p[3]),
        z_voigt_2rc(f, p[0], p[1], p[2], p[3], p[4]),
        z_tl_simple(f, p[0], p[1], p[2], p[3]),
        z_tl_warburg(f, p[0], p[1], p[2], p[3], p[4]),
        z_dual_cpe(f, p[0], p[1], p[2], p[3], p[4], p[5], p[6]),
        z_dual_cpe(f, p[0], p[1], p[2], p[3], p[4], p[5], p[6]),
    };
    for (circuit_model m = 0; m < 12; ++m) {
        // More values than needed: the model reads only its own.
        QVERIFY2(same_bits(model_impedance(m, f, p), expected[m]), qPrintable(QString::number(m)));
        // The same check with exactly as many values as the model needs, so a read beyond its
        // count would show as a difference.
        const std::span<const double> exact(p.data(), std::size_t(model_parameter_count(m)));
        QVERIFY2(same_bits(model_impedance(m, f, exact), expected[m]),
                 qPrintable(QString::number(m)));
    }
}

// Fifty random frequencies and parameter sets, drawn from a fixed seed so each run sees the same
// cases.
void tst_circuit_models::models_5_and_7_and_10_and_11_are_identical()
{
    fit_test::gaussian g(3);
    for (int trial = 0; trial < 50; ++trial) {
        // Frequencies of 10^(3g) with g Gaussian: mostly between 1 mHz and 1 kHz.
        const double f = std::pow(10.0, 3 * g.next());
        std::vector<double> p;
        // Log-normal values around 100 ohm for resistances and 1e-5 for the capacitances or Q at
        // indices 2 and 5.
        for (int i = 0; i < 7; ++i)
            p.push_back(std::exp(2 * g.next()) * (i == 2 || i == 5 ? 1e-5 : 100));
        p[3] = 0.5 + 0.25 * g.next();  // n1, sometimes outside 0 to 1
        p[6] = 0.7 + 0.25 * g.next();
        // Both the RC pair and the CPE pair must agree bit for bit.
        QVERIFY(same_bits(model_impedance(5, f, p), model_impedance(7, f, p)));
        QVERIFY(same_bits(model_impedance(10, f, p), model_impedance(11, f, p)));
    }
}

// An index outside 0 to 11 gives zero impedance, at any frequency including 0 and even with no
// parameters.
void tst_circuit_models::unknown_index_is_zero()
{
    const std::vector<double> p{1, 2, 3, 4, 5, 6, 7};
    for (circuit_model m : {12u, 13u, 1000u, uint(-1)}) {
        for (double f : {0.0, 1.0, 1e5}) {
            QCOMPARE(model_impedance(m, f, p), cplx(0, 0));
            QCOMPARE(model_impedance(m, f, {}), cplx(0, 0));
        }
    }
}

// For a known model, any list shorter than its parameter count, down to empty, gives NaN in both
// parts instead of reading past the end.
void tst_circuit_models::too_few_parameters_give_nan()
{
    const std::vector<double> p{10, 100, 1e-6, 0.8, 50, 1e-5, 0.7};
    for (circuit_model m = 0; m < 12; ++m) {
        const std::size_t k = std::size_t(model_parameter_count(m));
        for (std::size_t given = 0; given < k; ++given) {
            const cplx z = model_impedance(m, 100.0, std::span<const double>(p.data(), given));
            QVERIFY2(std::isnan(z.real()) && std::isnan(z.imag()),
                     qPrintable(QString("model %1 with %2 values").arg(m).arg(given)));
        }
    }
}

// Rows for z_tl_simple with Rs fixed at 5; each row checks one guard branch or the general case.
void tst_circuit_models::tl_simple_guards_data()
{
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("Rp");
    QTest::addColumn<double>("Cp");
    QTest::addColumn<double>("Rion");
    QTest::addColumn<cplx>("expected");

    const double Rs = 5;
    // Rs + Rion + Rp, real
    QTest::newRow("f = 0") << 0.0 << 40.0 << 1e-3 << 100.0 << cplx(Rs + 100 + 40, 0);
    // Negative frequencies, a zero or negative Cp, and zero or negative Rp all fall back to the
    // real sum Rs + Rion + Rp.
    QTest::newRow("negative f") << -3.0 << 40.0 << 1e-3 << 100.0 << cplx(Rs + 100 + 40, 0);
    QTest::newRow("Cp = 0") << 10.0 << 40.0 << 0.0 << 100.0 << cplx(Rs + 100 + 40, 0);
    QTest::newRow("Cp < 0") << 10.0 << 40.0 << -1e-6 << 100.0 << cplx(Rs + 100 + 40, 0);
    QTest::newRow("Rp = 0") << 10.0 << 0.0 << 1e-3 << 100.0 << cplx(Rs + 100 + 0, 0);
    QTest::newRow("Rp < 0") << 10.0 << -2.0 << 1e-3 << 100.0 << cplx(Rs + 100 - 2, 0);
    // |gamma| = w Rion Cp = 6.3e-9: the short line, Rs + Rp + Rion / 3
    QTest::newRow("|gamma| < 1e-6") << 1.0 << 40.0 << 1e-6 << 1e-3
                                    << cplx(Rs + 40 + 1e-3 / 3, 0);
    // Re gamma = w Rion Cp / sqrt(2) = 44 > ln 1e10: coth gamma is 1 to the
    // last bit, Rs + Rp || sqrt(Rion Zc). Rp stays in parallel: dropping it
    // there made the error surface jump where a point crossed the switch.
    const double w = two_pi * 100;
    // With Re gamma = 628.3 * 100 * 1e-3 / sqrt(2) = 44.4, which is above ln 1e10 = 23.0, the line
    // is taken as infinitely long: z0 = sqrt(Rion / (jwCp)).
    const cplx z0_long = std::sqrt(100.0 / cplx(0, w * 1e-3));
    QTest::newRow("|e^gamma| > 1e10") << 100.0 << 40.0 << 1e-3 << 100.0
                                      << Rs + (40.0 * z0_long) / (40.0 + z0_long);
    // Re gamma far beyond where e^gamma overflows: still finite.
    QTest::newRow("Re gamma > 710") << 1e4 << 40.0 << 1e-3 << 100.0
                                    << Rs + [] {
                                           // At 10 kHz, Re gamma = 62832 * 0.1 / sqrt(2) = 4443,
                                           // so e^gamma would be infinite; the expected value uses
                                           // the long-line form without any exponential.
                                           const cplx z0 = std::sqrt(100.0 / cplx(0, two_pi * 1e4 * 1e-3));
                                           return (40.0 * z0) / (40.0 + z0);
                                       }();
    // The general case from its definition.
    const double f = 2.0, Rp = 40, Cp = 1e-3, Rion = 100;
    const double w2 = two_pi * f;
    const cplx gamma = std::sqrt(cplx(0, w2 * Cp * Rion)) * std::sqrt(f * two_pi * Rion * Cp);
    const cplx z0 = std::sqrt(Rion / cplx(0, w2 * Cp));
    const cplx zline = z0 / std::tanh(gamma);
    QTest::newRow("general") << f << Rp << Cp << Rion << Rs + (Rp * zline) / (Rp + zline);
}

void tst_circuit_models::tl_simple_guards()
{
    QFETCH(double, f);
    QFETCH(double, Rp);
    QFETCH(double, Cp);
    QFETCH(double, Rion);
    QFETCH(cplx, expected);
    // Rs is 5 in every row, matching the Rs used in the expected values.
    compare_complex(z_tl_simple(f, 5, Rp, Cp, Rion), expected, 1e-12);
}

void tst_circuit_models::dual_cpe_guards_data()
{
    // All eight arguments are held in one list because the table has no column per argument.
    QTest::addColumn<QList<double>>("args");  // f, Rs, Rct1, Q1, n1, Rct2, Q2, n2
    QTest::addColumn<cplx>("expected");

    // Builds expected values with the exponent already clamped, so a row checks that the
    // out-of-range exponent gives exactly the clamped result.
    const auto dual = [](double f, double Rs, double R1, double Q1, double n1, double R2,
                         double Q2, double n2) {
        return z_dual_cpe(f, Rs, R1, Q1, n1, R2, Q2, n2);
    };
    // With f = 0, or a Q that is zero or negative, each branch is only its resistance: 7 + 300 +
    // 800 = 1107, real.
    const cplx real_sum(300 + 7 + 800, 0);
    QTest::newRow("f = 0") << QList<double>{0, 7, 300, 2e-6, 0.9, 800, 5e-5, 0.7} << real_sum;
    QTest::newRow("Q1 = 0") << QList<double>{50, 7, 300, 0, 0.9, 800, 5e-5, 0.7} << real_sum;
    QTest::newRow("Q2 < 0") << QList<double>{50, 7, 300, 2e-6, 0.9, 800, -1, 0.7} << real_sum;
    // A branch with zero or negative resistance contributes that resistance as it stands, giving
    // 807 and 302.
    QTest::newRow("Rct1 = 0") << QList<double>{50, 7, 0, 2e-6, 0.9, 800, 5e-5, 0.7}
                              << cplx(0 + 7 + 800, 0);
    QTest::newRow("Rct2 < 0") << QList<double>{50, 7, 300, 2e-6, 0.9, -5, 5e-5, 0.7}
                              << cplx(300 + 7 - 5, 0);
    // Exponents above 1 are computed as 1; zero or negative ones are computed as 0.01.
    QTest::newRow("n1 = 1.5 computes with 1")
        << QList<double>{50, 7, 300, 2e-6, 1.5, 800, 5e-5, 0.7}
        << dual(50, 7, 300, 2e-6, 1.0, 800, 5e-5, 0.7);
    QTest::newRow("n1 = 0 computes with 0.01")
        << QList<double>{50, 7, 300, 2e-6, 0.0, 800, 5e-5, 0.7}
        << dual(50, 7, 300, 2e-6, 0.01, 800, 5e-5, 0.7);
    QTest::newRow("negative n1 computes with 0.01")
        << QList<double>{50, 7, 300, 2e-6, -0.4, 800, 5e-5, 0.7}
        << dual(50, 7, 300, 2e-6, 0.01, 800, 5e-5, 0.7);
    QTest::newRow("n2 = 3 computes with 1")
        << QList<double>{50, 7, 300, 2e-6, 0.9, 800, 5e-5, 3.0}
        << dual(50, 7, 300, 2e-6, 0.9, 800, 5e-5, 1.0);
    QTest::newRow("n2 = 0 computes with 0.01")
        << QList<double>{50, 7, 300, 2e-6, 0.9, 800, 5e-5, 0.0}
        << dual(50, 7, 300, 2e-6, 0.9, 800, 5e-5, 0.01);
    // With n = 1 each branch is an RC parallel.
    QTest::newRow("n = 1 is two rc branches")
        << QList<double>{f_rc, 7, 1000, 1e-6, 1.0, 1000, 1e-6, 1.0} << cplx(1007, -1000);
}

// Unpacks the eight arguments in the order f, Rs, Rct1, Q1, n1, Rct2, Q2, n2.
void tst_circuit_models::dual_cpe_guards()
{
    QFETCH(QList<double>, args);
    QFETCH(cplx, expected);
    const cplx z = z_dual_cpe(args[0], args[1], args[2], args[3], args[4], args[5], args[6],
                              args[7]);
    compare_complex(z, expected, 1e-12);
}

// The Warburg term takes sqrt(w), so a negative frequency has to show as NaN in at least one part
// of each Warburg model rather than as a plausible number.
void tst_circuit_models::square_root_of_negative_frequency_is_nan()
{
    const cplx z3 = z_randles_warburg(-10, 5, 100, 1e-6, 20);
    const cplx z4 = z_randles_cpe_warburg(-10, 5, 100, 1e-6, 0.9, 20);
    const cplx z9 = z_tl_warburg(-10, 5, 100, 1e-3, 10, 20);
    QVERIFY(std::isnan(z3.real()) || std::isnan(z3.imag()));
    QVERIFY(std::isnan(z4.real()) || std::isnan(z4.imag()));
    QVERIFY(std::isnan(z9.real()) || std::isnan(z9.imag()));
}

void tst_circuit_models::tl_warburg_literal_below_350()
{
    // Across short and long lines up to Re gamma just under 350 the model
    // evaluates coth by its definition, bit for bit.
    for (double Cp : {1e-6, 1e-4, 1e-2, 1.0}) {
        // Sixty frequencies from 100 kHz down to 10 mHz for each Cp; points where Re g is above
        // 350 are left to the next test.
        for (double f : fit_test::log_sweep(1e5, 1e-2, 60)) {
            const double Rs = 2, Rp = 150, Rion = 30, W = 40;
            // Rebuilds zf and gamma exactly as literal_tl_warburg does, only to find out which
            // branch the point falls in.
            const cplx zf = Rp + cplx(W / std::sqrt(two_pi * f) / 1.4142135623730951,
                                      -W / std::sqrt(two_pi * f) / 1.4142135623730951);
            const cplx g = std::sqrt(cplx(0.0, two_pi * f * Cp) * zf);
            if (g.real() > 350.0)
                continue;
            QVERIFY2(same_bits(z_tl_warburg(f, Rs, Rp, Cp, Rion, W),
                               literal_tl_warburg(f, Rs, Rp, Cp, Rion, W)),
                     qPrintable(QString("f %1 Cp %2").arg(f).arg(Cp)));
        }
    }
}

void tst_circuit_models::tl_warburg_stays_finite_for_long_lines()
{
    // With Rp = 1e6 and Cp = 1e-3 at 1 kHz, g = sqrt(j * 6.28 * 1e6) has a real part of about
    // 1772, well beyond overflow.
    const double Rs = 2, Rp = 1e6, Cp = 1e-3, Rion = 30, W = 40;
    for (double f : {1e3, 1e4, 1e5}) {
        const double w = two_pi * f;
        const cplx zf = Rp + cplx(W / std::sqrt(w) / 1.4142135623730951,
                                  -W / std::sqrt(w) / 1.4142135623730951);
        const cplx g = std::sqrt(cplx(0.0, w * Cp) * zf);
        QVERIFY(g.real() > 710.0);  // e^gamma overflows here
        const cplx literal = literal_tl_warburg(f, Rs, Rp, Cp, Rion, W);
        // The literal form has overflowed into NaN here, while the model must still give a finite
        // value.
        QVERIFY(std::isnan(literal.real()) || std::isnan(literal.imag()));
        // coth has reached 1: Rs + Rion + sqrt(Zf Zc).
        const cplx z = z_tl_warburg(f, Rs, Rp, Cp, Rion, W);
        QVERIFY(std::isfinite(z.real()) && std::isfinite(z.imag()));
        // With coth = 1, Rs + Rion + z0 coth gamma becomes Rs + Rion + sqrt(zf / (jwCp)).
        compare_complex(z, Rs + Rion + std::sqrt(zf / cplx(0, w * Cp)), 1e-12);
    }
    // Between 350 and 710 both forms agree to rounding.
    const double f = 1.0, Cp2 = 1e-2;
    const double w = two_pi * f;
    // At 1 Hz with Cp = 1e-2 and Rp = 4e6, the real part of g is about 354: between the two switch
    // points.
    const double Rp2 = 4e6;
    const cplx zf = Rp2 + cplx(W / std::sqrt(w) / 1.4142135623730951,
                               -W / std::sqrt(w) / 1.4142135623730951);
    const cplx g = std::sqrt(cplx(0.0, w * Cp2) * zf);
    QVERIFY(g.real() > 350.0 && g.real() < 700.0);
    // The tolerance of 1e-13 allows rounding differences but nothing more, since the model and the
    // literal form differ in this range.
    compare_complex(z_tl_warburg(f, Rs, Rp2, Cp2, Rion, W),
                    literal_tl_warburg(f, Rs, Rp2, Cp2, Rion, W), 1e-13);
}

void tst_circuit_models::residuals_are_model_minus_measurement()
{
    // Model 0 at f_rc with R = 1000 and C = 1e-6 gives 500 - 500j.
    const std::vector<double> p{1000, 1e-6};
    // The first point differs from the model by (100, -50); the second matches it exactly.
    const std::vector<impedance_point> points{{f_rc, 400, -450}, {f_rc, 500, -500}};
    const Eigen::VectorXd r = residual_vector(0, p, points);
    // Two entries per point, the real residual and then the imaginary one, in point order.
    QCOMPARE(r.size(), 4);
    // Residuals are model minus measurement: 500 - 400 = 100 and -500 - (-450) = -50.
    ONDV_COMPARE_FUZZY(r[0], 100.0, 1e-12);
    ONDV_COMPARE_FUZZY(r[1], -50.0, 1e-12);
    QVERIFY(std::abs(r[2]) < 1e-9 && std::abs(r[3]) < 1e-9);
    // 100^2 + 50^2 = 12500; with no points the sum is 0 and the vector is empty.
    ONDV_COMPARE_FUZZY(sum_squared_residuals(0, p, points), 100.0 * 100 + 50 * 50, 1e-9);
    QCOMPARE(sum_squared_residuals(0, p, {}), 0.0);
    QCOMPARE(residual_vector(0, p, {}).size(), 0);
}

void tst_circuit_models::derivatives_match_differences_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QList<double>>("params");
    QTest::addColumn<double>("f_first");
    QTest::addColumn<double>("f_last");

    // One row per model, and extra rows for the branches a parameter set can reach: n = 1, and
    // lines long enough for the long-line forms.
    QTest::newRow("0 rc") << 0 << QList<double>{1000, 1e-6} << 1e5 << 0.1;
    QTest::newRow("1 randles") << 1 << QList<double>{20, 250, 2e-5} << 1e5 << 0.1;
    QTest::newRow("2 randles-cpe") << 2 << QList<double>{20, 250, 2e-5, 0.85} << 1e5 << 0.1;
    QTest::newRow("2 randles-cpe n = 1") << 2 << QList<double>{20, 250, 2e-5, 1.0} << 1e5 << 0.1;
    QTest::newRow("3 randles-warburg") << 3 << QList<double>{20, 250, 2e-5, 40} << 1e5 << 0.01;
    QTest::newRow("4 randles-cpe-warburg") << 4 << QList<double>{20, 250, 2e-5, 0.85, 40} << 1e5
                                           << 0.01;
    QTest::newRow("5 voigt-2rc") << 5 << QList<double>{100, 1000, 1e-6, 1e4, 5e-7} << 1e5 << 0.1;
    QTest::newRow("6 gerischer") << 6 << QList<double>{10, 300, 50, 1e-6} << 1e5 << 0.01;
    QTest::newRow("7 two-time-constant") << 7 << QList<double>{100, 1000, 1e-6, 1e4, 5e-7} << 1e5
                                         << 0.1;
    QTest::newRow("8 line, short") << 8 << QList<double>{5, 40, 1e-6, 100} << 1e5 << 0.01;
    // Re gamma = w Cp Rion / sqrt 2 passes ln 1e10 at the higher frequencies.
    QTest::newRow("8 line, long") << 8 << QList<double>{5, 40, 1e-3, 100} << 1e3 << 0.01;
    QTest::newRow("9 line-warburg") << 9 << QList<double>{5, 400, 1e-5, 3, 30} << 1e5 << 0.01;
    // Re gamma passes 350 at the higher frequencies.
    QTest::newRow("9 line-warburg, long") << 9 << QList<double>{5, 4e6, 1e-2, 3, 30} << 1e3 << 0.1;
    QTest::newRow("10 dual-cpe") << 10 << QList<double>{10, 100, 1e-6, 0.9, 1000, 1e-4, 0.7}
                                 << 1e5 << 0.01;
    QTest::newRow("10 dual-cpe n2 = 1") << 10 << QList<double>{10, 100, 1e-6, 0.9, 1000, 1e-4, 1.0}
                                        << 1e5 << 0.01;
    QTest::newRow("11 voigt-2cpe") << 11 << QList<double>{10, 100, 1e-6, 0.9, 1000, 1e-4, 0.7}
                                   << 1e5 << 0.01;
}

// The derivatives against differences of the residuals, column by column, to
// 1e-5 of the column's largest entry: central differences, or for a parameter
// on its upper bound the second-order difference from below. The step is 1e-4
// of the parameter and the tolerance no tighter: the transmission lines' coth
// near gamma = 0 is rounded to about 1e-12, which the differences magnify
// (a wrong derivative is off by far more).
void tst_circuit_models::derivatives_match_differences()
{
    // The measured values are zero: the derivatives of model minus measurement do not depend on
    // them.
    const auto [m, p, points] = fetch_model_row(cplx(0.0, 0.0));
    const std::size_t rows = 2 * points.size();
    // Column-major: the derivative of residual r with respect to parameter j is at d[j * rows +
    // r].
    std::vector<double> d(rows * p.size());
    // The call must report success here; every row's parameters give finite derivatives.
    QVERIFY(residual_derivatives_into(m, p, points, d.data()));
    // Residuals with only parameter j moved, the others as in the row.
    const auto residuals_at = [&](std::size_t j, double value) {
        std::vector<double> moved = p;
        moved[j] = value;
        return residual_vector(m, moved, points);
    };
    for (std::size_t j = 0; j < p.size(); ++j) {
        const double h = p[j] * 1e-4;
        // At or above the upper bound a step up would pass the bound, so the one-sided formula (3
        // f(x) - 4 f(x - h) + f(x - 2h)) / 2h is used; otherwise (f(x + h) - f(x - h)) / 2h.
        const Eigen::VectorXd difference =
            p[j] >= parameter_upper_bound(m, j)
                ? Eigen::VectorXd((3.0 * residuals_at(j, p[j]) - 4.0 * residuals_at(j, p[j] - h)
                                   + residuals_at(j, p[j] - 2.0 * h))
                                  / (2.0 * h))
                : Eigen::VectorXd((residuals_at(j, p[j] + h) - residuals_at(j, p[j] - h))
                                  / (2.0 * h));
        // The tolerance scales with the column's largest entry, so small entries are judged
        // against the size of the whole column.
        const double largest = difference.cwiseAbs().maxCoeff();
        // A column of zeros would make the tolerance zero and would mean the parameter leaves the
        // residuals unchanged, which the table's rows must not allow.
        QVERIFY2(largest > 0.0, qPrintable(QString("parameter %1 has no influence").arg(j)));
        for (std::size_t r = 0; r < rows; ++r) {
            const double analytic = d[j * rows + r];
            QVERIFY2(std::abs(analytic - difference[Eigen::Index(r)]) <= 1e-5 * largest,
                     qPrintable(QString("parameter %1, row %2: %3 against %4")
                                    .arg(j)
                                    .arg(r)
                                    .arg(analytic, 0, 'g', 10)
                                    .arg(difference[Eigen::Index(r)], 0, 'g', 10)));
        }
    }
}

// A fit computes the residuals of a step and, where it takes the step, the
// derivatives there from what the residuals kept (powers, roots, a line's
// coth): residuals and derivatives must be those computed afresh to the last
// bit, in every branch of every model, and what was kept for other
// parameters must not be used.
void tst_circuit_models::kept_evaluation_changes_no_bit_data()
{
    // Starts from every row of the derivative table, then adds parameter sets that reach the guard
    // branches.
    derivatives_match_differences_data();
    // The guard branches: a line too short to be a line, a negative Rion,
    // a dual-CPE branch without resistance, exponents outside (0, 1].
    QTest::newRow("8 line, shorter than 1e-6") << 8 << QList<double>{5, 40, 1e-12, 1e-3} << 1e3 << 0.1;
    QTest::newRow("8 line, negative Rion") << 8 << QList<double>{5, 40, 1e-6, -100} << 1e5 << 0.01;
    QTest::newRow("10 dual-cpe, Rct2 0") << 10 << QList<double>{10, 100, 1e-6, 0.9, 0, 1e-4, 0.7}
                                         << 1e5 << 0.01;
    QTest::newRow("11 voigt-2cpe, n outside") << 11 << QList<double>{10, 100, 1e-6, 1.3, 1000, 1e-4, -0.2}
                                              << 1e5 << 0.01;
    QTest::newRow("4 randles-cpe-warburg, n 0") << 4 << QList<double>{20, 250, 2e-5, 0.0, 40} << 1e5
                                                << 0.01;
}

void tst_circuit_models::kept_evaluation_changes_no_bit()
{
    // A non-zero measured value of 1 - 1j, so residuals differ from the model's impedance and a
    // mix-up between the two would show.
    const auto [m, p, points] = fetch_model_row(cplx(1.0, -1.0));
    const std::size_t rows = 2 * points.size();
    const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](double x, double y) { return same_bits(x, y); });
    };

    std::vector<double> fresh_r(rows), kept_r(rows);
    residuals_into(m, p, points, fresh_r.data());
    kept_evaluation kept;
    // The same residuals, but with kept filled in along the way; both results must match bit for
    // bit.
    residuals_into(m, p, points, kept_r.data(), kept);
    QVERIFY(same(kept_r, fresh_r));
    // After that call kept belongs to exactly this model, these parameters and these points.
    QVERIFY(kept.holds(m, p, points));

    // kept_d starts at -1 so that any entry the call fails to write shows up as a difference.
    std::vector<double> fresh_d(rows * p.size()), kept_d(rows * p.size(), -1.0);
    const bool fresh_finite = residual_derivatives_into(m, p, points, fresh_d.data());
    // The result flag must agree as well, whether or not the fresh derivatives are finite.
    QCOMPARE(residual_derivatives_into(m, p, points, kept_d.data(), kept), fresh_finite);
    QVERIFY(same(kept_d, fresh_d));

    // The candidate's evaluation of a fit: the same residuals and their sum of
    // squares in order; given up once that sum reaches the bound, and then
    // not the evaluation of p.
    double sum = 0.0;
    for (double r : fresh_r)
        sum += r * r;
    std::fill(kept_r.begin(), kept_r.end(), 0.0);
    // With an infinite bound the evaluation runs to the end and must return the same sum as adding
    // the squares in point order.
    const double below = residuals_below(m, p, points, kept_r.data(), kept,
                                         std::numeric_limits<double>::infinity());
    QVERIFY(same_bits(below, sum));
    QVERIFY(same(kept_r, fresh_r));
    QVERIFY(kept.holds(m, p, points));
    // A zero or non-finite sum gives no bound that can be reached partway, so the early stop is
    // tested only otherwise.
    if (std::isfinite(sum) && sum > 0.0) {
        // With half the sum as the bound, the evaluation stops once the bound is reached, reports
        // a value at or above it, and leaves kept no longer holding p.
        QVERIFY(residuals_below(m, p, points, kept_r.data(), kept, 0.5 * sum) >= 0.5 * sum);
        QVERIFY(!kept.holds(m, p, points));
        // Refills kept for p, so the check below starts from a kept evaluation that does hold p.
        residuals_into(m, p, points, kept_r.data(), kept);
    }

    // Kept for parameters a step away: not the evaluation of p.
    std::vector<double> stepped = p;
    // Every model has at least two parameters, so index 1 always exists.
    stepped[1] *= 1.5;
    residuals_into(m, stepped, points, kept_r.data(), kept);
    QVERIFY(!kept.holds(m, p, points));
    std::fill(kept_d.begin(), kept_d.end(), -1.0);
    // After the step away kept holds other parameters; the derivatives at p must still equal the
    // fresh ones, so nothing stored for the step may be used.
    QCOMPARE(residual_derivatives_into(m, p, points, kept_d.data(), kept), fresh_finite);
    QVERIFY(same(kept_d, fresh_d));
}

// The grid search puts candidates together from parts evaluated once per
// value: every candidate of a small grid must give the model's own impedance
// with Rs at 0 to the last bit, including the line's short and long ends.
void tst_circuit_models::grid_impedances_match_the_models_data()
{
    // Each row gives the smallest and largest value of every parameter; four values lie between
    // them on a logarithmic scale.
    QTest::addColumn<int>("model");
    QTest::addColumn<QList<double>>("low");   // the smallest value of each parameter
    QTest::addColumn<QList<double>>("high");  // the largest
    QTest::addColumn<double>("f_first");
    QTest::addColumn<double>("f_last");

    QTest::newRow("2 randles-cpe") << 2 << QList<double>{1, 20, 1e-7, 0.5} << QList<double>{1, 2000, 1e-3, 1.0} << 1e5 << 0.01;
    QTest::newRow("3 randles-warburg") << 3 << QList<double>{1, 20, 1e-7, 1} << QList<double>{1, 2000, 1e-3, 500} << 1e5 << 0.01;
    QTest::newRow("4 randles-cpe-warburg") << 4 << QList<double>{1, 20, 1e-7, 0.5, 1} << QList<double>{1, 2000, 1e-3, 1.0, 500} << 1e5 << 0.01;
    QTest::newRow("5 voigt-2rc") << 5 << QList<double>{1, 10, 1e-8, 100, 1e-6} << QList<double>{1, 1e4, 1e-4, 1e5, 1e-2} << 1e5 << 0.1;
    QTest::newRow("6 gerischer") << 6 << QList<double>{1, 30, 0.1, 1e-8} << QList<double>{1, 3000, 1e5, 1e-4} << 1e5 << 0.01;
    QTest::newRow("7 two-time-constant") << 7 << QList<double>{1, 10, 1e-8, 100, 1e-6} << QList<double>{1, 1e4, 1e-4, 1e5, 1e-2} << 1e5 << 0.1;
    // Cp Rion from 1e-12 s (a line shorter than 1e-6 at every frequency) to
    // 10 s (past the long-line form at the higher frequencies).
    QTest::newRow("8 line") << 8 << QList<double>{1, 10, 1e-12, 1} << QList<double>{1, 1000, 1e-2, 1000} << 1e5 << 0.01;
}

void tst_circuit_models::grid_impedances_match_the_models()
{
    QFETCH(int, model);
    QFETCH(QList<double>, low);
    QFETCH(QList<double>, high);
    QFETCH(double, f_first);
    QFETCH(double, f_last);
    // One candidate per combination of parameter values, Rs excluded; the grid must give each
    // candidate's impedance exactly as the model computes it.
    const auto m = static_cast<circuit_model>(model);
    const std::size_t k = static_cast<std::size_t>(low.size());
    constexpr std::size_t count = 4;
    std::vector<std::vector<double>> values(k);
    for (std::size_t j = 0; j < k; ++j) {
        // Geometric steps: for 20 to 2000 with four values, 20, 92.8, 430.9 and 2000.
        for (std::size_t i = 0; i < count; ++i)
            values[j].push_back(low[j] * std::pow(high[j] / low[j], double(i) / (count - 1)));
    }
    std::vector<impedance_point> points;
    // Measured values are zero; only the frequencies are used to evaluate the impedances.
    for (double f : fit_test::log_sweep(f_first, f_last, 23))
        points.push_back({f, 0.0, 0.0});
    const grid_impedances grid(m, values, points);
    // These models have parts the grid can compute once per value; the Warburg line at the end
    // reports that it has none.
    QVERIFY(grid.cached());
    std::vector<impedance> from_grid(points.size()), from_model(points.size());
    // index[0] stays 0 throughout: Rs is not part of the grid and is set to 0 in params.
    std::vector<std::size_t> index(k, 0);
    std::size_t candidates = 0;
    while (true) {
        // The parameters of the current candidate, taken from the values its index picks out.
        std::vector<double> params(k, 0.0);  // Rs at 0
        for (std::size_t j = 1; j < k; ++j)
            params[j] = values[j][index[j]];
        // In two pieces, as the search asks for them.
        grid.rest_into(index.data(), 0, 9, from_grid.data());
        // Asked for in two ranges, points 0 to 8 and then 9 to 22, so the grid must fill a range
        // that starts in the middle.
        grid.rest_into(index.data(), 9, points.size(), from_grid.data());
        impedances_into(m, params, points, from_model.data());
        for (std::size_t i = 0; i < points.size(); ++i) {
            QVERIFY2(same_bits(from_grid[i], from_model[i]),
                     qPrintable(QString("candidate %1, point %2: %3 against %4")
                                    .arg(candidates)
                                    .arg(i)
                                    .arg(text(from_grid[i]), text(from_model[i]))));
        }
        ++candidates;
        // Counts like an odometer over indices 1 to k-1: a digit that reaches 4 goes back to 0 and
        // the next digit moves on; when the last one overflows, every candidate has been checked.
        std::size_t j = 1;
        while (j < k && ++index[j] == count)
            index[j++] = 0;
        if (j == k)
            break;
    }
    // Each of the k - 1 grid parameters takes four values, so 4^(k-1) candidates: 64 for
    // randles-cpe, 256 for the Voigt models.
    QCOMPARE(candidates, std::size_t(std::pow(count, k - 1)));
    // A grid for the Warburg line, built even from single values, reports that it holds no cached
    // parts.
    QVERIFY(!grid_impedances(circuit::tl_warburg, {{1}, {1}, {1}, {1}, {1}}, points).cached());
}

QTEST_MAIN(tst_circuit_models)
#include "tst_circuit_models.moc"
