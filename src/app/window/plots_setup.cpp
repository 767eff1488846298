// The main window's plots: their start-up configuration, the plot of the
// visible tab, replotting, grids and the plot appearance records.

#include "app/mainwindow.h"

#include "app/form_pages.h"
#include "app/window/plot_tab_views.h"
#include "app/working_state.h"
#include "plots/legend_items.h"
#include "plots/plot_appearance.h"
#include "plots/plot_commands.h"
#include "ui_mainwindow.h"

#include <QVBoxLayout>
#include <initializer_list>
#include <utility>

namespace {

void set_axis_labels(QCustomPlot* plot, const QString& x_label, const QString& y_label)
{
    plot->xAxis->setLabel(x_label);
    plot->yAxis->setLabel(y_label);
}

void set_ranges(QCustomPlot* plot, double x_upper, double y_upper)
{
    plot->xAxis->setRange(0, x_upper);
    plot->yAxis->setRange(0, y_upper);
}

// Puts plots one above the other in a page that the form left without a
// layout, each with its share of the height, so they fill the page whatever
// size it gets (the tab bar's height follows the font, and the window may be
// scaled) instead of keeping form sizes that outgrow it.
void fill_page(QWidget* page, std::initializer_list<std::pair<QCustomPlot*, int>> plots, int gap)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    for (const auto& [plot, share] : plots)
        layout->addWidget(plot, share);
}

// Long runs are drawn segment by segment instead of as one big polyline.
void use_fast_lines(QCustomPlot* plot)
{
    plot->setPlottingHints(plot->plottingHints() | QCP::phFastPolylines);
}

// A timed technique's plot after its set-up: its inset drawn as fast as the
// plot, its axis titles, and the plot shown.
void label_timed_plot(QCustomPlot* plot, QCustomPlot* inset, const QString& x_label, const QString& y_label)
{
    use_fast_lines(inset);
    set_axis_labels(plot, x_label, y_label);
    plots::replot_unless_first_show_pending(plot);
}

}  // namespace

void MainWindow::setup_plot(QCustomPlot* plot)
{
    // The legend's size is capped before every replot (beforeReplot).
    plots::set_up_plot_look(plot);
    plots::give_new_curves_remembering_entries(plot);
    legend_dragging = false;

    // In this order, so a move reaches mouseMoveSignal before showPointToolTip.
    connect(plot, SIGNAL(mouseMove(QMouseEvent*)), this, SLOT(mouseMoveSignal(QMouseEvent*)));
    connect(plot, SIGNAL(mousePress(QMouseEvent*)), this, SLOT(mousePressSignal(QMouseEvent*)));
    connect(plot, SIGNAL(mouseRelease(QMouseEvent*)), this, SLOT(mouseReleaseSignal(QMouseEvent*)));
    connect(plot, SIGNAL(beforeReplot()), this, SLOT(beforeReplot()));
    connect(plot, SIGNAL(mouseMove(QMouseEvent*)), this, SLOT(showPointToolTip(QMouseEvent*)));
    connect(plot, SIGNAL(plottableClick(QCPAbstractPlottable*,int,QMouseEvent*)), this,
            SLOT(handlePlotClick(QCPAbstractPlottable*,int,QMouseEvent*)));
    connect(plot, SIGNAL(itemClick(QCPAbstractItem*,QMouseEvent*)), this,
            SLOT(handleItemClick(QCPAbstractItem*,QMouseEvent*)));

    ui->zoom_select->setChecked(false);
    ui->zoom_hand->setChecked(true);

    use_fast_lines(plot);
}

void MainWindow::init_eis_plots()
{
    // The form's heights of the Bode pair (430 and 421 with a gap of 20) and
    // of the Nyquist plot (861) are more than their page has below the tab
    // bar: the lower edge of each, with its axis title, was cut off.
    fill_page(ui->bode_page, {{ui->plot_amp, 430}, {ui->plot_phase, 421}}, 20);
    fill_page(ui->nyquist_page, {{ui->plot_eis, 861}}, 0);
    setup_plot(ui->plot_eis);
    setup_plot(ui->plot_phase);
    setup_plot(ui->plot_amp);
    use_fast_lines(ui->plot_eis_inset);

    set_axis_labels(ui->plot_eis, QStringLiteral("Z' (Ohm)"), QStringLiteral("-Z\" (Ohm)"));
    set_ranges(ui->plot_eis, 1500, 500);
    plots::replot_unless_first_show_pending(ui->plot_eis);
    set_axis_labels(ui->plot_amp, QStringLiteral("Frequency (Hz)"), QStringLiteral("|Z| (Ohm)"));
    set_ranges(ui->plot_amp, 500, 1500);
    plots::replot_unless_first_show_pending(ui->plot_amp);
    set_axis_labels(ui->plot_phase, QStringLiteral("Frequency (Hz)"), QStringLiteral("Phase (Degree)"));
    set_ranges(ui->plot_phase, 500, 1500);
    plots::replot_unless_first_show_pending(ui->plot_phase);
}

void MainWindow::init_volt_plot()
{
    setup_plot(ui->plot_volt);
    label_timed_plot(ui->plot_volt, ui->plot_volt_inset, QStringLiteral("Potential (V)"),
                     QStringLiteral("Current (mA)"));
}

void MainWindow::init_ampero_plot()
{
    setup_plot(ui->plot_ampero);
    label_timed_plot(ui->plot_ampero, ui->plot_ampero_inset, QStringLiteral("Time (s)"),
                     QStringLiteral("Current (mA)"));
}

void MainWindow::init_potentio_plot()
{
    setup_plot(ui->plot_potentio);
    label_timed_plot(ui->plot_potentio, ui->plot_potentio_inset, QStringLiteral("Time (s)"),
                     QStringLiteral("Potential (mV)"));
}

QCustomPlot* MainWindow::current_plot()
{
    return view_of_tab(ui, ui->plot_tab->currentIndex()).plot;
}

// Replots are queued: one user action (a load of several files, a unit
// change with its centring, a tab switch) asks for the same plot several
// times, and QCustomPlot draws a queued plot once, when control returns to
// the event loop. With long curves every redundant replot is a visible pause.
void MainWindow::replot_all()
{
    for (QCustomPlot* plot : {ui->plot_eis, ui->plot_amp, ui->plot_phase, ui->plot_ampero, ui->plot_potentio,
                              ui->plot_volt})
        plot->replot(QCustomPlot::rpQueuedReplot);
}

void MainWindow::set_axis_grid(QCPAxis* axis, bool shown_before)
{
    plots::show_axis_grid(axis, !shown_before);
    plots::record_grid_style(main_plot_style, !shown_before);
}

void MainWindow::apply_plot_style(QCustomPlot* plot)
{
    if (!plot)
        return;
    plots::apply_plot_info(plot, main_plot_style);
    if (plot == ui->plot_volt) {
        for (const cv_record& r : cv_records)
            plots::restyle_curve(r.curve, main_plot_style);
        for (const dpv_record& r : dpv_records)
            plots::restyle_curve(r.curve, main_plot_style);
    } else if (plot == ui->plot_ampero) {
        for (const ampero_record& r : ampero_records)
            plots::restyle_curve(r.curve, main_plot_style);
    } else if (plot == ui->plot_potentio) {
        for (const potentio_record& r : potentio_records)
            plots::restyle_curve(r.curve, main_plot_style);
    }
    plots::replot_unless_first_show_pending(plot);
}

void MainWindow::apply_eis_plot_style(QCustomPlot* plot)
{
    if (!plot)
        return;
    plots::apply_plot_info(plot, eis_plot_style);
    plots::replot_unless_first_show_pending(plot);
}
