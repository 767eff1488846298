// The plot settings dialog: opening it from the toolbar and from the side
// panel, and applying the record its Apply sends back.
#include "app/mainwindow.h"

#include "app/form_pages.h"
#include "app/working_state.h"
#include "plots/plot_appearance.h"
#include "styling/plot_settings.h"
#include "ui_mainwindow.h"

void MainWindow::on_plot_settings_clicked()
{
    // A hidden dialog starts from main_plot_style on every tab, the EIS tab
    // included: Apply stores what the dialog holds into both styles, so what
    // it shows must be the style every other plot's new curves take, or one
    // change of the legend on the EIS tab would give them the EIS plots'
    // markers. A visible dialog keeps whatever the user has entered and only
    // comes to the front. The dialog is not asked to send the style straight
    // back: applied again, it would restyle the current plots although
    // nothing was chosen, and Cancel could not undo that.
    if (!plot_settings_dialog->isVisible())
        emit plot_settings_signal2(main_plot_style, false);
    plot_settings_dialog->show();
    plot_settings_dialog->raise();
    plot_settings_dialog->activateWindow();
}

void MainWindow::on_button_settings_clicked() { on_plot_settings_clicked(); }

void MainWindow::plot_settings_slot(plot_info plot_data)
{
    main_plot_style = plot_data;
    eis_plot_style = plot_data;

    // On the analysis tab there is no plot to style; the records are stored
    // all the same and reach the plots with the next Apply on a plot tab.
    QCustomPlot* plot = current_plot();
    if (!plot)
        return;
    plots::apply_plot_info(plot, plot_data);

    switch (ui->plot_tab->currentIndex()) {
    case plot_tabs::eis:
        for (const eis_record& r : eis_records) {
            if (!r.nyquist_curve)
                continue;
            plots::restyle_curve(r.nyquist_curve, plot_data);
            // The three curves of an experiment share one line and marker.
            for (QCPCurve* c : {r.magnitude_curve, r.phase_curve}) {
                if (!c)
                    continue;
                c->setPen(r.nyquist_curve->pen());
                c->setLineStyle(QCPCurve::lsLine);
                c->setScatterStyle(r.nyquist_curve->scatterStyle());
            }
        }
        break;
    case plot_tabs::voltammetry:
        for (const cv_record& r : cv_records)
            plots::restyle_curve(r.curve, plot_data);
        for (const dpv_record& r : dpv_records)
            plots::restyle_curve(r.curve, plot_data);
        break;
    case plot_tabs::amperometry:
        for (const ampero_record& r : ampero_records)
            plots::restyle_curve(r.curve, plot_data);
        break;
    case plot_tabs::potentiometry:
        for (const potentio_record& r : potentio_records)
            plots::restyle_curve(r.curve, plot_data);
        break;
    default:
        break;
    }
    plot->replot();
}
