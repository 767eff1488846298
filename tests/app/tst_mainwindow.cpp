/*
 * Tests for the main window built with no instrument attached and no settings file: its state
 * after construction, what its close asks and writes, what it deletes, and the slots and signals
 * its meta-object declares. Each test builds its own MainWindow and checks the process-wide
 * working state (session, branch root items, record lists and counters) that the window fills in
 * and clears again. Records are put in place before the window is built. A pseudo-terminal lets a
 * test open the window's serial port and then read every byte the window writes. dialog_script
 * records each question the window asks and answers them in order.
 */
#include <QtTest>
#include <QtWidgets>
#include <QSerialPort>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "app/mainwindow.h"
#include "app/working_state.h"
#include "calculators/analyse_window.h"
#include "common/test_support.h"
#include "instrument/device_settings.h"
#include "setup/frequency_list.h"
#include "setup/project_wizard.h"
#include "store/stylesheet_delegate.h"
#include "styling/plot_settings.h"
#include "widgets/check_state_relay.h"

// The main window as the program builds it with no instrument and no settings
// file: its state after construction, its orderly close, and its interface.

namespace {

// A pseudo-terminal pair: the main window's port opens the slave side, the
// test reads what was written from the master side.
class pty_pair {
public:
    // Opens the master side and makes the slave usable. grantpt and unlockpt must both succeed
    // before the slave path can be opened. On any failure slave_path stays empty, so ok() reports
    // false even when master did open.
    pty_pair()
    {
        // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        // ptsname returns a pointer into a static buffer, so its text is copied into a QString at
        // once.
        slave_path = QString::fromLocal8Bit(ptsname(master));
    }
    // Only the master descriptor belongs to this object. The slave side is opened and closed by
    // the window's QSerialPort.
    ~pty_pair()
    {
        if (master >= 0)
            ::close(master);
    }
    // A copy would close the same master descriptor twice.
    pty_pair(const pty_pair&) = delete;
    pty_pair& operator=(const pty_pair&) = delete;

    // Both conditions are needed: a master can be open while grantpt or unlockpt failed, and then
    // there is no slave to open.
    bool ok() const { return master >= 0 && !slave_path.isEmpty(); }

    // Everything that has arrived within the timeout after the last byte.
    QByteArray read_all(int quiet_ms = 200)
    {
        // Collects data until one poll waits quiet_ms with nothing arriving. An empty result
        // therefore always takes at least one full timeout, which is how tests show that nothing
        // was written. With the default of 200 ms, a window that wrote nothing gives an empty
        // array after about 200 ms.
        QByteArray data;
        for (;;) {
            pollfd p{master, POLLIN, 0};
            // A timeout (0), an error (-1), or an event without POLLIN, such as a hang-up once the
            // slave side is closed, ends the collection.
            if (poll(&p, 1, quiet_ms) <= 0 || !(p.revents & POLLIN))
                break;
            char buffer[256];
            // Reads at most 256 bytes per pass, so longer output takes several passes through the
            // loop.
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            // An error or end of data stops the loop, and the bytes gathered so far are returned.
            if (n <= 0)
                break;
            data.append(buffer, n);
        }
        return data;
    }

    // -1 means no master is open; the destructor checks this before closing.
    int master = -1;
    QString slave_path;
};

// The first `unsaved` indices make unsaved records and the rest make saved ones. i % 5 picks the
// list. For example, add_records(3, 2) gives an unsaved eis, cv and dpv record, then a saved
// ampero and potentio record. The lists are global, so each record stays until the working state
// is reset.
void add_records(int unsaved, int saved)
{
    // Spread over the five lists: the close counts them all together.
    for (int i = 0; i < unsaved + saved; ++i) {
        const bool is_saved = i >= unsaved;
        switch (i % 5) {
        case 0: { eis_record r; r.saved = is_saved; eis_records.append(r); break; }
        case 1: { cv_record r; r.saved = is_saved; cv_records.append(r); break; }
        case 2: { dpv_record r; r.saved = is_saved; dpv_records.append(r); break; }
        case 3: { ampero_record r; r.saved = is_saved; ampero_records.append(r); break; }
        default: { potentio_record r; r.saved = is_saved; potentio_records.append(r); break; }
        }
    }
}

using ondv_test::button_answer;

// Built here independently of the window, so the tests compare the window's choice against the
// documents location rather than against the window's own code.
QString protocols_path()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Ondravela/protocols";
}

}  // namespace

// A window shaped like the main window's check box binding: a check box
// named checkBox_3 and a slot for its checkStateChanged.
class check_state_probe : public QWidget {
    Q_OBJECT
public:
    // The child's object name has to be checkBox_3 for connectSlotsByName to pair it with the slot
    // below.
    check_state_probe() { (new QCheckBox(this))->setObjectName("checkBox_3"); }
private slots:
    // Empty on purpose: only the slot's signature matters to binding by name.
    void on_checkBox_3_checkStateChanged(Qt::CheckState) {}
};

class tst_mainwindow : public QObject {
    Q_OBJECT

private slots:
    // Without this, the first test window to close could quit the application before the remaining
    // tests ran.
    void initTestCase()
    {
        // Closing a test window must not end anything.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // Runs after every test function, passed or failed, so records, root items and session
    // pointers do not carry into the next test.
    void cleanup() { reset_working_state(); }

    // The port, timers, branch items and curves the working state points to
    // are the window's; once it is gone nothing points into it.
    void destruction_leaves_no_dangling_state()
    {
        {
            // Built inside an inner block so that its destructor has run before the checks below.
            MainWindow w;
            // Construction must set all of these, or the checks after destruction would pass
            // without proving anything.
            QVERIFY(session.serial_port && session.run_timer && session.redraw_timer && eis_root_item && potentiometry_root_item);
            // The record's curve lives on plot_volt. The counter is raised to match it, so
            // destruction has to clear both the list and the count.
            cv_records.append(cv_record{});
            cv_records.last().curve = new QCPCurve(w.findChild<QCustomPlot*>("plot_volt")->xAxis,
                                                   w.findChild<QCustomPlot*>("plot_volt")->yAxis);
            ++cv_curve_count;
        }
        QCOMPARE(session.serial_port, nullptr);
        QCOMPARE(session.run_timer, nullptr);
        QCOMPARE(session.redraw_timer, nullptr);
        QCOMPARE(eis_root_item, nullptr);
        QCOMPARE(voltammetry_root_item, nullptr);
        QCOMPARE(amperometry_root_item, nullptr);
        QCOMPARE(potentiometry_root_item, nullptr);
        QVERIFY(cv_records.isEmpty());
        QCOMPARE(cv_curve_count, 0);
    }

    // failOnWarning turns any matching warning during the test, construction included, into a
    // failure.
    void binding_by_name_logs_no_missing_signal()
    {
        QTest::failOnWarning(QRegularExpression("No matching signal"));
        MainWindow w;
    }

    // Guards the window's silence: where the signal is missing, binding by
    // name does warn about this slot, in exactly these words.
    void binding_by_name_warns_about_missing_check_state_signal()
    {
#if QT_VERSION < QT_VERSION_CHECK(6, 7, 0)
        // Before Qt 6.7, QCheckBox has no checkStateChanged signal, so binding this slot by name
        // must warn. ignoreMessage fails the test if that exact warning never comes.
        check_state_probe probe;
        QTest::ignoreMessage(QtWarningMsg, "QMetaObject::connectSlotsByName: No matching signal for "
                                           "on_checkBox_3_checkStateChanged(Qt::CheckState)");
        QMetaObject::connectSlotsByName(&probe);
#else
        QSKIP("QCheckBox has checkStateChanged from Qt 6.7 on");
#endif
    }

    // The hand-made connection reaches the slot: a check state change runs it.
    void check_box_3_state_change_is_connected()
    {
        // disconnect returns true only for a connection that exists, so each QVERIFY on a
        // disconnect proves that the connection was made.
        MainWindow w;
        auto* box = w.findChild<QCheckBox*>("checkBox_3");
        QVERIFY(box);
#if QT_VERSION < QT_VERSION_CHECK(6, 7, 0)
        // Bound by name to the relay that stands for the box.
        QObject* sender = w.findChild<check_state_relay*>("checkBox_3");
        // Before Qt 6.7, the window binds the slot to a check_state_relay that carries the box's
        // own object name, and the relay is what emits checkStateChanged.
        QVERIFY(sender);
        // Proves that the box's stateChanged is connected to the relay; a nullptr method
        // disconnects every slot of the relay on that signal.
        QVERIFY(QObject::disconnect(box, &QCheckBox::stateChanged, sender, nullptr));  // the box drives it
#else
        QObject* sender = box;
#endif
        // The string form matches the signature used by the window's own connection to its slot.
        QVERIFY(QObject::disconnect(sender, SIGNAL(checkStateChanged(Qt::CheckState)), &w,
                                    SLOT(on_checkBox_3_checkStateChanged(Qt::CheckState))));
    }

    // Checks every visible default and owned object the window sets up in its constructor, before
    // any instrument or user action.
    void state_after_construction()
    {
        MainWindow w;

        auto* start = w.findChild<QPushButton*>("button_start");
        QVERIFY(start);
        QVERIFY(!start->isEnabled());
        QVERIFY(start->isCheckable());
        QVERIFY(!start->isChecked());
        // The start button has an icon and a 65 by 65 icon size; it stays disabled until a device
        // is connected.
        QCOMPARE(start->iconSize(), QSize(65, 65));
        QVERIFY(!start->icon().isNull());

        QCOMPARE(w.findChild<QComboBox*>("device_list")->currentText(), QString("No device connected"));

        // Both timers belong to the window, tick at 50 ms and are stopped.
        for (QTimer* timer : {session.run_timer, session.redraw_timer}) {
            QVERIFY(timer);
            QCOMPARE(timer->parent(), &w);
            QCOMPARE(timer->interval(), 50);
            QVERIFY(!timer->isActive());
        }
        // The two timers must be separate objects, even though their interval and owner are the
        // same.
        QVERIFY(session.run_timer != session.redraw_timer);

        QVERIFY(session.serial_port);
        QCOMPARE(session.serial_port->parent(), &w);
        // The port exists from construction on but stays closed until a device is chosen.
        QVERIFY(!session.serial_port->isOpen());

        QCOMPARE(w.findChild<QProgressBar*>("progressBar")->value(), 0);
        QCOMPARE(w.findChild<QLabel*>("progress_time")->text(), QString("-00:00:00"));

        QCOMPARE(w.findChild<QTabWidget*>("plot_tab")->currentIndex(), 0);
        QCOMPARE(w.findChild<QStackedWidget*>("eis_window")->currentIndex(), 1);
        QCOMPARE(w.findChild<QStackedWidget*>("units_widget")->currentIndex(), 0);
        QCOMPARE(w.findChild<QStackedWidget*>("protocol_widget")->currentIndex(), 0);

        auto* tree = w.findChild<QTreeWidget*>("treeWidget");
        // The four branch roots appear in this order, and the global root pointers must be exactly
        // these tree items.
        QCOMPARE(tree->topLevelItemCount(), 4);
        const QStringList branches = {"EIS", "Voltammetry", "Amperometry", "Potentiometry"};
        const QList<QTreeWidgetItem*> roots = {eis_root_item, voltammetry_root_item, amperometry_root_item,
                                               potentiometry_root_item};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(tree->topLevelItem(i), roots[i]);
            QCOMPARE(roots[i]->text(0), branches[i]);
            QVERIFY(roots[i]->isHidden());
        }
        QCOMPARE(tree->columnCount(), 1);
        QVERIFY(tree->isHeaderHidden());
        QCOMPARE(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(tree->font().family(), QString("CMU Sans Serif"));
        QCOMPARE(tree->font().pointSize(), 16);
        QVERIFY(tree->itemDelegate());

        QVERIFY(w.findChild<QFrame*>("popup_frame")->isHidden());
        QVERIFY(w.findChild<QTableWidget*>("tableWidget_ampero")->isHidden());
        QVERIFY(w.findChild<QTableWidget*>("tableWidget_cv")->isHidden());
        // Of the four tables, only tableWidget and tableWidget_potentio are shown at start.
        QVERIFY(!w.findChild<QTableWidget*>("tableWidget")->isHidden());
        QVERIFY(!w.findChild<QTableWidget*>("tableWidget_potentio")->isHidden());

        // Drops are accepted both on the window and on each of the four named plot widgets.
        QVERIFY(w.acceptDrops());
        for (const char* name : {"plot_eis", "plot_amp", "plot_phase", "plot_tab"})
            QVERIFY2(w.findChild<QWidget*>(name)->acceptDrops(), name);

        // The right axis of the amperometry plot waits, bare, for switch-mode runs.
        auto* ampero = w.findChild<QCustomPlot*>("plot_ampero");
        // The secondary axis is kept visible but has no ticks, tick labels or label text.
        QVERIFY(ampero->yAxis2->visible());
        QVERIFY(!ampero->yAxis2->ticks());
        QVERIFY(!ampero->yAxis2->tickLabels());
        QCOMPARE(ampero->yAxis2->label(), QString());

        // The EIS plot style is global, so the window's constructor is what sets these values.
        QCOMPARE(eis_plot_style.curve_line_width, 1.0);
        QCOMPARE(eis_plot_style.curve_marker_size, 9);
        QCOMPARE(eis_plot_style.curve_marker_shape, 4);

        QVERIFY(w.calculator_window);
        QVERIFY(!w.calculator_window->isVisible());
        // The calculator and plot settings windows have no parent, so they are not deleted along
        // with the window; see closing_deletes_what_the_window_owns.
        QCOMPARE(w.calculator_window->parent(), nullptr);
        QVERIFY(w.plot_settings_dialog);
        QVERIFY(!w.plot_settings_dialog->isVisible());
        QCOMPARE(w.plot_settings_dialog->parent(), nullptr);
        QVERIFY(w.fit_windows.isEmpty());
        // The editor, wizard and device windows are created only when first opened, so all three
        // start empty.
        QVERIFY(!w.freq_list_editor);
        QVERIFY(!w.wizard_window);
        QVERIFY(!w.device_window);
        QVERIFY(w.hasMouseTracking());
    }

    // One row per button: the object name and the tool tip it must show.
    void tool_tips_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("tip");
        QTest::newRow("wizard") << "button_wizard" << "Experiment Assistant";
        QTest::newRow("custom graph") << "button_custom_graph" << "Data Analysis";
        QTest::newRow("excel") << "button_export_excel" << "Export to Excel";
        QTest::newRow("import") << "button_import" << "Import";
        QTest::newRow("save exp") << "button_save_exp" << "Save Experiments";
        QTest::newRow("settings") << "button_settings" << "Settings";
        QTest::newRow("save figure") << "button_save_figure" << "Save Figure";
        QTest::newRow("show") << "button_show" << "Show All";
        QTest::newRow("remove") << "remove_exp" << "Remove Experiments";
        QTest::newRow("backup") << "button_backup" << "Backup File";
        QTest::newRow("plot settings") << "plot_settings" << "Plot Settings";
        QTest::newRow("matlab") << "button_export_matlab" << "Export to MATLAB";
        QTest::newRow("pdf") << "button_export_pdf" << "Export to PDF";
    }

    void tool_tips()
    {
        QFETCH(QString, widget);
        QFETCH(QString, tip);
        MainWindow w;
        auto* button = w.findChild<QPushButton*>(widget);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), tip);
    }

    // Removes the whole folder tree first, so the constructor must create the protocols folder,
    // parent folders included.
    void protocols_folder_created()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Ondravela").removeRecursively();
        MainWindow w;
        QCOMPARE(protocols_dir, protocols_path());
        QVERIFY(QFileInfo(protocols_path()).isDir());
    }

    // A file placed in the existing folder must survive both the window's construction and its
    // destruction.
    void protocols_folder_left_alone_when_present()
    {
        QVERIFY(QDir().mkpath(protocols_path()));
        QFile kept(protocols_path() + "/kept.ondvprt");
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("Ondravela\n");
        kept.close();
        {
            MainWindow w;
            QCOMPARE(protocols_dir, protocols_path());
        }
        QVERIFY(QFile::exists(protocols_path() + "/kept.ondvprt"));
    }

    // With three saved records and no unsaved ones, the close asks nothing, and it hides the open
    // plot settings dialog together with the window.
    void close_without_unsaved_data_asks_nothing()
    {
        add_records(0, 3);
        ondv_test::dialog_script script;
        MainWindow w;
        w.show();
        w.plot_settings_dialog->show();
        QVERIFY(w.close());
        QVERIFY(script.asked.isEmpty());
        QVERIFY(!w.isVisible());
        QVERIFY(!w.plot_settings_dialog->isVisible());
    }

    // Only unsaved records are counted, and one record takes the singular wording. The row 3
    // unsaved, 2 saved expects "3", and 1 unsaved, 2 saved expects "one".
    void unsaved_question_text_data()
    {
        QTest::addColumn<int>("unsaved");
        QTest::addColumn<int>("saved");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << 1 << 2
                             << "There is one unsaved data. Are you sure you want to quit without saving data?";
        QTest::newRow("two") << 2 << 0
                             << "There are 2 unsaved data. Are you sure you want to quit without saving data?";
        QTest::newRow("three of five") << 3 << 2
                                       << "There are 3 unsaved data. Are you sure you want to quit without saving data?";
        QTest::newRow("twelve") << 12 << 1
                                << "There are 12 unsaved data. Are you sure you want to quit without saving data?";
    }

    // Answering No keeps the window as it was: open, the port untouched and
    // nothing written to it.
    void unsaved_question_text()
    {
        // The port is opened after construction, because the window creates it unopened.
        QFETCH(int, unsaved);
        QFETCH(int, saved);
        QFETCH(QString, text);
        add_records(unsaved, saved);

        pty_pair pty;
        QVERIFY(pty.ok());
        ondv_test::dialog_script script;
        script.answers = {button_answer(QMessageBox::No)};
        MainWindow w;
        w.show();
        session.serial_port->setPortName(pty.slave_path);
        QVERIFY(session.serial_port->open(QIODevice::ReadWrite));

        // Answering No makes close() return false, and exactly one question is asked.
        QVERIFY(!w.close());
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked[0].what, dialogs::kind::question);
        QCOMPARE(script.asked[0].title, QString("Unsaved Data"));
        QCOMPARE(script.asked[0].text, text);
        QVERIFY(w.isVisible());
        QVERIFY(w.isEnabled());
        QVERIFY(session.serial_port->isOpen());
        // An empty result after the 200 ms quiet period means no byte reached the port.
        QCOMPARE(pty.read_all(), QByteArray());
    }

    // Answering Yes lets the close finish: the window writes its close frame, closes the port and
    // hides.
    void yes_sends_close_frame_and_closes_port()
    {
        add_records(1, 0);
        pty_pair pty;
        QVERIFY(pty.ok());
        ondv_test::dialog_script script;
        script.answers = {button_answer(QMessageBox::Yes)};
        MainWindow w;
        w.show();
        session.serial_port->setPortName(pty.slave_path);
        QVERIFY(session.serial_port->open(QIODevice::ReadWrite));

        QVERIFY(w.close());
        QCOMPARE(script.asked.size(), 1);
        QVERIFY(!session.serial_port->isOpen());
        QVERIFY(!w.isVisible());
        // The close writes exactly 41 bytes of 0x03 and nothing else.
        QCOMPARE(pty.read_all(), QByteArray(41, char(0x03)));
        // The records stay as they were: the question does not save them.
        QCOMPARE(eis_records.size(), 1);
        QVERIFY(!eis_records[0].saved);
    }

    // With no records at all, nothing is asked, but the close frame is still written to an open
    // port.
    void close_with_port_open_and_nothing_unsaved_sends_close_frame()
    {
        pty_pair pty;
        QVERIFY(pty.ok());
        ondv_test::dialog_script script;
        MainWindow w;
        session.serial_port->setPortName(pty.slave_path);
        QVERIFY(session.serial_port->open(QIODevice::ReadWrite));
        QVERIFY(w.close());
        QVERIFY(script.asked.isEmpty());
        QVERIFY(!session.serial_port->isOpen());
        QCOMPARE(pty.read_all(), QByteArray(41, char(0x03)));
    }

    // The editor's opener disabled the window; removing the editor on close
    // must also give the window back, or a refused close leaves it unusable.
    void refused_close_with_editor_open_enables_window()
    {
        // Two No answers are scripted because the test closes the window twice, and each close
        // asks once.
        add_records(1, 0);
        ondv_test::dialog_script script;
        script.answers = {button_answer(QMessageBox::No), button_answer(QMessageBox::No)};
        MainWindow w;
        w.show();
        // QPointer becomes null when the editor is deleted, which is how the test sees that the
        // close removed it.
        QPointer<frequency_list> editor = new frequency_list;
        QSignalSpy closed(editor.data(), &frequency_list::widgetClosed);
        editor->show();
        w.freq_list_editor = editor;
        freq_list_open = true;
        w.setEnabled(false);

        QVERIFY(!w.close());
        QVERIFY(editor.isNull());
        // The editor is deleted without emitting widgetClosed, so the close itself must re-enable
        // the window and clear freq_list_open.
        QCOMPARE(closed.count(), 0);
        QVERIFY(!freq_list_open);
        QVERIFY(w.isEnabled());
        QVERIFY(w.isVisible());
        QCOMPARE(script.asked.size(), 1);

        // A second close deletes nothing again and asks again.
        QVERIFY(!w.close());
        QCOMPARE(script.asked.size(), 2);
        QVERIFY(w.isEnabled());
    }

    void editor_closed_by_user_is_not_deleted_on_close()
    {
        // Here the editor's own close reaches handleWidgetClosed, which re-enables the window and
        // clears freq_list_open.
        ondv_test::dialog_script script;
        MainWindow w;
        QPointer<frequency_list> editor = new frequency_list;
        connect(editor.data(), SIGNAL(widgetClosed()), &w, SLOT(handleWidgetClosed()));
        w.freq_list_editor = editor;
        freq_list_open = true;
        w.setEnabled(false);
        editor->show();
        editor->close();
        QVERIFY(w.isEnabled());
        QVERIFY(!freq_list_open);
        // A later close of the window leaves that editor alive, so the test deletes it itself.
        QVERIFY(w.close());
        QVERIFY(!editor.isNull());
        delete editor.data();
    }

    void closing_deletes_what_the_window_owns()
    {
        // Each QPointer becomes null once its object is deleted, so the checks after the block
        // show what the window's destruction removed.
        QPointer<QAbstractItemDelegate> delegate;
        QPointer<QWidget> calculator, plot_dialog, editor, wizard, device;
        {
            ondv_test::dialog_script script;
            MainWindow w;
            delegate = w.findChild<QTreeWidget*>("treeWidget")->itemDelegate();
            QVERIFY(qobject_cast<StylesheetDelegate*>(delegate.data()));
            // Invoked by name because these slots are private; each one creates its tool window.
            QVERIFY(QMetaObject::invokeMethod(&w, "on_button_freq_list_clicked"));
            QVERIFY(QMetaObject::invokeMethod(&w, "on_button_wizard_clicked"));
            QVERIFY(QMetaObject::invokeMethod(&w, "on_device_settings_clicked"));
            calculator = w.calculator_window;
            plot_dialog = w.plot_settings_dialog;
            editor = w.freq_list_editor.data();
            wizard = w.wizard_window.data();
            device = w.device_window.data();
            for (QWidget* tool : {calculator.data(), plot_dialog.data(), editor.data(), wizard.data(), device.data()})
                QVERIFY(tool);
            // A tool window that is gone already is passed over.
            delete w.wizard_window.data();
            // Deleting the wizard first must null the window's own pointer, so its destruction
            // does not delete the wizard a second time.
            QVERIFY(!w.wizard_window);
        }
        QVERIFY(!delegate);
        QVERIFY(!calculator);
        QVERIFY(!plot_dialog);
        QVERIFY(!editor);
        QVERIFY(!wizard);
        QVERIFY(!device);
    }

    // wizard_closed is private and invoked by name; it must give back a window that was disabled.
    void wizard_closed_enables_window()
    {
        MainWindow w;
        w.setEnabled(false);
        QVERIFY(QMetaObject::invokeMethod(&w, "wizard_closed"));
        QVERIFY(w.isEnabled());
    }

    // Each of the eight plot frames needs a 10 by 10 minimum size, the SubWindow flag, a size grip
    // as a direct child and no layout margins.
    void size_grips_on_frames()
    {
        MainWindow w;
        for (const char* name : {"eis_inset_frame", "eis_frame", "volt_inset_frame", "volt_frame",
                                 "ampero_inset_frame", "ampero_frame", "potentio_inset_frame", "potentio_frame"}) {
            auto* frame = w.findChild<QFrame*>(name);
            QVERIFY2(frame, name);
            QCOMPARE(frame->minimumSize(), QSize(10, 10));
            QVERIFY(frame->windowFlags().testFlag(Qt::SubWindow));
            QVERIFY2(frame->findChild<QSizeGrip*>(QString(), Qt::FindDirectChildrenOnly), name);
            QCOMPARE(frame->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
        }
    }

    // The method kind and access level are stored as int because QTest columns hold them that way.
    // The four signals and update_start are public; every other listed slot is private.
    void interface_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<int>("kind");  // QMetaMethod::MethodType
        QTest::addColumn<int>("access");

        const int slot = QMetaMethod::Slot, signal = QMetaMethod::Signal;
        const int priv = QMetaMethod::Private, pub = QMetaMethod::Public;
        for (const char* s : {"plot_settings_signal2(plot_info,bool)", "send_device_info(QStringList)",
                              "update_fw_bar(uint64_t)", "experimentSelected(int)"})
            QTest::newRow(s) << QString(s) << signal << pub;
        QTest::newRow("update_start(QString)") << "update_start(QString)" << slot << pub;
        const char* private_slots[] = {
            "remove_all_labels()", "showPointToolTip(QMouseEvent*)", "on_button_save_figure_clicked()",
            "on_center_plot_clicked()", "plot_settings_slot(plot_info)", "readSerialData()",
            "on_protocol_box_currentIndexChanged(int)", "eis_fitting()", "mouseMoveSignal(QMouseEvent*)",
            "mousePressSignal(QMouseEvent*)", "mouseReleaseSignal(QMouseEvent*)", "beforeReplot()",
            "on_button_start_clicked()", "on_button_show_clicked()",
            "on_treeWidget_itemClicked(QTreeWidgetItem*,int)", "on_treeWidget_customContextMenuRequested(QPoint)",
            "on_treeWidget_itemSelectionChanged()", "on_remove_exp_clicked()", "on_button_import_clicked()",
            "on_button_export_excel_clicked()", "on_button_save_exp_clicked()", "delete_exp()",
            "on_treeWidget_itemChanged(QTreeWidgetItem*,int)", "set_color()",
            "on_plot_eis_customContextMenuRequested(QPoint)", "set_range_plot()",
            "on_plot_volt_customContextMenuRequested(QPoint)", "on_plot_ampero_customContextMenuRequested(QPoint)",
            "on_plot_potentio_customContextMenuRequested(QPoint)", "on_button_export_pdf_clicked()",
            "on_button_freq_list_clicked()", "handleWidgetClosed()", "show_legend()", "on_button_backup_clicked()",
            "show_lines()", "on_marker_size_valueChanged(double)", "on_checkBox_2_clicked()",
            "on_line_style_currentIndexChanged(int)", "on_line_size_valueChanged(double)",
            "on_plot_tab_currentChanged(int)", "on_combo_data_list_currentIndexChanged(int)",
            "on_zoom_select_clicked()", "on_zoom_hand_clicked()", "on_zoom_out_clicked()", "on_zoom_in_clicked()",
            "handlePlotClick(QCPAbstractPlottable*,int,QMouseEvent*)", "handleItemClick(QCPAbstractItem*,QMouseEvent*)",
            "remove_labels(QCustomPlot*)", "on_plot_settings_clicked()", "on_button_wizard_clicked()",
            "wizard_closed()", "wizard_data(exp_selections)", "update_exp_time()", "on_inset_clicked()",
            "on_dpv_pulse_time_valueChanged(double)", "on_dpv_scan_rate_valueChanged(double)",
            "on_checkBox_stateChanged(int)", "on_dpv_step_valueChanged(double)",
            "on_ampero_duration_valueChanged(double)", "on_ampero_duration_2_valueChanged(double)",
            "wizard_data_cv(exp_selections_cv)", "wizard_data_dpv(exp_selections_dpv)",
            "on_cv_neg_voltage_valueChanged(double)", "on_cv_pos_voltage_valueChanged(double)",
            "on_dpv_start_valueChanged(double)", "on_dpv_end_valueChanged(double)", "on_button_settings_clicked()",
            "on_copySelection()", "on_copySelection2()", "on_copySelection3()", "on_copySelection4()",
            "show_bode_plot()", "show_nyquist_plot()", "on_device_settings_clicked()", "redraw_all()",
            "on_plot_amp_customContextMenuRequested(QPoint)", "on_plot_phase_customContextMenuRequested(QPoint)",
            "amp_linear_plot()", "amp_log_plot()", "amp_semilogx_plot()", "amp_semilogy_plot()",
            "phase_linear_plot()", "phase_log_plot()", "phase_semilogx_plot()", "phase_semilogy_plot()",
            "on_marker_style_currentIndexChanged(int)", "show_secondary_axis()",
            "on_nyquist_x_unit_currentIndexChanged(int)", "on_nyquist_y_unit_currentIndexChanged(int)",
            "on_bode_x_unit_currentIndexChanged(int)", "on_bode_y_unit_currentIndexChanged(int)",
            "on_volta_x_unit_currentIndexChanged(int)", "on_volta_y_unit_currentIndexChanged(int)",
            "on_ampero_x_unit_currentIndexChanged(int)", "on_ampero_y_unit_currentIndexChanged(int)",
            "on_potentio_x_unit_currentIndexChanged(int)", "on_potentio_y_unit_currentIndexChanged(int)",
            "center_each_axis()", "on_results_bar_itemClicked(QListWidgetItem*)",
            "on_checkBox_3_checkStateChanged(Qt::CheckState)", "on_eis_ocp_checkbox_clicked()",
            "on_button_custom_graph_clicked()", "on_cv_number_of_scans_valueChanged(int)", "cv_show_filtered()",
            "dpv_show_filtered()", "on_save_protocol_clicked()", "on_load_protocol_clicked()",
            "on_cell_off_toggled(bool)", "check_usb_devices()", "processEisData(QByteArray)",
            "processCvData(QByteArray)", "processDpvData(QByteArray)", "processAmperoData(QByteArray)",
            "processLiaData(QByteArray)", "processStopCommand()", "processDeviceInfo(QByteArray,bool)",
            "on_marker_style_activated(int)", "on_button_export_matlab_clicked()",
        };
        for (const char* s : private_slots)
            QTest::newRow(s) << QString(s) << slot << priv;
    }

    // normalizedSignature makes spacing differences in the text irrelevant. An index at or above
    // methodOffset means the method is declared on MainWindow itself and not inherited; an absent
    // method gives -1 and fails too.
    void interface()
    {
        QFETCH(QString, signature);
        QFETCH(int, kind);
        QFETCH(int, access);
        const QMetaObject& mo = MainWindow::staticMetaObject;
        const int index = mo.indexOfMethod(QMetaObject::normalizedSignature(qPrintable(signature)));
        QVERIFY2(index >= mo.methodOffset(), qPrintable(signature));
        QCOMPARE(int(mo.method(index).methodType()), kind);
        QCOMPARE(int(mo.method(index).access()), access);
    }

    // The 117 slots of the interface, then the two the experiment panel adds,
    // in declaration order.
    void slots_in_declared_order()
    {
        // Only slots declared on MainWindow are counted, in the order moc lists them, which
        // follows their declaration.
        const QMetaObject& mo = MainWindow::staticMetaObject;
        QStringList slot_names;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            if (mo.method(i).methodType() == QMetaMethod::Slot)
                slot_names << QString::fromLatin1(mo.method(i).methodSignature());
        QCOMPARE(slot_names.size(), 119);
        QCOMPARE(slot_names.first(), QString("update_start(QString)"));
        // Index 5 holds plot_settings_slot, matching its fifth place after update_start in the
        // private list of interface_data.
        QCOMPARE(slot_names.at(5), QString("plot_settings_slot(plot_info)"));
        QCOMPARE(slot_names.at(116), QString("processDeviceInfo(QByteArray,bool)"));
        QCOMPARE(slot_names.at(117), QString("on_marker_style_activated(int)"));
        QCOMPARE(QString(mo.className()), QString("MainWindow"));
    }

    // The two connections by signature carry the record in both directions.
    void plot_settings_connected_both_ways()
    {
        // String-based connections only work when plot_info is registered as a meta type and the
        // signatures on both sides match exactly.
        MainWindow w;
        const QMetaObject* dialog = w.plot_settings_dialog->metaObject();
        QVERIFY(QMetaType::fromName("plot_info").isValid());
        QVERIFY(dialog->indexOfSignal("plot_settings_signal(plot_info)") >= 0);
        QVERIFY(dialog->indexOfSlot("plot_settings_slot(plot_info,bool)") >= 0);
        // Disconnecting succeeds only for a connection that exists.
        QVERIFY(QObject::disconnect(w.plot_settings_dialog, SIGNAL(plot_settings_signal(plot_info)), &w,
                                    SLOT(plot_settings_slot(plot_info))));
        QVERIFY(QObject::disconnect(&w, SIGNAL(plot_settings_signal2(plot_info,bool)), w.plot_settings_dialog,
                                    SLOT(plot_settings_slot(plot_info,bool))));
    }
};

// QTEST_MAIN creates a QApplication, which the widgets need; the heap test needs only the GUI-less
// main.
QTEST_MAIN(tst_mainwindow)
#include "tst_mainwindow.moc"
