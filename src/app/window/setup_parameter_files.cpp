// Settings file and protocol files of the main window's parameter pages.
#include "app/mainwindow.h"

#include <QDateTime>
#include <array>

#include "app/working_state.h"
#include "setup/protocol_file.h"
#include "setup/settings_file.h"
#include "widgets/dialogs.h"
#include "ui_mainwindow.h"

void MainWindow::load_settings()
{
    settings_file::read(settings_file::read_path(), this);
}

namespace {

// Under "Custom" the boxes show the list; the page's own sweep is what the
// files keep, and what comes back when another distribution is chosen, after
// a restart or a protocol load too.
std::array<page_values::replaced_value, 3> written_sweep(double start, double end, int count)
{
    return {{{"eis_start_freq", start}, {"eis_end_freq", end}, {"eis_n_freq", double(count)}}};
}

}  // namespace

void MainWindow::save_settings()
{
    const eis_sweep_boxes own = own_eis_sweep();
    settings_file::write(settings_file::path(), this, written_sweep(own.start, own.end, own.count));
}

void MainWindow::on_save_protocol_clicked()
{
    // The lock-in modes and switch mode have no protocol file.
    const protocol_file::technique* technique = protocol_file::find_technique(ui->protocol_box->currentText());
    if (!technique)
        return;

    const QString path = dialogs::save_file_name(
        this, QStringLiteral("Save Protocol"), protocols_dir + QLatin1Char('/') + QLatin1String(technique->file_stem),
        QStringLiteral("ONDVPRT Files (*.ondvprt)"));

    // The next dialogs start where this file went. A cancel gives an empty
    // path, and so an empty start folder.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    protocols_dir = slash < 0 ? path : path.left(slash);

    // A file that could not be written is said, as for experiments: the old
    // file of that name is still whole, the new protocol is not on disk.
    const eis_sweep_boxes own = own_eis_sweep();
    if (!path.isEmpty()
        && !protocol_file::write(path, *technique, this, QDateTime::currentDateTime(),
                                 written_sweep(own.start, own.end, own.count)))
        dialogs::critical(this, QStringLiteral("Error"), QStringLiteral("The protocol could not be saved:\n") + path);
}

void MainWindow::on_load_protocol_clicked()
{
    const QString path = dialogs::open_file_name(this, QStringLiteral("Open Protocol"), protocols_dir,
                                                 QStringLiteral("ONDV File (*.ondvprt)"));
    file_guard::refusal refused = file_guard::refusal::none;
    protocol_file::read(path, this, &refused);
    file_guard::report(this, QStringLiteral("The protocol could not be loaded:"), path, refused,
                       protocol_file::max_file_size);
}
