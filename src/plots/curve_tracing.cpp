#include "plots/curve_tracing.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#if defined(_M_X64) && !defined(__GNUC__)
#include <xmmintrin.h>
#endif

#include "plots/line_mask.h"
#include "plots/point_summary.h"

namespace plots {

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

namespace {

// Whether points whose keys and values have these extremes land in one
// pixel column, at finite device coordinates. The maps are monotonic, so
// the extremes decide for all the points.
bool in_one_column(const extremes& keys, const extremes& values, const device_map& map)
{
    if (keys.empty() || values.empty() || (map.key.log && !(keys.min > 0)) || (map.value.log && !(values.min > 0)))
        return false;
    // Most blocks tried span several columns: the keys first.
    const double x0 = map.key(keys.min), x1 = map.key(keys.max);
    if (!std::isfinite(x0) || !std::isfinite(x1) || line_tracer::column_of(x0) != line_tracer::column_of(x1))
        return false;
    return std::isfinite(map.value(values.min)) && std::isfinite(map.value(values.max));
}

// Whether every point of the block with a finite key and value lands in
// one pixel column.
bool finite_points_in_one_column(const point_block& b, const device_map& map)
{
    return in_one_column(b.keys, b.values, map);
}

// The same for all its points, which must all be finite.
bool in_one_column(const point_block& b, const device_map& map)
{
    return b.finite && finite_points_in_one_column(b, map);
}

// The largest level whose blocks start at point i (a multiple of block_size(0)).
int aligned_level(qsizetype i)
{
    if (i == 0)
        return point_summary::levels - 1;
    const int zeros = std::countr_zero(static_cast<quint64>(i));
    return std::min(point_summary::levels - 1, (zeros - point_summary::block_bits(0)) / 2);
}

// Asks the processor to fetch a cache line ahead of its use. On x86-64 the
// instruction is written out: GCC 12 at -O2 left no trace of
// __builtin_prefetch in this file, and a long run's redraw waits on memory.
inline void prefetch(const char* at)
{
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*at));
#elif defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(at);
#elif defined(_M_X64)
    _mm_prefetch(at, _MM_HINT_T0);
#else
    (void)at;
#endif
}

// Fetches the first children of a block, down two levels, ahead of the
// tries that follow when a column ends inside it.
void prefetch_children(const point_summary& summary, int level, size_t index)
{
    for (int k = 1; k <= 2 && level - k >= 0; ++k) {
        const char* child = reinterpret_cast<const char*>(summary.blocks(level - k).data() + (index << (2 * k)));
        for (size_t line = 0; line < (sizeof(point_block) << (2 * k)); line += 64)
            prefetch(child + line);
    }
}

// Fetches, ahead of their use, what tracing reads where a pixel column is
// expected to end at point `at`: the smallest block of points holding it,
// and the summary's blocks around it at every level. A long time axis puts
// thousands of points into each column, so every column ends far in memory
// from the last one, and these reads would otherwise wait on memory one
// after the other. Only a hint: what is drawn does not depend on it.
void prefetch_column_end(const point_summary& summary, const QCPCurveData* points, qsizetype at, qsizetype summarised)
{
    constexpr qsizetype smallest = point_summary::block_size(0);
    if (at < smallest || at + smallest > summarised)
        return;
    const char* first = reinterpret_cast<const char*>(points + (at & ~(smallest - 1)));
    for (size_t line = 0; line < smallest * sizeof(QCPCurveData); line += 64)
        prefetch(first + line);
    for (int level = 0; level < point_summary::levels; ++level) {
        const std::vector<point_block>& blocks = summary.blocks(level);
        const size_t index = static_cast<size_t>(at >> point_summary::block_bits(level));
        for (size_t k = index > 0 ? index - 1 : 0; k <= index + 1 && k < blocks.size(); ++k) {
            const char* b = reinterpret_cast<const char*>(blocks.data() + k);
            prefetch(b);
            prefetch(b + sizeof(point_block) - 1);
        }
    }
}

}  // namespace

void trace_points(line_tracer& tracer, line_mask& mask, const QCPCurveData* points, qsizetype from, qsizetype to,
                  const device_map& map, const point_summary* summary)
{
    const qsizetype summarised = summary && map.key_horizontal ? std::min(summary->points(), to) : 0;
    // The lowest point on screen holds the largest value where y falls as
    // the value grows (the usual upright axis).
    const bool upright = map.value.slope < 0;
    constexpr qsizetype smallest = point_summary::block_size(0);
    auto at = [&map](double key, double value) {
        const double k = map.key(key), v = map.value(value);
        return map.key_horizontal ? QPointF(k, v) : QPointF(v, k);
    };
    // The points [s, e) of a smallest block, all in one pixel column: the
    // first, then the rest at once, as they would go one by one.
    auto column_run = [&](qsizetype s, qsizetype e) {
        qsizetype lo = s, hi = s;
        for (qsizetype j = s + 1; j < e; ++j) {
            if (points[j].value < points[lo].value)
                lo = j;
            if (points[j].value > points[hi].value)
                hi = j;
        }
        const qsizetype low = upright ? hi : lo, high = upright ? lo : hi;
        tracer.add(map(points[s]), mask);
        tracer.add_in_column(map(points[low]), low - s, map(points[high]), high - s, map(points[e - 1]), e - 1 - s);
    };
    qsizetype i = from;
    qsizetype last_column_end = -1;  // where the last column ended inside a smallest block
    while (i < to) {
        if (i < summarised && (i & (smallest - 1)) == 0) {
            bool taken = false;
            for (int level = aligned_level(i); level >= 0 && !taken; --level) {
                const qsizetype size = point_summary::block_size(level);
                if (i + size > summarised)
                    continue;
                const size_t index = static_cast<size_t>(i >> point_summary::block_bits(level));
                const point_block& b = summary->blocks(level)[index];
                if (b.gap) {
                    // Points without a finite coordinate: they break the
                    // line, all of them as one does.
                    tracer.add(QPointF(std::numeric_limits<double>::quiet_NaN(), 0.0), mask);
                    i += size;
                    taken = true;
                    continue;
                }
                if (b.run >= 0) {
                    // A run of points in one column beside a gap: what
                    // they draw is the run's, taken whole, then or after
                    // the break.
                    const finite_run& r = summary->run(b.run);
                    if (in_one_column(r.keys, r.values, map)) {
                        const QPointF gap(std::numeric_limits<double>::quiet_NaN(), 0.0);
                        if (r.after_gap)
                            tracer.add(gap, mask);
                        const qsizetype low = (upright ? r.max_at : r.min_at) - r.first_at;
                        const qsizetype high = (upright ? r.min_at : r.max_at) - r.first_at;
                        const QPointF at_max = map(r.max), at_min = map(r.min);
                        tracer.add(map(r.first), mask);
                        tracer.add_in_column(upright ? at_max : at_min, low, upright ? at_min : at_max, high,
                                             map(r.last), r.last_at - r.first_at);
                        if (!r.after_gap)
                            tracer.add(gap, mask);
                        i += size;
                        taken = true;
                        continue;
                    }
                }
                if (!in_one_column(b, map)) {
                    if (level == 0 && b.finite && b.keys_rise && !map.key.log && !map.value.log) {
                        // A smallest block across a few columns, its keys
                        // rising: the points of each column are found by
                        // halving, and taken as a column's points are.
                        const qsizetype end = i + size;
                        const double last_column = line_tracer::column_of(map.key(points[end - 1].key));
                        if (std::isfinite(last_column) && std::fabs(last_column - line_tracer::column_of(map.key(points[i].key))) <= 4 &&
                            std::isfinite(map.value(b.values.min)) && std::isfinite(map.value(b.values.max))) {
                            for (qsizetype s = i; s < end;) {
                                const double column = line_tracer::column_of(map.key(points[s].key));
                                qsizetype a = s + 1, z = end;  // the first point beyond the column lies in (a - 1, z]
                                while (a < z) {
                                    const qsizetype mid = a + (z - a) / 2;
                                    if (line_tracer::column_of(map.key(points[mid].key)) == column)
                                        a = mid + 1;
                                    else
                                        z = mid;
                                }
                                column_run(s, a);
                                if (a < end) {
                                    // Columns of a time axis hold about as many points each:
                                    // the next one is likely to end as far on.
                                    if (last_column_end >= 0 && a > last_column_end)
                                        prefetch_column_end(*summary, points, a + (a - last_column_end), summarised);
                                    last_column_end = a;
                                }
                                s = a;
                            }
                            i = end;
                            taken = true;
                            continue;
                        }
                    }
                    prefetch_children(*summary, level, index);
                    continue;
                }
                // The block's own copies of its points stand for them.
                const qsizetype low = upright ? b.value_max_at : b.value_min_at;
                const qsizetype high = upright ? b.value_min_at : b.value_max_at;
                const QPointF at_max = at(b.max_key, b.values.max), at_min = at(b.min_key, b.values.min);
                tracer.add(at(b.first_key, b.first_value), mask);
                tracer.add_in_column(upright ? at_max : at_min, low, upright ? at_min : at_max, high,
                                     at(b.last_key, b.last_value), size - 1);
                i += size;
                taken = true;
            }
            if (taken)
                continue;
        }
        tracer.add(map(points[i]), mask);
        ++i;
    }
}

void marker_points(const QCPCurveData* points, qsizetype n, const device_map& map, const point_summary* summary,
                   const QRectF& visible, QVector<QPointF>* out)
{
    const qsizetype summarised = summary && map.key_horizontal ? std::min(summary->points(), n) : 0;
    constexpr qsizetype smallest = point_summary::block_size(0);
    auto at = [&map](double key, double value) {
        const double k = map.key(key), v = map.value(value);
        return map.key_horizontal ? QPointF(k, v) : QPointF(v, k);
    };
    // Whether a block's markers all lie beyond one edge of the visible
    // area, or it has none.
    auto outside = [&](const point_block& b) {
        if (b.values.empty())
            return true;
        if (b.keys.empty() || (map.key.log && !(b.keys.min > 0)) || (map.value.log && !(b.values.min > 0)))
            return false;
        const double x0 = map.key(b.keys.min), x1 = map.key(b.keys.max);
        const double y0 = map.value(b.values.min), y1 = map.value(b.values.max);
        return std::max(x0, x1) < visible.left() || std::min(x0, x1) > visible.right() ||
               std::max(y0, y1) < visible.top() || std::min(y0, y1) > visible.bottom();
    };
    qsizetype i = 0;
    while (i < n) {
        if (i < summarised && (i & (smallest - 1)) == 0) {
            bool taken = false;
            for (int level = aligned_level(i); level >= 0 && !taken; --level) {
                const qsizetype size = point_summary::block_size(level);
                if (i + size > summarised)
                    continue;
                const point_block& b = summary->blocks(level)[static_cast<size_t>(i >> point_summary::block_bits(level))];
                if (b.gap || outside(b)) {
                    i += size;
                    taken = true;
                    continue;
                }
                // Points without a finite key and value have no marker:
                // a block broken by some is taken as its others are.
                if (!finite_points_in_one_column(b, map))
                    continue;
                // Its first, lowest, highest and last points, in their order.
                const qsizetype low = std::min(b.value_min_at, b.value_max_at);
                const qsizetype high = std::max(b.value_min_at, b.value_max_at);
                const QPointF at_low = b.value_min_at == low ? at(b.min_key, b.values.min) : at(b.max_key, b.values.max);
                const QPointF at_high = b.value_min_at == low ? at(b.max_key, b.values.max) : at(b.min_key, b.values.min);
                out->append(at(b.first_key, b.first_value));
                if (low != 0 && low != size - 1)
                    out->append(at_low);
                if (high != low && high != 0 && high != size - 1)
                    out->append(at_high);
                out->append(at(b.last_key, b.last_value));
                i += size;
                taken = true;
            }
            if (taken)
                continue;
        }
        out->append(map(points[i]));
        ++i;
    }
}

namespace {

// Fewer points than this are traced on the calling thread alone.
constexpr qsizetype parallel_points = qsizetype(1) << 16;
// How far from an even split a piece's start is looked for. A long run puts
// thousands of points in one pixel column, so the search goes block by block
// where the summary has blocks.
constexpr qsizetype split_search = qsizetype(1) << 16;

// Threads of their own for the drawing: a long task elsewhere in the
// program never holds a replot up.
QThreadPool* drawing_threads()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 0, 3));
        return p;
    }();
    return pool;
}

// Where a piece may start: point s is finite and in another pixel column
// than point s - 1, and points s - 1 and s - 2 are finite, so the line up
// to s - 1 has been drawn up to its end there (line_tracer::joined_to).
bool piece_starts_at(const QCPCurveData* points, qsizetype s, const device_map& map)
{
    const QPointF a = map(points[s - 2]), b = map(points[s - 1]), c = map(points[s]);
    if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()) ||
        !std::isfinite(c.x()) || !std::isfinite(c.y()))
        return false;
    return line_tracer::column_of(b.x()) != line_tracer::column_of(c.x());
}

// The first point in [from, to) where a piece may start, -1 if none. A
// summarised block whose points all fall in one column holds no start
// after its first point, so it is passed over whole.
qsizetype piece_start_in(const QCPCurveData* points, qsizetype from, qsizetype to, const device_map& map,
                         const point_summary* summary)
{
    constexpr qsizetype block = point_summary::block_size(0);
    // Blocks know their columns only where the keys run across the screen.
    const qsizetype summarised = summary && map.key_horizontal ? summary->points() : 0;
    for (qsizetype s = from; s < to; ++s) {
        if (piece_starts_at(points, s, map))
            return s;
        if (s % block == 0 && s + block <= summarised &&
            in_one_column(summary->blocks(0)[static_cast<size_t>(s / block)], map))
            s += block - 1;
    }
    return -1;
}

}  // namespace

void trace_many_points(line_tracer& tracer, line_mask& mask, const QCPCurveData* points, qsizetype from,
                       qsizetype to, const device_map& map, const point_summary* summary)
{
    QThreadPool* pool = drawing_threads();
    const int pieces_wanted = pool->maxThreadCount() + 1;
    if (to - from < parallel_points || pieces_wanted < 2) {
        trace_points(tracer, mask, points, from, to, map, summary);
        return;
    }
    // Piece starts near even splits; a split with no column change nearby
    // is left out.
    std::vector<qsizetype> starts{from};
    for (int k = 1; k < pieces_wanted; ++k) {
        const qsizetype even = from + (to - from) * k / pieces_wanted;
        const qsizetype s = piece_start_in(points, std::max(even, starts.back() + 2),
                                           std::min(to, even + split_search), map, summary);
        if (s >= 0)
            starts.push_back(s);
    }
    const int pieces = static_cast<int>(starts.size());
    if (pieces < 2) {
        trace_points(tracer, mask, points, from, to, map, summary);
        return;
    }
    starts.push_back(to);

    // A mask of its own for every piece but the first, kept between
    // drawings; the kernels are made here, on the calling thread.
    static std::vector<std::unique_ptr<line_mask>> piece_masks;
    while (static_cast<int>(piece_masks.size()) < pieces - 1)
        piece_masks.push_back(std::make_unique<line_mask>());
    for (int k = 1; k < pieces; ++k) {
        line_mask& m = *piece_masks[static_cast<size_t>(k - 1)];
        if (m.area() != mask.area() || m.radius() != mask.radius() || !m.is_set())
            m.reset(mask.area(), mask.radius());
    }

    // The counters outlive this call: a thread that starts late finds no
    // piece left and touches nothing else.
    struct progress {
        int pieces = 0;
        std::atomic<int> next{0};
        QSemaphore done;
    };
    const auto shared = std::make_shared<progress>();
    shared->pieces = pieces;
    line_tracer last_tracer;
    auto run_pieces = [&, shared] {
        for (int k = shared->next.fetch_add(1); k < shared->pieces; k = shared->next.fetch_add(1)) {
            const qsizetype s = starts[static_cast<size_t>(k)], e = starts[static_cast<size_t>(k) + 1];
            line_mask& m = k == 0 ? mask : *piece_masks[static_cast<size_t>(k - 1)];
            line_tracer t = k == 0 ? tracer : line_tracer::joined_to(map(points[s - 1]));
            trace_points(t, m, points, s, e, map, summary);
            if (k + 1 < pieces)
                t.cut(m);  // the next piece starts in another column
            else
                last_tracer = t;
            shared->done.release();
        }
    };
    for (int w = 0; w + 1 < pieces; ++w)
        pool->start(run_pieces);
    run_pieces();  // the calling thread works too, and alone if the threads are busy
    shared->done.acquire(pieces);

    for (int k = 1; k < pieces; ++k) {
        line_mask& m = *piece_masks[static_cast<size_t>(k - 1)];
        mask.max_with(m);
        m.clear_changed();
    }
    tracer = last_tracer;
}

int drawing_workers() { return drawing_threads()->maxThreadCount() + 1; }

void run_jobs(int jobs, const std::function<void(int job, int worker)>& work)
{
    if (jobs <= 0)
        return;
    QThreadPool* pool = drawing_threads();
    const int helpers = std::min(jobs, drawing_workers()) - 1;
    if (helpers <= 0) {
        for (int job = 0; job < jobs; ++job)
            work(job, 0);
        return;
    }
    // As in trace_many_points: the counters outlive this call, and a thread
    // that starts late finds no job left and touches nothing else.
    struct progress {
        int jobs = 0;
        std::atomic<int> next{0};
        std::atomic<int> workers{0};
        QSemaphore done;
    };
    const auto shared = std::make_shared<progress>();
    shared->jobs = jobs;
    auto run = [&work, shared] {
        int job = shared->next.fetch_add(1);
        if (job >= shared->jobs)
            return;
        const int worker = shared->workers.fetch_add(1);
        for (; job < shared->jobs; job = shared->next.fetch_add(1)) {
            work(job, worker);
            shared->done.release();
        }
    };
    for (int h = 0; h < helpers; ++h)
        pool->start(run);
    run();  // the calling thread works too, and alone if the threads are busy
    shared->done.acquire(jobs);
}

}  // namespace plots
