#pragma once
// The settings file "settings.ondvsettings": the selected technique and the
// values of the EIS, CV, DPV, amperometry and potentiometry pages, one value
// per line, no keys; a value's meaning is its line number. It lives beside
// the executable where that folder is writable, else in the user's
// configuration folder; a file beside a read-only executable is read while
// the configuration folder has none.

#include <QString>
#include <array>
#include <span>

#include "setup/page_values.h"

class QObject;
class QTextStream;

namespace settings_file {

// The largest settings file read: 40 short lines, with room to spare.
inline constexpr qint64 max_file_size = 64 * 1024;

// The 40 lines in file order. The order matters on reading: each widget's
// interlocks run as its line arrives.
extern const std::array<page_values::field, 40> rows;

// The file the program writes: write_path_for() the executable's folder and the
// user's configuration folder (QStandardPaths::AppConfigLocation), unless a
// test has pointed the main window somewhere else with use_path().
QString path();
// The file the program reads: read_path_for() the same folders, or the file
// use_path() named.
QString read_path();
// The configuration file `name` (the settings file "settings.ondvsettings",
// the "Custom" list) that the program writes: in `executable_folder` when it
// is a folder the program may write in (a build tree, a portable copy);
// otherwise in `config_folder`, since an installed program's folder
// (/usr/bin) is shared by every user and written by none, and the settings
// would be lost at every close. The configuration folder is created when it
// is chosen. An empty config_folder (no home) leaves the executable's folder.
QString write_path_for(const QString& name, const QString& executable_folder, const QString& config_folder);
// The one it reads: the file it writes when that exists or is beside the
// executable; otherwise, when the executable's folder is read-only, a file
// of that name beside the executable (put there with a read-only copy of
// the program, or by its installer), while there is one. The first close
// then writes the configuration folder's own file, which is read from then on.
QString read_path_for(const QString& name, const QString& executable_folder, const QString& config_folder);

// The file `name` beside the settings file: path() and read_path() for it.
QString write_path_of(const QString& name);
QString read_path_of(const QString& name);

// Points MainWindow::save_settings / load_settings at another file; an empty
// path restores the file beside the executable. For tests, whose executables
// share one folder.
void use_path(const QString& file);
// Takes these folders for the executable's and the configuration folder
// (empty texts restore the real ones); use_path() still comes first. For
// tests of where the files are kept.
void use_folders(const QString& executable_folder, const QString& config_folder);

using page_values::replaced_value;

// The 40 lines for the widgets below root, each with its line end.
QString text(const QObject* root, std::span<const replaced_value> instead = {});

// Writes the file; false (and the old file untouched) when it cannot be
// written completely.
bool write(const QString& file, const QObject* root, std::span<const replaced_value> instead = {});

// Sets the widget of every line present, in file order; missing lines leave
// their widgets alone, lines after the 40th are ignored.
void read(QTextStream& in, QObject* root);
// Does nothing when the file is missing or cannot be opened; a file the file
// guard refuses (a pipe, a device, a file beyond max_file_size) is passed
// over with a line in the debug log, since no one chose it.
void read(const QString& file, QObject* root);

}  // namespace settings_file
