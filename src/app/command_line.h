#pragma once
// Experiment files named on the command line, as a file manager passes them
// when the user opens a ".ondv" file with the program: loaded as the Load
// command and a drop load them, once the window is on the screen.

#include <QString>
#include <QStringList>

class MainWindow;

// The files among the program's arguments (the program's own name first, as
// QCoreApplication::arguments() gives them): every argument that is no
// option, as an absolute path; a "file://" URL becomes its local path (a URL
// of another kind is left out), and a relative path is taken from
// `working_folder`. After "--" every argument is
// a file.
QStringList experiment_files_of(const QStringList& arguments, const QString& working_folder);

// Loads `paths` into the window after its first paint, so that reading them
// never holds up the window's appearance.
void open_after_first_paint(MainWindow& window, const QStringList& paths);
