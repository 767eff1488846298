#include "run_test_support.h"

#include <QFile>
#include <QSignalSpy>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "instrument/port_open_failure.h"
#include "instrument/port_poll.h"
#include "run_scripts.h"

// The instrument's port found but not opened (the user may not open it,
// another program holds it), and the instrument found again where no device
// event tells of it: the user is told once, with the cause and the fix, Start
// stays disabled, and the instrument is taken once it can be.
class tst_port_open : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void cause_of_each_port_error_data();
    void cause_of_each_port_error();
    void message_for_each_cause_data();
    void message_for_each_cause();
    void real_refusals_are_told_apart_data();
    void real_refusals_are_told_apart();

    void refused_port_is_told_once_and_taken_when_it_can_be_data();
    void refused_port_is_told_once_and_taken_when_it_can_be();

    void looks_report_each_arrival_once_data();
    void looks_report_each_arrival_once();
    void replugged_instrument_is_found_without_device_events();
    void looks_never_reopen_an_open_port();
};

namespace {

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// The refusals a port meets in the tests, and how each is lifted.
enum class refusal { permission, busy };

// Makes the emulator's terminal one the user may not open, as a serial port
// of root and "dialout" is for a new desktop user.
bool forbid(const vqx::vqx_emulator& emu) { return ::chmod(QFile::encodeName(emu.device_path()), 0) == 0; }
bool allow(const vqx::vqx_emulator& emu)
{
    return ::chmod(QFile::encodeName(emu.device_path()), S_IRUSR | S_IWUSR) == 0;
}

QSerialPort::SerialPortError open_error(const QString& path)
{
    QSerialPort port;
    port.setPortName(path);
    if (port.open(QIODevice::ReadWrite))
        return QSerialPort::NoError;
    return port.error();
}

}  // namespace

void tst_port_open::initTestCase()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // Root opens any file. The checks of a refused port run as a user
    // without privileges: this thread, and the emulator's threads it
    // starts, use nobody's identity for every file they open and create
    // (its own home for the program's files, its own terminals).
    if (geteuid() == 0) {
        for (const QString& dir : {QDir::homePath(), QDir::tempPath()})
            QVERIFY(::chown(QFile::encodeName(dir), nobody, nogroup) == 0);
        setfsgid(nogroup);
        setfsuid(nobody);
        QCOMPARE(int(setfsuid(uid_t(-1))), int(nobody));
    }
}

void tst_port_open::cleanupTestCase()
{
    if (geteuid() == 0) {
        setfsuid(0);
        setfsgid(0);
    }
}

void tst_port_open::cause_of_each_port_error_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("user_may_open");
    QTest::addColumn<int>("cause");
    using port_open_failure::cause;
    QTest::newRow("no permission") << int(QSerialPort::PermissionError) << false << int(cause::permission);
    QTest::newRow("held by another program") << int(QSerialPort::PermissionError) << true << int(cause::busy);
    QTest::newRow("not found") << int(QSerialPort::DeviceNotFoundError) << true << int(cause::not_found);
    QTest::newRow("not found, no permission") << int(QSerialPort::DeviceNotFoundError) << false
                                              << int(cause::not_found);
    QTest::newRow("open error") << int(QSerialPort::OpenError) << true << int(cause::other);
    QTest::newRow("resource error") << int(QSerialPort::ResourceError) << true << int(cause::other);
    QTest::newRow("unsupported") << int(QSerialPort::UnsupportedOperationError) << true << int(cause::other);
    QTest::newRow("unknown") << int(QSerialPort::UnknownError) << false << int(cause::other);
}

void tst_port_open::cause_of_each_port_error()
{
    QFETCH(int, error);
    QFETCH(bool, user_may_open);
    QFETCH(int, cause);
    QCOMPARE(int(port_open_failure::cause_of(QSerialPort::SerialPortError(error), user_may_open)), cause);
}

void tst_port_open::message_for_each_cause_data()
{
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("system_text");
    QTest::addColumn<QString>("text");
    using port_open_failure::cause;
    QTest::newRow("permission")
        << int(cause::permission) << "ttyACM0" << "Permission denied"
        << "The instrument is on the port /dev/ttyACM0, but your user may not open it (Permission denied).\n\n"
           "The program's package installs a rule that gives the logged-in user the instrument's port: once it is "
           "installed, unplug the instrument and plug it in again. Or add your user to the group \"dialout\" "
           "(sudo adduser $USER dialout), then log out and log in again.";
    QTest::newRow("busy") << int(cause::busy) << "/dev/ttyUSB1" << "Device or resource busy"
                          << "The instrument is on the port /dev/ttyUSB1, but another program holds it (Device or "
                             "resource busy). Close that program, then unplug the instrument and plug it in again.";
    QTest::newRow("not found") << int(cause::not_found) << "ttyACM0" << "No such file or directory"
                               << "The instrument's port /dev/ttyACM0 went away before it could be opened (No such "
                                  "file or directory). Plug the instrument in again.";
    QTest::newRow("other") << int(cause::other) << "/tmp/vqx/ttyVQX0" << "Inappropriate ioctl for device"
                           << "The instrument is on the port /tmp/vqx/ttyVQX0, but the port could not be opened "
                              "(Inappropriate ioctl for device). Unplug the instrument and plug it in again.";
}

void tst_port_open::message_for_each_cause()
{
    QFETCH(int, cause);
    QFETCH(QString, port);
    QFETCH(QString, system_text);
    QFETCH(QString, text);
    const QString path = port_open_failure::device_path(port);
    QCOMPARE(port_open_failure::message(path, port_open_failure::cause(cause), system_text), text);
}

void tst_port_open::real_refusals_are_told_apart_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("cause");
    using port_open_failure::cause;
    QTest::newRow("no permission") << "forbidden" << int(cause::permission);
    QTest::newRow("held by another program") << "held" << int(cause::busy);
    QTest::newRow("gone") << "gone" << int(cause::not_found);
    QTest::newRow("no terminal") << "file" << int(cause::other);
}

// What the serial port itself reports for each refusal, read as the window
// reads it.
void tst_port_open::real_refusals_are_told_apart()
{
    QFETCH(QString, how);
    QFETCH(int, cause);
    vqx::vqx_emulator emu;
    QVERIFY(emu.start());
    QString path = emu.port_path();
    QSerialPort holder;
    QTemporaryDir dir;
    if (how == "forbidden") {
        QVERIFY(forbid(emu));
    } else if (how == "held") {
        holder.setPortName(path);
        QVERIFY(holder.open(QIODevice::ReadWrite));
    } else if (how == "gone") {
        path = dir.filePath(QStringLiteral("ttyACM7"));
    } else {
        path = dir.filePath(QStringLiteral("ttyVQX9"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QSerialPort::SerialPortError error = open_error(path);
    QVERIFY(error != QSerialPort::NoError);
    const bool may_open = port_open_failure::may_open(path);
    QCOMPARE(int(port_open_failure::cause_of(error, may_open)), cause);
}

void tst_port_open::refused_port_is_told_once_and_taken_when_it_can_be_data()
{
    QTest::addColumn<int>("why");
    QTest::addColumn<QString>("told");
    QTest::newRow("no permission") << int(refusal::permission) << "but your user may not open it";
    QTest::newRow("held by another program") << int(refusal::busy) << "but another program holds it";
}

void tst_port_open::refused_port_is_told_once_and_taken_when_it_can_be()
{
    QFETCH(int, why);
    QFETCH(QString, told);
    run_test::fixture f;
    vqx::emulator_options options = run_test::at_once();
    options.unplug = vqx::unplug_mode::path_only;  // the same terminal comes back
    f.emu = std::make_unique<vqx::vqx_emulator>(options);
    QVERIFY(f.emu->start());
    const auto log = vqx::install_run_scripts(*f.emu);
    QSerialPort holder;
    if (refusal(why) == refusal::permission) {
        QVERIFY(forbid(*f.emu));
    } else {
        holder.setPortName(f.emu->port_path());
        QVERIFY(holder.open(QIODevice::ReadWrite));
    }
    qputenv(port_rule::env_variable, f.emu->port_path().toLocal8Bit());
    f.window = std::make_unique<MainWindow>();
    f.window->show();

    // Found at start-up and refused: told once, naming the port.
    QTRY_COMPARE(f.dialogs.asked.size(), 1);
    QCOMPARE(f.dialogs.asked[0].what, dialogs::kind::critical);
    QCOMPARE(f.dialogs.asked[0].title, QStringLiteral("Error"));
    QVERIFY2(f.dialogs.asked[0].text.contains(f.emu->port_path()), qPrintable(f.dialogs.asked[0].text));
    QVERIFY2(f.dialogs.asked[0].text.contains(told), qPrintable(f.dialogs.asked[0].text));
    QVERIFY(!session.serial_port->isOpen());
    QVERIFY(!f.start_button()->isEnabled());
    QCOMPARE(f.combo("device_list")->itemText(0), QStringLiteral("No device connected"));
    QCOMPARE(f.emu->frame_count(), 0);

    // Searches while it stays (another device's arrival, the looks at the
    // port list) meet the same refusal and say nothing more.
    port_poll* poll = f.window->findChild<port_poll*>();
    QVERIFY(poll);
    QTRY_VERIFY(poll->is_active());
    poll->start(20);
    QSignalSpy looks(poll, &port_poll::looked);
    f.invoke("check_usb_devices");
    QTRY_VERIFY(looks.size() >= 5);
    QCoreApplication::processEvents();
    QCOMPARE(f.dialogs.asked.size(), 1);
    QVERIFY(!f.start_button()->isEnabled());
    QCOMPARE(f.combo("device_list")->itemText(0), QStringLiteral("No device connected"));
    QCOMPARE(f.emu->frame_count(), 0);

    // The user lifts the refusal; nothing happens until the instrument
    // arrives again, which brings it in without a word.
    if (refusal(why) == refusal::permission)
        QVERIFY(allow(*f.emu));
    else
        holder.close();
    poll->stop();
    f.emu->unplug();
    f.invoke("check_usb_devices");
    f.emu->replug();
    f.invoke("check_usb_devices");
    QVERIFY(session.serial_port->isOpen());
    QVERIFY(f.emu->wait_for_command(command_code::device_info));
    QTRY_VERIFY(f.start_button()->isEnabled());
    QCOMPARE(f.dialogs.asked.size(), 1);

    // And a run starts.
    f.start(1);  // CV
    QVERIFY(f.emu->wait_for_command(command_code::cv));
    QVERIFY(log->wait_for_run_end(1, 30000));
    QTRY_VERIFY(!f.start_button()->isChecked());
    QVERIFY(!cv_records.isEmpty());
    QVERIFY(!cv_records.last().current.isEmpty());
    QCOMPARE(f.dialogs.asked.size(), 1);
}

void tst_port_open::looks_report_each_arrival_once_data()
{
    // In order: each look, with the port the system lists ("" for none) or
    // "*" while a port is open (nothing is listed then); and, marked "=",
    // what the program's own search found, or "=" alone when it lost the
    // line of its open port.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("arrivals");  // reported so far, after each look
    QTest::newRow("plugged in") << QStringList{"", "A", "A", "A"} << QList<int>{0, 0, 1, 1};
    QTest::newRow("a moment only") << QStringList{"", "A", "", "A", "A"} << QList<int>{0, 0, 0, 0, 1};
    QTest::newRow("found by the search") << QStringList{"=A", "A", "A", "A"} << QList<int>{0, 0, 0};
    QTest::newRow("refused, stays") << QStringList{"=A", "A", "A", "A", "A"} << QList<int>{0, 0, 0, 0};
    QTest::newRow("refused, replugged") << QStringList{"=A", "A", "", "A", "A", "A"} << QList<int>{0, 0, 0, 1, 1};
    QTest::newRow("another port") << QStringList{"=A", "B", "B"} << QList<int>{0, 1};
    QTest::newRow("open, then closed in place") << QStringList{"=A", "*", "*", "A", "A"} << QList<int>{0, 0, 0, 0};
    QTest::newRow("open, unplugged, back") << QStringList{"=A", "*", "", "A", "A"} << QList<int>{0, 0, 0, 1};
    QTest::newRow("line lost, back before a look") << QStringList{"=A", "*", "=", "A", "A", "A"}
                                                   << QList<int>{0, 0, 1, 1};
    QTest::newRow("found while open") << QStringList{"", "*", "A", "A"} << QList<int>{0, 0, 0, 1};
}

void tst_port_open::looks_report_each_arrival_once()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, arrivals);
    QString listed;
    bool open = false;
    int listings = 0;
    port_poll poll(
        [&] {
            ++listings;
            return listed;
        },
        [&] { return open; });
    QSignalSpy arrived(&poll, &port_poll::arrived);
    QList<int> seen;
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1Char('='))) {
            poll.saw(step.mid(1));
            continue;
        }
        open = step == QStringLiteral("*");
        listed = open ? QString() : step;
        const int before = listings;
        poll.look();
        QCOMPARE(listings - before, open ? 0 : 1);  // an open port: nothing listed
        seen.append(int(arrived.size()));
    }
    QCOMPARE(seen, arrivals);
}

// Where no device event comes (no udev daemon, a container; udev never
// reports a pseudo-terminal), the instrument unplugged and plugged in again
// is found by the looks at the port list alone.
void tst_port_open::replugged_instrument_is_found_without_device_events()
{
    run_test::fixture f;
    vqx::emulator_options options = run_test::at_once();
    options.unplug = vqx::unplug_mode::hang_up;
    QVERIFY(f.connect(options));
    f.window->show();
    port_poll* poll = f.window->findChild<port_poll*>();
    QVERIFY(poll);
    QTRY_VERIFY(poll->is_active());
    QCOMPARE(poll->interval_ms(), port_poll::default_interval_ms);
    poll->start(50);

    f.emu->unplug();
    QTRY_VERIFY(!session.serial_port->isOpen());
    QVERIFY(!f.start_button()->isEnabled());
    f.emu->clear_frames();
    f.emu->replug();
    QTRY_VERIFY(f.start_button()->isEnabled());
    QVERIFY(session.serial_port->isOpen());
    QTRY_COMPARE(f.combo("device_list")->itemText(0), QStringLiteral("VQX-Core"));
    // Start is enabled once the port opens; the request may still be on its
    // way to the instrument. Once it has arrived, it is the only one.
    QVERIFY(f.emu->wait_for_command(command_code::device_info));
    QCOMPARE(f.emu->command_frames(), QList<QByteArray>{QByteArray(41, '\x02')});

    const auto log = vqx::install_run_scripts(*f.emu);
    f.start(1);
    QVERIFY(log->wait_for_run_end(1, 30000));
    QTRY_VERIFY(!f.start_button()->isChecked());
    QVERIFY(f.dialogs.asked.isEmpty());
}

void tst_port_open::looks_never_reopen_an_open_port()
{
    run_test::fixture f;
    QVERIFY(f.connect(run_test::at_once()));
    f.window->show();
    port_poll* poll = f.window->findChild<port_poll*>();
    QVERIFY(poll);
    QTRY_VERIFY(poll->is_active());
    poll->start(20);
    QSignalSpy looks(poll, &port_poll::looked);
    QTRY_VERIFY(looks.size() >= 5);
    QVERIFY(session.serial_port->isOpen());
    QCOMPARE(f.emu->frame_count(), 0);  // no request again: not reopened
    QVERIFY(f.start_button()->isEnabled());
    QVERIFY(f.dialogs.asked.isEmpty());
}

QTEST_MAIN(tst_port_open)
#include "tst_port_open.moc"
