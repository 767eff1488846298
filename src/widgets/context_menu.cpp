#include "widgets/context_menu.h"

#include <QEvent>
#include <QPointer>

context_menu::context_menu(QWidget* parent) : QMenu(parent) {}

context_menu::context_menu(const QString& title, QMenu* parent) : QMenu(title, parent) {}

context_menu* context_menu::top_menu()
{
    context_menu* top = this;
    while (auto* outer = qobject_cast<context_menu*>(top->parent()))
        top = outer;
    return top;
}

bool context_menu::event(QEvent* e)
{
    const QPointer<context_menu> top = top_menu();
    ++top->events_in_progress;
    if (e->type() == QEvent::Show && this == top)
        top->closed = false;
    const bool handled = QMenu::event(e);
    if (!top)
        return handled;  // its owner went while the event was handled
    if (e->type() == QEvent::Hide && this == top)
        top->closed = true;
    // Posted only now, so that no event loop run by an entry's command can
    // delete the menu before the command has returned.
    if (--top->events_in_progress == 0 && top->closed && !top->deleting) {
        top->deleting = true;
        top->deleteLater();
    }
    return handled;
}
