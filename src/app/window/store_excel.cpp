// The Excel export: the selected experiments as a workbook, one sheet per
// voltammetry experiment, or one sheet "Exp1" for the first experiment of the
// other techniques. An experiment longer than a sheet continues on further
// sheets of the same layout. The workbook is written on a thread of its own
// from what the experiments hold when the command is given, so the window
// goes on meanwhile: removing, renaming or recording experiments does not
// change the workbook, and a long export shows its progress with Cancel.

#include "app/mainwindow.h"

#include <QTreeWidgetItem>

#include "app/window/store_work.h"
#include "app/working_state.h"
#include "store/excel_export.h"
#include "store/experiment_tree.h"
#include "widgets/dialogs.h"
#include "ui_mainwindow.h"

namespace {

// How often a running export's progress is looked at.
constexpr int follow_interval_ms = 50;

}  // namespace

excel_export_task::excel_export_task(QWidget* window, excel_workbook workbook, const QString& path,
                                     std::function<void()> on_end)
    : window_(window),
      on_end_(std::move(on_end)),
      path_(path),
      workbook_(std::move(workbook)),
      progress_(window, QStringLiteral("Exporting"), QStringLiteral("Writing the Excel file..."), workbook_.rows()),
      job_(
          workbook_.rows(),
          [this](job_control& control) { outcome_ = write_excel_workbook(workbook_, path_, &control); },
          [this] { end(); })
{
    follower_.setInterval(follow_interval_ms);
    QObject::connect(&follower_, &QTimer::timeout, [this] { follow(); });
    follower_.start();
}

void excel_export_task::follow()
{
    // Once every row is written the library compresses the workbook without
    // telling how far it is: the bar then shows that it is busy.
    const job_control& control = job_.control();
    const qint64 done = control.done();
    if (!progress_.update(control.total() > 0 && done >= control.total() ? -1 : done))
        job_.control().ask_to_stop();
}

void excel_export_task::show_progress_now()
{
    if (!ended_)
        progress_.show_now();
}

void excel_export_task::end()
{
    follower_.stop();
    ended_ = true;
    // The dialog goes before a message takes its place.
    progress_.close();
    if (outcome_ == excel_outcome::failed && window_)
        dialogs::critical(window_, QStringLiteral("Error"),
                          QStringLiteral("The Excel file could not be saved:\n%1").arg(path_));
    if (window_)
        QTimer::singleShot(0, window_, on_end_);
}

void MainWindow::on_button_export_excel_clicked()
{
    if (eis_records.isEmpty() && cv_records.isEmpty() && dpv_records.isEmpty() && ampero_records.isEmpty() &&
        potentio_records.isEmpty())
        return;

    for (QTreeWidgetItem* branch : {eis_root_item, voltammetry_root_item, amperometry_root_item, potentiometry_root_item})
        if (branch && branch->isSelected())
            branch->setSelected(false);

    const QList<QTreeWidgetItem*> selected = ui->treeWidget->selectedItems();
    if (selected.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Warning"), QStringLiteral("No experiment is selected."));
        return;
    }

    QTreeWidgetItem* first = selected.first();
    const tree_branch branch = branch_of(first);
    if (branch == tree_branch::none)
        return;

    // The default file name is the record's own name, not the item's text.
    const experiment_record found = find_experiment(first);
    QString record_name;
    with_record(found, [&record_name](const auto& r) { record_name = r.name; });

    const QString path = dialogs::save_file_name(this, QStringLiteral("Save Excel File"), save_dir + u'/' + record_name,
                                                 QStringLiteral("Excel Files (*.xlsx);;All Files (*)"));
    if (path.isEmpty())
        return;
    const qsizetype slash = path.lastIndexOf(u'/');
    save_dir = slash < 0 ? path : path.left(slash);

    // The experiments as they are now; the workbook is written from this alone.
    excel_workbook workbook{ui->device_list->currentText(), {}};
    if (branch == tree_branch::voltammetry) {
        for (QTreeWidgetItem* item : selected) {
            // Items of other branches have no voltammetry record and are left out.
            if (branch_of(item) != tree_branch::voltammetry)
                continue;
            const experiment_record v = find_experiment(item);
            if (const cv_record* r = v.get<cv_record>())
                workbook.experiments.append(excel_sheets_of(*r, item->text(0)));
            else if (const dpv_record* d = v.get<dpv_record>())
                workbook.experiments.append(excel_sheets_of(*d, item->text(0)));
        }
    } else if (const eis_record* r = found.get<eis_record>()) {
        workbook.experiments.append(excel_sheets_of(*r));
    } else if (const ampero_record* r = found.get<ampero_record>()) {
        workbook.experiments.append(excel_sheets_of(*r));
    } else if (const potentio_record* r = found.get<potentio_record>()) {
        workbook.experiments.append(excel_sheets_of(*r));
    }
    store_jobs->exports.push_back(std::make_unique<excel_export_task>(this, std::move(workbook), path,
                                                                      [this] { store_work_ended(); }));
}
