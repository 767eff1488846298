#include <QtTest>

#include <QElapsedTimer>
#include <QSerialPort>

#include <cmath>

#include "emulated_port.h"

// The emulated instrument's runs, seen from a serial port as the program
// sees them: what each start frame yields, how it is paced and how it ends.
class tst_emulator_runs : public QObject {
    Q_OBJECT
private slots:
    void timed_runs_send_their_frames_data();
    void timed_runs_send_their_frames();
    void cv_marks_each_new_scan();
    void switch_mode_alternates_segments_data();
    void switch_mode_alternates_segments();
    void eis_points_come_only_on_request();
    void eis_requests_are_answered_in_order();
    void stop_frame_ends_the_run_data();
    void stop_frame_ends_the_run();
    void time_scale_paces_the_run();
    void line_faults_of_a_run_data();
    void line_faults_of_a_run();
    void fast_stream_loses_no_frame();
    void cell_models_give_plausible_values();
};

namespace {

using namespace emulated_port;

// The default instrument, its run paced by `time_scale`.
vqx::emulator_options paced(double time_scale)
{
    vqx::emulator_options opt;
    opt.time_scale = time_scale;
    return opt;
}

// Start frames as the program builds them: potentials in mV, times in ms,
// wait times in s.
QByteArray cv_frame(float wait_s, float start, float upper, float lower, float rate, int scans)
{
    return make_command_frame(command_code::cv, {wait_s, start, upper, lower, rate, 0.0f, float(scans)});
}

QByteArray switch_frame(float repeats, float p_interval, float p_run, float c_interval, float c_run,
                        bool current_first)
{
    return make_command_frame(command_code::switch_mode, {0.0f, repeats, 2.0f, p_interval, p_run, 0.0f, c_interval,
                                                          c_run, 100.0f, current_first ? 1.0f : 0.0f});
}

// The EIS page at its initial values.
QByteArray default_eis_frame()
{
    return make_command_frame(command_code::eis, {0.0f, 100000.0f, 10.0f, 41.0f, 50.0f, 0.0f, 1.0f, 256.0f, 3.0f});
}

// The logarithmic frequency list the program builds for an EIS run.
QList<float> log_frequencies(float a, float b, int n)
{
    const float la = std::log(a);
    const float lb = std::log(b);
    QList<float> out;
    for (int i = 0; i < n; ++i)
        out.append(float(std::exp(double(la) + (double(i) / double(n - 1)) * (double(lb) - double(la)))));
    return out;
}

}  // namespace

void tst_emulator_runs::timed_runs_send_their_frames_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("points");       // data frames, end frame not counted
    QTest::addColumn<QByteArray>("codes");  // the codes of the data frames, in order of first use
    QTest::addColumn<double>("first_x");   // value 2 of the first frame (potential mV or time ms)
    QTest::addColumn<double>("last_x");    // value 2 of the last data frame
    QTest::addColumn<double>("end_ms");    // instrument time of the end-of-run frame

    // CV page defaults: -0.6 V up to 0.6 V, down to -0.6 V, 0.05 V/s, wait 1 s:
    // one point per mV, and the program's run length of 49 s.
    QTest::newRow("CV") << cv_frame(1, -600, 600, -600, 50, 1) << 2401 << QByteArray("\x14") << -600.0 << -600.0
                        << 49000.0;
    QTest::newRow("CV from 0 V") << cv_frame(0, 0, 500, -500, 100, 1) << 1501 << QByteArray("\x14") << 0.0 << -500.0
                                 << 15000.0;
    // DPV page defaults: -1 V to 1 V by 10 mV, pulse 10 mV for 100 ms, period
    // 10 / 0.05 = 200 ms, wait 1 s: 201 steps and 41 s.
    QTest::newRow("DPV") << make_command_frame(command_code::dpv, {1, -1000, 1000, 10, 10, 100, 200, 0}) << 201
                         << QByteArray("\x1e") << -1000.0 << 1000.0 << 41000.0;
    // Amperometry page defaults: 0.5 V, every 0.1 s for 10 s, no wait.
    QTest::newRow("amperometry")
        << make_command_frame(command_code::ampero, {0, 500, 100, 10000, 0, 0, 500}) << 100 << QByteArray("\x28")
        << 100.0 << 10000.0 << 10000.0;
    QTest::newRow("amperometry, demo")
        << make_command_frame(command_code::ampero, {2, 500, 250, 1000, 0, 3, 500}) << 4 << QByteArray("\x28")
        << 250.0 << 1000.0 << 3000.0;
    // LIA page defaults: an open-circuit reading, then every 0.1 s for 10 s.
    QTest::newRow("LIA") << make_command_frame(command_code::lia, {0, 0, 100, 10000, 1000, 100}) << 101
                         << QByteArray("\x0d\x32") << 0.0 << 10000.0 << 10000.0;
    // Potentiometry page defaults: 10 samples per second for 30 s after 1 s.
    QTest::newRow("potentiometry") << make_command_frame(command_code::potentio, {1, 10, 30000, 0, 0}) << 300
                                   << QByteArray("\x3c") << 100.0 << 30000.0 << 31000.0;
    QTest::newRow("potentiometry 16x, 16 averages")
        << make_command_frame(command_code::potentio, {0, 1000, 2000, 4, 3}) << 2000 << QByteArray("\x3c") << 1.0
        << 2000.0 << 2000.0;
    // Nonsense parameters end the run at once instead of hanging or flooding.
    QTest::newRow("CV scan rate 0") << cv_frame(0, -600, 600, -600, 0, 1) << 0 << QByteArray() << 0.0 << 0.0 << 0.0;
    QTest::newRow("amperometry interval 0")
        << make_command_frame(command_code::ampero, {0, 500, 0, 10000, 0, 0, 0}) << 0 << QByteArray() << 0.0 << 0.0
        << 10000.0;
    QTest::newRow("potentiometry NaN rate")
        << make_command_frame(command_code::potentio, {0, std::nanf(""), 1000, 0, 0}) << 0 << QByteArray() << 0.0
        << 0.0 << 1000.0;
    QTest::newRow("DPV step 0") << make_command_frame(command_code::dpv, {0, -100, 100, 0, 10, 10, 0, 0}) << 0
                                << QByteArray() << 0.0 << 0.0 << 0.0;
}

void tst_emulator_runs::timed_runs_send_their_frames()
{
    QFETCH(QByteArray, start);
    QFETCH(int, points);
    QFETCH(QByteArray, codes);
    QFETCH(double, first_x);
    QFETCH(double, last_x);
    QFETCH(double, end_ms);

    emulated e(paced(0.0));
    QSerialPort port;
    QVERIFY(e.start(port));
    send(port, start);
    const QList<QByteArray> got = read_run(port);
    QCOMPARE(got.size(), points + 1);
    QCOMPARE(got.last(), make_reply_frame(reply_code::end_of_run));
    QTRY_VERIFY(!e.emu->run_active());

    // What arrived is what the log says was sent, and what the plan promises.
    QCOMPARE(e.log->frames(), got);
    QCOMPARE(e.log->runs_started(), 1);
    QCOMPARE(e.log->runs_ended(), 1);
    QCOMPARE(e.log->runs_stopped(), 0);
    const QList<vqx::timed_frame> plan = vqx::planned_frames(start);
    QCOMPARE(plan.size(), points);
    for (int i = 0; i < points; ++i)
        QCOMPARE(plan[i].frame, got[i]);
    QCOMPARE(e.log->entries().last().due_ms, end_ms);
    QCOMPARE(vqx::planned_end_ms(start), end_ms);
    if (points == 0)
        return;

    QByteArray seen;
    double previous_due = -1.0;
    for (int i = 0; i < points; ++i) {
        const QByteArray& f = got[i];
        if (!seen.contains(f.at(0)))
            seen.append(f.at(0));
        for (float v : vqx::reply_values(f))
            QVERIFY(std::isfinite(v));
        QVERIFY(plan[i].due_ms >= previous_due);
        previous_due = plan[i].due_ms;
    }
    QCOMPARE(seen, codes);
    QCOMPARE(double(read_float(got[0], 5)), first_x);
    QCOMPARE(double(read_float(got[points - 1], 5)), last_x);
    QVERIFY(plan.last().due_ms <= end_ms);
}

void tst_emulator_runs::cv_marks_each_new_scan()
{
    emulated e(paced(0.0));
    QSerialPort port;
    QVERIFY(e.start(port));
    // Three scans: -600 -> 600 -> -600, then twice -600 -> 600 -> -600 again.
    send(port, cv_frame(1, -600, 600, -600, 50, 3));
    const QList<QByteArray> got = read_run(port);
    QCOMPARE(got.size(), 2401 + 2 * 2400 + 1);
    QList<int> flagged;
    float highest = -1e9f, lowest = 1e9f;
    for (int i = 0; i + 1 < got.size(); ++i) {
        const auto v = vqx::reply_values(got[i]);
        QCOMPARE(code_of(got[i]), reply_code::cv);
        if (v[2] > 0.5f)
            flagged.append(i);
        highest = std::max(highest, v[1]);
        lowest = std::min(lowest, v[1]);
    }
    QCOMPARE(flagged, QList<int>({2401, 4801}));
    QCOMPARE(highest, 600.0f);
    QCOMPARE(lowest, -600.0f);
    // A scan ends on the lower vertex; the next begins one step above it.
    QCOMPARE(read_float(got[2400], 5), -600.0f);
    QCOMPARE(read_float(got[2401], 5), -599.0f);
    // The sweep's run length, as the program computes it: 1 + (1200 + 1200 + 2 x 2 x 1200) / 50 s.
    QCOMPARE(e.log->entries().last().due_ms, 145000.0);
    // Oxidation on the way up, reduction on the way down.
    QCOMPARE(read_float(got[628], 5), 28.0f);
    QVERIFY(read_float(got[628], 1) > 0.0f);
    QCOMPARE(read_float(got[1828], 5), -28.0f);
    QVERIFY(read_float(got[1828], 1) < 0.0f);
}

void tst_emulator_runs::switch_mode_alternates_segments_data()
{
    QTest::addColumn<bool>("current_first");
    QTest::newRow("potential first") << false;
    QTest::newRow("current first") << true;
}

void tst_emulator_runs::switch_mode_alternates_segments()
{
    QFETCH(bool, current_first);
    emulated e(paced(0.0));
    QSerialPort port;
    QVERIFY(e.start(port));
    // Two repetitions of 1 s of potential every 0.1 s and 0.6 s of current every 0.2 s.
    send(port, switch_frame(2, 100, 1000, 200, 600, current_first));
    const QList<QByteArray> got = read_run(port);
    QCOMPARE(got.size(), 2 * (10 + 3) + 1);
    QCOMPARE(code_of(got.last()), reply_code::end_of_run);

    const unsigned char first = current_first ? reply_code::ampero : reply_code::potentio;
    const unsigned char second = current_first ? reply_code::potentio : reply_code::ampero;
    const int n_first = current_first ? 3 : 10;
    const int n_second = current_first ? 10 : 3;
    QByteArray expected_codes;
    for (int rep = 0; rep < 2; ++rep)
        expected_codes += QByteArray(n_first, char(first)) + QByteArray(n_second, char(second));
    QByteArray codes;
    float previous_time = 0.0f;
    for (int i = 0; i + 1 < got.size(); ++i) {
        codes.append(got[i].at(0));
        const float t = read_float(got[i], 5);
        QVERIFY2(t > previous_time, "times run on across the segments");
        previous_time = t;
    }
    QCOMPARE(codes, expected_codes);
    // Segment k of a repetition ends at its own run length after the wait.
    const float first_run = current_first ? 600.0f : 1000.0f;
    QCOMPARE(read_float(got[n_first - 1], 5), first_run);
    QCOMPARE(read_float(got[n_first + n_second - 1], 5), 1600.0f);
    QCOMPARE(read_float(got[got.size() - 2], 5), 3200.0f);
    QCOMPARE(e.log->count(reply_code::ampero), 6);
    QCOMPARE(e.log->count(reply_code::potentio), 20);
}

void tst_emulator_runs::eis_points_come_only_on_request()
{
    emulated e(paced(0.0));
    QSerialPort port;
    QVERIFY(e.start(port));
    const QByteArray start = default_eis_frame();
    QCOMPARE(start, QByteArray::fromHex("0a000000000050c3470000204100002442000048420000000000"
                                        "00803f0000804300004040") + QByteArray(4, '\0'));
    send(port, start);

    // The start frequency is measured on the start frame...
    QByteArray point = read_bytes(port, reply_frame_size);
    QCOMPARE(point, vqx::eis_point(100000.0f, start));
    QCOMPARE(code_of(point), reply_code::eis);
    QCOMPARE(read_float(point, 1), 100000.0f);
    // ...and nothing more comes by itself: the device answers a request next.
    send(port, make_control_frame(command_code::device_info));
    QCOMPARE(code_of(read_bytes(port, reply_frame_size)), reply_code::device_info);
    QCOMPARE(e.log->count(reply_code::eis), 1);

    // One point per request, at the requested frequency.
    const QList<float> list = log_frequencies(100000.0f, 10.0f, 41);
    for (int i = 1; i < list.size(); ++i) {
        send(port, make_command_frame(command_code::next_frequency, {list[i]}));
        point = read_bytes(port, reply_frame_size);
        QCOMPARE(point, vqx::eis_point(list[i], start));
    }
    QCOMPARE(read_float(point, 1), 10.0f);
    QVERIFY(e.emu->run_active());

    // The request without a frequency ends the sweep.
    send(port, make_command_frame(command_code::next_frequency));
    QCOMPARE(read_bytes(port, reply_frame_size), make_reply_frame(reply_code::end_of_run));
    QTRY_VERIFY(!e.emu->run_active());
    QCOMPARE(e.log->count(reply_code::eis), 41);
    QCOMPARE(e.log->frames(reply_code::eis).size(), 41);
    QCOMPARE(e.log->frames().size(), 42);
    QCOMPARE(e.log->runs_ended(), 1);
    QCOMPARE(e.emu->command_count(command_code::next_frequency), 41);
}

void tst_emulator_runs::eis_requests_are_answered_in_order()
{
    // The Randles cell: a capacitive phase between the two resistive ends.
    const QByteArray start = default_eis_frame();
    const auto high = vqx::reply_values(vqx::eis_point(1e6f, start));
    const auto middle = vqx::reply_values(vqx::eis_point(159.0f, start));
    QVERIFY(std::abs(high[3] - 100.0f) < 1.0f);
    QVERIFY(std::abs(high[2]) < 1.0f);
    QVERIFY(middle[2] < -10.0f);
    QVERIFY(middle[3] > 100.0f && middle[3] < 1500.0f);

    // Requests that arrive while a point is being measured are queued, and
    // the end of the list waits for them.
    emulated e(paced(0.001));
    QSerialPort port;
    QVERIFY(e.start(port));
    send(port, start);
    const QList<float> asked = {5000.0f, 50.0f, 10.0f};
    for (float f : asked)
        send(port, make_command_frame(command_code::next_frequency, {f}));
    send(port, make_command_frame(command_code::next_frequency));
    const QList<QByteArray> got = read_run(port);
    QCOMPARE(got.size(), 5);
    QCOMPARE(read_float(got[0], 1), 100000.0f);
    for (int i = 0; i < asked.size(); ++i)
        QCOMPARE(got[i + 1], vqx::eis_point(asked[i], start));
    QCOMPARE(code_of(got[4]), reply_code::end_of_run);
    // Instrument time: 3 s of OCP, then 50 ms, 50 ms, 60 ms and 300 ms of measuring.
    const QList<vqx::timed_frame> entries = e.log->entries();
    QCOMPARE(entries[0].due_ms, 3050.0);
    QCOMPARE(entries[3].due_ms, 3050.0 + 50.0 + 60.0 + 300.0);
}

void tst_emulator_runs::stop_frame_ends_the_run_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<bool>("end_frame_after_stop");
    QTest::newRow("EIS") << default_eis_frame() << false;
    QTest::newRow("CV") << cv_frame(0, -600, 600, -600, 10, 1) << false;
    QTest::newRow("DPV") << make_command_frame(command_code::dpv, {0, -1000, 1000, 10, 10, 100, 200, 0}) << false;
    QTest::newRow("amperometry") << make_command_frame(command_code::ampero, {0, 500, 100, 600000, 0, 0, 0})
                                 << false;
    QTest::newRow("LIA") << make_command_frame(command_code::lia, {0, 0, 100, 600000, 1000, 100}) << false;
    QTest::newRow("potentiometry") << make_command_frame(command_code::potentio, {0, 100, 600000, 0, 0}) << false;
    QTest::newRow("switch mode") << switch_frame(100, 100, 10000, 100, 10000, true) << false;
    QTest::newRow("amperometry, answered") << make_command_frame(command_code::ampero, {0, 500, 100, 600000, 0, 0, 0})
                                           << true;
}

void tst_emulator_runs::stop_frame_ends_the_run()
{
    QFETCH(QByteArray, start);
    QFETCH(bool, end_frame_after_stop);
    // Real time: the runs last minutes, so the stop comes in the middle.
    emulated e(paced(1.0));
    e.emu->set_end_frame_after_stop(end_frame_after_stop);
    QSerialPort port;
    QVERIFY(e.start(port));
    send(port, start);
    if (code_of(start) == command_code::eis) {
        // 3 s of OCP at real time: shrink nothing, stop during the settling.
        QTRY_COMPARE(e.log->runs_started(), 1);
    } else {
        QVERIFY(e.log->wait_for(code_of(start) == command_code::switch_mode ? reply_code::ampero
                                : code_of(start) == command_code::lia           ? reply_code::lia
                                                                                : code_of(start),
                                1, 5000));
    }
    send(port, make_control_frame(command_code::stop));
    QTRY_VERIFY(!e.emu->run_active());
    QCOMPARE(e.log->runs_stopped(), 1);
    QCOMPARE(e.log->runs_ended(), 0);
    QCOMPARE(e.log->count(reply_code::end_of_run), 0);

    // Whatever was sent before the stop arrives; after it, only the answer
    // to the next request (and the end frame when the emulator is told to).
    send(port, make_control_frame(command_code::device_info));
    QList<QByteArray> tail;
    for (;;) {
        const QByteArray f = read_bytes(port, reply_frame_size);
        QCOMPARE(f.size(), reply_frame_size);
        if (code_of(f) == reply_code::device_info)
            break;
        tail.append(f);
    }
    QList<QByteArray> expected = e.log->frames();
    if (end_frame_after_stop)
        expected.append(make_reply_frame(reply_code::end_of_run));
    QCOMPARE(tail, expected);
}

void tst_emulator_runs::time_scale_paces_the_run()
{
    // 2 s of amperometry (every 0.1 s) at a time scale of 0.1: about 200 ms.
    emulated e(paced(0.1));
    QSerialPort port;
    QVERIFY(e.start(port));
    QElapsedTimer t;
    t.start();
    send(port, make_command_frame(command_code::ampero, {0, 500, 100, 2000, 0, 0, 0}));
    const QByteArray first = read_bytes(port, reply_frame_size);
    const qint64 first_at = t.elapsed();
    const QList<QByteArray> rest = read_run(port);
    const qint64 end_at = t.elapsed();
    QCOMPARE(rest.size(), 20);
    QCOMPARE(read_float(first, 5), 100.0f);
    // No frame comes early; lateness is left to the machine's load.
    QVERIFY2(first_at >= 9, qPrintable(QString::number(first_at)));
    QVERIFY2(end_at >= 195, qPrintable(QString::number(end_at)));
}

void tst_emulator_runs::fast_stream_loses_no_frame()
{
    // Potentiometry at 1000 samples per second for 20 s, played 20 times faster.
    emulated e(paced(0.05));
    QSerialPort port;
    QVERIFY(e.start(port));
    const QByteArray start = make_command_frame(command_code::potentio, {0, 1000, 20000, 7, 1});
    send(port, start);
    const QList<QByteArray> got = read_run(port);
    QCOMPARE(got.size(), 20001);
    const QList<vqx::timed_frame> plan = vqx::planned_frames(start);
    for (int i = 0; i < plan.size(); ++i)
        QCOMPARE(got[i], plan[i].frame);
    QCOMPARE(read_float(got[19999], 5), 20000.0f);
}

void tst_emulator_runs::cell_models_give_plausible_values()
{
    // CV of a reversible couple: the peaks stand about 57 mV apart around 0 V.
    const QList<vqx::timed_frame> cv = vqx::planned_frames(cv_frame(0, -600, 600, -600, 50, 1));
    int up_peak = 0, down_peak = 1200;
    for (int i = 0; i <= 1200; ++i) {
        if (read_float(cv[i].frame, 1) > read_float(cv[up_peak].frame, 1))
            up_peak = i;
    }
    for (int i = 1200; i < cv.size(); ++i) {
        if (read_float(cv[i].frame, 1) < read_float(cv[down_peak].frame, 1))
            down_peak = i;
    }
    const float e_up = read_float(cv[up_peak].frame, 5);
    const float e_down = read_float(cv[down_peak].frame, 5);
    QVERIFY2(e_up > 15.0f && e_up < 45.0f, qPrintable(QString::number(e_up)));
    QVERIFY2(e_down < -15.0f && e_down > -45.0f, qPrintable(QString::number(e_down)));
    // A faster scan gives a larger peak.
    const QList<vqx::timed_frame> fast = vqx::planned_frames(cv_frame(0, -600, 600, -600, 200, 1));
    QVERIFY(read_float(fast[up_peak].frame, 1) > 1.5f * read_float(cv[up_peak].frame, 1));

    // DPV: one peak, half a pulse below the couple's potential.
    const QList<vqx::timed_frame> dpv =
        vqx::planned_frames(make_command_frame(command_code::dpv, {0, -300, 300, 2, 50, 50, 40, 0}));
    int peak = 0;
    for (int i = 0; i < dpv.size(); ++i) {
        if (read_float(dpv[i].frame, 1) > read_float(dpv[peak].frame, 1))
            peak = i;
    }
    QVERIFY(std::abs(read_float(dpv[peak].frame, 5) + 25.0f) <= 1.0f);

    // Amperometry: the current decays after the step, towards a steady value.
    const QList<vqx::timed_frame> amp =
        vqx::planned_frames(make_command_frame(command_code::ampero, {0, 500, 100, 60000, 0, 0, 0}));
    for (int i = 1; i < amp.size(); ++i)
        QVERIFY(read_float(amp[i].frame, 1) < read_float(amp[i - 1].frame, 1));
    QVERIFY(read_float(amp.last().frame, 1) > 0.0f);

    // Potentiometry drifts upward; the gain sets the step of the readings.
    const QList<vqx::timed_frame> pot =
        vqx::planned_frames(make_command_frame(command_code::potentio, {0, 10, 60000, 0, 3}));
    QVERIFY(read_float(pot.last().frame, 1) > read_float(pot.first().frame, 1) + 5.0f);
    const double lsb = 4000.0 / 65536.0;
    for (const vqx::timed_frame& f : pot) {
        const double counts = read_float(f.frame, 1) / lsb;
        QVERIFY(std::abs(counts - std::round(counts)) < 1e-3);
    }

    // The same start frame always gives the same data.
    QCOMPARE(vqx::planned_frames(cv_frame(0, -600, 600, -600, 50, 1)).size(), cv.size());
    QCOMPARE(vqx::planned_frames(cv_frame(0, -600, 600, -600, 50, 1)).last().frame, cv.last().frame);
}

void tst_emulator_runs::line_faults_of_a_run_data()
{
    QTest::addColumn<int>("stray_after");
    QTest::addColumn<QByteArray>("stray_bytes");
    QTest::addColumn<int>("foreign_after");
    QTest::addColumn<int>("cut_frame");
    QTest::addColumn<bool>("cut_resumes");
    QTest::addColumn<int>("lose_byte_frame");
    QTest::addColumn<int>("add_byte_frame");
    const QByteArray five = QByteArray::fromHex("0102030405");
    QTest::newRow("stray bytes after the second point") << 2 << five << 0 << 0 << false << 0 << 0;
    QTest::newRow("a stray 0xFF after the second point") << 2 << QByteArray::fromHex("ff") << 0 << 0 << false << 0 << 0;
    QTest::newRow("potentiometry point after the fifth") << 0 << five << 5 << 0 << false << 0 << 0;
    QTest::newRow("third point breaks off") << 0 << five << 0 << 3 << false << 0 << 0;
    QTest::newRow("third point breaks off, the run goes on") << 0 << five << 0 << 3 << true << 0 << 0;
    QTest::newRow("stray bytes, then a break") << 1 << five << 0 << 4 << false << 0 << 0;
    QTest::newRow("the third point loses a byte") << 0 << five << 0 << 0 << false << 3 << 0;
    QTest::newRow("the fourth point gains a byte") << 0 << five << 0 << 0 << false << 0 << 4;
}

void tst_emulator_runs::line_faults_of_a_run()
{
    QFETCH(int, stray_after);
    QFETCH(QByteArray, stray_bytes);
    QFETCH(int, foreign_after);
    QFETCH(int, cut_frame);
    QFETCH(bool, cut_resumes);
    QFETCH(int, lose_byte_frame);
    QFETCH(int, add_byte_frame);
    emulated e(paced(0.0));
    vqx::line_faults faults;
    faults.stray_after = stray_after;
    faults.stray_bytes = stray_bytes;
    faults.foreign_after = foreign_after;
    faults.cut_frame = cut_frame;
    faults.cut_resumes = cut_resumes;
    faults.lose_byte_frame = lose_byte_frame;
    faults.add_byte_frame = add_byte_frame;
    e.emu->set_line_faults(faults);
    QSerialPort port;
    QVERIFY(e.start(port));
    // Five amperometry points, 100 ms apart.
    send(port, make_command_frame(command_code::ampero, {0.0f, 500.0f, 100.0f, 500.0f}));
    QVERIFY(e.log->wait_for_run_end());

    QByteArray expected;
    const QList<QByteArray> points = e.log->frames(reply_code::ampero);
    QCOMPARE(points.size(), 5);
    for (int n = 1; n <= points.size(); ++n) {
        QByteArray point = points.at(n - 1);
        if (n == lose_byte_frame)
            point.remove(faults.lose_byte_at, 1);
        if (n == add_byte_frame)
            point.insert(faults.add_byte_at, faults.added_byte);
        if (n == cut_frame) {
            expected += point.left(faults.cut_to);
            if (!cut_resumes)
                break;
            continue;
        }
        expected += point;
        if (n == stray_after)
            expected += stray_bytes;
        if (n == foreign_after)
            expected += QByteArray::fromHex("3c00c079440000a0400000000000000000");
    }
    // A broken-off run sends no end-of-run frame.
    if (cut_frame == 0 || cut_resumes)
        expected += make_reply_frame(reply_code::end_of_run);

    // Everything up to the answer to the next request is what the run sent.
    send(port, make_control_frame(command_code::device_info));
    const QByteArray answer = make_device_info_frame(vqx::emulator_options::default_identity(), false);
    const QByteArray received = read_bytes(port, int(expected.size() + answer.size()));
    QCOMPARE(received, expected + answer);
}

QTEST_MAIN(tst_emulator_runs)
#include "tst_emulator_runs.moc"
