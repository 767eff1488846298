#include <QtTest>

#include <QComboBox>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>

#include "app/mainwindow.h"
#include "app/working_state.h"
#include "common/test_support.h"
#include "instrument/frames.h"
#include "instrument/port_rule.h"
#include "vqx_emulator.h"

// The main window and the emulated instrument over a real pseudo-terminal:
// discovery, device information, the receive loop and losing the instrument.
class tst_link : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void discovery_asks_and_the_answer_enables_start();
    void no_instrument_leaves_everything_idle();
    void port_list_is_searched_after_the_first_paint();
    void silent_instrument_keeps_start_disabled();
    void boot_loader_answer_leaves_start_alone();
    void application_answer_enables_start_during_a_run();
    void partial_frame_waits_for_its_last_byte();
    void two_frames_in_one_batch_in_order_data();
    void two_frames_in_one_batch_in_order();
    void gate_drops_data_and_everything_behind_it_data();
    void gate_drops_data_and_everything_behind_it();
    void unknown_codes_during_a_run_are_skipped_data();
    void unknown_codes_during_a_run_are_skipped();
    void bytes_that_start_no_frame_of_the_run_are_dropped_data();
    void bytes_that_start_no_frame_of_the_run_are_dropped();
    void end_of_run_frame_passes_without_a_run_data();
    void end_of_run_frame_passes_without_a_run();
    void unplug_and_replug_data();
    void unplug_and_replug();
    void unopenable_port_is_not_an_instrument();
    void reopening_drops_bytes_left_from_before();

private:
    // Starts the emulator, names its port for the program, builds the window
    // and waits until the instrument is identified.
    void connect_window(const vqx::emulator_options& opt = {});
    void send_batch(const QByteArray& bytes);  // returns once the window has read it
    // A run of `command` in progress, as Start leaves it: the button checked
    // and the reply link watching the run.
    void start_link_run(unsigned char command);

    QPushButton* start_button() const { return window->findChild<QPushButton*>("button_start"); }
    QString device_text() const { return window->findChild<QComboBox*>("device_list")->itemText(0); }
    void check_usb_devices() { QVERIFY(QMetaObject::invokeMethod(window.get(), "check_usb_devices")); }

    std::unique_ptr<vqx::vqx_emulator> emu;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ondv_test::dialog_script> dialogs;
};

namespace {

QByteArray info_frame(unsigned char model, bool boot)
{
    device_identity id;
    id.serial.fill(7);
    id.model = model;
    id.firmware = 4;
    id.hardware = 9;
    return make_device_info_frame(id, boot);
}

const QStringList not_connected(4, "Not connected");

}  // namespace

void tst_link::init()
{
    session.device_info = not_connected;
    session.bootloader_mode = 0;
    session.run_command = session.last_frame_kind = 0;
    session.dropped_reply_bytes = 0;
    dialogs = std::make_unique<ondv_test::dialog_script>();
}

void tst_link::cleanup()
{
    window.reset();
    emu.reset();
    // No path of the link may bother the user with a box.
    QVERIFY(dialogs->asked.isEmpty());
    dialogs.reset();
    qunsetenv(port_rule::env_variable);
}

void tst_link::connect_window(const vqx::emulator_options& opt)
{
    emu = std::make_unique<vqx::vqx_emulator>(opt);
    QString error;
    QVERIFY2(emu->start(&error), qPrintable(error));
    qputenv(port_rule::env_variable, emu->port_path().toLocal8Bit());
    window = std::make_unique<MainWindow>();
    QVERIFY(emu->wait_for_command(command_code::device_info));
    QTRY_VERIFY(start_button()->isEnabled());
    QCOMPARE(device_text(), QString("VQX-Core"));
}

void tst_link::send_batch(const QByteArray& bytes)
{
    QSignalSpy arrived(session.serial_port, &QSerialPort::readyRead);
    emu->send_raw(bytes);
    // The receive loop is connected before the spy, so it has run when the
    // spy fires; what it could not decide yet is decided when the line falls
    // quiet.
    QVERIFY(arrived.wait(3000));
    QTRY_VERIFY(!session.link_timer->isActive() && session.serial_port->bytesAvailable() == 0);
}

void tst_link::start_link_run(unsigned char command)
{
    session.run_command = command;
    start_button()->setChecked(true);
    session.instrument_link.start_run(make_command_frame(command), {}, 0.0, link_clock_ms());
}

void tst_link::discovery_asks_and_the_answer_enables_start()
{
    vqx::emulator_options opt;
    opt.answer_delay_ms = 300;
    emu = std::make_unique<vqx::vqx_emulator>(opt);
    QVERIFY(emu->start());
    qputenv(port_rule::env_variable, emu->port_path().toLocal8Bit());
    window = std::make_unique<MainWindow>();
    QVERIFY(session.serial_port->isOpen());
    QCOMPARE(session.serial_port->baudRate(), 115200);
    QVERIFY(emu->wait_for_command(command_code::device_info));
    QCOMPARE(emu->command_frames(), QList<QByteArray>{QByteArray(41, '\x02')});

    // Asked, not yet answered.
    QVERIFY(!start_button()->isEnabled());
    QCOMPARE(device_text(), QString("No device connected"));
    QCOMPARE(session.device_info, not_connected);

    QTRY_VERIFY(start_button()->isEnabled());
    QCOMPARE(device_text(), QString("VQX-Core"));
    QCOMPARE(session.device_info, (QStringList{"123456789101112", "1", "3", "2"}));
    QCOMPARE(session.bootloader_mode, 0);
    QVERIFY(!start_button()->isChecked());
    QCOMPARE(emu->frame_count(), 1);
}

// Listing the serial ports waits until the window is on the screen. A port
// named without a path is found through that list: "null" is there as
// /dev/null, which the search then tries and fails to open as a serial line.
void tst_link::port_list_is_searched_after_the_first_paint()
{
    qputenv(port_rule::env_variable, QByteArrayLiteral("null"));
    QVERIFY(port_rule::lists_ports());
    window = std::make_unique<MainWindow>();
    QCoreApplication::processEvents();
    QCOMPARE(session.serial_port->portName(), QString());

    window->show();
    QTRY_COMPARE(session.serial_port->portName(), QString("null"));
    QVERIFY(!session.serial_port->isOpen());
    QVERIFY(!start_button()->isEnabled());
    QCOMPARE(device_text(), QString("No device connected"));
    // /dev/null is no terminal: the user is told so, once.
    QTRY_COMPARE(dialogs->asked.size(), 1);
    QVERIFY(dialogs->asked[0].text.startsWith("The instrument is on the port /dev/null, but the port could not be "
                                              "opened"));
    dialogs->asked.clear();
}

void tst_link::no_instrument_leaves_everything_idle()
{
    QTemporaryDir dir;
    qputenv(port_rule::env_variable, dir.filePath("ttyVQX0").toLocal8Bit());
    window = std::make_unique<MainWindow>();
    QVERIFY(!session.serial_port->isOpen());
    QVERIFY(!start_button()->isEnabled());
    QCOMPARE(device_text(), QString("No device connected"));
    check_usb_devices();
    QVERIFY(!session.serial_port->isOpen());
    QVERIFY(!start_button()->isEnabled());
    QCOMPARE(device_text(), QString("No device connected"));
    QCOMPARE(session.device_info, not_connected);
}

void tst_link::silent_instrument_keeps_start_disabled()
{
    vqx::emulator_options opt;
    opt.answer_device_info = false;
    emu = std::make_unique<vqx::vqx_emulator>(opt);
    QVERIFY(emu->start());
    qputenv(port_rule::env_variable, emu->port_path().toLocal8Bit());
    window = std::make_unique<MainWindow>();
    QVERIFY(emu->wait_for_command(command_code::device_info));
    // Sixteen bytes sent behind the request stay buffered as a partial
    // frame: once they have arrived, an answer sent before them would have
    // been read already.
    emu->send_raw(QByteArray(16, '\x02'));
    QTRY_COMPARE(session.serial_port->bytesAvailable() + session.instrument_link.pending(), qint64(16));
    QVERIFY(!start_button()->isEnabled());
    QCOMPARE(device_text(), QString("No device connected"));
}

void tst_link::boot_loader_answer_leaves_start_alone()
{
    vqx::emulator_options opt;
    opt.boot_loader = true;
    emu = std::make_unique<vqx::vqx_emulator>(opt);
    QVERIFY(emu->start());
    qputenv(port_rule::env_variable, emu->port_path().toLocal8Bit());
    window = std::make_unique<MainWindow>();
    QTRY_COMPARE(device_text(), QString("VQX-Core (Bootloader)"));
    QCOMPARE(session.bootloader_mode, 1);
    QVERIFY(!start_button()->isEnabled());
    QCOMPARE(session.device_info, (QStringList{"123456789101112", "1", "3", "2"}));

    // From the identified state a boot-loader frame leaves Start enabled.
    emu->set_boot_loader(false);
    send_batch(info_frame(0, false));
    QCOMPARE(device_text(), QString("VQX-Apex"));
    QVERIFY(start_button()->isEnabled());
    QCOMPARE(session.bootloader_mode, 0);
    send_batch(info_frame(2, true));
    QCOMPARE(device_text(), QString("VQX-Lite (Bootloader)"));
    QVERIFY(start_button()->isEnabled());
    QCOMPARE(session.bootloader_mode, 1);
}

void tst_link::application_answer_enables_start_during_a_run()
{
    connect_window();
    start_button()->setChecked(true);
    start_button()->setEnabled(false);
    const QIcon icon = start_button()->icon();
    send_batch(info_frame(0, false));
    QVERIFY(start_button()->isEnabled());
    QVERIFY(start_button()->isChecked());
    QCOMPARE(start_button()->icon().cacheKey(), icon.cacheKey());
    QCOMPARE(session.device_info, (QStringList{"777777777777", "0", "4", "9"}));
}

void tst_link::partial_frame_waits_for_its_last_byte()
{
    connect_window();
    const QByteArray frame = info_frame(0, false);
    send_batch(frame.left(16));
    // Even over the quiet line, the beginning of a frame waits for its rest.
    QCOMPARE(session.instrument_link.pending(), 16);
    QCOMPARE(device_text(), QString("VQX-Core"));
    send_batch(frame.right(1));
    QCOMPARE(session.instrument_link.pending(), 0);
    QCOMPARE(device_text(), QString("VQX-Apex"));
}

void tst_link::two_frames_in_one_batch_in_order_data()
{
    QTest::addColumn<QByteArray>("batch");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("boot");
    QTest::newRow("application, then boot loader")
        << info_frame(0, false) + info_frame(2, true) << "VQX-Lite (Bootloader)" << 1;
    QTest::newRow("boot loader, then application")
        << info_frame(2, true) + info_frame(0, false) << "VQX-Apex" << 0;
}

void tst_link::two_frames_in_one_batch_in_order()
{
    QFETCH(QByteArray, batch);
    QFETCH(QString, shown);
    QFETCH(int, boot);
    connect_window();
    QCOMPARE(batch.size(), 34);
    send_batch(batch);
    QCOMPARE(device_text(), shown);
    QCOMPARE(session.bootloader_mode, boot);
    QCOMPARE(session.serial_port->bytesAvailable() + session.instrument_link.pending(), 0);
}

void tst_link::gate_drops_data_and_everything_behind_it_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QByteArray>("batch");
    const QByteArray eis = make_reply_frame(reply_code::eis, 1000.0f, 0.0f, -45.0f, 10.0f);
    const QByteArray tail = make_reply_frame(reply_code::end_of_run) + info_frame(0, false) + "\x02\x01";
    QTest::newRow("no run") << true << false << eis + tail;
    QTest::newRow("instrument lost during a run") << false << true << eis + tail;
    QTest::newRow("lost and idle") << false << false << eis + tail;
    QTest::newRow("unknown code without a run")
        << true << false << make_reply_frame(0x6F) + tail;
    QTest::newRow("CV point without a run")
        << true << false << make_reply_frame(reply_code::cv, 1.0f, 2.0f) + tail;
}

void tst_link::gate_drops_data_and_everything_behind_it()
{
    QFETCH(bool, enabled);
    QFETCH(bool, checked);
    QFETCH(QByteArray, batch);
    connect_window();
    start_button()->setEnabled(enabled);
    start_button()->setChecked(checked);
    send_batch(batch);
    // The device-information frame behind the data frame was dropped with it,
    // the partial frame at the end too.
    QCOMPARE(session.serial_port->bytesAvailable() + session.instrument_link.pending(), 0);
    QCOMPARE(device_text(), QString("VQX-Core"));
    QCOMPARE(start_button()->isEnabled(), enabled);
    // The next byte starts a frame again.
    send_batch(info_frame(2, false));
    QCOMPARE(device_text(), QString("VQX-Lite"));
}

void tst_link::unknown_codes_during_a_run_are_skipped_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("0x6F") << 0x6F;
    QTest::newRow("0x01") << 0x01;
    QTest::newRow("70") << 70;
}

void tst_link::unknown_codes_during_a_run_are_skipped()
{
    QFETCH(int, code);
    connect_window();
    start_link_run(command_code::cv);
    // No frame of the run starts at any of its bytes: all 17 are dropped and
    // the frame behind them is read in step.
    send_batch(make_reply_frame(static_cast<unsigned char>(code), 1.0f, 2.0f) + make_reply_frame(reply_code::cv));
    QCOMPARE(session.last_frame_kind, 20);
    QCOMPARE(session.dropped_reply_bytes, 17);
    QCOMPARE(session.serial_port->bytesAvailable() + session.instrument_link.pending(), 0);
}

void tst_link::bytes_that_start_no_frame_of_the_run_are_dropped_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<QString>("shown");
    QTest::newRow("five stray bytes") << QByteArray::fromHex("0102030405") << false << 5 << "VQX-Core";
    // Shifted reads used to start on a 00 byte and took it for the boot loader.
    QTest::newRow("boot-loader identity") << info_frame(2, true) << false << 17 << "VQX-Core";
    QTest::newRow("device information nobody asked for") << info_frame(2, false) << false << 17 << "VQX-Core";
    QTest::newRow("the answer to a request") << info_frame(2, false) << true << 0 << "VQX-Lite";
}

void tst_link::bytes_that_start_no_frame_of_the_run_are_dropped()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, asked);
    QFETCH(int, dropped);
    QFETCH(QString, shown);
    connect_window();
    start_link_run(command_code::ampero);
    session.device_info_asked = asked;
    send_batch(before + make_reply_frame(reply_code::ampero, 1.0f, 100.0f));
    QTRY_COMPARE(session.last_frame_kind, 40);
    QCOMPARE(session.dropped_reply_bytes, dropped);
    QCOMPARE(device_text(), shown);
    QCOMPARE(session.bootloader_mode, 0);
    QCOMPARE(session.serial_port->bytesAvailable() + session.instrument_link.pending(), 0);
}

void tst_link::end_of_run_frame_passes_without_a_run_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");
    QTest::newRow("idle") << true << false;
    QTest::newRow("instrument lost") << false << false;
}

void tst_link::end_of_run_frame_passes_without_a_run()
{
    QFETCH(bool, enabled);
    QFETCH(bool, checked);
    connect_window();
    start_button()->setEnabled(enabled);
    start_button()->setChecked(checked);
    // Not gated: the frame behind it is read as usual.
    send_batch(make_reply_frame(reply_code::end_of_run) + info_frame(0, false));
    QCOMPARE(device_text(), QString("VQX-Apex"));
    QVERIFY(start_button()->isEnabled());
}

void tst_link::unplug_and_replug_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("terminal hangs up") << int(vqx::unplug_mode::hang_up);
    QTest::newRow("path disappears") << int(vqx::unplug_mode::path_only);
}

void tst_link::unplug_and_replug()
{
    QFETCH(int, mode);
    vqx::emulator_options opt;
    opt.unplug = vqx::unplug_mode(mode);
    connect_window(opt);
    // A run in progress.
    start_link_run(command_code::ampero);
    session.redraw_timer->start(100);
    session.run_timer->start(1000);

    QSignalSpy port_errors(session.serial_port, &QSerialPort::errorOccurred);
    emu->unplug();
    const bool hang_up = vqx::unplug_mode(mode) == vqx::unplug_mode::hang_up;
    if (hang_up) {
        // The open port sees the hang-up as an error before the search runs:
        // the dead port is closed and the run ends there.
        QTRY_VERIFY(!port_errors.isEmpty());
        QTRY_VERIFY(!session.serial_port->isOpen());
        // The run ended with the line, and the user is told so.
        QTRY_COMPARE(dialogs->asked.size(), 1);
        QCOMPARE(dialogs->asked[0].what, dialogs::kind::critical);
        QCOMPARE(dialogs->asked[0].text, QStringLiteral("The connection to the instrument was lost during the run. "
                                                        "The run stopped before any point arrived; nothing was "
                                                        "autosaved."));
        dialogs->asked.clear();
    }
    check_usb_devices();
    QVERIFY(!session.redraw_timer->isActive());
    QVERIFY(!session.run_timer->isActive());
    QCOMPARE(session.device_info, not_connected);
    QCOMPARE(device_text(), QString("No device connected"));
    QVERIFY(!start_button()->isEnabled());
    // Only a silent line keeps the run and its port: nothing says it is dead.
    QCOMPARE(start_button()->isChecked(), !hang_up);
    QCOMPARE(session.serial_port->isOpen(), !hang_up);

    // A second removal changes nothing.
    check_usb_devices();
    QVERIFY(!start_button()->isEnabled());

    emu->clear_frames();
    device_identity id = emu->identity();
    id.model = 2;
    emu->set_identity(id);
    emu->replug();
    check_usb_devices();
    QCOMPARE(device_text(), QString("VQX-Core"));
    QVERIFY(start_button()->isEnabled());
    QCOMPARE(start_button()->isChecked(), !hang_up);
    QVERIFY(session.serial_port->isOpen());
    QVERIFY(emu->wait_for_command(command_code::device_info));
    // The run's start frame, queued in the link before the unplug, goes out
    // at the window's first dispatch after it, which the answer to this
    // request brings: it may reach the instrument before the list is read.
    QList<QByteArray> asked = emu->command_frames();
    asked.removeAll(make_command_frame(command_code::ampero));
    QCOMPARE(asked, QList<QByteArray>{QByteArray(41, '\x02')});
    QTRY_COMPARE(device_text(), QString("VQX-Lite"));

    // Another device change while the instrument stays: reopened, asked again.
    check_usb_devices();
    QCOMPARE(device_text(), QString("VQX-Core"));
    QVERIFY(emu->wait_for_command(command_code::device_info, 2));
    QTRY_COMPARE(device_text(), QString("VQX-Lite"));
    QVERIFY(start_button()->isEnabled());
}

void tst_link::unopenable_port_is_not_an_instrument()
{
    connect_window();
    // A path that exists but is no serial port: found by the rule, yet it
    // cannot be opened, so the instrument counts as gone.
    QTemporaryDir dir;
    const QString not_a_port = dir.filePath("ttyVQX9");
    QFile file(not_a_port);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv(port_rule::env_variable, not_a_port.toLocal8Bit());
    check_usb_devices();
    QVERIFY(!session.serial_port->isOpen());
    QVERIFY(!start_button()->isEnabled());
    QCOMPARE(device_text(), QString("No device connected"));
    QCOMPARE(session.device_info, not_connected);
    check_usb_devices();
    QVERIFY(!start_button()->isEnabled());
    QCOMPARE(device_text(), QString("No device connected"));
    // Nothing went to the instrument that was left behind.
    QCOMPARE(emu->command_count(command_code::device_info), 1);
    // The user is told once that the port could not be opened, not at every
    // search while it stays.
    QTRY_COMPARE(dialogs->asked.size(), 1);
    QCOMPARE(dialogs->asked[0].what, dialogs::kind::critical);
    QVERIFY(dialogs->asked[0].text.startsWith(
        QStringLiteral("The instrument is on the port %1, but the port could not be opened").arg(not_a_port)));
    QCoreApplication::processEvents();
    QCOMPARE(dialogs->asked.size(), 1);
    dialogs->asked.clear();
}

void tst_link::reopening_drops_bytes_left_from_before()
{
    vqx::emulator_options opt;
    opt.unplug = vqx::unplug_mode::path_only;
    connect_window(opt);
    device_identity id = emu->identity();
    id.model = 2;
    emu->set_identity(id);
    // Bytes that reach the line while the port is closed wait in the driver.
    session.serial_port->close();
    emu->send_raw(QByteArray::fromHex("0a01020304"));
    check_usb_devices();
    QVERIFY(emu->wait_for_command(command_code::device_info, 2));
    // Had the five bytes stayed, the answer would be cut at the wrong place.
    QTRY_COMPARE(device_text(), QString("VQX-Lite"));
    QCOMPARE(session.device_info, (QStringList{"123456789101112", "2", "3", "2"}));
}

QTEST_MAIN(tst_link)
#include "tst_link.moc"
