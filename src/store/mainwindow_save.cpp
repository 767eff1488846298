// The save command: one selected experiment through a save dialog, several
// into a chosen folder, one file per experiment named after its item.

#include "app/mainwindow.h"

#include <QTreeWidgetItem>
#include <optional>

#include "app/dialogs.h"
#include "app/working_state.h"
#include "store/experiment_file.h"
#include "store/experiment_tree.h"
#include "ui_mainwindow.h"

namespace {

// The file text of the experiment an item shows, in the given layout; none
// when no record shows the item.
std::optional<QString> experiment_text(QTreeWidgetItem* item, file_layout layout)
{
    const QString date = current_date_text();
    std::optional<QString> file_text;
    with_record(find_experiment(item), [&](const auto& r) {
        const QString text = item->text(0);
        // CV and DPV files carry the record's own name, the others the item's text.
        if constexpr (requires { format_experiment(r, layout, date); })
            file_text = format_experiment(r, layout, date);
        else
            file_text = format_experiment(r, text, layout, date);
    });
    return file_text;
}

// The record's saved flag and the item's upright font.
void mark_saved(QTreeWidgetItem* item)
{
    with_record(find_experiment(item), [](auto& r) { r.saved = true; });
    QFont font = item->font(0);
    font.setItalic(false);
    item->setFont(0, font);
}

// Says which files could not be written; their experiments stay unsaved.
void report_unsaved_files(QWidget* parent, const QStringList& paths)
{
    const QString head = paths.size() == 1 ? QStringLiteral("The experiment could not be saved:")
                                           : QStringLiteral("These experiments could not be saved:");
    dialogs::critical(parent, QStringLiteral("Error"), head + u'\n' + paths.join(u'\n'));
}

// One experiment through the save dialog: a cancelled dialog changes
// nothing, a file that cannot be written leaves the experiment unsaved.
void save_one_experiment(QWidget* parent, QTreeWidgetItem* item)
{
    const QString path = dialogs::save_file_name(parent, QStringLiteral("Save Experiments"),
                                                 save_dir + u'/' + item->text(0),
                                                 QStringLiteral("ONDV Files (*.ondv)"));
    if (path.isEmpty())
        return;
    const qsizetype slash = path.lastIndexOf(u'/');
    save_dir = slash < 0 ? path : path.left(slash);
    const std::optional<QString> text = experiment_text(item, file_layout::one);
    if (!text)
        return;
    if (!write_text_file(path, *text)) {
        report_unsaved_files(parent, {path});
        return;
    }
    mark_saved(item);
}

}  // namespace

void MainWindow::on_button_save_exp_clicked()
{
    if (eis_records.isEmpty() && cv_records.isEmpty() && dpv_records.isEmpty() && ampero_records.isEmpty() &&
        potentio_records.isEmpty())
        return;

    for (QTreeWidgetItem* branch : {eis_root_item, voltammetry_root_item, amperometry_root_item,
                                    potentiometry_root_item})
        if (branch)
            branch->setSelected(false);

    const QList<QTreeWidgetItem*> selected = ui->treeWidget->selectedItems();
    if (selected.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Warning"), QStringLiteral("No experiment is selected."));
        return;
    }
    if (selected.size() == 1) {
        if (selected.first()->parent())
            save_one_experiment(this, selected.first());
        return;
    }

    const QString folder = dialogs::existing_directory(nullptr, QStringLiteral("Select File"), save_all_dir);
    if (folder.isEmpty())
        return;
    save_all_dir = folder;

    // Branch items are no experiments; each experiment gets a file of its own.
    QList<QTreeWidgetItem*> experiments;
    QStringList texts;
    for (QTreeWidgetItem* item : selected) {
        if (item->parent()) {
            experiments.append(item);
            texts.append(item->text(0));
        }
    }
    const QStringList paths = several_file_paths(folder, texts);
    QStringList failed;
    for (qsizetype i = 0; i < experiments.size(); ++i) {
        const std::optional<QString> text = experiment_text(experiments.at(i), file_layout::several);
        if (!text)
            continue;
        if (write_text_file(paths.at(i), *text))
            mark_saved(experiments.at(i));
        else
            failed.append(paths.at(i));
    }
    if (!failed.isEmpty())
        report_unsaved_files(this, failed);
}
