#pragma once
// Plot commands that the main window and the fit window share: the plots'
// common look, their context menus, the carried plot of a menu entry, legend
// and grid toggles, axis scale types, legend dragging, PNG and PDF export and
// the axis-range dialog. Each window connects the entries to its own slots;
// what a command does to a plot is written once, here.

#include <QPoint>
#include <QPointF>
#include <QString>
#include <initializer_list>

class QAction;
class QCPAxis;
class QCustomPlot;
class QMenu;
class QObject;
class QWidget;

namespace plots {

// ---------------------------------------------------------------------------
// Look

// The start-up look every plot of both windows shares: legend shown and placed
// freely at the top left of the axis rectangle, grid lines without pen until
// a style gives them one, thick black axis lines, Arial tick labels at 16 and
// bold titles at 18 points, pan and wheel zoom in both directions, no rubber
// band, the open-hand cursor.
void set_up_plot_look(QCustomPlot* plot);

// Replots now, unless the plot has never been shown and still waits for the
// resize it gets when it first is: that resize replots it at the size it is
// drawn at, so a replot before it (while its window is being built) would be
// drawn for nothing.
void replot_unless_first_show_pending(QCustomPlot* plot);

// Drops the replot a plot queued (QCustomPlot queues one when it is made)
// while the plot has never been shown, for the same reason: its first show
// replots it. Later queued replots are queued and drawn as before; a plot
// already shown keeps its queued replot.
void drop_queued_replot_before_first_show(QCustomPlot* plot);

// ---------------------------------------------------------------------------
// Context menus

// The style sheet of every plot menu and submenu.
QString menu_style_sheet();

// A new, empty context menu (a context_menu). It and everything made in it
// (submenus and entries) are deleted once the menu has closed and a chosen
// entry's command has returned, dialogs and all.
QMenu* new_plot_menu(QWidget* owner);

// "View Type" with the checkable "Nyquist" and "Bode"; the one shown checked.
struct view_type_entries {
    QAction* nyquist = nullptr;
    QAction* bode = nullptr;
};
view_type_entries add_view_type_menu(QMenu* menu, bool nyquist_shown);

// "Axis Scale" with the checkable "Linear (X/Y)", "Logarithmic (X/Y)",
// "Logarithmic X only" and "Logarithmic Y only"; the one that names the
// plot's present scale types checked.
struct axis_scale_entries {
    QAction* linear = nullptr;
    QAction* log = nullptr;
    QAction* log_x = nullptr;
    QAction* log_y = nullptr;
};
axis_scale_entries add_axis_scale_menu(QMenu* menu, const QCustomPlot* plot);

// Connects the four entries to the receiver's scale slots of the |Z| plot
// (amp_linear_plot, amp_log_plot, amp_semilogx_plot, amp_semilogy_plot) or
// of the phase plot (phase_...), which both windows name alike.
void connect_axis_scale_entries(const axis_scale_entries& e, QObject* receiver, bool magnitude_plot);

// An entry that acts on the plot the menu was opened on: it carries the plot
// in its data as an untyped pointer.
QAction* add_plot_entry(QMenu* menu, const QString& text, QCustomPlot* plot);

// The entries every plot menu has after its submenus, in this order, each
// carrying the plot: `centre_text`, "Set Range", "Save Plot", "Hide Legend" or
// "Show Legend", "Hide Grids" or "Show Grids", "Remove All Labels".
struct plot_entries {
    QAction* centre = nullptr;
    QAction* set_range = nullptr;
    QAction* save = nullptr;
    QAction* legend = nullptr;
    QAction* grids = nullptr;
    QAction* remove_labels = nullptr;
};
plot_entries add_plot_entries(QMenu* menu, QCustomPlot* plot, const QString& centre_text);

// Pops the menu up at a position of the plot, without blocking.
void popup_plot_menu(QMenu* menu, QCustomPlot* plot, QPoint pos);

// The plot a menu entry carries, when the sender is an action and what it
// carries is one of `own`; null otherwise, so a stray or stale pointer is
// never dereferenced.
QCustomPlot* carried_plot(const QObject* sender, std::initializer_list<QCustomPlot*> own);

// ---------------------------------------------------------------------------
// Commands
//
// The legend toggle, the exports and the range dialog take the plot a menu
// entry carries as it is: given none (an entry of no plot of the window's own)
// they do nothing, so each window's entry is one call.

// Shows or hides the legend and replots.
void toggle_legend(QCustomPlot* plot);

// Grid and sub-grid of an axis shown or hidden; its ticks and sub-ticks on
// either way.
void show_axis_grid(QCPAxis* axis, bool shown);

// Switches the grids of the x, y and right axes to the opposite of the x
// axis's grid (the top axis keeps its own); returns whether they are shown
// now. Does not replot.
bool toggle_grids(QCustomPlot* plot);

// Scale types of the plot's x and y axes, each logarithmic axis with a log
// ticker of base 10 (one ticker object for both when both are), each linear
// one with a plain ticker. A log y axis alone is set before its linear x axis.
void set_axis_scales(QCustomPlot* plot, bool x_log, bool y_log);

// The file name an export proposes: the name of the plot's first plottable
// when that is a curve, else "empty".
QString export_name(QCustomPlot* plot);

// Asks for a file name ("Save Image", "PNG (*.png)") and saves the plot as a
// PNG at five times its widget size and 600 dots per inch. A cancelled
// dialog writes nothing; a file that cannot be written is reported in an
// error box over `parent`.
void save_png(QCustomPlot* plot, QWidget* parent);

// The same as a PDF of the widget's size ("PDF (*.pdf)"), with cosmetic pens.
void save_pdf(QCustomPlot* plot, QWidget* parent);

// Asks for the four bounds of the x and y axes, starting from the present
// ones; applies and replots them only when each lower bound is below its
// upper bound.
void ask_axis_range(QCustomPlot* plot, QWidget* parent);

// ---------------------------------------------------------------------------
// Legend dragging (positions in the plot's pixels, rounded)

// Whether a press there lies on the plot's shown legend. A hidden legend
// still answers its hit test, and must not swallow presses meant for panning.
bool press_on_legend(const QCustomPlot* plot, QPoint pos);

// A position as fractions of the plot's axis rectangle.
QPointF axis_rect_fraction(const QCustomPlot* plot, QPoint pos);

// The press point minus the legend's top-left corner, in fractions of the
// axis rectangle.
QPointF legend_grab_offset(const QCustomPlot* plot, QPoint press);

// Moves the legend so that the grab point stays under `pos`, and replots.
void move_legend(QCustomPlot* plot, QPoint pos, QPointF grab_offset);

}  // namespace plots
