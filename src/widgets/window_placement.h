#pragma once
// Tool windows open wholly on the screen. A window manager places a window
// when it is mapped, and adds its title bar and borders then; the program's
// own scaling may also have resized the window after its place was chosen.
// Either way the lowest part of a window could end below the screen's edge,
// with its buttons out of reach, so each window's frame is brought inside
// the screen's available area when the window is shown.

#include <QPoint>
#include <QRect>

class QWidget;

// The top-left corner that puts a frame wholly inside the available area,
// moving it as little as it can. A frame larger than the area keeps its top
// and left edges (the title bar) inside it.
QPoint position_within(const QRect& frame, const QRect& available);

// Moves the window's frame into its screen's available area whenever the
// window is shown, and once more when the window manager has placed it and
// given it a frame (before it first paints after being shown). Moves that
// come later are the user's and are left alone. Called once per window; a
// second call does nothing.
void keep_on_screen(QWidget* window);
