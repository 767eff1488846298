// The fit window's plot commands: context menus, page switches, legend and
// grid toggles, legend dragging, centring, axis scales, PNG export and the
// axis-range dialog.

#include "fitting/eis_fit.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>

#include <qcustomplot.h>

#include "fitting/fit_window_rules.h"
#include "plots/plot_commands.h"
#include "store/store_state.h"
#include "ui_eis_fit.h"

namespace {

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
    QMenu* menu = plots::new_plot_menu(this);

    const plots::view_type_entries view = plots::add_view_type_menu(menu, plot == ui->nyquist_plot);
    connect(view.nyquist, SIGNAL(triggered()), this, SLOT(show_nyquist_plot()));
    // The |Z| plot is only on the Bode page: its "Bode" entry has nothing to do.
    if (plot != ui->plot_amp)
        connect(view.bode, SIGNAL(triggered()), this, SLOT(show_bode_plot()));
    if (plot != ui->nyquist_plot)
        plots::connect_axis_scale_entries(plots::add_axis_scale_menu(menu, plot), this, plot == ui->plot_amp);

    // "Remove All Labels" stays unconnected: the fit plots carry no labels.
    const plots::plot_entries entries = plots::add_plot_entries(menu, plot, QStringLiteral("Center"));
    connect(entries.centre, SIGNAL(triggered()), this, SLOT(center_plot_clicked()));
    connect(entries.set_range, SIGNAL(triggered()), this, SLOT(set_range_plot()));
    connect(entries.save, SIGNAL(triggered()), this, SLOT(save_figure()));
    connect(entries.legend, SIGNAL(triggered()), this, SLOT(show_legend()));
    connect(entries.grids, SIGNAL(triggered()), this, SLOT(show_lines()));

    plots::popup_plot_menu(menu, plot, pos);
}

QCustomPlot* eis_fit::plot_of_sender() const
{
    return plots::carried_plot(sender(), {ui->nyquist_plot, ui->plot_amp, ui->plot_phase});
}

void eis_fit::show_nyquist_plot()
{
    ui->eis_stack_widget->setCurrentIndex(0);
}

void eis_fit::show_bode_plot()
{
    ui->eis_stack_widget->setCurrentIndex(1);
}

void eis_fit::show_legend() { plots::toggle_legend(plot_of_sender()); }

void eis_fit::show_lines()
{
    if (QCustomPlot* plot = plot_of_sender()) {
        plots::toggle_grids(plot);
        plot->replot();
    }
}

// ---------------------------------------------------------------------------
// Legend dragging

void eis_fit::mousePressSignal(QMouseEvent* event)
{
    auto* plot = qobject_cast<QCustomPlot*>(sender());
    if (!plot || !event)
        return;
    const QPoint at = event->position().toPoint();
    if (!plots::press_on_legend(plot, at))
        return;
    legend_dragging = true;
    dragged_plot = plot;
    plot->setSelectionRectMode(QCP::srmNone);
    plot->setInteractions(QCP::Interactions());
    drag_offset = plots::legend_grab_offset(plot, at);
}

void eis_fit::mouseMoveSignal(QMouseEvent* event)
{
    if (!legend_dragging || !dragged_plot || !event)
        return;
    plots::move_legend(dragged_plot, dragged_plot->mapFromGlobal(event->globalPosition().toPoint()), drag_offset);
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
    plots::set_axis_scales(plot, x_log, y_log);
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

void eis_fit::save_figure() { plots::save_png(plot_of_sender(), this); }

// The plot cannot go away while the modal dialog runs: it belongs to this
// window, which the dialog blocks.
void eis_fit::set_range_plot() { plots::ask_axis_range(plot_of_sender(), this); }
