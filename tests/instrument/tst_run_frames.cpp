/*
 * Qt Test checks of run logic, with each `_data` slot filling rows that its same-named slot reads
 * back with QFETCH, so column names and types must match on both sides. Start frames are compared
 * as spaced hex against 41-byte expectations, several of them built by patching one default frame
 * at fixed offsets. Sweep lists feed the next-frequency frame checks. The live curve test appends
 * thousands of seeded random points one at a time and rebuilds a reference curve from scratch at
 * chosen steps to compare them point by point.
 */
#include <QtTest>

#include <QRandomGenerator>

#include <qcustomplot.h>

#include "common/test_main.h"
#include "common/test_support.h"
#include "instrument/live_curves.h"
#include "instrument/run_frames.h"
#include "instrument/run_refusals.h"
#include "store/smoothing.h"

// The widget-free side of a run: start frames byte for byte, run lengths,
// the EIS frequency list and its requests, the run clock's display, and the
// live curve updates against a full rebuild.
class tst_run_frames : public QObject {
    Q_OBJECT
private slots:
    // By QtTest convention each `xxx_data` slot runs first and supplies the rows for the slot
    // `xxx`; a data slot without its partner is treated as a test of its own.
    void start_frames_data();
    void start_frames();
    void run_lengths_data();
    void run_lengths();
    void runs_that_measure_nothing_data();
    void runs_that_measure_nothing();
    void eis_mode_table_data();
    void eis_mode_table();
    void potentio_gain_table_data();
    void potentio_gain_table();
    void logarithmic_sweep_of_the_defaults();
    void sweep_lists_data();
    void sweep_lists();
    void next_frequency_frames();
    void progress_data();
    void progress();
    void remaining_time_data();
    void remaining_time();
    void live_curve_matches_full_rebuild_data();
    void live_curve_matches_full_rebuild();
    void live_curve_rebuilds_a_curve_it_does_not_follow();
};

namespace {

// Spaces are removed before decoding so expectations can be written in the same spaced pairs that
// `toHex(' ')` produces in failure messages.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
// Pads frames whose fields end early, so every expectation reaches the 41 bytes that
// `start_frames` insists on.
QByteArray zeros(int n) { return QByteArray(n, '\0'); }

// Expected EIS frame for default page values, reused as the base that the EIS rows patch at fixed
// byte offsets.
const char* const eis_default =
    "0A 00 00 00 00 00 50 C3 47 00 00 20 41 00 00 24 42 00 00 48 42 00 00 00 00 00 00 80 3F 00 00 80 43 00 00 40 "
    "40 00 00 00 00";

}  // namespace

void tst_run_frames::start_frames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    // `{}` value-initialises the start values, so the frame comes from the struct's defaults
    // alone.
    QTest::newRow("EIS defaults") << eis_start_frame({}) << hex(eis_default);
    {
        eis_start_values v;
        v.ocp = false;
        v.ocp_time = 12.5;
        QByteArray expected = hex(eis_default);
        // Only the four bytes at offsets 33 to 36 become zero; setting `ocp_time` to 12.5 changes
        // nothing else, so the time does not reach the frame once OCP is off.
        expected.replace(33, 4, zeros(4));
        QTest::newRow("EIS without OCP") << eis_start_frame(v) << expected;
    }
    {
        eis_start_values v;
        v.mode_index = 3;
        QByteArray expected = hex(eis_default);
        // Mode index 3 changes only the eight bytes at offsets 25 to 32, the place where the two
        // values from `eis_mode_pair` go.
        expected.replace(25, 8, hex("00 00 40 40 00 00 40 42"));
        QTest::newRow("EIS fastest") << eis_start_frame(v) << expected;
    }
    {
        // "Custom": the list's first and last frequency and its count, in
        // place of the page's 100 kHz, 10 Hz and 41.
        eis_start_values v;
        v.distribution = frequency_distribution::custom;
        QByteArray expected = hex(eis_default);
        // The three four-byte fields from offset 5 are the ones the custom list replaces;
        // `expected` is patched again below, so these rows depend on their order.
        expected.replace(5, 12, hex("00 00 7A 44 00 00 20 41 00 00 20 41"));
        QTest::newRow("EIS custom, 1000 to 10 Hz, 10 frequencies")
            << eis_start_frame(custom_sweep_values(v, {1000, 599.484, 359.381, 215.443, 129.155, 77.426, 46.416,
                                                       27.826, 16.681, 10}))
            << expected;
        // The list `{0.5, 7000, 2000}` is not sorted: the frame takes 0.5 as the first entry, 2000
        // as the last and 3 as the count, not the minimum and maximum.
        expected.replace(5, 12, hex("00 00 00 3F 00 00 FA 44 00 00 40 40"));
        QTest::newRow("EIS custom, ascending by hand")
            << eis_start_frame(custom_sweep_values(v, {0.5, 7000, 2000})) << expected;
        // An empty custom list leaves the page's values in place, so the frame equals the default
        // one.
        QTest::newRow("EIS custom without a list") << eis_start_frame(custom_sweep_values(v, {})) << hex(eis_default);
        eis_start_values logarithmic;
        // A list given while the distribution is not custom has no effect on the frame.
        QTest::newRow("EIS logarithmic keeps the page")
            << eis_start_frame(custom_sweep_values(logarithmic, {1000, 10})) << hex(eis_default);
    }
    // The expected bytes plus `zeros(12)` make up the full 41-byte frame; every non-EIS row is
    // padded this way.
    QTest::newRow("CV defaults") << cv_start_frame({})
                                 << hex("14 00 00 80 3F 00 00 16 C4 00 00 16 44 00 00 16 C4 00 00 48 42 00 00 00 00 "
                                        "00 00 80 3F") + zeros(12);
    {
        cv_start_values v;
        v.scans = 3;
        v.current_range = 2;
        v.quiet_time = 5;
        QTest::newRow("CV three scans")
            << cv_start_frame(v)
            << hex("14 00 00 A0 40 00 00 16 C4 00 00 16 44 00 00 16 C4 00 00 48 42 00 00 00 40 00 00 40 40") +
                   zeros(12);
    }
    QTest::newRow("DPV defaults") << dpv_start_frame({})
                                  << hex("1E 00 00 80 3F 00 00 7A C4 00 00 7A 44 00 00 20 41 00 00 20 41 00 00 C8 42 "
                                         "00 00 48 43 00 00 00 00") + zeros(8);
    QTest::newRow("amperometry defaults")
        << ampero_start_frame({})
        << hex("28 00 00 00 00 00 00 FA 43 00 00 C8 42 00 40 1C 46 00 00 00 00 00 00 00 00 00 00 FA 43") + zeros(12);
    {
        ampero_start_values v;
        v.demo = true;
        QTest::newRow("amperometry demo")
            << ampero_start_frame(v)
            << hex("28 00 00 00 00 00 00 FA 43 00 00 C8 42 00 40 1C 46 00 00 00 00 00 00 40 40 00 00 FA 43") +
                   zeros(12);
    }
    QTest::newRow("LIA defaults") << lia_start_frame({})
                                  << hex("32 00 00 00 00 00 00 00 00 00 00 C8 42 00 40 1C 46 00 00 7A 44 00 00 C8 42") +
                                         zeros(16);
    QTest::newRow("potentiometry defaults")
        << potentio_start_frame({}) << hex("3C 00 00 80 3F 00 00 20 41 00 60 EA 46 00 00 00 00 00 00 00 00") + zeros(20);
    {
        potentio_start_values v;
        v.gain_index = 2;
        v.average_index = 3;
        QTest::newRow("potentiometry 16x, average 16")
            << potentio_start_frame(v)
            << hex("3C 00 00 80 3F 00 00 20 41 00 60 EA 46 00 00 80 40 00 00 40 40") + zeros(20);
    }
    QTest::newRow("switch defaults")
        << switch_start_frame({})
        << hex("46 00 00 00 00 00 00 80 3F 00 00 00 00 00 00 C8 42 00 40 1C 46 00 00 00 00 00 00 C8 42 00 40 1C 46 "
               "00 00 00 00 00 00 00 00");
    {
        switch_start_values v;
        v.potential_gain = 2;
        v.initial_mode = true;
        QTest::newRow("switch 16x, current first")
            << switch_start_frame(v)
            << hex("46 00 00 00 00 00 00 80 3F 00 00 00 40 00 00 C8 42 00 40 1C 46 00 00 00 00 00 00 C8 42 00 40 1C "
                   "46 00 00 00 00 00 00 80 3F");
    }
}

void tst_run_frames::start_frames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // The length of the expectation is checked first, so a miscounted hand-written table fails on
    // its own and not as a confusing hex difference.
    QCOMPARE(expected.size(), 41);
    // Comparing spaced hex strings rather than raw bytes makes a failure show which byte pairs
    // differ.
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void tst_run_frames::run_lengths_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("expected");

    QTest::newRow("CV one scan") << cv_run_length({}) << 49.0;
    cv_start_values three;
    three.scans = 3;
    // One scan gives 49 s and three give 145 s, so the two extra scans add 96 s.
    QTest::newRow("CV three scans") << cv_run_length(three) << 145.0;
    QTest::newRow("DPV defaults") << dpv_run_length({}) << 41.0;
    QTest::newRow("amperometry defaults") << ampero_run_length({}) << 10.0;
    ampero_start_values a;
    a.duration = 10.9;
    a.quiet_time = 2.5;
    // 10.9 + 2.5 = 13.4: the quiet time is added to the duration, and the fractional duration is
    // kept as it is.
    QTest::newRow("amperometry with wait") << ampero_run_length(a) << 13.4;
    QTest::newRow("LIA defaults") << lia_run_length({}) << 10.0;
    QTest::newRow("potentiometry defaults") << potentio_run_length({}) << 31.0;
    QTest::newRow("switch defaults") << switch_run_length({}) << 20.0;
    switch_start_values s;
    s.quiet_time = 5;
    s.repeat = 3;
    s.current_duration = 2;
    s.potential_duration = 0.5;
    // 5 + 3 × (2 + 0.5) = 12.5: the quiet time counts once, and each repetition adds both the
    // current and the potential duration.
    QTest::newRow("switch: own wait, every repetition") << switch_run_length(s) << 12.5;
}

void tst_run_frames::run_lengths()
{
    QFETCH(double, length);
    QFETCH(double, expected);
    // A tolerance of 1e-12 absorbs binary rounding in sums such as 10.9 + 2.5.
    ONDV_COMPARE_FUZZY(length, expected, 1e-12);
}

// The pages' values under which a run would measure nothing, and their
// neighbours that measure.
void tst_run_frames::runs_that_measure_nothing_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("expected");  // a piece of the text; empty: the run starts

    const auto cv = [](double start, double lower, double upper) {
        cv_start_values v;
        v.init_voltage = start;
        v.neg_voltage = lower;
        v.pos_voltage = upper;
        return cv_refusal(v);
    };
    QTest::newRow("CV defaults") << cv(-0.6, -0.6, 0.6) << QString();
    QTest::newRow("CV of no width") << cv(0.25, 0.25, 0.25) << "all 0.250 V";
    // -0.0 still counts as the same potential and prints as 0.000 V, not with a minus sign.
    QTest::newRow("CV of no width at 0 V") << cv(0.0, -0.0, 0.0) << "all 0.000 V";
    // Vertices at one potential do not refuse on their own when the start lies elsewhere, since
    // the scan still has somewhere to go.
    QTest::newRow("CV from below to vertices at one potential") << cv(-0.5, 0.25, 0.25) << QString();
    QTest::newRow("CV up to the upper vertex only") << cv(0.25, 0.25, 0.5) << QString();

    const auto dpv = [](double start, double end) {
        dpv_start_values v;
        v.start = start;
        v.end = end;
        return dpv_refusal(v);
    };
    QTest::newRow("DPV defaults") << dpv(-1.0, 1.0) << QString();
    QTest::newRow("DPV of no width") << dpv(0.3, 0.3) << "both 0.300 V";
    // A difference of 0.001 V between start and end is already enough for the run to start.
    QTest::newRow("DPV one step wide") << dpv(0.3, 0.301) << QString();

    const auto lia = [](double interval, double run) {
        lia_start_values v;
        v.interval = interval;
        v.run = run;
        return lia_refusal(v);
    };
    QTest::newRow("LIA defaults") << lia(0.1, 10.0) << QString();
    // An interval equal to the run is accepted; only an interval strictly longer than the run is
    // refused.
    QTest::newRow("LIA interval as long as the run") << lia(10.0, 10.0) << QString();
    QTest::newRow("LIA interval longer than the run") << lia(12.0, 10.0) << "t interval (12.000 s) is longer than t run (10.000 s)";

    const auto switched = [](double current_interval, double current_run, double potential_interval,
                             double potential_run) {
        switch_start_values v;
        v.current_interval = current_interval;
        v.current_duration = current_run;
        v.potential_interval = potential_interval;
        v.potential_duration = potential_run;
        return switch_refusal(v);
    };
    QTest::newRow("switch defaults") << switched(0.1, 10, 0.1, 10) << QString();
    // Each half of a switch run is checked on its own, and the text names the mode whose interval
    // exceeds its duration.
    QTest::newRow("switch current half too short") << switched(5, 1, 0.1, 10) << "Current Mode: t interval (5.000 s)";
    QTest::newRow("switch potential half too short") << switched(0.1, 10, 3, 0.5) << "Potential Mode: t interval (3.000 s)";

    QTest::newRow("current-mode lock-in") << lia_current_mode_refusal() << "\"LIA (Current Mode)\"";
}

void tst_run_frames::runs_that_measure_nothing()
{
    QFETCH(QString, refusal);
    QFETCH(QString, expected);
    // An empty fragment means the run must start, so the refusal text must be empty; `QVERIFY2`
    // prints the actual text when a row fails.
    if (expected.isEmpty())
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    else
        QVERIFY2(refusal.contains(expected), qPrintable(refusal));
}

void tst_run_frames::eis_mode_table_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("mode");
    QTest::addColumn<double>("n");
    QTest::newRow("Precision") << 0 << 0.0 << 512.0;
    QTest::newRow("Standard") << 1 << 1.0 << 256.0;
    QTest::newRow("Quick") << 2 << 2.0 << 96.0;
    QTest::newRow("Fastest") << 3 << 3.0 << 48.0;
    // Index -1 gives the same pair as Fastest.
    QTest::newRow("no selection") << -1 << 3.0 << 48.0;
}

void tst_run_frames::eis_mode_table()
{
    QFETCH(int, index);
    QFETCH(double, mode);
    QFETCH(double, n);
    QCOMPARE(eis_mode_pair(index), std::make_pair(mode, n));
}

void tst_run_frames::potentio_gain_table_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("code");
    // Index 0 maps to code 0 and indices 1 to 5 map to codes 3 to 7; index 6 and index -1 both
    // fall back to 0.
    const double codes[] = {0, 3, 4, 5, 6, 7};
    for (int i = 0; i < 6; ++i)
        QTest::addRow("index %d", i) << i << codes[i];
    QTest::newRow("outside") << 6 << 0.0;
    QTest::newRow("no selection") << -1 << 0.0;
}

void tst_run_frames::potentio_gain_table()
{
    QFETCH(int, index);
    QFETCH(double, code);
    QCOMPARE(potentio_gain_code(index), code);
}

void tst_run_frames::logarithmic_sweep_of_the_defaults()
{
    // The arguments are start, end, count and distribution, with 0 as logarithmic, as the
    // `sweep_lists` rows use it.
    const QList<double> list = sweep_frequencies(100000, 10, 41, 0);
    QCOMPARE(list.size(), 41);
    // Entries are compared after a cast to float, the width they take in a frame; the first lands
    // just below 100000 while the last is exactly 10.
    QCOMPARE(static_cast<float>(list.at(0)), 99999.96875f);
    QCOMPARE(static_cast<float>(list.at(1)), 79432.796875f);
    // `next_frequency_frame(list, 1)` puts entry 1 into the four bytes after the command byte,
    // which `mid(1, 4)` cuts out.
    QCOMPARE(next_frequency_frame(list, 1).mid(1, 4).toHex(' '), QByteArray("66 24 9b 47"));
    QCOMPARE(static_cast<float>(list.at(20)), 999.9998779296875f);
    QCOMPARE(static_cast<float>(list.at(40)), 10.0f);
    // Besides the float image, the double itself must match 79432.799 within the 1e-7 tolerance.
    ONDV_COMPARE_FUZZY(list.at(1), 79432.799, 1e-7);
    // Descending, as the sweep goes.
    for (int i = 1; i < list.size(); ++i)
        QVERIFY(list.at(i) < list.at(i - 1));
}

void tst_run_frames::sweep_lists_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("distribution");
    QTest::addColumn<QList<double>>("custom");
    QTest::addColumn<QList<double>>("expected");

    const QList<double> none;
    // Linear spacing steps by (50 − 10) / (5 − 1) = 10 and includes both ends.
    QTest::newRow("linear 10 to 50") << 10.0 << 50.0 << 5 << 1 << none << QList<double>{10, 20, 30, 40, 50};
    // With the ends reversed the step is negative: (10 − 50) / 2 = −20, giving 50, 30, 10.
    QTest::newRow("linear descending") << 50.0 << 10.0 << 3 << 1 << none << QList<double>{50, 30, 10};
    QTest::newRow("logarithmic, one frequency") << 1000.0 << 10.0 << 1 << 0 << none << QList<double>{1000};
    // A single logarithmic frequency is the start rounded through float, so 0.1 comes back as
    // `float(0.1)`, not the double 0.1.
    QTest::newRow("logarithmic, one odd frequency")
        << 0.1 << 10.0 << 1 << 0 << none << QList<double>{static_cast<double>(0.1f)};
    // A linear sweep of one frequency, or one with equal ends, gives an empty list, whereas the
    // logarithmic one still returns entries.
    QTest::newRow("linear, one frequency") << 1000.0 << 10.0 << 1 << 1 << none << QList<double>{};
    QTest::newRow("linear, equal ends") << 100.0 << 100.0 << 5 << 1 << none << QList<double>{};
    // "Custom": the saved list alone, in its order; the page's start and
    // final frequency and its count play no part.
    QTest::newRow("custom without a list") << 100.0 << 10.0 << 5 << 2 << none << QList<double>{};
    QTest::newRow("custom") << 100.0 << 10.0 << 41 << 2 << QList<double>{5000, 500, 50, 60.5, 7}
                            << QList<double>{5000, 500, 50, 60.5, 7};
    // Custom entries come back unchanged and not rounded through float, unlike the logarithmic
    // single-frequency case above.
    QTest::newRow("custom, odd page start") << 0.1 << 10.0 << 5 << 2 << QList<double>{1} << QList<double>{1};
    // A saved list is ignored unless the distribution is custom (2).
    QTest::newRow("custom list, other distribution") << 10.0 << 50.0 << 5 << 1 << QList<double>{7}
                                                     << QList<double>{10, 20, 30, 40, 50};
    // Distribution -1 yields an empty list even when a custom list is present.
    QTest::newRow("no selection") << 100.0 << 10.0 << 5 << -1 << QList<double>{7} << QList<double>{};
}

void tst_run_frames::sweep_lists()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(int, n);
    QFETCH(int, distribution);
    QFETCH(QList<double>, custom);
    QFETCH(QList<double>, expected);
    QCOMPARE(sweep_frequencies(start, end, n, distribution, custom), expected);
}

void tst_run_frames::next_frequency_frames()
{
    const QList<double> list{100000, 1000};
    // Entry 1 of a two-entry list fills the four bytes after the command byte, and 36 zero bytes
    // complete the 41.
    QCOMPARE(next_frequency_frame(list, 1), hex("6F 00 00 7A 44") + zeros(36));
    // An index at or past the list's end, or an empty list, gives the command byte followed only
    // by zeros.
    QCOMPARE(next_frequency_frame(list, 2), hex("6F") + zeros(40));
    QCOMPARE(next_frequency_frame(list, 7), hex("6F") + zeros(40));
    QCOMPARE(next_frequency_frame({}, 0), hex("6F") + zeros(40));
    // A custom list may hold any finite number; beyond float's range it goes
    // as the largest float of its sign.
    QCOMPARE(next_frequency_frame({1e300}, 0), hex("6F FF FF 7F 7F") + zeros(36));
    // 1e39 already lies outside float's range, so it gives the same frame as 1e300.
    QCOMPARE(next_frequency_frame({1e39}, 0), next_frequency_frame({1e300}, 0));

    // Logarithmic with equal ends: n entries of nearly one frequency.
    const QList<double> flat = sweep_frequencies(100, 100, 4, 0);
    QCOMPARE(flat.size(), 4);
    for (double f : flat)
        ONDV_COMPARE_FUZZY(f, 100.0, 1e-6);
}

void tst_run_frames::progress_data()
{
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<int>("run_seconds");
    QTest::addColumn<int>("expected");
    QTest::newRow("first second of 300") << 1 << 300 << 0;
    // 3 of 300 seconds is exactly 1 %, while 1 of 300 rounds down to 0.
    QTest::newRow("third second of 300") << 3 << 300 << 1;
    QTest::newRow("half") << 150 << 300 << 50;
    QTest::newRow("end") << 300 << 300 << 100;
    QTest::newRow("past the end") << 301 << 300 << 100;
    // A zero or negative run length reports 100 rather than dividing by it.
    QTest::newRow("run of no length") << 1 << 0 << 100;
    QTest::newRow("negative length") << 1 << -4 << 100;
}

void tst_run_frames::progress()
{
    QFETCH(int, elapsed);
    QFETCH(int, run_seconds);
    QFETCH(int, expected);
    QCOMPARE(run_progress(elapsed, run_seconds), expected);
}

void tst_run_frames::remaining_time_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("CV one scan") << 49.0 << "-00:00:49";
    QTest::newRow("CV three scans") << 145.0 << "-00:02:25";
    // 754.9 s shows as 12:34, so fractions are cut off rather than rounded: 754 = 12 × 60 + 34.
    QTest::newRow("754.9") << 754.9 << "-00:12:34";
    QTest::newRow("753") << 753.0 << "-00:12:33";
    QTest::newRow("9 min 5 s") << 545.0 << "-00:09:05";
    QTest::newRow("10 min") << 600.0 << "-00:10:00";
    // Minutes are not carried into hours: 6000 s gives 100 minutes, and the leading field stays
    // 00.
    QTest::newRow("100 min") << 6000.0 << "-00:100:00";
    QTest::newRow("under a second") << 0.4 << "-00:00:00";
    QTest::newRow("negative") << -3.0 << "-00:00:00";
    // NaN, negative values and anything under a second all show zero time left.
    QTest::newRow("NaN") << std::nan("") << "-00:00:00";
}

void tst_run_frames::remaining_time()
{
    QFETCH(double, seconds);
    QFETCH(QString, expected);
    QCOMPARE(remaining_time_text(seconds), expected);
}

void tst_run_frames::live_curve_matches_full_rebuild_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("smoothed");
    QTest::addColumn<int>("x_index");
    QTest::addColumn<int>("y_index");
    QTest::newRow("smoothed, V and mA") << 6000 << true << 1 << 3;
    QTest::newRow("smoothed, mV and uA") << 1200 << true << 0 << 2;
    // Point counts are chosen to cross the checked steps 199/200, 999/1000 and 4999/5000 in the
    // longer rows.
    QTest::newRow("raw, mV and nA") << 700 << false << 0 << 1;
}

void tst_run_frames::live_curve_matches_full_rebuild()
{
    QFETCH(int, points);
    QFETCH(bool, smoothed);
    QFETCH(int, x_index);
    QFETCH(int, y_index);

    QCustomPlot plot;
    auto* live_curve = new QCPCurve(plot.xAxis, plot.yAxis);
    auto* reference = new QCPCurve(plot.xAxis, plot.yAxis);
    const live::shown_unit x{plots::unit_box::volta_x, x_index};
    const live::shown_unit y{plots::unit_box::volta_y, y_index};

    // A fixed seed makes the data, and so any failure, repeat from run to run.
    QRandomGenerator random(1234);
    QList<double> current, potential, filtered;
    live_smoothing smoother;
    for (int i = 0; i < points; ++i) {
        current.append(std::sin(i * 0.01) + random.generateDouble() * 0.1);
        potential.append(i * 0.001);
        // Smoothing is updated after every appended sample, in the same way as during a live run,
        // and not once at the end.
        smoother.update(current, filtered);
        const QList<double>& values = smoothed ? filtered : current;
        // The tail argument is 0 for raw values and depends on the current length when smoothed
        // values are shown.
        live::follow_appended_point(live_curve, potential, values, smoothed ? live::smoothed_tail(current.size()) : 0,
                                    x, y);
        // Checked in full at the window changes and now and then.
        const bool check = i < 60 || i % 397 == 0 || i == 199 || i == 200 || i == 999 || i == 1000 ||
                           i == 4999 || i == 5000 || i == points - 1;
        if (!check)
            continue;
        // The reference curve is rebuilt from the whole series at each checked step, so each
        // comparison is against a fresh full build.
        live::set_curve_points(reference, potential, values, x, y);
        // Sizes are compared first, so the paired walk below cannot run past the end of the live
        // curve.
        QCOMPARE(live_curve->data()->size(), reference->data()->size());
        auto a = live_curve->data()->constBegin();
        auto b = reference->data()->constBegin();
        for (; b != reference->data()->constEnd(); ++a, ++b) {
            // `t` is compared as well as key and value, because a curve's points keep their order
            // by `t`, not by key.
            QCOMPARE(a->t, b->t);
            QCOMPARE(a->key, b->key);
            QCOMPARE(a->value, b->value);
        }
    }
    // After the last point, the smoothing built one sample at a time must equal smoothing the
    // whole series at once.
    QCOMPARE(filtered, smooth_current(current));
}

void tst_run_frames::live_curve_rebuilds_a_curve_it_does_not_follow()
{
    QCustomPlot plot;
    auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
    curve->addData(5, 5);
    curve->addData(6, 6);
    curve->addData(7, 7);  // three points where two are expected
    const live::shown_unit x{plots::unit_box::volta_x, 1};
    const live::shown_unit y{plots::unit_box::volta_y, 3};
    // The curve's point count does not fit the three samples, so the call rebuilds it from all of
    // them; with unit indices 1 and 3 the values come out unscaled, as the checks below show.
    live::follow_appended_point(curve, {0.1, 0.2, 0.3}, {1, 2, 3}, 0, x, y);
    QCOMPARE(curve->data()->size(), 3);
    QCOMPARE(curve->data()->at(0)->key, 0.1);
    QCOMPARE(curve->data()->at(2)->value, 3.0);
}

// The moc include is needed because the `Q_OBJECT` class is declared in this source file.
ONDV_TEST_MAIN(tst_run_frames)
#include "tst_run_frames.moc"
