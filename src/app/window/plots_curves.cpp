// Looks of new curves from the stored plot appearance records.

#include "app/mainwindow.h"

#include "app/form_pages.h"
#include "app/working_state.h"
#include "plots/plot_appearance.h"
#include "ui_mainwindow.h"

namespace {


}  // namespace

void MainWindow::apply_curve_style(QCPCurve* curve)
{
    // Voltammetry curves are dense sweeps and start without markers; the
    // other techniques start with markers of size 10, whatever is stored.
    const int size = ui->plot_tab->currentIndex() == plot_tabs::voltammetry ? 0 : 10;
    plots::style_curve(curve, plots::look_of(main_plot_style), size);
}

void MainWindow::apply_eis_curve_style(QCPCurve* curve)
{
    const int size = ui->plot_tab->currentIndex() == plot_tabs::voltammetry ? 0 : eis_plot_style.curve_marker_size;
    plots::style_curve(curve, plots::look_of(eis_plot_style), size);
}
