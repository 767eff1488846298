// Colour, style, range and unit rules of the plots, checked without a window.

#include <QtTest>

#include <cmath>

#include "app/working_state.h"
#include "common/test_main.h"
#include "common/test_support.h"
#include "plots/axis_ranges.h"
#include "plots/curve_colours.h"
#include "plots/curve_rewrite.h"
#include "plots/plot_units.h"

using namespace plots;

namespace {

// Feeds each value to add in list order, so the tests see exactly what extremes keeps; an empty
// list returns a default-constructed extremes, which the empty-data test shows reports empty().
extremes of(std::initializer_list<double> values)
{
    extremes e;
    for (double v : values)
        e.add(v);
    return e;
}

}  // namespace

class tst_plot_rules : public QObject {
    Q_OBJECT

private slots:
    // The rows expect counters 0 to 14 to return fixed palette entries and counters from 15 on to
    // return generated colours, as the HSV test below checks in detail.
    void colour_by_counter_data()
    {
        QTest::addColumn<uint>("counter");
        QTest::addColumn<QString>("colour");
        QTest::newRow("first") << 0u << "#0000ff";
        QTest::newRow("second") << 1u << "#ff0000";
        QTest::newRow("third") << 2u << "#00ff00";
        QTest::newRow("sixth") << 5u << "#ff8000";
        QTest::newRow("last palette entry") << 14u << "#b3ffff";
        QTest::newRow("first hsv") << 15u << "#66cc29";
        QTest::newRow("second hsv") << 16u << "#cc2996";
    }
    void colour_by_counter()
    {
        QFETCH(uint, counter);
        QFETCH(QString, colour);
        const QColor c = curve_colour(counter, default_plot_palette);
        QCOMPARE(c.name(), colour);
        // Every colour is expected to be fully opaque, palette and generated alike.
        QCOMPARE(c.alpha(), 255);
    }

    void hsv_hue_is_single_precision()
    {
        // 15 x 0.618034 in single precision is about 9.27051
        const QColor c = curve_colour(15, default_plot_palette);
        // The hue expected is the fractional part of that product, 0.27051; the loose 1e-3
        // tolerance allows for the single-precision rounding, and saturation and value are both
        // expected near 0.8.
        QVERIFY(std::fabs(c.hsvHueF() - 0.27051) < 1e-3);
        QVERIFY(std::fabs(c.hsvSaturationF() - 0.8) < 1e-2);
        QVERIFY(std::fabs(c.valueF() - 0.8) < 1e-2);
        // A large counter stays a valid colour (the hue wraps around).
        QVERIFY(curve_colour(4000000000u, default_plot_palette).isValid());
    }

    // Out-of-range indexes such as -1, 10 and 12 are expected to fall back to no marker and a
    // solid pen instead of failing; index 0 means no marker and no pen, and indexes 6 and 9 still
    // have markers but already return a solid pen.
    void marker_and_pen_indexes_are_bounded_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("pen");
        QTest::newRow("-1") << -1 << int(QCPScatterStyle::ssNone) << int(Qt::SolidLine);
        QTest::newRow("0") << 0 << int(QCPScatterStyle::ssNone) << int(Qt::NoPen);
        QTest::newRow("1") << 1 << int(QCPScatterStyle::ssCross) << int(Qt::SolidLine);
        QTest::newRow("2") << 2 << int(QCPScatterStyle::ssPlus) << int(Qt::DashLine);
        QTest::newRow("4") << 4 << int(QCPScatterStyle::ssDisc) << int(Qt::DashDotLine);
        QTest::newRow("5") << 5 << int(QCPScatterStyle::ssSquare) << int(Qt::DashDotDotLine);
        QTest::newRow("6") << 6 << int(QCPScatterStyle::ssDiamond) << int(Qt::SolidLine);
        QTest::newRow("9") << 9 << int(QCPScatterStyle::ssTriangleInverted) << int(Qt::SolidLine);
        QTest::newRow("10") << 10 << int(QCPScatterStyle::ssNone) << int(Qt::SolidLine);
        QTest::newRow("12") << 12 << int(QCPScatterStyle::ssNone) << int(Qt::SolidLine);
    }
    void marker_and_pen_indexes_are_bounded()
    {
        QFETCH(int, index);
        QFETCH(int, shape);
        QFETCH(int, pen);
        QCOMPARE(int(marker_shape_for(index)), shape);
        QCOMPARE(int(pen_style_for(index)), pen);
        // The table of the working state agrees inside its range.
        if (index >= 0 && index <= 9)
            QCOMPARE(int(marker_shapes.at(index)), shape);
    }

    // Styling must change only pen width, pen style and marker, while the colour already on the
    // pen, the name and the data stay as they were.
    void style_keeps_colour_and_takes_whole_width()
    {
        QCustomPlot plot;
        auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
        curve->setPen(QPen(QColor("#ff8000"), 1));
        curve->setName("Experiment");
        curve->addData(1, 2);
        curve_look look;
        look.line_width = 2.7;
        look.line_style = 2;
        look.marker_shape = 5;
        look.marker_filled = true;
        // The third argument becomes the marker size, checked as 10.0 below.
        style_curve(curve, look, 10);
        // A width of 2.7 is expected to become 2, so the fractional part is dropped rather than
        // rounded up to 3.
        QCOMPARE(curve->pen().width(), 2);
        QCOMPARE(curve->pen().style(), Qt::DashLine);
        QCOMPARE(curve->pen().color(), QColor("#ff8000"));
        QCOMPARE(curve->lineStyle(), QCPCurve::lsLine);
        QCOMPARE(curve->scatterStyle().shape(), QCPScatterStyle::ssSquare);
        QCOMPARE(curve->scatterStyle().size(), 10.0);
        // The marker outline stays solid even though the curve line is dashed, and it takes the
        // curve colour.
        QCOMPARE(curve->scatterStyle().pen().style(), Qt::SolidLine);
        QCOMPARE(curve->scatterStyle().pen().color(), QColor("#ff8000"));
        QCOMPARE(curve->scatterStyle().brush().color(), QColor("#ff8000"));
        QCOMPARE(curve->scatterStyle().brush().style(), Qt::SolidPattern);
        QCOMPARE(curve->name(), QString("Experiment"));
        QCOMPARE(curve->data()->size(), 1);

        // The same curve is styled again, so each field below must be overwritten and not left
        // over from the first call: an unfilled marker clears the brush, marker 12 falls back to
        // none, line style -1 falls back to solid, and size 0 passes through unchanged.
        look.marker_filled = false;
        look.marker_shape = 12;  // from a damaged settings file
        look.line_style = -1;
        style_curve(curve, look, 0);
        QCOMPARE(curve->scatterStyle().brush().style(), Qt::NoBrush);
        QCOMPARE(curve->scatterStyle().shape(), QCPScatterStyle::ssNone);
        QCOMPARE(curve->pen().style(), Qt::SolidLine);
        QCOMPARE(curve->scatterStyle().size(), 0.0);
    }

    void margin_rule_a_uses_magnitudes()
    {
        // Min 100 and max 101 give a sum of magnitudes of 201, and 2 percent of that is 4.02, so
        // the limits are 100 - 4.02 = 95.98 and 101 + 4.02 = 105.02; the point order does not
        // matter.
        const QCPRange r = margin_rule_a(of({100.5, 100, 101}));
        ONDV_COMPARE_FUZZY(r.lower, 95.98, 1e-12);
        ONDV_COMPARE_FUZZY(r.upper, 105.02, 1e-12);
        // negative data: still the sum of the magnitudes
        const QCPRange n = margin_rule_a(of({-10, -5}));
        ONDV_COMPARE_FUZZY(n.lower, -10.3, 1e-12);
        ONDV_COMPARE_FUZZY(n.upper, -4.7, 1e-12);
    }

    void margin_rule_b_uses_span()
    {
        // The span is 1, so the margin is 0.02 on each side.
        const QCPRange r = margin_rule_b(of({100, 101}));
        ONDV_COMPARE_FUZZY(r.lower, 99.98, 1e-12);
        ONDV_COMPARE_FUZZY(r.upper, 101.02, 1e-12);
    }

    void log_rule_in_decades()
    {
        // log10 gives 1 and 4, a span of 3 decades; 2 percent of that is 0.06, so the limits are
        // 10^0.94 ≈ 8.70964 and 10^4.06 ≈ 11481.5, and the middle point has no effect.
        const QCPRange r = plots::log_rule(of({10, 1000, 10000}));
        ONDV_COMPARE_FUZZY(r.lower, 8.70964, 1e-5);
        ONDV_COMPARE_FUZZY(r.upper, 11481.5, 1e-5);
        // phase magnitudes come in reverse order for negative phases
        const double d = 0.02 * (std::log10(80.0) - std::log10(5.0));
        // The two-argument form gets the larger magnitude first here, and the expectations show it
        // still puts the smaller one at the lower limit.
        const QCPRange p = plots::log_rule(std::fabs(-80.0), std::fabs(-5.0));
        ONDV_COMPARE_FUZZY(p.lower, std::pow(10.0, std::log10(5.0) - d), 1e-12);
        ONDV_COMPARE_FUZZY(p.upper, std::pow(10.0, std::log10(80.0) + d), 1e-12);
        // non-positive limits give no usable range
        QVERIFY(!usable(plots::log_rule(of({0, 10}))));
        QVERIFY(!usable(plots::log_rule(of({-5, 10}))));
    }

    // The rows give the factors ohm_unit_factor returns for units 1 and 2, and the kOhm rows
    // expect the ohm row's limits divided by 1000 on that axis only, so the ranges stay on one ohm
    // scale whatever unit each axis shows.
    void nyquist_equal_ohm_data()
    {
        QTest::addColumn<int>("x_unit");
        QTest::addColumn<int>("y_unit");
        QTest::addColumn<double>("x_lower");
        QTest::addColumn<double>("x_upper");
        QTest::addColumn<double>("y_lower");
        QTest::addColumn<double>("y_upper");
        QTest::newRow("ohm") << 1 << 1 << 99.0 << 201.0 << 9.0 << 112.0;
        QTest::newRow("kohm x") << 2 << 1 << 0.099 << 0.201 << 9.0 << 112.0;
        QTest::newRow("kohm y") << 1 << 2 << 99.0 << 201.0 << 0.009 << 0.112;
    }
    void nyquist_equal_ohm()
    {
        QFETCH(int, x_unit);
        QFETCH(int, y_unit);
        QFETCH(double, x_lower);
        QFETCH(double, x_upper);
        QFETCH(double, y_lower);
        QFETCH(double, y_upper);
        const double fx = ohm_unit_factor(x_unit), fy = ohm_unit_factor(y_unit);
        extremes x, y;
        // Values are divided by the factor so the extremes hold shown units, as a plot in kOhm
        // would, while the factors let equal_ohm_ranges work in ohms.
        for (double v : {100.0, 150.0, 200.0})
            x.add(v / fx);
        for (double v : {10.0, 50.0, 30.0})
            y.add(v / fy);
        const nyquist_ranges r = equal_ohm_ranges(x, y, fx, fy);
        ONDV_COMPARE_FUZZY(r.x.lower, x_lower, 1e-9);
        ONDV_COMPARE_FUZZY(r.x.upper, x_upper, 1e-9);
        ONDV_COMPARE_FUZZY(r.y.lower, y_lower, 1e-9);
        ONDV_COMPARE_FUZZY(r.y.upper, y_upper, 1e-9);
    }

    // Every rule must report a degenerate input as unusable, so set_axis_range returns false and
    // the existing 3 to 7 range survives.
    void empty_and_single_point_data_leave_axis_unchanged()
    {
        QCustomPlot plot;
        plot.xAxis->setRange(3, 7);
        const extremes none;
        QVERIFY(none.empty());
        QVERIFY(!set_axis_range(plot.xAxis, margin_rule_a(none)));
        QVERIFY(!set_axis_range(plot.xAxis, margin_rule_b(none)));
        QVERIFY(!set_axis_range(plot.xAxis, plots::log_rule(none)));
        // A single 0 has a sum of magnitudes of 0 and so a zero margin; a single 42 has a zero
        // span under rule b and zero decades under the log rule.
        QVERIFY(!set_axis_range(plot.xAxis, margin_rule_a(of({0}))));
        QVERIFY(!set_axis_range(plot.xAxis, margin_rule_b(of({42}))));
        QVERIFY(!set_axis_range(plot.xAxis, plots::log_rule(of({42}))));
        const nyquist_ranges n = equal_ohm_ranges(of({5}), of({7}), 1, 1);
        QVERIFY(!set_axis_range(plot.xAxis, n.x));
        QVERIFY(!set_axis_range(plot.xAxis, n.y));
        QCOMPARE(plot.xAxis->range().lower, 3.0);
        QCOMPARE(plot.xAxis->range().upper, 7.0);
    }

    void non_finite_values_do_not_move_extremes()
    {
        // NaNs are skipped by add, so only 4 and 2 set the limits.
        const extremes e = of({std::nan(""), 4, std::nan(""), 2});
        QCOMPARE(e.min, 2.0);
        QCOMPARE(e.max, 4.0);
        // an infinite value (a damaged frame) does not block the range either
        const double inf = std::numeric_limits<double>::infinity();
        // Both infinities are skipped, which leaves min 100 and max 101, the same input as the
        // first margin test and so the same 95.98 and 105.02.
        const extremes f = of({100, inf, 101, -inf});
        ONDV_COMPARE_FUZZY(margin_rule_a(f).lower, 95.98, 1e-12);
        ONDV_COMPARE_FUZZY(margin_rule_a(f).upper, 105.02, 1e-12);
    }

    void step_zoom()
    {
        // A factor above 1 zooms in: each step divides the size by 1.01, so ten steps give 100 /
        // 1.01^10 ≈ 90.5287 around the unchanged centre 50.
        QCPRange r(0, 100);
        for (int i = 0; i < 10; ++i)
            r = scaled_range(r, 1.01, false);
        ONDV_COMPARE_FUZZY(r.size(), 90.5287, 1e-6);
        ONDV_COMPARE_FUZZY(r.center(), 50.0, 1e-12);
        // out then in is not exactly the start
        QCPRange s(0, 100);
        // The size becomes 100 / (0.99 × 1.01) = 100 / 0.9999, just over 100, so zooming out and
        // back in drifts slightly.
        s = scaled_range(scaled_range(s, 0.99, false), 1.01, false);
        ONDV_COMPARE_FUZZY(s.size(), 100.0 / 0.9999, 1e-12);
        // a log axis is zoomed in decades and keeps positive limits
        QCPRange l(10, 100000);
        for (int i = 0; i < 5; ++i)
            l = scaled_range(l, 0.99, true);
        QVERIFY(l.lower > 0);
        // On a log axis the centre is kept in decades, log10(10) + log10(100000) = 6, and the
        // 4-decade span grows by 1/0.99 each step, to 4 / 0.99^5 after five steps.
        ONDV_COMPARE_FUZZY(std::log10(l.lower) + std::log10(l.upper), 6.0, 1e-12);
        ONDV_COMPARE_FUZZY(std::log10(l.upper) - std::log10(l.lower), 4.0 / std::pow(0.99, 5), 1e-12);
    }

    // The rows imply the stored units: ohm and Hz for impedance and frequency, V for the
    // voltammetry potential, mA for current, ms for time and mV for the potentiometry potential;
    // for example 0.5 mA is shown as 5e8 pA.
    void unit_conversions_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("shown");
        QTest::addColumn<QString>("label");
        // U+03BC is the Greek small letter mu, used for the micro prefix in both the unit items
        // and the labels.
        const QString mu = QString(QChar(0x03bc));
        QTest::newRow("Z' mOhm") << int(unit_box::nyquist_x) << 0 << 1.5 << 1500.0 << "Z' (mOhm)";
        QTest::newRow("Z' kOhm") << int(unit_box::nyquist_x) << 2 << 1500.0 << 1.5 << "Z' (kOhm)";
        QTest::newRow("-Z\" MOhm") << int(unit_box::nyquist_y) << 3 << 2.0e6 << 2.0 << "-Z\" (MOhm)";
        QTest::newRow("f kHz") << int(unit_box::bode_x) << 1 << 2500.0 << 2.5 << "Frequency (kHz)";
        QTest::newRow("f MHz") << int(unit_box::bode_x) << 2 << 3.0e6 << 3.0 << "Frequency (MHz)";
        QTest::newRow("|Z| Ohm") << int(unit_box::bode_y) << 1 << 7.0 << 7.0 << "|Z| (Ohm)";
        QTest::newRow("E mV") << int(unit_box::volta_x) << 0 << 0.25 << 250.0 << "Potential (mV)";
        QTest::newRow("E V") << int(unit_box::volta_x) << 1 << 0.25 << 0.25 << "Potential (V)";
        QTest::newRow("I pA") << int(unit_box::volta_y) << 0 << 0.5 << 5.0e8 << "Current (pA)";
        QTest::newRow("I uA") << int(unit_box::volta_y) << 2 << 0.5 << 500.0 << "Current (" + mu + "A)";
        QTest::newRow("I A") << int(unit_box::ampero_y) << 4 << 0.5 << 0.0005 << "Current (A)";
        QTest::newRow("t ms") << int(unit_box::ampero_x) << 0 << 1500.0 << 1500.0 << "Time (ms)";
        QTest::newRow("t s") << int(unit_box::potentio_x) << 1 << 1500.0 << 1.5 << "Time (s)";
        QTest::newRow("E uV") << int(unit_box::potentio_y) << 0 << 12.5 << 12500.0 << "Potential (" + mu + "V)";
        QTest::newRow("E V pot") << int(unit_box::potentio_y) << 2 << 12.5 << 0.0125 << "Potential (V)";
    }
    void unit_conversions()
    {
        QFETCH(int, box);
        QFETCH(int, index);
        QFETCH(double, stored);
        QFETCH(double, shown);
        QFETCH(QString, label);
        const auto b = static_cast<unit_box>(box);
        ONDV_COMPARE_FUZZY(shown_value(b, index, stored), shown, 1e-12);
        // The label is built from the box's own item text at that index, so these rows also pin
        // down the order of each box's items.
        QCOMPARE(axis_label(b, unit_items(b).at(index)), label);
    }

    void unit_items_and_start_labels()
    {
        // Checks that the micro entries begin with the mu code point itself, the same one the
        // labels above expect.
        QCOMPARE(unit_items(unit_box::volta_y).at(2).at(0).unicode(), char16_t(0x03bc));
        QCOMPARE(unit_items(unit_box::potentio_y).at(0).at(0).unicode(), char16_t(0x03bc));
        // start_index picks each box's default entry; the expected defaults are V, mA, s, mV and
        // Hz.
        QCOMPARE(axis_label(unit_box::volta_x, unit_items(unit_box::volta_x).at(start_index(unit_box::volta_x))),
                 QString("Potential (V)"));
        QCOMPARE(axis_label(unit_box::volta_y, unit_items(unit_box::volta_y).at(start_index(unit_box::volta_y))),
                 QString("Current (mA)"));
        QCOMPARE(axis_label(unit_box::ampero_x, unit_items(unit_box::ampero_x).at(start_index(unit_box::ampero_x))),
                 QString("Time (s)"));
        QCOMPARE(axis_label(unit_box::potentio_y,
                            unit_items(unit_box::potentio_y).at(start_index(unit_box::potentio_y))),
                 QString("Potential (mV)"));
        QCOMPARE(axis_label(unit_box::bode_x, unit_items(unit_box::bode_x).at(start_index(unit_box::bode_x))),
                 QString("Frequency (Hz)"));
        // unknown indexes convert by 1
        QCOMPARE(shown_value(unit_box::volta_y, 7, 0.5), 0.5);
        QCOMPARE(shown_value(unit_box::nyquist_x, -1, 0.5), 0.5);
    }

    void rewrite_never_reads_past_the_list()
    {
        QCustomPlot plot;
        auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
        curve->setData({1, 2, 3}, {10, 20, 30});
        const QList<double> stored = {1000, 2000};
        // The stored list has two entries and the curve has three points, so the rewrite must stop
        // at the shorter length.
        rewrite_keys(curve, stored, [](double v) { return v / 1000; });
        QCOMPARE(curve->data()->at(0)->key, 1.0);
        QCOMPARE(curve->data()->at(1)->key, 2.0);
        QCOMPARE(curve->data()->at(2)->key, 3.0);  // no stored counterpart: kept
        // The kept point also keeps its sort key of 2, so the curve order is unchanged.
        QCOMPARE(curve->data()->at(2)->t, 2.0);
    }

    void gapped_rewrite_keeps_gaps()
    {
        // A switch-mode current curve: points at 0, 100 ms; gaps at 150, 200 ms; point at 300 ms.
        QCustomPlot plot;
        auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
        const double nan = std::nan("");
        curve->setData({0, 100, 150, 200, 300}, {1, 2, nan, nan, 3});
        const QList<double> time = {0, 100, 300};
        const QList<double> current = {1, 2, 3};
        const QList<double> gap_times = {150, 200};
        // Keys of real points come from the time list in order, and NaN points take their keys
        // from gap_times in order; the values rewrite then converts only the non-NaN points from
        // the current list and leaves the gaps as NaN.
        rewrite_gapped_keys(curve, time, gap_times, [](double v) { return v / 1000; });
        rewrite_gapped_values(curve, current, [](double v) { return v * 1000; });
        const QList<double> keys = {0, 0.1, 0.15, 0.2, 0.3};
        for (int i = 0; i < 5; ++i)
            ONDV_COMPARE_FUZZY(curve->data()->at(i)->key, keys.at(i), 1e-12);
        QCOMPARE(curve->data()->at(0)->value, 1000.0);
        QCOMPARE(curve->data()->at(1)->value, 2000.0);
        QVERIFY(std::isnan(curve->data()->at(2)->value));
        QVERIFY(std::isnan(curve->data()->at(3)->value));
        QCOMPARE(curve->data()->at(4)->value, 3000.0);

        // Without the potential times a gap sits at its neighbouring point's time.
        curve->setData({0, 100, 150, 300}, {1, 2, nan, 3});
        // With no gap times the gap at index 2 takes the time of the point before it, 100 ms,
        // shown as 0.1 s.
        rewrite_gapped_keys(curve, time, {}, [](double v) { return v / 1000; });
        ONDV_COMPARE_FUZZY(curve->data()->at(2)->key, 0.1, 1e-12);
        QVERIFY(std::isnan(curve->data()->at(2)->value));
        // Here the gap comes first and has no point before it, so it takes the time of the point
        // after it, 0 ms.
        curve->setData({150, 0, 100}, {nan, 1, 2});
        rewrite_gapped_keys(curve, {0, 100}, {}, [](double v) { return v / 1000; });
        ONDV_COMPARE_FUZZY(curve->data()->at(0)->key, 0.0, 1e-12);
        ONDV_COMPARE_FUZZY(curve->data()->at(2)->key, 0.1, 1e-12);
    }

    void any_sequence_of_units_equals_one_change()
    {
        QCustomPlot plot;
        auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
        const QList<double> stored = {0.5, 0.25, -0.125};
        curve->setData({0, 1, 2}, {0.5, 0.25, -0.125});
        // Each change converts from the stored list and not from the values already on the curve,
        // so the factors never compound and any sequence ends where one direct change would.
        for (int index : {0, 4, 2, 1, 3, 2})
            rewrite_values(curve, stored, [index](double v) { return shown_value(unit_box::volta_y, index, v); });
        for (int i = 0; i < 3; ++i)
            QCOMPARE(curve->data()->at(i)->value, shown_value(unit_box::volta_y, 2, stored.at(i)));
    }
};

ONDV_TEST_MAIN(tst_plot_rules)
#include "tst_plot_rules.moc"
