#pragma once
// The link's policy in one object, without port, timer or window: it cuts
// the received bytes into frames, keeps a run's data frames that can be the
// run's own and drops the rest as damaged, asks again for an EIS point that
// is overdue, and ends a run whose instrument has fallen silent.
//
// The caller hands it the bytes as the port delivers them and the time on a
// monotonic clock in ms, calls `elapse` when `next_deadline` comes, and acts
// on each report that `next` gives: a frame to hand to its handler, bytes to
// write to the port, or the news that the run's instrument fell silent.
// Tests drive it with bytes and a clock of their own.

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
        none,    // nothing to do until more bytes arrive or the clock moves
        frame,   // hand this whole frame to its handler (data, end of run, device information)
        send,    // write these bytes to the port
        silent,  // the run's instrument has fallen silent: the run is over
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

    // How long the link waits for the instrument. Tests of a whole window
    // shorten them; the program keeps the defaults.
    struct timing {
        // Beyond an EIS point's own measuring time before it is asked for
        // again, and how often it is asked for before the sweep counts as
        // silent.
        qint64 eis_margin_ms = 2000;
        int eis_re_asks = 2;
        // After the last point of a sweep, how long the end of run may take.
        qint64 eis_end_ms = 5000;
        // A timed run that has gone past its expected length by this much
        // plus a quarter of its length, with the line quiet for
        // end_silence_ms, is silent.
        qint64 timed_end_margin_ms = 10000;
        qint64 end_silence_ms = 3000;
    };
    void set_timing(const timing& t) { waits = t; }
    const timing& timings() const { return waits; }

    // A run has started with this start frame at `now`. `freq_list`: an EIS
    // sweep's frequencies (entry 0 measured without being asked); `run_ms`:
    // a timed run's expected length, 0 when unknown.
    void start_run(const QByteArray& start_frame, const QList<double>& freq_list, double run_ms, qint64 now);
    // The run is over, however it ended. Its frames still on their way are
    // cut as frames of its kind and dropped.
    void end_run();
    bool run_active() const { return active; }
    // The command of the run in progress, or else of the last run; 0 before any.
    int run_command() const { return command; }
    // The data frames of that run handed on to their handlers.
    qint64 run_data_frames() const { return data_frames; }

    // Forgets every byte received and not yet cut (a reopened port).
    void clear();
    // Bytes as they arrive, at `now`.
    void receive(QByteArrayView bytes, qint64 now);
    // The clock has moved on to `now`: a long quiet decides what waits, an
    // overdue EIS point is asked for again, a silent run ends.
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
    std::optional<float> asked_frequency() const;
    qint64 eis_deadline() const;
    qint64 timed_deadline() const;
    bool within_scan(unsigned char code, float potential) const;
    void accept(unsigned char code, const QByteArray& frame);
    // Decides the held frame: dropped when the stray bytes behind it tell of
    // a byte added to or lost from it, else handed on.
    std::optional<link_report> release_held();

    reply_stream stream;
    timing waits;
    std::deque<link_report> queued;
    bool active = false;
    int command = 0;
    const technique_row* run = nullptr;  // the catalogue's row of `command`
    QByteArray start;
    QList<double> frequencies;
    int eis_answers = 0;        // EIS points taken in this sweep
    qint64 asked_at = 0;        // when the frequency now awaited was asked for
    int re_asks = 0;            // how often it has been asked for again
    qint64 started_at = 0;
    double expected_ms = 0.0;
    qint64 last_byte_at = 0;
    // ms, the newest point's time on each of the run's clocks
    std::array<double, static_cast<std::size_t>(run_clock::count)> last_time{};
    qint64 dropped_bytes = 0;
    qint64 damaged_frames = 0;
    qint64 data_frames = 0;
    // A data frame with stray bytes right behind it waits until they end.
    QByteArray held;
    int strays_behind_held = 0;
};

// How long the instrument takes to measure an EIS point at `frequency_hz`
// with `cycles` from the start frame: a few periods of the frequency, at
// least 50 ms, longer for the more precise modes.
double eis_measuring_ms(double frequency_hz, double cycles);
