#pragma once
// The link's policy in one object, without port, timer or window: it cuts
// the received bytes into frames, keeps a run's data frames and drops only
// those the bytes show damaged, asks again for an EIS point whose answer
// came damaged or broke off, finishes a sweep whose instrument sends no end
// of run, takes the frames still on their way after a Stop, and ends a run
// whose instrument has fallen silent for far longer than the run explains.
//
// The caller hands it the bytes as the port delivers them and the time on a
// monotonic clock in ms, calls `elapse` when `next_deadline` comes, and acts
// on each report that `next` gives: a frame to hand to its handler, bytes to
// write to the port, or the news that the run is over.
// Tests drive it with bytes and a clock of their own.
//
// What it drops, and why (the instrument is bound only by its frames: their
// codes, layouts, units and orders; its timing and the fields nobody reads
// are its own):
// - bytes that fit no frame of the run where the alignment breaks (stray
//   bytes, what is left of a frame that lost a byte or broke off), and a
//   frame whose own bytes and the slip behind it are a frame with a byte
//   added: its read fields do not fit between its neighbours';
// - a data frame of a code the run does not send;
// - a data frame whose read fields hold what no instrument sends: a value
//   that is not finite, an EIS frequency of 0 or below, a negative |Z|, a
//   phase beyond a full turn, a time below 0 or far beyond twice the run's
//   length past the latest point (one such frame alone; when the next one
//   follows it a little later on the same clock, the run's clock moves
//   there and the run goes on from it), a potential far outside the run's
//   scan;
// - during a run, a boot-loader or device-information frame nobody asked
//   for: its bytes are read as stray bytes, not as a frame;
// - an EIS point that answers no frequency asked now: a second answer to a
//   request asked again, or one that belongs to another entry of the list;
// - after the run, anything of it that is still on the line.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <array>
#include <deque>
#include <optional>

#include "instrument/frames.h"
#include "store/techniques.h"

// What the link asks its owner to do.
struct link_report {
    enum class kind {
        none,      // nothing to do until more bytes arrive or the clock moves
        frame,     // hand this whole frame to its handler (data, end of run, device information)
        send,      // write these bytes to the port
        silent,    // the run's instrument has fallen silent: the run is over
        complete,  // the sweep is whole and no end of run came: end it as the instrument would
        stopped,   // the frames on their way at Stop have come: the stopped run is over
    };
    kind what = kind::none;
    QByteArray bytes;
};

// What the owner knows that the link does not.
struct link_gate {
    bool instrument_ready = true;    // an instrument is present (Start is enabled)
    bool device_info_asked = false;  // a device-information request waits for its answer
};

class reply_link final : public reply_judge {
public:
    // A USB serial adapter holds bytes back for up to 16 ms and now and then
    // splits a frame 25 ms apart; a quiet this long is no adapter's doing.
    static constexpr qint64 settle_ms = 120;

    // How long the link waits. Tests of a whole window shorten them; the
    // program keeps the defaults.
    struct timing {
        // An EIS answer that came damaged or broke off is asked for again
        // once the line has been quiet this long, at most this often.
        qint64 eis_margin_ms = 2000;
        int eis_re_asks = 2;
        // After the last point of a sweep, how long the end of run may take
        // before the sweep is finished without it.
        qint64 eis_end_ms = 3000;
        // The least silence that ends a sweep, beyond twice what the
        // awaited point's settings explain.
        qint64 eis_silence_ms = 30000;
        // A timed run that has gone past its expected length by this much
        // plus a quarter of its length, with the line quiet for
        // end_silence_ms, is silent.
        qint64 timed_end_margin_ms = 10000;
        qint64 end_silence_ms = 3000;
        // After Stop, how long the frames still on their way may take.
        qint64 stop_grace_ms = 1500;
    };
    void set_timing(const timing& t) { waits = t; }
    const timing& timings() const { return waits; }

    // A run has started with this start frame at `now`. `freq_list`: an EIS
    // sweep's frequencies (entry 0 measured without being asked); `run_ms`:
    // a timed run's expected length, 0 when unknown. The link writes the
    // start frame itself (a `send` report), at once, or, when a stopped run's
    // last frames may still be on the line, once they have passed: they
    // are dropped and never taken for the new run's.
    void start_run(const QByteArray& start_frame, const QList<double>& freq_list, double run_ms, qint64 now);
    // The user stopped the run at `now` (the stop frame goes out now): the
    // run's frames already on their way are still taken, until its end of
    // run or a short grace, then a `stopped` report ends it.
    void stop_run(qint64 now);
    // The run is over, however it ended. Its frames still on their way are
    // cut as frames of its kind and dropped.
    void end_run();
    // A run is receiving: in progress, or stopped and taking its last frames.
    bool run_active() const { return phase != run_phase::idle; }
    // A run is in progress and not stopped.
    bool running() const { return phase == run_phase::running; }
    // A run was stopped and takes the frames still on their way.
    bool stopping() const { return phase == run_phase::stopping; }
    // The command of the run in progress, or else of the last run; 0 before any.
    int run_command() const { return command; }
    // The data frames of that run handed on to their handlers.
    qint64 run_data_frames() const { return data_frames; }
    // The EIS points of the sweep taken so far, which is the index in its
    // frequency list of the next frequency to ask for. The link counts them
    // as it hands them on; its owner reads this one count and sets it back
    // to 0 when a sweep begins.
    int& sweep_position() { return eis_answers; }

    // Forgets every byte received and not yet cut (a reopened port).
    void clear();
    // Bytes as they arrive, at `now`.
    void receive(QByteArrayView bytes, qint64 now);
    // The clock has moved on to `now`: a long quiet decides what waits, a
    // damaged EIS answer is asked for again, a whole sweep is finished, a
    // stopped run's grace ends, a silent run ends.
    void elapse(qint64 now);
    // The next thing to do; call until it says none. The gate is read afresh
    // for each report, as a handler may change it.
    link_report next(const link_gate& gate);
    // When `elapse` must be called next; none while nothing waits for time.
    std::optional<qint64> next_deadline() const;

    // Bytes received during a run that were no frame it could use, and the
    // run's frames dropped as damaged; both since the last take.
    qint64 take_dropped_bytes();
    qint64 take_damaged_frames();
    qsizetype pending() const { return stream.pending(); }

    frame_content judge(QByteArrayView frame) const override;

private:
    enum class run_phase { idle, running, stopping };

    std::optional<float> asked_frequency() const;
    bool answers_asked(float f) const;
    // The fields a handler reads hold what an instrument can send.
    bool sound(QByteArrayView frame) const;
    bool sweep_done() const;
    qint64 eis_silence_deadline() const;
    qint64 eis_re_ask_deadline() const;
    qint64 timed_deadline() const;
    qint64 stop_deadline() const;
    qint64 start_hold_deadline() const;
    qint64 suspect_end_deadline() const;
    bool within_scan(unsigned char code, float potential) const;
    bool fits_neighbours(const QByteArray& frame, const QByteArray& after) const;
    // The data points a timed run's parameters give, at the least; none
    // where they do not fix a count (CV: the instrument picks its step).
    std::optional<qint64> points_given() const;
    // The bytes left waiting on a quiet line are an end of run cut short:
    // several 0xFF bytes where a frame starts, nothing behind them, and the
    // run's points all in. When they are taken as the end.
    bool cut_end_waits() const;
    qint64 cut_end_deadline() const;
    bool fits_one_neighbour(const QByteArray& frame, const QByteArray& neighbour) const;
    void accept(unsigned char code, const QByteArray& frame);
    void drop_bytes(qint64 n);
    void release_start(qint64 now);
    // Decides the held frame with what stands behind it (`after`: the next
    // frame, or none): dropped when it and the slip behind it are a frame
    // with a byte added, else handed on.
    std::optional<link_report> release_held(const QByteArray& after);

    reply_stream stream;
    timing waits;
    std::deque<link_report> queued;
    run_phase phase = run_phase::idle;
    int command = 0;
    const technique_row* run = nullptr;  // the catalogue's row of `command`
    QByteArray start;
    QList<double> frequencies;
    int eis_answers = 0;         // EIS points taken in this sweep
    qint64 asked_at = 0;         // when the frequency now awaited was asked for
    int re_asks = 0;             // how often it has been asked for again
    bool answer_damaged = false; // bytes of the awaited answer came and were dropped
    qint64 started_at = 0;
    double expected_ms = 0.0;
    qint64 last_byte_at = 0;
    qint64 stopped_at = 0;
    bool tail_may_come = false;  // a stopped run's last frames may still be on the line
    // A start frame held back while a stopped run's last frames may still
    // come, and since when.
    QByteArray held_start;
    qint64 start_asked_at = 0;
    qint64 dropped_bytes = 0;
    qint64 damaged_frames = 0;
    qint64 data_frames = 0;
    // The last data frame handed on: a held frame's neighbour before it.
    QByteArray last_taken;
    // The latest time a data frame of the run has carried (ms), -1 before
    // the first: where the instrument's clock stands.
    double clock_top = -1.0;
    // The time of the last frame dropped for lying far beyond clock_top, -1
    // for none. A frame just after it on the same clock shows that the one
    // that set clock_top was the damaged one: the run's clock stands there.
    double beyond_top = -1.0;
    bool beyond_clock(QByteArrayView frame) const;
    // A data frame with stray bytes right behind it waits until they end.
    QByteArray held;
    int strays_behind_held = 0;
    QByteArray first_stray_behind_held;
    bool held_after_strays = false;  // it came right behind stray bytes, on the other clock
    int strays_since_frame = 0;  // stray bytes since the last whole frame
    // An end of run that came right behind stray bytes in mid-sweep, or
    // during a run of another technique: the end, or a point with a byte
    // added behind its code. Outside EIS it is handed on once no point has
    // come for a few of the run's point intervals (`suspect_due`).
    QByteArray suspect_end;
    qint64 suspect_at = 0;
    bool suspect_due = false;
    // The line ended with an end of run cut short (cut_end_waits): the
    // bytes in front of it are read as they are, and what is left of it is
    // handed on as the end once the frame held in front of it is decided.
    bool line_ended = false;
    bool cut_end = false;
    // The run's points that count towards points_given (the lock-in's
    // open-circuit reading does not).
    qint64 run_points = 0;
    // How many 0xFF bytes in a row end the bytes cut off the stream so far.
    qsizetype ff_run = 0;
    // When the last data frame of the run came, and the longest wait
    // between two of them.
    qint64 last_point_at = -1;
    qint64 point_gap = 0;
};

// How long the instrument takes to measure an EIS point at `frequency_hz`
// with `cycles` from the start frame, in the emulated instrument's model
// (a few periods of the frequency, at least 50 ms, longer for the more
// precise modes). The link does not time anything by it.
double eis_measuring_ms(double frequency_hz, double cycles);
