// The unit boxes below the plots and the plot tab change. Every unit slot
// recomputes the shown values from the records, so the curves never drift
// however often the units change.

#include "app/mainwindow.h"

#include "app/form_pages.h"
#include "app/window/plot_tab_views.h"
#include "app/working_state.h"
#include "plots/curve_rewrite.h"
#include "plots/plot_units.h"
#include "ui_mainwindow.h"

using plots::unit_box;

namespace {

// The closure keeps only the box and the chosen index, and each call converts one stored record
// value; a rewrite therefore always starts from the record's own list, never from the numbers the
// curve shows now.
plots::conversion converter(unit_box box, int index)
{
    return [box, index](double stored) { return plots::shown_value(box, index, stored); };
}

// The title is built from the text the combo shows after the change, so it names the unit just
// chosen.
QString label_for(unit_box box, const QComboBox* combo)
{
    return plots::axis_label(box, combo->currentText());
}

// The potential half of a switch-mode run: the potentiometry record made
// with the same name at the same moment as the amperometry record.
const potentio_record* switch_partner(const ampero_record& r)
{
    // A pair needs both the name and the date to match, so two runs that share a name but not a
    // moment are not paired; the first match wins, and nullptr means the run has no potential
    // half.
    for (const potentio_record& p : potentio_records)
        if (p.name == r.name && p.date == r.date)
            return &p;
    return nullptr;
}

// The voltammetry record whose curve this is: CV first, then DPV.
template <typename Fn>
void with_volt_record(const QCPCurve* curve, Fn fn)
{
    // A curve found in neither list leaves fn uncalled and keeps its points. When show_filtered is
    // set, fn gets the filtered list, so the y rewrite converts what the curve actually draws.
    for (const cv_record& r : cv_records)
        if (r.curve == curve) {
            fn(r.potential, r.show_filtered ? r.filtered : r.current);
            return;
        }
    for (const dpv_record& r : dpv_records)
        if (r.curve == curve) {
            fn(r.potential, r.show_filtered ? r.filtered : r.current);
            return;
        }
}

}  // namespace

void MainWindow::on_nyquist_x_unit_currentIndexChanged(int index)
{
    const auto convert = converter(unit_box::nyquist_x, index);
    for (const eis_record& r : eis_records)
        plots::rewrite_keys(r.nyquist_curve, r.z_real, convert);
    ui->plot_eis->xAxis->setLabel(label_for(unit_box::nyquist_x, ui->nyquist_x_unit));
    on_center_plot_clicked();
}

void MainWindow::on_nyquist_y_unit_currentIndexChanged(int index)
{
    const auto convert = converter(unit_box::nyquist_y, index);
    for (const eis_record& r : eis_records)
        plots::rewrite_values(r.nyquist_curve, r.neg_z_imag, convert);
    ui->plot_eis->yAxis->setLabel(label_for(unit_box::nyquist_y, ui->nyquist_y_unit));
    on_center_plot_clicked();
}

void MainWindow::on_bode_x_unit_currentIndexChanged(int index)
{
    const auto convert = converter(unit_box::bode_x, index);
    for (const eis_record& r : eis_records) {
        // The magnitude and phase curves share the frequency list, so one converter rewrites the
        // keys of both.
        plots::rewrite_keys(r.magnitude_curve, r.frequency, convert);
        plots::rewrite_keys(r.phase_curve, r.frequency, convert);
    }
    // The label is built once and set on both Bode plots, because one box sets the unit of both x
    // axes.
    const QString label = label_for(unit_box::bode_x, ui->bode_x_unit);
    ui->plot_amp->xAxis->setLabel(label);
    ui->plot_phase->xAxis->setLabel(label);
    ui->plot_amp->replot(QCustomPlot::rpQueuedReplot);  // once, with the centring's
    on_center_plot_clicked();
}

void MainWindow::on_bode_y_unit_currentIndexChanged(int index)
{
    const auto convert = converter(unit_box::bode_y, index);
    // Only the magnitude curve follows this box; the phase curve stays in degrees.
    for (const eis_record& r : eis_records)
        plots::rewrite_values(r.magnitude_curve, r.z_magnitude, convert);
    ui->plot_amp->yAxis->setLabel(label_for(unit_box::bode_y, ui->bode_y_unit));
    on_center_plot_clicked();
}

void MainWindow::on_volta_x_unit_currentIndexChanged(int index)
{
    const auto convert = converter(unit_box::volta_x, index);
    // The plot's plottables are walked instead of the record lists. Each QCPCurve is matched back
    // to its CV or DPV record, and plottables of other types are skipped.
    for (int i = 0; i < ui->plot_volt->plottableCount(); ++i) {
        auto* curve = qobject_cast<QCPCurve*>(ui->plot_volt->plottable(i));
        if (!curve)
            continue;
        with_volt_record(curve, [&](const QList<double>& potential, const QList<double>&) {
            plots::rewrite_keys(curve, potential, convert);
        });
    }
    ui->plot_volt->xAxis->setLabel(label_for(unit_box::volta_x, ui->volta_x_unit));
    on_center_plot_clicked();
}

void MainWindow::on_volta_y_unit_currentIndexChanged(int index)
{
    const auto convert = converter(unit_box::volta_y, index);
    for (int i = 0; i < ui->plot_volt->plottableCount(); ++i) {
        auto* curve = qobject_cast<QCPCurve*>(ui->plot_volt->plottable(i));
        if (!curve)
            continue;
        // Example: with 100 potentials and 102 currents, mid(0, 100) passes 100 values, so keys
        // and values stay pairs; a shorter current list is passed whole.
        with_volt_record(curve, [&](const QList<double>& potential, const QList<double>& current) {
            // Points are rewritten while the potential list has an entry too.
            plots::rewrite_values(curve, current.mid(0, potential.size()), convert);
        });
    }
    ui->plot_volt->yAxis->setLabel(label_for(unit_box::volta_y, ui->volta_y_unit));
    on_center_plot_clicked();
}

void MainWindow::on_ampero_x_unit_currentIndexChanged(int index)
{
    const auto convert = converter(unit_box::ampero_x, index);
    for (const ampero_record& r : ampero_records) {
        // A switch-mode current curve holds a gap point at the time of every
        // potential point of the run; those times are its partner's.
        const potentio_record* partner = switch_partner(r);
        // With no partner an empty list is passed, so r.time alone gives the keys.
        plots::rewrite_gapped_keys(r.curve, r.time, partner ? partner->time : QList<double>{}, convert);
    }
    // The potential curves on the right axis share the time axis: they follow
    // the unit too, or both halves of a switch-mode run would drift apart.
    for (const potentio_record& r : potentio_records)
        plots::rewrite_keys(r.ampero_curve, r.time, convert);
    ui->plot_ampero->xAxis->setLabel(label_for(unit_box::ampero_x, ui->ampero_x_unit));
    on_center_plot_clicked();
}

void MainWindow::on_ampero_y_unit_currentIndexChanged(int index)
{
    const auto convert = converter(unit_box::ampero_y, index);
    // The gapped form is used here too, because the curve holds gap points besides the values in
    // r.current. The potential curves on the right axis are left alone.
    for (const ampero_record& r : ampero_records)
        plots::rewrite_gapped_values(r.curve, r.current, convert);
    ui->plot_ampero->yAxis->setLabel(label_for(unit_box::ampero_y, ui->ampero_y_unit));
    on_center_plot_clicked();
}

void MainWindow::on_potentio_x_unit_currentIndexChanged(int index)
{
    const auto convert = converter(unit_box::potentio_x, index);
    for (const potentio_record& r : potentio_records)
        plots::rewrite_keys(r.curve, r.time, convert);
    ui->plot_potentio->xAxis->setLabel(label_for(unit_box::potentio_x, ui->potentio_x_unit));
    on_center_plot_clicked();
}

void MainWindow::on_potentio_y_unit_currentIndexChanged(int index)
{
    const auto convert = converter(unit_box::potentio_y, index);
    for (const potentio_record& r : potentio_records)
        plots::rewrite_values(r.curve, r.potential, convert);
    ui->plot_potentio->yAxis->setLabel(label_for(unit_box::potentio_y, ui->potentio_y_unit));
    on_center_plot_clicked();
}

void MainWindow::on_plot_tab_currentChanged(int index)
{
    // Enabled first, so leaving the analysis tab turns the boxes back on; only the analysis branch
    // below turns them off again.
    ui->units_widget->setEnabled(true);
    const plot_tab_view view = view_of_tab(ui, index);
    // A tab whose unit_page is negative leaves the stack on the page it showed before.
    if (view.unit_page >= 0)
        ui->units_widget->setCurrentIndex(view.unit_page);
    if (index == plot_tabs::amperometry) {
        if (secondary_axis_shown)
            ui->plot_ampero->yAxis2->setLabel(QStringLiteral("Potential (mV)"));
        // Queues a replot of every plot, not only the amperometry plot.
        replot_all();
    } else if (index == plot_tabs::analysis) {
        ui->units_widget->setEnabled(false);
        QComboBox* list = ui->combo_data_list;
        // Blocked so that clear and each addItem fire no currentIndexChanged; the handler is
        // called directly once the list is full.
        list->blockSignals(true);
        list->clear();
        for (technique_id technique : record_lists) {
            with_record_type(technique, [list]<class Record>(std::type_identity<Record>) {
                for (const Record& r : records_of<Record>())
                    list->addItem(QIcon(), r.item ? r.item->text(0) : QString());
            });
        }
        // Called with 0 even when the list is empty.
        on_combo_data_list_currentIndexChanged(0);
        list->blockSignals(false);
    }
    if (index != plot_tabs::analysis) {
        // The pointer tool acts only on current_plot, so it is applied again to the plot the new
        // tab shows.
        if (ui->zoom_select->isChecked())
            on_zoom_select_clicked();
        else
            on_zoom_hand_clicked();
    }
    // Unblocks the signals of every child widget of the window, whatever blocked them.
    for (QWidget* w : findChildren<QWidget*>())
        w->blockSignals(false);
}
