// Magnified insets: a magnifier frame over a main plot marks a region, the
// inset plot beside it shows the plot's visible curves in that region.

#include "app/mainwindow.h"

#include "app/form_pages.h"
#include "plots/insets.h"
#include "ui_mainwindow.h"

void MainWindow::on_inset_clicked()
{
    if (!current_plot())
        return;
    const bool shown = ui->inset->isChecked();
    // Showing a magnifier frame sends it a Show event, upon which the event
    // filter fills its inset.
    for (QWidget* w : {static_cast<QWidget*>(ui->eis_inset_frame), static_cast<QWidget*>(ui->eis_frame),
                       static_cast<QWidget*>(ui->volt_inset_frame), static_cast<QWidget*>(ui->volt_frame),
                       static_cast<QWidget*>(ui->ampero_inset_frame), static_cast<QWidget*>(ui->ampero_frame),
                       static_cast<QWidget*>(ui->potentio_inset_frame), static_cast<QWidget*>(ui->potentio_frame)})
        w->setVisible(shown);
}

void MainWindow::update_current_inset()
{
    switch (ui->plot_tab->currentIndex()) {
    case plot_tabs::eis:
        plots::update_inset(ui->eis_frame, ui->plot_eis, ui->plot_eis_inset);
        break;
    case plot_tabs::voltammetry:
        plots::update_inset(ui->volt_frame, ui->plot_volt, ui->plot_volt_inset);
        break;
    case plot_tabs::amperometry:
        plots::update_inset(ui->ampero_frame, ui->plot_ampero, ui->plot_ampero_inset);
        break;
    case plot_tabs::potentiometry:
        plots::update_inset(ui->potentio_frame, ui->plot_potentio, ui->plot_potentio_inset);
        break;
    default:
        break;
    }
}
