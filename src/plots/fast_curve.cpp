#include "plots/fast_curve.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <algorithm>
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

// From so many new settled points on, a curve's kept mask takes them on the
// calling thread, where trace_many_points splits them across the drawing
// threads itself; fewer are traced with the curve's newest points, each
// curve on a thread of its own.
constexpr qsizetype traced_alone = qsizetype(1) << 16;

// From so many settled points on, a kept mask drawn afresh for new maps
// (a new scan that raises the current's extreme changes the value axis) is
// traced in slices: a CV run of millions of points loops over the same
// potentials, so no summary block falls in one pixel column and every point
// is traced. While the slices run, the old mask stands in, moved onto the
// new maps. Fewer points are traced at once, as they always were.
constexpr qsizetype sliced_points = qsizetype(1) << 18;

// Main-thread time one slice of such a tracing takes at most, about.
double slice_ms = 20;

// Points traced in one go within a slice at first; boundaries fall on
// multiples of it, so the summary's blocks up to that size stay whole.
constexpr qsizetype first_chunk = qsizetype(1) << 16;

// A drawing goes on with a tracing in slices begun before it only to end
// it, when so few points are left; the slices between drawings do the rest.
constexpr qsizetype ended_in_drawing = qsizetype(1) << 14;

// Markers of at most this extent (size and pen, in pixels), the small discs
// new curves start with, lie on the line of a pixel column through many
// points: those of its first, lowest, highest and last points stand for all.
// Larger ones stick out of it, and every point's is drawn.
constexpr double small_marker = 2.0;

// Drawings of a batch a curve keeps: the one shown and the one before it,
// which Centre goes back to after a pan.
constexpr size_t kept_views = 2;

// What a kept mask was drawn for. Anything different starts a fresh one.
struct mask_key {
    QRect area;
    double radius = 0;
    device_map map;

    bool operator==(const mask_key& o) const { return area == o.area && radius == o.radius && map == o.map; }
};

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

// The tiles of a drawing area, as the masks of that area number them.
struct tile_grid {
    QRect area;
    int across = 0, down = 0;

    explicit tile_grid(const QRect& a)
        : area(a),
          across((std::max(0, a.width()) + line_mask::tile_size - 1) / line_mask::tile_size),
          down((std::max(0, a.height()) + line_mask::tile_size - 1) / line_mask::tile_size)
    {
    }
    QRect tile_rect(int tx, int ty) const
    {
        return QRect(area.left() + tx * line_mask::tile_size, area.top() + ty * line_mask::tile_size,
                     line_mask::tile_size, line_mask::tile_size) &
               area;
    }
    size_t tiles() const { return static_cast<size_t>(across) * static_cast<size_t>(down); }
};

// Pixels of a gap between two runs of touched tiles, or added to join a
// run to the one above, that are blended anyway (transparent ones cost
// little) rather than starting another image blend.
constexpr int joined_gap_tiles = 8;
constexpr int joined_extra_pixels = 8192;

// The rectangles of the area to blend: the tiles flagged, joined along tile
// rows across short gaps and down the rows where little is added.
QList<QRect> blend_rects(const tile_grid& grid, const std::vector<std::uint8_t>& flagged)
{
    const int across = grid.across;
    auto touched = [&](int tx, int ty) { return flagged[static_cast<size_t>(ty * across + tx)] != 0; };
    QList<QRect> rects;
    QList<qsizetype> above, here;  // rectangles reaching down to the tile row above / this one
    // Whether u, rectangle a joined to r of tile row ty, would take pixels
    // of another rectangle, made already or to be made in this row.
    auto reaches_other = [&](const QRect& u, qsizetype a, const QRect& r, int ty) {
        for (qsizetype i = 0; i < rects.size(); ++i)
            if (i != a && rects[i].intersects(u))
                return true;
        const int first = (u.left() - grid.area.left()) / line_mask::tile_size;
        const int last = (u.right() - grid.area.left()) / line_mask::tile_size;
        const int r_first = (r.left() - grid.area.left()) / line_mask::tile_size;
        const int r_last = (r.right() - grid.area.left()) / line_mask::tile_size;
        for (int tx = first; tx <= last; ++tx)
            if ((tx < r_first || tx > r_last) && touched(tx, ty))
                return true;
        return false;
    };
    for (int ty = 0; ty < grid.down; ++ty) {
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
                // A pixel blended twice would take the line's colour twice:
                // the joined rectangle must not reach into another one.
                if (rects[a].bottom() + 1 == r.top() && extra <= joined_extra_pixels && !reaches_other(u, a, r, ty)) {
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

// x * a / 255 for the four channels of a premultiplied pixel, rounded as
// the raster engine rounds it.
inline QRgb byte_mul(QRgb x, std::uint32_t a)
{
    std::uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    std::uint32_t u = ((x >> 8) & 0xff00ff) * a;
    u = u + ((u >> 8) & 0xff00ff) + 0x800080;
    u &= 0xff00ff00;
    return u | t;
}

// A row of sixteen pixels laid over by a line of colour (premultiplied,
// opaque) and coverage `cover`: out = colour * k / 255 + out * (255 - k) / 255,
// each channel rounded exactly as the colour table and byte_mul round it,
// so the result is the same byte for byte. A coverage of 0 leaves a pixel
// as it is.
#if defined(__SSE2__) || defined(_M_X64)
inline void blend_row(QRgb* out, const std::uint8_t* cover, __m128i colour)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
    const __m128i k8 = _mm_load_si128(reinterpret_cast<const __m128i*>(cover));
    const __m128i k_low = _mm_unpacklo_epi8(k8, zero), k_high = _mm_unpackhi_epi8(k8, zero);
    for (int g = 0; g < 4; ++g) {
        // Each pixel's coverage in its four channels.
        const __m128i k = g < 2 ? k_low : k_high;
        const __m128i kk = (g & 1) ? _mm_unpackhi_epi16(k, k) : _mm_unpacklo_epi16(k, k);
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + 4 * g));
        __m128i two[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i kp = h ? _mm_unpackhi_epi32(kk, kk) : _mm_unpacklo_epi32(kk, kk);
            const __m128i x = h ? _mm_unpackhi_epi8(pixels, zero) : _mm_unpacklo_epi8(pixels, zero);
            // round(c k / 255), exact for c k up to 255 * 255
            __m128i c = _mm_add_epi16(_mm_mullo_epi16(colour, kp), half);
            c = _mm_srli_epi16(_mm_add_epi16(c, _mm_srli_epi16(c, 8)), 8);
            // byte_mul's rounding of x (255 - k) / 255
            __m128i t = _mm_mullo_epi16(x, _mm_sub_epi16(full, kp));
            t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
            two[h] = _mm_add_epi16(c, t);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * g), _mm_packus_epi16(two[0], two[1]));
    }
}
#endif

// Puts the parts `rects` (device pixels) of an image of the device area
// `area` onto the painter, device pixel for device pixel.
void blend_image(QCPPainter* painter, const QRect& area, const QImage& image, const QList<QRect>& rects)
{
    painter->save();
    // Device pixels one to one, so the image is blended without scaling.
    painter->setWorldTransform(painter->deviceTransform().inverted() * painter->worldTransform());
    for (const QRect& r : rects)
        painter->drawImage(r.topLeft(), image, r.translated(-area.topLeft()));
    painter->restore();
}

// The lines of the dense curves drawn one after another on a plot, each
// coloured where it covers pixels and laid over the ones before it as the
// painter would blend it, in one image that goes onto the painter in one
// blend: a thousand curves cost one image blend, not a thousand. The image
// is transparent between drawings, so only the covered pixels are blended.
// Pixels do not depend on each other, so bands of tile rows are laid on
// the drawing threads, each band with every curve in order.
class composed_lines {
public:
    // Starts a drawing of the area.
    void begin(const QRect& area)
    {
        if (image_.size() != area.size()) {
            image_ = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
            image_.fill(Qt::transparent);
        }
        grid_ = tile_grid(area);
        flagged_.assign(grid_.tiles(), 0);
        copied_.assign(grid_.tiles(), -1);
        curves_.clear();
        pieces_.clear();
    }

    // Room for the tiles of curves about to be added.
    void reserve(size_t tiles) { pieces_.reserve(pieces_.size() + tiles); }

    // Lays a curve's line over the ones added before it: its coverage is
    // the larger of the kept mask's (may be null) and the copied tiles', in
    // its colour. Both must stay as they are until put_on.
    void add(const line_mask* kept, const line_mask::tile_copy& open, const QColor& colour)
    {
        curve c;
        c.kept = kept;
        c.open = &open;
        // The pen's colour at each coverage, premultiplied.
        const int red = colour.red(), green = colour.green(), blue = colour.blue();
        for (int k = 0; k < 256; ++k)
            c.colour_at[k] = qRgba((red * k + 127) / 255, (green * k + 127) / 255, (blue * k + 127) / 255, k);
        const std::uint16_t channels[8] = {std::uint16_t(blue), std::uint16_t(green), std::uint16_t(red), 255,
                                           std::uint16_t(blue), std::uint16_t(green), std::uint16_t(red), 255};
        std::memcpy(c.channels, channels, sizeof channels);
        const auto index = static_cast<std::uint32_t>(curves_.size());
        // Its tiles, each once, with the tile's place among the copied ones.
        for (size_t i = 0; i < open.tiles.size(); ++i)
            copied_[open.tiles[i]] = static_cast<std::int32_t>(i);
        if (kept)
            for (std::uint32_t t : kept->touched_tiles())
                pieces_.push_back({t, copied_[t], index, true});
        for (size_t i = 0; i < open.tiles.size(); ++i) {
            const std::uint32_t t = open.tiles[i];
            if (!kept || !kept->touched(static_cast<int>(t % across()), static_cast<int>(t / across())))
                pieces_.push_back({t, static_cast<std::int32_t>(i), index, false});
            copied_[t] = -1;
        }
        curves_.push_back(c);
    }

    // Lays the curves down, blends them onto the painter and makes the
    // image transparent again; `keep`, when given, takes a copy of the
    // lines as they went onto the painter.
    void put_on(QCPPainter* painter, QImage* keep = nullptr)
    {
        ++blended;
        lay();
        const QList<QRect> rects = blend_rects(grid_, flagged_);
        if (!rects.isEmpty())
            blend_image(painter, grid_.area, image_, rects);
        if (keep)
            *keep = image_.copy();
        clear();
    }

    // Lays the curves down and copies the lines in the part `part` of the
    // area into `to`, whose pixel (0, 0) is the device pixel `origin`, then
    // makes the image transparent again.
    void copy_into(QImage* to, const QPoint& origin, const QRect& part)
    {
        lay();
        const QRect& area = grid_.area;
        const QRect r = part & area & QRect(origin, to->size());
        const qsizetype line = image_.bytesPerLine();
        const uchar* from = image_.constBits();
        for (int y = r.top(); y <= r.bottom() && !r.isEmpty(); ++y)
            std::memcpy(to->scanLine(y - origin.y()) + (r.left() - origin.x()) * 4,
                        from + (y - area.top()) * line + (r.left() - area.left()) * 4, static_cast<size_t>(r.width()) * 4);
        clear();
    }

    quint64 blended = 0;  // drawings put onto a painter

private:
    struct curve {
        const line_mask* kept = nullptr;
        const line_mask::tile_copy* open = nullptr;
        QRgb colour_at[256];
        std::uint16_t channels[8];  // blue, green, red, alpha of two pixels
    };
    struct piece {
        std::uint32_t tile;
        std::int32_t copy;  // place among the copied tiles, -1 for none
        std::uint32_t curve;
        bool in_kept;
    };

    std::uint32_t across() const { return static_cast<std::uint32_t>(grid_.across); }
    QRect tile_rect(std::uint32_t t) const
    {
        return grid_.tile_rect(static_cast<int>(t % across()), static_cast<int>(t / across()));
    }

    // The band of a tile: tile rows taken in turn, so that each band has
    // some of every part of the plot.
    size_t band_of(std::uint32_t tile, int bands) const
    {
        return (tile / across()) % static_cast<std::uint32_t>(bands);
    }

    // The pieces by band, each band's in the curves' order, laid on the
    // drawing threads.
    void lay()
    {
        const int bands = std::max(1, std::min(grid_.down, 4 * drawing_workers()));
        std::vector<size_t> band_start(static_cast<size_t>(bands) + 1, 0);
        for (const piece& p : pieces_)
            ++band_start[band_of(p.tile, bands) + 1];
        for (size_t b = 1; b < band_start.size(); ++b)
            band_start[b] += band_start[b - 1];
        bits_ = image_.bits();  // detached once, not at every tile
        by_band_.resize(pieces_.size());
        std::vector<size_t> next(band_start.begin(), band_start.end() - 1);
        for (const piece& p : pieces_)
            by_band_[next[band_of(p.tile, bands)]++] = p;
        run_jobs(bands, [&](int band, int) {
            for (size_t i = band_start[static_cast<size_t>(band)]; i < band_start[static_cast<size_t>(band) + 1]; ++i)
                lay(curves_[by_band_[i].curve], by_band_[i]);
        });
    }

    // Makes the laid tiles transparent again and forgets the curves.
    void clear()
    {
        const QRect& area = grid_.area;
        uchar* const bits = image_.bits();
        const qsizetype line = image_.bytesPerLine();
        for (size_t t = 0; t < flagged_.size(); ++t) {
            if (!flagged_[t])
                continue;
            flagged_[t] = 0;
            const QRect r = tile_rect(static_cast<std::uint32_t>(t));
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memset(bits + (y - area.top()) * line + (r.left() - area.left()) * 4, 0,
                            static_cast<size_t>(r.width()) * 4);
        }
        curves_.clear();
        pieces_.clear();
    }

    // One tile of a curve's line over the image.
    void lay(const curve& c, const piece& p)
    {
        static_assert(line_mask::tile_size == 16, "a tile row is one sixteen-byte vector");
        static const std::uint8_t nothing[16] = {};
        const QRect& area = grid_.area;
        const QRect r = tile_rect(p.tile);
        const int x0 = r.left() - area.left();
        const int n = r.width();
        const line_mask* kept = p.in_kept ? c.kept : nullptr;
        uchar* const bits = bits_;
        const qsizetype line = image_.bytesPerLine();
#if defined(__SSE2__) || defined(_M_X64)
        const __m128i colour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.channels));
#endif
        // Sixteen pixels of row y (device) take the line at `cover`.
        auto blend = [&](int y, const std::uint8_t* cover) {
            QRgb* out = reinterpret_cast<QRgb*>(bits + (y - area.top()) * line) + x0;
#if defined(__SSE2__) || defined(_M_X64)
            if (n == 16) {
                blend_row(out, cover, colour);
                return;
            }
#endif
            for (int x = 0; x < n; ++x)
                if (const std::uint8_t k = cover[x])
                    out[x] = c.colour_at[k] + byte_mul(out[x], 255u - k);
        };
        if (!kept) {
            // Only the copied rows that hold coverage: a thin line's tile
            // has a few, or a few bytes in each.
            if (p.copy < 0)
                return;
            bool laid = false;
            c.open->for_each_row(static_cast<size_t>(p.copy),
                                 [&](int y, int first, int count, const std::uint8_t* coverage) {
                                     alignas(16) std::uint8_t cover[16] = {};
                                     std::memcpy(cover + first, coverage, static_cast<size_t>(count));
                                     blend(r.top() + y, cover);
                                     laid = true;
                                 });
            if (laid)
                flagged_[p.tile] = 1;  // only this band's thread writes this tile's flag
            return;
        }
        alignas(16) std::uint8_t copied[256];
        const std::uint8_t* from = nullptr;
        if (p.copy >= 0) {
            c.open->expand(static_cast<size_t>(p.copy), copied);
            from = copied;
        }
        bool laid = false;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            // The mask rows run on into padding beyond the area, so sixteen
            // bytes can be read for a tile cut at its edge.
            alignas(16) std::uint8_t cover[16];
            const std::uint8_t* o = from ? from + (y - r.top()) * 16 : nothing;
            if (!coverage_row(o, kept->row(y) + x0, cover))
                continue;
            blend(y, cover);
            laid = true;
        }
        if (laid)
            flagged_[p.tile] = 1;  // only this band's thread writes this tile's flag
    }

    QImage image_;
    uchar* bits_ = nullptr;  // image_'s pixels while the curves are laid
    tile_grid grid_{QRect()};
    std::vector<std::uint8_t> flagged_;  // tiles laid on since the last put_on
    std::vector<std::int32_t> copied_;   // a tile's place among the copied tiles of the curve being added, or -1
    std::vector<curve> curves_;
    std::vector<piece> pieces_;   // every curve's tiles, in the curves' order
    std::vector<piece> by_band_;  // the same by band
};

// Drawing happens on the main thread, one plot layer at a time: one image
// serves every plot.
composed_lines& shared_lines()
{
    static composed_lines lines;
    return lines;
}

// One mask for each drawing worker. The workers themselves ask for theirs,
// several at once on the first drawing: the list is made whole in its
// static initialisation, which C++ runs once and makes every other caller
// wait for, and is never changed after.
using worker_masks = std::vector<std::unique_ptr<line_mask>>;

worker_masks one_mask_per_worker()
{
    worker_masks masks;
    for (int w = 0; w < drawing_workers(); ++w)
        masks.push_back(std::make_unique<line_mask>());
    return masks;
}

// The masks the newest points of curves are drawn into.
line_mask& open_scratch(int worker)
{
    static const worker_masks masks = one_mask_per_worker();
    return *masks[static_cast<size_t>(worker)];
}

// The curves a curve drew with its own line, in the order their layer draws
// them after it: when their turn comes, only their markers are left to
// draw. A curve that finds itself at the head of the list is one of them.
struct composed_batch {
    const QCPPainter* painter = nullptr;
    std::vector<const fast_curve*> waiting;
    size_t next = 0;
};

composed_batch& batch()
{
    static composed_batch b;
    return b;
}

// The drawing threads' masks for the strips a moved view uncovers, and the
// curves' tiles of a strip, one copy per curve of the batch.
line_mask& strip_scratch(int worker)
{
    static const worker_masks masks = one_mask_per_worker();
    return *masks[static_cast<size_t>(worker)];
}

composed_lines& strip_lines()
{
    static composed_lines lines;
    return lines;
}

// How far, in device pixels, two maps may place a point apart beyond a
// whole-pixel move and still draw the same picture: far below the
// sixteenth of a pixel the masks resolve. Axes dragged by the mouse move
// by whole pixels up to rounding errors of this order and smaller.
constexpr double shift_tolerance = 1e-4;

// Pixels traced around an uncovered strip, so that segments crossing its
// edge are drawn there as they are across the rest of the area.
constexpr int strip_margin = 16;

// Whole pixels by which `now` places every value shown between device
// pixels `from` and `to` away from where `then` placed it; false where the
// two maps differ by more than such a move.
bool whole_pixel_move(const axis_map& now, const axis_map& then, double from, double to, int* by)
{
    if (now.axis != then.axis || now.log != then.log)
        return false;
    if (now.log) {
        // Values at or below zero are placed by the axis as it is now.
        *by = 0;
        return now == then;
    }
    auto moved = [&](double at) { return at - then(now.lower + (at - now.origin) / now.slope); };
    const double a = moved(from), b = moved(to);
    const double whole = std::round(a);
    if (!(std::fabs(a - whole) <= shift_tolerance && std::fabs(b - whole) <= shift_tolerance &&
          std::fabs(whole) < 1e6))
        return false;
    *by = static_cast<int>(whole);
    return true;
}

// The move from the map `then` of an axis to the map `now` as device pixels
// d to scale * d + offset; false when the maps are not related so (a log
// axis, another axis, a flip, or a change of scale beyond what a moved
// picture can stand in for).
bool linear_move(const axis_map& now, const axis_map& then, double* scale, double* offset)
{
    if (now.axis != then.axis || now.log || then.log)
        return false;
    const double a = now.slope / then.slope;
    const double b = now.origin + now.slope * (then.lower - now.lower) - a * then.origin;
    if (!(a >= 1.0 / 64 && a <= 64) || !std::isfinite(b))
        return false;
    *scale = a;
    *offset = b;
    return true;
}

// The move of device pixels from one device map to another, along x and y.
struct device_move {
    double ax = 1, bx = 0, ay = 1, by = 0;
};

bool device_moved(const device_map& now, const device_map& then, device_move* move)
{
    if (now.key_horizontal != then.key_horizontal)
        return false;
    double ak, bk, av, bv;
    if (!linear_move(now.key, then.key, &ak, &bk) || !linear_move(now.value, then.value, &av, &bv))
        return false;
    *move = now.key_horizontal ? device_move{ak, bk, av, bv} : device_move{av, bv, ak, bk};
    return true;
}

}  // namespace

void fast_curve::set_slice_ms(double ms) { slice_ms = std::max(0.0, ms); }

// A mask drawn afresh for another map, slice by slice.
struct fast_curve::retrace {
    mask_key key;
    quint64 generation = 0;  // of the summary the points are read from
    qsizetype points = 0;    // the first `points` points are in `mask`
    qsizetype chunk = first_chunk;
    line_tracer tracer;
    line_mask mask;
};

struct fast_curve::kept_mask {
    mask_key key;
    mask_key shown;  // of the latest drawing, which a kept view may have made
    quint64 generation = 0;  // of the summary the points were read from
    qsizetype points = 0;    // the first `points` points are in `mask`
    line_tracer tracer;      // the line as it stands after them
    line_mask mask;
    // The newest points' drawing, kept while they stay as they are: an
    // unchanged curve is not traced again at every replot.
    qsizetype open_from = -1, open_to = -1;
    point_fingerprint open_points;
    line_mask::tile_copy open_tiles;
    // While a mask for new maps is traced in slices: that tracing, and what
    // is shown meanwhile (`mask` moved onto the new maps, with the points
    // after it traced through them).
    std::unique_ptr<retrace> pending;
    line_mask likeness;
};

// A batch's lines as they went onto the painter: while the curves, their
// pens and their points stay as they are and the axes only move by whole
// pixels (a pan), the image is moved and only the strips it uncovers are
// traced; unmoved, it is put on as it is.
struct fast_curve::composed_view {
    // A curve as it was drawn.
    struct drawn {
        const fast_curve* curve = nullptr;
        const void* data = nullptr;  // its data container
        qsizetype n = 0;
        quint64 generation = 0;  // of the summary of its first `settled` points
        qsizetype settled = 0;
        point_fingerprint newest;  // of the points after those
        QColor colour;
        double radius = 0;
        device_map map;  // the map it was traced with
    };
    QRect area;
    std::vector<drawn> curves;
    QImage image;    // the lines over transparent, pixel (0, 0) at the area's top left
    QPoint shift;    // where the lines have moved since they were traced with the maps
    std::vector<const point_summary*> sums;  // while a strip is traced
};

fast_curve::fast_curve(QCPAxis* key_axis, QCPAxis* value_axis)
    : QCPCurve(key_axis, value_axis)
{
    add_remembering_entry(this);
}

fast_curve::~fast_curve() = default;

quint64 fast_curve::lines_blended() { return shared_lines().blended; }

bool fast_curve::tracing_in_slices() const { return kept_ && kept_->pending; }

qsizetype fast_curve::kept_points() const { return kept_ ? kept_->points : 0; }

qsizetype fast_curve::held_bytes() const
{
    qsizetype bytes =
        kept_ ? static_cast<qsizetype>(sizeof(kept_mask) + kept_->mask.bytes() + kept_->open_tiles.size_in_bytes() +
                                       kept_->likeness.bytes())
              : 0;
    if (kept_ && kept_->pending)
        bytes += static_cast<qsizetype>(sizeof(retrace) + kept_->pending->mask.bytes());
    if (summary_)
        bytes += static_cast<qsizetype>(summary_->bytes());
    for (const auto& view : views_)
        bytes += static_cast<qsizetype>(sizeof(composed_view) + view->curves.capacity() * sizeof(composed_view::drawn)) +
                 view->image.sizeInBytes();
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

// What drawing one curve through its mask takes: its mask's key, and the
// points to extend the kept mask with on a drawing thread.
struct fast_curve::plan {
    mask_key key;
    const point_summary* sums = nullptr;
    qsizetype extend_to = 0;  // the kept mask takes the points up to here in trace()
    bool likeness = false;    // the kept mask's likeness is shown, traced already
};

void fast_curve::draw(QCPPainter* painter)
{
    composed_batch& b = batch();
    if (b.painter == painter && b.next < b.waiting.size() && b.waiting[b.next] == this) {
        // Its line went onto the painter with the curve before it.
        if (++b.next == b.waiting.size())
            b = composed_batch();
        views_.clear();  // drawn in another curve's batch
        if (!mScatterStyle.isNone())
            draw_markers(painter);
        return;
    }
    b = composed_batch();  // whatever was left is not of this drawing
    if (draw_dense(painter))
        return;
    QCPCurve::draw(painter);
}

bool fast_curve::plan_dense(const QCPPainter* painter, const QTransform& device, const QRect& area, plan* p) const
{
    const qsizetype n = mDataContainer->size();
    const QCPAxis* key_axis = mKeyAxis.data();
    const QCPAxis* value_axis = mValueAxis.data();
    // A plain opaque solid line; fills, selections, dashes and translucent
    // pens (whose overlaps QCustomPlot darkens) are QCustomPlot's to draw.
    const bool plain = mLineStyle == lsLine && n >= dense_point_count && key_axis && value_axis &&
                       selection().isEmpty() && mBrush.style() == Qt::NoBrush && painter->antialiasing() &&
                       mPen.style() == Qt::SolidLine && mPen.brush().style() == Qt::SolidPattern &&
                       mPen.color().alpha() == 255 && qFuzzyCompare(device.m11(), device.m22());
    // QCustomPlot draws pens of width 1 as cosmetic ones on screen.
    const bool cosmetic = mPen.isCosmetic() || mPen.widthF() == 0 || qFuzzyCompare(mPen.widthF(), 1.0);
    const double radius = cosmetic ? 0.5 : mPen.widthF() * device.m11() / 2;
    if (!plain || area.isEmpty() || radius < line_mask::min_radius || radius > line_mask::max_radius)
        return false;
    mask_key& key = p->key;
    key.map.key_horizontal = key_axis->orientation() == Qt::Horizontal;
    key.area = area;
    key.radius = radius;
    const bool horizontal = key.map.key_horizontal;
    return make_axis_map(key_axis, horizontal ? device.m11() : device.m22(), horizontal ? device.dx() : device.dy(),
                         &key.map.key) &&
           make_axis_map(value_axis, horizontal ? device.m22() : device.m11(), horizontal ? device.dy() : device.dx(),
                         &key.map.value);
}

void fast_curve::prepare(plan& p)
{
    // The settled points come from the summary, which also tells whether
    // they changed since the kept mask was drawn from them.
    const point_summary& sums = summary();
    p.sums = &sums;
    const qsizetype keep = sums.points();
    const mask_key& key = p.key;
    if (kept_)
        kept_->shown = key;
    bool same = kept_ && kept_->key == key && kept_->generation == sums.generation() && kept_->points <= keep;
    if (same && kept_->pending) {
        kept_->pending.reset();  // back at the kept mask's maps
        kept_->likeness = line_mask();
    }
    if (!same && kept_) {
        switch (retrace_for(p)) {
        case retrace_state::none: break;
        case retrace_state::done: same = true; break;
        case retrace_state::pending:
            show_likeness(p);
            p.likeness = true;
            queue_slice();
            return;
        }
    }
    if (!same) {
        if (!kept_)
            kept_ = std::make_unique<kept_mask>();
        kept_->key = key;
        kept_->shown = key;
        kept_->generation = sums.generation();
        kept_->points = 0;
        kept_->tracer = line_tracer();
        kept_->open_from = kept_->open_to = -1;
        if (keep > 0)
            kept_->mask.reset(key.area, key.radius);
        else
            kept_->mask = line_mask();  // a short curve keeps nothing
        ++fresh_masks_;
    }
    p.extend_to = kept_->points;
    if (keep > kept_->points) {
        if (!kept_->mask.is_set())
            kept_->mask.reset(key.area, key.radius);
        if (keep - kept_->points < traced_alone) {
            p.extend_to = keep;  // with the newest points, in trace()
        } else {
            // The tracer stays open: the run at the end of the kept points
            // may go on with the next ones, and is drawn with the newest
            // points.
            trace_many_points(kept_->tracer, kept_->mask, &*mDataContainer->constBegin(), kept_->points, keep, key.map,
                              &sums);
            kept_->points = keep;
            p.extend_to = keep;
        }
    }
}

fast_curve::retrace_state fast_curve::retrace_for(const plan& p)
{
    const mask_key& key = p.key;
    const point_summary& sums = *p.sums;
    kept_mask& k = *kept_;
    const qsizetype keep = sums.points();
    device_move move;
    // The kept mask stands in only where it shows the points the summary
    // holds, in the same area and width, through maps a stretch and a shift
    // away; and only while the points after it stay few enough to trace
    // at every drawing.
    if (keep < sliced_points || !k.mask.is_set() || k.generation != sums.generation() || k.points > keep ||
        keep - k.points > sliced_points || k.key.area != key.area || k.key.radius != key.radius ||
        !device_moved(key.map, k.key.map, &move)) {
        k.pending.reset();
        k.likeness = line_mask();
        return retrace_state::none;
    }
    const bool begun = k.pending && k.pending->key == key && k.pending->generation == sums.generation() &&
                       k.pending->points <= keep;
    if (!begun) {
        if (!k.pending)
            k.pending = std::make_unique<retrace>();
        retrace& r = *k.pending;
        r.key = key;
        r.generation = sums.generation();
        r.points = 0;
        r.chunk = first_chunk;
        r.tracer = line_tracer();
        r.mask.reset(key.area, key.radius);
    }
    if (begun && keep - k.pending->points > ended_in_drawing)
        return retrace_state::pending;
    if (!trace_slice(*k.pending, keep, sums))
        return retrace_state::pending;
    retrace& r = *k.pending;
    k.key = key;
    k.generation = r.generation;
    k.points = r.points;
    k.tracer = r.tracer;
    std::swap(k.mask, r.mask);
    k.open_from = k.open_to = -1;
    k.pending.reset();
    k.likeness = line_mask();
    ++fresh_masks_;
    return retrace_state::done;
}

bool fast_curve::trace_slice(retrace& r, qsizetype to, const point_summary& sums)
{
    const QCPCurveData* points = &*mDataContainer->constBegin();
    QElapsedTimer clock;
    clock.start();
    while (r.points < to) {
        const qsizetype end = std::min(to, (r.points / r.chunk + 1) * r.chunk);
        const qint64 before = clock.nsecsElapsed();
        trace_many_points(r.tracer, r.mask, points, r.points, end, r.key.map, &sums);
        r.points = end;
        const double took = double(clock.nsecsElapsed() - before) / 1e6, spent = double(clock.nsecsElapsed()) / 1e6;
        // Quick chunks (a time axis, drawn from its summary's blocks) grow.
        if (took < slice_ms / 8 && r.chunk < (qsizetype(1) << 24))
            r.chunk *= 2;
        if (spent + took > slice_ms)
            break;
    }
    return r.points >= to;
}

void fast_curve::show_likeness(const plan& p)
{
    const mask_key& key = p.key;
    const point_summary& sums = *p.sums;
    kept_mask& k = *kept_;
    device_move move;
    device_moved(key.map, k.key.map, &move);
    k.likeness.rescaled_from(k.mask, move.ax, move.bx, move.ay, move.by);
    // The points after the kept ones, through the new maps, from a little
    // before them: the kept mask leaves its last column's run to them.
    const QCPCurveData* points = &*mDataContainer->constBegin();
    const qsizetype from = std::max<qsizetype>(0, k.points - 1024), n = mDataContainer->size();
    line_tracer tracer;
    trace_many_points(tracer, k.likeness, points, from, n, key.map, &sums);
    tracer.cut(k.likeness);
    k.open_tiles = line_mask::tile_copy();
    k.open_from = k.open_to = -1;
}

void fast_curve::queue_slice()
{
    if (slice_queued_)
        return;
    slice_queued_ = true;
    QTimer::singleShot(0, this, [this] {
        slice_queued_ = false;
        if (!kept_ || !kept_->pending)
            return;
        const point_summary& sums = summary();
        retrace& r = *kept_->pending;
        // Points rewritten meanwhile: the next drawing starts again.
        const bool done = r.generation != sums.generation() || r.points > sums.points() ||
                          trace_slice(r, sums.points(), sums);
        if (!done)
            queue_slice();
        else if (mParentPlot)
            mParentPlot->replot();
    });
}

void fast_curve::trace(const plan& p, int worker)
{
    if (p.likeness)
        return;  // drawn with the likeness
    const QCPCurveData* points = &*mDataContainer->constBegin();
    const qsizetype n = mDataContainer->size();
    const mask_key& key = p.key;
    if (p.extend_to > kept_->points) {
        trace_points(kept_->tracer, kept_->mask, points, kept_->points, p.extend_to, key.map, p.sums);
        kept_->points = p.extend_to;
    }
    point_fingerprint open_points;
    open_points.add(points + kept_->points, points + n);
    if (kept_->open_from == kept_->points && kept_->open_to == n && kept_->open_points == open_points)
        return;  // drawn as they are
    line_mask& open = open_scratch(worker);
    if (open.area() != key.area || open.radius() != key.radius || !open.is_set())
        open.reset(key.area, key.radius);
    line_tracer open_tracer = kept_->tracer;
    trace_points(open_tracer, open, points, kept_->points, n, key.map, nullptr);
    open_tracer.cut(open);
    open.copy_tiles(&kept_->open_tiles);
    open.clear_changed();
    kept_->open_from = kept_->points;
    kept_->open_to = n;
    kept_->open_points = open_points;
}

void fast_curve::draw_markers(QCPPainter* painter)
{
    const qsizetype n = mDataContainer->size();
    QVector<QPointF> scatters;
    QTransform device;
    const QPen pen = mScatterStyle.isPenDefined() ? mScatterStyle.pen() : mPen;
    const double extent = mScatterStyle.size() + std::max(1.0, pen.widthF());
    if (kept_ && settled_points(n) > 0 && extent <= small_marker && raster_grid(painter, &device)) {
        // A long run's small markers from its summary, at the mask's map: a
        // column of thousands of points needs the markers of a few.
        const point_summary& sums = summary();
        const double reach = std::max(device.m11(), device.m22()) * extent / 2 + 2;
        const QRectF visible = QRectF(kept_->shown.area).adjusted(-reach, -reach, reach, reach);
        marker_points(&*mDataContainer->constBegin(), n, kept_->shown.map, &sums, visible, &scatters);
        const QTransform to_painter = device.inverted();
        for (QPointF& p : scatters)
            p = to_painter.map(p);
    } else {
        getScatters(&scatters, QCPDataRange(0, static_cast<int>(n)), mScatterStyle.size());
    }
    drawScatterPlot(painter, scatters, mScatterStyle);
}

bool fast_curve::view_shows(const composed_view& view, const batch_curves& curves, const std::vector<plan>& plans,
                            const QRect& area, QPoint* shift)
{
    if (view.area != area || view.curves.size() != curves.size() || view.image.size() != area.size())
        return false;
    bool moved = false;
    for (size_t k = 0; k < curves.size(); ++k) {
        const composed_view::drawn& d = view.curves[k];
        const fast_curve* c = curves[k];
        const mask_key& key = plans[k].key;
        if (d.curve != c || d.data != c->mDataContainer.data() || d.n != c->mDataContainer->size() ||
            d.colour != c->mPen.color() || d.radius != key.radius || d.map.key_horizontal != key.map.key_horizontal)
            return false;
        const bool horizontal = key.map.key_horizontal;
        const double left = area.left(), right = area.right() + 1, top = area.top(), bottom = area.bottom() + 1;
        int along_key = 0, along_value = 0;
        if (!whole_pixel_move(key.map.key, d.map.key, horizontal ? left : top, horizontal ? right : bottom,
                              &along_key) ||
            !whole_pixel_move(key.map.value, d.map.value, horizontal ? top : left, horizontal ? bottom : right,
                              &along_value))
            return false;
        const QPoint s = horizontal ? QPoint(along_key, along_value) : QPoint(along_value, along_key);
        if (moved && s != *shift)
            return false;
        *shift = s;
        moved = true;
    }
    return moved && std::abs(shift->x()) < area.width() && std::abs(shift->y()) < area.height();
}

void fast_curve::move_view(composed_view& view, QPoint shift, const batch_curves& curves,
                           const std::vector<plan>& plans)
{
    const QPoint by = shift - view.shift;
    if (by.isNull())
        return;
    const QRect& area = view.area;
    const int w = area.width(), h = area.height();
    QImage moved(area.size(), QImage::Format_ARGB32_Premultiplied);
    moved.fill(Qt::transparent);
    const int x0 = std::max(0, by.x()), x1 = std::min(w, w + by.x());  // columns still shown, in `moved`
    for (int y = std::max(0, by.y()); y < std::min(h, h + by.y()); ++y)
        std::memcpy(moved.scanLine(y) + x0 * 4, view.image.constScanLine(y - by.y()) + (x0 - by.x()) * 4,
                    static_cast<size_t>(x1 - x0) * 4);
    // The uncovered strips: columns at one side, rows at the top or bottom.
    QList<QRect> strips;
    if (by.x() > 0)
        strips.append(QRect(area.left(), area.top(), by.x(), h));
    else if (by.x() < 0)
        strips.append(QRect(area.right() + 1 + by.x(), area.top(), -by.x(), h));
    if (by.y() > 0)
        strips.append(QRect(area.left(), area.top(), w, by.y()));
    else if (by.y() < 0)
        strips.append(QRect(area.left(), area.bottom() + 1 + by.y(), w, -by.y()));

    static std::vector<line_mask::tile_copy> copies;
    copies.resize(curves.size());
    for (const QRect& strip : strips) {
        const QRect traced = strip.adjusted(-strip_margin, -strip_margin, strip_margin, strip_margin);
        run_jobs(static_cast<int>(curves.size()), [&](int job, int worker) {
            const auto k = static_cast<size_t>(job);
            const fast_curve* c = curves[k];
            line_mask& mask = strip_scratch(worker);
            mask.reset(traced, plans[k].key.radius);
            line_tracer tracer;
            trace_points(tracer, mask, &*c->mDataContainer->constBegin(), 0, c->mDataContainer->size(),
                         plans[k].key.map, view.sums[k]);
            tracer.cut(mask);
            mask.copy_tiles(&copies[k]);
            mask.clear_changed();
        });
        composed_lines& lines = strip_lines();
        lines.begin(traced);
        for (size_t k = 0; k < curves.size(); ++k)
            lines.add(nullptr, copies[k], curves[k]->mPen.color());
        lines.copy_into(&moved, area.topLeft(), strip);
    }
    view.image = std::move(moved);
    view.shift = shift;
}

bool fast_curve::draw_kept_view(QCPPainter* painter, const batch_curves& curves, const std::vector<plan>& plans,
                                const QRect& area)
{
    // The view that needs the least work: one that is not moved, or else
    // the newest that is moved by whole pixels.
    size_t chosen = views_.size();
    QPoint shift;
    for (size_t i = 0; i < views_.size(); ++i) {
        QPoint s;
        if (!view_shows(*views_[i], curves, plans, area, &s))
            continue;
        if (chosen == views_.size() || s == views_[i]->shift) {
            chosen = i;
            shift = s;
        }
        if (s == views_[i]->shift)
            break;
    }
    if (chosen == views_.size())
        return false;
    composed_view& view = *views_[chosen];
    // The points: the summaries tell whether the settled ones changed, and
    // the newest are compared bit for bit.
    view.sums.resize(curves.size());
    for (size_t k = 0; k < curves.size(); ++k) {
        if (!curves[k]->kept_)
            return false;
        const point_summary& sums = curves[k]->summary();
        const composed_view::drawn& d = view.curves[k];
        if (sums.generation() != d.generation || sums.points() != d.settled)
            return false;
        view.sums[k] = &sums;
    }
    std::vector<std::uint8_t> same(curves.size(), 0);
    run_jobs(static_cast<int>(curves.size()), [&](int job, int) {
        const auto k = static_cast<size_t>(job);
        const composed_view::drawn& d = view.curves[k];
        const QCPCurveData* points = &*curves[k]->mDataContainer->constBegin();
        point_fingerprint newest;
        newest.add(points + d.settled, points + d.n);
        same[k] = newest == d.newest;
    });
    if (std::find(same.begin(), same.end(), 0) != same.end())
        return false;
    move_view(view, shift, curves, plans);
    view.sums.clear();
    for (size_t k = 0; k < curves.size(); ++k) {
        kept_mask& kept = *curves[k]->kept_;
        kept.shown = plans[k].key;  // where their markers go
        kept.pending.reset();       // a tracing for other maps is no longer wanted
        kept.likeness = line_mask();
    }
    ++shared_lines().blended;
    blend_image(painter, area, view.image, {area});
    if (chosen != 0)
        std::rotate(views_.begin(), views_.begin() + static_cast<std::ptrdiff_t>(chosen),
                    views_.begin() + static_cast<std::ptrdiff_t>(chosen) + 1);
    return true;
}

void fast_curve::keep_view(const batch_curves& curves, const std::vector<plan>& plans, const QRect& area,
                           QImage image)
{
    auto view = std::make_unique<composed_view>();
    view->area = area;
    view->image = std::move(image);
    view->curves.reserve(curves.size());
    for (size_t k = 0; k < curves.size(); ++k) {
        const fast_curve* c = curves[k];
        const kept_mask& kept = *c->kept_;
        composed_view::drawn d;
        d.curve = c;
        d.data = c->mDataContainer.data();
        d.n = kept.open_to;
        d.generation = kept.generation;
        d.settled = kept.open_from;
        d.newest = kept.open_points;
        d.colour = c->mPen.color();
        d.radius = plans[k].key.radius;
        d.map = plans[k].key.map;
        view->curves.push_back(d);
    }
    views_.insert(views_.begin(), std::move(view));
    if (views_.size() > kept_views)
        views_.resize(kept_views);
}

bool fast_curve::draw_dense(QCPPainter* painter)
{
    QTransform device;
    // Exports keep QCustomPlot's own drawing and leave the screen's mask be.
    if (!raster_grid(painter, &device) || painter->modes().testFlag(QCPPainter::pmNoCaching))
        return false;
    applyDefaultAntialiasingHint(painter);
    const QRect whole(0, 0, painter->device()->width(), painter->device()->height());
    const QRectF clip = painter->hasClipping() ? painter->clipBoundingRect() : QRectF(whole);
    const QRect area = device.mapRect(clip).toAlignedRect() & whole;
    batch_curves curves;
    std::vector<plan> plans(1);
    if (!plan_dense(painter, device, area, &plans[0])) {
        kept_.reset();  // no longer drawn this way: free the mask
        views_.clear();
        return false;
    }
    curves.push_back(this);

    // The curves its layer draws next that draw the same way, in the same
    // area and with the same antialiasing, join: their lines go onto the
    // painter with this one's, in one blend. Hidden ones are passed over,
    // as the layer passes them; a curve drawn otherwise ends the run, and
    // so does one with markers, which go over its own line only.
    if (mScatterStyle.isNone() && layer()) {
        const QList<QCPLayerable*> children = layer()->children();
        for (qsizetype i = children.indexOf(this) + 1; i > 0 && i < children.size(); ++i) {
            QCPLayerable* child = children.at(i);
            if (!child->realVisibility())
                continue;
            auto* next = qobject_cast<fast_curve*>(child);
            plan p;
            if (!next || next->clipRect() != clipRect() || next->antialiased() != antialiased() ||
                !next->plan_dense(painter, device, area, &p))
                break;
            curves.push_back(next);
            plans.push_back(p);
            if (!next->mScatterStyle.isNone())
                break;
        }
    }

    if (!draw_kept_view(painter, curves, plans, area)) {
        for (size_t k = 0; k < curves.size(); ++k)
            curves[k]->prepare(plans[k]);
        // The curves' points are traced on the drawing threads, each curve by
        // one; the lines then go down in the layer's order.
        run_jobs(static_cast<int>(curves.size()), [&](int job, int worker) {
            curves[static_cast<size_t>(job)]->trace(plans[static_cast<size_t>(job)], worker);
        });
        composed_lines& lines = shared_lines();
        lines.begin(area);
        size_t tiles = 0;
        for (size_t k = 0; k < curves.size(); ++k) {
            const kept_mask& kept = *curves[k]->kept_;
            tiles += kept.open_tiles.tiles.size() + kept.mask.touched_tiles().size() + kept.likeness.touched_tiles().size();
        }
        lines.reserve(tiles);
        bool likeness = false;
        for (size_t k = 0; k < curves.size(); ++k) {
            const kept_mask& kept = *curves[k]->kept_;
            const line_mask* mask = plans[k].likeness ? &kept.likeness : kept.mask.is_set() ? &kept.mask : nullptr;
            lines.add(mask, kept.open_tiles, curves[k]->mPen.color());
            likeness |= plans[k].likeness;
        }
        // A likeness is not kept: the curves are drawn again once traced.
        QImage drawn;
        lines.put_on(painter, likeness ? nullptr : &drawn);
        if (!likeness)
            keep_view(curves, plans, area, std::move(drawn));
    }

    if (curves.size() > 1) {
        composed_batch& b = batch();
        b.painter = painter;
        b.waiting.assign(curves.begin() + 1, curves.end());
        b.next = 0;
    }
    if (!mScatterStyle.isNone())
        draw_markers(painter);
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
