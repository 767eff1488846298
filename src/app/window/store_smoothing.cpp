// Switching a voltammetry experiment between its raw and its smoothed
// current ("Show filtered" / "Show unfiltered" in the tree's menu). The curve,
// the analysis table and the Excel export follow the record's flag; the
// experiment file always keeps the raw current.

#include "app/mainwindow.h"

#include "app/working_state.h"
#include "instrument/live_curves.h"
#include "store/experiment_tree.h"
#include "store/smoothing.h"
#include "ui_mainwindow.h"

namespace {

template <class Record>
void switch_smoothing(Record* r, const Ui::MainWindow* ui)
{
    if (!r)
        return;
    r->show_filtered = !r->show_filtered;
    if (r->show_filtered)
        r->filtered = smooth_current(r->current);
    // In the units the boxes show, as the live handlers and the unit slots
    // draw voltammetry curves; the record keeps V and mA.
    const live::shown_unit x{plots::unit_box::volta_x, ui->volta_x_unit->currentIndex()};
    const live::shown_unit y{plots::unit_box::volta_y, ui->volta_y_unit->currentIndex()};
    live::set_curve_points(r->curve, r->potential, r->show_filtered ? r->filtered : r->current, x, y);
    ui->plot_volt->replot();
}

}  // namespace

void MainWindow::cv_show_filtered()
{
    switch_smoothing(find_experiment(ui->treeWidget->currentItem()).get<cv_record>(), ui);
}

void MainWindow::dpv_show_filtered()
{
    switch_smoothing(find_experiment(ui->treeWidget->currentItem()).get<dpv_record>(), ui);
}
