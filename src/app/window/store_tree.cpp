// The experiment tree: showing and hiding experiments by their check boxes,
// renaming their curves with their items, the Show All / Hide All button and
// the per-experiment context menu.

#include "app/mainwindow.h"

#include <QIcon>
#include <QTreeWidgetItem>

#include "app/working_state.h"
#include "fitting/eis_fit.h"
#include "store/experiment_names.h"
#include "store/experiment_tree.h"
#include "widgets/context_menu.h"
#include "widgets/elided_label.h"
#include "widgets/window_placement.h"
#include "ui_mainwindow.h"

namespace {

template <class Record>
void set_check_state(QList<Record>& records, Qt::CheckState state)
{
    // By position: the item-changed slot runs inside setCheckState, and the
    // list is not changed by it.
    for (qsizetype i = 0; i < records.size(); ++i)
        if (QTreeWidgetItem* item = records[i].item)
            item->setCheckState(0, state);
}

void set_visible(QCPCurve* curve, bool visible)
{
    if (curve)
        curve->setVisible(visible);
}

// A record's curves on its own list's plots.
template <class Record>
void set_visible(const Record& r, bool visible)
{
    set_visible(r.curve, visible);
}

void set_visible(const eis_record& r, bool visible)
{
    set_visible(r.nyquist_curve, visible);
    set_visible(r.magnitude_curve, visible);
    set_visible(r.phase_curve, visible);
}

}  // namespace

void MainWindow::on_treeWidget_itemChanged(QTreeWidgetItem* item, int column)
{
    if (!item || !item->parent())
        return;
    // The style popup names the experiment it restyles: the current item.
    if (item == ui->treeWidget->currentItem())
        show_elided(ui->label_exp_name, item->text(0));
    // Nothing to show or hide while the item's branch holds no record.
    if (record_count(branch_of(item)) == 0)
        return;

    const bool shown = item->checkState(column) == Qt::Checked;
    const QString text = item->text(0);
    // Only the plots of its curves change. An item that joins the tree
    // before its record (a loaded file's) has none yet: a load of a
    // thousand files then asks for no replot per item.
    QList<QCustomPlot*> changed;
    for (QCPCurve* curve : experiment_curves(item)) {
        curve->setVisible(shown);
        if (shown)
            curve->addToLegend();
        else
            curve->removeFromLegend();
        curve->setName(text);
        if (!changed.contains(curve->parentPlot()))
            changed.append(curve->parentPlot());
    }
    for (QCustomPlot* plot : changed)
        plot->replot(QCustomPlot::rpQueuedReplot);
}

void MainWindow::on_button_show_clicked()
{
    Qt::CheckState target;
    if (show_all_state == 1) {
        ui->button_show->setIcon(QIcon(QStringLiteral(":/new/prefix1/check.png")));
        show_all_state = 0;
        ui->button_show->setToolTip(QStringLiteral("Show All"));
        target = Qt::Unchecked;
    } else {
        ui->button_show->setIcon(QIcon(QStringLiteral(":/new/prefix1/uncheck.png")));
        show_all_state = 1;
        ui->button_show->setToolTip(QStringLiteral("Hide All"));
        target = Qt::Checked;
    }
    const bool visible = target == Qt::Checked;

    if (eis_records.isEmpty() && cv_records.isEmpty() && dpv_records.isEmpty() && ampero_records.isEmpty() &&
        potentio_records.isEmpty())
        return;

    for (technique_id technique : record_lists) {
        with_record_type(technique, [target, visible]<class Record>(std::type_identity<Record>) {
            QList<Record>& records = records_of<Record>();
            set_check_state(records, target);
            for (const Record& r : records)
                set_visible(r, visible);
        });
    }
    replot_all();
}

void MainWindow::on_treeWidget_customContextMenuRequested(QPoint pos)
{
    QTreeWidget* tree = ui->treeWidget;
    if (tree->selectedItems().isEmpty())
        return;
    const QTreeWidgetItem* clicked = tree->itemAt(pos);
    if (clicked && !clicked->parent())
        return;  // a branch row
    QTreeWidgetItem* current = tree->currentItem();
    if (!current || !current->parent())
        return;
    const tree_branch branch = branch_of(current);

    // Built anew on every right click; it goes once it is closed and its
    // entry's command has returned.
    auto* menu = new context_menu(this);
    menu->setStyleSheet(
        QStringLiteral("QMenu { background-color: white; } QMenu::item:selected { background-color: blue; color: white; }"));
    if (branch == tree_branch::eis)
        connect(menu->addAction(QStringLiteral("Circuit Fitting")), &QAction::triggered, this, &MainWindow::eis_fitting);
    connect(menu->addAction(QStringLiteral("Save")), &QAction::triggered, this, &MainWindow::on_button_save_exp_clicked);
    connect(menu->addAction(QStringLiteral("Export")), &QAction::triggered, this,
            &MainWindow::on_button_export_excel_clicked);
    connect(menu->addAction(QStringLiteral("Color")), &QAction::triggered, this, &MainWindow::set_color);
    connect(menu->addAction(QStringLiteral("Remove")), &QAction::triggered, this, &MainWindow::delete_exp);
    const experiment_record found = find_experiment(current);
    if (const cv_record* r = found.get<cv_record>()) {
        const QString text = r->show_filtered ? QStringLiteral("Show unfiltered") : QStringLiteral("Show filtered");
        connect(menu->addAction(text), &QAction::triggered, this, &MainWindow::cv_show_filtered);
    } else if (const dpv_record* d = found.get<dpv_record>()) {
        const QString text = d->show_filtered ? QStringLiteral("Show unfiltered") : QStringLiteral("Show filtered");
        connect(menu->addAction(text), &QAction::triggered, this, &MainWindow::dpv_show_filtered);
    }
    menu->popup(tree->mapToGlobal(pos));
}

void MainWindow::on_treeWidget_itemSelectionChanged()
{
    if (ui->treeWidget->selectedItems().isEmpty())
        ui->popup_frame->hide();
}

void MainWindow::on_marker_style_activated(int index) { Q_UNUSED(index); }

void MainWindow::on_button_export_matlab_clicked() {}

// Every use opens one more fit window; the row reaches it through the event
// loop, after the window has been constructed and shown.
void MainWindow::eis_fitting()
{
    auto* window = new eis_fit(nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose);
    fit_windows.append(QPointer<eis_fit>(window));
    fit_windows.removeIf([](const QPointer<eis_fit>& w) { return w.isNull(); });
    connect(this, &MainWindow::experimentSelected, window, &eis_fit::receiveExperiment);
    place_centred(window, this);
    window->show();
    QMetaObject::invokeMethod(window, "receiveExperiment", Qt::QueuedConnection,
                              Q_ARG(int, experiment_index(ui->treeWidget->currentItem())));
}
