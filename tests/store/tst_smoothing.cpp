// Smoothing of voltammetry currents, and its incremental form for live runs.

#include <QtTest>
#include <QRandomGenerator>
#include <cstring>

#include "common/test_main.h"
#include "common/test_support.h"
#include "store/smoothing.h"

namespace {

// Bitwise equality, so -0.0 and 0.0 or two NaNs of different payload differ.
bool same_bits(const QList<double>& a, const QList<double>& b)
{
    // Sizes are checked first so that memcmp never reads past the shorter list; two empty lists
    // compare equal.
    return a.size() == b.size() && std::memcmp(a.constData(), b.constData(), sizeof(double) * a.size()) == 0;
}

// Checks the sizes first, then every pair of entries within the relative tolerance rel.
void compare_list(const QList<double>& actual, const QList<double>& expected, double rel)
{
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i)
        ONDV_COMPARE_FUZZY(actual.at(i), expected.at(i), rel);
}

}  // namespace

// Each slot checks one function of store/smoothing.h; a slot whose name ends in _data supplies
// rows to the slot of the same name.
class tst_smoothing : public QObject {
    Q_OBJECT

private slots:
    void kernel_w5();
    void kernel_sums_to_one_data();
    void kernel_sums_to_one();
    void kernel_kind2_and_flat();
    void pad_modes_data();
    void pad_modes();
    void five_points();
    void spike();
    void straight_line_unchanged();
    void short_input_unchanged_data();
    void short_input_unchanged();
    void even_window_raised();
    void window_table_data();
    void window_table();
    void live_matches_full();
    void live_follows_another_list();
};

void tst_smoothing::kernel_w5()
{
    // Window 5 with kind 3 gives zero end weights, so only three weights act: 2 × 0.290293 +
    // 0.419414 = 1.000000.
    const QList<double> k = smoothing_kernel(5, 3);
    QCOMPARE(k.size(), 5);
    QCOMPARE(k[0], 0.0);
    QCOMPARE(k[4], 0.0);
    ONDV_COMPARE_FUZZY(k[1], 0.290293, 1e-6);
    ONDV_COMPARE_FUZZY(k[2], 0.419414, 1e-6);
    ONDV_COMPARE_FUZZY(k[3], 0.290293, 1e-6);
}

void tst_smoothing::kernel_sums_to_one_data()
{
    QTest::addColumn<int>("window");
    // These are the windows that smoothing_window can return, per window_table.
    for (int w : {5, 11, 15, 21, 31, 51})
        QTest::addRow("w=%d", w) << w;
}

void tst_smoothing::kernel_sums_to_one()
{
    QFETCH(int, window);
    const QList<double> k = smoothing_kernel(window, 3);
    QCOMPARE(k.size(), window);
    double sum = 0;
    for (int i = 0; i < window; ++i) {
        sum += k[i];
        QCOMPARE(k[i], k[window - 1 - i]);  // symmetric
    }
    // Because the weights sum to one, a constant input comes out unchanged.
    ONDV_COMPARE_FUZZY(sum, 1.0, 1e-12);
}

void tst_smoothing::kernel_kind2_and_flat()
{
    // kind 2: 1 - r^2 for r = -1, -0.5, 0, 0.5, 1 -> 0, .75, 1, .75, 0 over 2.5
    compare_list(smoothing_kernel(5, 2), {0, 0.3, 0.4, 0.3, 0}, 1e-12);
    // Kind 0 is flat: each of the five weights is 1/5.
    compare_list(smoothing_kernel(5, 0), {0.2, 0.2, 0.2, 0.2, 0.2}, 1e-12);
}

void tst_smoothing::pad_modes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<double>>("expected");
    // Two values are added on each side of {1, 2, 4, 7, 11}. Linear continues the end slopes (1 −
    // 1 = 0, then −1; 11 + 4 = 15, then 19). Edge repeats the end value, mirror reflects the list
    // without repeating its end value, and mode 7 adds zeros.
    QTest::newRow("linear") << 1 << QList<double>{-1, 0, 1, 2, 4, 7, 11, 15, 19};
    QTest::newRow("edge") << 2 << QList<double>{1, 1, 1, 2, 4, 7, 11, 11, 11};
    QTest::newRow("mirror") << 0 << QList<double>{4, 2, 1, 2, 4, 7, 11, 7, 4};
    QTest::newRow("zeros") << 7 << QList<double>{0, 0, 1, 2, 4, 7, 11, 0, 0};
}

void tst_smoothing::pad_modes()
{
    QFETCH(int, mode);
    QFETCH(QList<double>, expected);
    QCOMPARE(pad_signal({1, 2, 4, 7, 11}, 2, mode), expected);
}

void tst_smoothing::five_points()
{
    // Mode 1 is linear padding. The middle point is 0.290293 × (2 + 7) + 0.419414 × 4 = 4.290293.
    // The ends stay exact: 0.290293 × (0 + 2) + 0.419414 × 1 = 1.
    compare_list(smooth_signal({1, 2, 4, 7, 11}, 5, 3, 1), {1, 2.290293, 4.290293, 7.290293, 11}, 1e-6);
}

void tst_smoothing::spike()
{
    // A lone 1 reproduces the kernel, with the zero end weights giving 0 at the ends; linear
    // padding of zeros only adds zeros.
    compare_list(smooth_signal({0, 0, 1, 0, 0}, 5, 3, 1), {0, 0.290293, 0.419414, 0.290293, 0}, 1e-6);
}

void tst_smoothing::straight_line_unchanged()
{
    for (int n : {5, 50, 1000}) {
        QList<double> line;
        for (int i = 0; i < n; ++i)
            line.append(0.25 * i - 3.0);
        // A symmetric kernel that sums to one, with linear padding, leaves any straight line as it
        // is, for each window the length picks.
        compare_list(smooth_signal(line, smoothing_window(n), 3, 1), line, 1e-9);
    }
}

void tst_smoothing::short_input_unchanged_data()
{
    QTest::addColumn<QList<double>>("input");
    QTest::addColumn<int>("window");
    // Each row must come back unchanged: no points, fewer points than the window, a window of 2,
    // and a window larger than the list.
    QTest::newRow("empty") << QList<double>{} << 5;
    QTest::newRow("four points") << QList<double>{1, 5, 2, 8} << 5;
    QTest::newRow("window 2") << QList<double>{1, 5, 2, 8, 3, 9} << 2;
    QTest::newRow("n < w") << QList<double>{1, 5, 2, 8, 3, 9} << 11;
}

void tst_smoothing::short_input_unchanged()
{
    QFETCH(QList<double>, input);
    QFETCH(int, window);
    QCOMPARE(smooth_signal(input, window, 3, 1), input);
}

void tst_smoothing::even_window_raised()
{
    const QList<double> x{3, 1, 4, 1, 5, 9, 2, 6};
    // On eight points, window 4 gives the same result as window 5.
    QCOMPARE(smooth_signal(x, 4, 3, 1), smooth_signal(x, 5, 3, 1));
    // Four points and window 4: the length is checked before the window is
    // raised, so four points are smoothed with five weights over the padded
    // 7, 5, 3, 1, 4, 1, -2, -5.
    const QList<double> k = smoothing_kernel(5, 3);
    // k[0] and k[4] are zero, so each output is a times its two neighbours plus b times itself;
    // the first is a × 5 + b × 3 + a × 1 = 6a + 3b.
    const double a = k[1], b = k[2];
    compare_list(smooth_signal(x.mid(0, 4), 4, 3, 1), {6 * a + 3 * b, 7 * a + b, 2 * a + 4 * b, 2 * a + b}, 1e-12);
}

void tst_smoothing::window_table_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("window");
    // Pairs of length and expected window, each step tested at its first length and at the one
    // before. Below 50 the window is 5; it is 11 from 50, 15 from 200, 21 from 500, 31 from 1000
    // and 51 from 5000 on.
    const QList<QPair<int, int>> rows{{0, 5},    {1, 5},     {9, 5},     {10, 5},    {49, 5},   {50, 11},
                                      {199, 11}, {200, 15},  {499, 15},  {500, 21},  {999, 21}, {1000, 31},
                                      {4999, 31}, {5000, 51}, {100000, 51}};
    for (const auto& r : rows)
        QTest::addRow("n=%d", r.first) << r.first << r.second;
}

void tst_smoothing::window_table()
{
    QFETCH(int, n);
    QFETCH(int, window);
    QCOMPARE(smoothing_window(n), window);
}

void tst_smoothing::live_matches_full()
{
    // Through every window change up to 51; includes a NaN and an infinity,
    // which must travel the same way.
    QRandomGenerator rng(777);
    live_smoothing live;
    QList<double> current;
    QList<double> filtered;
    // The fixed seed makes the noise the same on every run, and 6000 points pass 5000, so every
    // window in the table is reached.
    for (int i = 0; i < 6000; ++i) {
        double v = std::cos(i * 0.002) * 3.0 + rng.generateDouble() * 0.2;
        if (i == 4321)
            v = qQNaN();
        if (i == 5123)
            v = qInf();
        current.append(v);
        // The live smoother extends filtered after each appended point, and the result must equal
        // a full smoothing of the whole list bit for bit, so no rounding drift is allowed.
        live.update(current, filtered);
        // The full reference uses the window for the present length.
        const QList<double> full = smooth_signal(current, smoothing_window(int(current.size())), 3, 1);
        if (!same_bits(filtered, full))
            QFAIL(qPrintable(QString("live smoothing differs from full at %1 points").arg(current.size())));
    }
}

void tst_smoothing::live_follows_another_list()
{
    // One smoother handed other lists (a new record, a list changed behind
    // its back) recomputes rather than patching with stale sums.
    live_smoothing live;
    QList<double> a;
    QList<double> fa;
    QList<double> b;
    QList<double> fb;
    for (int i = 0; i < 400; ++i) {
        a.append(i * 0.5 + (i % 3));
        b.append(-i * 0.25 + (i % 5));
        // Updates alternate between a and b, so the smoother never sees the same list twice in a
        // row and must notice each change of list.
        live.update(a, fa);
        live.update(b, fb);
        QVERIFY(same_bits(fa, smooth_current(a)));
        QVERIFY(same_bits(fb, smooth_current(b)));
    }
    a[398] = 1000.0;  // an old value changed: the list no longer follows
    a.append(1.0);
    live.update(a, fa);
    QVERIFY(same_bits(fa, smooth_current(a)));
    QList<double> foreign{1, 2, 3};  // a smoothed list that belongs to no data
    a.append(1.5);
    live.update(a, foreign);
    QVERIFY(same_bits(foreign, smooth_current(a)));
    // After reset() the next update must still give the full result.
    live.reset();
    a.append(2.0);
    live.update(a, fa);
    QVERIFY(same_bits(fa, smooth_current(a)));
}

ONDV_TEST_MAIN(tst_smoothing)
#include "tst_smoothing.moc"
