#pragma once
// A QCPCurve that stays quick with long runs. A run of 100,000 points puts
// hundreds of points into every pixel column of a window-sized plot, and
// QCPCurve strokes every one of those segments and stamps every marker.
//
// On screen a long curve with a plain solid line is drawn into a coverage
// mask of its own (plots/line_mask.h) and put on the plot in the curve's
// colour where the line passes. The curves its layer draws next that are
// drawn so too (a thousand loaded experiments) go with it: their points are
// traced on the drawing threads, curve by curve, and their lines are laid
// one over the other in one image that goes onto the plot in one blend, as
// the painter would have blended them one by one. The mask of all but the newest
// points is kept: while the axes' ranges, the plot's size, the pen and the
// earlier points stay as they were, a replot only adds the points that
// arrived since. When the ranges change (the time axis of a growing run
// re-centred at every tick), the mask is drawn afresh from the blocks of the
// curve's summary (plots/point_summary.h), pixel column by pixel column,
// whatever the number of points. A CV run loops over the same potentials,
// so its blocks span many columns and all its points are traced again: from
// 2^18 points on, that is done in slices of about 20 ms of the main thread,
// between drawings, while the old mask, moved onto the new axes, stands in;
// once traced, the curve is replotted exactly. The newest points stay out of the kept mask
// and the summary because a voltammetry curve rewrites its last few smoothed
// values with every point; their drawing is kept as tiles while they stay as
// they are, so an unchanged curve is not traced again at the next replot.
// Points rewritten in place must be announced (plots::points_rewritten).
//
// Every other raster output decimates: consecutive line points inside one
// pixel column collapse to their first, lowest, highest and last point, and
// a marker whose centre falls on a pixel where this curve already put a
// marker centre is left out. Markers are stamped from a pre-drawn image.
// Vector output (PDF) is drawn exactly as QCPCurve draws it, and a scaled
// raster export decimates at its own, finer pixel grid.
//
// Everything else (data, styles, hit tests, legend icons) is QCPCurve's own,
// so the curve can be used wherever a QCPCurve is expected.

#include <QVector>
#include <QPointF>

#include <memory>
#include <vector>

#include <qcustomplot.h>

#include "plots/axis_ranges.h"

namespace plots {

class point_summary;

class fast_curve : public QCPCurve {
    Q_OBJECT
public:
    fast_curve(QCPAxis* key_axis, QCPAxis* value_axis);
    ~fast_curve() override;

    // Line points after collapsing each run of points that share a device
    // pixel column. `scale_x` and `offset_x` map x to device pixels. Points
    // with a NaN coordinate pass through unchanged and split runs, so gaps
    // in the line survive.
    static QVector<QPointF> decimate_columns(const QVector<QPointF>& lines, double scale_x, double offset_x);

    // Fewest points for which the screen draws the line through the mask.
    static constexpr int dense_point_count = 1000;

    // How often the kept mask was started afresh, and how many points it
    // holds now (0 while none is kept).
    int fresh_masks() const { return fresh_masks_; }
    qsizetype kept_points() const;
    // Bytes kept beside the curve's points to draw them quickly.
    qsizetype held_bytes() const;
    // How many times lines drawn through the masks went onto a painter, each
    // time in one image blend, whatever the number of curves.
    static quint64 lines_blended();

    // A fresh mask of a curve of many points is traced in slices of
    // about this many milliseconds of the calling thread each (20 by
    // default; 0 for one piece per slice).
    static void set_slice_ms(double ms);
    // Whether a fresh mask is being traced in slices, a likeness of it shown.
    bool tracing_in_slices() const;

    // Adds the curve's keys and values to the extremes, from the summary
    // for all but the newest points.
    void point_extremes(extremes* keys, extremes* values) const;

protected:
    void draw(QCPPainter* painter) override;
    void drawCurveLine(QCPPainter* painter, const QVector<QPointF>& lines) const override;
    void drawScatterPlot(QCPPainter* painter, const QVector<QPointF>& points,
                         const QCPScatterStyle& style) const override;

private:
    struct kept_mask;
    struct retrace;
    enum class retrace_state { none, done, pending };
    struct plan;
    struct composed_view;
    using batch_curves = std::vector<fast_curve*>;
    bool draw_dense(QCPPainter* painter);
    // Whether the curve draws through its mask on this painter, in the
    // device area; fills in its part of the plan.
    bool plan_dense(const QCPPainter* painter, const QTransform& device, const QRect& area, plan* p) const;
    // Brings the kept mask in line with the plan (on the drawing's thread),
    // then traces what is new into it (on any thread).
    void prepare(plan& p);
    void trace(const plan& p, int worker);
    // Brings a fresh mask for the plan's maps on by slices while the kept one, drawn
    // for other maps, stands in: none where it cannot, done where the fresh
    // one is complete and kept now.
    retrace_state retrace_for(const plan& p);
    // Traces points of the fresh mask up to `to` for about a slice's time;
    // true when all are in.
    bool trace_slice(retrace& r, qsizetype to, const point_summary& sums);
    // Draws the kept mask moved onto the plan's maps, with the points
    // after it, as the likeness shown while the fresh mask is traced.
    void show_likeness(const plan& p);
    // Traces the next slice once the events waiting are handled, and replots
    // when the fresh mask is complete.
    void queue_slice();
    void draw_markers(QCPPainter* painter);
    // The lines of a batch of curves this curve heads, from a view it
    // keeps of them where one still shows them; false when none does.
    bool draw_kept_view(QCPPainter* painter, const batch_curves& curves, const std::vector<plan>& plans,
                        const QRect& area);
    // Whether the view shows the curves as they are now, through their
    // maps moved by whole pixels (`shift`, from where it was first drawn).
    static bool view_shows(const composed_view& view, const batch_curves& curves, const std::vector<plan>& plans,
                           const QRect& area, QPoint* shift);
    // Moves the view's lines to `shift` and traces the strips it uncovers.
    static void move_view(composed_view& view, QPoint shift, const batch_curves& curves,
                          const std::vector<plan>& plans);
    // Keeps the drawing of a batch as it went onto the painter.
    void keep_view(const batch_curves& curves, const std::vector<plan>& plans, const QRect& area, QImage image);
    point_summary& summary() const;

    std::unique_ptr<kept_mask> kept_;
    // The latest drawings of the batch this curve heads, newest first.
    std::vector<std::unique_ptr<composed_view>> views_;
    int fresh_masks_ = 0;
    bool slice_queued_ = false;
    mutable std::shared_ptr<point_summary> summary_;
    mutable const void* summary_data_ = nullptr;  // the container summary_ was taken for
};

// The extremes of a curve's keys and values, as read from every point: from
// the summary where the curve is a fast_curve.
void curve_extremes(const QCPCurve* curve, extremes* keys, extremes* values);

}  // namespace plots
