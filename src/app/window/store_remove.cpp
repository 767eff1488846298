// Removing experiments: the Remove Experiments button (every selected
// experiment) and the tree menu's "Remove" (the current experiment, with the
// data-point labels of its plots). A record a run is still writing into is
// never removed: the live handlers always append to the last record of their
// list and would otherwise write into a record that no longer exists.

#include "app/mainwindow.h"

#include <QTreeWidgetItem>

#include <functional>
#include <map>

#include "app/working_state.h"
#include "instrument/frames.h"
#include "plots/legend_items.h"
#include "store/autosave.h"
#include "store/experiment_tree.h"
#include "store/techniques.h"
#include "ui_mainwindow.h"

namespace {

// Whether a run in progress writes into the record. A switch-mode run writes
// into the newest potentiometry record as well as into the newest
// amperometry record, so both are kept.
bool is_running_record(const experiment_record& r, bool run_in_progress)
{
    if (!run_in_progress || r.index != record_count(r.technique()) - 1)
        return false;
    // A run class is that of the technique whose command code it is; another
    // technique of the class (switch mode in amperometry's) is told by its
    // command.
    for (const technique_row& t : technique_catalogue()) {
        if (t.run_kind == run_kind && (t.command == run_command || t.command == t.run_kind)
            && t.makes(r.technique()))
            return true;
    }
    return false;
}

// Curves to take out of their plots, gathered so that each plot loses all of
// a command's curves in one pass (its legend closes up once, not once per
// curve).
class curve_removal {
public:
    void add(QCustomPlot* plot, QCPCurve* curve)
    {
        if (curve)
            pending_[plot].append(curve);
    }
    void flush()
    {
        for (const auto& [plot, curves] : pending_)
            plots::remove_plottables(plot, curves);  // the plot deletes them
        pending_.clear();
    }

private:
    std::map<QCustomPlot*, QList<QCPAbstractPlottable*>> pending_;
};

struct experiment_plots {
    QCustomPlot* eis;
    QCustomPlot* amp;
    QCustomPlot* phase;
    QCustomPlot* volt;
    QCustomPlot* ampero;
    QCustomPlot* potentio;
};

enum class outcome { removed, refused, not_found };

// Takes one experiment out of the tree, its curves out of their plots and its
// record out of its list. `after_curves` runs once the curves are gone and
// before the record is erased; it is told the technique and whether it must
// erase the record itself (it then does so through `erase`). With `batch` the
// curves are only gathered there, for the caller to remove with those of
// other experiments.
outcome remove_experiment(QTreeWidgetItem* item, bool run_in_progress, QWidget* popup, const experiment_plots& p,
                          const std::function<void(experiment_technique, const std::function<void()>& erase)>& after_curves,
                          curve_removal* batch = nullptr)
{
    const experiment_record r = find_experiment(item);
    if (!r)
        return outcome::not_found;
    if (is_running_record(r, run_in_progress))
        return outcome::refused;

    QTreeWidgetItem* branch = item->parent();
    branch->removeChild(item);
    forget_autosave_names(item);
    delete item;
    if (branch->childCount() == 0)
        branch->setHidden(true);
    popup->hide();

    curve_removal own;
    curve_removal& curves = batch ? *batch : own;
    std::function<void()> erase;
    switch (r.technique()) {
    case experiment_technique::eis: {
        const eis_record& rec = eis_records.at(r.index);
        curves.add(p.eis, rec.nyquist_curve);
        curves.add(p.amp, rec.magnitude_curve);
        curves.add(p.phase, rec.phase_curve);
        erase = [i = r.index] { eis_records.removeAt(i); };
        break;
    }
    case experiment_technique::cv:
        curves.add(p.volt, cv_records.at(r.index).curve);
        erase = [i = r.index] { cv_records.removeAt(i); };
        break;
    case experiment_technique::dpv:
        curves.add(p.volt, dpv_records.at(r.index).curve);
        erase = [i = r.index] { dpv_records.removeAt(i); };
        break;
    case experiment_technique::ampero:
        curves.add(p.ampero, ampero_records.at(r.index).curve);
        erase = [i = r.index] { ampero_records.removeAt(i); };
        break;
    case experiment_technique::potentio: {
        const potentio_record& rec = potentio_records.at(r.index);
        curves.add(p.potentio, rec.curve);
        curves.add(p.ampero, rec.ampero_curve);
        erase = [i = r.index] { potentio_records.removeAt(i); };
        break;
    }
    case experiment_technique::none:
        break;
    }
    own.flush();
    if (after_curves)
        after_curves(r.technique(), erase);
    else
        erase();
    return outcome::removed;
}

void deselect_branches()
{
    for (QTreeWidgetItem* branch :
         {eis_root_item, voltammetry_root_item, amperometry_root_item, potentiometry_root_item})
        if (branch && branch->isSelected())
            branch->setSelected(false);
}

}  // namespace

void MainWindow::on_remove_exp_clicked()
{
    // A save still being written marks its experiment saved when it is done:
    // let it be done while the experiment is still there.
    finish_file_writes();
    deselect_branches();
    QTreeWidget* tree = ui->treeWidget;
    const qsizetype n = tree->selectedItems().size();
    if (n == 0)
        return;
    const bool running = run_active() && instrument_ready();
    const experiment_plots p{ui->plot_eis, ui->plot_amp, ui->plot_phase, ui->plot_volt, ui->plot_ampero, ui->plot_potentio};
    // The curves of all the removed experiments leave their plots together,
    // also when a refusal ends the command.
    curve_removal curves;
    for (qsizetype k = 0; k < n; ++k) {
        const QList<QTreeWidgetItem*> selected = tree->selectedItems();
        if (selected.isEmpty())
            break;
        QTreeWidgetItem* item = selected.first();
        const outcome o = remove_experiment(item, running, ui->popup_frame, p, nullptr, &curves);
        if (o == outcome::refused) {
            curves.flush();
            return;
        }
        if (o == outcome::not_found)
            item->setSelected(false);  // shows no record: let the next pass take the next item
    }
    curves.flush();
    replot_all();
}

void MainWindow::delete_exp()
{
    finish_file_writes();  // as for the Remove Experiments button
    QTreeWidget* tree = ui->treeWidget;
    if (tree->selectedItems().isEmpty())
        return;
    QTreeWidgetItem* item = tree->currentItem();
    if (!item)
        return;
    const bool running = run_active() && instrument_ready();
    const experiment_plots p{ui->plot_eis, ui->plot_amp, ui->plot_phase, ui->plot_volt, ui->plot_ampero, ui->plot_potentio};
    remove_experiment(item, running, ui->popup_frame, p, [this](experiment_technique kind, const std::function<void()>& erase) {
        switch (kind) {
        case experiment_technique::eis:
            ui->plot_eis->replot();
            ui->plot_amp->replot();
            ui->plot_phase->replot();
            remove_labels(ui->plot_eis);
            remove_labels(ui->plot_amp);
            remove_labels(ui->plot_phase);
            erase();
            break;
        case experiment_technique::cv:
        case experiment_technique::dpv:
            erase();
            ui->plot_volt->replot();
            remove_labels(ui->plot_volt);
            break;
        case experiment_technique::ampero:
            remove_labels(ui->plot_ampero);
            erase();
            ui->plot_ampero->replot();
            break;
        case experiment_technique::potentio:
            remove_labels(ui->plot_potentio);
            erase();
            ui->plot_potentio->replot();
            ui->plot_ampero->replot();  // the second curve left that plot too
            break;
        case experiment_technique::none:
            break;
        }
    });
}
