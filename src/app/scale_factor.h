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

// Whether QPainter honours a device pixel ratio below 1. Qt's window
// geometry follows any QT_SCALE_FACTOR, but QPainter (Qt 6.4 at least, on
// every platform) clamps the ratio it paints with to 1 or more. A factor
// below 1 then gives a window of the scaled size whose widgets are still
// laid out and painted at full size, cut off at the right and bottom.
// Found out by painting into a small image, so it needs no application object.
bool painter_scales_below_one();

// The factor actually applied: the computed factor, except that a factor
// below 1 becomes 1 when the painter cannot draw below 1, so the window is
// drawn whole and at one consistent scale rather than clipped.
double applied_scale_factor(double factor, bool painter_scales_below_one);
// The factor the windows apply to themselves (widget_scaling.h) instead:
// the computed factor where it is below 1 and the painter cannot draw below
// 1, otherwise 1. Together with applied_scale_factor it gives every screen
// its computed factor, one way or the other.
double program_scale_factor(double factor, bool painter_scales_below_one);
// The applied factor for a screen as the QT_SCALE_FACTOR text, in the same
// format as scale_factor_text ("1" when a factor below 1 cannot be used).
QString applied_scale_factor_text(int width, int height, bool painter_scales_below_one);

// The primary screen's size in pixels, read before the application object
// exists: the default X11 screen when DISPLAY names a reachable display, else
// the main window's own size 1650 x 940 (offscreen, Wayland without X).
QSize primary_screen_size();

// Sets the primary screen's factor for the whole program: QT_SCALE_FACTOR
// where the painter can draw at it, the windows' own factor
// (set_window_scale) where it cannot. It only takes effect before the
// application object exists.
void use_screen_scale_factor();
