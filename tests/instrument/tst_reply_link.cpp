#include <QtTest>

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

#include "instrument/frames.h"
#include "instrument/reply_link.h"
#include "instrument/run_frames.h"

// The reply link without port, timer or window: bytes go in as a USB serial
// adapter delivers them (chunks, gaps inside frames), time comes from a
// simulated clock, and every report is acted on as the main window acts.
class tst_reply_link : public QObject {
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
    void usb_delivery_keeps_every_frame_data();
    void usb_delivery_keeps_every_frame();
    void eis_sweep_over_usb_delivery();
    void a_silent_run_ends_once();
};

namespace {

// One moment of a sequence: bytes that arrive at `at` ms (none: the clock
// just moves on).
struct step {
    qint64 at = 0;
    QByteArray bytes;
};

// What the link reported over a sequence.
struct outcome {
    QList<QByteArray> frames;  // data frames handed to the handlers
    int ends = 0;              // end-of-run frames handed on
    int re_asks = 0;           // requests the link asked to send
    int silent = 0;            // silent-run reports
    qint64 silent_at = -1;
    qint64 damaged = 0;
};

const QByteArray end_frame = make_reply_frame(reply_code::end_of_run);

QByteArray cv_start()
{
    return cv_start_frame({});  // -0.6 V to 0.6 V at 50 mV/s
}

const QList<double>& sweep()
{
    static const QList<double> list = sweep_frequencies(100000.0, 10.0, 41, frequency_distribution::logarithmic, {});
    return list;
}

// An EIS point for entry k of the sweep as the instrument sends it: entry 0
// is the start frequency of the start frame.
QByteArray eis_point(int k, float magnitude = 1000.0f)
{
    const float f = k == 0 ? 100000.0f : static_cast<float>(sweep().at(k));
    return make_reply_frame(reply_code::eis, f, 0.0f, -45.0f, magnitude);
}

QByteArray cv_point(float potential_mv, float current = 0.01f, float flag = 0.0f)
{
    return make_reply_frame(reply_code::cv, current, potential_mv, flag, 0.0f);
}

QByteArray ampero_point(float time_ms, float current = 0.002f)
{
    return make_reply_frame(reply_code::ampero, current, time_ms);
}

// Drives a link through a run of `start` with the given steps, moving the
// clock from deadline to deadline as the window's timer would, up to `until`.
outcome play(const QByteArray& start, double run_ms, const QList<step>& steps, qint64 until)
{
    reply_link link;
    outcome out;
    const QList<double> freqs = static_cast<unsigned char>(start.at(0)) == command_code::eis ? sweep() : QList<double>();
    link.start_run(start, freqs, run_ms, 0);
    auto drain = [&](qint64 now) {
        for (int guard = 0; guard < 10000; ++guard) {
            const link_report r = link.next({true, false});
            switch (r.what) {
            case link_report::kind::none: return;
            case link_report::kind::send: ++out.re_asks; break;
            case link_report::kind::silent:
                ++out.silent;
                out.silent_at = now;
                break;
            case link_report::kind::frame:
                if (static_cast<unsigned char>(r.bytes.at(0)) == reply_code::end_of_run) {
                    ++out.ends;
                    link.end_run();
                } else {
                    out.frames.append(r.bytes);
                }
                break;
            }
        }
        QFAIL("the link never stops reporting");
    };
    auto advance_to = [&](qint64 t) {
        for (int guard = 0; guard < 1000; ++guard) {
            const std::optional<qint64> d = link.next_deadline();
            if (!d || *d > t)
                return;
            link.elapse(*d);
            drain(*d);
        }
        QFAIL("the link's deadlines never move on");
    };
    for (const step& s : steps) {
        advance_to(s.at);
        link.receive(s.bytes, s.at);
        drain(s.at);
    }
    advance_to(until);
    out.damaged = link.take_damaged_frames();
    return out;
}

// The bytes of `frames` cut at the given offsets into reads `gap` ms apart.
QList<step> cut(const QByteArray& bytes, const QList<int>& cuts, qint64 from, qint64 gap)
{
    QList<step> out;
    int pos = 0;
    qint64 t = from;
    for (int c : cuts) {
        out.append({t, bytes.mid(pos, c - pos)});
        pos = c;
        t += gap;
    }
    out.append({t, bytes.mid(pos)});
    return out;
}

// A CV frame at a potential whose byte `k` equals the CV code: a read that
// ends k bytes into the next frame makes the shifted reading look whole.
QByteArray cv_frame_with_code_at(int k)
{
    for (float mv = -600.0f; mv < 600.0f; mv += 0.25f) {
        const QByteArray f = cv_point(mv);
        if (static_cast<unsigned char>(f.at(k)) == reply_code::cv)
            return f;
    }
    return {};
}

}  // namespace

void tst_reply_link::sequences_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<double>("run_ms");
    QTest::addColumn<QList<step>>("steps");
    QTest::addColumn<qint64>("until");
    QTest::addColumn<QList<QByteArray>>("frames");  // data frames handed on, in order
    QTest::addColumn<int>("ends");
    QTest::addColumn<int>("re_asks");
    QTest::addColumn<bool>("silent");

    const QByteArray eis = eis_start_frame({});
    const QByteArray cv = cv_start();
    const QByteArray ampero = ampero_start_frame({});

    // A reply whose first 8 bytes come 25 ms before the rest: one point, no
    // request asked twice.
    QTest::newRow("EIS reply split 8 + 9, 25 ms apart")
        << eis << 0.0 << cut(eis_point(0), {8}, 100, 25) << qint64(1500) << QList<QByteArray>{eis_point(0)} << 0 << 0
        << false;
    QTest::newRow("EIS reply in 1-byte reads, 16 ms apart")
        << eis << 0.0 << cut(eis_point(0), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 100, 16)
        << qint64(1500) << QList<QByteArray>{eis_point(0)} << 0 << 0 << false;
    // The instrument answered a request and its repetition: stored once.
    QTest::newRow("EIS second answer to the same request")
        << eis << 0.0 << QList<step>{{100, eis_point(0)}, {400, eis_point(0)}, {700, eis_point(1)}} << qint64(800)
        << QList<QByteArray>{eis_point(0), eis_point(1)} << 0 << 0 << false;
    QTest::newRow("EIS point at a frequency not asked")
        << eis << 0.0 << QList<step>{{100, eis_point(0)}, {300, eis_point(5)}} << qint64(400)
        << QList<QByteArray>{eis_point(0)} << 0 << 0 << false;
    QTest::newRow("EIS point with |Z| below zero")
        << eis << 0.0 << QList<step>{{100, eis_point(0, -1.4e7f)}} << qint64(400) << QList<QByteArray>{} << 0 << 0
        << false;
    {
        // A byte added at offset 6: the frequency still reads right, |Z|
        // does not. Dropped; the point is asked for again when overdue.
        QByteArray damaged = eis_point(0);
        damaged.insert(6, '\x5a');
        // Open-circuit time, margin and three measuring times after the start.
        const qint64 due = qint64(read_float(eis, 33) * 1000.0f) + reply_link::timing{}.eis_margin_ms
                           + qint64(3.0 * eis_measuring_ms(100000.0, read_float(eis, 29))) + 1;
        QTest::newRow("EIS byte added inside a frame")
            << eis << 0.0 << QList<step>{{100, damaged}, {due + 100, eis_point(0)}} << qint64(due + 200)
            << QList<QByteArray>{eis_point(0)} << 0 << 1 << false;
    }
    // A cut reply and then nothing: asked for again twice, then the run ends.
    QTest::newRow("EIS cut frame then silence")
        << eis << 0.0 << QList<step>{{100, eis_point(0).first(10)}} << qint64(60000) << QList<QByteArray>{} << 0 << 2
        << true;

    {
        // A read ends k bytes into frame B while byte k of A is the CV code.
        const QByteArray a = cv_frame_with_code_at(7);
        const QByteArray b = cv_point(-100.0f), c = cv_point(-99.0f), d = cv_point(-98.0f);
        const QByteArray stream = a + b + c + d;
        for (qint64 gap : {20, 400}) {
            QTest::newRow(qPrintable(QString("CV read ends 7 bytes into a frame, quiet %1 ms").arg(gap)))
                << cv << 60000.0 << cut(stream, {17 + 7}, 100, gap) << qint64(1000) << QList<QByteArray>{a, b, c, d}
                << 0 << 0 << false;
        }
    }
    {
        // A stray 0xFF, a whole point, the first byte of the next, then a
        // quiet line: the point wins over an end of run; the point before
        // the slip is not trusted.
        const QByteArray a = cv_point(10.0f), b = cv_point(11.0f), c = cv_point(12.0f), d = cv_point(13.0f);
        const QByteArray stream = a + QByteArray(1, '\xff') + b + c + d;
        QTest::newRow("CV stray 0xFF in front of a point")
            << cv << 60000.0 << cut(stream, {18 + 17 + 1}, 100, 300) << qint64(1000) << QList<QByteArray>{b, c, d}
            << 0 << 0 << false;
        const QByteArray p = ampero_point(100.0f), q = ampero_point(200.0f), r = ampero_point(300.0f),
                         s = ampero_point(400.0f);
        QTest::newRow("amperometry stray 0xFF in front of a point")
            << ampero << 60000.0 << cut(p + QByteArray(1, '\xff') + q + r + s, {18 + 17 + 1}, 100, 300)
            << qint64(1000) << QList<QByteArray>{q, r, s} << 0 << 0 << false;
    }
    {
        // A stray byte equal to the run's code just before the end of run:
        // the end is taken, and the point before the slip is not trusted.
        const QByteArray a = cv_point(10.0f), b = cv_point(11.0f);
        for (int split : {17 + 17 + 2, 17 + 17 + 10, 17 + 17 + 17}) {
            QTest::newRow(qPrintable(QString("CV stray run code before the end, read cut at %1").arg(split)))
                << cv << 60000.0 << cut(a + b + QByteArray(1, '\x14') + end_frame, {split}, 100, 25)
                << qint64(1000) << QList<QByteArray>{a} << 1 << 0 << false;
        }
        const QByteArray p = ampero_point(100.0f), q = ampero_point(200.0f);
        QTest::newRow("amperometry stray run code before the end")
            << ampero << 60000.0 << cut(p + q + QByteArray(1, '\x28') + end_frame, {17 + 17 + 5}, 100, 25)
            << qint64(1000) << QList<QByteArray>{p} << 1 << 0 << false;
    }
    {
        // A byte added at offset 6 of B: B is never stored, the others are.
        const QByteArray a = cv_point(10.0f), b = cv_point(11.0f), c = cv_point(12.0f), d = cv_point(13.0f),
                         e = cv_point(14.0f);
        QByteArray damaged = b;
        damaged.insert(6, '\x3c');
        QTest::newRow("CV byte added inside a frame")
            << cv << 60000.0 << cut(a + damaged + c + d + e, {20, 40, 60}, 100, 16) << qint64(1000)
            << QList<QByteArray>{a, c, d, e} << 0 << 0 << false;
    }
    // Points past the range of the run, or a time that goes back.
    QTest::newRow("CV potential beyond the run's range")
        << cv << 60000.0 << QList<step>{{100, cv_point(10.0f) + cv_point(5000.0f) + cv_point(11.0f)}}
        << qint64(1000) << QList<QByteArray>{cv_point(10.0f), cv_point(11.0f)} << 0 << 0 << false;
    QTest::newRow("CV new-scan flag that is no flag")
        << cv << 60000.0 << QList<step>{{100, cv_point(10.0f) + cv_point(11.0f, 0.01f, 3.7e12f) + cv_point(12.0f)}}
        << qint64(1000) << QList<QByteArray>{cv_point(10.0f), cv_point(12.0f)} << 0 << 0 << false;
    QTest::newRow("amperometry time going back")
        << ampero << 60000.0
        << QList<step>{{100, ampero_point(100.0f) + ampero_point(50.0f) + ampero_point(200.0f)}} << qint64(1000)
        << QList<QByteArray>{ampero_point(100.0f), ampero_point(200.0f)} << 0 << 0 << false;
    QTest::newRow("amperometry current not a number")
        << ampero << 60000.0
        << QList<step>{{100, ampero_point(100.0f) + ampero_point(150.0f, std::numeric_limits<float>::quiet_NaN())
                                 + ampero_point(200.0f)}}
        << qint64(1000) << QList<QByteArray>{ampero_point(100.0f), ampero_point(200.0f)} << 0 << 0 << false;
    {
        // A cut frame and then silence: the points before it are kept, and
        // the run ends with a word once it is past its length by the margin.
        const QByteArray a = cv_point(10.0f), b = cv_point(11.0f);
        QTest::newRow("CV cut frame then silence")
            << cv << 20000.0 << QList<step>{{100, a + b + cv_point(12.0f).first(9)}} << qint64(120000)
            << QList<QByteArray>{a, b} << 0 << 0 << true;
    }
    // A run that ends in time is never called silent.
    QTest::newRow("CV ends in time")
        << cv << 20000.0 << QList<step>{{100, cv_point(10.0f)}, {19000, cv_point(11.0f) + end_frame}}
        << qint64(120000) << QList<QByteArray>{cv_point(10.0f), cv_point(11.0f)} << 1 << 0 << false;
}

void tst_reply_link::sequences()
{
    QFETCH(QByteArray, start);
    QFETCH(double, run_ms);
    QFETCH(QList<step>, steps);
    QFETCH(qint64, until);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(int, ends);
    QFETCH(int, re_asks);
    QFETCH(bool, silent);

    const outcome out = play(start, run_ms, steps, until);
    QCOMPARE(out.frames, frames);
    QCOMPARE(out.ends, ends);
    QCOMPARE(out.re_asks, re_asks);
    QCOMPARE(out.silent, silent ? 1 : 0);
}

namespace {

// A stream cut as a USB adapter cuts it: reads of 1 to 62 bytes, most 1 or
// 16 ms apart, now and then 5 to 25 ms.
QList<step> usb_delivery(const QByteArray& bytes, quint32 seed, qint64 from)
{
    QRandomGenerator rng(seed);
    QList<step> out;
    qint64 t = from;
    for (qsizetype pos = 0; pos < bytes.size();) {
        const qsizetype n = std::min<qsizetype>(1 + rng.bounded(62), bytes.size() - pos);
        out.append({t, bytes.mid(pos, n)});
        pos += n;
        const quint32 r = rng.bounded(10);
        t += r < 5 ? 1 : r < 9 ? 16 : 5 + rng.bounded(21);
    }
    return out;
}

}  // namespace

void tst_reply_link::usb_delivery_keeps_every_frame_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QList<QByteArray>>("frames");
    QList<QByteArray> cv, ampero;
    // Every potential from -595 to -592 mV in steps of 0.001 mV: among them
    // the frames with the CV code inside.
    for (int i = 0; i < 400; ++i)
        cv.append(cv_point(-595.0f + 0.01f * float(i), 0.001f * float(i % 7), i == 200 ? 1.0f : 0.0f));
    for (int i = 0; i < 400; ++i)
        ampero.append(ampero_point(float(i) * 10.0f, 0.0014f * float(i % 11)));
    QTest::newRow("CV") << cv_start() << cv;
    QTest::newRow("amperometry") << ampero_start_frame({}) << ampero;
}

void tst_reply_link::usb_delivery_keeps_every_frame()
{
    QFETCH(QByteArray, start);
    QFETCH(QList<QByteArray>, frames);
    QByteArray bytes;
    for (const QByteArray& f : frames)
        bytes += f;
    bytes += end_frame;
    for (quint32 seed = 1; seed <= 40; ++seed) {
        const outcome out = play(start, 600000.0, usb_delivery(bytes, seed, 100), 700000);
        QCOMPARE(out.frames, frames);
        QCOMPARE(out.ends, 1);
        QCOMPARE(out.damaged, 0);
        QCOMPARE(out.silent, 0);
    }
}

void tst_reply_link::eis_sweep_over_usb_delivery()
{
    // An instrument that answers each request 60 ms after it, over an
    // adapter: every point once, no request asked twice, the end taken,
    // and each point handed on as soon as its last byte is in.
    for (quint32 seed = 1; seed <= 20; ++seed) {
        QRandomGenerator rng(seed);
        reply_link link;
        link.start_run(eis_start_frame({}), sweep(), 0.0, 0);
        int stored = 0, re_asks = 0, ends = 0;
        qint64 now = 0;
        for (int k = 0; k <= sweep().size() && ends == 0; ++k) {
            const QByteArray reply = k < sweep().size() ? eis_point(k) : end_frame;
            const QList<step> reads = usb_delivery(reply, rng.generate(), now + 60);
            bool handed_on = false;
            for (const step& s : reads) {
                QVERIFY(!handed_on);
                while (link.next_deadline() && *link.next_deadline() <= s.at)
                    link.elapse(*link.next_deadline());
                link.receive(s.bytes, s.at);
                now = s.at;
                for (link_report r = link.next({true, false}); r.what != link_report::kind::none;
                     r = link.next({true, false})) {
                    if (r.what == link_report::kind::send)
                        ++re_asks;
                    if (r.what == link_report::kind::frame) {
                        handed_on = true;
                        if (static_cast<unsigned char>(r.bytes.at(0)) == reply_code::eis) {
                            QCOMPARE(r.bytes, eis_point(k));
                            ++stored;
                        } else {
                            ++ends;
                            link.end_run();
                        }
                    }
                }
            }
            // Taken with its last byte: no wait for a quiet line.
            QVERIFY2(handed_on, qPrintable(QString("seed %1, point %2").arg(seed).arg(k)));
        }
        QCOMPARE(stored, sweep().size());
        QCOMPARE(ends, 1);
        QCOMPARE(re_asks, 0);
    }
}

void tst_reply_link::a_silent_run_ends_once()
{
    // Amperometry of 10 s whose instrument says nothing at all: silent once,
    // past its length by the margin, and the link waits for nothing after.
    reply_link link;
    link.start_run(ampero_start_frame({}), {}, 10000.0, 0);
    int silent = 0;
    qint64 when = -1;
    for (int guard = 0; guard < 100 && link.next_deadline(); ++guard) {
        const qint64 t = *link.next_deadline();
        link.elapse(t);
        for (link_report r = link.next({true, false}); r.what != link_report::kind::none; r = link.next({true, false}))
            if (r.what == link_report::kind::silent) {
                ++silent;
                when = t;
            }
    }
    QCOMPARE(silent, 1);
    QVERIFY(when >= 10000 + reply_link::timing{}.timed_end_margin_ms);
    QVERIFY(!link.run_active());
    QVERIFY(!link.next_deadline());
}

QTEST_GUILESS_MAIN(tst_reply_link)
#include "tst_reply_link.moc"
