/*
 * Builds, places and removes the data-point labels of the plots. add_point_label puts a tracer on
 * a curve point and a text item at the tracer's coordinates times text_offset. remove_point_label
 * finds a clicked item's partner by redoing that scaling in reverse, comparing through
 * same_label_coordinate. remove_point_labels clears every tracer and text item of a plot at once,
 * while label_text and pointer_text build the label and tool-tip strings.
 */
#include "plots/point_labels.h"

#include <QLocale>

#include <cmath>

#include <qcustomplot.h>

namespace plots {

namespace {

// The text's coordinates are the tracer's times this factor, so the text box
// sits beside the point and the two can find each other again.
constexpr double text_offset = 1.0001;

// Any tracer or text item counts, so remove_point_labels also takes tracers and texts on the plot
// that add_point_label did not make.
bool is_label_item(const QCPAbstractItem* item)
{
    return qobject_cast<const QCPItemTracer*>(item) || qobject_cast<const QCPItemText*>(item);
}

}  // namespace

QString label_text(double x, double y, std::optional<double> frequency)
{
    // The shortest text that reads back as the same number. (A precision of
    // -1 gives six significant digits in Qt 6.4.)
    const QString xy = QStringLiteral("X: %1\nY: %2")
                           .arg(x, 0, 'g', QLocale::FloatingPointShortest)
                           .arg(y, 0, 'g', QLocale::FloatingPointShortest);
    // An absent, zero, negative or NaN frequency leaves out the frequency line; the negated
    // comparison is what rejects NaN.
    if (!frequency || !(*frequency > 0))
        return xy;
    const double f = *frequency;
    // For example, 2500 Hz reads f: 2.50 kHz, and 50 Hz reads f: 50.00 Hz.
    if (f >= 1000)
        return xy + QStringLiteral("\nf: %1 kHz").arg(f / 1000, 0, 'f', 2);
    return xy + QStringLiteral("\nf: %1 Hz").arg(f, 0, 'f', 2);
}

QString pointer_text(double x, double y)
{
    return QStringLiteral("x: %1 , y: %2").arg(QString::number(x, 'f', 3), QString::number(y, 'f', 3));
}

bool same_label_coordinate(double a, double b)
{
    // Next to zero the relative test would demand exact equality, so an absolute tolerance of
    // 1e-12 is used instead.
    if (a == 0 || b == 0)
        return std::fabs(a - b) <= 1e-12;
    // A relative tolerance of 1e-12 against the smaller magnitude, written as a product so that no
    // division is needed; 5 and 5.000000000001 match.
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

void add_point_label(QCPCurve* curve, int index, const QList<double>* frequencies, const QString& font_family)
{
    QCustomPlot* plot = curve ? curve->parentPlot() : nullptr;
    if (!plot || curve->data()->isEmpty())
        return;
    // An out-of-range index is clamped, so -1 labels the first point and a too-large index labels
    // the last.
    index = qBound(0, index, curve->data()->size() - 1);
    const QCPCurveData& point = *curve->data()->at(index);
    std::optional<double> frequency;
    // A frequency list shorter than the curve leaves the later points without a frequency line.
    if (frequencies && index < frequencies->size())
        frequency = frequencies->at(index);
    QCPAxis* key_axis = curve->keyAxis();
    QCPAxis* value_axis = curve->valueAxis();

    auto* tracer = new QCPItemTracer(plot);
    tracer->position->setType(QCPItemPosition::ptPlotCoords);
    tracer->position->setAxes(key_axis, value_axis);
    tracer->position->setCoords(point.key, point.value);
    tracer->setStyle(QCPItemTracer::tsCircle);
    tracer->setPen(QPen(Qt::black));
    tracer->setBrush(Qt::NoBrush);
    tracer->setSize(10);

    auto* text = new QCPItemText(plot);
    text->position->setType(QCPItemPosition::ptPlotCoords);
    text->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
    text->position->setAxes(key_axis, value_axis);
    // Scaling both coordinates by 1.0001 shifts the text in proportion to them, so a point at (0,
    // 0) puts the text right on the tracer.
    text->position->setCoords(tracer->position->coords() * text_offset);
    text->setPen(QPen(Qt::black, 0, Qt::SolidLine));
    text->setText(label_text(point.key, point.value, frequency));
    text->setTextAlignment(Qt::AlignLeft);
    text->setFont(QFont(font_family, 13));
    text->setPadding(QMargins(5, 0, 5, 0));
    plot->replot();
}

void remove_point_label(QCPAbstractItem* item)
{
    QCustomPlot* plot = item ? item->parentPlot() : nullptr;
    if (!plot || !is_label_item(item))
        return;
    QCPAbstractItem* partner = nullptr;
    if (auto* text = qobject_cast<QCPItemText*>(item)) {
        // Divides back to the coordinates the partner tracer should have; the loop stops at the
        // first tracer that matches.
        const QPointF at = text->position->coords() / text_offset;
        for (int i = 0; i < plot->itemCount() && !partner; ++i) {
            auto* tracer = qobject_cast<QCPItemTracer*>(plot->item(i));
            if (tracer && same_label_coordinate(tracer->position->key(), at.x())
                && same_label_coordinate(tracer->position->value(), at.y()))
                partner = tracer;
        }
    } else if (auto* tracer = qobject_cast<QCPItemTracer*>(item)) {
        const QPointF at = tracer->position->coords() * text_offset;
        for (int i = 0; i < plot->itemCount() && !partner; ++i) {
            auto* text = qobject_cast<QCPItemText*>(plot->item(i));
            if (text && same_label_coordinate(text->position->key(), at.x())
                && same_label_coordinate(text->position->value(), at.y()))
                partner = text;
        }
    }
    // The two are removed only as a pair, so an item without a match stays, though the plot is
    // still replotted.
    if (partner) {
        plot->removeItem(item);
        plot->removeItem(partner);
    }
    plot->replot();
}

void remove_point_labels(QCustomPlot* plot)
{
    if (!plot)
        return;
    bool removed = false;
    // The index advances only when nothing was removed, because removing an item moves the later
    // ones down by one place.
    for (int i = 0; i < plot->itemCount();) {
        if (is_label_item(plot->item(i))) {
            plot->removeItem(i);
            removed = true;
        } else {
            ++i;
        }
    }
    // Removing an experiment calls this after its own replot: a plot without
    // labels need not be drawn a second time.
    if (removed)
        plot->replot();
}

}  // namespace plots
