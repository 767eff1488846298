#include "plots/curve_colours.h"

#include "plots/plot_state.h"

#include <cmath>

namespace plots {

namespace {

// The colour counters at or below which a curve takes a palette entry: a
// run's curve while n <= 14, a loaded or scan curve while n + 1 <= 14.
constexpr quint32 palette_curve_limit = 14;
// The hue step of the walk around the hue circle past the palette: the
// golden ratio's fraction, so that neighbouring curves stay far apart.
constexpr float golden_hue_step = 0.618034f;
// Saturation and value of the walked colours.
constexpr float walked_saturation = 0.8f;
constexpr float walked_value = 0.8f;

}  // namespace

QColor curve_colour(quint32 n, const QList<QColor>& palette)
{
    if (!palette.isEmpty() && n <= palette_curve_limit)
        return palette.at(static_cast<qsizetype>(n % static_cast<quint32>(palette.size())));
    const float product = static_cast<float>(n) * golden_hue_step;
    const float hue = product - std::floor(product);
    return QColor::fromHsvF(hue, walked_saturation, walked_value, 1.0f);
}

QColor loaded_curve_colour(quint32 n, const QList<QColor>& palette)
{
    if (n + 1 <= palette_curve_limit && n < static_cast<quint32>(palette.size()))
        return palette.at(static_cast<qsizetype>(n));
    float hue = 0.0f;
    for (quint32 i = 0; i < n; ++i) {
        hue += golden_hue_step;
        hue -= static_cast<float>(static_cast<int>(hue));
    }
    return QColor::fromHsvF(hue, walked_saturation, walked_value, 1.0f);
}

QCPScatterStyle::ScatterShape marker_shape_for(int index)
{
    if (index < 0 || index >= marker_shapes.size())
        return QCPScatterStyle::ssNone;
    return marker_shapes.at(index);
}

Qt::PenStyle pen_style_for(int index)
{
    if (index < 0 || index > 5)
        return Qt::SolidLine;
    return static_cast<Qt::PenStyle>(index);
}

void style_curve(QCPCurve* curve, const curve_look& look, int marker_size)
{
    if (!curve)
        return;
    QPen pen = curve->pen();
    pen.setStyle(pen_style_for(look.line_style));
    curve->setPen(pen);
    curve->setLineStyle(QCPCurve::lsLine);
    pen = curve->pen();
    pen.setWidth(static_cast<int>(look.line_width));  // the whole part only
    curve->setPen(pen);

    QCPScatterStyle scatter = curve->scatterStyle();
    scatter.setShape(marker_shape_for(look.marker_shape));
    QPen marker_pen = curve->pen();
    marker_pen.setStyle(Qt::SolidLine);
    scatter.setPen(marker_pen);
    scatter.setBrush(look.marker_filled ? QBrush(curve->pen().color()) : QBrush(Qt::NoBrush));
    scatter.setSize(marker_size);
    curve->setScatterStyle(scatter);
}


void recolour_curve(QCPCurve* curve, const QColor& colour)
{
    if (!curve)
        return;
    QPen pen = curve->pen();
    pen.setColor(colour);
    curve->setPen(pen);
    QCPScatterStyle scatter = curve->scatterStyle();
    if (scatter.isPenDefined()) {
        QPen marker_pen = scatter.pen();
        marker_pen.setColor(colour);
        scatter.setPen(marker_pen);
    }
    if (scatter.brush().style() != Qt::NoBrush) {
        QBrush brush = scatter.brush();
        brush.setColor(colour);
        scatter.setBrush(brush);
    }
    curve->setScatterStyle(scatter);
}

}  // namespace plots
