// The coverage mask that draws long polylines: exact coverage across a
// straight line, union semantics (order does not matter), gaps and clipping,
// and the column runs that make a continued line equal to one drawn in one go.

#include <QtTest>

#include <QRandomGenerator>
#include <algorithm>
#include <cmath>

#include "common/test_main.h"
#include "plots/line_mask.h"

using plots::line_mask;
using plots::line_tracer;

namespace {

QVector<int> column(const line_mask& m, int x)
{
    QVector<int> c;
    for (int y = m.area().top(); y <= m.area().bottom(); ++y)
        c.append(m.row(y)[x - m.area().left()]);
    return c;
}

bool same(const line_mask& a, const line_mask& b)
{
    if (a.area() != b.area())
        return false;
    for (int y = a.area().top(); y <= a.area().bottom(); ++y)
        if (!std::equal(a.row(y), a.row(y) + a.area().width(), b.row(y)))
            return false;
    return true;
}

int inked(const line_mask& m)
{
    int n = 0;
    for (int y = m.area().top(); y <= m.area().bottom(); ++y)
        for (int x = 0; x < m.area().width(); ++x)
            n += m.row(y)[x] != 0;
    return n;
}

}  // namespace

class tst_line_mask : public QObject {
    Q_OBJECT

private slots:
    void long_straight_line_has_the_pens_width_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("centre");
        QTest::addColumn<QVector<int>>("expected");  // rows 8 to 12 across the line
        // A 2-pixel pen centred on a pixel border covers two rows fully; on
        // a pixel centre one row fully and half of each neighbour.
        QTest::newRow("pen 2 on a border") << 1.0 << 10.0 << QVector<int>{0, 255, 255, 0, 0};
        QTest::newRow("pen 2 on a centre") << 1.0 << 10.5 << QVector<int>{0, 128, 255, 128, 0};
        QTest::newRow("cosmetic on a centre") << 0.5 << 10.5 << QVector<int>{0, 0, 255, 0, 0};
        QTest::newRow("cosmetic on a border") << 0.5 << 10.0 << QVector<int>{0, 128, 128, 0, 0};
    }
    void long_straight_line_has_the_pens_width()
    {
        QFETCH(double, radius);
        QFETCH(double, centre);
        QFETCH(QVector<int>, expected);
        line_mask m;
        m.reset(QRect(0, 0, 200, 20), radius);
        m.add_segment(QPointF(-50, centre), QPointF(250, centre), true);
        QCOMPARE(column(m, 100).mid(8, 5), expected);
        // The changed rows hold the line and lie within a kernel's reach.
        QVERIFY(m.changed().contains(QRect(0, 9, 200, 3)));
        QVERIFY(m.changed().height() <= 10);
    }

    // A segment at a slant takes, at every pixel, the coverage of the
    // pixel centre's distance d to it: full up to r - 1/2, none from
    // r + 1/2, linear between. Without its start the pixels beyond its
    // first point are left to the segment before.
    void slanted_segment_covers_by_distance_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<bool>("with_start");
        QTest::newRow("cosmetic") << 0.5 << QPointF(10.3, 12.7) << QPointF(31.9, 26.2) << true;
        QTest::newRow("pen 2") << 1.0 << QPointF(40.25, 30.5) << QPointF(22.6, 9.1) << true;
        QTest::newRow("pen 5") << 2.5 << QPointF(12.0, 30.0) << QPointF(35.5, 12.25) << true;
        QTest::newRow("pen 2, start drawn before") << 1.0 << QPointF(15.5, 10.5) << QPointF(35.0, 30.0) << false;
    }
    void slanted_segment_covers_by_distance()
    {
        QFETCH(double, radius);
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        QFETCH(bool, with_start);
        line_mask m;
        m.reset(QRect(0, 0, 50, 40), radius);
        m.add_segment(a, b, with_start);
        const QPointF ab = b - a;
        int inked_pixels = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 50; ++x) {
                const QPointF p(x + 0.5, y + 0.5);
                const double along = QPointF::dotProduct(p - a, ab) / QPointF::dotProduct(ab, ab);
                const QPointF nearest = a + std::clamp(along, 0.0, 1.0) * ab;
                const double d = std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
                const int expected =
                    !with_start && along < 0 ? 0 : int(std::lround(255 * std::clamp(radius + 0.5 - d, 0.0, 1.0)));
                const int got = m.row(y)[x];
                QVERIFY2(std::abs(got - expected) <= 1,
                         qPrintable(QString("(%1, %2): %3, expected %4").arg(x).arg(y).arg(got).arg(expected)));
                inked_pixels += got != 0;
            }
        QVERIFY(inked_pixels > 30);
    }

    void order_of_segments_does_not_matter()
    {
        QRandomGenerator rng(5);
        QVector<QPair<QPointF, QPointF>> segments;
        QPointF p(50, 50);
        for (int i = 0; i < 3000; ++i) {
            const QPointF q(std::clamp(p.x() + rng.generateDouble() * 6 - 3, -20.0, 220.0),
                            std::clamp(p.y() + rng.generateDouble() * 6 - 3, -20.0, 140.0));
            segments.append({p, q});
            p = q;
        }
        segments.append({QPointF(0, 0), QPointF(190, 110)});  // a long diagonal
        segments.append({QPointF(20, -30), QPointF(24, 150)}); // steep, across the area
        segments.append({QPointF(-30, 60), QPointF(260, 64)}); // flat, across the area
        line_mask forward, backward;
        forward.reset(QRect(0, 0, 200, 120), 1.0);
        backward.reset(QRect(0, 0, 200, 120), 1.0);
        for (const auto& s : segments)
            forward.add_segment(s.first, s.second, true);
        for (auto it = segments.crbegin(); it != segments.crend(); ++it)
            backward.add_segment(it->first, it->second, true);
        QVERIFY(inked(forward) > 1000);
        QVERIFY(same(forward, backward));
    }

    void far_points_are_clipped()
    {
        // Coordinates far beyond the area, up to the largest doubles, draw
        // the visible part of their segments only, and quickly.
        line_mask m;
        m.reset(QRect(10, 10, 100, 100), 1.0);
        m.add_segment(QPointF(-1e300, 60), QPointF(1e300, 60), true);
        m.add_segment(QPointF(-1e9, -1e9), QPointF(-1e9 + 1, 1e9), true);  // all outside
        QCOMPARE(column(m, 50).mid(48, 3), (QVector<int>{0, 255, 255}));
        QCOMPARE(m.changed().left(), 10);
        QCOMPARE(m.changed().right(), 109);
    }

    void non_finite_points_break_the_line()
    {
        line_mask m;
        m.reset(QRect(0, 0, 100, 40), 1.0);
        line_tracer t;
        t.add(QPointF(5, 20), m);
        t.add(QPointF(40, 20), m);
        t.add(QPointF(std::nan(""), 20), m);
        t.add(QPointF(60, 20), m);
        t.add(QPointF(95, 20), m);
        t.cut(m);
        QCOMPARE(m.row(20)[20], quint8(255));
        QCOMPARE(m.row(20)[50], quint8(0));  // the gap
        QCOMPARE(m.row(20)[80], quint8(255));
    }

    void a_continued_line_equals_one_drawn_in_one_go()
    {
        // The tracer's copy continues the line into another mask; with runs
        // cut at the same points, the two masks together equal one drawing.
        QRandomGenerator rng(9);
        QVector<QPointF> points;
        for (int i = 0; i < 5000; ++i)
            points.append(QPointF(i * 0.04, 60 + std::sin(i * 0.01) * 40 + rng.generateDouble() * 8));
        auto draw = [&](line_tracer& t, line_mask& m, int from, int to) {
            for (int i = from; i < to; ++i) {
                if (i % 256 == 0)
                    t.cut(m);
                t.add(points.at(i), m);
            }
            t.cut(m);
        };
        const QRect area(0, 0, 220, 120);
        line_mask whole, first, rest;
        whole.reset(area, 1.0);
        first.reset(area, 1.0);
        rest.reset(area, 1.0);
        line_tracer all, part;
        draw(all, whole, 0, points.size());
        draw(part, first, 0, 2560);
        line_tracer continued = part;
        draw(continued, rest, 2560, points.size());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = 0; x < area.width(); ++x)
                QCOMPARE(std::max(first.row(y)[x], rest.row(y)[x]), whole.row(y)[x]);
        // Columns of many points collapse, yet keep their full height.
        QVERIFY(inked(whole) > 3000);
    }

    // Whatever a line covers lies in a tile the mask noted as touched, and
    // a copy of the touched tiles holds all of it: clearing, colouring and
    // keeping a drawing work on those tiles alone.
    void touched_tiles_hold_the_line_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("kind");  // 0 noisy run, 1 long steep and flat strokes, 2 short steps
        for (double r : {0.5, 1.0, 3.0})
            for (int kind : {0, 1, 2})
                QTest::newRow(qPrintable(QString("radius %1, kind %2").arg(r).arg(kind))) << r << kind;
    }
    void touched_tiles_hold_the_line()
    {
        QFETCH(double, radius);
        QFETCH(int, kind);
        const QRect area(3, 5, 301, 203);  // not a whole number of tiles
        line_mask m;
        m.reset(area, radius);
        QRandomGenerator rng(static_cast<quint32>(kind * 10 + radius * 4));
        line_tracer t;
        for (int i = 0; i < 4000; ++i) {
            QPointF p;
            if (kind == 0)
                p = QPointF(area.left() + i * 0.08, area.center().y() + (rng.generateDouble() - 0.5) * 180);
            else if (kind == 1)
                p = i % 2 ? QPointF(rng.generateDouble() * 340 - 20, rng.generateDouble() * 40)
                          : QPointF(rng.generateDouble() * 30, rng.generateDouble() * 260 - 20);
            else
                p = QPointF(area.left() + 150 + std::sin(i * 0.0016) * 60, area.top() + 100 + std::cos(i * 0.0016) * 60);
            t.add(p, m);
        }
        t.cut(m);
        QVERIFY(inked(m) > 500);
        int outside = 0, touched = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const int tx = (x - area.left()) / line_mask::tile_size, ty = (y - area.top()) / line_mask::tile_size;
                if (m.row(y)[x - area.left()] != 0 && !m.touched(tx, ty))
                    ++outside;
            }
        for (int ty = 0; ty < m.tiles_down(); ++ty)
            for (int tx = 0; tx < m.tiles_across(); ++tx)
                touched += m.touched(tx, ty);
        QCOMPARE(outside, 0);
        // Touched tiles are those the line passes, not its whole box: a ring
        // touches few of the tiles inside it.
        if (kind == 2)
            QVERIFY(touched < 70);

        // A copy of the tiles, taken into an empty mask, is the whole drawing.
        line_mask::tile_copy copy;
        m.copy_tiles(&copy);
        QCOMPARE(copy.tiles.size(), size_t(touched));
        line_mask from_copy;
        from_copy.reset(area, radius);
        for (size_t i = 0; i < copy.tiles.size(); ++i) {
            const int tx = int(copy.tiles[i]) % m.tiles_across(), ty = int(copy.tiles[i]) / m.tiles_across();
            const QRect r = m.tile_rect(tx, ty);
            std::uint8_t tile[256];
            copy.expand(i, tile);
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    QCOMPARE(tile[size_t(y - r.top()) * 16 + size_t(x - r.left())], m.row(y)[x - area.left()]);
        }
        // A thin line keeps far less than its whole tiles.
        if (kind == 2 && radius <= 1)
            QVERIFY2(copy.bytes.size() * 2 < copy.tiles.size() * 256,
                     qPrintable(QStringLiteral("%1 bytes for %2 tiles").arg(copy.bytes.size()).arg(copy.tiles.size())));

        // Another mask's line taken in, then everything cleared by tiles.
        line_mask other;
        other.reset(area, radius);
        other.add_segment(QPointF(area.left() - 5, area.top() + 7), QPointF(area.right() + 9, area.bottom() - 3), true);
        line_mask both = m;
        both.max_with(other);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = 0; x < area.width(); ++x)
                QCOMPARE(both.row(y)[x], std::max(m.row(y)[x], other.row(y)[x]));
        both.clear_changed();
        QCOMPARE(inked(both), 0);
        both.add_segment(QPointF(area.left() + 10, area.top() + 10), QPointF(area.left() + 40, area.top() + 12), true);
        line_mask fresh;
        fresh.reset(area, radius);
        fresh.add_segment(QPointF(area.left() + 10, area.top() + 10), QPointF(area.left() + 40, area.top() + 12), true);
        QVERIFY(same(both, fresh));
    }

    // A mask moved onto other maps (what stands in while a long curve is
    // traced again): by whole pixels it is the line drawn moved; stretched
    // or shrunk, no covered pixel is lost. Every covered pixel lies in a
    // touched tile, which is all that goes onto the plot.
    void moved_mask_shows_the_moved_line_data()
    {
        QTest::addColumn<double>("ax");
        QTest::addColumn<double>("bx");
        QTest::addColumn<double>("ay");
        QTest::addColumn<double>("by");
        QTest::newRow("unmoved") << 1.0 << 0.0 << 1.0 << 0.0;
        QTest::newRow("whole pixels") << 1.0 << 7.0 << 1.0 << -5.0;
        QTest::newRow("value axis widened") << 1.0 << 0.0 << 0.5 << 30.0;
        QTest::newRow("value axis narrowed") << 1.0 << 0.0 << 1.25 << -12.0;
        QTest::newRow("both stretched") << 2.0 << -40.0 << 3.0 << -100.0;
    }
    void moved_mask_shows_the_moved_line()
    {
        QFETCH(double, ax);
        QFETCH(double, bx);
        QFETCH(double, ay);
        QFETCH(double, by);
        const QRect area(3, 2, 150, 120);
        const QVector<QPointF> line{{20.3, 30.7}, {60.1, 90.2}, {61.4, 40.9}, {120.6, 50.3}, {121.2, 95.8}};
        auto draw = [&](line_mask& m, double sx, double ox, double sy, double oy) {
            m.reset(area, 1.0);
            for (qsizetype i = 1; i < line.size(); ++i)
                m.add_segment(QPointF(sx * line[i - 1].x() + ox, sy * line[i - 1].y() + oy),
                              QPointF(sx * line[i].x() + ox, sy * line[i].y() + oy), i == 1);
        };
        line_mask original, moved;
        draw(original, 1, 0, 1, 0);
        moved.rescaled_from(original, ax, bx, ay, by);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                if (moved.row(y)[x - area.left()] != 0) {
                    const int tx = (x - area.left()) / line_mask::tile_size, ty = (y - area.top()) / line_mask::tile_size;
                    QVERIFY(moved.touched(tx, ty));
                }
                // A covered pixel of the original shows at least as strongly
                // where its centre lands.
                const int c = original.row(y)[x - area.left()];
                const double mx = ax * (x + 0.5) + bx, my = ay * (y + 0.5) + by;
                if (c != 0 && area.contains(QPoint(int(std::floor(mx)), int(std::floor(my)))))
                    QVERIFY(moved.row(int(std::floor(my)))[int(std::floor(mx)) - area.left()] >= c);
            }
        if (ax == 1 && ay == 1 && bx == std::round(bx) && by == std::round(by)) {
            line_mask expected;
            draw(expected, 1, bx, 1, by);
            QVERIFY(same(moved, expected));
        }
    }

    void clearing_the_changes_leaves_an_empty_mask()
    {
        line_mask m;
        m.reset(QRect(0, 0, 80, 80), 2.0);
        m.add_segment(QPointF(-5, -5), QPointF(90, 70), true);
        m.add_segment(QPointF(40, -10), QPointF(41, 100), true);
        QVERIFY(inked(m) > 0);
        m.clear_changed();
        QCOMPARE(inked(m), 0);
        QVERIFY(m.changed().isEmpty());
    }
};

ONDV_TEST_MAIN(tst_line_mask)
#include "tst_line_mask.moc"
