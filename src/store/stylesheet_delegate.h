#pragma once
// Item delegate of the experiment tree: an experiment item keeps a style sheet
// at Qt::UserRole that colours its check box like its curve; the delegate puts
// it on the view before painting the item.

#include <QStyledItemDelegate>

class StylesheetDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit StylesheetDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
