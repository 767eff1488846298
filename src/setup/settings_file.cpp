/*
 * Saves the technique selector's index, then every page field marked for settings, one value per
 * line with no labels, in a fixed order built at compile time. Reading applies the lines back by
 * position and stops quietly at the end of the text, leaving the remaining widgets as they are.
 * The location is chosen on each call: beside the executable when that folder is writable,
 * otherwise the per-user configuration folder. Reading falls back to an existing copy beside the
 * executable when the chosen file is missing. Tests can redirect both folders, or pin one file
 * path, which also fixes the folder for other named files.
 */
#include "setup/settings_file.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <utility>

#include "setup/page_fields.h"
#include "store/atomic_file.h"
#include "store/file_guard.h"

namespace settings_file {

using page_values::field;
using page_values::read_as;
using page_values::written;

namespace {

// The technique selector's index, then every page's fields the file keeps,
// page by page.
constexpr std::array<field, 40> settings_rows()
{
    std::array<field, 40> all{};
    std::size_t n = 0;
    // Row 0 is the selector, so reading it first shows the right page before the field values are
    // applied.
    all[n++] = {"protocol_box", written::index, read_as::integer};
    const auto add = [&all, &n](const auto& page) {
        for (const auto& f : page)
            if (f.settings)
                all[n++] = {f.widget, f.settings->out, f.settings->in};
    };
    add(page_fields::eis);
    add(page_fields::cv);
    add(page_fields::dpv);
    add(page_fields::ampero);
    add(page_fields::potentio);
    // A page's field more or fewer changes the file's length.
    if (n != all.size())
        throw "the settings file's rows do not fill the table";
    return all;
}

}  // namespace

// The table is constinit, so a throw in settings_rows stops compilation: adding or removing a
// settings field means changing 40 in both places.
constinit const std::array<field, 40> rows = settings_rows();

namespace {

const QString file_name = QStringLiteral("settings.ondvsettings");

QString& override_path()
{
    // An empty string means no pinned path.
    static QString p;
    return p;
}

// The executable's and the configuration folder a test chose, if any.
std::pair<QString, QString>& override_folders()
{
    static std::pair<QString, QString> f;
    return f;
}

std::pair<QString, QString> folders()
{
    // The test folders are used only when the executable folder part is non-empty.
    if (!override_folders().first.isEmpty())
        return override_folders();
    return {QCoreApplication::applicationDirPath(), QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)};
}

}  // namespace

QString write_path_for(const QString& name, const QString& executable_folder, const QString& config_folder)
{
    const QFileInfo beside(executable_folder);
    const bool writable = beside.isDir() && beside.isWritable();
    // For example, a read-only executable folder with a non-empty configuration folder picks the
    // configuration folder. With no configuration folder, the executable folder is used even when
    // it is not writable.
    const QString folder = writable || config_folder.isEmpty() ? executable_folder : config_folder;
    // The configuration folder does not exist before the first start; the
    // custom frequency list may be saved into it before the first close.
    if (folder == config_folder)
        QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

QString read_path_for(const QString& name, const QString& executable_folder, const QString& config_folder)
{
    const QString written = write_path_for(name, executable_folder, config_folder);
    const QString beside = QDir(executable_folder).filePath(name);
    // The fallback copy beside the executable is read only when the write location differs, holds
    // no file yet, and a copy beside the executable exists; once a file is written to the new
    // location, that file wins.
    if (written == beside || QFileInfo::exists(written) || !QFileInfo::exists(beside))
        return written;
    return beside;
}

QString write_path_of(const QString& name)
{
    // A pinned settings path also gives the folder for any other named file.
    if (!override_path().isEmpty())
        return QFileInfo(override_path()).dir().filePath(name);
    const auto [executable_folder, config_folder] = folders();
    return write_path_for(name, executable_folder, config_folder);
}

QString read_path_of(const QString& name)
{
    if (!override_path().isEmpty())
        return QFileInfo(override_path()).dir().filePath(name);
    const auto [executable_folder, config_folder] = folders();
    return read_path_for(name, executable_folder, config_folder);
}

QString path()
{
    if (!override_path().isEmpty())
        return override_path();
    return write_path_of(file_name);
}

QString read_path()
{
    if (!override_path().isEmpty())
        return override_path();
    return read_path_of(file_name);
}

void use_folders(const QString& executable_folder, const QString& config_folder)
{
    override_folders() = {executable_folder, config_folder};
}

void use_path(const QString& file) { override_path() = file; }

QString text(const QObject* root, std::span<const replaced_value> instead)
{
    QString out;
    for (const field& f : rows)
        out += page_values::text_of(root, f, instead) + QLatin1Char('\n');
    return out;
}

bool write(const QString& file, const QObject* root, std::span<const replaced_value> instead)
{
    return write_text_file(file, text(root, instead));
}

void read(QTextStream& in, QObject* root)
{
    // Reading goes by position: a short file leaves the later widgets unchanged, and extra lines
    // are ignored.
    for (const field& f : rows) {
        if (in.atEnd())
            return;
        page_values::apply(root, f, in.readLine());
    }
}

void read(const QString& file, QObject* root)
{
    file_guard::contents contents = file_guard::read(file, max_file_size);
    if (contents.refused != file_guard::refusal::none) {
        // A refused file is only logged, and no widget changes.
        file_guard::log_refusal(QStringLiteral("settings file"), file, contents.refused);
        return;
    }
    QBuffer buffer(&contents.bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&buffer);
    read(in, root);
}

}  // namespace settings_file
