#include "plots/fast_curve.h"

#include <cmath>
#include <vector>

namespace plots {

namespace {

// Whether the painter draws on a pixel grid that a plain scale and offset
// map onto (true for the widget's buffers and for toPixmap/savePng).
bool raster_grid(const QCPPainter* painter, QTransform* device)
{
    if (painter->modes().testFlag(QCPPainter::pmVectorized))
        return false;
    const QPaintDevice* pd = painter->device();
    if (!pd || pd->devType() == QInternal::Printer || pd->devType() == QInternal::Picture)
        return false;
    *device = painter->deviceTransform();
    return device->type() <= QTransform::TxScale && device->m11() > 0 && device->m22() > 0;
}

constexpr int phases = 4;  // sub-pixel positions of the marker stamps per axis

}  // namespace

fast_curve::fast_curve(QCPAxis* key_axis, QCPAxis* value_axis)
    : QCPCurve(key_axis, value_axis)
{
}

QVector<QPointF> fast_curve::decimate_columns(const QVector<QPointF>& lines, double scale_x, double offset_x)
{
    QVector<QPointF> out;
    out.reserve(std::min<qsizetype>(lines.size(), 8192));
    const qsizetype n = lines.size();
    qsizetype i = 0;
    while (i < n) {
        const QPointF& p = lines.at(i);
        if (std::isnan(p.x()) || std::isnan(p.y())) {
            out.append(p);
            ++i;
            continue;
        }
        const double column = std::floor(p.x() * scale_x + offset_x);
        qsizetype lo = i, hi = i, j = i + 1;
        for (; j < n; ++j) {
            const QPointF& q = lines.at(j);
            if (std::isnan(q.x()) || std::isnan(q.y()) || std::floor(q.x() * scale_x + offset_x) != column)
                break;
            if (q.y() < lines.at(lo).y())
                lo = j;
            if (q.y() > lines.at(hi).y())
                hi = j;
        }
        const qsizetype last = j - 1;
        // first, the two extremes in the order they were reached, last
        out.append(p);
        const qsizetype a = std::min(lo, hi), b = std::max(lo, hi);
        if (a != i && a != last)
            out.append(lines.at(a));
        if (b != a && b != i && b != last)
            out.append(lines.at(b));
        if (last != i)
            out.append(lines.at(last));
        i = j;
    }
    return out;
}

void fast_curve::drawCurveLine(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    QTransform device;
    if (!raster_grid(painter, &device)) {
        QCPCurve::drawCurveLine(painter, lines);
        return;
    }
    const QVector<QPointF> points = decimate_columns(lines, device.m11(), device.dx());
    const QPen pen = painter->pen();
    // Where QCustomPlot strokes an opaque solid line segment by segment (the
    // widget's own buffers with fast polylines), the quasi-vertical strokes
    // of a wide pen inside one pixel column are filled as one rectangle: a
    // noisy run otherwise strokes its whole height several times per column.
    // Thin (cosmetic) lines are cheap and antialias differently from a
    // filled rectangle; they, exports and other pens keep QCustomPlot's
    // drawing of the decimated points.
    const bool segmentwise = pen.widthF() > 1.0 && !qFuzzyCompare(pen.widthF(), 1.0) && mParentPlot &&
                             mParentPlot->plottingHints().testFlag(QCP::phFastPolylines) &&
                             !painter->modes().testFlag(QCPPainter::pmNoCaching) && pen.style() == Qt::SolidLine &&
                             pen.brush().style() == Qt::SolidPattern && pen.color().alpha() == 255 &&
                             pen.capStyle() == Qt::SquareCap;
    if (!segmentwise) {
        QCPCurve::drawCurveLine(painter, points);
        return;
    }
    applyDefaultAntialiasingHint(painter);
    const double width_x = pen.widthF();
    const double width_y = pen.widthF();
    const QColor colour = pen.color();

    // The span of the strokes collected in the present column.
    bool open = false;
    double column = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    auto flush = [&] {
        if (open)
            painter->fillRect(QRectF(x0 - width_x / 2, y0 - width_y / 2, x1 - x0 + width_x, y1 - y0 + width_y), colour);
        open = false;
    };
    auto add = [&](const QPointF& p) {
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    };
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF& a = points.at(i - 1);
        const QPointF& b = points.at(i);
        if (std::isnan(a.x()) || std::isnan(a.y()) || std::isnan(b.x()) || std::isnan(b.y())) {
            flush();  // a gap in the line
            continue;
        }
        const double ca = std::floor(a.x() * device.m11() + device.dx());
        const double cb = std::floor(b.x() * device.m11() + device.dx());
        if (ca == cb && std::isfinite(a.y()) && std::isfinite(b.y())) {
            if (!open || column != ca) {
                flush();
                open = true;
                column = ca;
                x0 = x1 = a.x();
                y0 = y1 = a.y();
            }
            add(a);
            add(b);
        } else {
            flush();
            painter->drawLine(QLineF(a, b));
        }
    }
    flush();
}

void fast_curve::drawScatterPlot(QCPPainter* painter, const QVector<QPointF>& points,
                                 const QCPScatterStyle& style) const
{
    QTransform device;
    if (!raster_grid(painter, &device) || points.isEmpty()) {
        QCPCurve::drawScatterPlot(painter, points, style);
        return;
    }
    applyScattersAntialiasingHint(painter);
    const bool antialiased = painter->antialiasing();
    const double dpr = painter->device()->devicePixelRatioF();
    const int dev_w = painter->device()->width();
    const int dev_h = painter->device()->height();

    // One stamp per sub-pixel phase, drawn on first use at the device's own
    // resolution with the painter's modes, so it looks like drawShape would.
    const double scale = std::max(device.m11(), device.m22());
    const QPen pen = style.isPenDefined() ? style.pen() : mPen;
    const double pen_width = std::max(1.0, pen.widthF());
    // Room for the shape, its pen and the antialiased rim, plus one pixel for
    // the sub-pixel phase; a tight stamp keeps the blending cheap.
    const int half = static_cast<int>(std::ceil(scale * (style.size() + pen_width) / 2.0 + 2.0));
    const int side = 2 * half + 2;
    QPixmap stamps[phases][phases];
    auto stamp = [&](int qx, int qy) -> const QPixmap& {
        QPixmap& pm = stamps[qx][qy];
        if (pm.isNull()) {
            pm = QPixmap(side, side);
            pm.fill(Qt::transparent);
            QCPPainter pp(&pm);
            pp.setModes(painter->modes() & QCPPainter::pmNonCosmetic);
            pp.setAntialiasing(antialiased);
            pp.setTransform(QTransform(device.m11(), 0, 0, device.m22(), half + double(qx) / phases,
                                       half + double(qy) / phases));
            style.applyTo(&pp, mPen);
            style.drawShape(&pp, 0.0, 0.0);
            pp.end();
            pm.setDevicePixelRatio(dpr);
        }
        return pm;
    };

    std::vector<bool> taken(static_cast<size_t>(std::max(0, dev_w)) * static_cast<size_t>(std::max(0, dev_h)));
    painter->save();
    painter->setWorldTransform(QTransform());  // device pixels (up to the device pixel ratio)
    for (const QPointF& point : points) {
        if (std::isnan(point.x()) || std::isnan(point.y()))
            continue;
        const QPointF d = device.map(point);
        if (!std::isfinite(d.x()) || !std::isfinite(d.y()))
            continue;
        double fx = std::floor(d.x()), fy = std::floor(d.y());
        int qx = static_cast<int>(std::lround((d.x() - fx) * phases));
        int qy = static_cast<int>(std::lround((d.y() - fy) * phases));
        if (qx == phases) {
            qx = 0;
            fx += 1;
        }
        if (qy == phases) {
            qy = 0;
            fy += 1;
        }
        const double ix = fx, iy = fy;
        if (ix >= 0 && iy >= 0 && ix < dev_w && iy < dev_h) {
            const size_t at = static_cast<size_t>(iy) * static_cast<size_t>(dev_w) + static_cast<size_t>(ix);
            if (taken[at])
                continue;
            taken[at] = true;
        } else if (ix < -side || iy < -side || ix > dev_w + side || iy > dev_h + side) {
            continue;  // cannot reach the device
        }
        painter->drawPixmap(QPointF((ix - half) / dpr, (iy - half) / dpr), stamp(qx, qy));
    }
    painter->restore();
}

}  // namespace plots
