#include <QtTest>

#include <QRandomGenerator>

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/test_main.h"
#include "instrument/frames.h"
#include "instrument/reply_link.h"
#include "instrument/run_frames.h"
#include "link_play.h"
#include "run_scripts.h"
#include "usb_delivery.h"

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
    void a_start_during_the_grace_waits_for_the_stopped_run();
    void byte_faults_over_usb_delivery_data();
    void byte_faults_over_usb_delivery();
    void content_of_a_frame_data();
    void content_of_a_frame();
};

using link_play::hex_list;
using link_play::outcome;
using link_play::step;
using link_play::usb_delivery;

namespace {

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

// Plays a run of `start`; an EIS run sweeps the default list.
outcome play(const QByteArray& start, double run_ms, const QList<step>& steps, qint64 until)
{
    const QList<double> freqs = static_cast<unsigned char>(start.at(0)) == command_code::eis ? sweep() : QList<double>();
    return link_play::play(start, freqs, run_ms, steps, until);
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
    {
        // Open-circuit time, margin and three measuring times after the start.
        const qint64 due = qint64(read_float(eis, 33) * 1000.0f) + reply_link::timing{}.eis_margin_ms
                           + qint64(3.0 * eis_measuring_ms(100000.0, read_float(eis, 29))) + 1;
        // A byte lost at offset 12; the point asked again comes whole, its
        // first byte in a read of its own. The sixteen bytes left of the
        // damaged answer never make a frame with it.
        QByteArray short_by_one = eis_point(0);
        short_by_one.remove(12, 1);
        QTest::newRow("EIS byte lost, answer asked again arrives 1 + 16")
            << eis << 0.0
            << (QList<step>{{100, short_by_one}} + cut(eis_point(0), {1}, due + 100, 16)) << qint64(due + 400)
            << QList<QByteArray>{eis_point(0)} << 0 << 1 << false;
        // 0xFF added behind the code: the bytes from the 0xFF on read as an
        // end of run with a payload, which no end of run carries.
        QByteArray ff_inside = eis_point(0);
        ff_inside.insert(1, '\xff');
        QTest::newRow("EIS 0xFF added behind the code")
            << eis << 0.0 << QList<step>{{100, ff_inside}, {due + 100, eis_point(0)}} << qint64(due + 400)
            << QList<QByteArray>{eis_point(0)} << 0 << 1 << false;
    }
    // A cut reply and then nothing: asked for again once (its beginning was
    // the evidence), then the run ends after a silence the settings cannot
    // explain. A request without evidence of damage is never repeated.
    QTest::newRow("EIS cut frame then silence")
        << eis << 0.0 << QList<step>{{100, eis_point(0).first(10)}} << qint64(60000) << QList<QByteArray>{} << 0 << 1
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
        // the slip reads soundly and is kept.
        const QByteArray a = cv_point(10.0f), b = cv_point(11.0f), c = cv_point(12.0f), d = cv_point(13.0f);
        const QByteArray stream = a + QByteArray(1, '\xff') + b + c + d;
        QTest::newRow("CV stray 0xFF in front of a point")
            << cv << 60000.0 << cut(stream, {18 + 17 + 1}, 100, 300) << qint64(1000)
            << QList<QByteArray>{a, b, c, d} << 0 << 0 << false;
        const QByteArray p = ampero_point(100.0f), q = ampero_point(200.0f), r = ampero_point(300.0f),
                         s = ampero_point(400.0f);
        QTest::newRow("amperometry stray 0xFF in front of a point")
            << ampero << 60000.0 << cut(p + QByteArray(1, '\xff') + q + r + s, {18 + 17 + 1}, 100, 300)
            << qint64(1000) << QList<QByteArray>{p, q, r, s} << 0 << 0 << false;
    }
    {
        // A stray byte equal to the run's code just before the end of run:
        // the end is taken, and the point before the slip is kept.
        const QByteArray a = cv_point(10.0f), b = cv_point(11.0f);
        for (int split : {17 + 17 + 2, 17 + 17 + 10, 17 + 17 + 17}) {
            QTest::newRow(qPrintable(QString("CV stray run code before the end, read cut at %1").arg(split)))
                << cv << 60000.0 << cut(a + b + QByteArray(1, '\x14') + end_frame, {split}, 100, 25)
                << qint64(1000) << QList<QByteArray>{a, b} << 1 << 0 << false;
        }
        const QByteArray p = ampero_point(100.0f), q = ampero_point(200.0f);
        QTest::newRow("amperometry stray run code before the end")
            << ampero << 60000.0 << cut(p + q + QByteArray(1, '\x28') + end_frame, {17 + 17 + 5}, 100, 25)
            << qint64(1000) << QList<QByteArray>{p, q} << 1 << 0 << false;
    }
    {
        // A stray 0xFF right in front of an end of run whose payload the
        // instrument fills (a count, its run time, status words, 0xFF
        // bytes; or 0xFF throughout): nothing of the run follows, so it is
        // the end, whatever it carries and wherever the reads are cut.
        const QByteArray p = ampero_point(100.0f), q = ampero_point(200.0f), r = ampero_point(300.0f);
        QByteArray status = end_frame;
        const quint32 words[4] = {3u, std::bit_cast<quint32>(300.0f), 1u, 0xFFFFFFFFu};
        std::memcpy(status.data() + 1, words, sizeof words);
        const QByteArray all_ff(reply_frame_size, '\xff');
        const QByteArray ff(1, '\xff');
        for (int split : {0, 51 + 1, 51 + 2, 51 + 9}) {
            const QList<int> cuts = split ? QList<int>{split} : QList<int>{};
            QTest::newRow(qPrintable(QString("amperometry stray 0xFF before an end with a status, read cut at %1")
                                         .arg(split)))
                << ampero << 60000.0 << cut(p + q + r + ff + status, cuts, 100, 16) << qint64(3000)
                << QList<QByteArray>{p, q, r} << 1 << 0 << false;
            QTest::newRow(qPrintable(QString("amperometry stray 0xFF before an end of 0xFF bytes, read cut at %1")
                                         .arg(split)))
                << ampero << 60000.0 << cut(p + q + r + ff + all_ff, cuts, 100, 16) << qint64(3000)
                << QList<QByteArray>{p, q, r} << 1 << 0 << false;
        }
        // Each point in a read of its own, 100 ms apart, the stray byte and
        // the end in the last.
        QTest::newRow("amperometry points apart, then a stray 0xFF and an end with a status")
            << ampero << 60000.0 << QList<step>{{100, p}, {200, q}, {300, r}, {400, ff + status}} << qint64(3000)
            << QList<QByteArray>{p, q, r} << 1 << 0 << false;
        QTest::newRow("amperometry points apart, then a stray 0xFF and an end of 0xFF bytes")
            << ampero << 60000.0 << QList<step>{{100, p}, {200, q}, {300, r}, {400, ff + all_ff}} << qint64(3000)
            << QList<QByteArray>{p, q, r} << 1 << 0 << false;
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
    {
        // 0xFF added behind a point's code in the middle of a run: the run
        // goes on; the damaged point is lost, and the one before the slip
        // reads soundly and is kept.
        const QByteArray a = cv_point(-590.0f), b = cv_point(-591.0f), c = cv_point(-592.0f), d = cv_point(-593.0f),
                         e = cv_point(-594.0f);
        QByteArray damaged = b;
        damaged.insert(1, '\xff');
        QTest::newRow("CV 0xFF added behind a point's code")
            << cv << 60000.0 << cut(a + damaged + c + d + e, {10, 47, 70}, 100, 16) << qint64(1000)
            << QList<QByteArray>{a, c, d, e} << 0 << 0 << false;
        // The same, with the line falling quiet right behind the damaged
        // point until the next comes: it reads as a stray byte and an end of
        // run, which the run's next points show false.
        QByteArray damaged_c = c;
        damaged_c.insert(1, '\xff');
        QList<step> quiet_behind;
        for (const QByteArray& p : {a, b, damaged_c, d, e})
            quiet_behind.append({100 + 200 * quiet_behind.size(), p});
        QTest::newRow("CV 0xFF added behind a point's code, then a quiet line")
            << cv << 60000.0 << quiet_behind << qint64(3000) << QList<QByteArray>{a, b, d, e} << 0 << 0 << false;
        // An end of run right behind stray bytes with no point after it is
        // the end, handed on once the run's points would have come.
        QTest::newRow("CV end of run behind a stray byte, then nothing")
            << cv << 60000.0 << QList<step>{{100, a}, {300, b}, {500, QByteArray(1, '\x14') + end_frame}}
            << qint64(3000) << QList<QByteArray>{a, b} << 1 << 0 << false;
    }
    {
        // DPV points near -10 mV carry the DPV code at offset 3: once a
        // point has lost a byte, the reading three bytes on is in step with
        // itself, but its values are far below any current or potential.
        // The point before the damaged one reads soundly and is kept.
        auto dpv_point = [](quint32 current_bits, float mv) {
            return make_reply_frame(reply_code::dpv, std::bit_cast<float>(current_bits), mv);
        };
        const QByteArray p = dpv_point(0x3c1d6c08u, -12.0f), a = dpv_point(0x3c1d6c08u, -10.0f),
                         b = dpv_point(0x3c1e5f04u, -8.0f), c = dpv_point(0x3c1ed9a6u, -6.0f),
                         d = dpv_point(0x3c1eda7du, -4.0f), e = dpv_point(0x3c1e6188u, -2.0f),
                         f = dpv_point(0x3c1c0390u, 0.0f);
        QByteArray short_by_one = a;
        short_by_one.remove(12, 1);
        dpv_start_values v;
        v.start = -0.1;
        v.end = 0.1;
        v.step = 0.002;
        QTest::newRow("DPV byte lost before points with their code inside")
            << dpv_start_frame(v) << 60000.0 << cut(p + short_by_one + b + c + d + e + f, {17, 60, 90}, 100, 16)
            << qint64(1000) << QList<QByteArray>{p, b, c, d, e, f} << 0 << 0 << false;
    }
    {
        // Amperometry: the run's code added at offset 6 of a point whose
        // byte 1 is the code too. Read one byte on, the current is a float
        // below the smallest a measurement gives.
        auto point = [](quint32 current_bits, float ms) {
            return make_reply_frame(reply_code::ampero, std::bit_cast<float>(current_bits), ms);
        };
        const QByteArray p = point(0x3d117000u, 890.0f), a = point(0x3d117128u, 900.0f), b = point(0x3d117200u, 910.0f),
                         c = point(0x3d117300u, 920.0f), d = point(0x3d117400u, 930.0f);
        QByteArray damaged = a;
        damaged.insert(6, '\x28');
        QTest::newRow("amperometry run code added inside a point")
            << ampero_start_frame({}) << 60000.0 << cut(p + damaged + b + c + d, {30, 50}, 100, 16) << qint64(1000)
            << QList<QByteArray>{p, b, c, d} << 0 << 0 << false;
    }
    {
        // A stray byte between two intact frames: neither is lost.
        const QByteArray a = cv_point(10.0f), b = cv_point(11.0f), c = cv_point(12.0f), d = cv_point(13.0f),
                         e = cv_point(14.0f);
        QTest::newRow("CV stray byte between two intact frames")
            << cv << 60000.0 << cut(a + b + QByteArray(1, '\x77') + c + d + e, {20, 40, 60}, 100, 16)
            << qint64(1000) << QList<QByteArray>{a, b, c, d, e} << 0 << 0 << false;
        const QByteArray p = ampero_point(100.0f), q = ampero_point(200.0f), r = ampero_point(300.0f),
                         s = ampero_point(400.0f), t = ampero_point(500.0f);
        QTest::newRow("amperometry stray byte between two intact frames")
            << ampero << 60000.0 << cut(p + q + QByteArray(1, '\x5a') + r + s + t, {30, 52}, 100, 16)
            << qint64(1000) << QList<QByteArray>{p, q, r, s, t} << 0 << 0 << false;
    }
    {
        // A stray 0xFF, then a point whose first current byte is the CV
        // code: read one byte late, its current and potential are the
        // bytes of two fields and of the next frame (1e-41 V). No point is
        // built from the bytes of two frames.
        const QByteArray p = cv_point(-597.0f, 0.0415f);
        const QByteArray q = cv_point(-598.0f, std::bit_cast<float>(quint32(0xbd2a3314u)));
        const QByteArray r = cv_point(-599.0f, 0.0413f), s = cv_point(-600.0f, 0.0412f),
                         t = cv_point(-599.5f, 0.0411f);
        QTest::newRow("CV stray 0xFF before a point with the CV code in its current")
            << cv << 60000.0 << cut(p + QByteArray(1, '\xff') + q + r + s + t, {18, 19, 40}, 100, 16)
            << qint64(1000) << QList<QByteArray>{p, q, r, s, t} << 0 << 0 << false;
    }
    {
        // One flipped exponent bit makes a time jump forward, still within
        // what the run's length allows: it costs that point at most, never
        // the points behind it.
        const QByteArray damaged
            = ampero_point(std::bit_cast<float>(std::bit_cast<quint32>(500.0f) ^ (1u << 26)));
        QList<QByteArray> sent;
        QByteArray bytes;
        for (int i = 1; i <= 10; ++i) {
            sent.append(i == 5 ? damaged : ampero_point(100.0f * float(i)));
            bytes += sent.last();
        }
        QTest::newRow("amperometry one damaged time stamp")
            << ampero << 60000.0 << cut(bytes, {40, 90, 130}, 100, 16) << qint64(1000) << sent << 0 << 0 << false;
    }
    {
        // Switch mode: currents of 8 to 31 uA carry 0x3C, the potential
        // code, at byte 4. A current frame that lost a byte is not read,
        // from there on, as potential frames.
        const quint32 bits[] = {0x3c1014c0u, 0x3c10652cu, 0x3c0ecb5bu, 0x3c0d4589u, 0x3c0bd222u,
                                0x3c0a6fbeu, 0x3c091d1au, 0x3c07d915u, 0x3c06a2a9u};
        QList<QByteArray> frames, kept;
        QByteArray bytes;
        for (int i = 0; i < 9; ++i) {
            QByteArray f = ampero_point(330.0f + 10.0f * float(i), std::bit_cast<float>(bits[i]));
            frames.append(f);
            if (i == 3)
                f.remove(1, 1);
            else
                kept.append(f);
            bytes += f;
        }
        QTest::newRow("switch mode current frame shifted after a lost byte")
            << switch_start_frame({}) << 60000.0 << cut(bytes, {25, 60, 90, 120}, 100, 16) << qint64(1000) << kept
            << 0 << 0 << false;
    }
    {
        // Switch mode: a potential frame cut after 12 bytes, then the last
        // potential points and the current segment, whose currents of about
        // 9 uA carry the potential code at byte 4. Read from there, each
        // current frame's time and zero bytes make a potential point whose
        // time stands at 0, in step with the next: the run's points are
        // read as they were sent, never as that chain.
        const quint32 currents[] = {0x3c1e80b2u, 0x3c1c195fu, 0x3c19d8ebu, 0x3c17bb69u,
                                    0x3c15bd73u, 0x3c13dc16u, 0x3c1214c0u, 0x3c10652cu};
        auto potential = [](float mv, float ms) { return make_reply_frame(reply_code::potentio, mv, ms); };
        QList<QByteArray> sent{potential(82.547f, 210.0f), potential(82.887f, 220.0f), potential(83.226f, 230.0f),
                               potential(83.563f, 240.0f), potential(83.899f, 250.0f)};
        for (int i = 0; i < 8; ++i)
            sent.append(ampero_point(260.0f + 10.0f * float(i), std::bit_cast<float>(currents[i])));
        QByteArray bytes;
        for (int i = 0; i < sent.size(); ++i)
            bytes += i == 2 ? sent[i].first(12) : sent[i];
        QList<QByteArray> kept = sent;
        kept.removeAt(2);
        QTest::newRow("switch mode cut potential frame before current frames with the potential code inside")
            << switch_start_frame({}) << 60000.0 << cut(bytes, {30, 70, 110, 150, 190}, 100, 16) << qint64(1000)
            << kept << 0 << 0 << false;
    }
    {
        // The lock-in's first point stamped on a clock that started with
        // the instrument's power-up, an hour before, its time damaged by a
        // flipped exponent bit: the points behind it, an hour on that clock,
        // are where the clock stands, not far beyond it.
        lia_start_values l;
        l.interval = 0.01;
        l.run = 0.1;
        const float hour = 3600000.0f;
        QList<QByteArray> sent{make_reply_frame(reply_code::lia, 93.5f,
                                                std::bit_cast<float>(std::bit_cast<quint32>(hour + 10.0f) ^ (1u << 25)))};
        for (int i = 2; i <= 8; ++i)
            sent.append(make_reply_frame(reply_code::lia, 93.5f + 0.01f * float(i), hour + 10.0f * float(i)));
        QByteArray bytes;
        for (const QByteArray& f : sent)
            bytes += f;
        QTest::newRow("lock-in first time damaged on a clock an hour old")
            << lia_start_frame(l) << 100.0 << cut(bytes, {40, 90}, 100, 16) << qint64(1000)
            << sent.first(1) + sent.mid(2) << 0 << 0 << false;
    }
    {
        // A point held behind a stray byte is handed over as soon as the
        // frame behind it is read, even when that frame is then dropped.
        const QByteArray z = cv_point(10.0f), a = cv_point(11.0f);
        QTest::newRow("CV held point handed over when the frame behind it is dropped")
            << cv << 60000.0 << QList<step>{{100, z + a + QByteArray(1, '\x77') + cv_point(5000.0f)}}
            << qint64(1000) << QList<QByteArray>{z, a} << 0 << 0 << false;
    }
    {
        // Potentiometry points of the same potential: a frame cut after its
        // sixth byte stands right before the next one's code, and the two
        // read as one point (151 mV at 1.5e-10 ms) a byte-level reading
        // must not build, nor the zero bytes of the payloads a chain of
        // boot-loader frames nobody asked for.
        potentio_start_values v;
        v.quiet_time = 0.0;
        v.sampling_rate = 100.0;
        v.duration = 1.0;
        auto point = [](float ms) { return make_reply_frame(reply_code::potentio, 151.184082f, ms); };
        const QByteArray p = point(940.0f), q = point(950.0f), r = point(960.0f), s = point(970.0f), t = point(980.0f),
                         u = point(990.0f);
        const QByteArray all_ff(reply_frame_size, '\xff');
        QTest::newRow("potentiometry frame cut before a point of the same potential")
            << potentio_start_frame(v) << 1000.0 << cut(p + q + r.first(6) + s + t + u + all_ff, {20, 45, 70}, 100, 16)
            << qint64(20000) << QList<QByteArray>{p, q, s, t, u} << 1 << 0 << false;
    }
    {
        // An end of run of 0xFF bytes cut short, or stray 0xFF bytes: only
        // the bytes and the run's own count tell. Six potentiometry points
        // at 100 per second over 60 ms are all the run has; the lock-in's
        // three at 10 ms over 30 ms, after its open-circuit reading. With
        // every point in, several 0xFF bytes where a frame starts and
        // nothing behind them are its end; one 0xFF is one byte, and short
        // of the count the run goes on until the instrument is silent for
        // longer than the run explains, every point kept.
        potentio_start_values v;
        v.quiet_time = 0.0;
        v.sampling_rate = 100.0;
        v.duration = 0.06;
        const QByteArray potentio = potentio_start_frame(v);
        QList<QByteArray> points;
        QByteArray all;
        for (int i = 1; i <= 6; ++i) {
            points.append(make_reply_frame(reply_code::potentio, 151.184082f, 10.0f * float(i)));
            all += points.last();
        }
        const QByteArray all_ff(reply_frame_size, '\xff');
        for (int kept : {2, 7, 16}) {
            QTest::newRow(qPrintable(QString("potentiometry points all in, end of 0xFF bytes cut after %1").arg(kept)))
                << potentio << 60.0 << cut(all + all_ff.first(kept), {20, 45, 70}, 100, 16) << qint64(20000)
                << points << 1 << 0 << false;
        }
        QTest::newRow("potentiometry points all in, one 0xFF behind them")
            << potentio << 60.0 << cut(all + all_ff.first(1), {20, 45, 70}, 100, 16) << qint64(20000) << points << 0
            << 0 << true;
        QTest::newRow("potentiometry a point short of the count, end of 0xFF bytes cut after 7")
            << potentio << 60.0 << cut(all.first(5 * reply_frame_size) + all_ff.first(7), {20, 45, 70}, 100, 16)
            << qint64(20000) << points.first(5) << 0 << 0 << true;
        // An instrument that pauses mid-run for seconds right behind two
        // stray 0xFF bytes: the run goes on, nothing is lost.
        QTest::newRow("potentiometry two stray 0xFF bytes, then a pause of 5 s mid-run")
            << potentio << 60.0
            << QList<step>{{100, all.first(3 * reply_frame_size) + all_ff.first(2)},
                           {5100, all.sliced(3 * reply_frame_size) + end_frame}}
            << qint64(20000) << points << 1 << 0 << false;

        lia_start_values l;
        l.run = 0.03;
        l.interval = 0.01;
        auto lia_point = [](float mv, float ms) { return make_reply_frame(reply_code::lia, mv, ms); };
        const QByteArray ocp = make_reply_frame(reply_code::lia_ocp, 93.49f, 0.0f);
        const QByteArray a = lia_point(93.4972f, 10.0f), b = lia_point(93.4985f, 20.0f),
                         c = lia_point(93.4997f, 30.0f);
        QTest::newRow("lock-in points all in, end of run short by a byte")
            << lia_start_frame(l) << 30.0 << cut(ocp + a + b + c + all_ff.first(16), {20, 45, 70}, 100, 16)
            << qint64(20000) << QList<QByteArray>{ocp, a, b, c} << 1 << 0 << false;
        // The last point lost a byte of a field nobody reads. In front of
        // a whole end of 0xFF bytes that ends the line it is what is left
        // of a frame, and the end is taken; in front of one 0xFF it borrows
        // that byte, its read fields are whole and it is kept, and one byte
        // left is one byte.
        QByteArray short_by_one = c;
        short_by_one.remove(15, 1);
        const QByteArray borrowed = short_by_one + all_ff.first(1);
        QTest::newRow("lock-in last point short by a byte, then an end of 0xFF bytes")
            << lia_start_frame(l) << 30.0 << cut(ocp + a + b + short_by_one + all_ff, {20, 45, 70}, 100, 16)
            << qint64(20000) << QList<QByteArray>{ocp, a, b} << 1 << 0 << false;
        QTest::newRow("lock-in last point short by a byte, then two 0xFF bytes")
            << lia_start_frame(l) << 30.0 << cut(ocp + a + b + short_by_one + all_ff.first(2), {20, 45, 70}, 100, 16)
            << qint64(20000) << QList<QByteArray>{ocp, a, b, borrowed} << 0 << 0 << true;
    }
    {
        // A slow instrument's first amperometry point with a byte added
        // behind its code, alone on the line: read as it came, 3.6e28 mA at
        // 1.1e-19 ms; without the added byte, what its next points say.
        const QByteArray a = ampero_point(10.0f, 0.0583f), b = ampero_point(20.0f, 0.0574f),
                         c = ampero_point(30.0f, 0.0565f);
        QByteArray damaged = a;
        damaged.insert(1, '\xfa');
        for (qint64 gap : {16, 300}) {
            QTest::newRow(qPrintable(QString("amperometry first point with a byte added, points %1 ms apart").arg(gap)))
                << ampero << 60000.0 << QList<step>{{100, damaged}, {100 + gap, b}, {100 + 2 * gap, c}}
                << qint64(2000) << QList<QByteArray>{b, c} << 0 << 0 << false;
        }
    }
    // Points past the range of the run, or a time that goes back.
    QTest::newRow("CV potential beyond the run's range")
        << cv << 60000.0 << QList<step>{{100, cv_point(10.0f) + cv_point(5000.0f) + cv_point(11.0f)}}
        << qint64(1000) << QList<QByteArray>{cv_point(10.0f), cv_point(11.0f)} << 0 << 0 << false;
    QTest::newRow("CV new-scan flag that is no flag")
        << cv << 60000.0 << QList<step>{{100, cv_point(10.0f) + cv_point(11.0f, 0.01f, 3.7e12f) + cv_point(12.0f)}}
        << qint64(1000) << QList<QByteArray>{cv_point(10.0f), cv_point(12.0f)} << 0 << 0 << false;
    // A clock may start over (a segment, a lock-in after its open-circuit
    // reading): a time behind the one before is a measurement.
    QTest::newRow("amperometry time going back")
        << ampero << 60000.0
        << QList<step>{{100, ampero_point(100.0f) + ampero_point(50.0f) + ampero_point(200.0f)}} << qint64(1000)
        << QList<QByteArray>{ampero_point(100.0f), ampero_point(50.0f), ampero_point(200.0f)} << 0 << 0 << false;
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
    QCOMPARE(hex_list(out.frames).join(QLatin1Char('\n')), hex_list(frames).join(QLatin1Char('\n')));
    QCOMPARE(out.ends, ends);
    QCOMPARE(out.re_asks, re_asks);
    QCOMPARE(out.silent, silent ? 1 : 0);
}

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
                    if (r.what == link_report::kind::send && static_cast<unsigned char>(r.bytes.at(0)) == command_code::next_frequency)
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
            // A point is taken with its last byte: no wait for a quiet line.
            // The end of run carries nothing that tells it: a quiet line does.
            if (k == sweep().size() && !handed_on) {
                link.elapse(now + reply_link::settle_ms);
                for (link_report r = link.next({true, false}); r.what != link_report::kind::none;
                     r = link.next({true, false}))
                    if (r.what == link_report::kind::frame) {
                        handed_on = true;
                        ++ends;
                        link.end_run();
                    }
            }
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

namespace {

// One byte lost from or added to one frame of a run.
struct byte_fault {
    int frame = 0;     // 1-based, among the run's data frames
    bool lose = false;
    int at = 0;        // offset lost, or offset the byte goes in front of
    char byte = 0;     // the added byte
};

// A run over a simulated adapter, the instrument's frames paced as the
// emulator paces them (`scale` of the instrument's time), with one fault.
struct faulted_run {
    QList<QByteArray> sent;    // the data frames as the instrument sent them
    QList<QByteArray> stored;  // the data frames the link handed on
    int hit = -1;              // index in `sent` of the frame the fault landed on
    bool end_sent = false, ended = false, early = false, silent = false;
};

// The code and the fields of a data frame that its handler reads.
QByteArray read_fields(const QByteArray& frame)
{
    const auto code = static_cast<unsigned char>(frame.at(0));
    QList<int> fields{1, 2};
    if (code == reply_code::eis)
        fields = {1, 3, 4};
    else if (code == reply_code::cv)
        fields = {1, 2, 3};
    QByteArray out = frame.first(1);
    for (int n : fields)
        out += frame.mid(4 * n - 3, 4);
    // The CV handler reads its third field only as a new scan or not.
    if (code == reply_code::cv)
        out.replace(9, 4, QByteArray(1, read_float(frame, 9) > 0.5f ? '\x01' : '\x00'));
    return out;
}

QByteArray with_fault(const QByteArray& frame, const byte_fault& f)
{
    QByteArray bytes = frame;
    if (f.lose)
        bytes.remove(f.at, 1);
    else
        bytes.insert(std::min<qsizetype>(f.at, bytes.size()), f.byte);
    return bytes;
}

faulted_run play_faulted(const QByteArray& start, const byte_fault& fault, std::uint64_t pacing_seed, double scale)
{
    faulted_run out;
    const bool eis = static_cast<unsigned char>(start.at(0)) == command_code::eis;
    QList<double> freqs;
    double run_ms = 0.0;
    // The instrument's frames still to go out: due time (ms) and frame.
    std::deque<std::pair<double, QByteArray>> due;
    if (eis) {
        freqs = sweep_frequencies(read_float(start, 5), read_float(start, 9), int(read_float(start, 13)),
                                  frequency_distribution::logarithmic, {});
    } else {
        for (const vqx::timed_frame& f : vqx::planned_frames(start))
            due.push_back({f.due_ms * scale, f.frame});
        run_ms = vqx::planned_end_ms(start);
        due.push_back({run_ms * scale, end_frame});
    }
    const double cycles = read_float(start, 29);
    std::deque<float> requests;  // EIS frequencies asked and not yet measured
    double busy_until = -1.0;
    auto measure_next = [&](double now) {
        if (requests.empty() || busy_until >= 0.0)
            return;
        const float f = requests.front();
        requests.pop_front();
        if (f == 0.0f) {
            due.push_back({now, end_frame});
            return;
        }
        busy_until = now + vqx::eis_measure_ms(f, cycles) * scale;
        due.push_back({busy_until, vqx::eis_point(f, start)});
    };
    if (eis) {
        requests.push_back(read_float(start, 5));
        measure_next(0.0);
    }

    reply_link link;
    link.start_run(start, freqs, run_ms * scale, 0);
    vqx::usb_adapter_pacing pacing(pacing_seed);
    QByteArray tx;
    qint64 end_bytes_at = -1, delivered = 0, queued_bytes = 0;
    double next_release = 0.0;
    int data_sent = 0, asked = 0;
    const double limit = eis ? 600000.0 : run_ms * scale + 200000.0;
    auto drain = [&](double now) {
        for (link_report r = link.next({true, false}); r.what != link_report::kind::none; r = link.next({true, false})) {
            if (r.what == link_report::kind::silent) {
                out.silent = true;
                out.early = !out.end_sent || delivered < end_bytes_at;
            } else if (r.what == link_report::kind::send) {
                if (static_cast<unsigned char>(r.bytes.at(0)) == command_code::next_frequency) {
                    requests.push_back(read_float(r.bytes, 1));
                    measure_next(now);
                }
            } else if (static_cast<unsigned char>(r.bytes.at(0)) == reply_code::end_of_run) {
                out.ended = true;
                out.early = !out.end_sent || delivered < end_bytes_at;
                link.end_run();
            } else if (link.run_active()) {
                out.stored.append(r.bytes);
                if (eis) {
                    ++asked;
                    requests.push_back(asked < freqs.size() ? float(freqs.at(asked)) : 0.0f);
                    measure_next(now);
                }
            }
        }
    };
    double now = 0.0;
    while (now < limit && (link.run_active() || !tx.isEmpty())) {
        double next = limit;
        if (!due.empty())
            next = std::min(next, std::max(due.front().first, now));
        if (!tx.isEmpty())
            next = std::min(next, std::max(next_release, now));
        if (const std::optional<qint64> d = link.next_deadline())
            next = std::min(next, std::max(double(*d), now));
        now = next;
        if (!due.empty() && due.front().first <= now) {
            const QByteArray frame = due.front().second;
            due.pop_front();
            if (static_cast<unsigned char>(frame.at(0)) == reply_code::end_of_run) {
                out.end_sent = true;
                tx += frame;
                queued_bytes += frame.size();
                end_bytes_at = queued_bytes;
            } else {
                out.sent.append(frame);
                ++data_sent;
                const QByteArray bytes = data_sent == fault.frame ? with_fault(frame, fault) : frame;
                if (data_sent == fault.frame)
                    out.hit = int(out.sent.size()) - 1;
                tx += bytes;
                queued_bytes += bytes.size();
                if (eis && static_cast<unsigned char>(frame.at(0)) == reply_code::eis) {
                    busy_until = -1.0;
                    measure_next(now);
                }
            }
            continue;
        }
        if (!tx.isEmpty() && next_release <= now) {
            const qsizetype n = std::min<qsizetype>(pacing.chunk_size(), tx.size());
            const qint64 at = qint64(std::ceil(now));
            while (link.next_deadline() && *link.next_deadline() < at) {
                link.elapse(*link.next_deadline());
                drain(now);
            }
            link.receive(QByteArrayView(tx).first(n), at);
            tx.remove(0, n);
            delivered += n;
            next_release = now + pacing.pause_ms();
            drain(now);
            continue;
        }
        if (const std::optional<qint64> d = link.next_deadline(); d && double(*d) <= now) {
            link.elapse(*d);
            drain(now);
        }
    }
    return out;
}

}  // namespace

void tst_reply_link::a_start_during_the_grace_waits_for_the_stopped_run()
{
    // A CV run stopped at 1 s and an amperometry run started 10 ms later:
    // its start frame goes out once the stopped run's end of run has come,
    // a CV frame that comes before it is counted as dropped, never taken
    // for the new run, and every frame of the new run is kept.
    reply_link link;
    QList<link_report> reports;
    auto drain = [&] {
        for (link_report r = link.next({true, false}); r.what != link_report::kind::none; r = link.next({true, false}))
            reports.append(r);
    };
    link.start_run(cv_start(), {}, 0.0, 0);
    drain();
    link.stop_run(1000);
    const QByteArray ampero = ampero_start_frame({});
    link.start_run(ampero, {}, 10000.0, 1010);
    reports.clear();
    drain();
    QVERIFY(reports.isEmpty());  // held while the stopped run's frames may come
    link.receive(cv_point(12.0f), 1020);
    link.elapse(1020 + reply_link::settle_ms);
    drain();
    QVERIFY(reports.isEmpty());
    QCOMPARE(link.take_dropped_bytes(), qint64(reply_frame_size));
    link.receive(end_frame, 1200);
    link.elapse(1200 + reply_link::settle_ms);
    drain();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).what, link_report::kind::send);
    QCOMPARE(reports.at(0).bytes, ampero);
    reports.clear();
    const QByteArray points = ampero_point(100.0f) + ampero_point(200.0f) + end_frame;
    link.receive(points, 1300);
    link.elapse(1300 + reply_link::settle_ms);
    drain();
    QCOMPARE(reports.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(reports.at(i).what, link_report::kind::frame);
        QCOMPARE(reports.at(i).bytes, points.mid(i * reply_frame_size, reply_frame_size));
    }
}

void tst_reply_link::byte_faults_over_usb_delivery_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("code");  // the run's own data code
    // Short runs of about a hundred points, no waiting time.
    QTest::newRow("CV around -0.6 V")
        << cv_start_frame({.quiet_time = 0, .init_voltage = -0.55, .pos_voltage = -0.5, .neg_voltage = -0.6,
                           .scan_rate = 0.1})
        << int(reply_code::cv);
    QTest::newRow("EIS") << eis_start_frame({.ocp = false}) << int(reply_code::eis);
    QTest::newRow("DPV")
        << dpv_start_frame({.quiet_time = 0, .start = -0.1, .end = 0.1, .step = 0.002, .pulse_time = 0.01,
                            .scan_rate = 0.1})
        << int(reply_code::dpv);
    QTest::newRow("amperometry") << ampero_start_frame({.interval = 0.01, .duration = 1.0}) << int(reply_code::ampero);
    QTest::newRow("LIA") << lia_start_frame({.interval = 0.01, .run = 1.0}) << int(reply_code::lia);
    QTest::newRow("potentiometry")
        << potentio_start_frame({.quiet_time = 0.0, .sampling_rate = 100.0, .duration = 1.0})
        << int(reply_code::potentio);
    QTest::newRow("switch mode")
        << switch_start_frame({.repeat = 2, .potential_interval = 0.01, .potential_duration = 0.25,
                               .current_interval = 0.01, .current_duration = 0.25})
        << int(reply_code::potentio);
}

// Many seeded runs, each with one byte lost from or added to one of its
// frames (0xFF, the run's code or any byte), over a simulated adapter: no
// point invented from an intact frame's bytes or stored twice, none lost
// beyond the hit frame and its neighbours, every run ended by its own end.
void tst_reply_link::byte_faults_over_usb_delivery()
{
    QFETCH(QByteArray, start);
    QFETCH(int, code);
    const int runs = 2000;
    const bool eis = static_cast<unsigned char>(start.at(0)) == command_code::eis;
    const int points = eis ? 41 : int(vqx::planned_frames(start).size());
    const auto run_code = static_cast<unsigned char>(code);
    int altered = 0;
    QStringList failures;
    for (int seed = 1; seed <= runs; ++seed) {
        std::uint64_t state = std::uint64_t(seed) * 7919u;
        auto draw = [&state](int n) {
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            return int((z ^ (z >> 31)) % std::uint64_t(n));
        };
        byte_fault f;
        f.frame = 1 + draw(points);
        f.lose = draw(2) == 0;
        f.at = f.lose ? draw(17) : draw(18);
        const int kind = draw(3);
        f.byte = char(kind == 0 ? 0xFF : kind == 1 ? run_code : draw(256));
        const faulted_run r = play_faulted(start, f, std::uint64_t(seed) + 1, 0.25);
        // Every point stored once, as it was sent, but the hit one. A point
        // is what its handler reads: a byte shifted in a field nobody reads
        // leaves the point as it was.
        QList<QByteArray> sent_points;
        for (const QByteArray& s : r.sent)
            sent_points.append(read_fields(s));
        QList<QByteArray> extra;
        QSet<QByteArray> seen;
        int dup = 0;
        for (const QByteArray& frame : r.stored) {
            const QByteArray s = read_fields(frame);
            if (seen.contains(s))
                ++dup;
            seen.insert(s);
            if (!sent_points.contains(s))
                extra.append(s);
        }
        const bool hit_stored = r.hit >= 0 && seen.contains(sent_points.at(r.hit));
        const bool hit_altered = !extra.isEmpty() && !hit_stored;
        altered += hit_altered ? 1 : 0;
        const int invented = int(extra.size()) - (hit_altered ? 1 : 0);
        QString why;
        if (invented > 0)
            why += QString(" invented %1").arg(invented);
        if (dup > 0)
            why += QString(" dup %1").arg(dup);
        if (r.early)
            why += " early";
        if (r.end_sent && !r.ended && !r.early)
            why += " missed";
        int lost = 0;
        for (int i = 0; i < r.sent.size(); ++i)
            if (!seen.contains(sent_points.at(i)) && std::abs(i - r.hit) > 1)
                ++lost;
        if (lost > 0)
            why += QString(" lost %1").arg(lost);
        if (!why.isEmpty())
            failures << QString("seed %1 frame %2 %3 %4 byte %5:%6")
                            .arg(seed).arg(f.frame).arg(f.lose ? "lose" : "add").arg(f.at)
                            .arg(quint8(f.byte), 2, 16, QChar('0')).arg(why);
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    // The frame the fault lands on may keep its place with a byte changed
    // (a byte added or lost behind the bytes that would show it): rare.
    QVERIFY2(altered * 100 <= runs,
             qPrintable(QString("%1 of %2 runs stored the hit frame altered").arg(altered).arg(runs)));
}

void tst_reply_link::content_of_a_frame_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<double>("run_ms");
    QTest::addColumn<QList<QByteArray>>("before");  // points the run has taken
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("content");

    const int plausible = int(frame_content::plausible), confirmed = int(frame_content::confirmed),
              impossible = int(frame_content::impossible);
    const QByteArray eis = eis_start_frame({});
    const QByteArray dpv = dpv_start_frame({});  // -1000 to 1000 mV, step and pulse 10 mV
    const QByteArray potentio = potentio_start_frame({});
    const QByteArray switch_mode = switch_start_frame({});
    auto potential = [](unsigned char code, float time_ms) { return make_reply_frame(code, 12.5f, time_ms); };
    const float subnormal = std::numeric_limits<float>::denorm_min();

    QTest::newRow("EIS point at the frequency asked") << eis << 0.0 << QList<QByteArray>{} << eis_point(0)
                                                      << confirmed;
    QTest::newRow("EIS phase beyond a turn")
        << eis << 0.0 << QList<QByteArray>{} << make_reply_frame(reply_code::eis, 100000.0f, 0.0f, -361.0f, 1000.0f)
        << impossible;
    QTest::newRow("EIS |Z| beyond 1e13 ohm") << eis << 0.0 << QList<QByteArray>{} << eis_point(0, 2e13f)
                                             << confirmed;
    QTest::newRow("EIS |Z| of 1e14 ohm") << eis << 0.0 << QList<QByteArray>{} << eis_point(0, 1e14f)
                                         << confirmed;
    QTest::newRow("EIS phase of -180 degrees")
        << eis << 0.0 << QList<QByteArray>{} << make_reply_frame(reply_code::eis, 100000.0f, 0.0f, -180.0f, 1000.0f)
        << confirmed;
    // The frequency the synthesiser made of the one asked, 0.21 % low.
    QTest::newRow("EIS point at the frequency generated")
        << eis << 0.0 << QList<QByteArray>{} << make_reply_frame(reply_code::eis, 99790.0f, 0.0f, -45.0f, 1000.0f)
        << confirmed;
    QTest::newRow("EIS |Z| not a number")
        << eis << 0.0 << QList<QByteArray>{} << eis_point(0, std::numeric_limits<float>::infinity()) << impossible;
    QTest::newRow("EIS phase not a number")
        << eis << 0.0 << QList<QByteArray>{}
        << make_reply_frame(reply_code::eis, 100000.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 1000.0f)
        << impossible;
    // A control loop overshoots a vertex by tens of mV: -600 to 600 mV
    // may read up to 200 mV and a tenth of the span beyond.
    QTest::newRow("CV overshooting the vertex") << cv_start() << 0.0 << QList<QByteArray>{} << cv_point(650.0f)
                                                << plausible;
    {
        // A narrow scan, -50 to 50 mV: the overshoot of a control loop at
        // its vertex is a measurement.
        cv_start_values narrow;
        narrow.init_voltage = -0.05;
        narrow.neg_voltage = -0.05;
        narrow.pos_voltage = 0.05;
        for (float mv : {58.0f, 70.0f, 80.0f, -85.0f})
            QTest::newRow(qPrintable(QString("CV -50 to 50 mV reading %1 mV").arg(mv)))
                << cv_start_frame(narrow) << 0.0 << QList<QByteArray>{} << cv_point(mv) << plausible;
    }
    QTest::newRow("CV far beyond the vertex") << cv_start() << 0.0 << QList<QByteArray>{} << cv_point(930.0f)
                                              << impossible;
    QTest::newRow("DPV within a step, a pulse and 100 mV of the end")
        << dpv << 0.0 << QList<QByteArray>{} << make_reply_frame(reply_code::dpv, 0.01f, 1110.0f) << plausible;
    QTest::newRow("DPV far beyond the end")
        << dpv << 0.0 << QList<QByteArray>{} << make_reply_frame(reply_code::dpv, 0.01f, 1130.0f) << impossible;
    // The range is the run's own: a CV frame in a DPV run is not held to it.
    QTest::newRow("CV frame in a DPV run") << dpv << 0.0 << QList<QByteArray>{} << cv_point(5000.0f) << plausible;
    // A measured value far below anything an instrument resolves is the
    // bytes of another field read out of place; an unread field holds what
    // the instrument likes.
    QTest::newRow("CV current far below any measurement")
        << cv_start() << 0.0 << QList<QByteArray>{} << cv_point(10.0f, subnormal) << impossible;
    QTest::newRow("CV current of 1e-20 mA")
        << cv_start() << 0.0 << QList<QByteArray>{} << cv_point(10.0f, 1e-20f) << plausible;
    // An open or coated cell: picoamperes, and far less in a reading of its
    // noise.
    QTest::newRow("CV current of a picoampere")
        << cv_start() << 0.0 << QList<QByteArray>{} << cv_point(10.0f, -1e-9f) << plausible;
    QTest::newRow("CV current of 1e-25 A")
        << cv_start() << 0.0 << QList<QByteArray>{} << cv_point(10.0f, 1e-22f) << plausible;
    QTest::newRow("CV current of exactly 0")
        << cv_start() << 0.0 << QList<QByteArray>{} << cv_point(10.0f, 0.0f) << plausible;
    QTest::newRow("CV counter in its unread field")
        << cv_start() << 0.0 << QList<QByteArray>{}
        << make_reply_frame(reply_code::cv, 0.01f, 10.0f, 0.0f, std::bit_cast<float>(quint32(7))) << plausible;
    QTest::newRow("potentiometry time going back")
        << potentio << 0.0 << QList<QByteArray>{potential(reply_code::potentio, 100.0f)}
        << potential(reply_code::potentio, 50.0f) << plausible;
    QTest::newRow("potentiometry time below zero")
        << potentio << 0.0 << QList<QByteArray>{} << potential(reply_code::potentio, -1.0f) << impossible;
    // Switch mode: the current and the potential frames each keep their own
    // clock; every potential code shares one.
    QTest::newRow("switch mode potential behind a current point")
        << switch_mode << 0.0 << QList<QByteArray>{ampero_point(100.0f)} << potential(reply_code::lia, 50.0f)
        << plausible;
    QTest::newRow("switch mode potential clock starting over")
        << switch_mode << 0.0 << QList<QByteArray>{potential(reply_code::lia, 100.0f)}
        << potential(reply_code::lia_ocp, 50.0f) << plausible;
    QTest::newRow("amperometry within twice its length and a minute")
        << ampero_start_frame({}) << 1000.0 << QList<QByteArray>{} << ampero_point(61000.0f) << plausible;
    QTest::newRow("amperometry beyond twice its length and a minute")
        << ampero_start_frame({}) << 1000.0 << QList<QByteArray>{ampero_point(100.0f)} << ampero_point(63200.0f)
        << impossible;
    // The instrument's clock may have started at its power-up, an hour ago.
    QTest::newRow("amperometry on a clock from the instrument's power-up")
        << ampero_start_frame({}) << 1000.0 << QList<QByteArray>{} << ampero_point(3600100.0f) << plausible;
    QTest::newRow("amperometry on that clock, after its first point")
        << ampero_start_frame({}) << 1000.0 << QList<QByteArray>{ampero_point(3600100.0f)}
        << ampero_point(3600200.0f) << plausible;
    QTest::newRow("amperometry far beyond that clock")
        << ampero_start_frame({}) << 1000.0 << QList<QByteArray>{ampero_point(3600100.0f)}
        << ampero_point(3663200.0f) << impossible;
    QTest::newRow("code of no data frame")
        << cv_start() << 0.0 << QList<QByteArray>{} << make_reply_frame(0x6F, 1e30f, -1e30f) << plausible;
    QTest::newRow("code of no data frame, field too small")
        << cv_start() << 0.0 << QList<QByteArray>{} << make_reply_frame(0x6F, subnormal) << plausible;
    QTest::newRow("short frame") << cv_start() << 0.0 << QList<QByteArray>{} << cv_point(10.0f).first(16)
                                 << impossible;
}

void tst_reply_link::content_of_a_frame()
{
    QFETCH(QByteArray, start);
    QFETCH(double, run_ms);
    QFETCH(QList<QByteArray>, before);
    QFETCH(QByteArray, frame);

    reply_link link;
    link.start_run(start, {}, run_ms, 0);
    QByteArray bytes;
    for (const QByteArray& f : before)
        bytes += f;
    link.receive(bytes, 10);
    link.elapse(10 + reply_link::settle_ms);
    QList<QByteArray> taken;
    for (link_report r = link.next({true, false}); r.what != link_report::kind::none; r = link.next({true, false}))
        if (r.what == link_report::kind::frame)
            taken.append(r.bytes);
    QCOMPARE(taken, before);
    QTEST(int(link.judge(frame)), "content");
}

ONDV_TEST_GUILESS_MAIN(tst_reply_link)
#include "tst_reply_link.moc"
