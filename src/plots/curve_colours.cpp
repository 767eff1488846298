#include "plots/curve_colours.h"

#include <cmath>

namespace plots {

QColor curve_colour(quint32 n, const QList<QColor>& palette)
{
    if (!palette.isEmpty() && n <= 14)
        return palette.at(static_cast<qsizetype>(n % static_cast<quint32>(palette.size())));
    const float product = static_cast<float>(n) * 0.618034f;
    const float hue = product - std::floor(product);
    return QColor::fromHsvF(hue, 0.8f, 0.8f, 1.0f);
}

QCPScatterStyle::ScatterShape marker_shape_for(int index)
{
    static const QCPScatterStyle::ScatterShape shapes[10] = {
        QCPScatterStyle::ssNone,   QCPScatterStyle::ssCross,  QCPScatterStyle::ssPlus,
        QCPScatterStyle::ssCircle, QCPScatterStyle::ssDisc,   QCPScatterStyle::ssSquare,
        QCPScatterStyle::ssDiamond, QCPScatterStyle::ssStar,  QCPScatterStyle::ssTriangle,
        QCPScatterStyle::ssTriangleInverted};
    if (index < 0 || index > 9)
        return QCPScatterStyle::ssNone;
    return shapes[index];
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
