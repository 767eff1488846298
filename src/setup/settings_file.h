#pragma once
// The settings file "settings.ondvsettings" beside the executable: the
// selected technique and the values of the EIS, CV, DPV, amperometry and
// potentiometry pages, one value per line, no keys; a value's meaning is its
// line number.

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

// "settings.ondvsettings" in the executable's folder, unless a test has
// pointed the main window somewhere else with use_path().
QString path();
// Points MainWindow::save_settings / load_settings at another file; an empty
// path restores the file beside the executable. For tests, whose executables
// share one folder.
void use_path(const QString& file);

// A value written in place of what a widget shows: the EIS page keeps its
// own sweep while its boxes show the "Custom" list.
struct replaced_value {
    const char* widget;  // object name, as in rows
    double value;        // written as the row writes its widget's value
};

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
