#pragma once
// The impedance-fit window: one EIS experiment on Nyquist, |Z| and phase plots
// of its own, seven circuit pictures with a parameter page each, and Fit,
// Simulate and Cancel. A top-level window that deletes itself when closed;
// the main window only keeps guarded pointers to its instances.
//
// The window is split over several files by concern: construction and the
// hand-over of the experiment here in eis_fit.cpp, circuit picking, fit and
// simulation in fit_window_circuits.cpp, the plot commands in
// fit_window_plots.cpp.

#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "fitting/fit_types.h"

class QCloseEvent;
class QCPAxis;
class QCPCurve;
class QCustomPlot;
class QEvent;
class QMouseEvent;
class QPoint;
struct eis_record;

QT_BEGIN_NAMESPACE
namespace Ui {
class eis_fit;
}
QT_END_NAMESPACE

class eis_fit : public QWidget {
    Q_OBJECT

    friend class tst_eis_fit;
    friend class tst_eis_fit_plots;

public:
    explicit eis_fit(QWidget* parent = nullptr);
    ~eis_fit() override;

    // Fits every model of the catalogue to the window's points and logs the
    // best one; the window itself is left as it is.
    void fit_all_models();

    // Give a curve on one of the window's plots the look of its kind and
    // label that plot's axes; each rescales its plot to its data, without a
    // replot. A null curve is ignored.
    void nyquist_plot(QCPCurve* curve);
    void plot_phase(QCPCurve* curve);
    void plot_amp(QCPCurve* curve);
    // Grid and sub-grid of the axis shown when hidden is false, hidden when it
    // is true; ticks and sub-ticks on either way.
    static void set_axis_grid(QCPAxis* axis, bool hidden);

public slots:
    // Takes the row of an EIS experiment in eis_records and copies its curves.
    void receiveExperiment(int row);

private slots:
    void on_sim_button_2_clicked();
    void on_nyquist_plot_customContextMenuRequested(QPoint pos);
    void center_plot_clicked();
    void show_legend();
    void mouseReleaseSignal(QMouseEvent* event);
    void mousePressSignal(QMouseEvent* event);
    void mouseMoveSignal(QMouseEvent* event);
    void set_range_plot();
    void save_figure();
    void show_lines();
    void show_nyquist_plot();
    void show_bode_plot();
    void on_plot_amp_customContextMenuRequested(QPoint pos);
    void on_plot_phase_customContextMenuRequested(QPoint pos);
    void amp_linear_plot();
    void amp_log_plot();
    void amp_semilogx_plot();
    void amp_semilogy_plot();
    void phase_linear_plot();
    void phase_log_plot();
    void phase_semilogx_plot();
    void phase_semilogy_plot();
    void on_sim_button_clicked();
    void on_fit_button_clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The experiment Fit and Simulate work on, or null (with the debug
    // message) when there is none or it has no frequencies.
    const eis_record* experiment_for_action();
    void clear_simulation();
    void replot_fit_plots();
    void show_context_menu(QCustomPlot* plot, const QPoint& pos);
    QCustomPlot* plot_of_sender() const;
    void set_axis_scales(QCustomPlot* plot, bool x_log, bool y_log);

    Ui::eis_fit* ui;

    bool legend_dragging = false;
    QPointF drag_offset;            // fractions of the axis rectangle
    QCustomPlot* dragged_plot = nullptr;

    std::vector<impedance_point> fit_points;  // the data the engine fits
    int fit_selected_row = -1;                // row in eis_records
    // The experiment's Nyquist curve in the main window when the row arrived:
    // it identifies the experiment if rows move after removals.
    QPointer<QCPCurve> experiment_curve;
    bool experiment_tracked = false;
    int fit_circuit_index = 0;                // selected circuit picture, 0 to 6

    QCPCurve* sim_curve_nyquist = nullptr;
    QCPCurve* sim_curve_amp = nullptr;
    QCPCurve* sim_curve_phase = nullptr;
};

// The common set-up of one fit plot.
void setup_fit_plot(eis_fit* window, QCustomPlot* plot);
// A blue copy of a main-window curve, with the look of the plot it comes
// from, on target; null when either is null. Does not replot.
QCPCurve* copy_experiment_curve(QCPCurve* source, QCustomPlot* target);
