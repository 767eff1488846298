#include "plots/line_mask.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace plots {

namespace {

// dst[0..15] = max(dst, src) byte by byte. The kernels are zero beyond their
// width, so the bytes past a kernel's edge keep what they hold.
inline void max16(std::uint8_t* dst, const std::uint8_t* src)
{
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_max_epu8(d, s));
#else
    for (int i = 0; i < 16; ++i)
        dst[i] = std::max(dst[i], src[i]);
#endif
}

// Splits a coordinate into its pixel and its nearest sub-pixel phase. The
// coordinates are clipped to near the area, well inside the int range, where
// this is floor() without the library call.
inline void split(double v, int phases, int* pixel, int* phase)
{
    int p = static_cast<int>(v);
    p -= v < p;
    int q = static_cast<int>((v - p) * phases + 0.5);
    if (q == phases) {
        q = 0;
        ++p;
    }
    *pixel = p;
    *phase = q;
}

// Greatest coverage error allowed by the spacing of stamps along a segment,
// as a share of full coverage: between two stamps a pixel's distance to the
// nearest disc centre exceeds its distance to the line a little.
constexpr double spacing_error = 0.08;

// Overlap counts k the kernels are made for: 1, 1.4, 2, 2.8, 4, 5.7 and 8.
constexpr int overlap_levels = 7;

}  // namespace

struct line_mask::kernel_set {
    double radius = 0;
    int reach = 0;
    int rows = 0;
    double per_pixel = 0;  // stamps per pixel along a segment
    // A segment shorter than shorter_than[i] overlaps its neighbours more
    // than level i + 1/2 stands for: k = (L + w) / L > 2^((i + 1/2) / 2).
    double shorter_than[overlap_levels - 1] = {};
    // overlap level x phase y x phase x x rows x kernel_width bytes
    std::vector<std::uint8_t> bytes;
    // The coverage of each level by the coverage of one segment, both in
    // 1/255.
    std::uint8_t at_level[overlap_levels][256] = {};
    // The rows that hold any coverage, by vertical phase.
    int first_row[phases] = {};
    int last_row[phases] = {};

    explicit kernel_set(double r) : radius(r)
    {
        reach = static_cast<int>(std::ceil(r)) + 1;
        rows = 2 * reach + 2;
        const size_t one = static_cast<size_t>(rows) * kernel_width;
        bytes.assign(static_cast<size_t>(overlap_levels) * phases * phases * one, 0);
        for (int qy = 0; qy < phases; ++qy)
            for (int qx = 0; qx < phases; ++qx)
                for (int v = 0; v < rows; ++v)
                    for (int u = 0; u < rows; ++u) {
                        const double dx = u - reach + 0.5 - double(qx) / phases;
                        const double dy = v - reach + 0.5 - double(qy) / phases;
                        const double cover = std::clamp(r + 0.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
                        for (int level = 0; level < overlap_levels; ++level) {
                            const double k = std::exp2(level / 2.0);
                            const double c = 1.0 - std::pow(1.0 - cover, k);
                            bytes[static_cast<size_t>((level * phases + qy) * phases + qx) * one +
                                  static_cast<size_t>(v) * kernel_width + u] =
                                static_cast<std::uint8_t>(std::lround(c * 255.0));
                        }
                    }
        for (int level = 0; level < overlap_levels; ++level)
            for (int c = 0; c < 256; ++c)
                at_level[level][c] = static_cast<std::uint8_t>(
                    std::lround(255.0 * (1.0 - std::pow(1.0 - c / 255.0, std::exp2(level / 2.0)))));
        for (int qy = 0; qy < phases; ++qy) {
            first_row[qy] = rows;
            last_row[qy] = -1;
            for (int qx = 0; qx < phases; ++qx) {
                const std::uint8_t* k = bytes.data() + static_cast<size_t>(qy * phases + qx) * one;
                for (int v = 0; v < rows; ++v)
                    if (std::any_of(k + v * kernel_width, k + (v + 1) * kernel_width, [](auto b) { return b != 0; })) {
                        first_row[qy] = std::min(first_row[qy], v);
                        last_row[qy] = std::max(last_row[qy], v);
                    }
            }
        }
        // The worst place between two stamps s apart lies s / 2 along the
        // line from both; where coverage is still partial its distance d is
        // at least r - 0.5, and sqrt(d^2 + s^2 / 4) - d must stay below the
        // error.
        const double d = std::max(0.0, r - 0.5);
        const double spacing = 2.0 * std::sqrt(2.0 * d * spacing_error + spacing_error * spacing_error);
        per_pixel = 1.0 / std::clamp(spacing, 0.1, 1.5);
        const double width = r > 0.5 ? 2 * r : 1.0;  // a cosmetic pen is one pixel wide
        for (int i = 0; i + 1 < overlap_levels; ++i)
            shorter_than[i] = width / (std::exp2((i + 0.5) / 2.0) - 1.0);
    }

    // The level of k overlapping segments: round(2 log2 k), at most the last.
    static int level_of(int k)
    {
        static constexpr int levels[] = {0, 0, 2, 3, 4, 5, 5, 6};
        return k < 8 ? levels[std::max(k, 0)] : overlap_levels - 1;
    }

    int overlap_level(double length) const
    {
        int level = 0;
        while (level + 1 < overlap_levels && length < shorter_than[level])
            ++level;
        return level;
    }

    static std::shared_ptr<const kernel_set> of_radius(double r)
    {
        // A handful of pen widths in a session; each set is made once, by
        // whichever drawing thread needs it first.
        static std::mutex lock;
        static std::vector<std::shared_ptr<const kernel_set>> made;
        const std::lock_guard<std::mutex> held(lock);
        for (const auto& k : made)
            if (k->radius == r)
                return k;
        made.push_back(std::make_shared<const kernel_set>(r));
        return made.back();
    }
};

void line_mask::reset(const QRect& area, double radius)
{
    radius_ = std::clamp(radius, min_radius, max_radius);
    if (!kernels_ || kernels_->radius != radius_) {
        kernels_ = kernel_set::of_radius(radius_);
        kernel_bytes_ = kernels_->bytes.data();
        first_row_ = kernels_->first_row;
        last_row_ = kernels_->last_row;
        reach_ = kernels_->reach;
        kernel_rows_ = kernels_->rows;
    }
    const size_t stride = static_cast<size_t>(std::max(0, area.width())) + 2 * pad_columns;
    const size_t rows = static_cast<size_t>(std::max(0, area.height())) + 2 * pad_rows;
    if (!buffer_.empty() && area.size() == area_.size()) {
        // The same size: only what was drawn is zeroed. The padding around
        // the area keeps whatever stamps left there; it is never read.
        clear_changed();
        area_ = area;
        return;
    }
    area_ = area;
    stride_ = stride;
    buffer_.assign(stride_ * rows, 0);
    tiles_x_ = (std::max(0, area.width()) + tile_size - 1) / tile_size;
    tiles_y_ = (std::max(0, area.height()) + tile_size - 1) / tile_size;
    tiles_.assign(static_cast<size_t>(tiles_x_) * static_cast<size_t>(tiles_y_), 0);
    touched_.clear();
    changed_x0_ = area.right() + 1;
    changed_y0_ = area.bottom() + 1;
    changed_x1_ = area.left() - 1;
    changed_y1_ = area.top() - 1;
}

void line_mask::clear_changed()
{
    for (std::uint32_t t : touched_) {
        tiles_[t] = 0;
        const QRect r = tile_rect(static_cast<int>(t % static_cast<std::uint32_t>(tiles_x_)),
                                  static_cast<int>(t / static_cast<std::uint32_t>(tiles_x_)));
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(at(r.left(), y), 0, static_cast<size_t>(r.width()));
    }
    touched_.clear();
    changed_x0_ = area_.right() + 1;
    changed_y0_ = area_.bottom() + 1;
    changed_x1_ = area_.left() - 1;
    changed_y1_ = area_.top() - 1;
}

void line_mask::max_with(const line_mask& other)
{
    if (other.area_ != area_ || other.buffer_.empty() || buffer_.empty())
        return;
    for (std::uint32_t t : other.touched_) {
        const QRect r = tile_rect(static_cast<int>(t % static_cast<std::uint32_t>(tiles_x_)),
                                  static_cast<int>(t / static_cast<std::uint32_t>(tiles_x_)));
        for (int y = r.top(); y <= r.bottom(); ++y)
            max16(at(r.left(), y), other.row(y) + (r.left() - area_.left()));  // a cut tile reads into the padding
        touch_tile(t);
    }
    note_changed(other.changed_x0_, other.changed_y0_, other.changed_x1_, other.changed_y1_);
}

void line_mask::rescaled_from(const line_mask& from, double ax, double bx, double ay, double by)
{
    reset(from.area_, from.radius_);
    if (from.buffer_.empty() || from.touched_.empty() || !(ax > 0) || !(ay > 0))
        return;
    const QRect& a = area_;
    const int w = a.width(), h = a.height();
    // The pixels of `from` landing on pixel i of the area (0 from its left or
    // top edge), along one axis: [first[i], last[i]], empty where first > last.
    auto sources = [](int n, int edge, double scale, double offset, std::vector<int>* first, std::vector<int>* last) {
        first->assign(static_cast<size_t>(n), 0);
        last->assign(static_cast<size_t>(n), -1);
        for (int i = 0; i < n; ++i) {
            const double lo = (edge + i - offset) / scale, hi = (edge + i + 1 - offset) / scale;
            if (!(hi > edge) || !(lo < edge + n))
                continue;
            const int f = static_cast<int>(std::max(0.0, std::floor(lo) - edge));
            const int l = static_cast<int>(std::min(n - 1.0, std::ceil(hi) - 1 - edge));
            (*first)[static_cast<size_t>(i)] = f;
            (*last)[static_cast<size_t>(i)] = std::max(f, l);
        }
    };
    std::vector<int> x_first, x_last, y_first, y_last;
    sources(w, a.left(), ax, bx, &x_first, &x_last);
    sources(h, a.top(), ay, by, &y_first, &y_last);
    // Rows of `from` that hold coverage, by tile row.
    std::vector<std::uint8_t> rows_used(static_cast<size_t>(from.tiles_y_), 0);
    for (std::uint32_t t : from.touched_)
        rows_used[t / static_cast<std::uint32_t>(from.tiles_x_)] = 1;
    std::vector<std::uint8_t> merged(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        const size_t yi = static_cast<size_t>(y);
        bool any = false;
        std::fill(merged.begin(), merged.end(), std::uint8_t(0));
        for (int sy = y_first[yi]; sy <= y_last[yi]; ++sy) {
            if (!rows_used[static_cast<size_t>(sy >> tile_bits)])
                continue;
            const std::uint8_t* src = from.row(a.top() + sy);
            for (int x = 0; x < w; ++x)
                merged[static_cast<size_t>(x)] = std::max(merged[static_cast<size_t>(x)], src[x]);
            any = true;
        }
        if (!any)
            continue;
        std::uint8_t* out = at(a.left(), a.top() + y);
        for (int x0 = 0; x0 < w; x0 += tile_size) {
            bool touched_here = false;
            for (int x = x0; x < std::min(w, x0 + tile_size); ++x) {
                const size_t xi = static_cast<size_t>(x);
                std::uint8_t v = 0;
                for (int sx = x_first[xi]; sx <= x_last[xi]; ++sx)
                    v = std::max(v, merged[static_cast<size_t>(sx)]);
                out[x] = v;
                touched_here |= v != 0;
            }
            if (touched_here)
                note(a.left() + x0, a.top() + y, a.left() + std::min(w, x0 + tile_size) - 1, a.top() + y);
        }
    }
}

void line_mask::copy_tiles(tile_copy* copy) const
{
    static_assert(tile_size == 16, "a tile row is one sixteen-byte vector, its bounds four bits each");
    // Packed into a buffer of the drawing thread first, then copied at its
    // exact size: a copy touches no more fresh memory than it keeps.
    thread_local std::vector<std::uint8_t> packed;
    packed.resize(std::max(packed.size(), touched_.size() * (2 + tile_size * (tile_size + 1))));
    copy->tiles = touched_;
    copy->starts.resize(touched_.size() + 1);
    std::uint8_t* to = packed.data();
    for (size_t i = 0; i < touched_.size(); ++i) {
        const std::uint32_t t = touched_[i];
        copy->starts[i] = static_cast<std::uint32_t>(to - packed.data());
        const QRect r = tile_rect(static_cast<int>(t % static_cast<std::uint32_t>(tiles_x_)),
                                  static_cast<int>(t / static_cast<std::uint32_t>(tiles_x_)));
        std::uint8_t* rows = to;
        to += 2;
        unsigned used = 0;
        for (int y = 0; y < r.height(); ++y) {
            const std::uint8_t* from = row(r.top() + y) + (r.left() - area_.left());
            // The covered pixels of the row within the area, as bits.
            unsigned inked = 0;
#if defined(__SSE2__) || defined(_M_X64)
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            inked = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) & 0xffffu;
#else
            for (int x = 0; x < tile_size; ++x)
                inked |= (from[x] != 0 ? 1u : 0u) << x;
#endif
            inked &= (1u << r.width()) - 1;  // the padding past the area's edge is not the line's
            if (!inked)
                continue;
            const int first = std::countr_zero(inked), last = 31 - std::countl_zero(inked);
            used |= 1u << y;
            *to++ = static_cast<std::uint8_t>(first << 4 | last);
            std::memcpy(to, from + first, static_cast<size_t>(last - first + 1));
            to += last - first + 1;
        }
        rows[0] = static_cast<std::uint8_t>(used & 0xff);
        rows[1] = static_cast<std::uint8_t>(used >> 8);
    }
    copy->starts[touched_.size()] = static_cast<std::uint32_t>(to - packed.data());
    copy->bytes.assign(packed.data(), to);
}

void line_mask::tile_copy::expand(size_t i, std::uint8_t* out) const
{
    std::memset(out, 0, tile_size * tile_size);
    for_each_row(i, [out](int y, int first, int count, const std::uint8_t* coverage) {
        std::memcpy(out + y * tile_size + first, coverage, static_cast<size_t>(count));
    });
}

QRect line_mask::tile_rect(int tx, int ty) const
{
    return QRect(area_.left() + tx * tile_size, area_.top() + ty * tile_size, tile_size, tile_size) & area_;
}

QRect line_mask::changed() const
{
    if (changed_x1_ < changed_x0_ || changed_y1_ < changed_y0_)
        return QRect();
    return QRect(QPoint(changed_x0_, changed_y0_), QPoint(changed_x1_, changed_y1_)) & area_;
}

void line_mask::stamp(double x, double y, int level)
{
    int ix, qx, iy, qy;
    split(x, phases, &ix, &qx);
    split(y, phases, &iy, &qy);
    const int first = first_row_[qy], last = last_row_[qy];
    const std::uint8_t* k = kernel(level, qx, qy) + static_cast<size_t>(first) * kernel_width;
    std::uint8_t* dst = at(ix - reach_, iy - reach_ + first);
    for (int v = first; v <= last; ++v, dst += stride_, k += kernel_width)
        max16(dst, k);
}

void line_mask::note_stamp(double x, double y)
{
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    note(ix - reach_, iy - reach_, ix + reach_ + 1, iy + reach_ + 1);
}

// A segment that climbs at least eight rows per column: across each pixel
// row its distance to a pixel is, within a percent, the horizontal one, so
// every row takes the middle row of a disc kernel at the line's crossing.
void line_mask::fill_steep(QPointF a, QPointF b, int level)
{
    if (a.y() > b.y())
        std::swap(a, b);
    const double slope = (b.x() - a.x()) / (b.y() - a.y());
    const int first = static_cast<int>(std::ceil(a.y() - 0.5));
    const int last = static_cast<int>(std::ceil(b.y() - 0.5)) - 1;
    for (int j = first; j <= last; ++j) {
        int ix, qx;
        split(a.x() + (j + 0.5 - a.y()) * slope, phases, &ix, &qx);
        max16(at(ix - reach_, j), kernel(level, qx, phases / 2) + static_cast<size_t>(reach_) * kernel_width);
    }
    // The tiles, band of tile rows by band: the line's x across each band.
    for (int j0 = first; j0 <= last;) {
        const int j1 = std::min(last, j0 + tile_size - 1 - ((j0 - area_.top()) & (tile_size - 1)));
        const double xa = a.x() + (j0 + 0.5 - a.y()) * slope, xb = a.x() + (j1 + 0.5 - a.y()) * slope;
        touch(static_cast<int>(std::floor(std::min(xa, xb))) - reach_ - 1, j0,
              static_cast<int>(std::floor(std::max(xa, xb))) + reach_ + 1, j1);
        j0 = j1 + 1;
    }
    if (first <= last)
        note_changed(static_cast<int>(std::floor(std::min(a.x(), b.x()))) - reach_ - 1, first,
                     static_cast<int>(std::floor(std::max(a.x(), b.x()))) + reach_ + 2, last);
}

// The same for a segment that runs along at least eight columns per row,
// with the middle column of a kernel per pixel column.
void line_mask::fill_flat(QPointF a, QPointF b, int level)
{
    if (a.x() > b.x())
        std::swap(a, b);
    const double slope = (b.y() - a.y()) / (b.x() - a.x());
    const int first = static_cast<int>(std::ceil(a.x() - 0.5));
    const int last = static_cast<int>(std::ceil(b.x() - 0.5)) - 1;
    for (int i = first; i <= last; ++i) {
        int iy, qy;
        split(a.y() + (i + 0.5 - a.x()) * slope, phases, &iy, &qy);
        const std::uint8_t* k = kernel(level, phases / 2, qy) + reach_;
        std::uint8_t* dst = at(i, iy - reach_);
        for (int v = 0; v < kernel_rows_; ++v, dst += stride_, k += kernel_width)
            *dst = std::max(*dst, *k);
    }
    // The tiles, band of tile columns by band: the line's y across each band.
    for (int i0 = first; i0 <= last;) {
        const int i1 = std::min(last, i0 + tile_size - 1 - ((i0 - area_.left()) & (tile_size - 1)));
        const double ya = a.y() + (i0 + 0.5 - a.x()) * slope, yb = a.y() + (i1 + 0.5 - a.x()) * slope;
        touch(i0, static_cast<int>(std::floor(std::min(ya, yb))) - reach_ - 1, i1,
              static_cast<int>(std::floor(std::max(ya, yb))) + reach_ + 1);
        i0 = i1 + 1;
    }
    if (first <= last)
        note_changed(first, static_cast<int>(std::floor(std::min(a.y(), b.y()))) - reach_ - 1, last,
                     static_cast<int>(std::floor(std::max(a.y(), b.y()))) + reach_ + 2);
}

// Any other segment, pixel by pixel: a pixel takes the coverage of its
// centre's distance to the segment, as the discs stamped densely along it
// would give it, at the cost of one distance per pixel the line reaches.
// Without `with_start` the pixels beyond a (those whose nearest point of
// the segment's line lies before a) are left to the segment that ended there.
void line_mask::fill_capsule(QPointF a, QPointF b, bool with_start, int level)
{
    const double reach = radius_ + 0.5;  // coverage ends at this distance
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double length2 = dx * dx + dy * dy;
    const double inverse = length2 > 0 ? 1.0 / length2 : 0.0;
    if (length2 == 0)
        with_start = true;  // a point: its disc
    const std::uint8_t* at_level = kernels_->at_level[level];

    // Rows and columns whose pixel centres lie within reach of the segment.
    auto first_centre = [](double v) { return static_cast<int>(std::ceil(v - 0.5)); };
    auto last_centre = [](double v) { return static_cast<int>(std::floor(v - 0.5)); };
    const int y0 = std::max(area_.top(), first_centre(std::min(a.y(), b.y()) - reach));
    const int y1 = std::min(area_.bottom(), last_centre(std::max(a.y(), b.y()) + reach));
    const int box_x0 = std::max(area_.left(), first_centre(std::min(a.x(), b.x()) - reach));
    const int box_x1 = std::min(area_.right(), last_centre(std::max(a.x(), b.x()) + reach));
    if (y0 > y1 || box_x0 > box_x1)
        return;
    // Across a row the pixels within reach of the segment's line lie
    // within reach * length / |dy| of where the line crosses it.
    const bool banded = std::fabs(dy) * 4 > std::fabs(dx) && box_x1 - box_x0 > 8;
    const double half_band = banded ? reach * std::sqrt(length2) / std::fabs(dy) + 1.0 : 0;
    const double x_per_row = banded ? dx / dy : 0;

#if defined(__SSE2__) || defined(_M_X64)
    // Four pixels at a time, in single precision: the coordinates are
    // relative to a, within a few thousand pixels. A row's padding takes
    // the up to three pixels written past its end.
    const __m128 fdx = _mm_set1_ps(static_cast<float>(dx)), fdy = _mm_set1_ps(static_cast<float>(dy));
    const __m128 along_x = _mm_set1_ps(static_cast<float>(dx * inverse));
    const __m128 freach = _mm_set1_ps(static_cast<float>(reach));
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), full = _mm_set1_ps(255.0f);
    const __m128 start_mask = with_start ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : zero;
    const __m128 lanes = _mm_set_ps(3, 2, 1, 0);
#endif
    int band_top = y0, band_x0 = area_.right() + 1, band_x1 = area_.left() - 1;
    auto close_band = [&](int bottom) {
        if (band_x0 <= band_x1)
            touch(band_x0, band_top, band_x1, bottom);
        band_x0 = area_.right() + 1;
        band_x1 = area_.left() - 1;
    };
    for (int y = y0; y <= y1; ++y) {
        if (((y - area_.top()) & (tile_size - 1)) == 0 && y != y0) {
            close_band(y - 1);
            band_top = y;
        }
        const double py = y + 0.5 - a.y();
        int x0 = box_x0, x1 = box_x1;
        if (banded) {
            const double cross = a.x() + py * x_per_row;
            x0 = std::max(x0, first_centre(cross - half_band));
            x1 = std::min(x1, last_centre(cross + half_band));
            if (x0 > x1)
                continue;
        }
        std::uint8_t* row = at(0, y);  // row[x] is pixel (x, y)
        band_x0 = std::min(band_x0, x0);
        band_x1 = std::max(band_x1, x1);
#if defined(__SSE2__) || defined(_M_X64)
        const __m128 fpy = _mm_set1_ps(static_cast<float>(py));
        const __m128 along_y = _mm_set1_ps(static_cast<float>(py * dy * inverse));
        __m128 px = _mm_add_ps(_mm_set1_ps(static_cast<float>(x0 + 0.5 - a.x())), lanes);
        const __m128 four = _mm_set1_ps(4.0f);
        for (int x = x0; x <= x1; x += 4, px = _mm_add_ps(px, four)) {
            const __m128 along = _mm_add_ps(_mm_mul_ps(px, along_x), along_y);
            // Pixels before a only with the start's disc.
            const __m128 keep = _mm_or_ps(_mm_cmpge_ps(along, zero), start_mask);
            const __m128 t = _mm_min_ps(_mm_max_ps(along, zero), one);
            const __m128 ex = _mm_sub_ps(px, _mm_mul_ps(t, fdx));
            const __m128 ey = _mm_sub_ps(fpy, _mm_mul_ps(t, fdy));
            const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)));
            const __m128 cover = _mm_and_ps(_mm_min_ps(_mm_max_ps(_mm_sub_ps(freach, d), zero), one), keep);
            const __m128i c = _mm_cvtps_epi32(_mm_mul_ps(cover, full));
            if (level == 0) {
                // Coverage as it is: four bytes at once.
                const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(c, c), c);
                std::uint32_t old;
                std::memcpy(&old, row + x, 4);
                const __m128i now = _mm_max_epu8(bytes, _mm_cvtsi32_si128(static_cast<int>(old)));
                const std::uint32_t out = static_cast<std::uint32_t>(_mm_cvtsi128_si32(now));
                std::memcpy(row + x, &out, 4);
            } else {
                alignas(16) std::int32_t cs[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(cs), c);
                for (int k = 0; k < 4; ++k)
                    row[x + k] = std::max(row[x + k], at_level[cs[k]]);
            }
        }
#else
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5 - a.x();
            double t = (px * dx + py * dy) * inverse;
            if (t < 0) {
                if (!with_start)
                    continue;
                t = 0;
            } else if (t > 1) {
                t = 1;
            }
            const double ex = px - t * dx, ey = py - t * dy;
            const double cover = std::clamp(reach - std::sqrt(ex * ex + ey * ey), 0.0, 1.0);
            row[x] = std::max(row[x], at_level[static_cast<int>(cover * 255.0 + 0.5)]);
        }
#endif
    }
    close_band(y1);
    note_changed(box_x0, y0, box_x1, y1);
}

void line_mask::add_segment(QPointF a, QPointF b, bool with_start, int overlaps)
{
    if (buffer_.empty())
        return;
    // Clip to the area widened by more than the line's reach, moving an
    // outside end onto the border it crosses (Cohen-Sutherland). Each
    // crossing is measured from the end nearer the border and with halved
    // differences, so points up to the largest doubles clip to the right
    // place and nothing overflows.
    const double margin = reach_ + 1;
    const double x_min = area_.left() - margin, x_max = area_.right() + 1 + margin;
    const double y_min = area_.top() - margin, y_max = area_.bottom() + 1 + margin;
    auto code = [&](const QPointF& p) {
        return (p.x() < x_min ? 1 : p.x() > x_max ? 2 : 0) | (p.y() < y_min ? 4 : p.y() > y_max ? 8 : 0);
    };
    // The other coordinate where the line through p and q reaches `at`.
    auto across = [](double at, double p_along, double p_other, double q_along, double q_other) {
        const double slope = (q_other / 2 - p_other / 2) / (q_along / 2 - p_along / 2);
        return std::fabs(at - p_along) <= std::fabs(q_along - at) ? p_other + (at - p_along) * slope
                                                                  : q_other + (at - q_along) * slope;
    };
    QPointF start = a, end = b;
    int start_code = code(start), end_code = code(end);
    for (int i = 0; i < 4 && (start_code | end_code); ++i) {
        if (start_code & end_code)
            return;
        const bool move_start = start_code != 0;
        QPointF& p = move_start ? start : end;
        const QPointF& q = move_start ? end : start;
        const int out = move_start ? start_code : end_code;
        if (out & 3) {
            const double x = out & 1 ? x_min : x_max;
            p = QPointF(x, across(x, p.x(), p.y(), q.x(), q.y()));
        } else {
            const double y = out & 4 ? y_min : y_max;
            p = QPointF(across(y, p.y(), p.x(), q.y(), q.x()), y);
        }
        (move_start ? start_code : end_code) = code(p);
        if (move_start)
            with_start = false;  // on the widened border, beyond the line's reach
    }
    if ((start_code | end_code) || !std::isfinite(start.x() + start.y() + end.x() + end.y()))
        return;
    const double hdx = b.x() / 2 - a.x() / 2, hdy = b.y() / 2 - a.y() / 2;

    // The whole segment's length sets how much its neighbours overlap it.
    const int level = std::max(kernels_->overlap_level(2 * std::sqrt(hdx * hdx + hdy * hdy)),
                               kernel_set::level_of(overlaps));
    const double dx = end.x() - start.x(), dy = end.y() - start.y();
    const double adx = std::fabs(dx), ady = std::fabs(dy);
    if ((ady > 3 && adx * 8 <= ady) || (adx > 3 && ady * 8 <= adx)) {
        if (ady > adx)
            fill_steep(start, end, level);
        else
            fill_flat(start, end, level);
        if (with_start) {
            stamp(start.x(), start.y(), level);
            note_stamp(start.x(), start.y());
        }
        stamp(end.x(), end.y(), level);
        note_stamp(end.x(), end.y());
        return;
    }
    fill_capsule(start, end, with_start, level);
}

}  // namespace plots
