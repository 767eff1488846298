// The plot settings dialog: opening it from the toolbar and from the side
// panel, and applying the record its Apply sends back.
#include "app/mainwindow.h"

#include "app/form_pages.h"
#include "app/working_state.h"
#include "plots/plot_appearance.h"
#include "plots/plot_commands.h"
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

namespace {

template <class Record>
void restyle(const Record& r, const plot_info& plot_data)
{
    plots::restyle_curve(r.curve, plot_data);
}

void restyle(const eis_record& r, const plot_info& plot_data)
{
    if (!r.nyquist_curve)
        return;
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

}  // namespace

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

    // The records of the lists the tab shows.
    const int tab = ui->plot_tab->currentIndex();
    for (technique_id technique : record_lists) {
        if (plot_tab_of_records(technique) != tab)
            continue;
        with_record_type(technique, [&plot_data]<class Record>(std::type_identity<Record>) {
            for (const Record& r : records_of<Record>())
                restyle(r, plot_data);
        });
    }
    // At start-up the style is applied before the window is shown.
    plots::replot_unless_first_show_pending(plot);
}
