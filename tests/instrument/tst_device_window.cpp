/*
 * Exercises the device information window and the firmware upload progress window with Qt Test,
 * without a serial instrument. Standalone windows are built directly and fed values through their
 * slots, while offline_window builds a main window aimed at a port path that cannot exist and
 * opens the device window through the main window's slot. Dialogs are answered either by a
 * dialog_script queue that records each question or, for the real boxes, by a modal_answerer that
 * clicks through them. Both windows open without a parent, so the tests find them by scanning
 * QApplication's top-level widgets. Upload progress is checked as a percentage of 672 counts, and
 * completion is announced once per upload.
 */
#include "run_test_support.h"

#include <QApplication>
#include <QSignalSpy>

#include "instrument/device_settings.h"
#include "instrument/update_window.h"
#include "app/scale_factor.h"
#include "common/real_dialogs.h"
#include "widgets/widget_scaling.h"

// The device window (identity of the instrument, start of a firmware upload)
// and the progress window of an upload, without an instrument.
class tst_device_window : public QObject {
    Q_OBJECT
private slots:
    void form_texts();
    void device_info_shown_data();
    void device_info_shown();
    void filled_once_at_opening();
    void opening_is_application_modal();
    void closing_enables_main_window();
    void each_press_opens_a_new_window();
    void cancelled_file_or_no_sends_nothing_data();
    void cancelled_file_or_no_sends_nothing();
    void confirmed_update_opens_progress_window();
    void progress_percent_data();
    void progress_percent();
    void completion_shown_once_per_upload();
    void cancel_question();
    void file_checked_before_the_question_data();
    void file_checked_before_the_question();
    void titles_fit_their_windows_data();
    void titles_fit_their_windows();
};

namespace {

using ondv_test::button_answer;
using ondv_test::child;
using ondv_test::path_answer;

QString text_of(QWidget* w, const char* name) { return child<QLabel>(w, name)->text(); }

// A firmware image of 100 bytes in the folder; its path.
QString image_file(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    QFile file(path);
    // Returns an empty path if the file cannot be opened or not all 100 bytes are written, so the
    // caller never gets the path of a short file.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(100, '\x5a')) != 100)
        return {};
    return path;
}

// Lists every device window among the top-level widgets, hidden ones included; they have no
// parent, so they are found here rather than among the main window's children.
QList<device_settings*> device_windows()
{
    QList<device_settings*> list;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<device_settings*>(w))
            list.append(d);
    return list;
}

// Same scan for progress windows, which also open without a parent.
QList<update_window*> progress_windows()
{
    QList<update_window*> list;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* u = qobject_cast<update_window*>(w))
            list.append(u);
    return list;
}

// A main window kept away from any instrument.
struct offline_window {
    // The port variable names a path that cannot exist, so the main window finds no instrument,
    // and settings go to a file in the temporary folder so that no real settings are read or
    // changed.
    offline_window()
    {
        reset_working_state();
        qputenv("ONDRAVELA_PORT", QByteArrayLiteral("/nonexistent/ondravela-test-port"));
        settings_file::use_path(dir.filePath(QStringLiteral("none.ondvsettings")));
        window = std::make_unique<MainWindow>();
    }
    // Deletes leftover device and progress windows before the main window, then restores the
    // process-wide settings path and environment for the next test; dir is destroyed after this
    // body, so the settings path is cleared before its folder goes.
    ~offline_window()
    {
        for (auto* d : device_windows())
            delete d;
        for (auto* u : progress_windows())
            delete u;
        window.reset();
        settings_file::use_path(QString());
        qunsetenv("ONDRAVELA_PORT");
    }
    // Calls the main window's slot by name, as a button press would; in one thread the call is
    // direct, so the new window exists on return. The first visible one is taken, because windows
    // closed earlier may still be listed.
    device_settings* open()
    {
        QMetaObject::invokeMethod(window.get(), "on_device_settings_clicked");
        for (auto* d : device_windows())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    // Declared first so it exists before the constructor body names the settings file inside it.
    QTemporaryDir dir;
    ondv_test::dialog_script dialogs;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

// Equal minimum and maximum sizes keep the device window from being resized; the value labels
// start with the form's placeholder text.
void tst_device_window::form_texts()
{
    device_settings w;
    QCOMPARE(w.objectName(), QStringLiteral("device_settings"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Device info"));
    QCOMPARE(w.minimumSize(), QSize(269, 255));
    QCOMPARE(w.maximumSize(), QSize(269, 255));
    QCOMPARE(text_of(&w, "label"), QStringLiteral("Serial:"));
    QCOMPARE(text_of(&w, "label_2"), QStringLiteral("Model:"));
    QCOMPARE(text_of(&w, "label_3"), QStringLiteral("Hardware version:"));
    QCOMPARE(text_of(&w, "label_4"), QStringLiteral("Firmware version:"));
    for (const char* name : {"serial_number", "model", "hw_version", "fw_version"})
        QCOMPARE(text_of(&w, name), QStringLiteral("TextLabel"));
    QCOMPARE(child<QLabel>(&w, "label")->font().family(), QStringLiteral("CMU Sans Serif"));
    QVERIFY(child<QLabel>(&w, "label")->font().bold());
    QCOMPARE(child<QLabel>(&w, "label_4")->font().pointSize(), 12);
    auto* update = child<QPushButton>(&w, "update_button");
    QCOMPARE(update->text(), QStringLiteral("Update Firmware"));
    QCOMPARE(update->font().pointSize(), 12);

    update_window u;
    QCOMPARE(u.objectName(), QStringLiteral("update_window"));
    QCOMPARE(u.windowTitle(), QStringLiteral("Updating the device"));
    QCOMPARE(u.size(), QSize(247, 102));
    auto* bar = child<QProgressBar>(&u, "progressBar");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->minimumSize(), QSize(220, 23));
    QCOMPARE(bar->maximumSize(), QSize(220, 23));
    QCOMPARE(child<QPushButton>(&u, "pushButton")->text(), QStringLiteral("Cancel"));
}

// info holds the serial, a model code and two version numbers. The table expects model codes 0, 1
// and 2 as Apex, Core and Lite, the third entry shown as firmware with .0 and the fourth as
// hardware with .4; for example {"7","2","12","0"} shows VQX-Lite, 12.0 and 0.4.
void tst_device_window::device_info_shown_data()
{
    QTest::addColumn<QStringList>("info");
    QTest::addColumn<QStringList>("shown");  // serial, model, firmware, hardware
    QTest::addColumn<bool>("update_enabled");
    const QString nc = QStringLiteral("Not connected");
    // Four "Not connected" entries are shown as they stand and leave the update button disabled.
    QTest::newRow("not connected") << QStringList(4, nc) << QStringList(4, nc) << false;
    QTest::newRow("apex") << QStringList{"123456789101112", "0", "3", "1"}
                          << QStringList{"123456789101112", "VQX-Apex", "3.0", "1.4"} << true;
    QTest::newRow("core") << QStringList{"1", "1", "3", "2"} << QStringList{"1", "VQX-Core", "3.0", "2.4"} << true;
    QTest::newRow("lite") << QStringList{"7", "2", "12", "0"} << QStringList{"7", "VQX-Lite", "12.0", "0.4"} << true;
    // An unknown model code leaves the model label as it was, while the other fields are still
    // filled and the update button is enabled.
    QTest::newRow("unknown model keeps the label")
        << QStringList{"7", "5", "3", "1"} << QStringList{"7", "TextLabel", "3.0", "1.4"} << true;
}

void tst_device_window::device_info_shown()
{
    QFETCH(QStringList, info);
    QFETCH(QStringList, shown);
    QFETCH(bool, update_enabled);
    device_settings w;
    w.get_device_info(info);
    QCOMPARE(text_of(&w, "serial_number"), shown[0]);
    QCOMPARE(text_of(&w, "model"), shown[1]);
    QCOMPARE(text_of(&w, "fw_version"), shown[2]);
    QCOMPARE(text_of(&w, "hw_version"), shown[3]);
    QCOMPARE(child<QPushButton>(&w, "update_button")->isEnabled(), update_enabled);
}

void tst_device_window::filled_once_at_opening()
{
    offline_window f;
    // The device window reads session.device_info once, when it opens; the change below must not
    // reach it.
    session.device_info = QStringList{"42", "2", "3", "1"};
    device_settings* w = f.open();
    QVERIFY(w);
    QCOMPARE(text_of(w, "serial_number"), QStringLiteral("42"));
    QCOMPARE(text_of(w, "model"), QStringLiteral("VQX-Lite"));
    QVERIFY(child<QPushButton>(w, "update_button")->isEnabled());
    // The instrument goes away while the window is open: it keeps the old values.
    session.device_info = QStringList(4, QStringLiteral("Not connected"));
    QCOMPARE(text_of(w, "serial_number"), QStringLiteral("42"));
    QVERIFY(child<QPushButton>(w, "update_button")->isEnabled());
}

void tst_device_window::opening_is_application_modal()
{
    offline_window f;
    device_settings* w = f.open();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(w->isWindow());
    QVERIFY(!w->parentWidget());
    QCOMPARE(w->windowModality(), Qt::ApplicationModal);
    QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(w));
    // The device window's modality keeps input away from the main window, so the main window
    // itself is expected to stay enabled.
    QVERIFY(f.window->isEnabled());  // kept out by the modality, not disabled
    QCOMPARE(text_of(w, "serial_number"), QStringLiteral("Not connected"));
    QCOMPARE(text_of(w, "fw_version"), QStringLiteral("Not connected"));
    QVERIFY(!child<QPushButton>(w, "update_button")->isEnabled());
}

void tst_device_window::closing_enables_main_window()
{
    offline_window f;
    device_settings* w = f.open();
    QVERIFY(w);
    QSignalSpy closed(w, &device_settings::device_settings_closed);
    // The main window is disabled by hand so that closing the device window can be seen to enable
    // it again.
    f.window->setEnabled(false);
    QVERIFY(w->close());
    QCOMPARE(closed.count(), 1);
    QVERIFY(!w->isVisible());
    QVERIFY(f.window->isEnabled());
}

void tst_device_window::each_press_opens_a_new_window()
{
    offline_window f;
    session.device_info = QStringList{"1", "1", "3", "2"};
    // A QPointer, because the closed window may be deleted while the test waits; the last check
    // then passes on a null pointer.
    QPointer<device_settings> first = f.open();
    QVERIFY(first);
    first->close();
    session.device_info = QStringList{"2", "0", "4", "1"};
    device_settings* second = f.open();
    QVERIFY(second);
    QVERIFY(second != first.data());
    QCOMPARE(text_of(second, "serial_number"), QStringLiteral("2"));
    QCOMPARE(text_of(second, "model"), QStringLiteral("VQX-Apex"));
    // The closed window is let go, not shown again and not refilled.
    QTRY_VERIFY(!first || (!first->isVisible() && text_of(first, "serial_number") == QLatin1String("1")));
}

void tst_device_window::cancelled_file_or_no_sends_nothing_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<int>("asked");
    QTest::newRow("file dialog cancelled") << false << 1;
    QTest::newRow("confirmation answered No") << true << 2;
}

void tst_device_window::cancelled_file_or_no_sends_nothing()
{
    QFETCH(bool, chosen);
    QFETCH(int, asked);
    QTemporaryDir dir;
    ondv_test::dialog_script script;
    // Answers are used in order. With chosen false, the empty answer cancels the file dialog and
    // the No is never asked for, so asked is 1; otherwise the No refuses the confirmation and
    // asked is 2.
    script.answers = {chosen ? path_answer(image_file(dir)) : dialogs::answer{}, button_answer(QMessageBox::No)};
    device_settings w;
    w.get_device_info({"1", "1", "3", "2"});
    w.show();
    QSignalSpy path(&w, &device_settings::update_file_path);
    child<QPushButton>(&w, "update_button")->click();
    QCOMPARE(script.asked.size(), asked);
    QCOMPARE(script.asked[0].what, dialogs::kind::open_file);
    QCOMPARE(script.asked[0].title, QStringLiteral("Select the firmware file"));
    // The file dialog is expected to open in the program's own folder with a .bin filter.
    QCOMPARE(script.asked[0].text, QCoreApplication::applicationDirPath());
    QCOMPARE(script.asked[0].filter, QStringLiteral("(*.bin)"));
    if (asked > 1) {
        QCOMPARE(script.asked[1].what, dialogs::kind::question);
        QCOMPARE(script.asked[1].title, QStringLiteral("Confirm"));
        QCOMPARE(script.asked[1].text, QStringLiteral("Do you want to update the device?"));
    }
    // Neither path emits the firmware path, opens a progress window or closes the device window.
    QCOMPARE(path.count(), 0);
    QVERIFY(progress_windows().isEmpty());
    QVERIFY(w.isVisible());
}

void tst_device_window::confirmed_update_opens_progress_window()
{
    QTemporaryDir dir;
    const QString image = image_file(dir);
    ondv_test::dialog_script script;
    script.answers = {path_answer(image), button_answer(QMessageBox::Yes)};
    device_settings w;
    w.get_device_info({"1", "1", "3", "2"});
    w.show();
    update_window* seen = nullptr;
    bool modal_when_emitted = false;
    // Connected before the spy and run inside the emission, so it sees the progress window as it
    // stands when the path is sent: already shown and application modal. Feeding 336 of 672 counts
    // there gives 50 percent.
    connect(&w, &device_settings::update_file_path, &w, [&](const QString&) {
        seen = w.progress();
        modal_when_emitted = seen && seen->isVisible() && seen->windowModality() == Qt::ApplicationModal;
        // The counts of the upload reach the progress window through this window.
        w.get_count(336);
    });
    QSignalSpy path(&w, &device_settings::update_file_path);
    child<QPushButton>(&w, "update_button")->click();
    QCOMPARE(path.count(), 1);
    QCOMPARE(path[0][0].toString(), image);
    QVERIFY(seen);
    QVERIFY(modal_when_emitted);
    QVERIFY(!seen->parentWidget());
    QCOMPARE(child<QProgressBar>(seen, "progressBar")->value(), 50);
    // The progress window has no parent, so the test deletes it itself.
    delete seen;
}

void tst_device_window::progress_percent_data()
{
    // The table fits count * 100 / 672 rounded down: 7 gives 700 / 672 = 1.04, so 1; 671 gives
    // 99.85, so 99; only 672 reaches 100.
    QTest::addColumn<quint64>("count");
    QTest::addColumn<int>("percent");
    QTest::newRow("1") << quint64(1) << 0;
    QTest::newRow("6") << quint64(6) << 0;
    QTest::newRow("7") << quint64(7) << 1;
    QTest::newRow("336") << quint64(336) << 50;
    QTest::newRow("671") << quint64(671) << 99;
    QTest::newRow("672") << quint64(672) << 100;
}

void tst_device_window::progress_percent()
{
    QFETCH(quint64, count);
    QFETCH(int, percent);
    // Installed so that the completion box at 672 is answered instead of blocking the test.
    ondv_test::dialog_script script;
    QCOMPARE(firmware_percent(count), percent);
    update_window u;
    u.show();
    u.get_bar_val(count);
    QCOMPARE(child<QProgressBar>(&u, "progressBar")->value(), percent);
}

void tst_device_window::completion_shown_once_per_upload()
{
    ondv_test::dialog_script script;
    update_window first;
    first.show();
    // 671 counts give 99 percent and ask nothing; the next call reaches 100, asks once with
    // Success, then hides the window.
    first.get_bar_val(671);
    QVERIFY(script.asked.isEmpty());
    first.get_bar_val(672);
    QCOMPARE(script.asked.size(), 1);
    QCOMPARE(script.asked[0].title, QStringLiteral("Success"));
    QCOMPARE(script.asked[0].text, QStringLiteral("Update completed"));
    QVERIFY(!first.isVisible());

    // A second 672 without a smaller count in between shows nothing.
    update_window second;
    second.show();
    second.get_bar_val(672);
    QCOMPARE(script.asked.size(), 1);
    QVERIFY(second.isVisible());

    // The next upload's first counts clear the flag again.
    second.get_bar_val(1);
    second.get_bar_val(672);
    QCOMPARE(script.asked.size(), 2);
    QVERIFY(!second.isVisible());
}

void tst_device_window::cancel_question()
{
    ondv_test::dialog_script script;
    script.answers = {button_answer(QMessageBox::No), button_answer(QMessageBox::Yes)};
    // The cancel request is read through free functions, not through the window, so it is cleared
    // before and after to keep other tests from seeing it.
    clear_firmware_cancel_request();
    update_window u;
    u.show();
    u.get_bar_val(100);
    auto* cancel = child<QPushButton>(&u, "pushButton");
    cancel->click();
    QCOMPARE(script.asked.size(), 1);
    QCOMPARE(script.asked[0].what, dialogs::kind::question);
    QCOMPARE(script.asked[0].title, QStringLiteral("Confirm"));
    QCOMPARE(script.asked[0].text, QStringLiteral("Are you sure you want to cancel the update?"));
    QVERIFY(u.isVisible());
    QVERIFY(!firmware_cancel_requested());
    // 100 counts of 672 is 10000 / 672 = 14.88, shown as 14; refusing the cancel leaves the bar
    // and the window as they were.
    QCOMPARE(child<QProgressBar>(&u, "progressBar")->value(), 14);

    cancel->click();
    QCOMPARE(script.asked.size(), 2);
    QVERIFY(!u.isVisible());
    // Only the Yes answer hides the window and sets the cancel request.
    QVERIFY(firmware_cancel_requested());
    clear_firmware_cancel_request();
}

// A file that cannot be an image is refused, with the reason, before the
// user is asked whether to update: through the real file chooser and boxes.
void tst_device_window::file_checked_before_the_question_data()
{
    QTest::addColumn<int>("size");  // -1: no file of that name
    QTest::addColumn<QString>("refusal");
    QTest::newRow("too long") << 43009
                              << "Can't use the file as firmware: it has 43009 bytes. A firmware image has at most "
                                 "43008 bytes.";
    QTest::newRow("empty") << 0
                           << "Can't use the file as firmware: it is empty (0 bytes). A firmware image has 1 to "
                              "43008 bytes.";
}

void tst_device_window::file_checked_before_the_question()
{
    QFETCH(int, size);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is closed at the end of this block, so all its bytes are on disk before the
        // device window looks at it.
        QCOMPARE(file.write(QByteArray(size, '\x5a')), qint64(size));
    }
    device_settings w;
    w.get_device_info({"1", "1", "3", "2"});
    w.show();
    // The real file chooser and message boxes open over this window, so it must be exposed before
    // the click.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy started(&w, &device_settings::update_file_path);
    {
        // One step per modal window, in order: the file chooser gets the path, then the error box
        // is confirmed; titles and texts are recorded as each window appears.
        ondv_test::modal_answerer answerer({ondv_test::ok_step(path), ondv_test::ok_step(), ondv_test::ok_step()});
        child<QPushButton>(&w, "update_button")->click();
        QCOMPARE(answerer.titles(), (QStringList{"Select the firmware file", "Error"}));
        QCOMPARE(answerer.texts().value(1), refusal);
        // Faults are problems the answerer noticed while working through the modal windows; any of
        // them fails the row with their text.
        QVERIFY2(answerer.faults().isEmpty(), qPrintable(answerer.faults().join(u'\n')));
    }
    // A refused file never emits the path and opens no progress window.
    QCOMPARE(started.count(), 0);
    QVERIFY(progress_windows().isEmpty());
}

// At 1280 x 720 the small windows and the box that ends an upload are wide
// enough for a window manager to show their titles whole.
void tst_device_window::titles_fit_their_windows_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("device window") << "Device info";
    QTest::newRow("progress window") << "Updating the device";
    QTest::newRow("completion box") << "Success";
}

void tst_device_window::titles_fit_their_windows()
{
    QFETCH(QString, which);
    // The scale is set only while the two windows are built, then put back to 1.0 so that nothing
    // else in the test is scaled.
    set_window_scale(scale_factor(1280, 720));
    device_settings device;
    update_window progress;
    set_window_scale(1.0);
    if (which == "Success") {
        progress.show();
        // A count below 672 first clears the completion flag, so the following 672 shows the box;
        // the answerer is made before that call because the box is modal.
        progress.get_bar_val(1);
        ondv_test::modal_answerer answerer({ondv_test::ok_step()});
        progress.get_bar_val(672);
        QCOMPARE(answerer.titles(), QStringList{"Success"});
        QVERIFY2(answerer.faults().isEmpty(), qPrintable(answerer.faults().join(u'\n')));
        return;
    }
    QWidget* w = which == "Device info" ? static_cast<QWidget*>(&device) : &progress;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->windowTitle(), which);
    // The same measure as for message boxes: the title in bold beside a
    // window manager's icon and buttons.
    const QStringList faults = ondv_test::message_box_faults(w);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

QTEST_MAIN(tst_device_window)
#include "tst_device_window.moc"
