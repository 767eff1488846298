// Fitting the axis ranges of the visible tab to the data it shows.

#include "app/mainwindow.h"

#include <cmath>

#include "app/form_pages.h"
#include "app/window/plot_centring.h"
#include "app/working_state.h"
#include "plots/axis_ranges.h"
#include "plots/fast_curve.h"
#include "plots/point_summary.h"
#include "plots/plot_units.h"
#include "ui_mainwindow.h"

using plots::extremes;

namespace {

bool is_log(const QCPAxis* axis) { return axis->scaleType() == QCPAxis::stLogarithmic; }

// The extremes of a curve's points, kept as they arrive: a run's tick does
// not read every point again.
void collect(const QCPCurve* curve, extremes* keys, extremes* values)
{
    plots::curve_extremes(curve, keys, values);
}

void set_selection_rect(std::initializer_list<QCustomPlot*> plots, QCP::SelectionRectMode mode)
{
    for (QCustomPlot* p : plots)
        p->setSelectionRectMode(mode);
}

}  // namespace

// One pass over the data: the left-axis curves give the x and y ranges; on
// the amperometry plot the x axis then also covers the right-axis potential
// curves, which alone give the right axis.
void fit_plot_ranges(QCustomPlot* plot, QCPAxis* right)
{
    extremes keys, values, all_keys, right_values;
    for (int i = 0; i < plot->plottableCount(); ++i) {
        auto* curve = qobject_cast<QCPCurve*>(plot->plottable(i));
        if (!curve || !curve->visible())
            continue;
        if (right && curve->valueAxis() == right) {
            collect(curve, &all_keys, &right_values);
        } else {
            collect(curve, &keys, &values);
            if (right)
                collect(curve, &all_keys, nullptr);
        }
    }
    plots::set_axis_range(plot->xAxis, plots::margin_rule_a(keys));
    plots::set_axis_range(plot->yAxis, plots::margin_rule_a(values));
    if (right) {
        plots::set_axis_range(plot->xAxis, plots::margin_rule_a(all_keys));
        plots::set_axis_range(right, plots::margin_rule_a(right_values));
    }
}

// The redraw tick of a run: the results line takes the newest frame's values
// (the handlers only note them) and the current plot is centred and redrawn.
void MainWindow::redraw_all()
{
    show_results_line();
    on_center_plot_clicked();
}

void MainWindow::on_center_plot_clicked()
{
    QCustomPlot* plot = current_plot();
    if (!plot)
        return;
    const QCP::SelectionRectMode rubber_band = ui->zoom_select->isChecked() ? QCP::srmZoom : QCP::srmNone;
    const int tab = ui->plot_tab->currentIndex();

    if (tab != plot_tabs::eis) {
        plot->setSelectionRectMode(QCP::srmNone);
        fit_plot_ranges(plot, tab == plot_tabs::amperometry ? ui->plot_ampero->yAxis2 : nullptr);
        plot->replot(QCustomPlot::rpQueuedReplot);  // coalesced, see replot_all
        plot->setSelectionRectMode(rubber_band);
    } else {
        const double fy = plots::ohm_unit_factor(ui->nyquist_y_unit->currentIndex());
        const double fx = plots::ohm_unit_factor(ui->nyquist_x_unit->currentIndex());
        const double ff = plots::frequency_unit_factor(ui->bode_x_unit->currentIndex());
        const double fb = plots::ohm_unit_factor(ui->bode_y_unit->currentIndex());
        set_selection_rect({ui->plot_eis, ui->plot_amp, ui->plot_phase}, QCP::srmNone);

        extremes f, z, p, x, y;
        for (const eis_record& r : eis_records) {
            if (!r.nyquist_curve || !r.nyquist_curve->visible())
                continue;
            const qsizetype n = r.frequency.size();
            // Rebuild the shown Nyquist points from the stored values, reusing
            // the curve (an inset may share its data).
            const qsizetype nyquist_n = std::min({n, r.z_real.size(), r.neg_z_imag.size()});
            QVector<double> t(nyquist_n), keys(nyquist_n), values(nyquist_n);
            for (qsizetype j = 0; j < nyquist_n; ++j) {
                t[j] = static_cast<double>(j);
                keys[j] = r.z_real.at(j) / fx;
                values[j] = r.neg_z_imag.at(j) / fy;
            }
            r.nyquist_curve->data()->clear();
            r.nyquist_curve->addData(t, keys, values, true);
            plots::points_rewritten(r.nyquist_curve);

            for (qsizetype k = 0; k < n; ++k) {
                f.add(r.frequency.at(k) / ff);
                if (k < r.z_magnitude.size())
                    z.add(r.z_magnitude.at(k) / fb);
                if (k < r.phase.size())
                    p.add(r.phase.at(k));
                if (k < nyquist_n) {
                    x.add(keys.at(k));
                    y.add(values.at(k));
                }
            }
        }

        auto frequency_range = [&](const QCPAxis* axis) {
            return is_log(axis) ? plots::log_rule(f) : plots::margin_rule_b(f);
        };
        plots::set_axis_range(ui->plot_amp->xAxis, frequency_range(ui->plot_amp->xAxis));
        plots::set_axis_range(ui->plot_amp->yAxis,
                              is_log(ui->plot_amp->yAxis) ? plots::log_rule(z) : plots::margin_rule_b(z));
        plots::set_axis_range(ui->plot_phase->xAxis, frequency_range(ui->plot_phase->xAxis));
        if (is_log(ui->plot_phase->yAxis)) {
            // Phases are mostly negative: the log axis shows their magnitudes.
            if (!p.empty())
                plots::set_axis_range(ui->plot_phase->yAxis, plots::log_rule(std::fabs(p.min), std::fabs(p.max)));
        } else {
            plots::set_axis_range(ui->plot_phase->yAxis, plots::margin_rule_b(p));
        }
        if (!x.empty() && !y.empty()) {
            const plots::nyquist_ranges r = plots::equal_ohm_ranges(x, y, fx, fy);
            plots::set_axis_range(ui->plot_eis->xAxis, r.x);
            plots::set_axis_range(ui->plot_eis->yAxis, r.y);
        }

        for (QCustomPlot* p : {ui->plot_eis, ui->plot_amp, ui->plot_phase})
            p->replot(QCustomPlot::rpQueuedReplot);
        if (rubber_band == QCP::srmZoom)
            set_selection_rect({ui->plot_amp, ui->plot_phase, ui->plot_eis}, QCP::srmZoom);
    }

    // The inset maps its frame through the plot's axes, which take their new
    // margins only when the queued replot above has run: follow it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (ui->inset->isChecked())
                update_current_inset();
        },
        Qt::QueuedConnection);
}

void MainWindow::center_each_axis()
{
    set_selection_rect({ui->plot_eis, ui->plot_amp, ui->plot_phase}, QCP::srmNone);
    if (ui->plot_eis->plottableCount() == 0)
        return;

    extremes amp_keys, amp_values, phase_keys, phase_values, eis_keys, eis_values;
    for (int i = 0; i < ui->plot_eis->plottableCount(); ++i) {
        auto* amp = i < ui->plot_amp->plottableCount() ? qobject_cast<QCPCurve*>(ui->plot_amp->plottable(i)) : nullptr;
        if (!amp)
            continue;
        collect(amp, &amp_keys, &amp_values);
        if (i < ui->plot_phase->plottableCount())
            if (auto* phase = qobject_cast<QCPCurve*>(ui->plot_phase->plottable(i)))
                collect(phase, &phase_keys, &phase_values);
        if (auto* nyquist = qobject_cast<QCPCurve*>(ui->plot_eis->plottable(i)))
            collect(nyquist, &eis_keys, &eis_values);
    }

    // Rule A first; a logarithmic axis then takes the log rule, when usable.
    auto rescale = [](QCustomPlot* plot, const extremes& keys, const extremes& values) {
        plots::set_axis_range(plot->xAxis, plots::margin_rule_a(keys));
        plots::set_axis_range(plot->yAxis, plots::margin_rule_a(values));
        if (is_log(plot->xAxis))
            plots::set_axis_range(plot->xAxis, plots::log_rule(keys));
        if (is_log(plot->yAxis))
            plots::set_axis_range(plot->yAxis, plots::log_rule(values));
        plot->replot();
    };
    rescale(ui->plot_amp, amp_keys, amp_values);
    if (ui->zoom_select->isChecked())
        set_selection_rect({ui->plot_amp, ui->plot_phase, ui->plot_eis}, QCP::srmZoom);
    rescale(ui->plot_phase, phase_keys, phase_values);

    plots::set_axis_range(ui->plot_eis->xAxis, plots::margin_rule_a(eis_keys));
    plots::set_axis_range(ui->plot_eis->yAxis, plots::margin_rule_a(eis_values));
    ui->plot_eis->replot();
}
