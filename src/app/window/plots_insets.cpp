// Magnified insets: a magnifier frame over a main plot marks a region, the
// inset plot beside it shows the plot's visible curves in that region.

#include "app/mainwindow.h"

#include "app/form_pages.h"
#include "app/window/plot_tab_views.h"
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
    const plot_tab_view view = view_of_tab(ui, ui->plot_tab->currentIndex());
    if (view.frame)
        plots::update_inset(view.frame, view.framed, view.inset);
}
