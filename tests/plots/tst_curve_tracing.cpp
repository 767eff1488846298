// Tracing curves through the summary of their points: the mask drawn from
// blocks equals the mask drawn point by point, on every kind of axis and
// with gaps and damaged values; the pieces traced on several threads equal
// one trace; the summary's extremes equal a scan of every point and follow
// points that change.

#include <QtTest>

#include <QRandomGenerator>
#include <cmath>
#include <limits>
#include <memory>

#include "common/test_main.h"
#include "plots/curve_tracing.h"
#include "plots/line_mask.h"
#include "plots/point_summary.h"

using plots::device_map;
using plots::line_mask;
using plots::line_tracer;
using plots::point_summary;

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();

using points = QVector<QCPCurveData>;

// A long time series: many points in every pixel column, a slow drift, noise
// and steps.
points time_series(int n, quint32 seed, double from = 0.0)
{
    QRandomGenerator rng(seed);
    points p(n);
    for (int i = 0; i < n; ++i) {
        const double t = from + i * 0.01;
        p[i] = QCPCurveData(i, t, 2.0 + std::sin(i * 0.0003) + (rng.generateDouble() - 0.5) * 0.4 + (i > n / 2 ? 1 : 0));
    }
    return p;
}

// A voltammetry sweep: about one point per pixel column, back and forth.
points sweep(int n)
{
    points p(n);
    for (int i = 0; i < n; ++i) {
        const int phase = i % 2400;
        const bool up = phase < 1200;
        const double e = up ? -0.6 + phase * 0.001 : 0.6 - (phase - 1200) * 0.001;
        p[i] = QCPCurveData(i, e, (up ? 1 : -1) * 0.05 * std::exp(-std::pow((e - 0.1) / 0.05, 2)) + 0.02 * e +
                                      0.0004 * (i / 2400));
    }
    return p;
}

// A plot whose axes the maps are made from.
struct axes {
    QCustomPlot plot;
    axes(double x0, double x1, double y0, double y1, bool log_x = false, bool log_y = false, bool reversed = false)
    {
        plot.setViewport(QRect(0, 0, 1000, 700));
        if (log_x)
            plot.xAxis->setScaleType(QCPAxis::stLogarithmic);
        if (log_y)
            plot.yAxis->setScaleType(QCPAxis::stLogarithmic);
        plot.xAxis->setRange(x0, x1);
        plot.yAxis->setRange(y0, y1);
        plot.yAxis->setRangeReversed(reversed);
        plot.replot();  // lays the axes out
    }
    device_map map(bool key_horizontal = true) const
    {
        device_map m;
        m.key_horizontal = key_horizontal;
        QCPAxis* key = key_horizontal ? plot.xAxis : plot.yAxis;
        QCPAxis* value = key_horizontal ? plot.yAxis : plot.xAxis;
        const bool ok = plots::make_axis_map(key, 1, 0, &m.key) && plots::make_axis_map(value, 1, 0, &m.value);
        return ok ? m : device_map();
    }
};

const QRect area(0, 0, 1000, 700);

bool same_masks(const line_mask& a, const line_mask& b)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        if (!std::equal(a.row(y), a.row(y) + area.width(), b.row(y)))
            return false;
    return true;
}

int inked(const line_mask& m)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = 0; x < area.width(); ++x)
            n += m.row(y)[x] != 0;
    return n;
}

// The mask of the whole curve, traced from the summary or point by point.
std::unique_ptr<line_mask> traced(const points& p, const device_map& map, const point_summary* summary,
                                  double radius, bool on_threads = false)
{
    auto m = std::make_unique<line_mask>();
    m->reset(area, radius);
    line_tracer t;
    if (on_threads)
        plots::trace_many_points(t, *m, p.constData(), 0, p.size(), map, summary);
    else
        plots::trace_points(t, *m, p.constData(), 0, p.size(), map, summary);
    t.cut(*m);
    return m;
}

QSharedPointer<QCPCurveDataContainer> container_of(const points& p)
{
    auto data = QSharedPointer<QCPCurveDataContainer>::create();
    data->set(p, true);
    return data;
}

struct view {
    double x0, x1, y0, y1;
    bool log_x = false, log_y = false, reversed = false, key_horizontal = true;
};

}  // namespace

Q_DECLARE_METATYPE(points)
Q_DECLARE_METATYPE(view)

class tst_curve_tracing : public QObject {
    Q_OBJECT

private slots:
    void blocks_draw_what_the_points_draw_data()
    {
        QTest::addColumn<points>("data");
        QTest::addColumn<view>("shown");
        QTest::addColumn<double>("radius");
        const points run = time_series(300000, 1);
        QTest::newRow("whole run") << run << view{-10, 3010, 0, 5} << 1.0;
        QTest::newRow("thin pen") << run << view{-10, 3010, 0, 5} << 0.5;
        QTest::newRow("wide pen") << run << view{-10, 3010, 0, 5} << 3.0;
        QTest::newRow("shifted") << run << view{1234.567, 2500.25, 0.5, 4.5} << 1.0;
        QTest::newRow("widened") << run << view{-1500, 4600, -3, 8} << 1.0;
        QTest::newRow("part of it, points beyond") << run << view{900, 1100, 1.5, 3.5} << 1.0;
        QTest::newRow("upside down") << run << view{-10, 3010, 0, 5, false, false, true} << 1.0;
        QTest::newRow("log time") << run << view{1, 3010, 0, 5, true} << 1.0;
        QTest::newRow("log values") << run << view{-10, 3010, 0.5, 10, false, true} << 1.0;
        QTest::newRow("log both") << run << view{1, 3010, 0.5, 10, true, true} << 1.0;
        QTest::newRow("key axis upright") << run << view{0, 5, -10, 3010, false, false, false, false} << 1.0;

        // A switch-mode current: gap points where the potential was measured.
        points gapped = time_series(300000, 2);
        for (int i = 0; i < gapped.size(); ++i)
            if ((i / 7000) % 3 == 1)
                gapped[i].value = nan_value;
        QTest::newRow("NaN gaps") << gapped << view{-10, 3010, 0, 5} << 1.0;
        // Gaps of every kind of point without a finite key and value, whole
        // blocks of them and parts of blocks.
        points holes = time_series(300000, 6);
        for (int i = 0; i < holes.size(); ++i) {
            const int in_gap = i % 9000;
            if (in_gap >= 3000 && in_gap < 5100)
                (i % 3 == 0 ? holes[i].key : holes[i].value) = i % 2 ? nan_value : inf_value;
        }
        QTest::newRow("gaps of NaN keys and infinite values") << holes << view{-10, 3010, 0, 5} << 1.0;
        // A long switch-mode current: intervals of 2000 points, a thousand
        // points in every column, so that blocks broken once by an
        // interval's end hold their run in one column.
        points intervals = time_series(1000000, 7);
        for (int i = 0; i < intervals.size(); ++i)
            if ((i / 2000) % 2 == 1)
                intervals[i].value = nan_value;
        QTest::newRow("long switch-mode intervals") << intervals << view{-10, 10010, 0, 5} << 1.0;

        points damaged = time_series(300000, 3);
        for (int i = 5; i < damaged.size(); i += 9973) {
            damaged[i].value = i % 2 ? inf_value : -inf_value;
            damaged[i + 1].key = nan_value;
            damaged[i + 2].value = 1e300;
        }
        QTest::newRow("infinite and huge values") << damaged << view{-10, 3010, 0, 5} << 1.0;

        // Values below zero on a log axis: QCustomPlot puts them beyond it.
        points negative = time_series(300000, 4);
        for (int i = 0; i < negative.size(); ++i)
            negative[i].value -= 2.2;
        QTest::newRow("log axis over negative values") << negative << view{-10, 3010, 0.01, 5, false, true} << 1.0;

        // A run whose time stands still now and then and goes back once.
        points uneven = time_series(300000, 5);
        for (int i = 100000; i < 120000; ++i)
            uneven[i].key = uneven[100000].key;
        for (int i = 200000; i < uneven.size(); ++i)
            uneven[i].key -= 500;
        QTest::newRow("repeated and falling keys") << uneven << view{-10, 3010, 0, 5} << 1.0;

        QTest::newRow("sweep") << sweep(100000) << view{-0.65, 0.65, -0.08, 0.08} << 1.0;
    }
    void blocks_draw_what_the_points_draw()
    {
        QFETCH(points, data);
        QFETCH(view, shown);
        QFETCH(double, radius);
        const axes a(shown.x0, shown.x1, shown.y0, shown.y1, shown.log_x, shown.log_y, shown.reversed);
        const device_map map = a.map(shown.key_horizontal);
        QVERIFY(map.key.axis && map.value.axis);
        point_summary summary;
        summary.follow(container_of(data), data.size());
        QCOMPARE(summary.points(), data.size() / point_summary::block_size(0) * point_summary::block_size(0));

        const auto plain = traced(data, map, nullptr, radius);
        const auto from_blocks = traced(data, map, &summary, radius);
        QVERIFY(inked(*plain) > 500);
        QVERIFY(same_masks(*plain, *from_blocks));
    }

    void pieces_on_threads_draw_what_one_trace_draws_data()
    {
        QTest::addColumn<points>("data");
        QTest::addColumn<view>("shown");
        QTest::addColumn<bool>("summarised");
        points gapped = sweep(200000);
        for (int i = 0; i < gapped.size(); ++i)
            if (i % 9000 < 40)
                gapped[i].value = nan_value;
        QTest::newRow("sweep") << sweep(200000) << view{-0.65, 0.65, -0.08, 0.08} << false;
        QTest::newRow("sweep with gaps") << gapped << view{-0.65, 0.65, -0.08, 0.08} << false;
        QTest::newRow("run from its blocks") << time_series(400000, 6) << view{-10, 4010, 0, 5} << true;
        // Thousands of points in every column: pieces start far from the
        // even splits, found block by block.
        QTest::newRow("long run, 6000 points a column") << time_series(3000000, 8) << view{-10, 60010, 0, 5}
                                                         << true;
    }
    void pieces_on_threads_draw_what_one_trace_draws()
    {
        QFETCH(points, data);
        QFETCH(view, shown);
        QFETCH(bool, summarised);
        const axes a(shown.x0, shown.x1, shown.y0, shown.y1);
        const device_map map = a.map();
        point_summary summary;
        if (summarised)
            summary.follow(container_of(data), data.size());
        const point_summary* s = summarised ? &summary : nullptr;
        const auto one = traced(data, map, s, 1.0);
        const auto pieces = traced(data, map, s, 1.0, true);
        QVERIFY(inked(*one) > 500);
        QVERIFY(same_masks(*one, *pieces));

        // The line goes on from where the pieces left it, as from one trace.
        points more = data.mid(data.size() - 5000);
        for (QCPCurveData& p : more)
            p.value *= 0.5;
        line_mask a_mask, b_mask;
        a_mask.reset(area, 1.0);
        b_mask.reset(area, 1.0);
        line_tracer a_tracer, b_tracer;
        plots::trace_points(a_tracer, a_mask, data.constData(), 0, data.size(), map, s);
        plots::trace_many_points(b_tracer, b_mask, data.constData(), 0, data.size(), map, s);
        line_mask a_rest, b_rest;
        a_rest.reset(area, 1.0);
        b_rest.reset(area, 1.0);
        plots::trace_points(a_tracer, a_rest, more.constData(), 0, more.size(), map, nullptr);
        plots::trace_points(b_tracer, b_rest, more.constData(), 0, more.size(), map, nullptr);
        a_tracer.cut(a_rest);
        b_tracer.cut(b_rest);
        QVERIFY(same_masks(a_rest, b_rest));
    }

    void extremes_are_those_of_every_point_data()
    {
        QTest::addColumn<points>("data");
        QTest::addColumn<int>("settled");
        const points run = time_series(100000, 7);
        QTest::newRow("all settled") << run << run.size();
        QTest::newRow("partly settled") << run << 54321;
        QTest::newRow("none settled") << run << 20;
        points damaged = run;
        for (int i = 3; i < damaged.size(); i += 777) {
            damaged[i].value = nan_value;
            damaged[i + 1].key = inf_value;
            damaged[i + 2].value = -inf_value;
        }
        QTest::newRow("NaN and infinite points") << damaged << damaged.size();
        points all_nan = time_series(5000, 8);
        for (QCPCurveData& p : all_nan)
            p.value = nan_value;
        QTest::newRow("no finite value") << all_nan << all_nan.size();
    }
    void extremes_are_those_of_every_point()
    {
        QFETCH(points, data);
        QFETCH(int, settled);
        point_summary summary;
        summary.follow(container_of(data), settled);
        QCOMPARE(summary.points(), settled / point_summary::block_size(0) * point_summary::block_size(0));
        plots::extremes keys, values, every_key, every_value;
        for (qsizetype i = 0; i < summary.points(); ++i) {
            every_key.add(data[i].key);
            every_value.add(data[i].value);
        }
        QCOMPARE(summary.keys().min, every_key.min);
        QCOMPARE(summary.keys().max, every_key.max);
        QCOMPARE(summary.values().min, every_value.min);
        QCOMPARE(summary.values().max, every_value.max);
        QCOMPARE(summary.values().empty(), every_value.empty());
    }

    void changed_points_are_noticed_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("changed");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("noticed");
        // Every point is compared while that is cheap; beyond, samples are,
        // and a change between samples must be announced.
        QTest::newRow("few points, one changed") << 50000 << 12345 << false << true;
        QTest::newRow("many points, a sample changed") << 400000 << 4096 * 50 << false << true;
        QTest::newRow("many points, one announced") << 400000 << 123457 << true << true;
        QTest::newRow("many points, nothing changed") << 400000 << -1 << false << false;
    }
    void changed_points_are_noticed()
    {
        QFETCH(int, count);
        QFETCH(int, changed);
        QFETCH(bool, announced);
        QFETCH(bool, noticed);
        QCustomPlot plot;
        auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
        curve->data()->set(time_series(count, 9), true);
        const std::shared_ptr<point_summary> summary = plots::summary_of(curve->data());
        summary->follow(curve->data(), count);
        const quint64 before = summary->generation();
        if (changed >= 0)
            (curve->data()->begin() + changed)->value = 1000.0;
        if (announced)
            plots::points_rewritten(curve);
        summary->follow(curve->data(), count);
        QCOMPARE(summary->generation() != before, noticed);
        QCOMPARE(summary->values().max == 1000.0, changed >= 0 && noticed);
    }

    // Points rewritten all at once without notice (in other units) are
    // noticed at the next look however long the run, though a long run's
    // look compares only some of its samples.
    void rewrite_of_every_point_is_noticed_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("50,000 points") << 50000;
        QTest::newRow("1,000,000 points") << 1000000;
    }
    void rewrite_of_every_point_is_noticed()
    {
        QFETCH(int, count);
        QCustomPlot plot;
        auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
        curve->data()->set(time_series(count, 11), true);
        const std::shared_ptr<point_summary> summary = plots::summary_of(curve->data());
        for (int look = 0; look < 3; ++look) {
            const quint64 before = summary->generation();
            summary->follow(curve->data(), count);
            summary->follow(curve->data(), count);
            QCOMPARE(summary->generation() != before, look == 0);  // the first look summarises
        }
        const double max_before = summary->values().max;
        for (auto it = curve->data()->begin(); it != curve->data()->end(); ++it)
            it->value *= 1000.0;
        const quint64 before = summary->generation();
        summary->follow(curve->data(), count);
        QVERIFY(summary->generation() != before);
        QCOMPARE(summary->values().max, max_before * 1000.0);
    }

    void one_summary_per_container()
    {
        // An inset's curve shares its plot's data, and so its summary; a
        // container that shrank is summarised afresh.
        QCustomPlot plot;
        auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
        curve->data()->set(time_series(10000, 10), true);
        const auto a = plots::summary_of(curve->data());
        QCOMPARE(plots::summary_of(curve->data()), a);
        QVERIFY(plots::summary_of(QSharedPointer<QCPCurveDataContainer>::create()) != a);
        a->follow(curve->data(), 10000);
        QCOMPARE(a->points(), qsizetype(9984));
        curve->data()->removeAfter(4000.5);
        a->follow(curve->data(), curve->data()->size());
        QCOMPARE(a->points(), 4000 / point_summary::block_size(0) * point_summary::block_size(0));
    }

    // A long run loaded at once is summarised into blocks that take no more
    // room than they need; a live curve growing a block at a time may hold
    // room for as many again, no more.
    void summary_memory_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("step");
        QTest::addColumn<double>("most");
        QTest::newRow("loaded at once") << 32000 << 32000 << 1.0;
        QTest::newRow("loaded at once, a part block") << 100000 << 100000 << 1.0;
        QTest::newRow("growing a block at a time") << 32000 << int(point_summary::block_size(0)) << 2.0;
        QTest::newRow("growing a few points at a time") << 100000 << 7 << 2.0;
    }
    void summary_memory()
    {
        QFETCH(int, count);
        QFETCH(int, step);
        QFETCH(double, most);
        const points data = time_series(count, 11);
        const auto container = container_of(data);
        point_summary summary;
        for (int upto = step; upto < count + step; upto += step)
            summary.follow(container, std::min(upto, count));
        const qsizetype summarised = count / point_summary::block_size(0) * point_summary::block_size(0);
        QCOMPARE(summary.points(), summarised);
        size_t needed = sizeof(point_summary) + size_t((summarised + 4095) / 4096) * sizeof(QCPCurveData);
        for (int level = 0; level < point_summary::levels; ++level)
            needed += size_t(summarised / point_summary::block_size(level)) * sizeof(plots::point_block);
        QVERIFY2(double(summary.bytes()) <= most * double(needed),
                 qPrintable(QStringLiteral("%1 bytes held for %2 needed").arg(summary.bytes()).arg(needed)));
    }

    // What is kept to draw a long run stays small beside its points (24
    // bytes each on the curve, 16 in the record): a 10^7-point file loaded
    // at once must not need a tenth more memory for its summary alone.
    void summary_of_a_long_run_is_about_a_byte_a_point()
    {
        const qsizetype count = 1000000;
        const auto container = container_of(time_series(int(count), 12));
        point_summary summary;
        summary.follow(container, count);
        QVERIFY(summary.points() > count - point_summary::block_size(0));
        QVERIFY2(double(summary.bytes()) <= 1.1 * double(count),
                 qPrintable(QStringLiteral("%1 bytes held for %2 points").arg(summary.bytes()).arg(count)));
    }
};

ONDV_TEST_MAIN(tst_curve_tracing)
#include "tst_curve_tracing.moc"
