#include <QtTest>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>

#include "instrument/frames.h"
#include "vqx_emulator.h"

// The emulated instrument itself, seen from a serial port as the program sees it.
class tst_emulator : public QObject {
    Q_OBJECT
private slots:
    void answers_the_device_information_request_data();
    void answers_the_device_information_request();
    void cuts_command_frames_across_writes();
    void delayed_and_missing_answers();
    void raw_bytes_reach_the_host_unchanged();
    void firmware_upload_through_the_boot_loader();
    void run_scripts_play_a_run();
    void unplug_and_replug_data();
    void unplug_and_replug();
    void standalone_program_prints_its_port();
};

namespace {

bool open_port(QSerialPort& port, const QString& path)
{
    port.setPortName(path);
    port.setBaudRate(115200);
    return port.open(QIODevice::ReadWrite);
}

// Reads exactly n bytes, or what came before the timeout.
QByteArray read_bytes(QSerialPort& port, int n, int timeout_ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (port.bytesAvailable() < n && t.elapsed() < timeout_ms)
        port.waitForReadyRead(50);
    return port.read(n);
}

void send(QSerialPort& port, const QByteArray& bytes)
{
    port.write(bytes);
    port.waitForBytesWritten(1000);
}

}  // namespace

void tst_emulator::answers_the_device_information_request_data()
{
    QTest::addColumn<bool>("boot_loader");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("application firmware") << false << QByteArray::fromHex("02090807060504030201000b0c00070500");
    QTest::newRow("boot loader") << true << QByteArray::fromHex("00090807060504030201000b0c00070500");
}

void tst_emulator::answers_the_device_information_request()
{
    QFETCH(bool, boot_loader);
    QFETCH(QByteArray, answer);
    vqx::emulator_options opt;
    opt.identity.serial = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12};
    opt.identity.model = 0;
    opt.identity.firmware = 7;
    opt.identity.hardware = 5;
    opt.boot_loader = boot_loader;
    vqx::vqx_emulator emu(opt);
    QString error;
    QVERIFY2(emu.start(&error), qPrintable(error));
    QVERIFY(QFileInfo(emu.port_path()).isSymLink());
    QCOMPARE(QFileInfo(emu.port_path()).symLinkTarget(), emu.device_path());

    QSerialPort port;
    QVERIFY(open_port(port, emu.port_path()));
    send(port, make_control_frame(command_code::device_info));
    QCOMPARE(read_bytes(port, 17), answer);
    QVERIFY(emu.wait_for_frames(1));
    QCOMPARE(emu.command_frames(), QList<QByteArray>{QByteArray(41, '\x02')});
    QCOMPARE(emu.command_count(command_code::device_info), 1);
}

void tst_emulator::cuts_command_frames_across_writes()
{
    vqx::vqx_emulator emu;
    QVERIFY(emu.start());
    QSerialPort port;
    QVERIFY(open_port(port, emu.port_path()));
    const QByteArray stop = make_control_frame(command_code::stop);
    const QByteArray request = make_control_frame(command_code::device_info);
    const QByteArray both = stop + request;
    send(port, both.left(20));
    send(port, both.mid(20, 40));
    QVERIFY(!emu.wait_for_frames(2, 100));
    send(port, both.mid(60));
    QVERIFY(emu.wait_for_frames(2));
    QCOMPARE(emu.command_frames(), (QList<QByteArray>{stop, request}));
    QCOMPARE(emu.received_bytes(), both);
    QCOMPARE(read_bytes(port, 17).size(), 17);
    emu.clear_frames();
    QCOMPARE(emu.frame_count(), 0);
}

void tst_emulator::delayed_and_missing_answers()
{
    vqx::emulator_options opt;
    opt.answer_delay_ms = 400;
    vqx::vqx_emulator emu(opt);
    QVERIFY(emu.start());
    QSerialPort port;
    QVERIFY(open_port(port, emu.port_path()));
    QElapsedTimer t;
    t.start();
    send(port, make_control_frame(command_code::device_info));
    const QByteArray answer = read_bytes(port, 17);
    QCOMPARE(answer.size(), 17);
    QVERIFY2(t.elapsed() >= 350, qPrintable(QString::number(t.elapsed())));

    emu.set_answer_delay(0);
    emu.set_answer_device_info(false);
    send(port, make_control_frame(command_code::device_info));
    QVERIFY(emu.wait_for_frames(2));
    QCOMPARE(read_bytes(port, 17, 300), QByteArray());
    emu.set_answer_device_info(true);
    send(port, make_control_frame(command_code::device_info));
    QCOMPARE(read_bytes(port, 17), answer);
}

void tst_emulator::raw_bytes_reach_the_host_unchanged()
{
    vqx::vqx_emulator emu;
    QVERIFY(emu.start());
    QSerialPort port;
    QVERIFY(open_port(port, emu.port_path()));
    // Bytes a terminal would otherwise interpret: interrupt, CR, LF, XON/XOFF, EOF.
    QByteArray raw = QByteArray::fromHex("030d0a11130400ff7f1a");
    for (int i = 0; i < 256; ++i)
        raw.append(char(i));
    emu.send_raw(raw);
    QCOMPARE(read_bytes(port, raw.size()), raw);
}

void tst_emulator::firmware_upload_through_the_boot_loader()
{
    vqx::vqx_emulator emu;
    QVERIFY(emu.start());
    QSerialPort port;
    QVERIFY(open_port(port, emu.port_path()));
    const QByteArray update = make_control_frame(command_code::firmware_entry);

    send(port, update);
    const QByteArray boot_info = read_bytes(port, 17);
    QCOMPARE(boot_info.size(), 17);
    QCOMPARE(boot_info.at(0), '\0');
    QVERIFY(emu.in_boot_loader());
    send(port, update);  // the second copy changes nothing

    QByteArray start = QByteArray::fromHex("010002");
    start.append(61, '\0');
    send(port, start);
    QCOMPARE(read_bytes(port, 1).size(), 1);

    QByteArray image;
    for (int i = 0; i < vqx::vqx_emulator::firmware_chunk_count * 64; ++i)
        image.append(char(i * 7 + 3));
    // The first chunk begins with bytes that would read as frames elsewhere.
    image[0] = char(0x02);
    image[1] = char(0x04);
    for (int n = 0; n < vqx::vqx_emulator::firmware_chunk_count; ++n) {
        send(port, image.mid(n * 64, 64));
        QCOMPARE(read_bytes(port, 1), QByteArray(1, char(vqx::vqx_emulator::firmware_ack)));
    }
    QCOMPARE(emu.firmware_image(), image);
    QVERIFY(!emu.in_boot_loader());
    const QList<vqx::received_frame> frames = emu.frames();
    QCOMPARE(frames.size(), 3 + vqx::vqx_emulator::firmware_chunk_count);
    QCOMPARE(int(frames[2].kind), int(vqx::frame_kind::firmware_start));
    QCOMPARE(int(frames[3].kind), int(vqx::frame_kind::firmware_chunk));
    QCOMPARE(int(frames.last().kind), int(vqx::frame_kind::firmware_chunk));

    // The new application answers as the application.
    send(port, make_control_frame(command_code::device_info));
    QCOMPARE(read_bytes(port, 17).at(0), '\x02');
}

namespace {

// A small sweep: answers the start and every 'o' request with one point,
// then ends the run by itself after a pause.
class sweep_script : public vqx::run_script {
public:
    void start(const QByteArray& frame, vqx::run_link& link) override
    {
        link.send(make_reply_frame(reply_code::eis, read_float(frame, 5), 0.0f, -45.0f, 100.0f));
    }
    void command(const QByteArray& frame, vqx::run_link& link) override
    {
        if (frame.at(0) != command_code::next_frequency)
            return;
        const float f = read_float(frame, 1);
        if (f > 0.0f)
            link.send(make_reply_frame(reply_code::eis, f, 0.0f, -45.0f, 100.0f));
        else
            link.wake_after(1000000.0);  // 1000 s of instrument time; scaled down by the test
    }
    void tick(vqx::run_link& link) override { link.end_run(); }
};

}  // namespace

void tst_emulator::run_scripts_play_a_run()
{
    vqx::emulator_options opt;
    opt.time_scale = 0.00001;
    vqx::vqx_emulator emu(opt);
    emu.set_run_script(command_code::eis, [] { return std::make_unique<sweep_script>(); });
    QVERIFY(emu.start());
    QSerialPort port;
    QVERIFY(open_port(port, emu.port_path()));

    send(port, make_command_frame(command_code::eis, {0.0f, 1000.0f, 10.0f, 3.0f}));
    QByteArray point = read_bytes(port, 17);
    QCOMPARE(read_float(point, 1), 1000.0f);
    QVERIFY(emu.run_active());
    send(port, make_command_frame(command_code::next_frequency, {100.0f}));
    point = read_bytes(port, 17);
    QCOMPARE(read_float(point, 1), 100.0f);
    // The 1000 s pause takes 10 ms at this scale; unscaled, the end frame
    // would not come within the minute the read waits, however slow the
    // machine.
    send(port, make_command_frame(command_code::next_frequency));
    QCOMPARE(read_bytes(port, 17, 60000), make_reply_frame(reply_code::end_of_run));
    QTRY_VERIFY(!emu.run_active());

    // The stop frame ends a run; without a script nothing answers a start.
    send(port, make_command_frame(command_code::eis, {0.0f, 500.0f}));
    QCOMPARE(read_float(read_bytes(port, 17), 1), 500.0f);
    send(port, make_control_frame(command_code::stop));
    QTRY_VERIFY(!emu.run_active());
    emu.set_end_frame_after_stop(true);
    send(port, make_control_frame(command_code::stop));
    QCOMPARE(read_bytes(port, 17), make_reply_frame(reply_code::end_of_run));
    send(port, make_command_frame(command_code::cv, {1.0f}));
    QVERIFY(emu.wait_for_command(command_code::cv));
    QVERIFY(!emu.run_active());
}

void tst_emulator::unplug_and_replug_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("hang-up") << int(vqx::unplug_mode::hang_up);
    QTest::newRow("path only") << int(vqx::unplug_mode::path_only);
}

void tst_emulator::unplug_and_replug()
{
    QFETCH(int, mode);
    vqx::emulator_options opt;
    opt.unplug = vqx::unplug_mode(mode);
    vqx::vqx_emulator emu(opt);
    QVERIFY(emu.start());
    const QString path = emu.port_path();
    QSerialPort port;
    QVERIFY(open_port(port, path));

    emu.unplug();
    QVERIFY(!emu.is_plugged());
    QVERIFY(!QFileInfo::exists(path));
    emu.send_raw("lost");  // nobody sends while unplugged
    send(port, make_control_frame(command_code::device_info));
    QCOMPARE(read_bytes(port, 17, 300), QByteArray());
    QCOMPARE(emu.frame_count(), 0);

    emu.replug();
    QVERIFY(emu.is_plugged());
    QVERIFY(QFileInfo::exists(path));
    port.close();
    QVERIFY(open_port(port, path));
    send(port, make_control_frame(command_code::device_info));
    QCOMPARE(read_bytes(port, 17).size(), 17);
    QVERIFY(emu.wait_for_command(command_code::device_info));
    emu.stop();
    QVERIFY(!QFileInfo::exists(path));
}

void tst_emulator::standalone_program_prints_its_port()
{
    const QString program = QCoreApplication::applicationDirPath() + "/../tools/emulator/vqx-emulator";
    if (!QFileInfo::exists(program))
        QSKIP("the standalone emulator is not built beside the tests");
    QProcess emulator;
    emulator.start(program, {"--model", "2"});
    QVERIFY(emulator.waitForStarted());
    QTRY_VERIFY(emulator.canReadLine());
    const QString path = QString::fromLocal8Bit(emulator.readLine()).trimmed();
    QVERIFY(QFileInfo::exists(path));
    QSerialPort port;
    QVERIFY(open_port(port, path));
    send(port, make_control_frame(command_code::device_info));
    QCOMPARE(read_bytes(port, 17).at(13), '\x02');
    port.close();
    emulator.terminate();
    QVERIFY(emulator.waitForFinished(5000));
    QCOMPARE(emulator.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(tst_emulator)
#include "tst_emulator.moc"
