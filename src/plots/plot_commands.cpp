/*
 * Implements the plot commands both windows share: a plot's start-up look, replot handling around
 * its first show, context menus whose entries carry the plot they act on, and the legend, grid,
 * scale, range, export and legend-drag commands. Entries store the plot as an untyped pointer in
 * their data, and carried_plot hands it back only when it matches one of the caller's own plots.
 * Legend dragging reads and rewrites inset 0 of the axis rectangle as fractions of that rectangle,
 * which only works because set_up_plot_look made that inset freely placed.
 */
#include "plots/plot_commands.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <qcustomplot.h>

#include "widgets/context_menu.h"
#include "widgets/dialogs.h"
#include "widgets/widget_scaling.h"

namespace plots {

void set_up_plot_look(QCustomPlot* plot)
{
    // The legend's inset rectangle only anchors it at the top-left corner;
    // its size follows its entries.
    plot->legend->setVisible(true);
    QCPLayoutInset* insets = plot->axisRect()->insetLayout();
    // Free placement is what lets legend_grab_offset and move_legend treat inset 0's rectangle as
    // a position in axis-rectangle fractions; with the default border placement, setting its
    // rectangle would not move the legend.
    insets->setInsetPlacement(0, QCPLayoutInset::ipFree);
    insets->setInsetAlignment(0, Qt::AlignLeft | Qt::AlignTop);
    insets->setInsetRect(0, QRectF(0, 0, plot->width(), plot->height()));

    plot->xAxis->grid()->setPen(QPen(Qt::NoPen));
    plot->yAxis->grid()->setPen(QPen(Qt::NoPen));

    const QPen axis_line(QBrush(Qt::black), 2.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    plot->xAxis->setBasePen(axis_line);
    plot->yAxis->setBasePen(axis_line);

    const QFont tick_font(QStringLiteral("Arial"), 16);
    QFont title_font = tick_font;
    title_font.setWeight(QFont::Bold);
    title_font.setPointSize(18);
    plot->xAxis->setTickLabelFont(tick_font);
    plot->yAxis->setTickLabelFont(tick_font);
    plot->xAxis->setLabelFont(title_font);
    plot->yAxis->setLabelFont(title_font);

    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    plot->axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    plot->setSelectionRectMode(QCP::srmNone);
    plot->setCursor(Qt::OpenHandCursor);
}

namespace {

// Whether the plot has never been shown and still waits for the resize its
// first show sends, which replots it.
bool first_show_pending(const QCustomPlot* plot)
{
    return !plot->isVisible() && plot->testAttribute(Qt::WA_PendingResizeEvent);
}

// Whether a replot is queued is a protected member of QCustomPlot, reached
// through a derived class's public alias of it.
struct replot_queue : QCustomPlot {
    using QCustomPlot::mReplotQueued;
};

}  // namespace

void replot_unless_first_show_pending(QCustomPlot* plot)
{
    if (!first_show_pending(plot))
        plot->replot();
}

void drop_queued_replot_before_first_show(QCustomPlot* plot)
{
    // The member pointer names the protected flag through the derived alias, yet its type is bool
    // QCustomPlot::*, so it can be applied to any QCustomPlot and not only to a replot_queue
    // object.
    bool QCustomPlot::*const queued = &replot_queue::mReplotQueued;
    // A plot already shown, or one with nothing queued, keeps its posted events untouched.
    if (!first_show_pending(plot) || !(plot->*queued))
        return;
    // The queued replot is a call posted to the plot, the only kind posted to
    // it. The flag goes with it, or the plot would never queue a replot again.
    QCoreApplication::removePostedEvents(plot, QEvent::MetaCall);
    plot->*queued = false;
}

QString menu_style_sheet()
{
    return QStringLiteral(
        "QMenu { background-color: white; } QMenu::item:selected { background-color: blue; color: white; }");
}

QMenu* new_plot_menu(QWidget* owner)
{
    auto* menu = new context_menu(owner);
    menu->setStyleSheet(menu_style_sheet());
    return menu;
}

namespace {

QMenu* add_submenu(QMenu* menu, const QString& title)
{
    auto* sub = new context_menu(title, menu);
    sub->setStyleSheet(menu_style_sheet());
    menu->addMenu(sub);
    return sub;
}

QAction* add_check_entry(QMenu* menu, const QString& text, bool checked)
{
    auto* action = new QAction(text, menu);
    action->setCheckable(true);
    action->setChecked(checked);
    menu->addAction(action);
    return action;
}

}  // namespace

view_type_entries add_view_type_menu(QMenu* menu, bool nyquist_shown)
{
    QMenu* sub = add_submenu(menu, QStringLiteral("View Type"));
    view_type_entries e;
    e.nyquist = add_check_entry(sub, QStringLiteral("Nyquist"), nyquist_shown);
    // The two flags are complementary, so exactly one of the two entries starts checked.
    e.bode = add_check_entry(sub, QStringLiteral("Bode"), !nyquist_shown);
    return e;
}

axis_scale_entries add_axis_scale_menu(QMenu* menu, const QCustomPlot* plot)
{
    // Any scale type other than logarithmic counts as linear here.
    const bool x_log = plot->xAxis->scaleType() == QCPAxis::stLogarithmic;
    const bool y_log = plot->yAxis->scaleType() == QCPAxis::stLogarithmic;
    QMenu* sub = add_submenu(menu, QStringLiteral("Axis Scale"));
    axis_scale_entries e;
    // The four flag pairs cover every case, so exactly one entry is checked; for a log x and a
    // linear y, only "Logarithmic X only" is.
    e.linear = add_check_entry(sub, QStringLiteral("Linear (X/Y)"), !x_log && !y_log);
    e.log = add_check_entry(sub, QStringLiteral("Logarithmic (X/Y)"), x_log && y_log);
    e.log_x = add_check_entry(sub, QStringLiteral("Logarithmic X only"), x_log && !y_log);
    e.log_y = add_check_entry(sub, QStringLiteral("Logarithmic Y only"), !x_log && y_log);
    return e;
}

void connect_axis_scale_entries(const axis_scale_entries& e, QObject* receiver, bool magnitude_plot)
{
    const bool amp = magnitude_plot;
    // The string-based connections are checked only at run time, so a receiver without the named
    // slot gets a runtime warning and no connection instead of a build error.
    QObject::connect(e.linear, SIGNAL(triggered()), receiver, amp ? SLOT(amp_linear_plot()) : SLOT(phase_linear_plot()));
    QObject::connect(e.log, SIGNAL(triggered()), receiver, amp ? SLOT(amp_log_plot()) : SLOT(phase_log_plot()));
    QObject::connect(e.log_x, SIGNAL(triggered()), receiver,
                     amp ? SLOT(amp_semilogx_plot()) : SLOT(phase_semilogx_plot()));
    QObject::connect(e.log_y, SIGNAL(triggered()), receiver,
                     amp ? SLOT(amp_semilogy_plot()) : SLOT(phase_semilogy_plot()));
}

QAction* add_plot_entry(QMenu* menu, const QString& text, QCustomPlot* plot)
{
    auto* action = new QAction(text, menu);
    // Only the address is stored; nothing reads through it until carried_plot has matched it
    // against a window's own plots.
    action->setData(QVariant::fromValue(static_cast<void*>(plot)));
    menu->addAction(action);
    return action;
}

plot_entries add_plot_entries(QMenu* menu, QCustomPlot* plot, const QString& centre_text)
{
    plot_entries e;
    e.centre = add_plot_entry(menu, centre_text, plot);
    e.set_range = add_plot_entry(menu, QStringLiteral("Set Range"), plot);
    e.save = add_plot_entry(menu, QStringLiteral("Save Plot"), plot);
    e.legend = add_plot_entry(
        menu, plot->legend->visible() ? QStringLiteral("Hide Legend") : QStringLiteral("Show Legend"), plot);
    e.grids = add_plot_entry(
        menu, plot->xAxis->grid()->visible() ? QStringLiteral("Hide Grids") : QStringLiteral("Show Grids"), plot);
    e.remove_labels = add_plot_entry(menu, QStringLiteral("Remove All Labels"), plot);
    return e;
}

void popup_plot_menu(QMenu* menu, QCustomPlot* plot, QPoint pos)
{
    menu->popup(plot->mapToGlobal(pos));
}

QCustomPlot* carried_plot(const QObject* sender, std::initializer_list<QCustomPlot*> own)
{
    const auto* action = qobject_cast<const QAction*>(sender);
    if (!action)
        return nullptr;
    // An action whose data holds no pointer gives null here and is refused before any comparison.
    const void* carried = action->data().value<void*>();
    if (!carried)
        return nullptr;
    // Null entries in `own` are skipped, and the returned pointer is the typed one from `own`, not
    // a cast of the carried value.
    for (QCustomPlot* plot : own)
        if (plot && carried == static_cast<void*>(plot))
            return plot;
    return nullptr;
}

void toggle_legend(QCustomPlot* plot)
{
    if (!plot)
        return;
    plot->legend->setVisible(!plot->legend->visible());
    plot->replot();
}

void show_axis_grid(QCPAxis* axis, bool shown)
{
    if (!axis)
        return;
    axis->grid()->setVisible(shown);
    axis->grid()->setSubGridVisible(shown);
    // Ticks and sub-ticks are switched on in both directions, so hiding the grids never hides the
    // ticks.
    axis->setTicks(true);
    axis->setSubTicks(true);
}

bool toggle_grids(QCustomPlot* plot)
{
    // Only the x axis decides: when its grid is hidden, all three axes get grids shown, even one
    // whose grid was already shown.
    const bool shown = !plot->xAxis->grid()->visible();
    // The right axis is included; show_axis_grid ignores a null axis.
    for (QCPAxis* axis : {plot->xAxis, plot->yAxis, plot->yAxis2})
        show_axis_grid(axis, shown);
    return shown;
}

void set_axis_scales(QCustomPlot* plot, bool x_log, bool y_log)
{
    // This single ticker goes to every logarithmic axis, so with both axes logarithmic they share
    // one ticker object.
    QSharedPointer<QCPAxisTickerLog> log_ticker(new QCPAxisTickerLog);
    log_ticker->setLogBase(10);
    auto apply = [&](QCPAxis* axis, bool log) {
        axis->setScaleType(log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
        // Each linear axis gets a fresh ticker of its own.
        axis->setTicker(log ? QSharedPointer<QCPAxisTicker>(log_ticker) : QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    };
    // Only a logarithmic y axis alone changes the order; every other combination sets x first.
    if (y_log && !x_log) {
        apply(plot->yAxis, true);
        apply(plot->xAxis, false);
    } else {
        apply(plot->xAxis, x_log);
        apply(plot->yAxis, y_log);
    }
}

QString export_name(QCustomPlot* plot)
{
    // A first plottable that is not a curve, such as a graph, gives "empty" as well.
    if (plot->plottableCount() > 0)
        if (const auto* curve = qobject_cast<QCPCurve*>(plot->plottable(0)))
            return curve->name();
    return QStringLiteral("empty");
}

namespace {

// Asks for the file and renders the plot into it at the plot's size in its
// form, so the picture does not depend on the screen the window was shrunk
// for; rendering at another size leaves the plot laid out at that size until
// it is replotted, so it is replotted after. `failure` names what could not
// be saved.
template <class Render>
void save_image(QCustomPlot* plot, QWidget* parent, const QString& filter, const QString& failure, Render render)
{
    if (!plot)
        return;
    const QString file = dialogs::save_file_name(nullptr, QStringLiteral("Save Image"), export_name(plot), filter);
    if (file.isEmpty())
        return;
    const bool saved = render(file, natural_size(plot));
    // The replot runs whether or not the save worked, since rendering at the natural size relaid
    // the plot in both cases.
    plot->replot();
    if (!saved)
        dialogs::critical(parent, QStringLiteral("Error"), failure.arg(file));
}

}  // namespace

void save_png(QCustomPlot* plot, QWidget* parent)
{
    save_image(plot, parent, QStringLiteral("PNG (*.png)"), QStringLiteral("The image could not be saved:\n%1"),
               [plot](const QString& file, QSize size) {
                   // The scale of 5 multiplies the pixel size: a natural size of 400 by 300 is
                   // written as 2000 by 1500 pixels, tagged at 600 dots per inch.
                   return plot->savePng(file, size.width(), size.height(), 5.0, -1, 600, QCP::ruDotsPerInch);
               });
}

void save_pdf(QCustomPlot* plot, QWidget* parent)
{
    save_image(plot, parent, QStringLiteral("PDF (*.pdf)"), QStringLiteral("The PDF file could not be saved:\n%1"),
               [plot](const QString& file, QSize size) {
                   return plot->savePdf(file, size.width(), size.height(), QCP::epAllowCosmetic,
                                        QStringLiteral("Author"), QStringLiteral("Title"));
               });
}

void ask_axis_range(QCustomPlot* plot, QWidget* parent)
{
    if (!plot)
        return;
    const QList<double> b = dialogs::axis_range(
        parent, {plot->xAxis->range().lower, plot->xAxis->range().upper, plot->yAxis->range().lower,
                 plot->yAxis->range().upper});
    // Anything but four values, or an empty or reversed range such as 5 to 5, leaves both axes as
    // they are.
    if (b.size() != 4 || !(b[0] < b[1]) || !(b[2] < b[3]))
        return;
    // Both bounds at once: setting a lower bound above the present upper one
    // alone would make the axis swap them.
    plot->xAxis->setRange(b[0], b[1]);
    plot->yAxis->setRange(b[2], b[3]);
    plot->replot();
}

bool press_on_legend(const QCustomPlot* plot, QPoint pos)
{
    // The legend's hit test gives a positive distance for a point on it and -1 elsewhere, so a
    // positive result means the press landed on the legend.
    return plot->legend->visible() && plot->legend->selectTest(pos, false) > 0;
}

QPointF axis_rect_fraction(const QCustomPlot* plot, QPoint pos)
{
    const QRect area = plot->axisRect()->rect();
    // For an axis rectangle starting at x = 50 and 400 pixels wide, x = 150 gives 0.25; points
    // outside the rectangle give values below 0 or above 1.
    return QPointF(double(pos.x() - area.left()) / area.width(), double(pos.y() - area.top()) / area.height());
}

QPointF legend_grab_offset(const QCustomPlot* plot, QPoint press)
{
    // The result is in the same fractional units as inset 0's top-left corner, which is what
    // move_legend subtracts it from later.
    return axis_rect_fraction(plot, press) - plot->axisRect()->insetLayout()->insetRect(0).topLeft();
}

void move_legend(QCustomPlot* plot, QPoint pos, QPointF grab_offset)
{
    QCPLayoutInset* insets = plot->axisRect()->insetLayout();
    QRectF rect = insets->insetRect(0);
    // Only the corner moves and the rectangle keeps its size; grabbed 0.05 right of the corner and
    // dragged to the fraction 0.5, the corner lands at 0.45.
    rect.moveTopLeft(axis_rect_fraction(plot, pos) - grab_offset);
    insets->setInsetRect(0, rect);
    plot->replot();
}

}  // namespace plots
