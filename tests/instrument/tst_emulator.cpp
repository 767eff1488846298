#include <QtTest>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QSet>
#include <QTemporaryDir>

#include "emulated_port.h"
#include "usb_delivery.h"

Q_DECLARE_METATYPE(vqx::line_faults)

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
    void usb_pacing_stays_in_its_ranges();
    void usb_delivery_chunks_the_bytes_data();
    void usb_delivery_chunks_the_bytes();
    void usb_delivery_with_line_faults_data();
    void usb_delivery_with_line_faults();
    void unplug_and_replug_data();
    void unplug_and_replug();
    void standalone_program_prints_its_port();
};

using namespace emulated_port;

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

namespace {

// A pause the adapter can make: its poll, its latency timer or a gap.
bool is_adapter_pause(double ms)
{
    return ms == 1.0 || ms == 16.0 || (ms >= 5.0 && ms <= 25.0);
}

// What the terminal receives under USB delivery with this seed when `bytes`
// are sent at once, and the releases that made it.
struct delivered {
    QByteArray bytes;
    QList<vqx::usb_release> releases;
    double elapsed_ms = 0.0;  // from the sending to the last byte read
};

delivered deliver(std::uint64_t seed, const QByteArray& bytes)
{
    vqx::emulator_options opt;
    opt.usb = {true, seed};
    vqx::vqx_emulator emu(opt);
    if (!emu.start())
        return {};
    QSerialPort port;
    if (!open_port(port, emu.port_path()))
        return {};
    QElapsedTimer clock;
    clock.start();
    emu.send_raw(bytes);
    delivered out;
    out.bytes = read_bytes(port, int(bytes.size()), 20000);
    out.elapsed_ms = double(clock.nsecsElapsed()) / 1e6;
    out.releases = emu.usb_releases();
    return out;
}

}  // namespace

void tst_emulator::usb_pacing_stays_in_its_ranges()
{
    vqx::usb_adapter_pacing pacing(42);
    QSet<int> sizes;
    int polls = 0, latencies = 0, gaps = 0;
    const int draws = 20000;
    for (int i = 0; i < draws; ++i) {
        const int n = pacing.chunk_size();
        QVERIFY2(n >= 1 && n <= 62, qPrintable(QString::number(n)));
        sizes.insert(n);
        const double pause = pacing.pause_ms();
        QVERIFY2(is_adapter_pause(pause), qPrintable(QString::number(pause)));
        if (pause == 1.0)
            ++polls;
        else if (pause == 16.0)
            ++latencies;
        else
            ++gaps;
    }
    QCOMPARE(sizes.size(), 62);
    // Six in ten, three in ten, one in ten, within a few standard deviations.
    QVERIFY(std::abs(polls - 12000) < 400);
    QVERIFY(std::abs(latencies - 6000) < 400);
    QVERIFY(std::abs(gaps - 2000) < 300);

    // The same seed gives the same pacing; another seed another.
    vqx::usb_adapter_pacing a(7), b(7), c(8);
    QList<int> from_a, from_b, from_c;
    for (int i = 0; i < 50; ++i) {
        from_a << a.chunk_size();
        from_b << b.chunk_size();
        from_c << c.chunk_size();
    }
    QCOMPARE(from_a, from_b);
    QVERIFY(from_a != from_c);
}

void tst_emulator::usb_delivery_chunks_the_bytes_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<int>("size");
    QTest::newRow("seed 1, 60 frames") << quint64(1) << 60 * 17;
    QTest::newRow("seed 99, 60 frames") << quint64(99) << 60 * 17;
    QTest::newRow("seed 5, one frame") << quint64(5) << 17;
}

void tst_emulator::usb_delivery_chunks_the_bytes()
{
    QFETCH(quint64, seed);
    QFETCH(int, size);
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes += char((i * 37 + 11) & 0xFF);

    const delivered first = deliver(seed, bytes);
    QCOMPARE(first.bytes.toHex(), bytes.toHex());
    int total = 0;
    for (const vqx::usb_release& r : first.releases) {
        QVERIFY(r.bytes >= 1 && r.bytes <= 62);
        QVERIFY(is_adapter_pause(r.pause_ms));
        total += r.bytes;
    }
    QCOMPARE(total, size);
    // Each chunk waits for the pause after the one before it: the whole
    // takes at least their sum, however fast the machine.
    double paused = 0.0;
    for (qsizetype i = 0; i + 1 < first.releases.size(); ++i)
        paused += first.releases[i].pause_ms;
    QVERIFY2(first.elapsed_ms >= paused, qPrintable(QString("%1 ms < %2 ms").arg(first.elapsed_ms).arg(paused)));
    // A whole frame in one release only when the seed says so; many frames never.
    QVERIFY(first.releases.size() >= (size + 61) / 62);
    if (size > 62)
        QVERIFY(first.releases.size() > size / 62);

    // Queued at once, the chunks and pauses are the seed's alone.
    const delivered again = deliver(seed, bytes);
    QCOMPARE(again.bytes, bytes);
    QCOMPARE(again.releases.size(), first.releases.size());
    for (qsizetype i = 0; i < first.releases.size(); ++i) {
        QCOMPARE(again.releases[i].bytes, first.releases[i].bytes);
        QCOMPARE(again.releases[i].pause_ms, first.releases[i].pause_ms);
    }
    const delivered other = deliver(seed + 1, bytes);
    QCOMPARE(other.bytes, bytes);
    if (size > 62) {
        QList<int> a, b;
        for (const auto& r : first.releases)
            a << r.bytes;
        for (const auto& r : other.releases)
            b << r.bytes;
        QVERIFY(a != b);
    }
}

void tst_emulator::usb_delivery_with_line_faults_data()
{
    QTest::addColumn<vqx::line_faults>("faults");
    QTest::addColumn<QByteArray>("expected");  // the line's bytes, from the frames as "n" (0-based) and faults
    // What the log notes per frame, as its line in the log file ends: the
    // fault inside the frame, then the bytes of no frame before and behind it.
    QTest::addColumn<QStringList>("marks");
    vqx::line_faults lose;
    lose.lose_byte_frame = 3;
    lose.lose_byte_at = 6;
    QTest::newRow("lost byte") << lose << QByteArray("0 1 2-6 3 4 5 6 7 8 9 E")
                               << QStringList{"", "", "fault lose 6", "", "", "", "", "", "", ""};
    vqx::line_faults add;
    add.add_byte_frame = 10;
    add.add_byte_at = 17;
    add.added_byte = char(0x28);
    QTest::newRow("added byte behind the last frame")
        << add << QByteArray("0 1 2 3 4 5 6 7 8 9 X28 E")
        << QStringList{"", "", "", "", "", "", "", "", "", "after add 28"};
    vqx::line_faults ahead;
    ahead.add_byte_frame = 5;
    ahead.add_byte_at = 0;
    ahead.added_byte = char(0x3c);
    QTest::newRow("added byte in front of a frame") << ahead << QByteArray("0 1 2 3 X3c 4 5 6 7 8 9 E")
                                                    << QStringList{"", "", "", "", "before add 3c", "", "", "", "", ""};
    vqx::line_faults inside;
    inside.add_byte_frame = 6;
    inside.add_byte_at = 16;
    QTest::newRow("added byte inside a frame") << inside << QByteArray("0 1 2 3 4 5+16 6 7 8 9 E")
                                               << QStringList{"", "", "", "", "", "fault add 16 ff", "", "", "", ""};
    vqx::line_faults stray;
    stray.stray_every = 4;
    stray.stray_bytes = QByteArray::fromHex("ff");
    // Between two frames: it hits neither.
    QTest::newRow("stray every 4") << stray << QByteArray("0 1 2 3 Xff 4 5 6 7 Xff 8 9 E")
                                   << QStringList{"", "", "", "after stray ff", "", "", "", "after stray ff", "", ""};
    vqx::line_faults cut;
    cut.cut_frame = 5;
    cut.cut_to = 9;
    cut.cut_resumes = true;
    QTest::newRow("cut frame, resumed") << cut << QByteArray("0 1 2 3 4/9 5 6 7 8 9 E")
                                        << QStringList{"", "", "", "", "fault cut 9", "", "", "", "", ""};
    vqx::line_faults flip;
    flip.flip_frame = 2;
    flip.flip_bits = {13, 77, 136};  // the last lies beyond the frame
    QTest::newRow("bits flipped") << flip << QByteArray("0 1~13,77 2 3 4 5 6 7 8 9 E")
                                  << QStringList{"", "fault flip 13,77", "", "", "", "", "", "", "", ""};
}

// A run's reply stream under USB delivery carries the line faults exactly as
// on a plain line, and the log of what was sent names the frames they hit
// and the bytes that fell between two frames.
void tst_emulator::usb_delivery_with_line_faults()
{
    QFETCH(vqx::line_faults, faults);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, marks);
    vqx::emulator_options opt;
    opt.time_scale = 0.0;
    opt.usb = {true, 3};
    opt.faults = faults;
    QTemporaryDir dir;
    opt.sent_log_path = dir.filePath("sent.log");
    vqx::vqx_emulator emu(opt);
    const auto log = vqx::install_run_scripts(emu);
    QVERIFY(emu.start());
    QSerialPort port;
    QVERIFY(open_port(port, emu.port_path()));
    // Amperometry, 1 s by 100 ms: ten points and the end of run.
    send(port, make_command_frame(command_code::ampero, {0.0f, 100.0f, 100.0f, 1000.0f}));
    QVERIFY(log->wait_for_run_end(1, 20000));
    const QList<QByteArray> frames = log->frames();
    QCOMPARE(frames.size(), 11);

    // The expected line: frame numbers, then a fault: "-k" loses byte k,
    // "+k" adds 0xff in front of byte k, "/k" keeps k bytes, "~a,b" flips
    // bits a and b; "Xhh" bytes of no frame, "E" the end.
    QByteArray line;
    for (const QByteArray& token : expected.split(' ')) {
        if (token.startsWith('X')) {
            line += QByteArray::fromHex(token.mid(1));
            continue;
        }
        if (token == "E") {
            line += frames.last();
            continue;
        }
        QByteArray frame = frames.at(token.left(1).toInt());
        if (token.contains('-'))
            frame.remove(token.mid(2).toInt(), 1);
        else if (token.contains('+'))
            frame.insert(token.mid(2).toInt(), char(0xFF));
        else if (token.contains('/'))
            frame = frame.left(token.mid(2).toInt());
        else if (token.contains('~')) {
            for (const QByteArray& bit : token.mid(2).split(','))
                frame[bit.toInt() / 8] = char(uchar(frame.at(bit.toInt() / 8)) ^ (1u << (bit.toInt() % 8)));
        }
        line += frame;
    }
    QCOMPARE(read_bytes(port, int(line.size()), 20000).toHex(), line.toHex());
    QCOMPARE(read_bytes(port, 1, 100), QByteArray());
    QVERIFY(emu.usb_releases().size() > 1);

    const QList<vqx::sent_run> runs = emu.sent_runs();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].start_code, command_code::ampero);
    QVERIFY(runs[0].end_sent);
    QCOMPARE(runs[0].end_at, emu.bytes_delivered());
    QCOMPARE(runs[0].done_at, runs[0].end_at);
    QCOMPARE(runs[0].frames.size(), marks.size());
    QByteArray carried;
    for (qsizetype i = 0; i < marks.size(); ++i) {
        const vqx::sent_frame& f = runs[0].frames[i];
        QCOMPARE(f.frame, frames[i]);  // intact, as the run made it
        QStringList mark;
        if (!f.fault.isEmpty())
            mark << "fault " + f.fault;
        if (!f.before.isEmpty())
            mark << "before " + f.before;
        if (!f.after.isEmpty())
            mark << "after " + f.after;
        QCOMPARE(mark.join(' '), marks[i]);
        QCOMPARE(f.hit(), marks[i].startsWith("fault"));
        carried += f.line;
    }
    // Frame by frame, what the line carried is the line.
    QCOMPARE((carried + frames.last()).toHex(), line.toHex());

    // The same in the log file: a line per frame, its values read back bit for bit.
    QFile file(opt.sent_log_path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).trimmed().split('\n');
    QCOMPARE(lines.size(), marks.size() + 2);
    QCOMPARE(lines.first(), QString("run 1 start %1").arg(int(command_code::ampero)));
    QCOMPARE(lines.last(), QString("end"));
    for (qsizetype i = 0; i < marks.size(); ++i) {
        const QString line = lines[i + 1];
        const QStringList fields = line.split(' ');
        QVERIFY(fields.size() >= 7);
        QCOMPARE(fields[0], QString("frame"));
        QCOMPARE(fields[1].toInt(), int(i + 1));
        QCOMPARE(fields[2].toInt(), int(reply_code::ampero));
        const auto values = vqx::reply_values(frames[i]);
        for (int k = 0; k < 4; ++k)
            QCOMPARE(fields[3 + k].toFloat(), values[k]);
        QCOMPARE(fields.mid(7).join(' '), marks[i]);
    }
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
