/*
 * Maps a plot_tab index to the widgets of that tab, and a unit_box to its combo box. view_of_tab
 * builds one table in plot_tabs order and reads the row for the tab. On the EIS tab, eis_window's
 * page decides the plot: the Nyquist plot_eis or the |Z| plot_amp. The magnifier still lies over
 * plot_eis on either page. unit_combo is a plain switch.
 */
#include "app/window/plot_tab_views.h"

#include "app/form_pages.h"
#include "ui_mainwindow.h"

#include <iterator>

// The table below is indexed directly by tab, so these values are pinned; reordering plot_tabs
// stops the build instead of showing the wrong widgets.
static_assert(plot_tabs::eis == 0 && plot_tabs::voltammetry == 1 && plot_tabs::amperometry == 2
              && plot_tabs::potentiometry == 3);

plot_tab_view view_of_tab(const Ui::MainWindow* ui, int tab)
{
    const bool nyquist = ui->eis_window->currentIndex() == eis_views::nyquist;
    // In the order of plot_tabs.
    const plot_tab_view views[] = {
        {nyquist ? ui->plot_eis : ui->plot_amp, ui->plot_eis, ui->eis_frame, ui->plot_eis_inset,
         nyquist ? unit_pages::nyquist : unit_pages::bode},
        {ui->plot_volt, ui->plot_volt, ui->volt_frame, ui->plot_volt_inset, unit_pages::voltammetry},
        {ui->plot_ampero, ui->plot_ampero, ui->ampero_frame, ui->plot_ampero_inset, unit_pages::amperometry},
        {ui->plot_potentio, ui->plot_potentio, ui->potentio_frame, ui->plot_potentio_inset, unit_pages::potentiometry},
    };
    // The analysis tab (4), -1 or any other index gets the default view: every pointer null and
    // unit page -1.
    if (tab < 0 || tab >= static_cast<int>(std::size(views)))
        return {};
    return views[tab];
}

QComboBox* unit_combo(const Ui::MainWindow* ui, plots::unit_box box)
{
    using plots::unit_box;
    switch (box) {
    case unit_box::nyquist_x: return ui->nyquist_x_unit;
    case unit_box::nyquist_y: return ui->nyquist_y_unit;
    case unit_box::bode_x: return ui->bode_x_unit;
    case unit_box::bode_y: return ui->bode_y_unit;
    case unit_box::volta_x: return ui->volta_x_unit;
    case unit_box::volta_y: return ui->volta_y_unit;
    case unit_box::ampero_x: return ui->ampero_x_unit;
    case unit_box::ampero_y: return ui->ampero_y_unit;
    case unit_box::potentio_x: return ui->potentio_x_unit;
    case unit_box::potentio_y: return ui->potentio_y_unit;
    }
    // Reached only for a value outside the listed enumerators.
    return nullptr;
}
