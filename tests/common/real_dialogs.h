#pragma once
// Driving real context menus and real modal dialogs as a user does, with no
// dialog script installed: a menu opens from a context-menu event, an entry
// is chosen by a click on it, and the modal dialogs its command opens are
// answered from inside the event loop they run.

#include <QColor>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QAction;
class QMenu;
class QWidget;

namespace ondv_test {

// Sends `widget` the context-menu event of a right click at `pos` and returns
// the top-level menu that opened as a new child of `owner`, or null.
QMenu* open_context_menu(QWidget* owner, QWidget* widget, QPoint pos);

// Presses and releases the left button on an entry of an open menu. When it
// returns, the entry's command has returned, with every dialog it opened.
void click_entry(QMenu* menu, QAction* entry);

// How one modal dialog is answered.
struct dialog_step {
    enum class press { escape, ok };
    press how = press::escape;
    QString file_name;  // typed into a file dialog before its OK button
    QColor colour;      // picked in a colour dialog before its OK button
    QList<double> values = {};  // entered into the dialog's spin boxes, in order
};

inline dialog_step escape_step() { return {dialog_step::press::escape, {}, {}}; }
inline dialog_step ok_step(const QString& file_name = {}) { return {dialog_step::press::ok, file_name, {}}; }
inline dialog_step colour_step(const QColor& colour) { return {dialog_step::press::ok, {}, colour}; }
inline dialog_step values_step(const QList<double>& values) { return {dialog_step::press::ok, {}, {}, values}; }

// Answers the modal dialogs that open while it lives, one step each, in
// order; a dialog beyond the steps is closed with Escape and counted too, so
// a test never hangs on a dialog it did not expect. It looks for a new modal
// dialog every few milliseconds and acts as soon as one is shown: it waits
// for the dialog, never for a set time.
// Before each answer it notes whether the watched objects still exist, so a
// command whose menu was freed under it is caught.
class modal_answerer : public QObject {
public:
    explicit modal_answerer(QList<dialog_step> steps);

    void watch(QObject* object);

    int answered() const { return int(titles_.size()); }
    // The window titles of the dialogs answered, in order (a file dialog's
    // caption, "Error" of a message box; empty for a dialog without title).
    QStringList titles() const { return titles_; }
    // What the dialogs answered were, in order: the class of a Qt dialog
    // ("QFileDialog", "QColorDialog", "QMessageBox"), and for a dialog of the
    // program's own the text of its first label ("Enter Axis Values").
    QStringList kinds() const { return kinds_; }
    // The texts of the message boxes answered, in order: the text, and the
    // informative text on a line of its own where there is one; empty for
    // other dialogs.
    QStringList texts() const { return texts_; }
    // What a message box answered did not show whole, one line each: a word
    // wider than its label (a box breaks lines at spaces only), a label
    // reaching outside the box, or a box too narrow for a window manager to
    // show its title.
    QStringList faults() const { return faults_; }
    // False when a watched object was gone while a dialog was open.
    bool watched_alive_at_every_dialog() const { return watched_alive_; }

private:
    void look();

    QList<dialog_step> steps_;
    QList<QPointer<QObject>> watched_;
    QPointer<QWidget> last_;
    QStringList titles_;
    QStringList kinds_;
    QStringList texts_;
    QStringList faults_;
    bool watched_alive_ = true;
    QTimer timer_;
};

// What the message box shows cut off (see modal_answerer::faults).
QStringList message_box_faults(const QWidget* box);

}  // namespace ondv_test
