#pragma once
// Tool windows open wholly on the screen. A window manager places a window
// when it is mapped, and adds its title bar and borders then; the program's
// own scaling may also have resized the window after its place was chosen.
// Either way the lowest part of a window could end below the screen's edge,
// with its buttons out of reach, so each window's frame is brought inside
// the screen's available area when the window is shown.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The top-left corner that puts a frame wholly inside the available area,
// moving it as little as it can. A frame larger than the area keeps its top
// and left edges (the title bar) inside it.
QPoint position_within(const QRect& frame, const QRect& available);

// The top-left corner that centres a window of this size on the available
// area, kept inside it as position_within does.
QPoint centred_within(const QSize& size, const QRect& available);

// Places a window that is about to be shown for the first time at the centre
// of the available area of the screen `beside` is on (its own screen when
// none), so the window manager is given a place that is wholly on the screen
// rather than choosing one from where the window happens to be.
void place_centred(QWidget* window, const QWidget* beside);

// Moves the window's frame into its screen's available area whenever the
// window is shown, and once more when the window manager has placed it and
// given it a frame (before it first paints after being shown). Moves that
// come later are the user's and are left alone. Called once per window; a
// second call does nothing.
void keep_on_screen(QWidget* window);

// The width a window needs for a window manager to show its whole title:
// the title in a bold title-bar font beside the manager's icon and three
// buttons. Window managers draw the title themselves, so this is an
// estimate on the safe side (openbox's icon and buttons take more than 90 px).
int title_bar_width(const QWidget* window);

// Widens the window to title_bar_width when it is narrower (a fixed width
// too), so the title is not cut to "De...fo" by the window manager. Its
// layout gives the extra width to its contents.
void keep_title_whole(QWidget* window);
