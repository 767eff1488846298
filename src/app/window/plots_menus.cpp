// The context menus of the six main plots and the view commands they start:
// the EIS page switch, legend and grid toggles and removing all labels.

#include "app/mainwindow.h"

#include <QAction>
#include <QMenu>

#include "app/form_pages.h"
#include "app/working_state.h"
#include "plots/plot_appearance.h"
#include "plots/plot_commands.h"
#include "plots/point_labels.h"
#include "ui_mainwindow.h"

void MainWindow::on_plot_eis_customContextMenuRequested(QPoint pos) { show_plot_menu(ui->plot_eis, pos); }
void MainWindow::on_plot_amp_customContextMenuRequested(QPoint pos) { show_plot_menu(ui->plot_amp, pos); }
void MainWindow::on_plot_phase_customContextMenuRequested(QPoint pos) { show_plot_menu(ui->plot_phase, pos); }
void MainWindow::on_plot_volt_customContextMenuRequested(QPoint pos) { show_plot_menu(ui->plot_volt, pos); }
void MainWindow::on_plot_ampero_customContextMenuRequested(QPoint pos) { show_plot_menu(ui->plot_ampero, pos); }
void MainWindow::on_plot_potentio_customContextMenuRequested(QPoint pos) { show_plot_menu(ui->plot_potentio, pos); }

// Builds a fresh context menu for the plot and wires its entries to this window's slots. Bode
// entries appear on both plot_amp and plot_phase.
void MainWindow::show_plot_menu(QCustomPlot* plot, QPoint pos)
{
    // The rubber band stays off while the menu is open. It comes back below only when zoom_select
    // is checked.
    plot->setSelectionRectMode(QCP::srmNone);
    QMenu* menu = plots::new_plot_menu(this);

    const bool nyquist = plot == ui->plot_eis;
    const bool bode = plot == ui->plot_amp || plot == ui->plot_phase;
    if (nyquist || bode) {
        const plots::view_type_entries view = plots::add_view_type_menu(menu, nyquist);
        connect(view.nyquist, SIGNAL(triggered()), this, SLOT(show_nyquist_plot()));
        connect(view.bode, SIGNAL(triggered()), this, SLOT(show_bode_plot()));
    }
    // The flag tells the scale entries whether they belong to the |Z| plot (plot_amp) rather than
    // the phase plot.
    if (bode)
        plots::connect_axis_scale_entries(plots::add_axis_scale_menu(menu, plot), this, plot == ui->plot_amp);

    // On the Nyquist plot, the centre entry is "Center Each Axis" and goes to center_each_axis,
    // which fits all three EIS plots. Every other plot gets on_center_plot_clicked.
    const plots::plot_entries entries =
        plots::add_plot_entries(menu, plot, nyquist ? QStringLiteral("Center Each Axis") : QStringLiteral("Center"));
    connect(entries.centre, SIGNAL(triggered()), this, nyquist ? SLOT(center_each_axis()) : SLOT(on_center_plot_clicked()));
    connect(entries.set_range, SIGNAL(triggered()), this, SLOT(set_range_plot()));
    connect(entries.save, SIGNAL(triggered()), this, SLOT(on_button_save_figure_clicked()));
    connect(entries.legend, SIGNAL(triggered()), this, SLOT(show_legend()));
    connect(entries.grids, SIGNAL(triggered()), this, SLOT(show_lines()));
    connect(entries.remove_labels, SIGNAL(triggered()), this, SLOT(remove_all_labels()));

    // Only the amperometry plot offers the Y2 entry. Its label gives the opposite of the current
    // state, since show_secondary_axis flips it.
    if (plot == ui->plot_ampero) {
        QAction* right_axis = plots::add_plot_entry(
            menu, secondary_axis_shown ? QStringLiteral("Hide Y2 axis") : QStringLiteral("Show Y2 axis"), plot);
        connect(right_axis, SIGNAL(triggered()), this, SLOT(show_secondary_axis()));
    }

    plots::popup_plot_menu(menu, plot, pos);
    if (ui->zoom_select->isChecked())
        plot->setSelectionRectMode(QCP::srmZoom);
}

// Finds which of the six main plots the sending action belongs to, for slots that a plot's menu
// starts.
QCustomPlot* MainWindow::carried_plot() const
{
    return plots::carried_plot(sender(), {ui->plot_eis, ui->plot_amp, ui->plot_phase, ui->plot_volt, ui->plot_ampero,
                                          ui->plot_potentio});
}

// plot_eis's signals are blocked while the page changes, and the tab handler reruns so it sees the
// new Nyquist or Bode page.
void MainWindow::show_eis_page(int page)
{
    ui->plot_eis->blockSignals(true);
    ui->eis_window->setCurrentIndex(page);
    on_plot_tab_currentChanged(ui->plot_tab->currentIndex());
    ui->plot_eis->blockSignals(false);
}

void MainWindow::show_nyquist_plot() { show_eis_page(eis_views::nyquist); }
void MainWindow::show_bode_plot() { show_eis_page(eis_views::bode); }

void MainWindow::show_legend() { plots::toggle_legend(carried_plot()); }

void MainWindow::show_lines()
{
    QCustomPlot* plot = carried_plot();
    if (!plot)
        return;
    // toggle_grids returns the new state. That state is written into main_plot_style whichever
    // plot was toggled.
    const bool shown = plots::toggle_grids(plot);
    plots::record_grid_style(main_plot_style, shown);
    // The potential axis of the amperometry plot stays bare while hidden.
    if (plot == ui->plot_ampero && !secondary_axis_shown)
        plot->yAxis2->setTicks(false);
    // The replot comes after the Y2 ticks are reset, so a hidden potential axis never shows ticks.
    plot->replot();

    // Each main plot with a magnifier maps to its inset. The Bode plots have none and get nullptr.
    QCustomPlot* inset = plot == ui->plot_eis        ? ui->plot_eis_inset
                         : plot == ui->plot_volt     ? ui->plot_volt_inset
                         : plot == ui->plot_ampero   ? ui->plot_ampero_inset
                         : plot == ui->plot_potentio ? ui->plot_potentio_inset
                                                     : nullptr;
    // The inset shows the change at its next refill.
    if (inset) {
        inset->xAxis->grid()->setVisible(shown);
        inset->yAxis->grid()->setVisible(shown);
    }
}

// A sender that matches no main plot gives null, and then nothing is removed.
void MainWindow::remove_all_labels()
{
    if (QCustomPlot* plot = carried_plot())
        remove_labels(plot);
}

void MainWindow::remove_labels(QCustomPlot* the_plot)
{
    plots::remove_point_labels(the_plot);
}
