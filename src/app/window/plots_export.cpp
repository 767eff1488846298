// Saving a plot as PNG or PDF, exact axis ranges, and recolouring the curves
// of the selected experiment.

#include "app/mainwindow.h"

#include <QAction>

#include "app/working_state.h"
#include "plots/curve_colours.h"
#include "plots/plot_commands.h"
#include "store/experiment_names.h"
#include "store/experiment_tree.h"
#include "widgets/dialogs.h"
#include "ui_mainwindow.h"

void MainWindow::on_button_save_figure_clicked()
{
    // A menu entry names its plot; the toolbar button means the current one.
    plots::save_png(qobject_cast<QAction*>(sender()) ? carried_plot() : current_plot(), this);
}

void MainWindow::on_button_export_pdf_clicked() { plots::save_pdf(current_plot(), this); }

void MainWindow::set_range_plot() { plots::ask_axis_range(carried_plot(), this); }

void MainWindow::set_color()
{
    if (eis_records.isEmpty() && cv_records.isEmpty() && dpv_records.isEmpty() && ampero_records.isEmpty()
        && potentio_records.isEmpty())
        return;
    // A branch row or no current item has nothing to recolour: no question.
    if (experiment_curves(ui->treeWidget->currentItem()).isEmpty())
        return;

    dialogs::set_custom_colors(default_plot_palette);
    const QColor chosen = dialogs::color(QColor(), nullptr, QStringLiteral("Choose a Color"));
    if (!chosen.isValid())
        return;

    // Looked up again: data of a running measurement may have arrived while
    // the dialog was open.
    QTreeWidgetItem* item = ui->treeWidget->currentItem();
    const QList<QCPCurve*> curves = experiment_curves(item);
    if (curves.isEmpty())
        return;
    const QColor colour(chosen.red(), chosen.green(), chosen.blue());
    for (QCPCurve* curve : curves)
        plots::recolour_curve(curve, colour);
    item->setData(0, Qt::UserRole, indicator_style_sheet(colour));
    replot_all();
}
