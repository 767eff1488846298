// The fit window's arithmetic without a window: how fitted values are shown
// in the parameter fields, the unit boxes' factors, the points handed to the
// engine, the simulated curves and the centring spans.

#include "common/test_main.h"
#include "common/test_support.h"
#include "fitting/fit_window_rules.h"
#include "fitting/circuit_models.h"
#include "store/records.h"

#include <QtTest>
#include <cmath>

#include <qcustomplot.h>

// Each slot ending in _data fills rows that QtTest feeds, one run per row, to the slot of the same
// name through QFETCH.
class tst_eis_fit_rules : public QObject {
    Q_OBJECT
private slots:
    void write_back_rules_data();
    void write_back_rules();
    void circuit_pictures_name_their_models_data();
    void circuit_pictures_name_their_models();
    void unit_factors_data();
    void unit_factors();
    void points_keep_stored_order_with_signed_imaginary_part();
    void points_stop_at_the_shortest_list();
    void simulation_of_a_zero_circuit_lies_at_the_origin();
    void simulation_follows_the_impedance();
    void linear_and_log_spans_data();
    void linear_and_log_spans();
    void nyquist_window_is_square_and_starts_below_the_lowest_point();
    void extents_skip_past_the_shortest_list();
    void empty_extents_give_ranges_no_axis_accepts();
    void fit_status_data();
    void fit_status();
};

// The rows fix each field's unit choice: index 0 to 3 is mOhm, Ohm, kOhm, MOhm for R and pF, nF,
// uF for C. The shown value is the raw value divided by that unit's factor, e.g. 1500 ohm / 1000 =
// 1.5 at index 2.
void tst_eis_fit_rules::write_back_rules_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("shown");
    QTest::addColumn<int>("unit");

    // A value of exactly 1000 in one unit stays in that unit rather than moving up, so 1e6 ohm
    // shows as 1000 kOhm, not 1 MOhm.
    QTest::newRow("R 1000 ohm stays ohm") << "R" << 1000.0 << 1000.0 << 1;
    QTest::newRow("R 1 Mohm is 1000 kOhm") << "R" << 1000000.0 << 1000.0 << 2;
    QTest::newRow("R 1 ohm is 1000 mOhm") << "R" << 1.0 << 1000.0 << 0;
    // MOhm is the largest unit, so 2e9 ohm cannot move further up and shows as 2000.
    QTest::newRow("R 2e9 ohm in Mohm") << "R" << 2e9 << 2000.0 << 3;
    QTest::newRow("R 1500 ohm in kOhm") << "R" << 1500.0 << 1.5 << 2;
    QTest::newRow("R 20 ohm") << "R" << 20.0 << 20.0 << 1;
    QTest::newRow("R 0.5 ohm in mOhm") << "R" << 0.5 << 500.0 << 0;
    // A negative resistance falls to the smallest unit: -2 ohm shows as -2000 mOhm at index 0.
    QTest::newRow("R negative in mOhm") << "R" << -2.0 << -2000.0 << 0;
    QTest::newRow("C 2.2e-7 is 220 nF") << "C" << 2.2e-7 << 220.0 << 1;
    QTest::newRow("C 1e-6 is 1000 nF") << "C" << 1e-6 << 1000.0 << 1;
    QTest::newRow("C 5e-6 is 5 uF") << "C" << 5e-6 << 5.0 << 2;
    QTest::newRow("C 1e-9 is 1000 pF") << "C" << 1e-9 << 1000.0 << 0;
    QTest::newRow("C 4.7e-10 is 470 pF") << "C" << 4.7e-10 << 470.0 << 0;
    QTest::newRow("W 150 index 1") << "W" << 150.0 << 150.0 << 1;
    QTest::newRow("W 0.5 index 0") << "W" << 0.5 << 500.0 << 0;
    QTest::newRow("W 1000 index 1") << "W" << 1000.0 << 1000.0 << 1;
    QTest::newRow("W 2500 index 2") << "W" << 2500.0 << 2.5 << 2;
    QTest::newRow("W 1 index 0") << "W" << 1.0 << 1000.0 << 0;
}

void tst_eis_fit_rules::write_back_rules()
{
    QFETCH(QString, rule);
    QFETCH(double, value);
    QFETCH(double, shown);
    QFETCH(int, unit);
    // Any rule other than "R" or "C" goes to warburg_field.
    const fit_window::field_value f = rule == "R"   ? fit_window::resistance_field(value)
                                      : rule == "C" ? fit_window::capacitance_field(value)
                                                    : fit_window::warburg_field(value);
    // The compare is fuzzy because dividing by factors such as 1e-9 rarely lands on the exact
    // decimal.
    ONDV_COMPARE_FUZZY(f.value, shown, 1e-12);
    QCOMPARE(f.unit_index, unit);
}

// Only pictures 2, 3 and 5 name a model. Every other index, including -1 and 6 past the end, gives
// circuit_model_count as the no-model marker.
void tst_eis_fit_rules::circuit_pictures_name_their_models_data()
{
    QTest::addColumn<int>("picture");
    QTest::addColumn<circuit_model>("model");
    QTest::newRow("0: none") << 0 << circuit_model_count;
    QTest::newRow("1: none") << 1 << circuit_model_count;
    QTest::newRow("2: R || C") << 2 << circuit_model(0);
    QTest::newRow("3: Randles") << 3 << circuit_model(1);
    QTest::newRow("4: none") << 4 << circuit_model_count;
    QTest::newRow("5: Randles, CPE, Warburg") << 5 << circuit_model(4);
    QTest::newRow("6: none") << 6 << circuit_model_count;
    QTest::newRow("-1: none") << -1 << circuit_model_count;
}

void tst_eis_fit_rules::circuit_pictures_name_their_models()
{
    QFETCH(int, picture);
    QFETCH(circuit_model, model);
    QCOMPARE(fit_window::fitted_model_of_circuit(picture), model);
}

void tst_eis_fit_rules::unit_factors_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("ohm");
    QTest::addColumn<double>("farad");

    QTest::newRow("0 mOhm pF") << 0 << 0.001 << 1e-12;
    QTest::newRow("1 Ohm nF") << 1 << 1.0 << 1e-9;
    QTest::newRow("2 kOhm uF") << 2 << 1000.0 << 1e-6;
    // The farad column of row 3 is never checked; it is only filler for the table.
    QTest::newRow("3 Mohm") << 3 << 1000000.0 << 1e-12;
}

void tst_eis_fit_rules::unit_factors()
{
    QFETCH(int, index);
    QFETCH(double, ohm);
    QFETCH(double, farad);
    QCOMPARE(fit_window::resistance_factor(index), ohm);
    // Capacitance has just three units, so row 3 checks only the resistance factor.
    if (index < 3)
        QCOMPARE(fit_window::capacitance_factor(index), farad);
}

// points_of keeps the stored order rather than sorting by frequency. It also turns the stored -Z''
// into a signed Z'' by negation: 5 becomes -5 and -1 becomes 1.
void tst_eis_fit_rules::points_keep_stored_order_with_signed_imaginary_part()
{
    eis_record r;
    r.frequency = {1000, 10, 100};
    r.z_real = {10, 30, 20};
    r.neg_z_imag = {5, -1, 7};
    const auto p = fit_window::points_of(r);
    QCOMPARE(p.size(), std::size_t(3));
    QCOMPARE(p[0].frequency, 1000.0);
    QCOMPARE(p[1].frequency, 10.0);
    QCOMPARE(p[2].z_real, 20.0);
    QCOMPARE(p[0].z_imag, -5.0);
    QCOMPARE(p[1].z_imag, 1.0);
}

// The point count is the shortest of the three lists: lengths 4, 3 and 5 give 3, and an empty
// z_real gives none.
void tst_eis_fit_rules::points_stop_at_the_shortest_list()
{
    eis_record r;
    r.frequency = {1, 2, 3, 4};
    r.z_real = {1, 2, 3};
    r.neg_z_imag = {1, 2, 3, 4, 5};
    QCOMPARE(fit_window::points_of(r).size(), std::size_t(3));
    r.z_real.clear();
    QVERIFY(fit_window::points_of(r).empty());
}

// With R = 0 and C = 0 every simulated point is zero, and its phase is expected to be 0, not NaN.
// Frequencies come back in the order given, so s[1] is 10.
void tst_eis_fit_rules::simulation_of_a_zero_circuit_lies_at_the_origin()
{
    const auto s = fit_window::simulate({100, 10, 1}, [](double f) { return z_rc_parallel(f, 0, 0); });
    QCOMPARE(s.size(), std::size_t(3));
    for (const auto& p : s) {
        QCOMPARE(p.z_real, 0.0);
        QCOMPARE(p.neg_z_imag, 0.0);
        QCOMPARE(p.magnitude, 0.0);
        QCOMPARE(p.phase, 0.0);
    }
    QCOMPARE(s[1].frequency, 10.0);
}

void tst_eis_fit_rules::simulation_follows_the_impedance()
{
    // At the corner frequency of R || C: Z = R/2 - jR/2, phase -45 degrees.
    const double R = 1000, C = 1e-6;
    // fc = 1/(2πRC) ≈ 159.15 Hz, where ωRC = 1 and Z = R/(1 + j). The magnitude is then 500·√2 ≈
    // 707.1 ohm.
    const double fc = 1.0 / (2 * 3.141592653589793 * R * C);
    const auto s = fit_window::simulate({fc}, [=](double f) { return z_rc_parallel(f, R, C); });
    ONDV_COMPARE_FUZZY(s[0].z_real, 500.0, 1e-12);
    ONDV_COMPARE_FUZZY(s[0].neg_z_imag, 500.0, 1e-12);
    ONDV_COMPARE_FUZZY(s[0].magnitude, 500.0 * std::sqrt(2.0), 1e-12);
    ONDV_COMPARE_FUZZY(s[0].phase, -45.0, 1e-12);
}

void tst_eis_fit_rules::linear_and_log_spans_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");

    // A linear span pads 2% of its width on each side. Width 100 gives -2..102, and width 70 gives
    // 1.4, so -81.4..-8.6.
    QTest::newRow("linear 0..100") << "lin" << 0.0 << 100.0 << -2.0 << 102.0;
    QTest::newRow("linear -80..-10") << "lin" << -80.0 << -10.0 << -81.4 << -8.6;
    // A log span pads 2% of its decades: 10..1e5 covers 4 decades, so 0.08 is added on each side.
    QTest::newRow("log 10..1e5") << "log" << 10.0 << 1e5 << std::pow(10.0, 0.92) << std::pow(10.0, 5.08);
    // Negative phases: decades of the absolute values, bounds in either order.
    QTest::newRow("log phase -80..-10") << "phase" << -80.0 << -10.0
                                        << std::pow(10.0, std::log10(80.0) + 0.02 * std::log10(8.0))
                                        << std::pow(10.0, 1.0 - 0.02 * std::log10(8.0));
}

void tst_eis_fit_rules::linear_and_log_spans()
{
    QFETCH(QString, kind);
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, lower);
    QFETCH(double, upper);
    // Any kind other than "lin" or "log" is taken as a phase span.
    const fit_window::span_bounds s = kind == "lin"   ? fit_window::linear_span(lo, hi)
                                      : kind == "log" ? fit_window::log_span(lo, hi)
                                                      : fit_window::log_phase_span(lo, hi);
    ONDV_COMPARE_FUZZY(s.lower, lower, 1e-12);
    ONDV_COMPARE_FUZZY(s.upper, upper, 1e-12);
}

void tst_eis_fit_rules::nyquist_window_is_square_and_starts_below_the_lowest_point()
{
    eis_record r;
    r.frequency = {1, 2, 3};
    r.z_real = {100, 300, 500};
    r.neg_z_imag = {0, 150, 20};
    r.z_magnitude = {1, 1, 1};
    r.phase = {0, 0, 0};
    fit_window::extents e;
    // include records the minima and maxima of each column of the record.
    e.include(r);
    // H = max(400, 150) = 400, J = 4, centre 300.
    const auto x = fit_window::nyquist_x_span(e);
    const auto y = fit_window::nyquist_y_span(e);
    QCOMPARE(x.lower, 96.0);
    QCOMPARE(x.upper, 504.0);
    QCOMPARE(y.lower, -4.0);
    QCOMPARE(y.upper, 408.0);
}

void tst_eis_fit_rules::extents_skip_past_the_shortest_list()
{
    eis_record r;
    r.frequency = {1, 2, 3};
    r.z_real = {5, 6, 7};
    r.neg_z_imag = {1, 2, 3};
    r.z_magnitude = {9, 8};  // one short: the third point is not read
    r.phase = {-10, -20, -30};
    fit_window::extents e;
    e.include(r);
    // The maxima come from the first two points only, so freq_max is 2 rather than 3.
    QCOMPARE(e.freq_max, 2.0);
    QCOMPARE(e.phase_min, -20.0);
    QCOMPARE(e.magnitude_min, 8.0);
}

void tst_eis_fit_rules::empty_extents_give_ranges_no_axis_accepts()
{
    // From default-built extents, every span is checked to be rejected by QCPRange::validRange.
    const fit_window::extents e;
    const auto x = fit_window::nyquist_x_span(e);
    const auto y = fit_window::nyquist_y_span(e);
    const auto lin = fit_window::linear_span(e.freq_min, e.freq_max);
    const auto log = fit_window::log_span(e.freq_min, e.freq_max);
    QVERIFY(!QCPRange::validRange(x.lower, x.upper));
    QVERIFY(!QCPRange::validRange(y.lower, y.upper));
    QVERIFY(!QCPRange::validRange(lin.lower, lin.upper));
    QVERIFY(!QCPRange::validRange(log.lower, log.upper));
}

// The line under the window's buttons: a fit at its minimum says converged,
// and names a parameter the data do not determine by its field's label; only
// a fit that still moves says not converged.
void tst_eis_fit_rules::fit_status_data()
{
    // An undetermined index of -1 means every parameter is held. The model is a uint column and is
    // cast to int for fit_result.
    QTest::addColumn<uint>("model");
    QTest::addColumn<int>("params");
    QTest::addColumn<bool>("converged");
    QTest::addColumn<int>("undetermined");
    QTest::addColumn<QString>("text");

    QTest::newRow("converged") << 1u << 3 << true << -1 << "Converged.";
    // The undetermined index is shown under the field's label, not the engine's name: index 1 of R
    // || C reads C1. For Randles, index 1 reads R2 and index 2 reads C1.
    QTest::newRow("R || C, C not determined") << 0u << 2 << true << 1 << "Converged; the data do not determine C1.";
    QTest::newRow("Randles, Cdl not determined") << 1u << 3 << true << 2 << "Converged; the data do not determine C1.";
    QTest::newRow("Randles, Rct not determined") << 1u << 3 << true << 1 << "Converged; the data do not determine R2.";
    QTest::newRow("Randles CPE Warburg, W not determined")
        << 4u << 5 << true << 4 << "Converged; the data do not determine W1.";
    // Model 6 has no fit page in this table, so the engine's own name "k" is printed.
    QTest::newRow("a model without a page keeps the engine's name")
        << 6u << 4 << true << 2 << "Converged; the data do not determine k.";
    QTest::newRow("still moving") << 4u << 5 << false << -1 << "Not converged.";
    // With no parameters the text is the no-fit line, whatever converged says.
    QTest::newRow("nothing fitted") << 1u << 0 << false << -1 << "No fit: too few usable points.";
}

void tst_eis_fit_rules::fit_status()
{
    QFETCH(uint, model);
    QFETCH(int, params);
    QFETCH(bool, converged);
    QFETCH(int, undetermined);
    QFETCH(QString, text);
    fit_result r;
    r.model = static_cast<int>(model);
    // The names come from model_parameter_names, so the undetermined index points into the
    // engine's list.
    r.param_names = model_parameter_names(model);
    r.params.assign(static_cast<std::size_t>(params), 1.0);
    r.converged = converged;
    r.undetermined_param = undetermined;
    const fit_window::fit_status status = fit_window::fit_status_of(r);
    QCOMPARE(status.text, text);
    // Every row, including the no-fit one, must also carry a tool tip.
    QVERIFY(!status.tool_tip.isEmpty());
}

ONDV_TEST_MAIN(tst_eis_fit_rules)
#include "tst_eis_fit_rules.moc"
