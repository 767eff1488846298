/*
 * Wraps the program's message boxes, file, folder and colour choosers and URL opening. Once a
 * responder is set, each call builds a request and takes its result from the responder instead of
 * showing anything. Without one, each call falls through to the matching Qt dialog or
 * QDesktopServices call. The responder is a single function-local static shared by every caller
 * and replaced whole by set_responder; while it converts to false, the real dialogs are used.
 */
#include "app/dialogs.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace dialogs {
namespace {
responder& current()
{
    // Constructed on first use, so set_responder and has_responder can run in any order relative
    // to other start-up code.
    static responder r;
    return r;
}

answer ask(kind what, const QString& title, const QString& text, const QString& filter = {},
           const QColor& initial = {})
{
    return current()(request{what, title, text, filter, initial});
}
}  // namespace

void set_responder(responder r) { current() = std::move(r); }
bool has_responder() { return static_cast<bool>(current()); }

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons)
{
    // The buttons offered are not passed on; the responder's answer alone decides the button
    // returned.
    if (has_responder())
        return ask(kind::question, title, text).button;
    return QMessageBox::question(parent, title, text, buttons);
}

void information(QWidget* parent, const QString& title, const QString& text)
{
    if (has_responder()) {
        ask(kind::information, title, text);
        return;
    }
    QMessageBox::information(parent, title, text);
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    if (has_responder()) {
        ask(kind::warning, title, text);
        return;
    }
    QMessageBox::warning(parent, title, text);
}

void critical(QWidget* parent, const QString& title, const QString& text)
{
    if (has_responder()) {
        ask(kind::critical, title, text);
        return;
    }
    QMessageBox::critical(parent, title, text);
}

QString save_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    // For file kinds the starting directory travels in the request's text field; value(0) yields
    // an empty string when no path comes back, as a cancelled Qt dialog does.
    if (has_responder())
        return ask(kind::save_file, caption, dir, filter).paths.value(0);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString open_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (has_responder())
        return ask(kind::open_file, caption, dir, filter).paths.value(0);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList open_file_names(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    if (has_responder())
        return ask(kind::open_files, caption, dir, filter).paths;
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString existing_directory(QWidget* parent, const QString& caption, const QString& dir)
{
    if (has_responder())
        return ask(kind::directory, caption, dir).paths.value(0);
    // ShowDirsOnly lists folders alone, and DontResolveSymlinks returns a link's own path rather
    // than its target.
    return QFileDialog::getExistingDirectory(parent, caption, dir,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

QColor color(const QColor& initial, QWidget* parent, const QString& title)
{
    if (has_responder())
        return ask(kind::color, title, {}, {}, initial).color;
    // Every colour chooser of the program is the non-native dialog, whose
    // custom colours the callers fill in beforehand.
    return QColorDialog::getColor(initial, parent, title, QColorDialog::DontUseNativeDialog);
}

bool open_url(const QUrl& url)
{
    if (has_responder()) {
        ask(kind::open_url, {}, url.toString());
        // The answer is not read, so under a responder the URL always counts as opened.
        return true;
    }
    return QDesktopServices::openUrl(url);
}

}  // namespace dialogs
