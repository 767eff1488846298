/*
 * Writes stored record values, converted to shown units, into the points of a QCustomPlot curve.
 * It can either replace every point or change keys or values in place. A gapped curve holds
 * NaN-valued gap points among its record points; walk_gapped tells the two apart, so that each
 * kind of point takes its number from the right list. Every path that changes points ends with
 * points_rewritten.
 */
#include "plots/curve_rewrite.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <qcustomplot.h>

#include "plots/point_summary.h"

namespace plots {

namespace {

template <typename Setter>
void rewrite_direct(QCPCurve* curve, const QList<double>& stored, const conversion& convert, Setter set)
{
    if (!curve)
        return;
    auto data = curve->data();
    qsizetype j = 0;
    // Points are paired with stored values by position, so the shorter of the two sets the count
    // and any remaining curve points keep their old number.
    for (auto it = data->begin(); it != data->end() && j < stored.size(); ++it, ++j)
        set(*it, convert(stored.at(j)));
    points_rewritten(curve);
}

// Walks the curve and calls on_point(point, record index) for record points
// and on_gap(point, gap index) for gap points.
template <typename OnPoint, typename OnGap>
void walk_gapped(QCPCurve* curve, qsizetype record_size, OnPoint on_point, OnGap on_gap)
{
    auto data = curve->data();
    // Only as many NaN values as the curve has points beyond the record count are taken as gaps.
    // For example, 5 points and a record of 3 means at most 2 gaps, and any later NaN is counted
    // as a record point.
    qsizetype gaps_left = data->size() - record_size;
    qsizetype k = 0;
    qsizetype g = 0;
    for (auto it = data->begin(); it != data->end(); ++it) {
        if (gaps_left > 0 && std::isnan(it->value)) {
            on_gap(*it, g++);
            --gaps_left;
        } else {
            // Record points past the stored list are counted but left unchanged.
            if (k < record_size)
                on_point(*it, k);
            ++k;
        }
    }
}

}  // namespace

void set_points(QCPCurve* curve, const QList<double>& keys, const QList<double>& values, const conversion& key,
                const conversion& value)
{
    if (!curve)
        return;
    // Keys and values beyond the shorter list are dropped.
    const qsizetype n = std::min(keys.size(), values.size());
    QVector<QCPCurveData> points;
    points.reserve(n);
    for (qsizetype j = 0; j < n; ++j)
        points.append(QCPCurveData(static_cast<double>(j), key(keys.at(j)), value(values.at(j))));
    curve->data()->set(points, true);
    points_rewritten(curve);
}

void rewrite_keys(QCPCurve* curve, const QList<double>& stored, const conversion& convert)
{
    rewrite_direct(curve, stored, convert, [](QCPCurveData& p, double v) { p.key = v; });
}

void rewrite_values(QCPCurve* curve, const QList<double>& stored, const conversion& convert)
{
    rewrite_direct(curve, stored, convert, [](QCPCurveData& p, double v) { p.value = v; });
}

void rewrite_gapped_keys(QCPCurve* curve, const QList<double>& stored, const QList<double>& gap_keys,
                         const conversion& convert)
{
    if (!curve)
        return;
    // A curve no longer than the record has no room for gaps, so the plain rewrite is used.
    if (curve->data()->size() <= stored.size()) {
        rewrite_keys(curve, stored, convert);
        return;
    }
    // First pass: record points and the gaps that have a stored time.
    auto data = curve->data();
    std::vector<char> orphan(static_cast<size_t>(data->size()), 0);  // gaps without a stored time
    bool any_orphan = false;
    walk_gapped(
        curve, stored.size(), [&](QCPCurveData& p, qsizetype k) { p.key = convert(stored.at(k)); },
        [&](QCPCurveData& p, qsizetype g) {
            if (g < gap_keys.size()) {
                p.key = convert(gap_keys.at(g));
            } else {
                // The point's position from the start of the data marks it for the second pass.
                orphan[static_cast<size_t>(&p - &*data->begin())] = 1;
                any_orphan = true;
            }
        });
    points_rewritten(curve);
    if (!any_orphan)
        return;
    // Second pass: an orphan gap sits where its neighbouring record point sits.
    double last_key = std::nan("");
    std::vector<QCPCurveData*> waiting;
    size_t i = 0;
    for (auto it = data->begin(); it != data->end(); ++it, ++i) {
        if (orphan[i]) {
            // Orphans that come before any record point wait for the first one; if the curve has
            // none, they keep their old keys.
            if (std::isnan(last_key))
                waiting.push_back(&*it);
            else
                it->key = last_key;
        } else if (!std::isnan(it->value)) {
            last_key = it->key;
            for (QCPCurveData* w : waiting)
                w->key = last_key;
            waiting.clear();
        }
    }
}

void rewrite_gapped_values(QCPCurve* curve, const QList<double>& stored, const conversion& convert)
{
    if (!curve)
        return;
    // As with the keys, a curve without room for gaps is rewritten directly.
    if (curve->data()->size() <= stored.size()) {
        rewrite_values(curve, stored, convert);
        return;
    }
    walk_gapped(
        curve, stored.size(), [&](QCPCurveData& p, qsizetype k) { p.value = convert(stored.at(k)); },
        [](QCPCurveData&, qsizetype) {});
    points_rewritten(curve);
}

}  // namespace plots
