// The save command: one selected experiment through a save dialog, several
// into a chosen folder, one file per experiment named after its item. The
// files are written off the main thread; an experiment counts as saved once
// its file is complete.

#include "app/mainwindow.h"

#include <QTreeWidgetItem>

#include <functional>
#include <memory>

#include "app/working_state.h"
#include "store/atomic_file.h"
#include "store/background_writer.h"
#include "store/experiment_file.h"
#include "store/experiment_tree.h"
#include "widgets/dialogs.h"
#include "ui_mainwindow.h"

namespace {

// The file text of the experiment an item shows, in the given layout, made
// when it is called (on the writer's thread) from a snapshot of the record
// taken now; none when no record shows the item. The snapshot shares the
// record's lists rather than copying them.
std::function<QByteArray()> experiment_text(QTreeWidgetItem* item, file_layout layout)
{
    const QString date = current_date_text();
    std::function<QByteArray()> file_text;
    with_record(find_experiment(item), [&](const auto& r) {
        // CV and DPV files carry the record's own name, the others the item's text.
        if constexpr (requires { experiment_file_bytes(r, layout, date); })
            file_text = [snapshot = r, layout, date] { return experiment_file_bytes(snapshot, layout, date); };
        else
            file_text = [snapshot = r, text = item->text(0), layout, date] {
                return experiment_file_bytes(snapshot, text, layout, date);
            };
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

// Says which files could not be written and why; their experiments stay
// unsaved.
void report_unsaved_files(QWidget* parent, const QStringList& paths, const QStringList& reasons)
{
    const QString head = paths.size() == 1 ? QStringLiteral("The experiment could not be saved:")
                                           : QStringLiteral("These experiments could not be saved:");
    QStringList lines{head};
    for (qsizetype i = 0; i < paths.size(); ++i)
        lines << dialogs::shown_path(paths.at(i)) << reasons.value(i);
    dialogs::critical(parent, QStringLiteral("Error"), lines.join(u'\n'));
}

// One experiment's file of a save.
struct experiment_file {
    QString path;
    std::function<QByteArray()> text;
    QTreeWidgetItem* item;
};

// Writes the files of one save, off the main thread when the window's
// writer is there; afterwards, on the main thread, the experiments whose file
// was written are marked saved and those that could not be written are told
// in one message. An experiment removed in between is not reached: removing
// one waits for the writes first.
void write_experiment_files(QWidget* parent, const QList<experiment_file>& files)
{
    if (files.isEmpty())
        return;
    QStringList paths;
    QList<std::function<QByteArray()>> texts;
    QList<QTreeWidgetItem*> items;
    for (const experiment_file& f : files) {
        paths.append(f.path);
        texts.append(f.text);
        items.append(f.item);
    }
    auto written = std::make_shared<QList<bool>>(files.size(), false);
    auto reasons = std::make_shared<QStringList>(files.size());
    auto write = [paths, texts, written, reasons] {
        for (qsizetype i = 0; i < paths.size(); ++i)
            (*written)[i] = write_text_bytes(paths.at(i), texts.at(i)(), &(*reasons)[i]);
    };
    auto done = [parent, paths, items, written, reasons] {
        QStringList failed, why;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (written->at(i)) {
                mark_saved(items.at(i));
            } else {
                failed.append(paths.at(i));
                why.append(reasons->at(i));
            }
        }
        if (!failed.isEmpty())
            report_unsaved_files(parent, failed, why);
    };
    if (file_writer) {
        file_writer->queue(write, done);
    } else {
        write();
        done();
    }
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
    if (std::function<QByteArray()> text = experiment_text(item, file_layout::one))
        write_experiment_files(parent, {experiment_file{path, text, item}});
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
    QList<experiment_file> files;
    for (qsizetype i = 0; i < experiments.size(); ++i)
        if (std::function<QByteArray()> text = experiment_text(experiments.at(i), file_layout::several))
            files.append(experiment_file{paths.at(i), text, experiments.at(i)});
    write_experiment_files(this, files);
}
