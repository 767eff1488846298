#pragma once
// Drawing very long polylines on a pixel grid without a painter. A CV run of
// a million points retraces one loop hundreds of times, half a pixel per
// point; stroking every segment antialiased through QPainter costs about a
// microsecond each. Here a segment costs a few byte-wise maxima: a line of
// radius r is the union of discs of radius r swept along it, and a pixel's
// coverage follows from its centre's distance d to the line (full up to
// r - 0.5, none from r + 0.5 on, linear between), the usual distance-based
// antialiasing. A segment's pixels take the coverage of their distance to
// it, four pixels at a time; long steep or flat segments are filled row by
// row or column by column from disc kernels precomputed for 16 x 16
// sub-pixel positions, and their ends stamped from the same kernels.
//
// QCustomPlot strokes a dense line segment by segment on screen, and the
// antialiased edges of overlapping segments add up: a segment of length L
// drawn with a pen w wide overlaps about k = (L + w) / L of its neighbours,
// so an edge pixel of coverage c ends up near 1 - (1 - c)^k. The kernels
// follow that rule by the length of each segment, so a dense curve keeps the
// weight it has always had and a sparse one its exact width.
//
// Overlapping parts keep the larger coverage, so the mask does not depend on
// the order in which segments arrive: a kept mask can be extended later by
// the segments of new points and equals a mask drawn in one go.
//
// The mask notes which tiles of 16 x 16 pixels it has touched, so clearing
// it and colouring it cost what the line covers, not the whole area.

#include <QPointF>
#include <QRect>
#include <QtGlobal>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace plots {

class line_mask {
public:
    // Radii the kernels cover (pens of half a device pixel up to 12 pixels).
    static constexpr double min_radius = 0.25;
    static constexpr double max_radius = 6.0;
    // Side of the square tiles whose touches are noted.
    static constexpr int tile_bits = 4;
    static constexpr int tile_size = 1 << tile_bits;

    // Sets the pixel area and the line's radius (half the pen width in
    // device pixels, 0.5 for a cosmetic pen) and clears the mask. Keeps the
    // memory when the area's size stays, and then zeroes only the tiles
    // touched since.
    void reset(const QRect& area, double radius);
    // Zeroes the tiles touched since the last reset or clear.
    void clear_changed();
    // Takes in what another mask of the same area and radius holds: the
    // larger coverage of the two wherever the other touched.
    void max_with(const line_mask& other);
    // Sets the mask to what `from` holds, moved through the maps x to
    // ax x + bx and y to ay y + by (device pixels, ax and ay above zero), in
    // the area and with the radius of `from`: each pixel takes the largest
    // coverage of the pixels of `from` that land on it. Only a likeness of
    // the line drawn through the new maps, shown while that is traced.
    void rescaled_from(const line_mask& from, double ax, double bx, double ay, double by);

    // The touched tiles of a mask, copied out: a drawing kept at the size of
    // what the line covers. A thin line crosses a tile in a few pixels of
    // each row, or in a few rows: each tile row keeps only the bytes from
    // its first covered pixel to its last, so a thousand curves keep and
    // write a quarter of what whole tiles would take.
    struct tile_copy {
        std::vector<std::uint32_t> tiles;  // ty * tiles_across() + tx, in no particular order
        // Where each tile's rows begin in `bytes`; one more at the end.
        std::vector<std::uint32_t> starts;
        // Per tile: two bytes telling which rows hold coverage (bit y, low
        // byte first), then for each of those rows a byte (first << 4 |
        // last) and its bytes from the first covered pixel to the last.
        std::vector<std::uint8_t> bytes;
        size_t size_in_bytes() const
        {
            return (tiles.capacity() + starts.capacity()) * sizeof(std::uint32_t) + bytes.capacity();
        }
        // Calls row(y, first, count, coverage) for each covered row y of
        // tile i, top to bottom: `count` bytes from pixel `first` on.
        template <class F>
        void for_each_row(size_t i, F&& row) const
        {
            const std::uint8_t* from = bytes.data() + starts[i];
            const unsigned used = static_cast<unsigned>(from[0]) | static_cast<unsigned>(from[1]) << 8;
            from += 2;
            for (unsigned rows = used; rows; rows &= rows - 1) {
                const int first = from[0] >> 4, count = (from[0] & 15) - first + 1;
                row(std::countr_zero(rows), first, count, from + 1);
                from += 1 + count;
            }
        }
        // Tile i as tile_size rows of tile_size bytes, zero where it is not
        // covered.
        void expand(size_t i, std::uint8_t* out) const;
    };
    // Copies the touched tiles out; the mask is unchanged. The copy's
    // memory is reused where it is large enough.
    void copy_tiles(tile_copy* copy) const;

    const QRect& area() const { return area_; }
    double radius() const { return radius_; }
    bool is_set() const { return !buffer_.empty(); }
    // Memory the mask holds.
    size_t bytes() const { return buffer_.capacity(); }

    // The segment from a to b in device pixels (pixel (i, j) covers
    // [i, i + 1) x [j, j + 1)); both coordinates finite. Without `with_start`
    // the disc at a is taken as drawn already, by the segment ending there.
    // `overlaps`: how many segments of the original line it stands for, at
    // least; a column run collapsed from many points is drawn as heavily as
    // those points would have been.
    void add_segment(QPointF a, QPointF b, bool with_start, int overlaps = 1);

    // The pixels of the area touched since the last reset or clear (empty
    // when none).
    QRect changed() const;

    // Tiles across and down the area, and whether tile (tx, ty) was touched
    // since the last reset or clear. Tile (tx, ty) covers the area's pixels
    // from (left + 16 tx, top + 16 ty), cut at the area's edges.
    int tiles_across() const { return tiles_x_; }
    int tiles_down() const { return tiles_y_; }
    bool touched(int tx, int ty) const { return tiles_[static_cast<size_t>(ty * tiles_x_ + tx)] != 0; }
    // The tiles touched since the last reset or clear (ty * tiles_across()
    // + tx), in no particular order: what a line covers costs what it
    // covers, not the whole area.
    const std::vector<std::uint32_t>& touched_tiles() const { return touched_; }
    // The area's pixels of a tile.
    QRect tile_rect(int tx, int ty) const;

    // Coverage (0 to 255) of the area's row y (device coordinates), from the
    // area's left pixel on.
    const std::uint8_t* row(int y) const
    {
        return buffer_.data() + static_cast<size_t>(y - area_.top() + pad_rows) * stride_ + pad_columns;
    }

private:
    static constexpr int phases = 16;      // sub-pixel positions per axis
    static constexpr int kernel_width = 16; // bytes per kernel row, zero-filled
    static constexpr int pad_columns = 40;  // room for writes reaching past the area
    static constexpr int pad_rows = 32;

    struct kernel_set;
    std::uint8_t* at(int x, int y)
    {
        return buffer_.data() + static_cast<size_t>(y - area_.top() + pad_rows) * stride_ +
               (x - area_.left() + pad_columns);
    }
    // A disc at (x, y); the caller notes what it touched.
    void stamp(double x, double y, int level);
    void note_stamp(double x, double y);
    void fill_steep(QPointF a, QPointF b, int level);
    void fill_flat(QPointF a, QPointF b, int level);
    void fill_capsule(QPointF a, QPointF b, bool with_start, int level);
    const std::uint8_t* kernel(int level, int qx, int qy) const
    {
        return kernel_bytes_ + static_cast<size_t>((level * phases + qy) * phases + qx) * kernel_rows_ * kernel_width;
    }
    // Notes pixels x0..x1 by y0..y1 (inclusive, device coordinates) as
    // changed: the changed rectangle and the tiles they touch.
    void note(int x0, int y0, int x1, int y1)
    {
        note_changed(x0, y0, x1, y1);
        touch(x0, y0, x1, y1);
    }
    void note_changed(int x0, int y0, int x1, int y1)
    {
        changed_x0_ = std::min(changed_x0_, x0);
        changed_y0_ = std::min(changed_y0_, y0);
        changed_x1_ = std::max(changed_x1_, x1);
        changed_y1_ = std::max(changed_y1_, y1);
    }
    void touch(int x0, int y0, int x1, int y1)
    {
        // Shifts round down, also left of and above the area.
        const int tx0 = std::max(0, (x0 - area_.left()) >> tile_bits);
        const int tx1 = std::min(tiles_x_ - 1, (x1 - area_.left()) >> tile_bits);
        const int ty0 = std::max(0, (y0 - area_.top()) >> tile_bits);
        const int ty1 = std::min(tiles_y_ - 1, (y1 - area_.top()) >> tile_bits);
        for (int ty = ty0; ty <= ty1; ++ty)
            for (int tx = tx0; tx <= tx1; ++tx)
                touch_tile(static_cast<std::uint32_t>(ty * tiles_x_ + tx));
    }
    void touch_tile(std::uint32_t t)
    {
        if (!tiles_[t]) {
            tiles_[t] = 1;
            touched_.push_back(t);
        }
    }

    QRect area_;
    double radius_ = 0;
    std::shared_ptr<const kernel_set> kernels_;  // shared by all masks of one radius
    const std::uint8_t* kernel_bytes_ = nullptr;
    const int* first_row_ = nullptr;  // the kernels' rows holding coverage, by vertical phase
    const int* last_row_ = nullptr;
    int reach_ = 0;       // kernel reach R: a kernel spans 2R + 2 pixels from (x - R, y - R)
    int kernel_rows_ = 0; // 2R + 2
    size_t stride_ = 0;
    std::vector<std::uint8_t> buffer_;
    int changed_x0_ = 0, changed_y0_ = 0, changed_x1_ = -1, changed_y1_ = -1;  // inclusive
    int tiles_x_ = 0, tiles_y_ = 0;
    std::vector<std::uint8_t> tiles_;     // 1 where touched
    std::vector<std::uint32_t> touched_;  // the tiles touched, in the order they were
};

// Feeds the points of a polyline to a mask in order. Points inside one
// device pixel column collapse to the first, lowest, highest and last of
// them, so a run of hundreds of points per column draws a handful of
// segments with the same extent; a point with a non-finite coordinate breaks
// the line, as a NaN point does in QCustomPlot.
//
// The state is a plain value: a copy continues the line from where the
// original stopped, which lets a kept mask end at some point and the rest of
// the line be drawn into another mask.
class line_tracer {
public:
    // A tracer that continues a line whose last point was `previous`, drawn
    // already with the segment that ended there: what a tracer holds after
    // the run of `previous` was cut, when that run or the one before it had
    // a second point.
    static line_tracer joined_to(QPointF previous)
    {
        line_tracer t;
        t.joined_ = true;
        t.previous_drawn_ = true;
        t.previous_ = previous;
        return t;
    }

    void add(QPointF p, line_mask& mask)
    {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
            cut(mask);
            joined_ = false;
            return;
        }
        const double column = column_of(p.x());
        if (open_ && column == column_) {
            ++count_;
            if (p.y() < low_.y()) {
                low_ = p;
                low_at_ = count_;
            }
            if (p.y() > high_.y()) {
                high_ = p;
                high_at_ = count_;
            }
            last_ = p;
            return;
        }
        cut(mask);
        open_ = true;
        column_ = column;
        first_ = low_ = high_ = last_ = p;
        count_ = low_at_ = high_at_ = 0;
    }

    // Right after add(p): `count` further points in the column of p, the
    // last of them `last`; among them the lowest on screen (least y) is
    // `low`, `low_after` points after p, and the highest `high`,
    // `high_after` points after p, each the first of its kind. The same as
    // adding those points one by one, at the cost of one.
    void add_in_column(QPointF low, qsizetype low_after, QPointF high, qsizetype high_after, QPointF last,
                       qsizetype count)
    {
        const qsizetype base = count_;
        if (low.y() < low_.y()) {
            low_ = low;
            low_at_ = base + low_after;
        }
        if (high.y() > high_.y()) {
            high_ = high;
            high_at_ = base + high_after;
        }
        last_ = last;
        count_ = base + count;
    }

    // Draws the pending column run, the line staying joined to the next
    // point: a drawing that stops here and one that goes on draw the same
    // segments, as long as the next point lies in another column.
    void cut(line_mask& mask)
    {
        if (!open_)
            return;
        open_ = false;
        line_to(first_, mask, 1);  // joins the line to the run
        const bool low_first = low_at_ <= high_at_;
        const QPointF& a = low_first ? low_ : high_;
        const QPointF& b = low_first ? high_ : low_;
        const qsizetype a_at = low_first ? low_at_ : high_at_;
        const qsizetype b_at = low_first ? high_at_ : low_at_;
        // The run's segments lie in one column and overlap each other.
        const int overlaps = static_cast<int>(std::min<qsizetype>(count_, 1 << 20));
        if (a_at != 0 && a_at != count_)
            line_to(a, mask, overlaps);
        if (b_at != a_at && b_at != 0 && b_at != count_)
            line_to(b, mask, overlaps);
        if (count_ != 0)
            line_to(last_, mask, overlaps);
    }

    // The pixel column of a device x: floor(x), without the library call
    // where x fits an int.
    static double column_of(double x)
    {
        if (!(std::fabs(x) < 1e9))
            return std::floor(x);
        const int i = static_cast<int>(x);
        return i - (x < i);
    }

private:
    void line_to(const QPointF& p, line_mask& mask, int overlaps)
    {
        if (joined_) {
            mask.add_segment(previous_, p, !previous_drawn_, overlaps);
            previous_drawn_ = true;
        } else {
            joined_ = true;
            previous_drawn_ = false;  // a lone point draws nothing
        }
        previous_ = p;
    }

    bool joined_ = false;          // a point before this one continues the line
    bool previous_drawn_ = false;  // the disc at previous_ is in the mask
    QPointF previous_;
    bool open_ = false;            // a column run is pending
    double column_ = 0;
    QPointF first_, low_, high_, last_;
    qsizetype count_ = 0, low_at_ = 0, high_at_ = 0;  // places in the run
};

}  // namespace plots
