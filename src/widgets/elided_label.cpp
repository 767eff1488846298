#include "widgets/elided_label.h"

#include <QFontMetrics>
#include <QLabel>
#include <QString>

namespace {

// The width of the label's contents that its parents leave visible: a
// frame of fixed size may hold a layout wider than itself.
int visible_width(const QLabel* label)
{
    const QWidget* window = label->window();
    const QRect contents = label->contentsRect();
    QRect visible(label->mapTo(window, contents.topLeft()), contents.size());
    for (const QWidget* parent = label->parentWidget(); parent && parent != window; parent = parent->parentWidget())
        visible &= QRect(parent->mapTo(window, parent->contentsRect().topLeft()), parent->contentsRect().size());
    return visible.width();
}

}  // namespace

void show_elided(QLabel* label, const QString& text)
{
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
    const int room = visible_width(label);
    // A label not yet shown has no room of its own to measure.
    const QString shown =
        label->isVisible() && room > 0 ? label->fontMetrics().elidedText(text, Qt::ElideMiddle, room) : text;
    label->setText(shown);
    label->setToolTip(shown == text ? QString() : text);
}
