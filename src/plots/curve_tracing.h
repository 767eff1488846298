#pragma once
// Tracing a curve's points into a coverage mask (plots/line_mask.h), in
// device pixels. Where the curve's summary (plots/point_summary.h) holds a
// block whose points all fall in one pixel column, the block is taken whole:
// it adds its first, lowest, highest and last points to the column's run,
// exactly as its points one by one would. A time axis of millions of points
// then costs a few blocks per pixel column.

#include <QPointF>
#include <QRectF>
#include <QVector>

#include <cmath>
#include <functional>

#include <qcustomplot.h>

namespace plots {

class line_mask;
class line_tracer;
class point_summary;

// Data value to device pixel along one axis, as QCPAxis::coordToPixel
// followed by the painter's scale and offset.
struct axis_map {
    const QCPAxis* axis = nullptr;
    bool log = false;
    double lower = 0;   // the range's lower end
    double origin = 0;  // its device pixel
    double slope = 0;   // device pixels per unit (per e-fold on a log axis)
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

// The map of an axis with the painter's scale and offset along it; false
// when the axis cannot be mapped so (a log axis over negative values, a
// range without width).
bool make_axis_map(const QCPAxis* axis, double scale, double offset, axis_map* map);

// Both axes of a curve: a point's key and value to device x and y.
struct device_map {
    axis_map key, value;
    bool key_horizontal = true;

    QPointF operator()(const QCPCurveData& p) const
    {
        const double k = key(p.key), v = value(p.value);
        return key_horizontal ? QPointF(k, v) : QPointF(v, k);
    }
    bool operator==(const device_map& o) const
    {
        return key == o.key && value == o.value && key_horizontal == o.key_horizontal;
    }
};

// Adds points [from, to) to the tracer, which draws into the mask; blocks of
// the summary among the points it holds are taken whole where they lie in
// one pixel column (only when the key axis is horizontal, so that the key
// decides the column). Without a summary every point is added. The tracer
// is left open: the caller cuts it where the line ends.
void trace_points(line_tracer& tracer, line_mask& mask, const QCPCurveData* points, qsizetype from, qsizetype to,
                  const device_map& map, const point_summary* summary);

// The same, for many points: the points are split where the line passes
// from one pixel column to the next, and the pieces are traced on several
// threads into masks of their own, then taken into `mask`. The segments
// drawn are exactly those of trace_points, so the mask is too.
void trace_many_points(line_tracer& tracer, line_mask& mask, const QCPCurveData* points, qsizetype from,
                       qsizetype to, const device_map& map, const point_summary* summary);

// The device positions of the markers of points [0, n), in order: every
// point, except that a summarised block whose points with a finite key and
// value all fall in one pixel column stands for its first, lowest, highest
// and last points (the points between lie on the column's line, under its
// run from lowest to highest; a small marker adds nothing beside it), a
// block without such a point has none, and a block wholly outside
// `visible` is passed over. A run of millions of points then costs a few
// blocks per column.
void marker_points(const QCPCurveData* points, qsizetype n, const device_map& map, const point_summary* summary,
                   const QRectF& visible, QVector<QPointF>* out);

// How many jobs run_jobs runs at once at most: the drawing threads and the
// calling thread.
int drawing_workers();

// Runs work(job, worker) for every job in [0, jobs) on the drawing threads
// and on the calling thread, and returns when all are done. `worker` is
// below drawing_workers(), and no two calls that run at the same time are
// given the same one, so a worker's scratch is its own. The jobs must not
// call trace_many_points.
void run_jobs(int jobs, const std::function<void(int job, int worker)>& work);

}  // namespace plots
