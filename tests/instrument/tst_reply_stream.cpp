#include <QtTest>

#include <QRandomGenerator>

#include <algorithm>
#include <functional>
#include <vector>

#include "common/test_main.h"
#include "instrument/frames.h"
#include "instrument/reply_link.h"
#include "instrument/run_frames.h"
#include "link_play.h"
#include "run_scripts.h"

// The reply stream cut into frames on a noisy line, without port or window:
// bytes go in as the port delivers them, "the line is quiet" comes in as an
// event, and each piece that comes out is treated as the receive loop treats
// it. Streams are the emulated instrument's own.
class tst_reply_stream : public QObject {
    Q_OBJECT
private slots:
    void codes_data();
    void codes();
    void pieces_data();
    void pieces();
    void a_lone_frame_waits_for_the_quiet_line();
    void a_steady_stream_never_waits_for_the_quiet_line();
    void a_fragment_waits_for_its_rest();
    void a_fragment_whose_rest_never_comes_is_dropped();
    void noisy_runs_data();
    void noisy_runs();
    void soak_one_byte_lost_or_added_in_1000_runs();
};

namespace {

// The seven techniques by run command, each with the first frames of an
// emulated run: what the instrument sends for the page's default values.
struct technique {
    const char* name;
    int command;
};
constexpr technique techniques[] = {
    {"EIS", command_code::eis},       {"CV", command_code::cv},
    {"DPV", command_code::dpv},       {"amperometry", command_code::ampero},
    {"LIA", command_code::lia},       {"potentiometry", command_code::potentio},
    {"switch mode", command_code::switch_mode},
};

QByteArray start_frame_of(int command)
{
    switch (command) {
    case command_code::eis: return eis_start_frame({});
    case command_code::cv: {
        cv_start_values v;  // a short scan: 0.1 V up, down to -0.1 V and back up
        v.init_voltage = 0.0;
        v.pos_voltage = 0.1;
        v.neg_voltage = -0.1;
        return cv_start_frame(v);
    }
    case command_code::dpv: return dpv_start_frame({});
    case command_code::ampero: return ampero_start_frame({});
    case command_code::lia: return lia_start_frame({});
    case command_code::potentio: return potentio_start_frame({});
    case command_code::switch_mode: {
        switch_start_values v;  // both halves within a few points
        v.potential_duration = 0.3;
        v.current_duration = 0.3;
        v.repeat = 4;
        return switch_start_frame(v);
    }
    default: return {};
    }
}

// The data frames of an emulated run, in order, at most `limit`.
QList<QByteArray> run_frames(int command, int limit)
{
    QList<QByteArray> frames;
    if (command == command_code::eis) {
        const QByteArray start = start_frame_of(command);
        for (double f : sweep_frequencies(100000.0, 10.0, 41, frequency_distribution::logarithmic)) {
            if (frames.size() >= limit)
                break;
            frames.append(vqx::eis_point(float(f), start));
        }
        return frames;
    }
    for (const vqx::timed_frame& t : vqx::planned_frames(start_frame_of(command), limit))
        frames.append(t.frame);
    return frames;
}

const QByteArray end_frame = make_reply_frame(reply_code::end_of_run);

// What the receive loop made of a stream.
struct outcome {
    QList<QByteArray> handled;  // data frames handed to the run's handlers
    qsizetype end_at = -1;      // stream offset of the end-of-run frame that ended the run
    int strays = 0;             // stray bytes dropped during the run
    int dropped_frames = 0;     // whole frames the run could not use
};

// Feeds `reads` to a reply stream as a run of `command` receives them and
// treats every piece as the receive loop does. `quiet_after[i]`: the line
// falls quiet after read i.
outcome receive(int command, const QList<QByteArray>& reads, const QList<bool>& quiet_after)
{
    reply_stream stream;
    outcome out;
    qsizetype consumed = 0;
    auto drain = [&] {
        for (;;) {
            const bool running = out.end_at < 0;
            const reply_piece piece = stream.next({command, false});
            if (piece.what == reply_piece::kind::none)
                return;
            const qsizetype at = consumed;
            consumed += piece.bytes.size();
            if (piece.what == reply_piece::kind::stray) {
                out.strays += running ? 1 : 0;
                continue;
            }
            const auto code = static_cast<unsigned char>(piece.bytes.at(0));
            switch (action_for(code, running, command, false)) {
            case reply_action::drop:
                ++out.dropped_frames;
                break;
            case reply_action::drop_all:
                consumed += stream.pending();
                stream.clear();
                return;
            case reply_action::handle:
                if (code == reply_code::end_of_run) {
                    if (running)
                        out.end_at = at;
                } else {
                    out.handled.append(piece.bytes);
                }
                break;
            }
        }
    };
    for (qsizetype i = 0; i < reads.size(); ++i) {
        stream.append(reads[i]);
        drain();
        if (quiet_after.value(i, i == reads.size() - 1)) {
            stream.line_quiet();
            drain();
        }
    }
    return out;
}

// What a run makes of the reads through the whole receive path, the link
// over the stream, with the clock moving as the window's timer moves it: the
// line falls quiet for `gap_ms` after a read that ends a burst, reads within
// a burst come a millisecond apart. `end_at` is how many bytes had arrived
// when the link handed on the end of run, since the link may hold an end
// until later bytes show whether it was one.
outcome receive_through_link(int command, const QList<QByteArray>& reads, const QList<bool>& quiet_after,
                             qint64 gap_ms)
{
    QList<link_play::step> steps;
    qint64 t = 100;
    for (qsizetype i = 0; i < reads.size(); ++i) {
        steps.append({t, reads[i]});
        t += quiet_after.value(i, false) ? gap_ms : 1;
    }
    reply_link link;
    outcome out;
    qsizetype received = 0;
    link.start_run(start_frame_of(command), {}, 600000.0, 0);
    auto drain = [&] {
        for (int guard = 0; guard < 10000; ++guard) {
            const link_report r = link.next({true, false});
            if (r.what == link_report::kind::none)
                return;
            if (r.what == link_report::kind::complete || r.what == link_report::kind::stopped) {
                if (out.end_at < 0)
                    out.end_at = received;
            } else if (r.what == link_report::kind::frame) {
                if (static_cast<unsigned char>(r.bytes.at(0)) == reply_code::end_of_run) {
                    if (out.end_at < 0)
                        out.end_at = received;
                    link.end_run();
                } else {
                    out.handled.append(r.bytes);
                }
            }
        }
        QFAIL("the link never stops reporting");
    };
    auto advance_to = [&](qint64 until) {
        for (int guard = 0; guard < 100000; ++guard) {
            const std::optional<qint64> d = link.next_deadline();
            if (!d || *d > until)
                return;
            link.elapse(*d);
            drain();
        }
        QFAIL("the link's deadlines never move on");
    };
    for (const link_play::step& s : steps) {
        advance_to(s.at);
        link.receive(s.bytes, s.at);
        received += s.bytes.size();
        drain();
    }
    advance_to(t + 60000);
    return out;
}

// An EIS sweep played through the link as the instrument and the window
// play it: the instrument measures the first frequency on the start frame,
// the window asks for the next entry after each point it takes (past the
// list: the request that ends the sweep), the link asks again for an answer
// that came damaged, and a request asked again is answered with the point
// measured afresh (`clean[k]`, whole). `bursts[k]`: the reads that carry
// answer k as the faulted line delivers them; the last burst is the end of
// run. `end_at` counts only the bytes of
// the bursts, so it is comparable to offsets in their stream.
outcome receive_sweep_through_link(const QList<QList<QByteArray>>& bursts, const QList<QByteArray>& clean,
                                   const QList<double>& frequencies, QRandomGenerator& rng)
{
    struct delivery {
        qint64 at;
        QByteArray bytes;
        bool counted;  // bytes of the faulted stream, not an answer asked again
    };
    std::vector<delivery> line;
    auto schedule = [&](qint64 from, const QList<QByteArray>& reads, bool counted) {
        qint64 t = from;
        for (const QByteArray& r : reads) {
            line.push_back({t, r, counted});
            t += 1 + rng.bounded(16);
        }
        return t;
    };
    auto split = [&](const QByteArray& frame) {
        QList<QByteArray> reads;
        for (qsizetype pos = 0; pos < frame.size();) {
            const qsizetype n = std::min<qsizetype>(1 + rng.bounded(40), frame.size() - pos);
            reads.append(frame.mid(pos, n));
            pos += n;
        }
        return reads;
    };
    const qsizetype points = clean.size();
    qsizetype delivered = 0;  // bursts put on the line
    // The instrument answers a request for entry k (k == points: a request
    // without a frequency, which ends the sweep).
    auto answer = [&](qsizetype k, qint64 now) {
        const qint64 measured = now + 1 + rng.bounded(200);
        if (k < delivered) {
            if (k < points)
                schedule(measured, split(clean[k]), false);
            return;
        }
        if (k >= bursts.size())
            return;
        schedule(measured, bursts[k], true);
        delivered = k + 1;
    };

    reply_link link;
    outcome out;
    qsizetype received = 0;
    qint64 now = 0;
    // The sweep starts at the stretch's first frequency.
    eis_start_values v;
    v.start_freq = frequencies.value(0, v.start_freq);
    v.end_freq = frequencies.value(frequencies.size() - 1, v.end_freq);
    v.n_freq = int(frequencies.size());
    link.start_run(eis_start_frame(v), frequencies, 600000.0, 0);
    auto drain = [&] {
        for (int guard = 0; guard < 10000; ++guard) {
            const link_report r = link.next({true, false});
            switch (r.what) {
            case link_report::kind::none: return;
            case link_report::kind::send:
                if (static_cast<unsigned char>(r.bytes.at(0)) == command_code::eis) {
                    answer(0, now);
                } else if (static_cast<unsigned char>(r.bytes.at(0)) == command_code::next_frequency) {
                    const float asked = read_float(r.bytes, 1);
                    for (qsizetype k = 0; k < points; ++k)
                        if (float(frequencies[k]) == asked)
                            answer(k, now);
                }
                break;
            case link_report::kind::complete:
            case link_report::kind::stopped:
            case link_report::kind::silent:
                if (out.end_at < 0 && r.what != link_report::kind::silent)
                    out.end_at = received;
                link.end_run();
                break;
            case link_report::kind::frame:
                if (static_cast<unsigned char>(r.bytes.at(0)) == reply_code::end_of_run) {
                    if (out.end_at < 0)
                        out.end_at = received;
                    link.end_run();
                } else {
                    // The window asks for the next entry, or past the list.
                    out.handled.append(r.bytes);
                    if (link.running())
                        answer(std::min(out.handled.size(), points), now);
                }
                break;
            }
        }
        QFAIL("the link never stops reporting");
    };
    drain();
    for (int guard = 0; guard < 100000 && link.run_active(); ++guard) {
        // The next thing to happen: bytes on the line or a deadline.
        std::sort(line.begin(), line.end(), [](const delivery& a, const delivery& b) { return a.at < b.at; });
        const std::optional<qint64> d = link.next_deadline();
        if (!line.empty() && (!d || line.front().at <= *d)) {
            const delivery next = line.front();
            line.erase(line.begin());
            now = next.at;
            link.receive(next.bytes, now);
            received += next.counted ? next.bytes.size() : 0;
        } else if (d) {
            now = *d;
            link.elapse(now);
        } else {
            break;  // nothing on the line and nothing waited for: the run hangs
        }
        drain();
    }
    return out;
}

QByteArray joined(const QList<QByteArray>& frames)
{
    QByteArray all;
    for (const QByteArray& f : frames)
        all += f;
    return all;
}

// The first data code of a run: the code a stray "run code" byte has.
unsigned char run_code(int command)
{
    return command == command_code::lia ? reply_code::lia : static_cast<unsigned char>(command);
}

// The frame of another technique than the run's.
unsigned char other_technique(int command)
{
    return command == command_code::eis ? reply_code::cv : reply_code::eis;
}

}  // namespace

void tst_reply_stream::codes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("known");
    for (int code : {0x00, 0x01, 0x02, 10, 13, 20, 30, 40, 50, 60, 0x6F, 0xFF})
        QTest::newRow(qPrintable(QString("0x%1").arg(code, 2, 16, QChar('0')))) << code << true;
    for (int code : {0x03, 0x04, 0x06, 70, 0x3F, 0x80, 0xFE})
        QTest::newRow(qPrintable(QString("0x%1").arg(code, 2, 16, QChar('0')))) << code << false;
}

void tst_reply_stream::codes()
{
    QFETCH(int, code);
    QFETCH(bool, known);
    QCOMPARE(is_reply_code(static_cast<unsigned char>(code)), known);
}

// Short streams in hexadecimal: the pieces that come out once the line has
// fallen quiet, as "f" for a handled frame, "d" for a frame dropped whole
// and "s" for a stray byte, in order.
void tst_reply_stream::pieces_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("run");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("pieces");
    QTest::addColumn<int>("left");  // bytes that wait for the rest of a frame
    const QByteArray ampero = make_reply_frame(reply_code::ampero, 0.25f, 100.0f);
    const QByteArray cv = make_reply_frame(reply_code::cv, 0.0123f, 250.0f);
    // A potentiometry point, 999 mV at 5 ms.
    const QByteArray potentio = QByteArray::fromHex("3c00c07944 0000a040 00000000 00000000");
    QTest::newRow("a frame") << ampero << 40 << true << "f" << 0;
    QTest::newRow("five stray bytes, then a frame") << QByteArray::fromHex("0102030405") + ampero << 40 << true
                                                     << "sssssf" << 0;
    QTest::newRow("potentiometry point during CV, dropped whole") << potentio + cv << 20 << true << "df" << 0;
    QTest::newRow("the same point during potentiometry") << potentio << 60 << true << "f" << 0;
    QTest::newRow("the end of a cut CV frame, then the end of run")
        << QByteArray::fromHex("0000803f 0000c842") + end_frame << 20 << true << "ssssssssf" << 0;
    QTest::newRow("a cut boot-loader identity") << QByteArray::fromHex("00010203") << 40 << true << "" << 4;
    QTest::newRow("a stray 0xFF behind the last frame") << cv + QByteArray::fromHex("ff") << 20 << true << "f" << 1;
    QTest::newRow("a stray 0xFF in front of a frame") << QByteArray::fromHex("ff") + cv << 20 << true << "sf" << 0;
    QTest::newRow("a stray CV code in front of a frame") << QByteArray::fromHex("14") + cv << 20 << true << "sf" << 0;
    QTest::newRow("a stray byte that is no code") << cv + QByteArray::fromHex("3f") + cv << 20 << true << "fsf" << 0;
    // The boot loader's identity outside a run is handled, data is dropped
    // with everything behind it.
    QTest::newRow("boot-loader identity outside a run")
        << QByteArray::fromHex("00 070707070707070707070707 02 04 09 00") << 20 << false << "f" << 0;
    QTest::newRow("data outside a run") << cv + end_frame << 20 << false << "d" << 0;
    // What is left of a CV frame after a Stop (its last eight bytes, zeros)
    // is no boot loader.
    QTest::newRow("the tail of a CV frame after a Stop")
        << QByteArray(8, '\0') + end_frame << 20 << false << "ssssssssf" << 0;
}

void tst_reply_stream::pieces()
{
    QFETCH(QByteArray, received);
    QFETCH(int, run);
    QFETCH(bool, running);
    QFETCH(QString, pieces);
    QFETCH(int, left);
    reply_stream stream;
    stream.append(received);
    stream.line_quiet();
    QString got;
    for (;;) {
        const reply_piece piece = stream.next({run, false});
        if (piece.what == reply_piece::kind::none)
            break;
        if (piece.what == reply_piece::kind::stray) {
            QCOMPARE(piece.bytes.size(), 1);
            got += 's';
            continue;
        }
        QCOMPARE(piece.bytes.size(), reply_frame_size);
        const reply_action action = action_for(static_cast<unsigned char>(piece.bytes.at(0)), running, run, false);
        got += action == reply_action::handle ? 'f' : 'd';
        if (action == reply_action::drop_all)
            stream.clear();
    }
    QCOMPARE(got, pieces);
    QCOMPARE(stream.pending(), left);
}

void tst_reply_stream::a_lone_frame_waits_for_the_quiet_line()
{
    const QByteArray frame = make_reply_frame(reply_code::ampero, 0.25f, 100.0f);
    reply_stream stream;
    stream.append(frame.left(16));
    QCOMPARE(stream.next({command_code::ampero, false}).what, reply_piece::kind::none);
    stream.append(frame.right(1));
    // Whole, but a stray byte in front of it would look the same until the
    // next byte comes: it waits.
    QCOMPARE(stream.next({command_code::ampero, false}).what, reply_piece::kind::none);
    QCOMPARE(stream.pending(), 17);
    stream.line_quiet();
    QVERIFY(stream.is_quiet());
    const reply_piece piece = stream.next({command_code::ampero, false});
    QCOMPARE(piece.what, reply_piece::kind::frame);
    QCOMPARE(piece.bytes, frame);
    QCOMPARE(stream.next({command_code::ampero, false}).what, reply_piece::kind::none);
    // New bytes end the quiet.
    stream.append(frame.left(1));
    QVERIFY(!stream.is_quiet());
}

void tst_reply_stream::a_steady_stream_never_waits_for_the_quiet_line()
{
    for (const technique& t : techniques) {
        const QList<QByteArray> frames = run_frames(t.command, 40);
        QVERIFY(frames.size() >= 20);
        reply_stream stream;
        int taken = 0;
        // Frame by frame, without a quiet line: each is taken as soon as the
        // three behind it have arrived.
        for (qsizetype i = 0; i < frames.size(); ++i) {
            stream.append(frames[i]);
            for (;;) {
                const reply_piece piece = stream.next({t.command, false});
                if (piece.what == reply_piece::kind::none)
                    break;
                QVERIFY2(piece.what == reply_piece::kind::frame, t.name);
                QCOMPARE(piece.bytes, frames[taken]);
                ++taken;
            }
            QVERIFY2(taken == std::max<qsizetype>(0, i - 2),
                     qPrintable(QString("%1: %2 of %3 taken").arg(t.name).arg(taken).arg(i + 1)));
        }
        // The last three when the line falls quiet.
        stream.line_quiet();
        for (qsizetype i = frames.size() - 3; i < frames.size(); ++i)
            QCOMPARE(stream.next({t.command, false}).bytes, frames[i]);
        QCOMPARE(stream.pending(), 0);
    }
}

void tst_reply_stream::a_fragment_waits_for_its_rest()
{
    const QByteArray frame = make_reply_frame(reply_code::cv, 0.0123f, 250.0f);
    reply_stream stream;
    stream.append(frame + frame.left(9));
    stream.line_quiet();
    QCOMPARE(stream.next({command_code::cv, false}).bytes, frame);
    QCOMPARE(stream.next({command_code::cv, false}).what, reply_piece::kind::none);
    QCOMPARE(stream.pending(), 9);
    // The rest comes late: the frame is whole.
    stream.append(frame.mid(9));
    stream.line_quiet();
    QCOMPARE(stream.next({command_code::cv, false}).bytes, frame);
    QCOMPARE(stream.pending(), 0);
}

void tst_reply_stream::a_fragment_whose_rest_never_comes_is_dropped()
{
    const QByteArray first = make_reply_frame(reply_code::cv, 0.0123f, 250.0f);
    const QByteArray next = make_reply_frame(reply_code::cv, 0.0125f, 251.0f);
    reply_stream stream;
    stream.append(first.left(9));
    stream.line_quiet();
    QCOMPARE(stream.next({command_code::cv, false}).what, reply_piece::kind::none);
    // The next frame comes instead of the rest.
    stream.append(next);
    stream.line_quiet();
    for (int i = 0; i < 9; ++i) {
        const reply_piece piece = stream.next({command_code::cv, false});
        QCOMPARE(piece.what, reply_piece::kind::stray);
        QCOMPARE(piece.bytes, first.mid(i, 1));
    }
    QCOMPARE(stream.next({command_code::cv, false}).bytes, next);
    QCOMPARE(stream.pending(), 0);
}

// Each technique's run over a line with one fault between or in its frames.
// The run's frames F1 to F4 and its end-of-run frame arrive either in one
// burst or each in a burst of its own (the line quiet after each, as the
// instrument sends a slow run). The fault sits either inside a read or at
// the end of one, the rest of the stream following in the next read without
// a pause; only a frame that breaks off is followed by a pause (the
// instrument stopped in the middle of it).
void tst_reply_stream::noisy_runs_data()
{
    QTest::addColumn<int>("run");
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<bool>>("quiet_after");
    QTest::addColumn<QList<int>>("kept");  // which of F1 to F4 the run keeps, in order
    QTest::addColumn<bool>("ended");       // the end-of-run frame ended the run

    struct fault {
        const char* name;
        // The frames before the fault, the fault's bytes, and what follows,
        // from the clean frames F[0..3] of a run and its command.
        std::function<QByteArray(const QList<QByteArray>&, int)> bytes;
        int before;           // frames in front of the fault
        QList<int> after;     // frames behind it (4 is the end of run)
        bool pause;           // the line falls quiet right after the fault
        QList<int> kept;
        bool ended;
    };
    const QByteArray ff(1, char(0xFF));
    const QList<fault> faults = {
        {"stray 0xFF", [&](const QList<QByteArray>&, int) { return ff; }, 2, {2, 3, 4}, false, {0, 1, 2, 3}, true},
        {"stray run code", [](const QList<QByteArray>&, int run) { return QByteArray(1, char(run_code(run))); }, 2,
         {2, 3, 4}, false, {0, 1, 2, 3}, true},
        {"lost payload byte", [](const QList<QByteArray>& f, int) { return QByteArray(f[2]).remove(6, 1); }, 2,
         {3, 4}, false, {0, 1, 3}, true},
        {"lost code byte", [](const QList<QByteArray>& f, int) { return f[2].mid(1); }, 2, {3, 4}, false, {0, 1, 3},
         true},
        {"foreign 0x01 frame",
         [](const QList<QByteArray>&, int run) { return vqx::foreign_reply_holding(0x01, run_code(run)); }, 2,
         {2, 3, 4}, false, {0, 1, 2, 3}, true},
        {"foreign 0x6F frame",
         [](const QList<QByteArray>&, int run) { return vqx::foreign_reply_holding(0x6F, run_code(run)); }, 2,
         {2, 3, 4}, false, {0, 1, 2, 3}, true},
        {"frame of another technique",
         [](const QList<QByteArray>&, int run) {
             return vqx::foreign_reply_holding(other_technique(run), run_code(run));
         },
         2, {2, 3, 4}, false, {0, 1, 2, 3}, true},
        // A frame that breaks off five bytes in. Where the frame before it
        // happens to hold an expected code just as many bytes from its end,
        // its tail and the fragment read as a whole frame in step with what
        // follows, and nothing on the line tells the two readings apart.
        {"cut frame, then the run goes on", [](const QList<QByteArray>& f, int) { return f[2].left(5); }, 2, {3, 4},
         true, {0, 1, 3}, true},
        {"cut frame, then silence", [](const QList<QByteArray>& f, int) { return f[3].left(5); }, 3, {}, true,
         {0, 1, 2}, false},
        {"stray 0xFF, then silence", [&](const QList<QByteArray>&, int) { return ff; }, 4, {}, false,
         {0, 1, 2, 3}, false},
    };

    for (const technique& t : techniques) {
        QList<QByteArray> frames = run_frames(t.command, 4);
        frames.append(end_frame);
        for (const fault& fl : faults) {
            const QList<QByteArray> before = frames.first(fl.before);
            const QByteArray bad = fl.bytes(frames, t.command);
            QList<QByteArray> after;
            for (int k : fl.after)
                after.append(frames[k]);
            for (bool at_read_end : {false, true}) {
                if (at_read_end && after.isEmpty() && !fl.pause)
                    continue;  // nothing follows the fault
                for (bool burst_per_frame : {false, true}) {
                    QList<QByteArray> reads;
                    QList<bool> quiet;
                    auto add = [&](const QByteArray& bytes, bool quiet_after) {
                        reads.append(bytes);
                        quiet.append(quiet_after);
                    };
                    if (burst_per_frame) {
                        if (at_read_end && fl.pause)
                            continue;  // the same as mid-stream
                        // Each frame comes alone; a fault of a byte or two
                        // comes with the frame in front of it.
                        for (qsizetype i = 0; i + 1 < before.size(); ++i)
                            add(before[i], true);
                        if (bad.size() < 3 && !before.isEmpty()) {
                            add(before.last() + bad, !at_read_end || after.isEmpty());
                        } else {
                            if (!before.isEmpty())
                                add(before.last(), true);
                            add(bad, fl.pause || !at_read_end || after.isEmpty());
                        }
                        for (const QByteArray& a : after)
                            add(a, true);
                    } else if (fl.pause) {
                        if (at_read_end) {
                            add(joined(before), false);
                            add(bad, true);
                        } else {
                            add(joined(before) + bad, true);
                        }
                        if (!after.isEmpty())
                            add(joined(after), true);
                    } else if (at_read_end) {
                        add(joined(before) + bad, false);
                        add(joined(after), true);
                    } else {
                        add(joined(before) + bad + joined(after), true);
                    }
                    QTest::newRow(qPrintable(QString("%1, %2, %3, %4")
                                                 .arg(t.name, fl.name,
                                                      at_read_end ? "at the end of a read" : "mid-stream",
                                                      burst_per_frame ? "a burst per frame" : "one burst")))
                        << t.command << reads << quiet << fl.kept << fl.ended;
                }
            }
        }
    }
}

void tst_reply_stream::noisy_runs()
{
    QFETCH(int, run);
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<bool>, quiet_after);
    QFETCH(QList<int>, kept);
    QFETCH(bool, ended);
    const QList<QByteArray> frames = run_frames(run, 4);
    QList<QByteArray> expected;
    for (int k : kept)
        expected.append(frames[k]);
    const outcome out = receive(run, reads, quiet_after);
    QCOMPARE(out.handled, expected);
    QCOMPARE(out.end_at >= 0, ended);
    if (ended)
        QCOMPARE(out.end_at, joined(reads).size() - reply_frame_size);
}

// Whole emulated runs of every technique, each with one byte lost or added
// at a random place, delivered in bursts of random length and reads cut at
// random places; seeded, so every run of the test sees the same faults. No
// run may end before its last point, no point may be lost but the one whose
// frame the fault hit, and only that frame may be stored changed (a byte
// added inside a frame can leave 17 bytes that still read as it).
void tst_reply_stream::soak_one_byte_lost_or_added_in_1000_runs()
{
    QRandomGenerator rng(20260514);
    constexpr int runs = 1000;
    int ended_early = 0;      // the end of run taken before a point the fault did not hit
    int end_missed = 0;       // no end of run taken though the fault did not hit it
    int end_hit = 0;          // the fault hit the end-of-run frame: the run goes on until Stop
    int lost_beyond_hit = 0;  // points lost that the fault did not hit
    int hit_lost = 0;         // points whose frame the fault hit, not stored
    int hit_changed = 0;      // ... stored with a byte lost or added
    int changed_beyond_hit = 0;
    int points = 0;

    const QList<double> sweep = sweep_frequencies(100000.0, 10.0, 41, frequency_distribution::logarithmic);
    QList<QList<QByteArray>> recorded;
    for (const technique& t : techniques)
        recorded.append(run_frames(t.command, 400));

    for (int n = 0; n < runs; ++n) {
        const int which = n % int(std::size(techniques));
        const int command = techniques[which].command;
        // A different stretch of the run each time.
        const QList<QByteArray>& all = recorded[which];
        const qsizetype count = std::min<qsizetype>(all.size(), 5 + rng.bounded(60));
        const int first = rng.bounded(int(all.size() - count + 1));
        const QList<QByteArray> frames = all.mid(first, count);
        points += int(frames.size());

        QByteArray stream = joined(frames) + end_frame;
        // Frame boundaries, where the line may fall quiet between bursts.
        QList<qsizetype> boundaries;
        for (qsizetype i = 1; i <= frames.size(); ++i)
            boundaries.append(i * reply_frame_size);

        const bool lose = rng.bounded(2) == 0;
        const qsizetype at = rng.bounded(int(stream.size() + (lose ? 0 : 1)));
        // The frame the fault is in; a byte added between two frames hits none.
        const qsizetype hit = lose || at % reply_frame_size != 0 ? at / reply_frame_size : -1;
        // A byte added between two frames comes with the frame in front of
        // it or with the one behind it.
        const bool with_the_frame_before = rng.bounded(2) == 0;
        if (lose) {
            stream.remove(at, 1);
        } else {
            // Half of the added bytes are reply codes, the worst kind.
            static const QByteArray codes = QByteArray::fromHex("000102 0a0d141e28323c 6fff");
            stream.insert(at, rng.bounded(2) ? codes[rng.bounded(int(codes.size()))] : char(rng.bounded(256)));
        }
        // Where frame i starts in the faulted stream.
        auto start_of = [&](qsizetype i) {
            const qsizetype clean = i * reply_frame_size;
            if (lose)
                return clean - (at < clean ? 1 : 0);
            return clean + (at < clean || (at == clean && (with_the_frame_before || i == 0)) ? 1 : 0);
        };
        for (qsizetype i = 0; i < boundaries.size(); ++i)
            boundaries[i] = start_of(i + 1);

        // Bursts of 1 to 8 frames; reads of random length within a burst.
        QList<QByteArray> reads;
        QList<bool> quiet;
        qsizetype from = 0;
        while (from < stream.size()) {
            qsizetype to = stream.size();
            // An EIS point answers its own request: one at a time.
            const int frames_in_burst = command == command_code::eis ? 1 : 1 + rng.bounded(8);
            const auto next = std::upper_bound(boundaries.cbegin(), boundaries.cend(), from);
            if (std::distance(next, boundaries.cend()) >= frames_in_burst)
                to = *(next + frames_in_burst - 1);
            while (from < to) {
                const qsizetype len = std::min<qsizetype>(to - from, 1 + rng.bounded(40));
                reads.append(stream.mid(from, len));
                quiet.append(false);
                from += len;
            }
            quiet.last() = true;
        }

        // The stream alone cannot tell an end of run from a point with a
        // byte added behind its code while the line is quiet behind it: the
        // bytes that come next tell, so the run is judged by what the link
        // hands on. An EIS point answers the link's request for it.
        outcome out;
        if (command == command_code::eis) {
            QList<QList<QByteArray>> bursts(1);
            for (qsizetype i = 0; i < reads.size(); ++i) {
                bursts.last().append(reads[i]);
                if (quiet[i] && i + 1 < reads.size())
                    bursts.append(QList<QByteArray>());
            }
            out = receive_sweep_through_link(bursts, frames, sweep.mid(first, count), rng);
        } else {
            out = receive_through_link(command, reads, quiet, 100);
        }

        qsizetype last_unhit = -1;  // where the last point the fault did not hit ends
        for (qsizetype i = frames.size() - 1; i >= 0 && last_unhit < 0; --i)
            if (i != hit)
                last_unhit = start_of(i) + reply_frame_size;
        if (out.end_at >= 0 && out.end_at < last_unhit)
            ++ended_early;
        if (out.end_at < 0)
            ++(hit == frames.size() ? end_hit : end_missed);
        for (qsizetype i = 0; i < frames.size(); ++i) {
            if (out.handled.contains(frames[i]))
                continue;
            ++(i == hit ? hit_lost : lost_beyond_hit);
        }
        int changed = 0;
        for (const QByteArray& h : out.handled)
            changed += frames.contains(h) ? 0 : 1;
        const bool hit_a_point = hit >= 0 && hit < frames.size();
        hit_changed += std::min(changed, hit_a_point ? 1 : 0);
        changed_beyond_hit += std::max(0, changed - (hit_a_point ? 1 : 0));
    }
    qInfo().noquote() << QString("%1 runs, %2 points: %3 ended early, %4 ends missed, %5 ends hit (the run goes on "
                                 "until Stop); %6 points lost and %7 changed beyond the frame hit; the frame hit "
                                 "lost %8 times, stored changed %9 times")
                             .arg(runs)
                             .arg(points)
                             .arg(ended_early)
                             .arg(end_missed)
                             .arg(end_hit)
                             .arg(lost_beyond_hit)
                             .arg(changed_beyond_hit)
                             .arg(hit_lost)
                             .arg(hit_changed);
    QCOMPARE(ended_early, 0);
    QCOMPARE(end_missed, 0);
    QCOMPARE(lost_beyond_hit, 0);
    QCOMPARE(changed_beyond_hit, 0);
}

ONDV_TEST_GUILESS_MAIN(tst_reply_stream)
#include "tst_reply_stream.moc"
