#pragma once
// Stand-ins for what the fit window reads of the main window: the three EIS
// plots with their looks, and experiments in eis_records whose curves sit on
// those plots. Synthetic spectra come from the circuit models.

#include "app/working_state.h"
#include "fit_test_support.h"
#include "fitting/circuit_models.h"

#include <QGuiApplication>
#include <memory>
#include <vector>

#include <qcustomplot.h>

namespace fit_window_test {

constexpr double pi = 3.141592653589793;

// 1 MHz down to 1 mHz, ten points a decade: wide enough for every fitted model.
inline std::vector<double> wide_sweep()
{
    return fit_test::log_sweep(1e6, 1e-3, 91);
}

struct main_plots {
    std::unique_ptr<QCustomPlot> eis = std::make_unique<QCustomPlot>();
    std::unique_ptr<QCustomPlot> amp = std::make_unique<QCustomPlot>();
    std::unique_ptr<QCustomPlot> phase = std::make_unique<QCustomPlot>();

    main_plots()
    {
        eis->xAxis->setLabel("Z' (Ohm)");
        eis->yAxis->setLabel("-Z\" (Ohm)");
        amp->xAxis->setLabel("Frequency (Hz)");
        amp->yAxis->setLabel("|Z| (Ohm)");
        phase->xAxis->setLabel("Frequency (Hz)");
        phase->yAxis->setLabel("Phase (Degree)");
        // The main window starts its Bode plots log-log and semi-log x.
        amp->xAxis->setScaleType(QCPAxis::stLogarithmic);
        amp->yAxis->setScaleType(QCPAxis::stLogarithmic);
        phase->xAxis->setScaleType(QCPAxis::stLogarithmic);
        for (QCustomPlot* p : {eis.get(), amp.get(), phase.get()}) {
            p->legend->setVisible(true);
            p->legend->setBrush(QBrush(QColor(250, 250, 200)));
            p->legend->setBorderPen(QPen(Qt::darkGreen, 3));
            p->legend->setFont(QFont("Arial", 20));
            p->xAxis->grid()->setPen(QPen(Qt::gray, 1, Qt::DotLine));
        }
    }
    ~main_plots() { reset_working_state(); }
};

// Appends an experiment with the spectrum of z over the frequencies and its
// three curves (the main window's are red, drawn with markers); the curves
// hold Z' and -Z'' divided by ohm_unit, as the main window shows them in
// other units. Returns its row.
inline int add_experiment(main_plots& plots, const QString& name, const std::vector<double>& frequencies,
                          const std::function<impedance(double)>& z, double ohm_unit = 1.0)
{
    eis_record r;
    r.name = name;
    r.date = "2026-01-02 03:04:05";
    for (double f : frequencies) {
        const impedance v = z(f);
        r.frequency.append(f);
        r.z_real.append(v.real());
        r.neg_z_imag.append(-v.imag());
        r.z_magnitude.append(std::abs(v));
        r.phase.append(std::atan2(v.imag(), v.real()) * 180.0 / pi);
    }
    auto curve_on = [&](QCustomPlot* p) {
        auto* c = new QCPCurve(p->xAxis, p->yAxis);
        c->setName(name);
        c->setPen(QPen(Qt::red, 3, Qt::DashDotLine));
        c->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDiamond, QColor(Qt::red), 9));
        c->setLineStyle(QCPCurve::lsLine);
        return c;
    };
    r.nyquist_curve = curve_on(plots.eis.get());
    r.magnitude_curve = curve_on(plots.amp.get());
    r.phase_curve = curve_on(plots.phase.get());
    for (qsizetype i = 0; i < r.frequency.size(); ++i) {
        r.nyquist_curve->addData(i, r.z_real[i] / ohm_unit, r.neg_z_imag[i] / ohm_unit);
        r.magnitude_curve->addData(i, r.frequency[i], r.z_magnitude[i] / ohm_unit);
        r.phase_curve->addData(i, r.frequency[i], r.phase[i]);
    }
    eis_records.append(r);
    return static_cast<int>(eis_records.size() - 1);
}

// Removes an experiment as the main window does: its curves go with it.
inline void remove_experiment(main_plots& plots, int row)
{
    const eis_record r = eis_records.takeAt(row);
    plots.eis->removePlottable(r.nyquist_curve);
    plots.amp->removePlottable(r.magnitude_curve);
    plots.phase->removePlottable(r.phase_curve);
}

// Every test starts without a forced cursor, whatever closed windows left.
inline void drop_override_cursors()
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

}  // namespace fit_window_test
