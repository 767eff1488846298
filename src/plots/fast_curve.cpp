#include "plots/fast_curve.h"

#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "plots/curve_tracing.h"
#include "plots/legend_items.h"
#include "plots/line_mask.h"
#include "plots/point_summary.h"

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

// The newest points, drawn afresh at every replot and never summarised:
// live voltammetry rewrites up to about 30 of its last smoothed values with
// each point.
constexpr qsizetype open_points = 1024;

// How many of n points are settled: summarised and kept in the mask.
qsizetype settled_points(qsizetype n) { return n > open_points ? n - open_points : 0; }

// What a kept mask was drawn for. Anything different starts a fresh one.
struct mask_key {
    QRect area;
    double radius = 0;
    device_map map;

    bool operator==(const mask_key& o) const { return area == o.area && radius == o.radius && map == o.map; }
};

// The scratch the newest points are drawn into and the image the masks are
// coloured into, shared by all curves: drawing happens on one thread, one
// curve at a time. The image is transparent between drawings, so a curve
// writes only the pixels its line covers.
struct scratch {
    line_mask open;
    QImage image;
};

scratch& shared_scratch()
{
    static scratch s;
    return s;
}

// The coverage of sixteen pixels, the larger of the two masks' where there
// are two; false when all of it is zero.
bool coverage_row(const std::uint8_t* open, const std::uint8_t* kept, std::uint8_t* out)
{
#if defined(__SSE2__) || defined(_M_X64)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(open));
    if (kept)
        v = _mm_max_epu8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kept)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff)
        return false;
    _mm_store_si128(reinterpret_cast<__m128i*>(out), v);
    return true;
#else
    bool any = false;
    for (int x = 0; x < 16; ++x) {
        out[x] = kept ? std::max(open[x], kept[x]) : open[x];
        any |= out[x] != 0;
    }
    return any;
#endif
}

// Pixels of a gap between two runs of touched tiles, or added to join a
// run to the one above, that are blended anyway (transparent ones cost
// little) rather than starting another image blend.
constexpr int joined_gap_tiles = 8;
constexpr int joined_extra_pixels = 8192;

// The rectangles of the area to blend: the tiles flagged, joined along tile
// rows across short gaps and down the rows where little is added.
QList<QRect> blend_rects(const line_mask& grid, const std::vector<std::uint8_t>& flagged)
{
    const int across = grid.tiles_across();
    auto touched = [&](int tx, int ty) { return flagged[static_cast<size_t>(ty * across + tx)] != 0; };
    QList<QRect> rects;
    QList<qsizetype> above, here;  // rectangles reaching down to the tile row above / this one
    for (int ty = 0; ty < grid.tiles_down(); ++ty) {
        here.clear();
        for (int tx = 0; tx < across; ++tx) {
            if (!touched(tx, ty))
                continue;
            int end = tx, gap = 0;
            for (int t = tx + 1; t < across && gap <= joined_gap_tiles; ++t) {
                if (touched(t, ty)) {
                    end = t;
                    gap = 0;
                } else {
                    ++gap;
                }
            }
            const QRect r = grid.tile_rect(tx, ty).united(grid.tile_rect(end, ty));
            qsizetype joined = -1;
            for (qsizetype a : std::as_const(above)) {
                const QRect u = rects[a].united(r);
                const qint64 extra = qint64(u.width()) * u.height() - qint64(rects[a].width()) * rects[a].height() -
                                     qint64(r.width()) * r.height();
                if (rects[a].bottom() + 1 == r.top() && extra <= joined_extra_pixels) {
                    joined = a;
                    break;
                }
            }
            if (joined >= 0) {
                rects[joined] = rects[joined].united(r);
                above.removeOne(joined);
                here.append(joined);
            } else {
                here.append(rects.size());
                rects.append(r);
            }
            tx = end;
        }
        std::swap(above, here);
    }
    return rects;
}

// Colours the pixels that the kept mask (may be null) or the tiles of the
// newest points cover and blends them onto the painter: a curve costs what
// its line covers, not its plot's size. `grid` is a mask of the same area,
// for the tiles' places.
void put_on_painter(QCPPainter* painter, const line_mask* kept, const line_mask::tile_copy& open,
                    const line_mask& grid, const QColor& colour, QImage* image)
{
    const QRect area = grid.area();
    if (image->size() != area.size()) {
        *image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        image->fill(Qt::transparent);
    }
    // The pen's colour at each coverage, premultiplied.
    QRgb colour_at[256];
    const int red = colour.red(), green = colour.green(), blue = colour.blue();
    for (int k = 0; k < 256; ++k)
        colour_at[k] = qRgba((red * k + 127) / 255, (green * k + 127) / 255, (blue * k + 127) / 255, k);

    // The tiles of either, each with its copied newest points if any.
    const int across = grid.tiles_across();
    static std::vector<std::uint8_t> flagged;
    static std::vector<std::int32_t> copied;  // index into open's tiles, -1 for none
    flagged.assign(static_cast<size_t>(across) * static_cast<size_t>(grid.tiles_down()), 0);
    copied.assign(flagged.size(), -1);
    if (kept)
        for (int ty = 0; ty < grid.tiles_down(); ++ty)
            for (int tx = 0; tx < across; ++tx)
                flagged[static_cast<size_t>(ty * across + tx)] = kept->touched(tx, ty) ? 1 : 0;
    for (size_t i = 0; i < open.tiles.size(); ++i) {
        flagged[open.tiles[i]] = 1;
        copied[open.tiles[i]] = static_cast<std::int32_t>(i);
    }

    static_assert(line_mask::tile_size == 16, "a tile row is one sixteen-byte vector");
    static const std::uint8_t nothing[16] = {};
    uchar* const bits = image->bits();
    const qsizetype line = image->bytesPerLine();
    static std::vector<QRgb*> written;  // the pixels to make transparent again, sixteen at a time
    written.clear();
    for (int ty = 0; ty < grid.tiles_down(); ++ty)
        for (int tx = 0; tx < across; ++tx) {
            const size_t t = static_cast<size_t>(ty * across + tx);
            if (!flagged[t])
                continue;
            const QRect r = grid.tile_rect(tx, ty);
            const int x0 = r.left() - area.left();
            const int n = r.width();
            const std::uint8_t* from = copied[t] >= 0 ? open.bytes.data() + static_cast<size_t>(copied[t]) * 256 : nullptr;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                // The mask rows run on into padding beyond the area, so
                // sixteen bytes can be read for a tile cut at its edge.
                alignas(16) std::uint8_t cover[16];
                const std::uint8_t* o = from ? from + (y - r.top()) * 16 : nothing;
                if (!coverage_row(o, kept && kept->touched(tx, ty) ? kept->row(y) + x0 : nullptr, cover))
                    continue;
                QRgb* out = reinterpret_cast<QRgb*>(bits + (y - area.top()) * line) + x0;
                for (int x = 0; x < n; ++x)
                    out[x] = colour_at[cover[x]];
                written.push_back(out);
            }
        }
    if (written.empty())
        return;

    const QList<QRect> rects = blend_rects(grid, flagged);
    painter->save();
    // Device pixels one to one, so the image is blended without scaling.
    painter->setWorldTransform(painter->deviceTransform().inverted() * painter->worldTransform());
    for (const QRect& r : rects)
        painter->drawImage(r.topLeft(), *image, r.translated(-area.topLeft()));
    painter->restore();

    // Transparent again for the next curve.
    const QRgb* image_end = reinterpret_cast<const QRgb*>(bits + image->sizeInBytes());
    for (QRgb* out : written)
        std::memset(out, 0, sizeof(QRgb) * static_cast<size_t>(std::min<qsizetype>(16, image_end - out)));
}

}  // namespace

struct fast_curve::kept_mask {
    mask_key key;
    quint64 generation = 0;  // of the summary the points were read from
    qsizetype points = 0;    // the first `points` points are in `mask`
    line_tracer tracer;      // the line as it stands after them
    line_mask mask;
    // The newest points' drawing, kept while they stay as they are: an
    // unchanged curve is not traced again at every replot.
    qsizetype open_from = -1, open_to = -1;
    point_fingerprint open_points;
    line_mask::tile_copy open_tiles;
};

fast_curve::fast_curve(QCPAxis* key_axis, QCPAxis* value_axis)
    : QCPCurve(key_axis, value_axis)
{
    add_remembering_entry(this);
}

fast_curve::~fast_curve() = default;

qsizetype fast_curve::kept_points() const { return kept_ ? kept_->points : 0; }

qsizetype fast_curve::held_bytes() const
{
    qsizetype bytes =
        kept_ ? static_cast<qsizetype>(sizeof(kept_mask) + kept_->mask.bytes() + kept_->open_tiles.size_in_bytes())
              : 0;
    if (summary_)
        bytes += static_cast<qsizetype>(summary_->bytes());
    return bytes;
}

point_summary& fast_curve::summary() const
{
    // Follows the data container, which setData may have replaced.
    if (!summary_ || summary_data_ != mDataContainer.data()) {
        summary_ = summary_of(mDataContainer);
        summary_data_ = mDataContainer.data();
    }
    summary_->follow(mDataContainer, settled_points(mDataContainer->size()));
    return *summary_;
}

void fast_curve::point_extremes(extremes* keys, extremes* values) const
{
    const qsizetype n = mDataContainer->size();
    qsizetype from = 0;
    if (settled_points(n) >= point_summary::block_size(0)) {
        const point_summary& s = summary();
        from = s.points();
        if (keys && !s.keys().empty()) {
            keys->add(s.keys().min);
            keys->add(s.keys().max);
        }
        if (values && !s.values().empty()) {
            values->add(s.values().min);
            values->add(s.values().max);
        }
    }
    for (auto it = mDataContainer->constBegin() + from, end = mDataContainer->constEnd(); it != end; ++it) {
        if (keys)
            keys->add(it->key);
        if (values)
            values->add(it->value);
    }
}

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
        key.map.key_horizontal = key_axis->orientation() == Qt::Horizontal;
        const QRect whole(0, 0, painter->device()->width(), painter->device()->height());
        const QRectF clip = painter->hasClipping() ? painter->clipBoundingRect() : QRectF(whole);
        key.area = device.mapRect(clip).toAlignedRect() & whole;
        key.radius = radius;
        const bool horizontal = key.map.key_horizontal;
        const bool ok = make_axis_map(key_axis, horizontal ? device.m11() : device.m22(),
                                      horizontal ? device.dx() : device.dy(), &key.map.key) &&
                        make_axis_map(value_axis, horizontal ? device.m22() : device.m11(),
                                      horizontal ? device.dy() : device.dx(), &key.map.value);
        if (!ok)
            key.area = QRect();
    }
    if (key.area.isEmpty()) {
        kept_.reset();  // no longer drawn this way: free the mask
        return false;
    }

    // The settled points come from the summary, which also tells whether
    // they changed since the kept mask was drawn from them.
    const point_summary& sums = summary();
    const qsizetype keep = sums.points();
    const QCPCurveData* points = &*data->constBegin();
    const bool same = kept_ && kept_->key == key && kept_->generation == sums.generation() && kept_->points <= keep;
    if (!same) {
        if (!kept_)
            kept_ = std::make_unique<kept_mask>();
        kept_->key = key;
        kept_->generation = sums.generation();
        kept_->points = 0;
        kept_->tracer = line_tracer();
        kept_->open_from = kept_->open_to = -1;
        if (keep > 0)
            kept_->mask.reset(key.area, radius);
        else
            kept_->mask = line_mask();  // a short curve keeps nothing
        ++fresh_masks_;
    }
    if (keep > kept_->points) {
        if (!kept_->mask.is_set())
            kept_->mask.reset(key.area, radius);
        // The tracer stays open: the run at the end of the kept points may
        // go on with the next ones, and is drawn with the newest points.
        trace_many_points(kept_->tracer, kept_->mask, points, kept_->points, keep, key.map, &sums);
        kept_->points = keep;
    }

    scratch& s = shared_scratch();
    if (s.open.area() != key.area || s.open.radius() != radius || !s.open.is_set())
        s.open.reset(key.area, radius);
    point_fingerprint open_points;
    open_points.add(points + kept_->points, points + n);
    if (kept_->open_from != kept_->points || kept_->open_to != n || !(kept_->open_points == open_points)) {
        line_tracer open_tracer = kept_->tracer;
        trace_points(open_tracer, s.open, points, kept_->points, n, key.map, nullptr);
        open_tracer.cut(s.open);
        s.open.copy_tiles(&kept_->open_tiles);
        s.open.clear_changed();
        kept_->open_from = kept_->points;
        kept_->open_to = n;
        kept_->open_points = open_points;
    }

    put_on_painter(painter, kept_->mask.is_set() ? &kept_->mask : nullptr, kept_->open_tiles, s.open, mPen.color(),
                   &s.image);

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

void curve_extremes(const QCPCurve* curve, extremes* keys, extremes* values)
{
    if (!curve)
        return;
    if (const auto* fast = qobject_cast<const fast_curve*>(curve)) {
        fast->point_extremes(keys, values);
        return;
    }
    const QSharedPointer<QCPCurveDataContainer> data = curve->data();
    for (auto it = data->constBegin(), end = data->constEnd(); it != end; ++it) {
        if (keys)
            keys->add(it->key);
        if (values)
            values->add(it->value);
    }
}

}  // namespace plots
