#pragma once
// The extremes of a curve's points by blocks of consecutive points, kept as
// the points arrive. A block holds 128 points, or 4 blocks of the level
// below: 128, 512, 2048, ... points. A long run then never has to be read
// whole again:
// - the axis ranges that fit all its points come from the extremes of the
//   blocks, not from every point;
// - a line through millions of points is drawn pixel column by pixel
//   column: every block whose points all fall in one column stands for its
//   first, lowest, highest and last point (plots/curve_tracing.h), so a
//   shifted or widened time axis is drawn again from a few thousand blocks.
// The smallest blocks are of 128 points rather than fewer: the summary then
// holds about one byte per point (a 10^7-point run loaded from its file
// keeps 10 MB beside its points, not 40), while a column boundary inside a
// block costs at most its 128 points traced one by one.
//
// One summary serves every curve that shares a data container (an inset
// shows the plot's own data). Points rewritten in place (other units, the
// smoothed current, a rebuilt Nyquist curve) must be announced with
// points_rewritten; a summary also notices a container that shrank, and
// compares what it holds with the points (all of them while that is cheap,
// beyond a few of its samples at every look, in turn).

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <vector>

#include <qcustomplot.h>

#include "plots/axis_ranges.h"

namespace plots {

// A fingerprint of points (their keys and values, bit for bit), to notice
// points rewritten in place.
struct point_fingerprint {
    quint64 keys = 0xcbf29ce484222325ull;
    quint64 values = 0x84222325cbf29ce4ull;
    void add(const QCPCurveData* from, const QCPCurveData* to);
    bool operator==(const point_fingerprint& o) const { return keys == o.keys && values == o.values; }
};

// One block of consecutive points, with the points a drawing reads of it:
// a block taken whole needs nothing of the curve's own points, which a long
// run would otherwise fetch block by block from all over its memory.
struct point_block {
    extremes keys;    // of its finite keys
    extremes values;  // of its finite values
    double first_key = 0, first_value = 0;
    double last_key = 0, last_value = 0;
    // The first point holding the smallest and the largest value: its key
    // and its place counted from the block's first point.
    double min_key = 0, max_key = 0;
    std::int32_t value_min_at = 0;
    std::int32_t value_max_at = 0;
    bool finite = true;  // every key and value finite
    bool keys_rise = true;  // no key below the one before it (a time axis, a sweep)
    // No point has a finite key and value: the block breaks the line as a
    // single such point would (the potential intervals of a switch-mode
    // current curve).
    bool gap = true;
    // A smallest block whose finite points (finite key and value) form one
    // run beside a gap: its place among the summary's runs, -1 for none.
    std::int32_t run = -1;
};

// The finite points of a smallest block that is broken once: they follow
// or come before points without a finite key or value (where a switch-mode
// current curve changes interval).
struct finite_run {
    bool after_gap = false;                  // the gap comes first
    std::int32_t first_at = 0, last_at = 0;  // places in the block
    // The first point holding the run's smallest and largest value.
    std::int32_t min_at = 0, max_at = 0;
    extremes keys, values;
    QCPCurveData first, last, min, max;
};

class point_summary {
public:
    static constexpr int levels = 11;  // blocks of 128, 512, ... up to 128 * 4^10 points

    // Points in a block of `level` (0 for the smallest).
    static constexpr qsizetype block_size(int level) { return qsizetype(128) << (2 * level); }
    // log2 of block_size(level).
    static constexpr int block_bits(int level) { return 7 + 2 * level; }

    // Brings the summary in line with the container's points and summarises
    // the complete blocks of 128 among the first `upto` points. What no longer
    // matches the points is forgotten first.
    void follow(const QSharedPointer<QCPCurveDataContainer>& data, qsizetype upto);
    // Forgets every block (the points were rewritten).
    void forget();

    // The first points() points are summarised; a multiple of 128.
    qsizetype points() const { return points_; }
    // Changes whenever summarised points are forgotten, so what was drawn
    // from them is known to be out of date; no two summaries share one.
    quint64 generation() const { return generation_; }
    // Blocks of a level, in order: block i holds points i * block_size(level)
    // onwards.
    const std::vector<point_block>& blocks(int level) const { return levels_[static_cast<size_t>(level)]; }
    // The run of a smallest block broken once (point_block::run).
    const finite_run& run(std::int32_t index) const { return runs_[static_cast<size_t>(index)]; }
    // Of all summarised points.
    const extremes& keys() const { return keys_; }
    const extremes& values() const { return values_; }

    // Memory held.
    size_t bytes() const;

private:
    bool still_matches(const QCPCurveData* points, qsizetype n) const;
    void add_block(const QCPCurveData* points);
    // Notes the run of a smallest block broken once, if it is.
    void note_run(const QCPCurveData* points, point_block* b);
    // Room in every level for the blocks of `target` points.
    void make_room(qsizetype target);

    qsizetype points_ = 0;
    quint64 generation_ = 0;
    QWeakPointer<QCPCurveDataContainer> container_;  // the container summarised
    std::vector<point_block> levels_[levels];
    std::vector<finite_run> runs_;
    extremes keys_, values_;
    point_fingerprint drawn_;            // of the summarised points
    std::vector<QCPCurveData> samples_;  // every sample_step-th summarised point
    mutable size_t next_sample_ = 0;     // where the next check starts among them
};

// The summary kept for a data container: the same object for every curve
// that draws it, made on first use and gone with its last holder.
std::shared_ptr<point_summary> summary_of(const QSharedPointer<QCPCurveDataContainer>& data);

// Announces that points of the curve's data were changed in place, or its
// data replaced: the blocks kept for it are forgotten. Any QCPCurve may be
// passed; one without a summary is left as it is.
void points_rewritten(const QCPCurve* curve);

}  // namespace plots
