// Settings file and protocol files of the main window's parameter pages.
#include "app/mainwindow.h"

#include <QDateTime>

#include "app/working_state.h"
#include "setup/protocol_file.h"
#include "setup/settings_file.h"
#include "widgets/dialogs.h"
#include "ui_mainwindow.h"

void MainWindow::load_settings()
{
    settings_file::read(settings_file::read_path(), this);
}

void MainWindow::save_settings()
{
    // Under "Custom" the boxes show the list; the page's own sweep is what
    // comes back when another distribution is chosen, after a restart too.
    const eis_sweep_boxes own = own_eis_sweep();
    const settings_file::replaced_value sweep[] = {
        {"eis_start_freq", own.start}, {"eis_end_freq", own.end}, {"eis_n_freq", double(own.count)}};
    settings_file::write(settings_file::path(), this, sweep);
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
    if (!path.isEmpty() && !protocol_file::write(path, *technique, this, QDateTime::currentDateTime()))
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
