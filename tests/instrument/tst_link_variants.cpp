#include <QtTest>

#include <QRandomGenerator>
#include <QtEndian>

#include <cmath>
#include <limits>

#include "common/test_main.h"
#include "instrument/frames.h"
#include "instrument/reply_link.h"
#include "instrument/run_frames.h"
#include "link_play.h"

// Each rule by which the link drops a frame or ends a run, against an
// instrument that differs from ours only where its frames leave it free:
// the frequency it reports, what it puts in fields nobody reads, what its
// end of run carries and whether it sends one after a sweep, how long it
// measures, how far its potential overshoots, and when its clock restarts.
// None of these may cost a point or end a run other than as the frames say.
class tst_link_variants : public QObject {
    Q_OBJECT
private slots:
    void every_point_kept_data();
    void every_point_kept();
};

using link_play::step;

namespace {

enum class run_end { end_frame, complete };

const QList<double>& sweep()
{
    static const QList<double> list = sweep_frequencies(100000.0, 10.0, 41, frequency_distribution::logarithmic, {});
    return list;
}

// `frame` with bytes `offset`.. replaced by the four of `word`, little-endian
// as the frames carry their fields.
QByteArray with_word(QByteArray frame, int offset, quint32 word)
{
    qToLittleEndian(word, frame.data() + offset);
    return frame;
}

// An instrument's EIS answers to the whole default sweep, entry k reporting
// `reported(k, asked)` as its frequency and |Z| `magnitude(k)`.
template <class Reported, class Magnitude>
QList<QByteArray> eis_points(Reported reported, Magnitude magnitude)
{
    QList<QByteArray> out;
    for (int k = 0; k < sweep().size(); ++k)
        out.append(make_reply_frame(reply_code::eis, reported(k, static_cast<float>(sweep().at(k))), 0.0f,
                                    -30.0f - float(k), magnitude(k)));
    return out;
}

QList<QByteArray> eis_points_as_asked()
{
    return eis_points([](int, float f) { return f; }, [](int) { return 1000.0f; });
}

// A CV scan of `start` from -600 to 600 mV and back, 10 mV apart.
QList<QByteArray> cv_points()
{
    QList<QByteArray> out;
    for (int i = 0; i <= 240; ++i) {
        const float mv = i <= 120 ? -600.0f + 10.0f * float(i) : 600.0f - 10.0f * float(i - 120);
        out.append(make_reply_frame(reply_code::cv, 0.001f * mv, mv, 0.0f, 0.0f));
    }
    return out;
}

// A CV run from -50 to +50 mV and back whose measured potential overshoots
// each vertex by `overshoot(i)` mV on the points near it, as a control loop
// does when the scan turns.
template <class Overshoot>
QList<QByteArray> cv_small_scan(Overshoot overshoot)
{
    QList<QByteArray> out;
    for (int i = 0; i <= 40; ++i) {
        float mv = i <= 20 ? -50.0f + 5.0f * float(i) : 50.0f - 5.0f * float(i - 20);
        if (i >= 18 && i <= 22)
            mv = 50.0f + overshoot(i);
        if (i >= 38)
            mv = -50.0f - overshoot(i);
        out.append(make_reply_frame(reply_code::cv, 0.0001f * mv, mv, 0.0f, 0.0f));
    }
    return out;
}

// Timed points of `code` every `interval_ms` from `from_ms` on its clock.
QList<QByteArray> timed_points(unsigned char code, int n, float from_ms, float interval_ms, float value)
{
    QList<QByteArray> out;
    for (int i = 0; i < n; ++i)
        out.append(make_reply_frame(code, value + 0.001f * float(i % 13), from_ms + interval_ms * float(i)));
    return out;
}

// The frames one after the other, `spacing_ms` apart from 100 ms on, each
// as one read, and then `tail` (an end of run, or nothing) right behind the
// last.
QList<step> paced(const QList<QByteArray>& frames, qint64 spacing_ms, const QByteArray& tail)
{
    QList<step> out;
    qint64 t = 100;
    for (const QByteArray& f : frames) {
        out.append({t, f});
        t += spacing_ms;
    }
    if (!tail.isEmpty())
        out.append({t - spacing_ms + 20, tail});
    return out;
}

// The same bytes as an adapter delivers them.
QList<step> over_adapter(const QList<QByteArray>& frames, const QByteArray& tail, quint32 seed)
{
    QByteArray bytes;
    for (const QByteArray& f : frames)
        bytes += f;
    return link_play::usb_delivery(bytes + tail, seed, 100);
}

QByteArray end_with_payload(const QByteArray& payload)
{
    QByteArray f(1, char(reply_code::end_of_run));
    return f + payload;
}

QByteArray random_bytes(int n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out.append(char(rng.bounded(256)));
    return out;
}

}  // namespace

void tst_link_variants::every_point_kept_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QList<double>>("freqs");
    QTest::addColumn<double>("run_ms");
    QTest::addColumn<QList<step>>("steps");
    QTest::addColumn<QList<QByteArray>>("frames");  // every point the instrument sent
    QTest::addColumn<int>("how");                   // run_end
    QTest::addColumn<qint64>("over_by");            // the run is over by then

    const QByteArray eis = eis_start_frame({});
    const QByteArray cv = cv_start_frame({});
    const QByteArray end = make_reply_frame(reply_code::end_of_run);
    const int by_frame = int(run_end::end_frame), by_sweep = int(run_end::complete);
    // An EIS point takes 300 ms here unless a row says otherwise; the run is
    // over within two seconds of its end of run.
    const qint64 eis_last = 100 + 300 * (sweep().size() - 1);

    {
        // A synthesiser reports the frequency it generated: within 0.3 % of
        // the asked one, never the asked float itself.
        const QList<QByteArray> points = eis_points(
            [](int k, float f) { return f * (k % 2 ? 0.997f : 1.003f); }, [](int) { return 1000.0f; });
        QTest::newRow("EIS frequencies as generated, 0.3 % off")
            << eis << sweep() << 0.0 << paced(points, 300, end) << points << by_frame << eis_last + 2000;
        const QList<QByteArray> step_up = eis_points(
            [](int, float f) { return std::nextafter(f, std::numeric_limits<float>::infinity()); },
            [](int) { return 1000.0f; });
        QTest::newRow("EIS frequencies one float step above the asked")
            << eis << sweep() << 0.0 << paced(step_up, 300, end) << step_up << by_frame << eis_last + 2000;
    }
    {
        // Fields no handler reads: a point counter, or status bits, in EIS
        // bytes 5-8.
        QList<QByteArray> counted, status;
        for (int k = 0; const QByteArray& p : eis_points_as_asked()) {
            counted.append(with_word(p, 5, quint32(++k)));
            status.append(with_word(p, 5, 0xFFFFFFFFu));
        }
        QTest::newRow("EIS counter in bytes 5-8")
            << eis << sweep() << 0.0 << paced(counted, 300, end) << counted << by_frame << eis_last + 2000;
        QTest::newRow("EIS status bits in bytes 5-8")
            << eis << sweep() << 0.0 << paced(status, 300, end) << status << by_frame << eis_last + 2000;
    }
    {
        // The same in CV bytes 13-16 and amperometry bytes 9-16, over an
        // adapter.
        QList<QByteArray> counted, status;
        for (int k = 0; const QByteArray& p : cv_points()) {
            counted.append(with_word(p, 13, quint32(++k)));
            status.append(with_word(p, 13, 0xFFFFFFFFu));
        }
        QTest::newRow("CV counter in bytes 13-16")
            << cv << QList<double>() << 0.0 << over_adapter(counted, end, 7) << counted << by_frame << qint64(30000);
        QTest::newRow("CV status bits in bytes 13-16")
            << cv << QList<double>() << 0.0 << over_adapter(status, end, 8) << status << by_frame << qint64(30000);
        QList<QByteArray> ampero;
        for (int k = 0; const QByteArray& p : timed_points(reply_code::ampero, 100, 0.0f, 100.0f, 0.002f)) {
            ++k;
            ampero.append(with_word(with_word(p, 9, quint32(k)), 13, 0x7FC00000u | quint32(k)));
        }
        QTest::newRow("amperometry counter and status bits in bytes 9-16")
            << ampero_start_frame({}) << QList<double>() << 10000.0 << over_adapter(ampero, end, 9) << ampero
            << by_frame << qint64(30000);
    }
    {
        // An end of run whose payload the instrument fills with its status:
        // the run ends when it comes.
        const QList<QByteArray> points = cv_points();
        QTest::newRow("CV end of run of 17 x 0xFF")
            << cv << QList<double>() << 0.0 << paced(points, 50, QByteArray(17, char(0xFF))) << points << by_frame
            << qint64(100 + 50 * 240 + 2000);
        for (quint32 seed : {1u, 2u, 3u}) {
            const QByteArray tail = end_with_payload(random_bytes(16, seed));
            QTest::newRow(qPrintable(QString("CV end of run with random payload, seed %1").arg(seed)))
                << cv << QList<double>() << 0.0 << paced(points, 50, tail) << points << by_frame
                << qint64(100 + 50 * 240 + 2000);
            QTest::newRow(qPrintable(QString("CV end of run with random payload over an adapter, seed %1").arg(seed)))
                << cv << QList<double>() << 0.0 << over_adapter(points, tail, seed) << points << by_frame
                << qint64(30000);
        }
        const QList<QByteArray> eis_all = eis_points_as_asked();
        QTest::newRow("EIS end of run of 17 x 0xFF")
            << eis << sweep() << 0.0 << paced(eis_all, 300, QByteArray(17, char(0xFF))) << eis_all << by_frame
            << eis_last + 2000;
        QTest::newRow("EIS end of run with random payload")
            << eis << sweep() << 0.0 << paced(eis_all, 300, end_with_payload(random_bytes(16, 4))) << eis_all
            << by_frame << eis_last + 2000;
        // A sweep whose instrument sends no end of run when its list is
        // used up: a normal end, soon after its last point.
        QTest::newRow("EIS no end of run after the sweep")
            << eis << sweep() << 0.0 << paced(eis_all, 300, {}) << eis_all << by_sweep << eis_last + 10000;
        // A slow instrument: 4 s per point, nothing asked twice.
        QTest::newRow("EIS 4 s per point")
            << eis << sweep() << 0.0 << paced(eis_all, 4000, end) << eis_all << by_frame
            << qint64(100 + 4000 * 40 + 2000);
        // A coating or a dry cell: |Z| of 1e14 ohm at one frequency.
        const QList<QByteArray> high = eis_points([](int, float f) { return f; },
                                                  [](int k) { return k == 20 ? 1e14f : 1000.0f; });
        QTest::newRow("EIS |Z| of 1e14 ohm")
            << eis << sweep() << 0.0 << paced(high, 300, end) << high << by_frame << eis_last + 2000;
    }
    {
        // A control loop overshoots the vertex of a -50..+50 mV scan.
        const QByteArray small = cv_start_frame({.init_voltage = -0.05, .pos_voltage = 0.05, .neg_voltage = -0.05});
        const QList<QByteArray> by30 = cv_small_scan([](int) { return 30.0f; });
        QTest::newRow("CV overshoot of 30 mV at the vertices")
            << small << QList<double>() << 0.0 << paced(by30, 50, end) << by30 << by_frame << qint64(10000);
        const QList<QByteArray> by58 = cv_small_scan([](int i) { return 8.0f + 3.0f * float(i % 5); });
        QTest::newRow("CV overshoot to 58-70 mV at the vertices")
            << small << QList<double>() << 0.0 << paced(by58, 50, end) << by58 << by_frame << qint64(10000);
    }
    {
        // A lock-in whose clock starts over at 100 ms after its open-circuit
        // reading at 3000 ms.
        const lia_start_values v{};
        QList<QByteArray> lia{make_reply_frame(technique_code::lia_ocp, 12.5f, 3000.0f)};
        lia += timed_points(technique_code::lia, 50, 100.0f, 100.0f, 20.0f);
        QTest::newRow("LIA clock restarting after the open-circuit reading")
            << lia_start_frame(v) << QList<double>() << lia_run_length(v) * 1000.0 << over_adapter(lia, end, 11)
            << lia << by_frame << qint64(30000);
        // Switch mode whose clock restarts with each segment.
        const switch_start_values s{.repeat = 2};
        QList<QByteArray> segments;
        for (int r = 0; r < 2; ++r) {
            segments += timed_points(technique_code::ampero, 10, 100.0f, 100.0f, 0.003f);
            segments += timed_points(technique_code::potentio, 10, 100.0f, 100.0f, 250.0f);
        }
        QTest::newRow("switch mode clock restarting per segment")
            << switch_start_frame(s) << QList<double>() << switch_run_length(s) * 1000.0
            << over_adapter(segments, end, 12) << segments << by_frame << qint64(30000);
    }
}

void tst_link_variants::every_point_kept()
{
    QFETCH(QByteArray, start);
    QFETCH(QList<double>, freqs);
    QFETCH(double, run_ms);
    QFETCH(QList<step>, steps);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(int, how);
    QFETCH(qint64, over_by);

    const link_play::outcome out = link_play::play(start, freqs, run_ms, steps, over_by + 200000);
    QCOMPARE(link_play::hex_list(out.frames).join(QLatin1Char('\n')),
             link_play::hex_list(frames).join(QLatin1Char('\n')));
    QCOMPARE(out.silent, 0);
    QCOMPARE(out.re_asks, 0);
    QCOMPARE(out.damaged, 0);
    QCOMPARE(out.ends, how == int(run_end::end_frame) ? 1 : 0);
    QCOMPARE(out.finished, how == int(run_end::complete) ? 1 : 0);
    QVERIFY2(out.over_at >= steps.constLast().at && out.over_at <= over_by,
             qPrintable(QString("the run ended at %1 ms").arg(out.over_at)));
}

ONDV_TEST_GUILESS_MAIN(tst_link_variants)
#include "tst_link_variants.moc"
