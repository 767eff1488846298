#pragma once
// A QCPCurve that stays quick with long runs. A run of 100,000 points puts
// hundreds of points into every pixel column of a window-sized plot, and
// QCPCurve strokes every one of those segments and stamps every marker. On
// raster output this curve draws only what can show up in a device pixel:
// consecutive line points inside one pixel column collapse to their first,
// lowest, highest and last point, and a marker whose centre falls on a pixel
// where this curve already put a marker centre is left out. Markers are
// stamped from a pre-drawn image. Vector output (PDF) is drawn exactly as
// QCPCurve draws it, and a scaled raster export decimates at its own, finer
// pixel grid.
//
// Everything else (data, styles, hit tests, legend icons) is QCPCurve's own,
// so the curve can be used wherever a QCPCurve is expected.

#include <QVector>
#include <QPointF>

#include <qcustomplot.h>

namespace plots {

class fast_curve : public QCPCurve {
    Q_OBJECT
public:
    fast_curve(QCPAxis* key_axis, QCPAxis* value_axis);

    // Line points after collapsing each run of points that share a device
    // pixel column. `scale_x` and `offset_x` map x to device pixels. Points
    // with a NaN coordinate pass through unchanged and split runs, so gaps
    // in the line survive.
    static QVector<QPointF> decimate_columns(const QVector<QPointF>& lines, double scale_x, double offset_x);

protected:
    void drawCurveLine(QCPPainter* painter, const QVector<QPointF>& lines) const override;
    void drawScatterPlot(QCPPainter* painter, const QVector<QPointF>& points,
                         const QCPScatterStyle& style) const override;
};

}  // namespace plots
