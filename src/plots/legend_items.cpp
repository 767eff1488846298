#include "plots/legend_items.h"

#include <QMetaProperty>

namespace plots {

curve_legend_item::curve_legend_item(QCPLegend* legend, QCPAbstractPlottable* plottable)
    : QCPPlottableLegendItem(legend, plottable)
{
}

QSize curve_legend_item::minimumOuterSizeHint() const
{
    if (!mPlottable || !mParentLegend)
        return QCPPlottableLegendItem::minimumOuterSizeHint();
    const QString name = mPlottable->name();
    const QFont font = getFont();
    const QSize icon = mParentLegend->iconSize();
    const int padding = mParentLegend->iconTextPadding();
    for (const measured& m : sizes_)
        if (m.padding == padding && m.icon == icon && m.margins == mMargins && m.name == name && m.font == font)
            return m.size;
    measured& m = sizes_[next_];
    next_ = 1 - next_;
    m = {name, font, icon, padding, mMargins, QCPPlottableLegendItem::minimumOuterSizeHint()};
    return m.size;
}

void curve_legend_item::draw(QCPPainter* painter)
{
    if (mParentPlot && !mOuterRect.intersects(mParentPlot->viewport()))
        return;  // nothing of it would show
    QCPPlottableLegendItem::draw(painter);
}

void remember_legend_sizes(QCPLegend* legend)
{
    if (!legend)
        return;
    for (int i = 0; i < legend->itemCount(); ++i) {
        auto* plain = qobject_cast<QCPPlottableLegendItem*>(legend->item(i));
        if (!plain || plain->metaObject() != &QCPPlottableLegendItem::staticMetaObject ||
            !qobject_cast<QCPCurve*>(plain->plottable()))
            continue;
        auto* item = new curve_legend_item(legend, plain->plottable());
        // Every look that can be set, from the selection state to the text
        // colour some curves' entries take from their pens.
        const QMetaObject* meta = plain->metaObject();
        for (int p = 0; p < meta->propertyCount(); ++p) {
            const QMetaProperty property = meta->property(p);
            if (property.isWritable())
                property.write(item, property.read(plain));
        }
        int row = 0, column = 0;
        legend->indexToRowCol(i, row, column);
        legend->take(plain);
        legend->addElement(row, column, item);
        delete plain;
    }
}

namespace {

const char* const remembering_entries_property = "ondv_remembering_entries";

}  // namespace

void give_new_curves_remembering_entries(QCustomPlot* plot)
{
    plot->setAutoAddPlottableToLegend(false);
    plot->setProperty(remembering_entries_property, true);
}

void add_remembering_entry(QCPAbstractPlottable* plottable)
{
    QCustomPlot* plot = plottable->parentPlot();
    if (!plot || !plot->legend || !plot->property(remembering_entries_property).toBool())
        return;
    QCPLegend* legend = plot->legend;
    auto* item = new curve_legend_item(legend, plottable);
    // A legend filled row by row in one column has no holes (every removal
    // closes them up), so the first free place is the row after the last.
    const int rows = legend->rowCount();
    if (legend->fillOrder() == QCPLayoutGrid::foRowsFirst && legend->wrap() == 0 && legend->columnCount() <= 1 &&
        (rows == 0 || legend->hasElement(rows - 1, 0)))
        legend->addElement(rows, 0, item);
    else
        legend->addItem(item);
}

}  // namespace plots
