// Removing experiments: the Remove Experiments button (every selected
// experiment) and the tree menu's "Remove" (the current experiment, with the
// data-point labels of its plots). A record a run is still writing into is
// never removed: the live handlers always append to the last record of their
// list and would otherwise write into a record that no longer exists.

#include "app/mainwindow.h"

#include <QTreeWidgetItem>

#include <functional>
#include <map>
#include <utility>
#include <vector>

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
        if (t.run_kind == session.run_kind && (t.command == session.run_command || t.command == t.run_kind)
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

// The curves of a record, each with the plot it is drawn in. A companion
// curve (potentiometry's on the amperometry plot's right axis) is drawn in a
// plot that belongs to another list.
struct placed_curve {
    QCustomPlot* plot;
    QCPCurve* curve;
    bool companion = false;
};
using placed_curves = std::vector<placed_curve>;

placed_curves curves_of(const eis_record& r, const experiment_plots& p)
{
    return {{p.eis, r.nyquist_curve}, {p.amp, r.magnitude_curve}, {p.phase, r.phase_curve}};
}
placed_curves curves_of(const cv_record& r, const experiment_plots& p) { return {{p.volt, r.curve}}; }
placed_curves curves_of(const dpv_record& r, const experiment_plots& p) { return {{p.volt, r.curve}}; }
placed_curves curves_of(const ampero_record& r, const experiment_plots& p) { return {{p.ampero, r.curve}}; }
placed_curves curves_of(const potentio_record& r, const experiment_plots& p)
{
    return {{p.potentio, r.curve}, {p.ampero, r.ampero_curve, true}};
}

enum class outcome { removed, refused, not_found };

// Takes one experiment out of the tree, its curves out of their plots and its
// record out of its list. `after_curves` runs once the curves are gone; it is
// given the plots the curves were in and erases the record itself through
// `erase`. With `batch` the
// curves are only gathered there, for the caller to remove with those of
// other experiments.
outcome remove_experiment(QTreeWidgetItem* item, bool run_in_progress, QWidget* popup, const experiment_plots& p,
                          const std::function<void(const placed_curves& placed, const std::function<void()>& erase)>& after_curves,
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
    placed_curves placed;
    with_record(r, [&placed, &p](const auto& record) { placed = curves_of(record, p); });
    for (const placed_curve& c : placed)
        curves.add(c.plot, c.curve);
    const std::function<void()> erase = [technique = r.technique(), i = r.index] {
        with_record_type(technique, [i]<class Record>(std::type_identity<Record>) { records_of<Record>().removeAt(i); });
    };
    own.flush();
    if (after_curves)
        after_curves(placed, erase);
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
    // The plots the curves left are drawn anew; those of the record's own
    // list lose their point labels too.
    remove_experiment(item, running, ui->popup_frame, p, [this](const placed_curves& placed, const std::function<void()>& erase) {
        erase();
        for (const placed_curve& c : placed) {
            if (!c.companion)
                remove_labels(c.plot);
            c.plot->replot();
        }
    });
}
