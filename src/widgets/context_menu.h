#pragma once
// The right-click menus of the windows and the tree, built anew on every
// request. Such a menu deletes itself once it has closed, but only when no
// event of it or of one of its submenus is still being handled.
//
// Choosing an entry hides the menu first and then runs the entry's command
// from inside the menu's own mouse or key handling. A command that opens a
// modal dialog spins an event loop there; a deletion left to that loop (a
// deleteLater on closing) would free the menu under the entry that is still
// being activated. Deleting only once that handling has returned lets the
// menu and its entries outlive every command started from them.

#include <QMenu>

class context_menu : public QMenu {
    Q_OBJECT

public:
    explicit context_menu(QWidget* parent);
    // A submenu, deleted with the menu that holds it.
    context_menu(const QString& title, QMenu* parent);

protected:
    bool event(QEvent* e) override;

private:
    context_menu* top_menu();

    int events_in_progress = 0;  // of this menu and its submenus (top menu only)
    bool closed = false;         // hidden after having been shown (top menu only)
    bool deleting = false;
};
