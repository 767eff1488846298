#pragma once
// Item delegate of the experiment tree. An experiment item keeps at
// Qt::UserRole a style text naming its curve colour; the delegate paints the
// item's check box in that colour: a 2 px border in the colour, filled with it
// when checked and white when not. It never sets a style sheet on the view:
// that would re-polish the view and schedule another paint on every paint.

#include <QStyledItemDelegate>

class StylesheetDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit StylesheetDelegate(QObject* parent = nullptr);
    ~StylesheetDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
