/*
 * Runs firmware uploads end to end against the emulated instrument and checks what reaches its
 * boot loader and what the user is told. Most tests build a run_test::fixture connected to the
 * emulator, write a random image into a temporary folder, and start the upload through
 * MainWindow::update_start or the device window's update button. They then compare the emulator's
 * record (firmware_image, command counts, frames by kind) with the image, count the update_fw_bar
 * progress signals, and read the dialogs the fixture's scripted responder recorded, whose queued
 * answers are taken in the order the dialogs are asked. The global session (bootloader_mode,
 * serial_port) is checked after each upload, and the cancel request is cleared before every test.
 */
#include "run_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>

#include "app/form_pages.h"
#include "common/endless_files.h"
#include "instrument/device_settings.h"
#include "instrument/firmware_upload.h"
#include "instrument/update_window.h"
#include "run_scripts.h"

// Firmware uploads end to end against the emulated instrument: what its boot
// loader receives must be the image, byte for byte, and every way the upload
// can fail must end it within its bounded wait.
class tst_firmware_upload : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before each test function, so no cancel request from an earlier test
    // carries over into the next upload.
    void init() { clear_firmware_cancel_request(); }
    void chunks_data();
    void chunks();
    void image_reaches_the_boot_loader_data();
    void image_reaches_the_boot_loader();
    void boot_loader_already_active_sends_one_request();
    void through_the_device_window();
    void missing_acknowledgement_ends_the_upload();
    void silent_boot_loader_ends_the_upload();
    void unreadable_file_sends_nothing();
    void no_open_port_sends_nothing();
    void cancel_stops_before_the_next_chunk();
    void refused_while_a_run_is_in_progress();
    void refusal_in_a_real_message_box();
    void size_refusal_data();
    void size_refusal();
    void refused_file_sends_nothing_data();
    void refused_file_sends_nothing();
    void refused_file_in_a_real_message_box();
    void device_list_names_the_application_after_the_upload();
    void refused_through_the_device_window();
};

namespace {

// Every upload carries exactly this many bytes; the chunk tests expect chunks of 64 bytes numbered
// 1 to 672, and 672 × 64 = 43008.
constexpr int image_bytes = firmware_frame_bytes * firmware_chunk_count;  // 43008

// Each run uploads a different image, so tests compare against the image itself, never against
// fixed bytes.
QByteArray random_image(int size)
{
    QByteArray bytes(size, '\0');
    auto* rng = QRandomGenerator::global();
    for (auto& b : bytes)
        b = char(rng->bounded(256));
    return bytes;
}

// Returns an empty string if the file cannot be opened or the write comes up short; callers
// QVERIFY the path when they need a real file. The name is always image.bin, so a second write
// into the same folder overwrites it.
QString write_image(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// What the boot loader must receive for an image: exactly 43008 bytes, cut
// after byte 43007 or filled with 0xFF.
QByteArray expected_upload(const QByteArray& image)
{
    // For a 100-byte image: 100 image bytes, then 42908 bytes of 0xFF. For a 43058-byte image,
    // left() drops the last 50 bytes and nothing is appended.
    QByteArray sent = image.left(image_bytes);
    sent.append(QByteArray(image_bytes - sent.size(), char(0xFF)));
    return sent;
}

// The first argument of each emission, in emission order; compared with one_to(n), this proves
// progress counted 1, 2, … n with no gap or repeat.
QList<quint64> counts(const QSignalSpy& spy)
{
    QList<quint64> list;
    for (const auto& args : spy)
        list.append(args.at(0).value<uint64_t>());
    return list;
}

// 1 through n; for n of 0 or less the list is empty.
QList<quint64> one_to(int n)
{
    QList<quint64> list;
    for (int i = 1; i <= n; ++i)
        list.append(quint64(i));
    return list;
}

using ondv_test::button_answer;
using ondv_test::path_answer;

// Keeps only the frames of one kind, in the order the emulator received them.
QList<QByteArray> frames_of(const vqx::vqx_emulator& emu, vqx::frame_kind kind)
{
    QList<QByteArray> list;
    for (const auto& f : emu.frames())
        if (f.kind == kind)
            list.append(f.bytes);
    return list;
}

// The device window the main window's button opened, once it shows.
device_settings* shown_device_window()
{
    // The last visible device_settings among the top-level widgets; stays nullptr if none shows,
    // which the callers' QVERIFY catches.
    device_settings* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<device_settings*>(top); d && d->isVisible())
            w = d;
    return w;
}

// Starts an upload of `path` with the real message box, closed by the
// user's Enter once it shows; the box's title and text.
QString upload_answered_in_a_real_box(run_test::fixture& f, const QString& path)
{
    // An empty responder lets the real QMessageBox run, not the scripted answers.
    dialogs::set_responder({});
    QString shown;
    QTimer closer;
    // The timer fires inside the modal box's event loop: it records the box's title and text, then
    // presses Return to close it. If no box ever shows, `shown` stays empty and the caller's
    // comparison fails.
    QObject::connect(&closer, &QTimer::timeout, &closer, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->windowTitle() + QStringLiteral(": ") + box->text();
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    closer.start(20);
    // Blocks until the upload or refusal ends; the timer keeps firing while the box's loop runs.
    f.window->update_start(path);
    closer.stop();
    return shown;
}

}  // namespace

void tst_firmware_upload::chunks_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("image_part");  // bytes taken from the image, the rest 0xFF
    // Chunk 1 takes bytes 0–63 of the image; chunk 2 takes bytes 64–99 (36 bytes), then 28 bytes
    // of 0xFF.
    QTest::newRow("100 bytes, chunk 1") << 100 << 1 << 64;
    QTest::newRow("100 bytes, chunk 2") << 100 << 2 << 36;
    // Past the image's end a chunk is all 0xFF, up to the last chunk, 672.
    QTest::newRow("100 bytes, chunk 3") << 100 << 3 << 0;
    QTest::newRow("100 bytes, chunk 672") << 100 << 672 << 0;
    QTest::newRow("empty image") << 0 << 1 << 0;
    QTest::newRow("exact image, last chunk") << image_bytes << 672 << 64;
    // The extra 50 bytes never appear: chunk 672 takes bytes 42944–43007.
    QTest::newRow("longer image, last chunk") << image_bytes + 50 << 672 << 64;
}

void tst_firmware_upload::chunks()
{
    QFETCH(int, size);
    QFETCH(int, number);
    QFETCH(int, image_part);
    const QByteArray image = random_image(size);
    const QByteArray chunk = firmware_chunk(image, number);
    QCOMPARE(chunk.size(), 64);
    // mid() stops at the image's end, so for a chunk wholly past it both sides are empty.
    QCOMPARE(chunk.left(image_part), image.mid(64 * (number - 1), image_part));
    QCOMPARE(chunk.mid(image_part), QByteArray(64 - image_part, char(0xFF)));

    // The start frame is 64 bytes, zero except 0x01 at byte 0 and 0x02 at byte 2.
    QByteArray start(64, '\0');
    start[0] = 0x01;
    start[2] = 0x02;
    QCOMPARE(firmware_start_frame(), start);
}

void tst_firmware_upload::image_reaches_the_boot_loader_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("exact") << image_bytes;
    QTest::newRow("short") << 100;
    QTest::newRow("one byte") << 1;
}

void tst_firmware_upload::image_reaches_the_boot_loader()
{
    QFETCH(int, size);
    run_test::fixture f;
    QVERIFY(f.connect());
    QTemporaryDir dir;
    const QByteArray image = random_image(size);
    const QString path = write_image(dir, image);
    QVERIFY(!path.isEmpty());

    // The spy is attached before update_start, which returns only after the whole upload, so every
    // progress signal has arrived by the time it is read.
    QSignalSpy progress(f.window.get(), &MainWindow::update_fw_bar);
    f.window->update_start(path);

    // On failure the message shows the first dialog's text, if any dialog was asked.
    QVERIFY2(f.dialogs.asked.isEmpty(), qPrintable(f.dialogs.asked.value(0).text));
    QCOMPARE(counts(progress), one_to(672));
    // A short image arrives padded with 0xFF to the full size.
    QCOMPARE(f.emu->firmware_image(), expected_upload(image));
    // Not in the boot loader: a request, the boot loader's answer, a second request.
    QCOMPARE(f.emu->command_count(command_code::firmware_entry), 2);
    const auto starts = frames_of(*f.emu, vqx::frame_kind::firmware_start);
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts[0], firmware_start_frame());
    QCOMPARE(frames_of(*f.emu, vqx::frame_kind::firmware_chunk).size(), 672);
    // After a finished upload the session has left boot loader mode and the port is still open.
    QCOMPARE(session.bootloader_mode, 0);
    QVERIFY(session.serial_port->isOpen());
}

void tst_firmware_upload::boot_loader_already_active_sends_one_request()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    // Both the emulator and the session are set to the boot loader, so only one entry request goes
    // out, not the request–answer–request of a normal upload.
    f.emu->set_boot_loader(true);
    session.bootloader_mode = 1;
    QTemporaryDir dir;
    const QByteArray image = random_image(image_bytes);
    const QString path = write_image(dir, image);
    f.window->update_start(path);
    QVERIFY(f.dialogs.asked.isEmpty());
    QCOMPARE(f.emu->command_count(command_code::firmware_entry), 1);
    // A full-size image needs no padding, so the received bytes equal the image.
    QCOMPARE(f.emu->firmware_image(), image);
    QCOMPARE(session.bootloader_mode, 0);
}

void tst_firmware_upload::through_the_device_window()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    QTemporaryDir dir;
    const QByteArray image = random_image(image_bytes);
    const QString path = write_image(dir, image);
    // Taken in order: the file chooser gets the path, the confirmation gets Yes.
    f.dialogs.answers = {path_answer(path), button_answer(QMessageBox::Yes)};

    QVERIFY(f.invoke("on_device_settings_clicked"));
    device_settings* w = shown_device_window();
    QVERIFY(w);
    // The window shows the identity the emulator reports.
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("model"))->text(), QStringLiteral("VQX-Core"));
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("fw_version"))->text(), QStringLiteral("3.0"));
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("hw_version"))->text(), QStringLiteral("2.4"));
    // The device window relays the main window's progress through its own signal, counted here as
    // 1 to 672.
    QSignalSpy relayed(w, &device_settings::send_count2);
    w->findChild<QPushButton*>(QStringLiteral("update_button"))->click();

    QCOMPARE(f.emu->firmware_image(), image);
    QCOMPARE(counts(relayed), one_to(672));
    // File chooser, confirmation, then the completion notice of the progress window.
    QCOMPARE(f.dialogs.asked.size(), 3);
    QCOMPARE(f.dialogs.asked[2].title, QStringLiteral("Success"));
    QCOMPARE(f.dialogs.asked[2].text, QStringLiteral("Update completed"));
    // QTRY, because the progress window may close only once the event loop runs.
    QTRY_VERIFY(!w->progress() || !w->progress()->isVisible());
    w->close();
    // The window is a top-level widget, so the test deletes it itself.
    delete w;
}

void tst_firmware_upload::missing_acknowledgement_ends_the_upload()
{
    run_test::fixture f;
    vqx::emulator_options options;
    options.unplug = vqx::unplug_mode::path_only;  // the line stays, the instrument falls silent
    QVERIFY(f.connect(options));
    QTemporaryDir dir;
    const QString path = write_image(dir, random_image(image_bytes));
    // A direct connection unplugs the emulator while the fifth progress signal is emitted, so no
    // chunk after the fifth is acknowledged.
    connect(f.window.get(), &MainWindow::update_fw_bar, f.window.get(), [&](uint64_t n) {
        if (n == 5)
            f.emu->unplug();
    });
    QSignalSpy progress(f.window.get(), &MainWindow::update_fw_bar);
    QElapsedTimer took;
    took.start();
    f.window->update_start(path);
    // The missing acknowledgement must end the upload within its bounded wait, not hang.
    QVERIFY(took.elapsed() < 4000);
    QCOMPARE(counts(progress), one_to(5));
    QCOMPARE(f.dialogs.asked.size(), 1);
    QCOMPARE(f.dialogs.asked[0].what, dialogs::kind::critical);
    QCOMPARE(f.dialogs.asked[0].title, QStringLiteral("Hata"));
    QCOMPARE(f.dialogs.asked[0].text, QStringLiteral("Cihazdan yanıt alınamadı"));
    // Here the port ends up closed, unlike the silent boot loader case, where it stays open.
    QVERIFY(!session.serial_port->isOpen());
}

void tst_firmware_upload::silent_boot_loader_ends_the_upload()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    // With device info unanswered the boot loader never answers, so no progress is ever emitted;
    // the wait is bounded at 8 s.
    f.emu->set_answer_device_info(false);
    QTemporaryDir dir;
    const QString path = write_image(dir, random_image(image_bytes));
    QSignalSpy progress(f.window.get(), &MainWindow::update_fw_bar);
    QElapsedTimer took;
    took.start();
    f.window->update_start(path);
    QVERIFY(took.elapsed() < 8000);
    QCOMPARE(progress.count(), 0);
    QCOMPARE(f.dialogs.asked.size(), 1);
    QCOMPARE(f.dialogs.asked[0].what, dialogs::kind::critical);
    QCOMPARE(f.dialogs.asked[0].title, QStringLiteral("Error"));
    QCOMPARE(f.dialogs.asked[0].text, QStringLiteral("No response from the device"));
    // Only the update request went out: no start frame, no chunk.
    QVERIFY(f.emu->wait_for_command(command_code::firmware_entry, 1));
    QCOMPARE(f.emu->command_count(command_code::firmware_entry), 1);
    QVERIFY(frames_of(*f.emu, vqx::frame_kind::firmware_start).isEmpty());
    QVERIFY(session.serial_port->isOpen());
}

void tst_firmware_upload::unreadable_file_sends_nothing()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    QTemporaryDir dir;
    // The file does not exist; the error text must add a reason after its fixed prefix.
    f.window->update_start(dir.filePath(QStringLiteral("missing.bin")));
    QCOMPARE(f.dialogs.asked.size(), 1);
    QCOMPARE(f.dialogs.asked[0].what, dialogs::kind::critical);
    QCOMPARE(f.dialogs.asked[0].title, QStringLiteral("Error"));
    QVERIFY(f.dialogs.asked[0].text.startsWith(QStringLiteral("Can't open the file: ")));
    QVERIFY(f.dialogs.asked[0].text.size() > QStringLiteral("Can't open the file: ").size());
    QVERIFY(f.emu->received_bytes().isEmpty());
    QVERIFY(session.serial_port->isOpen());
}

void tst_firmware_upload::no_open_port_sends_nothing()
{
    // No fixture here: the working state is reset, the port rule names a path that does not exist,
    // and the settings file lives in the temporary folder, so the window opens no port.
    reset_working_state();
    qputenv(port_rule::env_variable, QByteArrayLiteral("/nonexistent/ondravela-test-port"));
    QTemporaryDir dir;
    settings_file::use_path(dir.filePath(QStringLiteral("none.ondvsettings")));
    // Records the dialogs for this test, with no fixture to do it.
    ondv_test::dialog_script script;
    {
        MainWindow window;
        const QString path = write_image(dir, random_image(image_bytes));
        QSignalSpy progress(&window, &MainWindow::update_fw_bar);
        QElapsedTimer took;
        took.start();
        window.update_start(path);
        // Without an open port, the upload must give up in under 2 s without emitting any
        // progress.
        QVERIFY(took.elapsed() < 2000);
        QCOMPARE(progress.count(), 0);
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked[0].title, QStringLiteral("Error"));
        QCOMPARE(script.asked[0].text, QStringLiteral("No response from the device"));
    }
    settings_file::use_path(QString());
    qunsetenv(port_rule::env_variable);
}

void tst_firmware_upload::cancel_stops_before_the_next_chunk()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    QTemporaryDir dir;
    const QString path = write_image(dir, random_image(image_bytes));
    // A real progress window receives the progress, so its own button can be clicked.
    update_window progress_window;
    progress_window.show();
    connect(f.window.get(), &MainWindow::update_fw_bar, &progress_window, &update_window::get_bar_val);
    connect(f.window.get(), &MainWindow::update_fw_bar, f.window.get(), [&](uint64_t n) {
        // At the tenth signal the test queues Yes for the cancel question and clicks the window's
        // button; the upload stops before chunk 11, leaving exactly 10 chunk frames, a hidden
        // window and an open port.
        if (n == 10) {
            f.dialogs.answers = {button_answer(QMessageBox::Yes)};
            progress_window.findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
        }
    });
    QSignalSpy progress(f.window.get(), &MainWindow::update_fw_bar);
    f.window->update_start(path);
    QCOMPARE(counts(progress), one_to(10));
    QVERIFY(!progress_window.isVisible());
    QCOMPARE(frames_of(*f.emu, vqx::frame_kind::firmware_chunk).size(), 10);
    QVERIFY(session.serial_port->isOpen());
}

void tst_firmware_upload::refused_while_a_run_is_in_progress()
{
    run_test::fixture f;
    QVERIFY(f.connect());  // real time: the run lasts its 10 s
    // The returned log records the run's replies, so the test can wait for points.
    const auto log = vqx::install_run_scripts(*f.emu);
    f.start(protocol_pages::ampero);
    // Waiting for the first point makes sure the run is really going before the update is tried.
    QVERIFY(log->wait_for(reply_code::ampero, 1));
    QVERIFY(f.start_button()->isChecked());
    QTemporaryDir dir;
    const QString path = write_image(dir, random_image(image_bytes));
    f.dialogs.answers = {path_answer(path), button_answer(QMessageBox::Yes)};

    QVERIFY(f.invoke("on_device_settings_clicked"));
    device_settings* w = shown_device_window();
    QVERIFY(w);
    QSignalSpy progress(f.window.get(), &MainWindow::update_fw_bar);
    w->findChild<QPushButton*>(QStringLiteral("update_button"))->click();

    // File chooser, confirmation, then the refusal.
    QCOMPARE(f.dialogs.asked.size(), 3);
    QCOMPARE(f.dialogs.asked[2].what, dialogs::kind::critical);
    QCOMPARE(f.dialogs.asked[2].title, QStringLiteral("Error"));
    QCOMPARE(f.dialogs.asked[2].text,
             QStringLiteral("A measurement is running. Stop it before updating the firmware."));
    // No progress window stays open after the refusal.
    QTRY_VERIFY(!w->progress());
    QCOMPARE(progress.count(), 0);
    // Nothing went to the instrument, which is still measuring for the run.
    QCOMPARE(f.emu->command_count(command_code::firmware_entry), 0);
    QVERIFY(!f.emu->in_boot_loader());
    QVERIFY(f.start_button()->isChecked());
    // The run goes on after the refusal: one more point is logged and the recorded currents grow
    // past their count before it.
    const int points = int(ampero_records.last().current.size());
    QVERIFY(log->wait_for(reply_code::ampero, points + 1));
    QTRY_VERIFY(ampero_records.last().current.size() > points);
    QCOMPARE(f.combo("device_list")->itemText(0), QStringLiteral("VQX-Core"));
    // Stopping the run lets the emulator finish before the fixture is torn down.
    f.start_button()->click();  // the user's Stop
    QVERIFY(f.emu->wait_for_command(command_code::stop));
    w->close();
    delete w;
}

void tst_firmware_upload::refusal_in_a_real_message_box()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    const auto log = vqx::install_run_scripts(*f.emu);
    f.start(protocol_pages::ampero);
    QVERIFY(log->wait_for(reply_code::ampero, 1));
    QTemporaryDir dir;
    const QString path = write_image(dir, random_image(image_bytes));

    // The refusal shows in a real box, closed by Return.
    const QString shown = upload_answered_in_a_real_box(f, path);
    QCOMPARE(shown, QStringLiteral("Error: A measurement is running. Stop it before updating the firmware."));
    QCOMPARE(f.emu->command_count(command_code::firmware_entry), 0);
    QVERIFY(f.start_button()->isChecked());
    f.start_button()->click();
    QVERIFY(f.emu->wait_for_command(command_code::stop));
}

void tst_firmware_upload::size_refusal_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");  // empty: the image is sent
    // An empty text means the size is accepted and the image is sent.
    QTest::newRow("empty") << qint64(0)
                           << "Can't use the file as firmware: it is empty (0 bytes). A firmware image has 1 to 43008 bytes.";
    QTest::newRow("one byte") << qint64(1) << QString();
    QTest::newRow("a whole image") << qint64(43008) << QString();
    QTest::newRow("one byte more") << qint64(43009)
                                   << "Can't use the file as firmware: it has 43009 bytes. A firmware image has at most "
                                      "43008 bytes.";
    // The shift is done on a qint64, so 2^30 is built without int overflow.
    QTest::newRow("a gigabyte") << (qint64(1) << 30)
                                << "Can't use the file as firmware: it has 1073741824 bytes. A firmware image has at "
                                   "most 43008 bytes.";
}

void tst_firmware_upload::size_refusal()
{
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QCOMPARE(firmware_size_refusal(size), text);
}

void tst_firmware_upload::refused_file_sends_nothing_data()
{
    QTest::addColumn<QString>("kind");  // "size", "fifo", "folder", "zero"
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("text");
    const QString not_regular =
        QStringLiteral("Can't open the file: It is not a regular file (a pipe, a device or a folder cannot be read).");
    QTest::newRow("empty") << "size" << 0
                           << "Can't use the file as firmware: it is empty (0 bytes). A firmware image has 1 to 43008 bytes.";
    QTest::newRow("one byte too long") << "size" << image_bytes + 1
                                       << "Can't use the file as firmware: it has 43009 bytes. A firmware image has at "
                                          "most 43008 bytes.";
    // 1 << 20 still fits an int.
    QTest::newRow("a megabyte") << "size" << (1 << 20)
                                << "Can't use the file as firmware: it has 1048576 bytes. A firmware image has at most "
                                   "43008 bytes.";
    // A pipe, a folder and a link to /dev/zero all get the same text; the size column goes unused
    // for them.
    QTest::newRow("named pipe") << "fifo" << 0 << not_regular;
    QTest::newRow("folder") << "folder" << 0 << not_regular;
    QTest::newRow("link to /dev/zero") << "zero" << 0 << not_regular;
}

// A file that is no image never reaches the instrument: one "Error" box that
// says why, and not one byte on the line.
void tst_firmware_upload::refused_file_sends_nothing()
{
    QFETCH(QString, kind);
    QFETCH(int, size);
    QFETCH(QString, text);
    run_test::fixture f;
    QVERIFY(f.connect());
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("image.bin"));
    // Kept until the end of the test, so the test can ask afterwards whether anything opened the
    // pipe.
    std::unique_ptr<ondv_test::fifo_trap> fifo;
    if (kind == "size") {
        path = write_image(dir, random_image(size));
        QVERIFY(!path.isEmpty());
    } else if (kind == "fifo") {
        fifo = std::make_unique<ondv_test::fifo_trap>(path);
        QVERIFY(fifo->made());
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else {
        QVERIFY(ondv_test::link_to_dev_zero(path));
    }
    QSignalSpy progress(f.window.get(), &MainWindow::update_fw_bar);
    // returns_in_time fails the test if update_start blocks, for example while reading a pipe or
    // /dev/zero.
    QVERIFY(ondv_test::returns_in_time([&] { f.window->update_start(path); }));

    QCOMPARE(f.dialogs.asked.size(), 1);
    QCOMPARE(f.dialogs.asked[0].what, dialogs::kind::critical);
    QCOMPARE(f.dialogs.asked[0].title, QStringLiteral("Error"));
    QCOMPARE(f.dialogs.asked[0].text, text);
    QCOMPARE(progress.count(), 0);
    // The pipe must never have been opened: it was refused without being read.
    if (fifo)
        QVERIFY(!fifo->opened());
    QVERIFY(f.emu->received_bytes().isEmpty());
    QCOMPARE(f.emu->command_count(command_code::firmware_entry), 0);
    QVERIFY(!f.emu->in_boot_loader());
    QVERIFY(session.serial_port->isOpen());
}

void tst_firmware_upload::refused_file_in_a_real_message_box()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    QTemporaryDir dir;
    // Writing zero bytes succeeds, so the path is returned and the file exists but is empty.
    const QString path = write_image(dir, QByteArray());
    QVERIFY(!path.isEmpty());

    const QString shown = upload_answered_in_a_real_box(f, path);
    QCOMPARE(shown, QStringLiteral("Error: Can't use the file as firmware: it is empty (0 bytes). A firmware image has "
                                   "1 to 43008 bytes."));
    QVERIFY(f.emu->received_bytes().isEmpty());
}

// After the upload the instrument runs its new application: the device list
// names it again, not its boot loader, and Start is enabled.
void tst_firmware_upload::device_list_names_the_application_after_the_upload()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    QCOMPARE(f.combo("device_list")->itemText(0), QStringLiteral("VQX-Core"));
    // The count before the upload, so the wait below needs a device info request made after it.
    const int asked_before = f.emu->command_count(command_code::device_info);
    QTemporaryDir dir;
    const QByteArray image = random_image(image_bytes);
    f.window->update_start(write_image(dir, image));
    QVERIFY(f.dialogs.asked.isEmpty());
    QCOMPARE(f.emu->firmware_image(), image);
    QVERIFY(!f.emu->in_boot_loader());

    QVERIFY(f.emu->wait_for_command(command_code::device_info, asked_before + 1));
    // QTRY, because the device list is refilled once the answer comes back.
    QTRY_COMPARE(f.combo("device_list")->itemText(0), QStringLiteral("VQX-Core"));
    QCOMPARE(session.bootloader_mode, 0);
    QVERIFY(f.start_button()->isEnabled());
}

// Chosen in the device window: a file that is no image is refused before
// the user is asked whether to update, and no progress window opens.
void tst_firmware_upload::refused_through_the_device_window()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    QTemporaryDir dir;
    // One byte past the limit: refused by size before the confirmation is asked, so the queued Yes
    // is never used.
    const QString path = write_image(dir, random_image(image_bytes + 1));
    f.dialogs.answers = {path_answer(path), button_answer(QMessageBox::Yes)};

    QVERIFY(f.invoke("on_device_settings_clicked"));
    device_settings* w = shown_device_window();
    QVERIFY(w);
    w->findChild<QPushButton*>(QStringLiteral("update_button"))->click();

    // File chooser, then the refusal; no question.
    QCOMPARE(f.dialogs.asked.size(), 2);
    QCOMPARE(f.dialogs.asked[1].what, dialogs::kind::critical);
    QCOMPARE(f.dialogs.asked[1].title, QStringLiteral("Error"));
    QCOMPARE(f.dialogs.asked[1].text, QStringLiteral("Can't use the file as firmware: it has 43009 bytes. A firmware "
                                                     "image has at most 43008 bytes."));
    // The refusal opens no progress window, and nothing goes out on the line.
    QVERIFY(!w->progress());
    QVERIFY(f.emu->received_bytes().isEmpty());
    QCOMPARE(f.combo("device_list")->itemText(0), QStringLiteral("VQX-Core"));
    w->close();
    delete w;
}

QTEST_MAIN(tst_firmware_upload)
#include "tst_firmware_upload.moc"
