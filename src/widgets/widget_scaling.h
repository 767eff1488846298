#pragma once
// Shrinking the windows in the program itself. Qt 6.4's painter cannot draw
// below a device pixel ratio of 1, so a start-up scale factor below 1 cannot
// be left to QT_SCALE_FACTOR (the window would shrink but its contents would
// be drawn at full size and cut off). Each window instead scales its own
// widget tree once, at the end of its constructor, by fit_to_screen (a window
// built hidden at start-up: just before it first appears).

#include <QFont>
#include <QMargins>
#include <QPen>
#include <QSize>
#include <QString>

class QStyle;
class QWidget;

// The factor every window applies to itself: 1 (nothing to do) unless the
// entry point set a smaller one.
double window_scale();
void set_window_scale(double factor);

// Scales the window by window_scale() when that is below 1, and keeps it
// wide enough for its title (keep_title_whole); a window is
// scaled once, a second call leaves it as it is. Called by every window at
// the end of its constructor. Both this and fit_to_screen_when_shown also
// keep the window wholly on the screen whenever it is shown
// (keep_on_screen), whatever the factor.
void fit_to_screen(QWidget* window);

// For a window the program builds at start-up but shows only when asked to
// (the plot settings, the calculators): the factor is taken now, and the
// window is scaled by fit_before_first_show, which its setVisible calls
// before the window first appears. Scaling hidden windows at start-up took
// a tenth of it.
void fit_to_screen_when_shown(QWidget* window);
void fit_before_first_show(QWidget* window);

// The application's style answers the style's own lengths scaled for the
// widgets of scaled windows. The entry point calls this right after the
// application object exists, while no widget has taken the style yet; a
// window scaled without it puts the style in place itself, at the cost of
// restyling every widget there is.
void prepare_scaled_style();

// Sets the application's style, still scaling the lengths of scaled windows
// when it did so far. Takes the style over.
void set_application_style(QStyle* style);

// Scales root and every widget below it that belongs to root's window (not
// other windows), keeping root's position:
// - geometry, minimum and maximum sizes, layout margins, spacing and
//   spacers, header sections, tree indentation, icon sizes, frame lines;
// - every widget's font, from the font it shows, a little smaller where a
//   text would otherwise come out wider than its natural width times factor;
// - the px and pt values and background images of style sheets;
// - the style's own lengths (indicators, arrows, frames), through the
//   application's style, which answers a scaled window's widgets as the
//   style would at natural size, scaled (prepare_scaled_style);
// - what plots draw: fonts, pens, tick lengths, paddings, markers and legend
//   sizes. A plot's settings keep their natural values; they are swapped for
//   the scaled ones just before each replot and back right after it, so code
//   that sets or reads them, copies them to another plot or exports the plot
//   never sees the screen's values (plots/plot_scaling.cpp).
void scale_widget_tree(QWidget* root, double factor);

// What the walk scales in widgets of layers above this one (plots): a hook
// called for every widget the walk scales, after the widget's own lengths.
// A layer adds its hook once, while the library loads.
using widget_scaler = void (*)(QWidget* widget, double factor);
bool add_widget_scaler(widget_scaler scaler);

// Lengths scaled as the walk scales them, for those hooks: whole pixels,
// never 0 from a nonzero length; a size limit rounded down, "no limit"
// kept; fonts in their own unit; pens never thinner than one pixel.
int scaled_pixels(int natural, double f);
QMargins scaled_margins(const QMargins& natural, double f);
QSize scaled_limit(const QSize& natural, double f);
QFont scaled_font(QFont font, double f);
QPen scaled_pen(QPen pen, double f);

// A style sheet with every px and pt value multiplied by factor (pixels
// rounded to whole pixels, never 0 from a nonzero value) and its background
// images replaced by copies scaled by factor.
QString scaled_style_sheet(const QString& sheet, double factor);

// The smallest text, in pixels, drawn where no layout binds it: the lists
// that combo boxes open over their window, and values a form marks with the
// dynamic property "ondv_readable" (the device window's). A scaled window
// gives them at least this size.
constexpr int smallest_readable_pixels = 8;
QFont readable_font(QFont font);

// The size a widget has in its form, before its window was scaled (its
// current size in a window that was not). An export that renders a plot at
// this size gives the same picture on every screen; the plot must be
// replotted afterwards, as rendering at another size leaves its layout at
// that size.
QSize natural_size(const QWidget* widget);

// The factor the widget's window was scaled by, 1 if it was not.
double scale_of(const QWidget* widget);

// A size in pixels that code sets on a widget after its window was scaled
// (the start button's icon), scaled like the form's own sizes.
QSize to_screen(const QWidget* widget, const QSize& natural);
