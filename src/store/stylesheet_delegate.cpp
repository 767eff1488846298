#include "store/stylesheet_delegate.h"

#include <QWidget>

StylesheetDelegate::StylesheetDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void StylesheetDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    const QVariant sheet = index.data(Qt::UserRole);
    if (sheet.canConvert<QString>() && option.widget) {
        // Setting a sheet repolishes and repaints the view, so only a change
        // is applied; the same sheet again would paint forever.
        auto* view = const_cast<QWidget*>(option.widget);
        const QString text = sheet.toString();
        if (view->styleSheet() != text)
            view->setStyleSheet(text);
    }
    QStyledItemDelegate::paint(painter, option, index);
}
