#include <QtTest>

#include <QElapsedTimer>
#include <QSerialPort>
#include <QtEndian>

#include <bit>
#include <cmath>

#include "emulated_port.h"

// The instruments the frames allow, as the emulator plays them: each freedom
// seen in the bytes that reach a serial port, beside the default instrument.
class tst_emulator_variants : public QObject {
    Q_OBJECT
private slots:
    void names_make_variants();
    void generated_frequency_data();
    void generated_frequency();
    void unread_fields_hold_counters_data();
    void unread_fields_hold_counters();
    void end_of_run_payload_data();
    void end_of_run_payload();
    void sweep_without_an_end();
    void slow_instrument();
    void cv_overshoot();
    void clocks_data();
    void clocks();
    void bursts_of_points();
    void high_impedance_cell();
    void stop_answered();
};

namespace {

using namespace emulated_port;

quint32 word_at(const QByteArray& frame, int offset) { return qFromLittleEndian<quint32>(frame.constData() + offset); }

// The emulator playing `variant`.
vqx::emulator_options variant_options(const QString& variant, double time_scale = 0.0)
{
    vqx::emulator_options opt;
    opt.time_scale = time_scale;
    opt.variant = *vqx::variant_named(variant);
    return opt;
}

// A timed run of the default instrument and of `variant`, read off the port.
struct both_runs {
    QList<QByteArray> plain, varied;
};

both_runs run_both(const QByteArray& start, const QString& variant)
{
    both_runs out;
    for (const QString& name : {QStringLiteral("default"), variant}) {
        emulated e(variant_options(name));
        QSerialPort port;
        if (!e.start(port))
            return {};
        send(port, start);
        (name == QLatin1String("default") ? out.plain : out.varied) = read_run(port);
    }
    return out;
}

QByteArray eis_frame(float start_hz, float end_hz, float n, float ocp_s = 0.0f)
{
    return make_command_frame(command_code::eis, {0.0f, start_hz, end_hz, n, 50.0f, 0.0f, 1.0f, 256.0f, ocp_s});
}

QByteArray cv_frame(float start, float upper, float lower, float rate)
{
    return make_command_frame(command_code::cv, {0.0f, start, upper, lower, rate, 0.0f, 1.0f});
}

// Amperometry: `points` points `interval` ms apart.
QByteArray ampero_frame(int points, float interval = 100.0f)
{
    return make_command_frame(command_code::ampero, {0.0f, 500.0f, interval, interval * float(points)});
}

QByteArray switch_frame(float repeats, float interval, float run)
{
    return make_command_frame(command_code::switch_mode,
                              {0.0f, repeats, 2.0f, interval, run, 0.0f, interval, run, 100.0f, 1.0f});
}

}  // namespace

void tst_emulator_variants::names_make_variants()
{
    QCOMPARE(*vqx::variant_named("default"), vqx::instrument_variant{});
    QVERIFY(!vqx::variant_named("bogus"));
    QVERIFY(!vqx::variant_named("slow+bogus"));
    const auto both = vqx::variant_named("slow+end-all-ff");
    QVERIFY(both);
    QCOMPARE(both->slowness, 10.0);
    QCOMPARE(both->end, vqx::end_payload::all_ff);
    // Every name listed makes an instrument other than the default, and
    // --help names each.
    for (const QString& name : vqx::variant_names()) {
        QVERIFY2(*vqx::variant_named(name) != vqx::instrument_variant{}, qPrintable(name));
        QVERIFY(vqx::variant_help().contains(name));
    }
}

void tst_emulator_variants::generated_frequency_data()
{
    QTest::addColumn<float>("asked");
    // The EIS page's range, and the entries of its default sweep.
    for (float f : {0.001f, 0.1f, 10.0f, 999.9998779296875f, 79432.796875f, 99999.96875f, 5e6f})
        QTest::newRow(qPrintable(QString::number(double(f), 'g', 9))) << f;
}

// The frequency an instrument reports is near the asked one, never equal
// bit for bit; the point's other fields are the cell's.
void tst_emulator_variants::generated_frequency()
{
    QFETCH(float, asked);
    emulated e(variant_options("generated-frequency"));
    QSerialPort port;
    QVERIFY(e.start(port));
    send(port, eis_frame(asked, 10.0f, 2.0f));
    const QByteArray point = read_bytes(port, reply_frame_size);
    QCOMPARE(point.size(), reply_frame_size);
    QCOMPARE(code_of(point), reply_code::eis);
    const float got = read_float(point, 1);
    QVERIFY2(std::bit_cast<quint32>(got) != std::bit_cast<quint32>(asked), qPrintable(QString::number(got)));
    QVERIFY2(std::abs(double(got) / double(asked) - 1.0) <= 0.003, qPrintable(QString::number(got)));
    // The same every time.
    QCOMPARE(vqx::reported_frequency(e.emu->variant(), asked), got);
    QCOMPARE(point.mid(5), vqx::eis_point(got, eis_frame(asked, 10.0f, 2.0f)).mid(5));
    // A request is answered the same way.
    send(port, make_command_frame(command_code::next_frequency, {asked}));
    QCOMPARE(read_bytes(port, reply_frame_size), point);
}

void tst_emulator_variants::unread_fields_hold_counters_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("points");
    QTest::addColumn<QList<int>>("unread");  // offsets of the unread fields: counter first, then status
    QTest::newRow("CV") << cv_frame(0, 5, -5, 100) << 16 << QList<int>{13};
    QTest::newRow("DPV") << make_command_frame(command_code::dpv, {0, -10, 10, 5, 10, 10, 20, 0}) << 5
                         << QList<int>{9, 13};
    QTest::newRow("amperometry") << ampero_frame(5) << 5 << QList<int>{9, 13};
    QTest::newRow("LIA, its open-circuit frame first")
        << make_command_frame(command_code::lia, {0, 0, 100, 400, 1000, 100}) << 5 << QList<int>{9, 13};
    QTest::newRow("potentiometry") << make_command_frame(command_code::potentio, {0, 10, 500, 0, 0}) << 5
                                   << QList<int>{9, 13};
    QTest::newRow("switch mode") << switch_frame(1, 100, 200) << 4 << QList<int>{9, 13};
}

// The fields no handler reads carry 1, 2, 3... as whole numbers and status
// bits that read as a NaN; every field read is the default instrument's.
void tst_emulator_variants::unread_fields_hold_counters()
{
    QFETCH(QByteArray, start);
    QFETCH(int, points);
    QFETCH(QList<int>, unread);
    const both_runs runs = run_both(start, "unread-counters");
    QCOMPARE(runs.plain.size(), points + 1);
    QCOMPARE(runs.varied.size(), points + 1);
    for (int i = 0; i < points; ++i) {
        const QByteArray& plain = runs.plain[i];
        const QByteArray& varied = runs.varied[i];
        QCOMPARE(varied.left(unread.first()), plain.left(unread.first()));
        QCOMPARE(word_at(varied, unread.first()), quint32(i + 1));
        if (unread.size() > 1)
            QVERIFY(std::isnan(read_float(varied, unread[1])));
    }
    QCOMPARE(runs.varied.last(), runs.plain.last());  // the end of run as ever
}

void tst_emulator_variants::end_of_run_payload_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("end");
    // Five amperometry points over 500 ms: 5 points, 500.0 ms (43fa0000), finished, four 0xFF.
    QTest::newRow("status, amperometry") << "end-status" << ampero_frame(5)
                                         << QByteArray::fromHex("ff050000000000fa4301000000ffffffff");
    QTest::newRow("17 x 0xFF, amperometry") << "end-all-ff" << ampero_frame(5) << QByteArray(17, char(0xFF));
    QTest::newRow("17 x 0xFF, CV") << "end-all-ff" << cv_frame(0, 5, -5, 100) << QByteArray(17, char(0xFF));
}

void tst_emulator_variants::end_of_run_payload()
{
    QFETCH(QString, variant);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, end);
    const both_runs runs = run_both(start, variant);
    QVERIFY(!runs.varied.isEmpty());
    QCOMPARE(runs.varied.last().toHex(), end.toHex());
    QCOMPARE(runs.varied.mid(0, runs.varied.size() - 1), runs.plain.mid(0, runs.plain.size() - 1));

    // An EIS sweep ends with the same kind of frame: after 2 points,
    // 2 points sent.
    emulated e(variant_options(variant));
    QSerialPort port;
    QVERIFY(e.start(port));
    send(port, eis_frame(1000.0f, 100.0f, 2.0f));
    QCOMPARE(read_bytes(port, reply_frame_size).size(), reply_frame_size);
    send(port, make_command_frame(command_code::next_frequency, {100.0f}));
    QCOMPARE(read_bytes(port, reply_frame_size).size(), reply_frame_size);
    send(port, make_command_frame(command_code::next_frequency));
    const QByteArray eis_end = read_bytes(port, reply_frame_size);
    QCOMPARE(code_of(eis_end), reply_code::end_of_run);
    if (variant == QLatin1String("end-status"))
        QCOMPARE(word_at(eis_end, 1), 2u);
    else
        QCOMPARE(eis_end, end);
}

// After its last point the instrument says nothing more and waits for
// Stop; the log knows it has sent all.
void tst_emulator_variants::sweep_without_an_end()
{
    emulated e(variant_options("no-sweep-end"));
    QSerialPort port;
    QVERIFY(e.start(port));
    send(port, eis_frame(1000.0f, 100.0f, 2.0f));
    QCOMPARE(read_bytes(port, reply_frame_size).size(), reply_frame_size);
    send(port, make_command_frame(command_code::next_frequency, {100.0f}));
    QCOMPARE(read_float(read_bytes(port, reply_frame_size), 1), 100.0f);
    send(port, make_command_frame(command_code::next_frequency));
    QCOMPARE(read_bytes(port, 1, 300), QByteArray());
    QVERIFY(e.emu->run_active());
    QList<vqx::sent_run> runs = e.emu->sent_runs();
    QCOMPARE(runs.size(), 1);
    QVERIFY(!runs[0].end_sent);
    QCOMPARE(runs[0].done_at, e.emu->bytes_queued());
    QCOMPARE(runs[0].done_at, qint64(2 * reply_frame_size));

    send(port, make_control_frame(command_code::stop));
    QTRY_VERIFY(!e.emu->run_active());
    runs = e.emu->sent_runs();
    QVERIFY(runs[0].stopped);
    QCOMPARE(read_bytes(port, 1, 100), QByteArray());
    QCOMPARE(e.log->runs_ended(), 0);
}

// Every point ten times later than the default instrument's: an EIS point
// at 10 Hz is measured for 3 s, while the open-circuit time the start frame
// sets lasts as set; a timed run's frames come no earlier.
void tst_emulator_variants::slow_instrument()
{
    {
        emulated e(variant_options("slow"));
        QSerialPort port;
        QVERIFY(e.start(port));
        send(port, eis_frame(100.0f, 10.0f, 2.0f, 3.0f));
        QCOMPARE(read_bytes(port, reply_frame_size).size(), reply_frame_size);
        send(port, make_command_frame(command_code::next_frequency, {10.0f}));
        QCOMPARE(read_bytes(port, reply_frame_size).size(), reply_frame_size);
        // Instrument time: 3 s of OCP, then 50 ms and 300 ms of measuring, ten times over.
        const QList<vqx::timed_frame> entries = e.log->entries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].due_ms, 3000.0 + 500.0);
        QCOMPARE(entries[1].due_ms, 3500.0 + 3000.0);
    }
    // 200 ms of amperometry at a time scale of 0.05 takes 10 ms, slowed 100 ms.
    emulated e(variant_options("slow", 0.05));
    QSerialPort port;
    QVERIFY(e.start(port));
    QElapsedTimer t;
    t.start();
    send(port, ampero_frame(2));
    const QList<QByteArray> frames = read_run(port);
    const qint64 took = t.elapsed();
    QCOMPARE(frames.size(), 3);
    QCOMPARE(read_float(frames[1], 5), 200.0f);  // the instrument's own clock as ever
    QVERIFY2(took >= 95, qPrintable(QString::number(took)));
}

// CV from -50 mV up to +50 mV and down to -50 mV: the measured potential
// runs 30 mV past each vertex and settles back; the currents are the scan's.
void tst_emulator_variants::cv_overshoot()
{
    const QByteArray start = cv_frame(-50, 50, -50, 100);
    const QList<vqx::timed_frame> plain = vqx::planned_frames(start);
    const QList<vqx::timed_frame> over = vqx::planned_frames(start, *vqx::variant_named("overshoot"));
    QCOMPARE(over.size(), plain.size());
    QCOMPARE(plain.size(), 201);
    float high = -1e9f, low = 1e9f;
    for (int i = 0; i < over.size(); ++i) {
        const float e = read_float(over[i].frame, 5), set = read_float(plain[i].frame, 5);
        QCOMPARE(read_float(over[i].frame, 1), read_float(plain[i].frame, 1));
        QCOMPARE(over[i].due_ms, plain[i].due_ms);
        high = std::max(high, e);
        low = std::min(low, e);
        // Before the first vertex, and 40 mV or more past each, it follows the scan.
        const int since_vertex = i <= 100 ? 100 - i : i - 100;
        if (i < 100 || (i > 100 && since_vertex >= 40 && i < 200))
            QVERIFY2(std::abs(e - set) < 0.25f, qPrintable(QString("point %1: %2 mV").arg(i).arg(e)));
    }
    QCOMPARE(read_float(over[100].frame, 5), 80.0f);  // the upper vertex
    QCOMPARE(high, 80.0f);
    QCOMPARE(read_float(over[101].frame, 5), 49.0f + 30.0f * std::exp(-1.0f / 8.0f));
    QCOMPARE(low, -80.0f);  // the run ends on the lower vertex

    // Far past a vertex the loop has settled: 0 mV reads 0, not a remnant
    // of the swing, going up and coming back.
    const QByteArray wide = cv_frame(-600, 600, -600, 50);
    const QList<vqx::timed_frame> wide_plain = vqx::planned_frames(wide);
    const QList<vqx::timed_frame> wide_over = vqx::planned_frames(wide, *vqx::variant_named("overshoot"));
    QCOMPARE(wide_over.size(), 2401);
    int zeros = 0;
    for (int i = 0; i < wide_over.size(); ++i) {
        if (read_float(wide_plain[i].frame, 5) != 0.0f)
            continue;
        ++zeros;
        const float e = read_float(wide_over[i].frame, 5);
        QVERIFY2(e == 0.0f, qPrintable(QString("point %1: %2 mV").arg(i).arg(double(e), 0, 'g', 9)));
    }
    QCOMPARE(zeros, 2);

    // Over the port, as planned.
    emulated e(variant_options("overshoot"));
    QSerialPort port;
    QVERIFY(e.start(port));
    send(port, start);
    const QList<QByteArray> got = read_run(port);
    QCOMPARE(got.size(), over.size() + 1);
    for (int i = 0; i < over.size(); ++i)
        QCOMPARE(got[i], over[i].frame);
}

void tst_emulator_variants::clocks_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QList<float>>("times");  // bytes 5-8 of each data frame, in order
    // Current segment first: 100, 200 ms, then the potential segment.
    const QByteArray sw = switch_frame(1, 100, 200);
    QTest::newRow("switch mode, default") << "default" << sw << QList<float>{100, 200, 300, 400};
    QTest::newRow("switch mode, per segment") << "segment-clocks" << sw << QList<float>{100, 200, 100, 200};
    const QByteArray lia = make_command_frame(command_code::lia, {0, 0, 100, 200, 1000, 100});
    QTest::newRow("LIA, default") << "default" << lia << QList<float>{0, 100, 200};
    // The open-circuit reading, averaged for a second, then the data clock afresh.
    QTest::newRow("LIA, data clock after the open circuit") << "segment-clocks" << lia << QList<float>{1000, 100, 200};
    QTest::newRow("amperometry, from power-up") << "uptime-clock" << ampero_frame(2)
                                                << QList<float>{3600100, 3600200};
    QTest::newRow("potentiometry, from power-up") << "uptime-clock"
                                                  << make_command_frame(command_code::potentio, {0, 10, 200, 0, 0})
                                                  << QList<float>{3600100, 3600200};
    QTest::newRow("switch mode, from power-up") << "uptime-clock+segment-clocks" << sw
                                                << QList<float>{3600100, 3600200, 3600300, 3600400};
}

void tst_emulator_variants::clocks()
{
    QFETCH(QString, variant);
    QFETCH(QByteArray, start);
    QFETCH(QList<float>, times);
    emulated e(variant_options(variant));
    QSerialPort port;
    QVERIFY(e.start(port));
    send(port, start);
    const QList<QByteArray> got = read_run(port);
    QCOMPARE(got.size(), times.size() + 1);
    QList<float> read;
    for (int i = 0; i < times.size(); ++i)
        read << read_float(got[i], 5);
    QCOMPARE(read, times);
}

// Twenty points 100 ms apart, in bursts of ten: at a time scale of 0.05 the
// first comes with the tenth, 50 ms after the start, and all as planned.
void tst_emulator_variants::bursts_of_points()
{
    emulated e(variant_options("bursts", 0.05));
    QSerialPort port;
    QVERIFY(e.start(port));
    const QByteArray start = ampero_frame(20);
    QElapsedTimer t;
    t.start();
    send(port, start);
    const QByteArray first = read_bytes(port, reply_frame_size);
    const qint64 first_at = t.elapsed();
    QVERIFY2(first_at >= 45, qPrintable(QString::number(first_at)));
    QList<QByteArray> got{first};
    got += read_run(port);
    const QList<vqx::timed_frame> plan = vqx::planned_frames(start);
    QCOMPARE(got.size(), plan.size() + 1);
    for (int i = 0; i < plan.size(); ++i)
        QCOMPARE(got[i], plan[i].frame);
}

void tst_emulator_variants::high_impedance_cell()
{
    emulated e(variant_options("high-impedance"));
    QSerialPort port;
    QVERIFY(e.start(port));
    send(port, eis_frame(100000.0f, 10.0f, 2.0f));
    const QByteArray high = read_bytes(port, reply_frame_size);
    send(port, make_command_frame(command_code::next_frequency, {10.0f}));
    const QByteArray low = read_bytes(port, reply_frame_size);
    QVERIFY(read_float(high, 13) > 5e9f && read_float(high, 13) < 5e10f);
    QVERIFY(read_float(low, 13) > 1e13f && std::isfinite(read_float(low, 13)));
    QVERIFY(read_float(low, 9) < -60.0f);
    // Picoamperes in CV: a millionth of the default's currents and less.
    const both_runs runs = run_both(cv_frame(0, 5, -5, 100), "high-impedance");
    QCOMPARE(runs.varied.size(), runs.plain.size());
    for (int i = 0; i + 1 < runs.varied.size(); ++i) {
        QCOMPARE(runs.varied[i].mid(5), runs.plain[i].mid(5));
        QVERIFY(std::abs(read_float(runs.varied[i], 1)) < 1e-6f);
    }
}

void tst_emulator_variants::stop_answered()
{
    emulated e(variant_options("stop-answered+end-all-ff", 1.0));
    QSerialPort port;
    QVERIFY(e.start(port));
    send(port, ampero_frame(600));  // a minute of points
    QVERIFY(e.log->wait_for(reply_code::ampero, 1));
    send(port, make_control_frame(command_code::stop));
    QTRY_VERIFY(!e.emu->run_active());
    QByteArray tail;
    for (QByteArray f = read_bytes(port, reply_frame_size, 1000); f.size() == reply_frame_size;
         f = read_bytes(port, reply_frame_size, 300))
        tail = f;
    QCOMPARE(tail, QByteArray(17, char(0xFF)));
}

QTEST_GUILESS_MAIN(tst_emulator_variants)
#include "tst_emulator_variants.moc"
