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

namespace {

// Puts an entry where QCPLegend::addItem would, without its search of the
// whole grid: a legend filled row by row in one column has no holes (every
// removal closes them up), so the first free place is the row after the last.
void append_entry(QCPLegend* legend, QCPAbstractLegendItem* item)
{
    const int rows = legend->rowCount();
    if (legend->fillOrder() == QCPLayoutGrid::foRowsFirst && legend->wrap() == 0 && legend->columnCount() <= 1 &&
        (rows == 0 || legend->hasElement(rows - 1, 0)))
        legend->addElement(rows, 0, item);
    else
        legend->addItem(item);
}

}  // namespace

void add_remembering_entry(QCPAbstractPlottable* plottable)
{
    QCustomPlot* plot = plottable->parentPlot();
    if (!plot || !plot->legend || !plot->property(remembering_entries_property).toBool())
        return;
    append_entry(plot->legend, new curve_legend_item(plot->legend, plottable));
}

void add_plain_entries(QCustomPlot* plot, const QList<QCPAbstractPlottable*>& plottables)
{
    if (!plot || !plot->legend)
        return;
    for (QCPAbstractPlottable* p : plottables)
        append_entry(plot->legend, new QCPPlottableLegendItem(plot->legend, p));
}

namespace {

// A legend filled row by row in one column, as the plots' legends are: a row
// left empty is simply dropped, which is what QCustomPlot's re-laying of the
// grid comes to for such a legend.
bool one_column(QCPLegend* legend)
{
    return legend->fillOrder() == QCPLayoutGrid::foRowsFirst && legend->wrap() == 0 && legend->columnCount() <= 1;
}

}  // namespace

void remove_legend_entries(QCPLegend* legend, const QSet<const QCPAbstractPlottable*>& plottables)
{
    if (!legend || plottables.isEmpty())
        return;
    bool removed = false;
    // Taking an entry leaves its cell empty, so the indexes stay put.
    for (int i = 0; i < legend->itemCount(); ++i) {
        auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i));
        if (item && plottables.contains(item->plottable())) {
            legend->takeAt(i);
            delete item;
            removed = true;
        }
    }
    if (!removed)
        return;
    if (one_column(legend))
        legend->simplify();
    else
        legend->setFillOrder(legend->fillOrder(), true);  // QCustomPlot's own re-laying, once
}

void remove_plottables(QCustomPlot* plot, const QList<QCPAbstractPlottable*>& plottables)
{
    if (!plot)
        return;
    // Told by the plot's own list, so a pointer that is not the plot's is
    // never followed.
    QSet<const QCPAbstractPlottable*> held;
    for (int i = 0; i < plot->plottableCount(); ++i)
        held.insert(plot->plottable(i));
    QSet<const QCPAbstractPlottable*> own;
    for (QCPAbstractPlottable* p : plottables)
        if (held.contains(p))
            own.insert(p);
    remove_legend_entries(plot->legend, own);
    for (QCPAbstractPlottable* p : plottables)
        if (own.remove(p))
            plot->removePlottable(p);  // the plot deletes it
}

void clear_plottables(QCustomPlot* plot)
{
    if (!plot)
        return;
    QList<QCPAbstractPlottable*> all;
    all.reserve(plot->plottableCount());
    for (int i = 0; i < plot->plottableCount(); ++i)
        all.append(plot->plottable(i));
    remove_plottables(plot, all);
}

}  // namespace plots
