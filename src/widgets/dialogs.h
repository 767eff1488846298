#pragma once
// Every modal dialog the program opens (message boxes, file and folder
// choosers, colour choosers) goes through these functions. In the program they
// show the real dialog; a test installs a responder that answers instead, so
// every path can run headless.

#include <QColor>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QDoubleSpinBox;
class QUrl;
class QWidget;

namespace dialogs {

enum class kind {
    question,
    information,
    warning,
    critical,
    save_file,
    open_file,
    directory,
    color,
    open_url,
    axis_range,
    progress,
};

// What a dialog was asked: the kind, its title, its text (message text, or the
// start folder of a file chooser), for file choosers the filter, and the
// values a dialog starts with (the axis bounds of the range dialog; the work
// done and the whole of it for a progress dialog).
struct request {
    kind what;
    QString title;
    QString text;
    QString filter;
    QColor initial_color;
    QList<double> values = {};
};

// The answer a responder gives: the button for message boxes, the chosen
// path(s) for file choosers (empty = cancelled), the colour (invalid =
// cancelled), the entered values (empty = cancelled). A progress dialog is
// cancelled by the button Cancel. A save chooser answered
// by a responder keeps its first filter selected.
struct answer {
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    QStringList paths;
    QColor color;
    QList<double> values = {};
};

using responder = std::function<answer(const request&)>;

// Installs a responder (tests); an empty one restores the real dialogs.
void set_responder(responder r);
bool has_responder();

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No);
// A Yes/No confirmation with an informative line below the text, No as the
// default button and no icon; true for Yes. A responder is asked a question
// with the title and text.
bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& note);
// A notice with an OK button and no icon. A responder is asked it as
// information.
void notice(QWidget* parent, const QString& title, const QString& text);
void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);

// A path as a message shows it: a message box breaks a path's lines only
// after its separators, so a long name (or folder name) is shortened in the
// middle ("a_very_lo...name.ondv"), keeping its start and its end.
QString shown_path(const QString& path);

// The chosen path, with the selected filter's suffix appended where the name
// does not end in one of its suffixes (as the Windows dialog does), so the
// program's own open dialogs find the file again. When that names a file
// that exists already, the user is asked "Confirm" before it is replaced; No
// counts as a cancel.
QString save_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
// The suffixes of one filter ("ONDV Files (*.ondv)" gives "ondv"); none for
// a filter without "*.suffix" patterns, such as "All Files (*)".
QStringList filter_suffixes(const QString& filter);
// `path` with the first suffix of `filter` appended unless it already ends in
// one of them (compared without regard to case); unchanged when the filter
// has no suffix or the path is empty.
QString with_filter_suffix(const QString& path, const QString& filter);
QString open_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
// Shows folders only and keeps symbolic links as they are.
QString existing_directory(QWidget* parent, const QString& caption, const QString& dir);
// Returns an invalid colour when the user cancels.
QColor color(const QColor& initial, QWidget* parent, const QString& title);
// The custom colours every colour chooser offers: the 15 curve colours of a
// palette, then black.
void set_custom_colors(const QList<QColor>& palette);

// The axis-range dialog: "Enter Axis Values" above four spin boxes for the
// x lower, x upper, y lower and y upper bound (±99999999, 3 decimals), with
// OK and Cancel.
class axis_range_dialog : public QDialog {
public:
    axis_range_dialog(QWidget* parent, const QList<double>& bounds);
    QList<double> bounds() const;

private:
    QList<QDoubleSpinBox*> boxes;
};

// Shows the axis-range dialog with the four bounds; returns the entered
// bounds, or an empty list when the user cancels.
QList<double> axis_range(QWidget* parent, const QList<double>& bounds);
// Hands a URL (a folder, a file) to the desktop to open; false when it could
// not. A responder is asked instead with the URL as the request's text.
bool open_url(const QUrl& url);

// A window-modal progress dialog with a Cancel button for work that goes on
// while the window handles its events: on a thread of its own, or in slices
// that return to the event loop in between. It shows only once the work has
// taken the delay (about a second), or at once with show_now(); shorter work
// shows nothing. Updating it never runs the event loop itself. Cancel,
// Escape and the dialog's close button all count as Cancel. A responder is
// asked, with the work done and the whole as values, at every update once
// the delay has passed, and only when a test has set the delay
// (set_progress_delay), so that scripts written for other dialogs never meet
// a progress request that the machine's speed brought.
class progress {
public:
    progress(QWidget* parent, const QString& title, const QString& text, qint64 total);
    ~progress();
    progress(const progress&) = delete;
    progress& operator=(const progress&) = delete;

    // Shows how far the work is; false once the user has cancelled. A
    // negative `done` says that the rest of the work cannot be measured: the
    // bar then shows that it is busy.
    bool update(qint64 done);
    // Shows the dialog now, whatever the delay (someone waits for the work).
    void show_now();
    // The work has ended: the dialog goes, and later updates show nothing.
    void close();
    bool cancelled() const { return cancelled_; }
    // Whether the dialog (or the responder's request) has been shown.
    bool shown() const { return shown_; }

private:
    void show_dialog();
    void show_done();

    QWidget* parent_;
    QString title_;
    QString text_;
    qint64 total_;
    qint64 done_ = 0;
    QElapsedTimer started_;
    QPointer<QProgressDialog> dialog_;
    QProgressBar* bar_ = nullptr;  // the dialog's, which it deletes
    bool made_ = false;
    bool due_ = false;
    bool shown_ = false;
    bool cancelled_ = false;
    bool closed_ = false;
};

// How long work runs before its progress dialog shows; a negative value
// restores the default of one second (and stops asking a responder).
void set_progress_delay(int ms);

}  // namespace dialogs
