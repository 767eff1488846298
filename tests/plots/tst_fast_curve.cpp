// The fast curve against QCustomPlot's own QCPCurve: same pixels at window
// size within a thin fringe, on screen (where long lines go through the
// coverage mask, drawn from the blocks of the points' summary when the axes
// move) and in exports (where they are decimated); gaps kept; vector output
// unchanged; and the kept mask of a growing curve against a drawing in one
// go.

#include <QtTest>

#include <QPicture>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <limits>

#include "plots/fast_curve.h"

using plots::fast_curve;

namespace {

constexpr int plot_w = 1250;
constexpr int plot_h = 780;

struct series {
    QVector<double> keys, values;
};

// A long noisy run: many points per pixel column, with slow drift and steps.
series long_run(int n, quint32 seed, double noise = 0.8)
{
    QRandomGenerator rng(seed);
    series s;
    s.keys.resize(n);
    s.values.resize(n);
    for (int i = 0; i < n; ++i) {
        s.keys[i] = i * 0.01;
        s.values[i] = std::sin(i * 0.0007) * 5 + (rng.generateDouble() - 0.5) * noise + (i > n / 2 ? 2 : 0);
    }
    return s;
}

// A plot of window size holding one curve of the given kind, as an image:
// either what the widget shows on screen (its own paint buffers, where lines
// are stroked segment by segment) or an export through toPixmap.
template <typename Curve>
QImage render(const series& s, const QPen& pen, const QCPScatterStyle& scatter, double scale = 1.0,
              bool on_screen = false)
{
    QCustomPlot plot;
    plot.resize(plot_w, plot_h);
    plot.setPlottingHints(plot.plottingHints() | QCP::phFastPolylines);
    auto* curve = new Curve(plot.xAxis, plot.yAxis);
    curve->setData(s.keys, s.values);
    curve->setPen(pen);
    curve->setScatterStyle(scatter);
    plot.xAxis->setRange(-10, s.keys.isEmpty() ? 10 : s.keys.last() + 10);
    plot.yAxis->setRange(-8, 10);
    if (on_screen) {
        plot.show();
        if (!QTest::qWaitForWindowExposed(&plot))
            return QImage();
        plot.replot();
        return plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    return plot.toPixmap(plot_w, plot_h, scale).toImage().convertToFormat(QImage::Format_RGB32);
}

int channel_distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Share of pixels of `a` whose colour is found neither at the same place in
// `b` nor at a neighbouring pixel of `b` (antialiased edges may move by a
// fraction of a pixel; anything further is a real difference).
double misplaced_share(const QImage& a, const QImage& b, int threshold, int reach)
{
    if (a.size() != b.size())
        return 1.0;
    const int w = a.width(), h = a.height();
    auto at = [](const QImage& img, int x, int y) { return reinterpret_cast<const QRgb*>(img.constScanLine(y))[x]; };
    qint64 misplaced = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = at(a, x, y);
            if (channel_distance(c, at(b, x, y)) <= threshold)
                continue;
            bool found = false;
            for (int dy = -reach; dy <= reach && !found; ++dy)
                for (int dx = -reach; dx <= reach && !found; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx >= 0 && yy >= 0 && xx < w && yy < h)
                        found = channel_distance(c, at(b, xx, yy)) <= threshold;
                }
            if (!found)
                ++misplaced;
        }
    return double(misplaced) / (double(w) * h);
}

// Pixels differing noticeably between the images, in either direction,
// beyond a shift of `reach` pixels.
double differing_share(const QImage& a, const QImage& b, int threshold = 96, int reach = 0)
{
    return std::max(misplaced_share(a, b, threshold, reach), misplaced_share(b, a, threshold, reach));
}

// Pixels that carry some of the curve's colour (blue) in a column range.
int inked(const QImage& img, int x0, int x1)
{
    int n = 0;
    for (int x = x0; x <= x1; ++x)
        for (int y = 0; y < img.height(); ++y) {
            const QRgb c = img.pixel(x, y);
            if (qBlue(c) > 150 && qRed(c) < 120 && qGreen(c) < 120)
                ++n;
        }
    return n;
}

// A 1 mV-step triangle sweep between -0.6 and 0.6 V: a peak on the way up,
// its mirror on the way down, a current drifting a little from scan to scan.
series triangle_sweep(int n)
{
    series s;
    s.keys.resize(n);
    s.values.resize(n);
    for (int i = 0; i < n; ++i) {
        const int phase = i % 2400;
        const bool up = phase < 1200;
        const double e = up ? -0.6 + phase * 0.001 : 0.6 - (phase - 1200) * 0.001;
        const double peak = 0.05 * std::exp(-std::pow((e - 0.1) / 0.05, 2));
        s.keys[i] = e;
        s.values[i] = (up ? peak : -peak) + 0.02 * e + 0.0004 * (i / 2400);
    }
    return s;
}

// A plot on screen, drawn into its own paint buffers as the window does.
struct screen_plot {
    QCustomPlot plot;
    QCPCurve* curve = nullptr;

    template <typename Curve>
    void make(const series& s, const QPen& pen)
    {
        plot.resize(plot_w, plot_h);
        plot.setPlottingHints(plot.plottingHints() | QCP::phFastPolylines);
        curve = new Curve(plot.xAxis, plot.yAxis);
        curve->setData(s.keys, s.values);
        curve->setPen(pen);
        curve->setScatterStyle(QCPScatterStyle());
    }
    QImage image()
    {
        plot.show();
        if (!QTest::qWaitForWindowExposed(&plot))
            return QImage();
        plot.replot();
        return plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    plots::fast_curve* fast() const { return qobject_cast<plots::fast_curve*>(curve); }
    // Puts a new curve of the same points and pen in the curve's place: what
    // a curve that kept nothing from earlier drawings shows.
    void start_curve_afresh()
    {
        auto* again = new plots::fast_curve(plot.xAxis, plot.yAxis);
        again->setData(curve->data());
        again->setPen(curve->pen());
        again->setScatterStyle(QCPScatterStyle());
        plot.removePlottable(curve);
        curve = again;
    }
};

// The data as shown by a plot of the given ranges and scales.
struct view {
    double x0, x1, y0, y1;
    bool log_x = false, log_y = false;
    void apply(QCustomPlot& plot) const
    {
        if (log_x) {
            plot.xAxis->setScaleType(QCPAxis::stLogarithmic);
            plot.xAxis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
        }
        if (log_y) {
            plot.yAxis->setScaleType(QCPAxis::stLogarithmic);
            plot.yAxis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
        }
        plot.xAxis->setRange(x0, x1);
        plot.yAxis->setRange(y0, y1);
    }
};

void append(QCPCurve* curve, const series& s, int from, int to)
{
    for (int i = from; i < to; ++i)
        curve->addData(s.keys.at(i), s.values.at(i));
}

}  // namespace

// The axes a run is seen through, one after the other: each step moves or
// widens the ranges, or lets the run grow first.
struct view_step {
    view shown;
    int grow_to = 0;  // points the run has before this view (0: as it is)
};
using view_steps = QVector<view_step>;

using change_fn = std::function<void(screen_plot&)>;

Q_DECLARE_METATYPE(series)
Q_DECLARE_METATYPE(view)
Q_DECLARE_METATYPE(change_fn)
Q_DECLARE_METATYPE(view_steps)

class tst_fast_curve : public QObject {
    Q_OBJECT

private slots:
    void is_a_qcpcurve()
    {
        QCustomPlot plot;
        QCPAbstractPlottable* p = new fast_curve(plot.xAxis, plot.yAxis);
        QVERIFY(qobject_cast<QCPCurve*>(p));
        QVERIFY(dynamic_cast<QCPCurve*>(p));
    }

    void columns_collapse_to_first_min_max_last()
    {
        const QVector<QPointF> in = {{0.1, 5}, {0.15, 4}, {0.2, 1}, {0.25, 6}, {0.3, 9}, {0.35, 2},
                                     {0.4, 3}, {1.5, 7},  {2.2, 8}, {2.7, 0}};
        const QVector<QPointF> expected = {{0.1, 5}, {0.2, 1}, {0.3, 9}, {0.4, 3}, {1.5, 7}, {2.2, 8}, {2.7, 0}};
        QCOMPARE(fast_curve::decimate_columns(in, 1.0, 0.0), expected);
        // The maximum reached before the minimum keeps its order.
        const QVector<QPointF> down = {{0.1, 5}, {0.2, 9}, {0.3, 7}, {0.4, 1}, {0.5, 4}};
        const QVector<QPointF> down_expected = {{0.1, 5}, {0.2, 9}, {0.4, 1}, {0.5, 4}};
        QCOMPARE(fast_curve::decimate_columns(down, 1.0, 0.0), down_expected);
        // A finer device grid (scale 5) keeps points in different columns.
        const QVector<QPointF> fine = {{0.1, 5}, {0.3, 4}, {0.5, 1}, {0.7, 6}};
        QCOMPARE(fast_curve::decimate_columns(fine, 5.0, 0.0), fine);
    }

    void nan_points_pass_through()
    {
        const double nan = std::nan("");
        const QVector<QPointF> in = {{0.1, 1}, {0.2, 2}, {0.3, 0}, {0.35, nan}, {0.4, 3}, {0.5, 5}, {0.6, 4}, {0.7, 2}};
        const QVector<QPointF> out = fast_curve::decimate_columns(in, 1.0, 0.0);
        // One column on each side of the gap: first, maximum, last (the
        // minimum is the last point) on each side; the gap point between.
        const QVector<QPointF> expected = {{0.1, 1}, {0.2, 2}, {0.3, 0}, {0.35, nan}, {0.4, 3}, {0.5, 5}, {0.7, 2}};
        QCOMPARE(out.size(), expected.size());
        for (qsizetype i = 0; i < out.size(); ++i) {
            QCOMPARE(out.at(i).x(), expected.at(i).x());
            QVERIFY(out.at(i).y() == expected.at(i).y() || (std::isnan(out.at(i).y()) && std::isnan(expected.at(i).y())));
        }
    }

    void decimation_keeps_every_columns_extent()
    {
        // Against the plain point list: the output is a subsequence of the
        // input and every run of one column keeps its first, last and extremes.
        QRandomGenerator rng(7);
        QVector<QPointF> in;
        double x = 0;
        for (int i = 0; i < 20000; ++i) {
            x += rng.generateDouble() * 0.05;
            in.append(QPointF(x, rng.generateDouble() * 100));
            if (i % 997 == 0)
                in.append(QPointF(x, std::nan("")));
        }
        const QVector<QPointF> out = fast_curve::decimate_columns(in, 1.0, 0.5);
        QVERIFY(out.size() < in.size() / 2);
        qsizetype j = 0;
        for (const QPointF& p : out) {  // subsequence, NaN points included
            while (j < in.size() && !(in.at(j) == p || (std::isnan(p.y()) && std::isnan(in.at(j).y()))))
                ++j;
            QVERIFY2(j < in.size(), "output point not in input order");
            ++j;
        }
        auto extents = [](const QVector<QPointF>& pts) {
            QMap<long, QPair<double, double>> m;
            for (const QPointF& p : pts) {
                if (std::isnan(p.y()))
                    continue;
                const long col = long(std::floor(p.x() + 0.5));
                auto it = m.find(col);
                if (it == m.end())
                    m.insert(col, {p.y(), p.y()});
                else
                    *it = {std::min(it->first, p.y()), std::max(it->second, p.y())};
            }
            return m;
        };
        QCOMPARE(extents(out), extents(in));
    }

    void same_pixels_as_plain_curve_data()
    {
        QTest::addColumn<bool>("on_screen");
        QTest::addColumn<double>("noise");
        QTest::addColumn<int>("pen_width");
        QTest::addColumn<int>("shape");
        QTest::addColumn<double>("size");
        for (bool screen : {false, true}) {
            const QString where = screen ? "screen, " : "export, ";
            QTest::newRow(qPrintable(where + "default style, pen 2"))
                << screen << 0.8 << 2 << int(QCPScatterStyle::ssNone) << 0.0;
            QTest::newRow(qPrintable(where + "thin pen")) << screen << 0.8 << 1 << int(QCPScatterStyle::ssNone) << 0.0;
            // (The plain curve needs over a minute to export this one.)
            if (screen)
                QTest::newRow(qPrintable(where + "noise over the plot, pen 2"))
                    << screen << 12.0 << 2 << int(QCPScatterStyle::ssNone) << 0.0;
            QTest::newRow(qPrintable(where + "disc markers 10"))
                << screen << 0.8 << 2 << int(QCPScatterStyle::ssDisc) << 10.0;
            QTest::newRow(qPrintable(where + "circle markers 10"))
                << screen << 0.8 << 1 << int(QCPScatterStyle::ssCircle) << 10.0;
            QTest::newRow(qPrintable(where + "cross markers 6"))
                << screen << 0.8 << 1 << int(QCPScatterStyle::ssCross) << 6.0;
        }
    }
    void same_pixels_as_plain_curve()
    {
        QFETCH(bool, on_screen);
        QFETCH(double, noise);
        QFETCH(int, pen_width);
        QFETCH(int, shape);
        QFETCH(double, size);
        const series s = long_run(100000, 42, noise);
        const QPen pen(QColor("#0000ff"), pen_width);
        QCPScatterStyle scatter(static_cast<QCPScatterStyle::ScatterShape>(shape), size);
        scatter.setPen(QPen(QColor("#0000ff"), pen_width));
        scatter.setBrush(QColor("#0000ff"));
        const QImage plain = render<QCPCurve>(s, pen, scatter, 1.0, on_screen);
        const QImage fast = render<fast_curve>(s, pen, scatter, 1.0, on_screen);
        QVERIFY(!plain.isNull() && !fast.isNull());
        // Antialiased edges may move by a fraction of a pixel.
        const double share = differing_share(plain, fast, 96, 1);
        QVERIFY2(share < 0.005, qPrintable(QString("%1 % of the pixels differ").arg(share * 100)));
    }

    // The markers of a run of a million points, a hundred in each pixel
    // column (the size-1 discs of a switch-mode current curve, with its
    // gaps): small ones drawn from the summary's blocks, as the plain curve
    // draws every one of them.
    void markers_of_a_long_run_match_plain_curve_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("pen_width");
        QTest::newRow("discs of size 1") << int(QCPScatterStyle::ssDisc) << 1.0 << 1;
        // Larger markers stick out of the column's line: each is drawn.
        QTest::newRow("discs of size 6, pen 2") << int(QCPScatterStyle::ssDisc) << 6.0 << 2;
    }
    void markers_of_a_long_run_match_plain_curve()
    {
        QFETCH(int, shape);
        QFETCH(double, size);
        QFETCH(int, pen_width);
        series s = long_run(1000000, 12, 0.8);
        for (double& k : s.keys)
            k *= 0.1;  // 0 to 10,000 s, as a run at 100 points a second
        for (int i = 0; i < s.values.size(); ++i)
            if ((i / 40000) % 2 == 1)
                s.values[i] = std::numeric_limits<double>::quiet_NaN();
        const QPen pen(QColor("#ff0000"), pen_width);
        QCPScatterStyle scatter(static_cast<QCPScatterStyle::ScatterShape>(shape), size);
        screen_plot plain, fast;
        for (screen_plot* p : {&plain, &fast}) {
            if (p == &plain)
                p->make<QCPCurve>(s, pen);
            else
                p->make<fast_curve>(s, pen);
            p->curve->setScatterStyle(scatter);
            view{-100, 10100, -8, 10}.apply(p->plot);
        }
        const QImage a = plain.image();
        const QImage b = fast.image();
        QVERIFY(!a.isNull() && !b.isNull());
        QVERIFY(fast.fast()->kept_points() > 0);
        const double fringe = differing_share(a, b, 96, 0);
        const double beyond = differing_share(a, b, 96, 1);
        qInfo("%s: %.3f %% of the pixels differ, %.4f %% beyond a pixel", QTest::currentDataTag(), fringe * 100,
              beyond * 100);
        QVERIFY2(fringe < 0.01, qPrintable(QString("%1 % differ").arg(fringe * 100)));
        QVERIFY2(beyond < 0.002, qPrintable(QString("%1 % differ beyond a pixel").arg(beyond * 100)));
    }

    void sparse_curve_draws_identically()
    {
        // Fewer points than pixel columns: nothing to collapse, same image;
        // on screen too, where short curves are QCustomPlot's to draw.
        series s;
        for (int i = 0; i < 300; ++i) {
            s.keys.append(i * 3.3);
            s.values.append(std::sin(i * 0.1) * 6);
        }
        const QPen pen(QColor("#0000ff"), 2);
        const QCPScatterStyle none;
        QCOMPARE(render<fast_curve>(s, pen, none), render<QCPCurve>(s, pen, none));
        QCOMPARE(render<fast_curve>(s, pen, none, 1.0, true), render<QCPCurve>(s, pen, none, 1.0, true));
    }

    void dense_line_matches_plain_curve_data()
    {
        QTest::addColumn<series>("data");
        QTest::addColumn<view>("shown");
        QTest::addColumn<int>("pen_width");
        const series sweep = triangle_sweep(100000);
        const view cv_view{-0.65, 0.65, -0.08, 0.08};
        QTest::newRow("triangle sweep, pen 2") << sweep << cv_view << 2;
        QTest::newRow("triangle sweep, thin pen") << sweep << cv_view << 1;
        QTest::newRow("triangle sweep, pen 4") << sweep << cv_view << 4;
        QTest::newRow("noisy run") << long_run(100000, 42) << view{-10, 1010, -8, 10} << 2;
        QTest::newRow("noise over the plot") << long_run(100000, 42, 12.0) << view{-10, 1010, -8, 10} << 2;

        // A switch-mode current curve: NaN points where the potential was
        // measured break the line.
        series gapped = long_run(100000, 8);
        for (int i = 0; i < gapped.values.size(); ++i)
            if ((i / 5000) % 2 == 1)
                gapped.values[i] = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("NaN gaps") << gapped << view{-10, 1010, -8, 10} << 2;

        QTest::newRow("partly outside the axes") << sweep << view{-0.2, 0.3, -0.01, 0.06} << 2;
        series spikes = sweep;
        for (int i = 0; i < spikes.values.size(); i += 997)
            spikes.values[i] *= (i % 2 ? 1e6 : -1e300);
        QTest::newRow("points far outside") << spikes << cv_view << 2;

        // A Bode magnitude over seven decades on log axes.
        series bode;
        QRandomGenerator rng(4);
        for (int i = 0; i < 4000; ++i) {
            const double f = std::pow(10.0, -2 + 7.0 * i / 4000);
            bode.keys.append(f);
            bode.values.append((100 + 1.0 / (2 * M_PI * f * 1e-6)) * (1 + 0.05 * (rng.generateDouble() - 0.5)));
        }
        QTest::newRow("log axes") << bode << view{0.005, 2e5, 50, 5e7, true, true} << 2;
    }
    void dense_line_matches_plain_curve()
    {
        QFETCH(series, data);
        QFETCH(view, shown);
        QFETCH(int, pen_width);
        const QPen pen(QColor("#0000ff"), pen_width);
        screen_plot plain, fast;
        plain.make<QCPCurve>(data, pen);
        fast.make<fast_curve>(data, pen);
        shown.apply(plain.plot);
        shown.apply(fast.plot);
        const QImage a = plain.image();
        const QImage b = fast.image();
        QVERIFY(!a.isNull() && !b.isNull());
        QVERIFY(fast.fast()->fresh_masks() >= 1);  // drawn through the mask
        // The images differ in a thin fringe along the line at most: what
        // differs at a pixel is found again within one pixel.
        const double fringe = differing_share(a, b, 96, 0);
        const double beyond = differing_share(a, b, 96, 1);
        qInfo("%s: %.3f %% of the pixels differ, %.4f %% beyond a pixel", QTest::currentDataTag(), fringe * 100,
              beyond * 100);
        QVERIFY2(fringe < 0.01, qPrintable(QString("%1 % differ").arg(fringe * 100)));
        QVERIFY2(beyond < 0.002, qPrintable(QString("%1 % differ beyond a pixel").arg(beyond * 100)));
    }

    // A long run on screen, with the axes moved, widened and re-centred as
    // a run's ticks and the user do: every view against the plain curve of
    // the same points.
    void moved_axes_match_plain_curve_data()
    {
        QTest::addColumn<series>("data");
        QTest::addColumn<view_steps>("steps");
        const series run = long_run(200000, 21, 0.4);
        const view whole{-10, 2010, -8, 10};
        QTest::newRow("shifted") << run << view_steps{{whole}, {view{513.37, 1713.7, -6, 9}}};
        QTest::newRow("widened") << run << view_steps{{whole}, {view{-800, 2900, -20, 25}}};
        QTest::newRow("narrowed") << run << view_steps{{whole}, {view{700.5, 900.25, -3, 6}}};
        QTest::newRow("growing, re-centred at each tick")
            << run
            << view_steps{{view{-10, 1510, -8, 10}, 150000}, {view{-12, 1612, -8, 10}, 160000},
                          {view{-14, 1714, -8, 10}, 170000}, {whole, 200000}};
        QTest::newRow("log time") << run << view_steps{{view{1, 2010, -8, 10, true}}, {view{5, 1500, -8, 10, true}}};
        series positive = run;
        for (double& v : positive.values)
            v += 9;
        QTest::newRow("log values") << positive
                                    << view_steps{{view{-10, 2010, 0.5, 20, false, true}},
                                                  {view{100, 1800, 1, 19, false, true}}};
        QTest::newRow("log both") << positive
                                  << view_steps{{view{1, 2010, 0.5, 20, true, true}}, {view{3, 1990, 1, 19, true, true}}};
        series gapped = run;
        for (int i = 0; i < gapped.values.size(); ++i)
            if ((i / 9000) % 3 == 1)
                gapped.values[i] = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("NaN gaps") << gapped << view_steps{{whole}, {view{100, 1900, -8, 10}}};
        // Infinite values, which break the line as gaps do.
        series damaged = run;
        for (int i = 11; i < damaged.values.size(); i += 4999)
            damaged.values[i] = (i % 2 ? 1 : -1) * std::numeric_limits<double>::infinity();
        QTest::newRow("infinite values") << damaged << view_steps{{whole}, {view{200, 1700, -8, 10}}};
    }
    void moved_axes_match_plain_curve()
    {
        QFETCH(series, data);
        QFETCH(view_steps, steps);
        const QPen pen(QColor("#0000ff"), 2);
        // The fast curve lives through all the views, as a run's curve does.
        series now = data;
        if (steps.first().grow_to > 0) {
            now.keys.resize(steps.first().grow_to);
            now.values.resize(steps.first().grow_to);
        }
        screen_plot fast;
        fast.make<fast_curve>(now, pen);
        for (const view_step& step : steps) {
            if (step.grow_to > now.keys.size()) {
                append(fast.curve, data, static_cast<int>(now.keys.size()), step.grow_to);
                now.keys = data.keys.mid(0, step.grow_to);
                now.values = data.values.mid(0, step.grow_to);
            }
            step.shown.apply(fast.plot);
            const QImage b = fast.image();
            QVERIFY(fast.fast()->kept_points() > 0);  // drawn from the summary's blocks
            screen_plot plain;
            plain.make<QCPCurve>(now, pen);
            step.shown.apply(plain.plot);
            const QImage a = plain.image();
            QVERIFY(!a.isNull() && !b.isNull());
            const double fringe = differing_share(a, b, 96, 0);
            const double beyond = differing_share(a, b, 96, 1);
            QVERIFY2(fringe < 0.01, qPrintable(QString("%1 % differ").arg(fringe * 100)));
            QVERIFY2(beyond < 0.002, qPrintable(QString("%1 % differ beyond a pixel").arg(beyond * 100)));
        }
    }

    void kept_mask_equals_drawing_in_one_go()
    {
        // A growing voltammetry curve: 1000 points arrive between replots
        // and the last 30 smoothed values change with them.
        const series s = triangle_sweep(30000);
        const QPen pen(QColor("#0000ff"), 2);
        const view shown{-0.65, 0.65, -0.08, 0.08};
        series now = s;
        now.keys.resize(20000);
        now.values.resize(20000);
        screen_plot growing;
        growing.make<fast_curve>(now, pen);
        shown.apply(growing.plot);
        QVERIFY(!growing.image().isNull());
        for (int from = 20000; from < 30000; from += 1000) {
            append(growing.curve, s, from, from + 1000);
            now.keys += s.keys.mid(from, 1000);
            now.values += s.values.mid(from, 1000);
            auto it = growing.curve->data()->end() - 30;
            for (int j = now.values.size() - 30; j < now.values.size(); ++j, ++it) {
                now.values[j] += 0.002 * (from / 1000 % 3);
                it->value = now.values[j];
            }
            QVERIFY(!growing.image().isNull());
        }
        QCOMPARE(growing.fast()->fresh_masks(), 1);
        QVERIFY(growing.fast()->kept_points() >= 28000);

        screen_plot whole;
        whole.make<fast_curve>(now, pen);
        shown.apply(whole.plot);
        QCOMPARE(growing.image(), whole.image());
    }

    void rewritten_newest_points_are_drawn()
    {
        // A run that stopped: replots with nothing new keep the newest
        // points' drawing; values rewritten in place among them (the last
        // smoothed values) show at the next replot without new points.
        const series s = triangle_sweep(30000);
        const QPen pen(QColor("#0000ff"), 2);
        const view shown{-0.65, 0.65, -0.08, 0.08};
        screen_plot p;
        p.make<fast_curve>(s, pen);
        shown.apply(p.plot);
        const QImage first = p.image();
        QCOMPARE(p.image(), first);
        QCOMPARE(p.fast()->fresh_masks(), 1);
        const qsizetype kept = p.fast()->kept_points();
        QVERIFY(kept > 0 && kept < s.keys.size());

        series now = s;
        auto it = p.curve->data()->end() - 5;
        for (qsizetype j = now.values.size() - 5; j < now.values.size(); ++j, ++it) {
            now.values[j] = 0.07;
            it->value = now.values[j];
        }
        const QImage after = p.image();
        QVERIFY(after != first);
        QCOMPARE(p.fast()->fresh_masks(), 1);

        screen_plot whole;
        whole.make<fast_curve>(now, pen);
        shown.apply(whole.plot);
        QCOMPARE(after, whole.image());
    }

    // Many curves on one plot, as loaded experiments are: the dense ones go
    // onto the painter together, each laid over the ones before it, while
    // the curves QCustomPlot draws itself (selected, dashed, short), hidden
    // ones, markers and items keep their place in the drawing order.
    void many_curves_match_plain_curves_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("among");  // what else is among the curves
        QTest::newRow("40 overlapping, four colours, pens 1 to 3") << 40 << QString();
        QTest::newRow("1000 curves") << 1000 << QString();
        QTest::newRow("hidden curves") << 60 << "hidden";
        QTest::newRow("a selected curve") << 60 << "selected";
        QTest::newRow("dashed curves") << 60 << "dashed";
        QTest::newRow("markers on some") << 60 << "markers";
        QTest::newRow("short curves") << 60 << "short";
        QTest::newRow("right-axis curves") << 60 << "right axis";
        QTest::newRow("labels between the curves") << 60 << "items";
        QTest::newRow("a translucent curve") << 60 << "translucent";
    }
    void many_curves_match_plain_curves()
    {
        QFETCH(int, count);
        QFETCH(QString, among);
        const QList<QColor> colours{QColor("#0000ff"), QColor("#ff0000"), QColor("#008000"), QColor("#000000")};
        auto fill = [&](screen_plot& p, bool fast) {
            p.plot.resize(plot_w, plot_h);
            p.plot.setPlottingHints(p.plot.plottingHints() | QCP::phFastPolylines);
            p.plot.yAxis2->setVisible(true);
            for (int c = 0; c < count; ++c) {
                const bool many = count > 100;
                series s = triangle_sweep(many ? 1000 + c % 7 : (among == "short" && c % 5 == 2 ? 300 : 2400 + 100 * c));
                for (double& v : s.values)
                    v = v * (1.0 + (many ? 0.0005 : 0.02) * c) + 0.001 * c;
                QCPAxis* value_axis = among == "right axis" && c % 4 == 1 ? p.plot.yAxis2 : p.plot.yAxis;
                QCPCurve* curve = fast ? new fast_curve(p.plot.xAxis, value_axis) : new QCPCurve(p.plot.xAxis, value_axis);
                curve->setData(s.keys, s.values);
                QPen pen(many ? QColor::fromHsv(c * 37 % 360, 255, 200) : colours.at(c % colours.size()), 1 + c % 3);
                if (among == "dashed" && c % 9 == 4)
                    pen.setStyle(Qt::DashLine);
                if (among == "translucent" && c == 31)
                    pen.setColor(QColor(255, 0, 255, 120));
                curve->setPen(pen);
                QCPScatterStyle marker;
                if (among == "markers" && c % 7 == 3) {
                    marker = QCPScatterStyle(QCPScatterStyle::ssDisc, 6);
                    marker.setPen(pen);
                    marker.setBrush(pen.color());
                }
                curve->setScatterStyle(marker);
                if (among == "hidden" && c % 3 == 0)
                    curve->setVisible(false);
                if (among == "selected" && c == 17)
                    curve->setSelection(QCPDataSelection(QCPDataRange(0, static_cast<int>(s.keys.size()))));
                if (among == "items" && c % 20 == 10) {
                    // A label made now lies over the curves before it and
                    // under the ones after.
                    auto* text = new QCPItemText(&p.plot);
                    text->position->setCoords(0.02 * (c - 30), 0.03);
                    text->setText(QStringLiteral("X: 0.1\nY: 0.03"));
                    text->setBrush(QColor(255, 255, 224));
                    text->setPen(QPen(Qt::black));
                    text->setPadding(QMargins(8, 8, 8, 8));
                }
                p.curve = curve;
            }
            view{-0.65, 0.65, -0.08, 0.12}.apply(p.plot);
            p.plot.yAxis2->setRange(-0.08, 0.12);
        };
        screen_plot plain, fast;
        fill(plain, false);
        fill(fast, true);
        const QImage a = plain.image();
        const QImage b = fast.image();
        QVERIFY(!a.isNull() && !b.isNull());
        QVERIFY(fast.fast()->fresh_masks() > 0);  // through the mask
        if (among.isEmpty()) {  // all of them in one blend
            const quint64 blended = fast_curve::lines_blended();
            fast.plot.replot();
            QCOMPARE(fast_curve::lines_blended() - blended, quint64(1));
        }
        const double fringe = differing_share(a, b, 96, 0);
        const double beyond = differing_share(a, b, 96, 1);
        qInfo("%s: %.3f %% of the pixels differ, %.4f %% beyond a pixel", QTest::currentDataTag(), fringe * 100,
              beyond * 100);
        QVERIFY2(fringe < 0.01, qPrintable(QString("%1 % differ").arg(fringe * 100)));
        QVERIFY2(beyond < 0.002, qPrintable(QString("%1 % differ beyond a pixel").arg(beyond * 100)));
    }

    // Curves shown, hidden, recoloured and restacked between replots: each
    // replot draws what a new plot of the same curves draws.
    void many_curves_follow_their_changes()
    {
        screen_plot p;
        p.plot.resize(plot_w, plot_h);
        p.plot.setPlottingHints(p.plot.plottingHints() | QCP::phFastPolylines);
        QList<QCPCurve*> curves;
        for (int c = 0; c < 30; ++c) {
            series s = triangle_sweep(3000);
            for (double& v : s.values)
                v = v * (1.0 + 0.03 * c);
            auto* curve = new fast_curve(p.plot.xAxis, p.plot.yAxis);
            curve->setData(s.keys, s.values);
            curve->setPen(QPen(QColor::fromHsv(c * 47 % 360, 255, 220), 2));
            curve->setScatterStyle(QCPScatterStyle());
            curves.append(curve);
        }
        view{-0.65, 0.65, -0.12, 0.12}.apply(p.plot);
        QVERIFY(!p.image().isNull());
        curves[4]->setVisible(false);
        curves[7]->setPen(QPen(QColor("#000000"), 2));
        curves[2]->setLayer(QStringLiteral("axes"));  // now over the others
        p.plot.xAxis->setRange(-0.6, 0.5);
        const QImage changed = p.image();

        screen_plot again;
        again.plot.resize(plot_w, plot_h);
        again.plot.setPlottingHints(again.plot.plottingHints() | QCP::phFastPolylines);
        auto copy = [&](const QCPCurve* from) {
            auto* curve = new fast_curve(again.plot.xAxis, again.plot.yAxis);
            curve->setData(from->data());
            curve->setPen(from->pen());
            curve->setScatterStyle(QCPScatterStyle());
            curve->setVisible(from->visible());
            curve->setLayer(from->layer()->name());
        };
        for (const QCPCurve* c : curves)
            copy(c);
        again.plot.xAxis->setRange(-0.6, 0.5);
        again.plot.yAxis->setRange(-0.12, 0.12);
        QCOMPARE(changed, again.image());
    }

    // A plot of many curves keeps its drawing across replots: unchanged, it
    // is put on again; panned by whole pixels, it is moved and only the
    // uncovered strips are traced. After any change the plot shows what a
    // new plot of the same curves shows; a pan by a fraction of a pixel, a
    // change of the points or pens, a zoom or a resize draws afresh.
    void kept_drawing_follows_the_plot_data()
    {
        QTest::addColumn<change_fn>("change");
        QTest::addColumn<bool>("kept");  // the drawing was moved, not made afresh
        // Moves the ranges by whole (or part) pixels, as a drag of the mouse does.
        auto pan = [](double dx, double dy) {
            return [dx, dy](screen_plot& p) {
                QCPAxis* x = p.plot.xAxis;
                QCPAxis* y = p.plot.yAxis;
                const double kx = x->pixelToCoord(0) - x->pixelToCoord(dx);
                const double ky = y->pixelToCoord(0) - y->pixelToCoord(dy);
                x->setRange(x->range().lower + kx, x->range().upper + kx);
                y->setRange(y->range().lower + ky, y->range().upper + ky);
            };
        };
        QTest::newRow("nothing") << change_fn([](screen_plot&) {}) << true;
        QTest::newRow("pan right and down") << change_fn(pan(7, 3)) << true;
        QTest::newRow("pan left") << change_fn(pan(-12, 0)) << true;
        QTest::newRow("pan up by a tile and more") << change_fn(pan(0, -21)) << true;
        QTest::newRow("pan by a fraction of a pixel") << change_fn(pan(2.5, 0)) << false;
        QTest::newRow("pan across the whole plot") << change_fn(pan(2000, 0)) << false;
        QTest::newRow("pan, then back") << change_fn([pan](screen_plot& p) {
            pan(40, 10)(p);
            QVERIFY(!p.image().isNull());
            pan(-40, -10)(p);
        }) << true;
        QTest::newRow("pan, then a point changed") << change_fn([pan](screen_plot& p) {
            pan(5, 2)(p);
            QVERIFY(!p.image().isNull());
            (p.curve->data()->end() - 3)->value += 0.02;
        }) << false;
        QTest::newRow("pan, then a point added") << change_fn([pan](screen_plot& p) {
            pan(5, 2)(p);
            QVERIFY(!p.image().isNull());
            p.curve->addData(0.3, 0.09);
        }) << false;
        QTest::newRow("pan, then a colour changed") << change_fn([pan](screen_plot& p) {
            pan(-3, 4)(p);
            QVERIFY(!p.image().isNull());
            p.curve->setPen(QPen(QColor("#000000"), 2));
        }) << false;
        QTest::newRow("pan, then a curve hidden") << change_fn([pan](screen_plot& p) {
            pan(-3, 4)(p);
            QVERIFY(!p.image().isNull());
            p.plot.plottable(10)->setVisible(false);
        }) << false;
        QTest::newRow("zoom") << change_fn([](screen_plot& p) { p.plot.xAxis->scaleRange(0.97); }) << false;
        QTest::newRow("resize") << change_fn([](screen_plot& p) { p.plot.resize(plot_w - 40, plot_h - 24); }) << false;
        QTest::newRow("resize by as much as a pan") << change_fn([pan](screen_plot& p) {
            p.plot.resize(plot_w - 7, plot_h);
            pan(7, 0)(p);
        }) << false;
    }
    void kept_drawing_follows_the_plot()
    {
        QFETCH(change_fn, change);
        QFETCH(bool, kept);
        auto fill = [](screen_plot& p, const QList<QCPCurve*>& like) {
            p.plot.resize(plot_w, plot_h);
            p.plot.setPlottingHints(p.plot.plottingHints() | QCP::phFastPolylines);
            for (int c = 0; c < 60; ++c) {
                auto* curve = new fast_curve(p.plot.xAxis, p.plot.yAxis);
                if (like.isEmpty()) {
                    series s = triangle_sweep(1000 + 37 * c);
                    for (double& v : s.values)
                        v = v * (1.0 + 0.01 * c) + 0.0007 * c;
                    curve->setData(s.keys, s.values);
                    curve->setPen(QPen(QColor::fromHsv(c * 37 % 360, 255, 200), 1 + c % 3));
                } else {
                    auto data = QSharedPointer<QCPCurveDataContainer>::create();
                    data->set(*like.at(c)->data());
                    curve->setData(data);
                    curve->setPen(like.at(c)->pen());
                    curve->setVisible(like.at(c)->visible());
                }
                curve->setScatterStyle(QCPScatterStyle());
                if (!p.curve)
                    p.curve = curve;  // the first, which draws them all
            }
        };
        screen_plot p;
        fill(p, {});
        view{-0.65, 0.65, -0.08, 0.14}.apply(p.plot);
        QVERIFY(!p.image().isNull());
        const int fresh = p.fast()->fresh_masks();
        change(p);
        const QImage after = p.image();
        QCOMPARE(p.fast()->fresh_masks() == fresh, kept);

        screen_plot again;
        QList<QCPCurve*> curves;
        for (int i = 0; i < p.plot.plottableCount(); ++i)
            curves.append(qobject_cast<QCPCurve*>(p.plot.plottable(i)));
        fill(again, curves);
        again.plot.resize(p.plot.size());
        again.plot.xAxis->setRange(p.plot.xAxis->range());
        again.plot.yAxis->setRange(p.plot.yAxis->range());
        const QImage fresh_image = again.image();
        QCOMPARE(after.size(), fresh_image.size());
        if (!kept) {
            QCOMPARE(after, fresh_image);
            return;
        }
        // A strip is traced in a mask of its own, whose clipping rounds a
        // few edge pixels of a line a little differently.
        const double fringe = differing_share(after, fresh_image, 24, 0);
        qInfo("%s: %.5f %% of the pixels differ by more than 24", QTest::currentDataTag(), fringe * 100);
        QVERIFY2(fringe < 0.00002, qPrintable(QString("%1 % differ").arg(fringe * 100)));
        QVERIFY(differing_share(after, fresh_image, 8, 1) < 0.00001);
    }

    // A CV run of millions of points loops over the same potentials: when a
    // new scan raises the current's extreme, every point is traced again for
    // the new value axis. That goes in slices while the kept mask, moved
    // onto the new axis, stands in; the curve then shows exactly what a
    // fresh curve draws.
    void long_loop_is_traced_again_in_slices()
    {
        struct slices {
            slices() { fast_curve::set_slice_ms(0); }  // one piece per slice
            ~slices() { fast_curve::set_slice_ms(20); }
        } one_piece_each;
        screen_plot p;
        p.make<fast_curve>(triangle_sweep(400000), QPen(QColor("#0000ff"), 2));
        view{-0.65, 0.65, -0.08, 0.08}.apply(p.plot);
        const QImage first = p.image();
        QVERIFY(!first.isNull());
        QCOMPARE(p.fast()->fresh_masks(), 1);
        QVERIFY(!p.fast()->tracing_in_slices());

        p.plot.yAxis->setRange(-0.08, 0.09);
        const QImage likeness = p.image();
        QVERIFY(p.fast()->tracing_in_slices());
        QVERIFY(inked(likeness, 0, likeness.width() - 1) > 0);
        // Back at the kept mask's axes, it is shown as it is.
        p.plot.yAxis->setRange(-0.08, 0.08);
        QCOMPARE(p.image(), first);
        QVERIFY(!p.fast()->tracing_in_slices());

        p.plot.yAxis->setRange(-0.08, 0.09);
        QVERIFY(!p.image().isNull());
        QVERIFY(p.fast()->tracing_in_slices());
        QTRY_VERIFY_WITH_TIMEOUT(!p.fast()->tracing_in_slices(), 120000);
        const QImage after = p.image();
        QCOMPARE(p.fast()->fresh_masks(), 2);
        p.start_curve_afresh();
        QCOMPARE(p.image(), after);
    }

    void kept_mask_starts_afresh_data()
    {
        QTest::addColumn<change_fn>("change");
        QTest::newRow("range") << change_fn([](screen_plot& p) { p.plot.xAxis->setRange(-0.5, 0.7); });
        QTest::newRow("size") << change_fn([](screen_plot& p) { p.plot.resize(plot_w - 100, plot_h - 40); });
        QTest::newRow("log scale") << change_fn([](screen_plot& p) {
            view{0.01, 0.65, 0.001, 0.08, true, true}.apply(p.plot);
        });
        QTest::newRow("pen width") << change_fn([](screen_plot& p) { p.curve->setPen(QPen(QColor("#0000ff"), 3)); });
        QTest::newRow("an earlier point") << change_fn([](screen_plot& p) {
            (p.curve->data()->begin() + 100)->value += 0.01;
        });
        QTest::newRow("unit") << change_fn([](screen_plot& p) {
            // mA to uA: every value rewritten and the axis following.
            for (auto it = p.curve->data()->begin(); it != p.curve->data()->end(); ++it)
                it->value *= 1000;
            p.plot.yAxis->setRange(-80, 80);
        });
        QTest::newRow("other data") << change_fn([](screen_plot& p) {
            const series other = triangle_sweep(25000);
            p.curve->setData(other.keys, other.values);
        });
        QTest::newRow("another container of as many points") << change_fn([](screen_plot& p) {
            auto other = QSharedPointer<QCPCurveDataContainer>::create();
            other->set(*p.curve->data());
            for (auto it = other->begin(); it != other->end(); ++it)
                it->value *= 0.5;
            p.curve->setData(other);
        });
    }
    void kept_mask_starts_afresh()
    {
        QFETCH(change_fn, change);
        screen_plot p;
        p.make<fast_curve>(triangle_sweep(30000), QPen(QColor("#0000ff"), 2));
        view{-0.65, 0.65, -0.08, 0.08}.apply(p.plot);
        QVERIFY(!p.image().isNull());
        QVERIFY(!p.image().isNull());
        QCOMPARE(p.fast()->fresh_masks(), 1);
        QVERIFY(p.fast()->kept_points() > 0);

        change(p);
        const QImage after = p.image();
        QCOMPARE(p.fast()->fresh_masks(), 2);
        // The same as a new curve on the changed plot draws.
        p.start_curve_afresh();
        QCOMPARE(p.image(), after);
    }

    void colour_and_dashes_leave_the_mask_path()
    {
        screen_plot p;
        p.make<fast_curve>(triangle_sweep(30000), QPen(QColor("#0000ff"), 2));
        view{-0.65, 0.65, -0.08, 0.08}.apply(p.plot);
        QVERIFY(!p.image().isNull());
        // A new colour recolours the kept mask.
        p.curve->setPen(QPen(QColor("#ff0000"), 2));
        const QImage red = p.image();
        QCOMPARE(p.fast()->fresh_masks(), 1);
        QCOMPARE(inked(red, 0, red.width() - 1), 0);  // no blue left
        screen_plot plain;
        plain.make<QCPCurve>(triangle_sweep(30000), QPen(QColor("#ff0000"), 2));
        view{-0.65, 0.65, -0.08, 0.08}.apply(plain.plot);
        QVERIFY(differing_share(plain.image(), red, 96, 1) < 0.002);
        // Dashes are QCustomPlot's own to draw: the mask is let go.
        p.curve->setPen(QPen(QColor("#ff0000"), 2, Qt::DashLine));
        QVERIFY(!p.image().isNull());
        QCOMPARE(p.fast()->kept_points(), 0);
    }

    void exports_are_drawn_as_before()
    {
        // PDF and PNG exports never use the screen's mask, and a PDF is the
        // same file as with QCustomPlot's own curve.
        const series s = triangle_sweep(20000);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto save = [&](auto* make, const QString& name) {
            screen_plot p;
            p.plot.resize(plot_w, plot_h);
            p.plot.setPlottingHints(p.plot.plottingHints() | QCP::phFastPolylines);
            p.curve = make(&p.plot);
            p.curve->setData(s.keys, s.values);
            p.curve->setPen(QPen(QColor("#0000ff"), 2));
            view{-0.65, 0.65, -0.08, 0.08}.apply(p.plot);
            const QString pdf = dir.filePath(name + ".pdf");
            if (!p.plot.savePdf(pdf, plot_w, plot_h) || !p.plot.savePng(dir.filePath(name + ".png"), 0, 0, 2.0))
                return QByteArray();
            if (auto* fast = p.fast())
                if (fast->fresh_masks() != 0)
                    return QByteArray();
            QFile f(pdf);
            if (!f.open(QIODevice::ReadOnly))
                return QByteArray();
            QByteArray bytes = f.readAll();
            // The creation time is the one line allowed to differ.
            const qsizetype at = bytes.indexOf("/CreationDate");
            if (at >= 0)
                bytes.remove(at, bytes.indexOf('\n', at) - at);
            return bytes;
        };
        const QByteArray plain = save(+[](QCustomPlot* p) -> QCPCurve* { return new QCPCurve(p->xAxis, p->yAxis); },
                                      QStringLiteral("plain"));
        const QByteArray fast = save(+[](QCustomPlot* p) -> QCPCurve* { return new fast_curve(p->xAxis, p->yAxis); },
                                     QStringLiteral("fast"));
        QVERIFY(plain.size() > 1000);
        QVERIFY(fast == plain);
    }

    void gaps_stay_gaps_data()
    {
        QTest::addColumn<bool>("on_screen");
        QTest::newRow("export") << false;
        QTest::newRow("screen") << true;
    }
    void gaps_stay_gaps()
    {
        // Points from 0 to 1000 with a gap point between 400 and 600.
        series s;
        for (int i = 0; i <= 100000; ++i) {
            const double x = i * 0.01;
            if (x > 400 && x < 600) {
                if (s.values.isEmpty() || !std::isnan(s.values.last())) {
                    s.keys.append(x);
                    s.values.append(std::nan(""));
                }
                continue;
            }
            s.keys.append(x);
            s.values.append(std::sin(x * 0.05) * 5);
        }
        const QPen pen(QColor("#0000ff"), 2);
        QFETCH(bool, on_screen);
        const QImage fast = render<fast_curve>(s, pen, QCPScatterStyle(), 1.0, on_screen);
        QVERIFY(!fast.isNull());
        // The same layout as the rendered plot, to map coordinates to pixels.
        QCustomPlot probe;
        probe.setViewport(QRect(0, 0, plot_w, plot_h));
        probe.xAxis->setRange(-10, s.keys.last() + 10);
        probe.yAxis->setRange(-8, 10);
        probe.replot();
        const int x0 = int(probe.xAxis->coordToPixel(420));
        const int x1 = int(probe.xAxis->coordToPixel(580));
        QCOMPARE(inked(fast, x0, x1), 0);
        QVERIFY(inked(fast, int(probe.xAxis->coordToPixel(100)), int(probe.xAxis->coordToPixel(300))) > 100);
        QVERIFY(inked(fast, int(probe.xAxis->coordToPixel(700)), int(probe.xAxis->coordToPixel(900))) > 100);
    }

    void scaled_export_decimates_at_its_own_resolution()
    {
        const series s = long_run(100000, 3);
        const QPen pen(QColor("#0000ff"), 2);
        const QImage plain = render<QCPCurve>(s, pen, QCPScatterStyle(), 2.0);
        const QImage fast = render<fast_curve>(s, pen, QCPScatterStyle(), 2.0);
        QCOMPARE(fast.size(), QSize(2 * plot_w, 2 * plot_h));
        QVERIFY(differing_share(plain, fast, 96, 1) < 0.005);
    }

    void vector_output_is_drawn_plainly()
    {
        // A picture records every drawing command: both curves must record
        // the same commands.
        const series s = long_run(5000, 11);
        auto record = [&](auto* make) {
            QCustomPlot plot;
            plot.resize(400, 300);
            plot.setPlottingHints(plot.plottingHints() | QCP::phFastPolylines);
            QCPCurve* curve = make(&plot);
            curve->setData(s.keys, s.values);
            curve->setPen(QPen(Qt::blue, 2));
            curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 5));
            plot.rescaleAxes();
            QPicture picture;
            QCPPainter painter(&picture);
            plot.toPainter(&painter, 400, 300);
            painter.end();
            return picture.size();
        };
        const uint plain = record(+[](QCustomPlot* p) -> QCPCurve* { return new QCPCurve(p->xAxis, p->yAxis); });
        const uint fast = record(+[](QCustomPlot* p) -> QCPCurve* { return new fast_curve(p->xAxis, p->yAxis); });
        QVERIFY(plain > 0);
        QCOMPARE(fast, plain);
    }
};

QTEST_MAIN(tst_fast_curve)
#include "tst_fast_curve.moc"
