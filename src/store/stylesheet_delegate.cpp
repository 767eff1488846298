/*
 * Paints each tree item through the standard delegate first, then draws a coloured box over its
 * check indicator when the item has a Qt::UserRole text and a check box. The colour comes from
 * indicator_colour on that text. An invalid colour or a box smaller than 4 px leaves the standard
 * painting as it is.
 */
#include "store/stylesheet_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include "store/experiment_tree.h"

StylesheetDelegate::StylesheetDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

StylesheetDelegate::~StylesheetDelegate() = default;

void StylesheetDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    // Fills opt from the index so that its features and checkState match the item; the test below
    // reads both.
    initStyleOption(&opt, index);
    QStyledItemDelegate::paint(painter, opt, index);

    const QVariant sheet = index.data(Qt::UserRole);
    if (!sheet.isValid() || !sheet.canConvert<QString>() ||
        !(opt.features & QStyleOptionViewItem::HasCheckIndicator))
        return;
    const QColor colour = indicator_colour(sheet.toString());
    if (!colour.isValid())
        return;

    // Drawn over the style's own indicator, in the place the style gave it.
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
    // Below 4 px, the two 2 px borders would cover the whole box and leave no fill to show the
    // check state.
    if (box.width() < 4 || box.height() < 4)
        return;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const bool checked = opt.checkState == Qt::Checked;
    painter->fillRect(box, checked ? colour : QColor(0xff, 0xff, 0xff));
    const int border = 2;
    painter->fillRect(QRect(box.left(), box.top(), box.width(), border), colour);
    // QRect::bottom() is top + height - 1, so the +1 makes the 2 px band end on the box's last
    // row; right() works the same way for the right edge.
    painter->fillRect(QRect(box.left(), box.bottom() - border + 1, box.width(), border), colour);
    painter->fillRect(QRect(box.left(), box.top(), border, box.height()), colour);
    painter->fillRect(QRect(box.right() - border + 1, box.top(), border, box.height()), colour);
    painter->restore();
}
