#pragma once
// The start-up scale factor: the main window has a fixed size of 1650 x 940,
// and the program scales itself so that it takes three quarters of the
// primary screen in the tighter direction.

#include <QSize>
#include <QString>

// min(width / 1650, height / 940) * 0.75
double scale_factor(int width, int height);
// The factor as the text set in QT_SCALE_FACTOR: six significant digits,
// trailing zeros dropped (1920 x 1080 gives "0.861702").
QString scale_factor_text(int width, int height);

// The primary screen's size in pixels, read before the application object
// exists: the default X11 screen when DISPLAY names a reachable display, else
// the main window's own size 1650 x 940 (offscreen, Wayland without X).
QSize primary_screen_size();
