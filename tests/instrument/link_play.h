#pragma once
// Drives a reply_link through one run without port, timer or window: bytes
// go in at the moments a sequence gives, the clock moves from deadline to
// deadline as the window's timer would, and every report is acted on as the
// main window acts on it.

#include <QtTest>

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>

#include "instrument/frames.h"
#include "instrument/reply_link.h"

namespace link_play {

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
    int finished = 0;          // runs ended without an end of run, as a normal end
    qint64 silent_at = -1;
    qint64 over_at = -1;       // when the run ended, however it ended
    qint64 damaged = 0;
};

// Plays `steps` through a link that runs `start` (with `freqs`, an EIS
// sweep's list, and `run_ms`, a timed run's length), up to `until`.
inline outcome play(const QByteArray& start, const QList<double>& freqs, double run_ms, const QList<step>& steps,
                    qint64 until)
{
    reply_link link;
    outcome out;
    link.start_run(start, freqs, run_ms, 0);
    auto drain = [&](qint64 now) {
        for (int guard = 0; guard < 10000; ++guard) {
            const link_report r = link.next({true, false});
            switch (r.what) {
            case link_report::kind::none: return;
            case link_report::kind::send:
                if (static_cast<unsigned char>(r.bytes.at(0)) == command_code::next_frequency)
                    ++out.re_asks;
                break;
            case link_report::kind::silent:
                ++out.silent;
                out.silent_at = now;
                out.over_at = now;
                break;
            case link_report::kind::complete:
            case link_report::kind::stopped:
                ++out.finished;
                out.over_at = now;
                break;
            case link_report::kind::frame:
                if (static_cast<unsigned char>(r.bytes.at(0)) == reply_code::end_of_run) {
                    ++out.ends;
                    out.over_at = now;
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
        for (int guard = 0; guard < 100000; ++guard) {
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

// A stream cut as a USB adapter cuts it: reads of 1 to 62 bytes, most 1 or
// 16 ms apart, now and then 5 to 25 ms.
inline QList<step> usb_delivery(const QByteArray& bytes, quint32 seed, qint64 from)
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

// Frames as hex text: a difference shows which frame and which bytes.
inline QStringList hex_list(const QList<QByteArray>& frames)
{
    QStringList out;
    for (const QByteArray& f : frames)
        out.append(QString::fromLatin1(f.toHex(' ')));
    return out;
}

}  // namespace link_play
