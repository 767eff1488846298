#include "plots/point_summary.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace plots {

namespace {

// Up to this many summarised points every point is compared at each follow
// (a fraction of a millisecond); beyond, samples are.
constexpr qsizetype full_check_points = qsizetype(1) << 17;
// Every sample_step-th summarised point is kept as a sample.
constexpr qsizetype sample_step = 4096;
// Samples compared at each follow, spread over the whole run and a little
// further on at the next: a rewrite of all points (other units) shows at
// once, and a long run's check costs the same at every length, where
// comparing every sample (each a cache miss far from the last) would grow
// with the run.
constexpr size_t checked_samples = 64;
static_assert(sample_step % point_summary::block_size(0) == 0, "a sample starts a block");

bool is_finite_value(double v) { return v >= -std::numeric_limits<double>::max() && v <= std::numeric_limits<double>::max(); }

void merge(extremes* into, const extremes& from)
{
    if (from.empty())
        return;
    into->add(from.min);
    into->add(from.max);
}

bool same_bits(const QCPCurveData& a, const QCPCurveData& b)
{
    return std::memcmp(&a.key, &b.key, sizeof a.key) == 0 && std::memcmp(&a.value, &b.value, sizeof a.value) == 0;
}

}  // namespace

void point_fingerprint::add(const QCPCurveData* from, const QCPCurveData* to)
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

void point_summary::forget()
{
    // Unique among all summaries: a curve that moved to other data, and so
    // to another summary, never meets the generation its mask was drawn at.
    static quint64 last_generation = 0;
    points_ = 0;
    generation_ = ++last_generation;
    for (auto& level : levels_)
        level.clear();
    keys_ = extremes();
    values_ = extremes();
    drawn_ = point_fingerprint();
    samples_.clear();
    runs_.clear();
}

bool point_summary::still_matches(const QCPCurveData* points, qsizetype n) const
{
    if (n < points_)
        return false;
    if (points_ <= full_check_points) {
        point_fingerprint now;
        now.add(points, points + points_);
        return now == drawn_;
    }
    const size_t count = samples_.size();
    const size_t stride = std::max<size_t>(1, count / checked_samples);
    const size_t first = next_sample_++ % stride;
    for (size_t k = first; k < count; k += stride)
        if (!same_bits(points[static_cast<qsizetype>(k) * sample_step], samples_[k]))
            return false;
    return true;
}

void point_summary::follow(const QSharedPointer<QCPCurveDataContainer>& data, qsizetype upto)
{
    const qsizetype n = data ? data->size() : 0;
    const QCPCurveData* points = n > 0 ? &*data->constBegin() : nullptr;
    if (container_.toStrongRef() != data) {
        forget();
        container_ = data;
    } else if (points_ > 0 && !still_matches(points, n)) {
        forget();
    }
    const qsizetype target = std::min(upto, n) / block_size(0) * block_size(0);
    if (points_ < target)
        make_room(target);
    while (points_ < target)
        add_block(points + points_);
}

void point_summary::make_room(qsizetype target)
{
    // A long run loaded at once would otherwise grow its blocks by doubling,
    // holding the old and the new copy of every level at the switch. Room is
    // made for all of them at once, and at least doubled, so a live curve
    // growing a few points at a time still moves its blocks rarely.
    auto room = [](auto& list, qsizetype wanted) {
        const size_t n = static_cast<size_t>(wanted);
        if (list.capacity() < n)
            list.reserve(std::max(n, 2 * list.capacity()));
    };
    for (int level = 0; level < levels; ++level)
        room(levels_[static_cast<size_t>(level)], target / block_size(level));
    room(samples_, (target + sample_step - 1) / sample_step);
}

void point_summary::note_run(const QCPCurveData* points, point_block* b)
{
    // Where the points change between finite and not; broken more than
    // once, the block is drawn point by point.
    const int n = static_cast<int>(block_size(0));
    auto finite_at = [points](int j) { return is_finite_value(points[j].key) && is_finite_value(points[j].value); };
    int changes = 0, change_at = 0;
    for (int j = 1; j < n; ++j)
        if (finite_at(j) != finite_at(j - 1)) {
            ++changes;
            change_at = j;
        }
    if (changes != 1)
        return;
    finite_run r;
    r.after_gap = !finite_at(0);
    r.first_at = r.after_gap ? change_at : 0;
    r.last_at = r.after_gap ? n - 1 : change_at - 1;
    for (int j = r.first_at; j <= r.last_at; ++j) {
        const QCPCurveData& p = points[j];
        if (r.values.empty() || p.value < r.values.min)
            r.min_at = j;
        if (r.values.empty() || p.value > r.values.max)
            r.max_at = j;
        r.keys.add(p.key);
        r.values.add(p.value);
    }
    r.first = points[r.first_at];
    r.last = points[r.last_at];
    r.min = points[r.min_at];
    r.max = points[r.max_at];
    b->run = static_cast<std::int32_t>(runs_.size());
    runs_.push_back(r);
}

void point_summary::add_block(const QCPCurveData* points)
{
    const qsizetype first = points_;
    point_block b;
    const int n = static_cast<int>(block_size(0));
    for (int j = 0; j < n; ++j) {
        const QCPCurveData& p = points[j];
        const bool finite = is_finite_value(p.key) && is_finite_value(p.value);
        b.finite = b.finite && finite;
        b.gap = b.gap && !finite;
        if (j > 0 && !(p.key >= points[j - 1].key))
            b.keys_rise = false;
        b.keys.add(p.key);
        if (is_finite_value(p.value)) {
            if (b.values.empty() || p.value < b.values.min)
                b.value_min_at = j;
            if (b.values.empty() || p.value > b.values.max)
                b.value_max_at = j;
            b.values.add(p.value);
        }
    }
    if (!b.gap && !b.finite)
        note_run(points, &b);
    b.first_key = points[0].key;
    b.first_value = points[0].value;
    b.last_key = points[n - 1].key;
    b.last_value = points[n - 1].value;
    b.min_key = points[b.value_min_at].key;
    b.max_key = points[b.value_max_at].key;
    merge(&keys_, b.keys);
    merge(&values_, b.values);
    drawn_.add(points, points + block_size(0));
    if (first % sample_step == 0)
        samples_.push_back(points[0]);
    levels_[0].push_back(b);
    points_ += block_size(0);

    // Every 4th block completes a block one level up.
    for (int level = 1; level < levels; ++level) {
        const std::vector<point_block>& below = levels_[level - 1];
        if (below.size() % 4 != 0)
            break;
        point_block up;
        const size_t base = below.size() - 4;
        const std::int32_t child = static_cast<std::int32_t>(block_size(level - 1));
        up.first_key = below[base].first_key;
        up.first_value = below[base].first_value;
        up.last_key = below[base + 3].last_key;
        up.last_value = below[base + 3].last_value;
        for (int j = 0; j < 4; ++j) {
            const point_block& c = below[base + static_cast<size_t>(j)];
            up.finite = up.finite && c.finite;
            up.gap = up.gap && c.gap;
            merge(&up.keys, c.keys);
            if (c.values.empty())
                continue;
            if (up.values.empty() || c.values.min < up.values.min) {
                up.value_min_at = j * child + c.value_min_at;
                up.min_key = c.min_key;
            }
            if (up.values.empty() || c.values.max > up.values.max) {
                up.value_max_at = j * child + c.value_max_at;
                up.max_key = c.max_key;
            }
            merge(&up.values, c.values);
        }
        levels_[level].push_back(up);
    }
}

size_t point_summary::bytes() const
{
    size_t b = sizeof(*this) + samples_.capacity() * sizeof(QCPCurveData) + runs_.capacity() * sizeof(finite_run);
    for (const auto& level : levels_)
        b += level.capacity() * sizeof(point_block);
    return b;
}

namespace {

struct summary_entry {
    QWeakPointer<QCPCurveDataContainer> container;
    std::weak_ptr<point_summary> summary;
};

// Drawing happens on the GUI thread only, and so does this table.
std::unordered_map<const void*, summary_entry>& summary_table()
{
    static std::unordered_map<const void*, summary_entry> table;
    return table;
}

}  // namespace

std::shared_ptr<point_summary> summary_of(const QSharedPointer<QCPCurveDataContainer>& data)
{
    auto& table = summary_table();
    summary_entry& entry = table[data.data()];
    if (entry.container.toStrongRef() == data)
        if (std::shared_ptr<point_summary> s = entry.summary.lock())
            return s;
    auto s = std::make_shared<point_summary>();
    entry = {data, s};
    // Entries of containers and summaries that are gone, now and then.
    static size_t prune_at = 64;
    if (table.size() >= prune_at) {
        for (auto it = table.begin(); it != table.end();)
            it = it->second.summary.expired() || it->second.container.isNull() ? table.erase(it) : std::next(it);
        prune_at = std::max<size_t>(64, 2 * table.size());
    }
    return s;
}

void points_rewritten(const QCPCurve* curve)
{
    if (!curve)
        return;
    const QSharedPointer<QCPCurveDataContainer> data = curve->data();
    auto& table = summary_table();
    const auto it = table.find(data.data());
    if (it == table.end() || it->second.container.toStrongRef() != data)
        return;
    if (std::shared_ptr<point_summary> s = it->second.summary.lock())
        s->forget();
}

}  // namespace plots
