/*
 * Turns the program's arguments into absolute experiment file paths, then puts off loading them
 * until the window's first paint, so that reading files never delays the window's appearance.
 */
#include "app/command_line.h"

#include <QDir>
#include <QUrl>

#include "app/mainwindow.h"
#include "widgets/first_paint.h"

QStringList experiment_files_of(const QStringList& arguments, const QString& working_folder)
{
    QStringList paths;
    bool options_end = false;
    const QDir folder(working_folder);
    // Index 0 is the program's own name, so the scan starts at 1.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.isEmpty())
            continue;
        // Only the first "--" ends the options; any later "--" is taken as a file.
        if (!options_end && argument == QLatin1String("--")) {
            options_end = true;
            continue;
        }
        if (!options_end && argument.startsWith(QLatin1Char('-')))
            continue;  // an option: the program has none of its own
        QString path = argument;
        if (argument.contains(QLatin1String("://"))) {
            // A URL: only a local file's can be read.
            const QUrl url(argument);
            if (!url.isLocalFile())
                continue;
            path = url.toLocalFile();
        }
        // absoluteFilePath leaves an absolute path unchanged, and cleanPath folds "." and "..":
        // "a/../b.ondv" given in /home/u becomes /home/u/b.ondv.
        paths.append(QDir::cleanPath(folder.absoluteFilePath(path)));
    }
    return paths;
}

void open_after_first_paint(MainWindow& window, const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // paths is captured by value because the lambda runs after this call returns; window is
    // captured by reference, so it must outlive the first paint.
    after_first_paint(&window, [&window, paths] { window.load_experiment_files(paths); });
}
