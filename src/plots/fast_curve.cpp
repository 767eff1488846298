#include "plots/fast_curve.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "plots/line_mask.h"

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

// Column runs are cut at multiples of this point index, so the kept mask and
// a mask drawn in one go hold the same segments.
constexpr qsizetype kept_block = 256;
// The newest points, drawn afresh at every replot: live voltammetry rewrites
// up to about 30 of its last smoothed values with each point.
constexpr qsizetype open_points = 1024;

// Data value to device pixel along one axis, as QCPAxis::coordToPixel
// followed by the painter's scale and offset.
struct axis_map {
    const QCPAxis* axis = nullptr;
    bool log = false;
    double lower = 0;  // the range's lower end
    double origin = 0; // its device pixel
    double slope = 0;  // device pixels per unit (per e-fold on a log axis)
    double scale = 1, offset = 0;

    double operator()(double v) const
    {
        if (!log)
            return origin + slope * (v - lower);
        if (v > 0)
            return origin + slope * std::log(v / lower);
        return offset + scale * axis->coordToPixel(v);  // QCustomPlot puts these beyond the axis
    }
    bool operator==(const axis_map& o) const
    {
        return axis == o.axis && log == o.log && lower == o.lower && origin == o.origin && slope == o.slope &&
               scale == o.scale && offset == o.offset;
    }
};

bool make_axis_map(const QCPAxis* axis, double scale, double offset, axis_map* map)
{
    const QCPRange range = axis->range();
    map->axis = axis;
    map->log = axis->scaleType() == QCPAxis::stLogarithmic;
    map->lower = range.lower;
    map->scale = scale;
    map->offset = offset;
    const double span = map->log ? std::log(range.upper / range.lower) : range.upper - range.lower;
    if (map->log && !(range.lower > 0 && range.upper > 0))
        return false;  // a log axis over negative values: left to QCustomPlot
    map->origin = offset + scale * axis->coordToPixel(range.lower);
    map->slope = scale * (axis->coordToPixel(range.upper) - axis->coordToPixel(range.lower)) / span;
    return std::isfinite(map->origin) && std::isfinite(map->slope) && map->slope != 0;
}

// What the kept mask was drawn for. Anything different starts a fresh one.
struct mask_key {
    QRect area;
    double radius = 0;
    bool key_horizontal = true;
    axis_map key, value;
    const void* data = nullptr;

    bool operator==(const mask_key& o) const
    {
        return area == o.area && radius == o.radius && key_horizontal == o.key_horizontal && key == o.key &&
               value == o.value && data == o.data;
    }
};

// A fingerprint of the drawn points (their keys and values, bit for bit), to
// notice points rewritten in place: unit changes, a smoothed current shown
// instead of the raw one, a Nyquist curve rebuilt by the centring.
struct fingerprint {
    quint64 keys = 0xcbf29ce484222325ull;
    quint64 values = 0x84222325cbf29ce4ull;

    void add(const QCPCurveData* from, const QCPCurveData* to)
    {
        constexpr quint64 prime = 0x100000001b3ull;
        quint64 k = keys, v = values;
        for (const QCPCurveData* p = from; p != to; ++p) {
            quint64 kb, vb;
            std::memcpy(&kb, &p->key, sizeof kb);
            std::memcpy(&vb, &p->value, sizeof vb);
            k = (k ^ kb) * prime;
            v = (v ^ vb) * prime;
        }
        keys = k;
        values = v;
    }
    bool operator==(const fingerprint& o) const { return keys == o.keys && values == o.values; }
};

// The scratch the newest points are drawn into and the image the masks are
// coloured into, shared by all curves: drawing happens on one thread, one
// curve at a time.
struct scratch {
    line_mask open;
    QImage image;
};

scratch& shared_scratch()
{
    static scratch s;
    return s;
}

}  // namespace

struct fast_curve::kept_mask {
    mask_key key;
    qsizetype points = 0;  // the first `points` points are in `mask`
    fingerprint drawn;     // of those points
    line_tracer tracer;    // the line as it stands after them
    line_mask mask;
};

fast_curve::fast_curve(QCPAxis* key_axis, QCPAxis* value_axis)
    : QCPCurve(key_axis, value_axis)
{
}

fast_curve::~fast_curve() = default;

qsizetype fast_curve::kept_points() const { return kept_ ? kept_->points : 0; }

void fast_curve::draw(QCPPainter* painter)
{
    if (draw_dense(painter))
        return;
    QCPCurve::draw(painter);
}

bool fast_curve::draw_dense(QCPPainter* painter)
{
    QTransform device;
    // Exports keep QCustomPlot's own drawing and leave the screen's mask be.
    if (!raster_grid(painter, &device) || painter->modes().testFlag(QCPPainter::pmNoCaching))
        return false;
    const QSharedPointer<QCPCurveDataContainer> data = mDataContainer;
    const qsizetype n = data->size();
    QCPAxis* key_axis = mKeyAxis.data();
    QCPAxis* value_axis = mValueAxis.data();
    applyDefaultAntialiasingHint(painter);
    // A plain opaque solid line; fills, selections, dashes and translucent
    // pens (whose overlaps QCustomPlot darkens) are QCustomPlot's to draw.
    const bool plain = mLineStyle == lsLine && n >= dense_point_count && key_axis && value_axis &&
                       selection().isEmpty() && mBrush.style() == Qt::NoBrush && painter->antialiasing() &&
                       mPen.style() == Qt::SolidLine && mPen.brush().style() == Qt::SolidPattern &&
                       mPen.color().alpha() == 255 && qFuzzyCompare(device.m11(), device.m22());
    // QCustomPlot draws pens of width 1 as cosmetic ones on screen.
    const bool cosmetic = mPen.isCosmetic() || mPen.widthF() == 0 || qFuzzyCompare(mPen.widthF(), 1.0);
    const double radius = cosmetic ? 0.5 : mPen.widthF() * device.m11() / 2;
    mask_key key;
    if (plain && radius >= line_mask::min_radius && radius <= line_mask::max_radius) {
        key.key_horizontal = key_axis->orientation() == Qt::Horizontal;
        const QRect whole(0, 0, painter->device()->width(), painter->device()->height());
        const QRectF clip = painter->hasClipping() ? painter->clipBoundingRect() : QRectF(whole);
        key.area = device.mapRect(clip).toAlignedRect() & whole;
        key.radius = radius;
        key.data = data.data();
        const bool ok = make_axis_map(key_axis, key.key_horizontal ? device.m11() : device.m22(),
                                      key.key_horizontal ? device.dx() : device.dy(), &key.key) &&
                        make_axis_map(value_axis, key.key_horizontal ? device.m22() : device.m11(),
                                      key.key_horizontal ? device.dy() : device.dx(), &key.value);
        if (!ok)
            key.area = QRect();
    }
    if (key.area.isEmpty()) {
        kept_.reset();  // no longer drawn this way: free the mask
        return false;
    }

    const QCPCurveData* points = &*data->constBegin();
    auto to_device = [&key](const QCPCurveData& p) {
        const double k = key.key(p.key), v = key.value(p.value);
        return key.key_horizontal ? QPointF(k, v) : QPointF(v, k);
    };
    auto trace = [&](line_tracer& tracer, line_mask& mask, qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            if (i % kept_block == 0)
                tracer.cut(mask);
            tracer.add(to_device(points[i]), mask);
        }
        tracer.cut(mask);
    };

    // The kept mask goes on with the points that fell out of the open end,
    // unless anything it was drawn from has changed.
    const qsizetype keep = n >= open_points + kept_block ? (n - open_points) / kept_block * kept_block : 0;
    bool same = kept_ && kept_->key == key && kept_->points <= n;
    if (same) {
        fingerprint now;
        now.add(points, points + kept_->points);
        same = now == kept_->drawn;
    }
    if (!same) {
        if (!kept_)
            kept_ = std::make_unique<kept_mask>();
        kept_->key = key;
        kept_->points = 0;
        kept_->drawn = fingerprint();
        kept_->tracer = line_tracer();
        if (keep > 0)
            kept_->mask.reset(key.area, radius);
        else
            kept_->mask = line_mask();  // a short curve keeps nothing
        ++fresh_masks_;
    }
    if (keep > kept_->points) {
        if (!kept_->mask.is_set())
            kept_->mask.reset(key.area, radius);
        trace(kept_->tracer, kept_->mask, kept_->points, keep);
        kept_->drawn.add(points + kept_->points, points + keep);
        kept_->points = keep;
    }

    scratch& s = shared_scratch();
    if (s.open.area() != key.area || s.open.radius() != radius || !s.open.is_set())
        s.open.reset(key.area, radius);
    line_tracer open_tracer = kept_->tracer;
    trace(open_tracer, s.open, kept_->points, n);

    const bool has_kept = kept_->mask.is_set();
    const QRect ink = (has_kept ? kept_->mask.changed() : QRect()) | s.open.changed();
    if (!ink.isEmpty()) {
        if (s.image.size() != key.area.size())
            s.image = QImage(key.area.size(), QImage::Format_ARGB32_Premultiplied);
        // The pen's colour at each coverage, premultiplied.
        QRgb colour_at[256];
        const QColor c = mPen.color();
        for (int k = 0; k < 256; ++k)
            colour_at[k] = qRgba((c.red() * k + 127) / 255, (c.green() * k + 127) / 255, (c.blue() * k + 127) / 255, k);
        const int x0 = ink.left() - key.area.left();
        for (int y = ink.top(); y <= ink.bottom(); ++y) {
            QRgb* out = reinterpret_cast<QRgb*>(s.image.scanLine(y - key.area.top())) + x0;
            const std::uint8_t* o = s.open.row(y) + x0;
            if (has_kept) {
                const std::uint8_t* m = kept_->mask.row(y) + x0;
                for (int x = 0; x < ink.width(); ++x)
                    out[x] = colour_at[std::max(m[x], o[x])];
            } else {
                for (int x = 0; x < ink.width(); ++x)
                    out[x] = colour_at[o[x]];
            }
        }
        painter->save();
        // Device pixels one to one, so the image is blended without scaling.
        painter->setWorldTransform(painter->deviceTransform().inverted() * painter->worldTransform());
        painter->drawImage(ink.topLeft(), s.image, ink.translated(-key.area.topLeft()));
        painter->restore();
    }
    s.open.clear_changed();

    if (!mScatterStyle.isNone()) {
        QVector<QPointF> scatters;
        getScatters(&scatters, QCPDataRange(0, static_cast<int>(n)), mScatterStyle.size());
        drawScatterPlot(painter, scatters, mScatterStyle);
    }
    return true;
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
