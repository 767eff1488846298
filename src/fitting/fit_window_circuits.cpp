// The fit window's actions: picking a circuit picture, Fit and Simulate.

#include "fitting/eis_fit.h"

#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMouseEvent>

#include <qcustomplot.h>

#include "fitting/fit_engine.h"
#include "fitting/fit_window_rules.h"
#include "store/store_state.h"
#include "widgets/widget_scaling.h"
#include "ui_eis_fit.h"

namespace {

// A circuit's preview image (a Qt resource path) and its size before to_screen scales it for the
// display.
struct circuit_picture {
    const char* preview;
    int width;
    int height;
};

// Preview picture and size of each circuit index.
constexpr circuit_picture previews[] = {
    {":/new/prefix1/figures/resistor.png", 111, 61},
    {":/new/prefix1/figures/capacitor.png", 111, 61},
    {":/new/prefix1/figures/rc.png", 151, 91},
    {":/new/prefix1/figures/randles.png", 111, 61},
    {":/new/prefix1/figures/rq.png", 151, 91},
    {":/new/prefix1/figures/randl.png", 151, 91},
    {":/new/prefix1/figures/rand2.png", 151, 91},
};

// The red, thicker border marks the circuit frame picked in eventFilter; every other frame gets
// the plain style.
const QString selected_frame_style =
    QStringLiteral("QFrame{ border: 3px solid red;background-color: rgb(255, 255, 255); }");
const QString plain_frame_style =
    QStringLiteral("QFrame{ border: 1px solid black; background-color: rgb(255, 255, 255);}");

// Shows a value already split into a number and a unit choice. Setting the unit index after the
// number keeps the pair consistent in the field.
void write_field(QDoubleSpinBox* field, QComboBox* unit, fit_window::field_value shown)
{
    field->setValue(shown.value);
    unit->setCurrentIndex(shown.unit_index);
}

// Turns the shown number back into a value in base units, using the factor of the chosen unit
// entry.
double resistance_of(const QDoubleSpinBox* field, const QComboBox* unit)
{
    return field->value() * fit_window::resistance_factor(unit->currentIndex());
}

double capacitance_of(const QDoubleSpinBox* field, const QComboBox* unit)
{
    return field->value() * fit_window::capacitance_factor(unit->currentIndex());
}

// Runs fit_window::simulate over the given frequencies and fills the Nyquist, |Z| and phase
// curves. Each point's sort key is its index, so every curve keeps the order of the frequency list
// rather than being sorted by x, and set(..., true) declares the data already sorted by that key.
// The |Z| and phase curves are plotted against frequency.
void draw(QCPCurve* nyquist, QCPCurve* amp, QCPCurve* phase, const QList<double>& frequencies,
          const std::function<impedance(double)>& z)
{
    const std::vector<fit_window::simulated_point> points = fit_window::simulate(frequencies, z);
    QVector<QCPCurveData> n, a, p;
    n.reserve(static_cast<qsizetype>(points.size()));
    a.reserve(n.capacity());
    p.reserve(n.capacity());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double t = static_cast<double>(i);
        n.append(QCPCurveData(t, points[i].z_real, points[i].neg_z_imag));
        a.append(QCPCurveData(t, points[i].frequency, points[i].magnitude));
        p.append(QCPCurveData(t, points[i].frequency, points[i].phase));
    }
    nyquist->data()->set(n, true);
    amp->data()->set(a, true);
    phase->data()->set(p, true);
}

// The engine hands back fewer values than a model has when it had nothing
// usable to fit (every point at frequency 0, say).
bool has_params(const fit_result& result, std::size_t count)
{
    // A result with at least as many values as the caller reads is enough. Extra values are
    // ignored.
    if (result.params.size() >= count)
        return true;
    qDebug() << "No fit parameters for" << model_name(static_cast<circuit_model>(result.model));
    return false;
}

// The line under the buttons; empty by default.
void show_status(QLabel* label, const fit_window::fit_status& status = {})
{
    label->setText(status.text);
    label->setToolTip(status.tool_tip);
}

}  // namespace

// The frames are listed in the same order as previews and the stackedWidget pages, so one index
// selects all three. Objects other than these frames, and events other than a left press, return
// false so Qt handles them normally. Returning true consumes the press.
bool eis_fit::eventFilter(QObject* watched, QEvent* event)
{
    const QWidget* frames[] = {ui->res, ui->cap, ui->rc, ui->randles, ui->rq, ui->randl, ui->randl_2};
    int index = -1;
    for (int i = 0; i < 7; ++i)
        if (watched == frames[i])
            index = i;
    if (index < 0 || event->type() != QEvent::MouseButtonPress
        || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return false;

    // The picked index also decides which fitted model and which simulate case the Fit and
    // Simulate buttons use.
    fit_circuit_index = index;
    // The status line speaks of the last fit, which was of another circuit.
    show_status(ui->fit_status);
    QFrame* all[] = {ui->res, ui->cap, ui->rc, ui->randles, ui->rq, ui->randl, ui->randl_2};
    for (int i = 0; i < 7; ++i)
        all[i]->setStyleSheet(i == index ? selected_frame_style : plain_frame_style);
    ui->stackedWidget->setCurrentIndex(fit_circuit_index);

    const circuit_picture& picture = previews[index];
    ui->selected_circuit->setStyleSheet(QStringLiteral("image: url(%1);").arg(QLatin1String(picture.preview)));
    // Centres the preview in circuit_area, using its scaled size.
    const QSize size = to_screen(ui->selected_circuit, QSize(picture.width, picture.height));
    ui->selected_circuit->resize(size);
    ui->selected_circuit->move((ui->circuit_area->width() - size.width()) / 2,
                               (ui->circuit_area->height() - size.height()) / 2);
    return true;
}

// Finds the record that Fit and Simulate act on. An untracked window uses its selected row. A
// tracked window matches by Nyquist curve pointer and re-points fit_selected_row when the
// experiment has moved. If the tracked curve is gone, no record is found. Returns nullptr, and
// logs why, when there is no record or the record has no frequencies.
const eis_record* eis_fit::experiment_for_action()
{
    const eis_record* record = nullptr;
    const bool row_valid = fit_selected_row >= 0 && fit_selected_row < eis_records.size();
    if (!experiment_tracked) {
        if (row_valid)
            record = &eis_records[fit_selected_row];
    } else if (experiment_curve) {
        // Removals in the main window move rows; follow the experiment the
        // window shows rather than whatever now holds its old row.
        if (row_valid && eis_records[fit_selected_row].nyquist_curve == experiment_curve.data()) {
            record = &eis_records[fit_selected_row];
        } else {
            for (qsizetype i = 0; i < eis_records.size(); ++i) {
                if (eis_records[i].nyquist_curve == experiment_curve.data()) {
                    fit_selected_row = static_cast<int>(i);
                    record = &eis_records[i];
                    break;
                }
            }
        }
    }
    if (!record) {
        qDebug() << "No valid experiment selected";
        return nullptr;
    }
    // Without frequencies there is nothing to fit or simulate against.
    if (record->frequency.isEmpty()) {
        qDebug() << "No frequency data available";
        return nullptr;
    }
    return record;
}

// Clearing first means a failed fit or an unhandled circuit leaves no stale curve from an earlier
// action.
void eis_fit::clear_simulation()
{
    sim_curve_nyquist->data()->clear();
    sim_curve_amp->data()->clear();
    sim_curve_phase->data()->clear();
}

void eis_fit::replot_fit_plots()
{
    ui->nyquist_plot->replot(QCustomPlot::rpRefreshHint);
    ui->plot_amp->replot(QCustomPlot::rpRefreshHint);
    ui->plot_phase->replot(QCustomPlot::rpRefreshHint);
}

// Builds fit_points from the record, fits the model mapped from the picked circuit, then draws the
// fitted curve and writes the fitted values into that circuit's fields. Only three models are
// drawn. Other in-range models are still fitted and their status is shown.
void eis_fit::on_fit_button_clicked()
{
    const eis_record* record = experiment_for_action();
    if (!record)
        return;
    fit_points = fit_window::points_of(*record);
    clear_simulation();
    show_status(ui->fit_status);

    // No event is handled while the fit runs, so the record stays in place
    // for the whole slot.
    const QList<double>& f = record->frequency;
    // A circuit with no fitted model maps to a value outside the model range. That skips the fit,
    // leaves r at its defaults, and falls to the default case, so only the replot and recentring
    // happen.
    const circuit_model model = fit_window::fitted_model_of_circuit(fit_circuit_index);
    fit_result r;
    if (model < circuit_model_count) {
        r = fit_model(model, fit_points);
        show_status(ui->fit_status, fit_window::fit_status_of(r));
    }
    switch (model) {
    case circuit::rc_parallel: {
        if (!has_params(r, 2))
            break;
        // The fitted values come in the model's parameter order: R, then C.
        const double R = r.params[0], C = r.params[1];
        draw(sim_curve_nyquist, sim_curve_amp, sim_curve_phase, f,
             [=](double x) { return z_rc_parallel(x, R, C); });
        write_field(ui->rc_c1, ui->rc_c_box, fit_window::capacitance_field(C));
        write_field(ui->rc_r1, ui->rc_r_box, fit_window::resistance_field(R));
        break;
    }
    case circuit::randles: {
        if (!has_params(r, 3))
            break;
        const double Rs = r.params[0], Rct = r.params[1], Cdl = r.params[2];
        draw(sim_curve_nyquist, sim_curve_amp, sim_curve_phase, f,
             [=](double x) { return z_randles(x, Rs, Rct, Cdl); });
        write_field(ui->randles_c1, ui->randles_c1_box, fit_window::capacitance_field(Cdl));
        write_field(ui->randles_r2, ui->randles_r2_box, fit_window::resistance_field(Rct));
        write_field(ui->randles_r1, ui->randles_r1_box, fit_window::resistance_field(Rs));
        break;
    }
    case circuit::randles_cpe_warburg: {
        if (!has_params(r, 5))
            break;
        // The parameter order is Rs, Rct, Q, n, W. Q goes through capacitance_field, and n has no
        // unit, so it is written to its spin box as is.
        const double Rs = r.params[0], Rct = r.params[1], Q = r.params[2], n = r.params[3], W = r.params[4];
        ui->randles_cpe_n->setValue(n);
        write_field(ui->randles_cpe_r1, ui->randles_cpe_r1_box, fit_window::resistance_field(Rs));
        write_field(ui->randles_cpe_r2, ui->randles_cpe_r2_box, fit_window::resistance_field(Rct));
        write_field(ui->randles_cpe_w1, ui->randles_cpe_w1_box, fit_window::warburg_field(W));
        write_field(ui->randles_cpe_q1, ui->randles_cpe_q1_box, fit_window::capacitance_field(Q));
        draw(sim_curve_nyquist, sim_curve_amp, sim_curve_phase, f,
             [=](double x) { return z_randles_cpe_warburg(x, Rs, Rct, Q, n, W); });
        break;
    }
    default:
        break;
    }

    // The recentring below replots again, after fitting the axes to every visible experiment.
    replot_fit_plots();
    center_plot_clicked();
}

// Draws the curve of the picked circuit from the values typed into its fields, without fitting.
// Only the RC circuit (index 2) and the Randles circuit (index 3) are simulated. Any other index
// just clears the simulation and recentres.
void eis_fit::on_sim_button_clicked()
{
    const eis_record* record = experiment_for_action();
    if (!record)
        return;
    clear_simulation();

    const QList<double>& f = record->frequency;
    switch (fit_circuit_index) {
    case 2: {
        // R and C are converted to base units by their unit boxes before z_rc_parallel evaluates
        // them.
        const double R = resistance_of(ui->rc_r1, ui->rc_r_box);
        const double C = capacitance_of(ui->rc_c1, ui->rc_c_box);
        draw(sim_curve_nyquist, sim_curve_amp, sim_curve_phase, f,
             [=](double x) { return z_rc_parallel(x, R, C); });
        break;
    }
    case 3: {
        const double Rs = resistance_of(ui->randles_r1, ui->randles_r1_box);
        const double Rct = resistance_of(ui->randles_r2, ui->randles_r2_box);
        const double Cdl = capacitance_of(ui->randles_c1, ui->randles_c1_box);
        draw(sim_curve_nyquist, sim_curve_amp, sim_curve_phase, f,
             [=](double x) { return z_randles(x, Rs, Rct, Cdl); });
        break;
    }
    default:
        break;
    }

    replot_fit_plots();
    center_plot_clicked();
}
