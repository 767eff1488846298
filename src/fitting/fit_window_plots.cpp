// The fit window's plot commands: context menus, page switches, legend and
// grid toggles, legend dragging, centring, axis scales, PNG export and the
// axis-range dialog.

#include "fitting/eis_fit.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include <qcustomplot.h>

#include "app/dialogs.h"
#include "app/working_state.h"
#include "fitting/fit_window_rules.h"
#include "ui_eis_fit.h"

namespace {

const QString menu_style =
    QStringLiteral("QMenu { background-color: white; } QMenu::item:selected { background-color: blue; color: white; }");

QVariant plot_data(QCustomPlot* plot)
{
    return QVariant::fromValue(static_cast<void*>(plot));
}

void set_span(QCPAxis* axis, fit_window::span_bounds s)
{
    // Ranges that are infinite, not a number or empty are refused by the
    // axis, which then keeps its range.
    axis->setRange(s.lower, s.upper);
}

void set_bode_axis(QCPAxis* axis, double lo, double hi, bool phase)
{
    if (axis->scaleType() == QCPAxis::stLinear)
        set_span(axis, fit_window::linear_span(lo, hi));
    else if (phase)
        set_span(axis, fit_window::log_phase_span(lo, hi));
    else
        set_span(axis, fit_window::log_span(lo, hi));
}

}  // namespace

// ---------------------------------------------------------------------------
// Context menus

void eis_fit::on_nyquist_plot_customContextMenuRequested(QPoint pos)
{
    show_context_menu(ui->nyquist_plot, pos);
}

void eis_fit::on_plot_amp_customContextMenuRequested(QPoint pos)
{
    show_context_menu(ui->plot_amp, pos);
}

void eis_fit::on_plot_phase_customContextMenuRequested(QPoint pos)
{
    show_context_menu(ui->plot_phase, pos);
}

void eis_fit::show_context_menu(QCustomPlot* plot, const QPoint& pos)
{
    // A right press on a legend starts a drag whose release the menu takes:
    // end it here, or the next press-and-move anywhere would move the legend.
    if (legend_dragging)
        mouseReleaseSignal(nullptr);

    plot->setSelectionRectMode(QCP::srmNone);

    // The menu and everything in it go once it has closed; a chosen entry's
    // command has run by then (the menu hides before it triggers, and the
    // deletion waits for the event loop).
    auto* menu = new QMenu(this);
    menu->setStyleSheet(menu_style);
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);

    auto* center = new QAction(QStringLiteral("Center"), menu);
    auto* set_range = new QAction(QStringLiteral("Set Range"), menu);
    auto* save_plot = new QAction(QStringLiteral("Save Plot"), menu);
    auto* remove_labels = new QAction(QStringLiteral("Remove All Labels"), menu);

    auto* view_menu = new QMenu(QStringLiteral("View Type"), menu);
    view_menu->setStyleSheet(menu_style);
    QAction* nyquist = view_menu->addAction(QStringLiteral("Nyquist"));
    QAction* bode = view_menu->addAction(QStringLiteral("Bode"));
    nyquist->setCheckable(true);
    bode->setCheckable(true);
    nyquist->setChecked(plot == ui->nyquist_plot);
    bode->setChecked(plot != ui->nyquist_plot);

    QMenu* scale_menu = nullptr;
    QAction* scale_actions[4] = {};
    if (plot != ui->nyquist_plot) {
        scale_menu = new QMenu(QStringLiteral("Axis Scale"), menu);
        scale_menu->setStyleSheet(menu_style);
        const char* texts[] = {"Linear (X/Y)", "Logarithmic (X/Y)", "Logarithmic X only", "Logarithmic Y only"};
        for (int i = 0; i < 4; ++i) {
            scale_actions[i] = scale_menu->addAction(QString::fromLatin1(texts[i]));
            scale_actions[i]->setCheckable(true);
            scale_actions[i]->setChecked(false);
        }
        const bool x_log = plot->xAxis->scaleType() == QCPAxis::stLogarithmic;
        const bool y_log = plot->yAxis->scaleType() == QCPAxis::stLogarithmic;
        scale_actions[x_log && y_log ? 1 : x_log ? 2 : y_log ? 3 : 0]->setChecked(true);
    }

    auto* legend = new QAction(plot->legend->visible() ? QStringLiteral("Hide Legend") : QStringLiteral("Show Legend"), menu);
    auto* grids = new QAction(plot->xAxis->grid()->visible() ? QStringLiteral("Hide Grids") : QStringLiteral("Show Grids"), menu);

    for (QAction* a : {center, set_range, save_plot, legend, grids, remove_labels})
        a->setData(plot_data(plot));

    menu->addMenu(view_menu);
    if (scale_menu)
        menu->addMenu(scale_menu);
    menu->addAction(center);
    menu->addAction(set_range);
    menu->addAction(save_plot);
    menu->addAction(legend);
    menu->addAction(grids);
    menu->addAction(remove_labels);
    menu->popup(plot->mapToGlobal(pos));

    connect(nyquist, SIGNAL(triggered()), this, SLOT(show_nyquist_plot()));
    // The |Z| plot is only on the Bode page: its "Bode" entry has nothing to do.
    if (plot != ui->plot_amp)
        connect(bode, SIGNAL(triggered()), this, SLOT(show_bode_plot()));
    if (plot == ui->plot_amp) {
        connect(scale_actions[0], SIGNAL(triggered()), this, SLOT(amp_linear_plot()));
        connect(scale_actions[1], SIGNAL(triggered()), this, SLOT(amp_log_plot()));
        connect(scale_actions[2], SIGNAL(triggered()), this, SLOT(amp_semilogx_plot()));
        connect(scale_actions[3], SIGNAL(triggered()), this, SLOT(amp_semilogy_plot()));
    } else if (plot == ui->plot_phase) {
        connect(scale_actions[0], SIGNAL(triggered()), this, SLOT(phase_linear_plot()));
        connect(scale_actions[1], SIGNAL(triggered()), this, SLOT(phase_log_plot()));
        connect(scale_actions[2], SIGNAL(triggered()), this, SLOT(phase_semilogx_plot()));
        connect(scale_actions[3], SIGNAL(triggered()), this, SLOT(phase_semilogy_plot()));
    }
    connect(center, SIGNAL(triggered()), this, SLOT(center_plot_clicked()));
    connect(set_range, SIGNAL(triggered()), this, SLOT(set_range_plot()));
    connect(save_plot, SIGNAL(triggered()), this, SLOT(save_figure()));
    connect(legend, SIGNAL(triggered()), this, SLOT(show_legend()));
    connect(grids, SIGNAL(triggered()), this, SLOT(show_lines()));
}

QCustomPlot* eis_fit::plot_of_sender() const
{
    const auto* action = qobject_cast<const QAction*>(sender());
    if (!action)
        return nullptr;
    void* carried = action->data().value<void*>();
    // Only the window's own plots are acted on, whatever the action carries.
    for (QCustomPlot* plot : {ui->nyquist_plot, ui->plot_amp, ui->plot_phase})
        if (carried == static_cast<void*>(plot))
            return plot;
    return nullptr;
}

void eis_fit::show_nyquist_plot()
{
    ui->eis_stack_widget->setCurrentIndex(0);
}

void eis_fit::show_bode_plot()
{
    ui->eis_stack_widget->setCurrentIndex(1);
}

void eis_fit::show_legend()
{
    QCustomPlot* plot = plot_of_sender();
    if (!plot)
        return;
    plot->legend->setVisible(!plot->legend->visible());
    plot->replot();
}

void eis_fit::show_lines()
{
    QCustomPlot* plot = plot_of_sender();
    if (!plot)
        return;
    const bool shown = !plot->xAxis->grid()->visible();
    for (QCPAxis* axis : {plot->xAxis, plot->yAxis, plot->yAxis2}) {
        axis->grid()->setVisible(shown);
        axis->grid()->setSubGridVisible(shown);
        axis->setSubTicks(true);
        axis->setTicks(true);
    }
    plot->replot();
}

// ---------------------------------------------------------------------------
// Legend dragging

void eis_fit::mousePressSignal(QMouseEvent* event)
{
    auto* plot = qobject_cast<QCustomPlot*>(sender());
    if (!plot || !event)
        return;
    const QPoint at = event->position().toPoint();
    if (plot->legend->selectTest(at, false) <= 0)
        return;
    legend_dragging = true;
    dragged_plot = plot;
    plot->setSelectionRectMode(QCP::srmNone);
    plot->setInteractions(QCP::Interactions());
    const QRect area = plot->axisRect()->rect();
    const QPointF grab((at.x() - area.left()) / static_cast<double>(area.width()),
                       (at.y() - area.top()) / static_cast<double>(area.height()));
    drag_offset = grab - plot->axisRect()->insetLayout()->insetRect(0).topLeft();
}

void eis_fit::mouseMoveSignal(QMouseEvent* event)
{
    if (!legend_dragging || !dragged_plot || !event)
        return;
    const QPoint c = dragged_plot->mapFromGlobal(event->globalPosition().toPoint());
    const QRect area = dragged_plot->axisRect()->rect();
    QCPLayoutInset* insets = dragged_plot->axisRect()->insetLayout();
    QRectF rect = insets->insetRect(0);
    rect.moveTopLeft(QPointF((c.x() - area.left()) / static_cast<double>(area.width()),
                             (c.y() - area.top()) / static_cast<double>(area.height()))
                     - drag_offset);
    insets->setInsetRect(0, rect);
    dragged_plot->replot();
}

void eis_fit::mouseReleaseSignal(QMouseEvent* event)
{
    Q_UNUSED(event);
    if (legend_dragging && dragged_plot) {
        dragged_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
        dragged_plot->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
        dragged_plot->axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    }
    legend_dragging = false;
    dragged_plot = nullptr;
}

// ---------------------------------------------------------------------------
// Centring and axis scales

void eis_fit::center_plot_clicked()
{
    ui->nyquist_plot->setSelectionRectMode(QCP::srmNone);
    ui->plot_amp->setSelectionRectMode(QCP::srmNone);
    ui->plot_phase->setSelectionRectMode(QCP::srmNone);

    // Every experiment visible in the main window counts, so fit windows of
    // different experiments share one frame of reference.
    fit_window::extents e;
    for (const eis_record& r : eis_records)
        if (r.nyquist_curve && r.nyquist_curve->visible())
            e.include(r);

    set_bode_axis(ui->plot_amp->xAxis, e.freq_min, e.freq_max, false);
    set_bode_axis(ui->plot_amp->yAxis, e.magnitude_min, e.magnitude_max, false);
    set_bode_axis(ui->plot_phase->xAxis, e.freq_min, e.freq_max, false);
    set_bode_axis(ui->plot_phase->yAxis, e.phase_min, e.phase_max, true);

    set_span(ui->nyquist_plot->xAxis, fit_window::nyquist_x_span(e));
    set_span(ui->nyquist_plot->yAxis, fit_window::nyquist_y_span(e));

    ui->nyquist_plot->replot();
    ui->plot_amp->replot();
    ui->plot_phase->replot();
}

void eis_fit::set_axis_scales(QCustomPlot* plot, bool x_log, bool y_log)
{
    QSharedPointer<QCPAxisTicker> log_ticker(new QCPAxisTickerLog);
    auto apply = [&](QCPAxis* axis, bool log) {
        axis->setScaleType(log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
        axis->setTicker(log ? log_ticker : QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    };
    // A log y axis alone is set before its linear x axis; otherwise x leads.
    if (y_log && !x_log) {
        apply(plot->yAxis, true);
        apply(plot->xAxis, false);
    } else {
        apply(plot->xAxis, x_log);
        apply(plot->yAxis, y_log);
    }
    center_plot_clicked();
}

void eis_fit::amp_linear_plot() { set_axis_scales(ui->plot_amp, false, false); }
void eis_fit::amp_log_plot() { set_axis_scales(ui->plot_amp, true, true); }
void eis_fit::amp_semilogx_plot() { set_axis_scales(ui->plot_amp, true, false); }
void eis_fit::amp_semilogy_plot() { set_axis_scales(ui->plot_amp, false, true); }
void eis_fit::phase_linear_plot() { set_axis_scales(ui->plot_phase, false, false); }
void eis_fit::phase_log_plot() { set_axis_scales(ui->plot_phase, true, true); }
void eis_fit::phase_semilogx_plot() { set_axis_scales(ui->plot_phase, true, false); }
void eis_fit::phase_semilogy_plot() { set_axis_scales(ui->plot_phase, false, true); }

// ---------------------------------------------------------------------------
// Export and axis ranges

void eis_fit::save_figure()
{
    QCustomPlot* plot = plot_of_sender();
    if (!plot)
        return;
    QString name = QStringLiteral("empty");
    if (plot->plottableCount() > 0)
        if (const auto* curve = qobject_cast<QCPCurve*>(plot->plottable(0)))
            name = curve->name();
    const QString file = dialogs::save_file_name(nullptr, QStringLiteral("Save Image"), name, QStringLiteral("PNG (*.png)"));
    if (file.isEmpty())
        return;
    plot->savePng(file, plot->width(), plot->height(), 5.0, -1, 600, QCP::ruDotsPerInch);
}

void eis_fit::set_range_plot()
{
    QCustomPlot* plot = plot_of_sender();
    if (!plot)
        return;

    QDialog dialog(this);
    auto* form = new QFormLayout(&dialog);
    form->addRow(new QLabel(QStringLiteral("Enter Axis Values"), &dialog));
    auto field = [&](const QString& label, double value) {
        auto* box = new QDoubleSpinBox(&dialog);
        box->setMinimum(-99999999);
        box->setMaximum(99999999);
        box->setDecimals(3);
        box->setValue(value);
        form->addRow(label, box);
        return box;
    };
    QDoubleSpinBox* x_lower = field(QStringLiteral("x (lower):"), plot->xAxis->range().lower);
    QDoubleSpinBox* x_upper = field(QStringLiteral("x (upper):"), plot->xAxis->range().upper);
    QDoubleSpinBox* y_lower = field(QStringLiteral("y (lower):"), plot->yAxis->range().lower);
    QDoubleSpinBox* y_upper = field(QStringLiteral("y (upper):"), plot->yAxis->range().upper);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // The plot cannot go away while the modal dialog runs: it belongs to
    // this window, which the dialog blocks.
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!(x_lower->value() < x_upper->value()) || !(y_lower->value() < y_upper->value()))
        return;
    plot->xAxis->setRange(x_lower->value(), x_upper->value());
    plot->yAxis->setRange(y_lower->value(), y_upper->value());
    plot->replot();
}
