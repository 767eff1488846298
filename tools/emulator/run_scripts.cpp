#include "run_scripts.h"

#include "cell_models.h"
#include "instrument/frames.h"
#include "vqx_emulator.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

namespace vqx {

namespace {

using steady = std::chrono::steady_clock;

// Longest run of frames sent in one go when they are all due; the emulator
// reads the host's frames (a stop, say) between two batches.
constexpr int max_batch = 500;

// CV samples one point per millivolt of the potential's path.
constexpr double cv_step_mv = 1.0;

// Parameter k of a start frame (bytes 1 + 4k to 4 + 4k).
double param(const QByteArray& frame, int k) { return double(read_float(frame, 1 + 4 * k)); }

// A finite, non-negative value; anything else counts as 0.
double non_negative(double v) { return std::isfinite(v) && v > 0.0 ? v : 0.0; }

// Whole intervals of `interval` in `length`, with a little slack for values
// that went through single precision (10000 / 100.00000001 is still 100).
long long whole_steps(double length, double interval)
{
    if (!(interval > 0.0) || !std::isfinite(interval) || !(length > 0.0) || !std::isfinite(length))
        return 0;
    const double n = std::floor(length / interval + 1e-6);
    return n > 1e12 ? 1'000'000'000'000LL : static_cast<long long>(n);
}

// A count sent as a float: the nearest whole number, 0 for nonsense.
long long whole_count(double v, long long most)
{
    if (!std::isfinite(v) || v < 0.5)
        return 0;
    return std::min(static_cast<long long>(std::llround(v)), most);
}

// The frames of a timed run, made one at a time so that long runs need no memory.
class frame_plan {
public:
    explicit frame_plan(const instrument_variant& variant) : v(variant) {}
    virtual ~frame_plan() = default;
    virtual std::optional<timed_frame> next() = 0;
    double end_ms = 0.0;  // when the run's end-of-run frame is due

protected:
    // The time field of a point taken `since_start` ms after the start frame
    // whose own clock reads `on_clock`: on a clock from the power-up, if the
    // instrument keeps one.
    double stamp(double since_start, double on_clock) const
    {
        return v.clock_origin_ms > 0.0 ? v.clock_origin_ms + since_start : on_clock;
    }
    // A current of the cell (mA); an open or coated cell passes a ten-millionth of it.
    double cell_current(double ma) const { return v.high_impedance ? ma * 1e-7 : ma; }

    instrument_variant v;
};

// ---- CV ----

class cv_plan final : public frame_plan {
public:
    cv_plan(const QByteArray& f, const instrument_variant& variant) : frame_plan(variant)
    {
        wait_ms = non_negative(param(f, 0)) * 1000.0;
        start = param(f, 1);
        const double upper = param(f, 2);
        const double lower = param(f, 3);
        rate = param(f, 4);
        const long long scans = std::max(1LL, whole_count(param(f, 6), 10000));
        end_ms = wait_ms;
        if (!(rate > 0.0) || !std::isfinite(rate) || !std::isfinite(start) || !std::isfinite(upper)
            || !std::isfinite(lower)) {
            done = true;
            return;
        }
        segs.push_back({start, upper, false});
        segs.push_back({upper, lower, false});
        for (long long s = 1; s < scans; ++s) {
            segs.push_back({lower, upper, true});
            segs.push_back({upper, lower, false});
        }
        double length = 0.0;
        for (const segment& s : segs)
            length += std::abs(s.to - s.from);
        end_ms = wait_ms + length / rate * 1000.0;
    }

    std::optional<timed_frame> next() override
    {
        if (done)
            return std::nullopt;
        if (!begun) {
            begun = true;
            return point(start, segs.front().to >= segs.front().from ? 1 : -1, false, start);
        }
        while (seg < segs.size()) {
            const segment& s = segs[seg];
            if (i == 0) {
                steps = std::llround(std::abs(s.to - s.from) / cv_step_mv);
                if (s.to != s.from)
                    steps = std::max(1LL, steps);
                if (s.new_scan)
                    flag_pending = true;
                if (steps == 0) {
                    ++seg;
                    continue;
                }
            }
            ++i;
            const double e = s.from + (s.to - s.from) * double(i) / double(steps);
            const long long at = i;
            const double along = base + std::abs(s.to - s.from) * double(i) / double(steps);
            const int direction = s.to >= s.from ? 1 : -1;
            if (i == steps) {
                base += std::abs(s.to - s.from);
                ++seg;
                i = 0;
            }
            const bool flag = flag_pending;
            flag_pending = false;
            travelled = along;
            return point(e, direction, flag, measured(e, direction, at, steps, s));
        }
        done = true;
        return std::nullopt;
    }

private:
    struct segment {
        double from, to;
        bool new_scan;  // the first segment of scans 2 and later
    };

    // The potential the instrument measures at point `at` of `steps` of
    // segment `s` while it sets `e_mv`: a control loop that overshoots runs
    // on past each vertex and settles back within a few millivolts.
    double measured(double e_mv, int direction, long long at, long long steps, const segment& s) const
    {
        if (!(v.overshoot_mv > 0.0))
            return e_mv;
        constexpr double settle_mv = 8.0;
        if (at == steps)  // on the vertex the segment ends at
            return e_mv + direction * v.overshoot_mv;
        if (&s == &segs.front())  // no vertex before the first segment
            return e_mv;
        // Once the swing is below what the loop resolves (1 uV) it has
        // settled: the reading is the scan's, not a remnant such as 1e-32 mV.
        constexpr double resolution_mv = 1e-3;
        const double since = std::abs(e_mv - s.from);
        const double swing = v.overshoot_mv * std::exp(-since / settle_mv);
        return swing < resolution_mv ? e_mv : e_mv - direction * swing;
    }

    timed_frame point(double e_mv, int direction, bool new_scan, double measured_mv) const
    {
        const double current = cell_current(cell::cv_current(e_mv, direction, rate));
        return {wait_ms + travelled / rate * 1000.0,
                make_reply_frame(reply_code::cv, float(current), float(measured_mv), new_scan ? 1.0f : 0.0f, 0.0f)};
    }

    double wait_ms = 0.0, start = 0.0, rate = 0.0;
    std::vector<segment> segs;
    std::size_t seg = 0;
    long long i = 0, steps = 0;
    double base = 0.0;       // path length of the finished segments, mV
    double travelled = 0.0;  // path length up to the current point, mV
    bool begun = false, done = false, flag_pending = false;
};

// ---- DPV ----

class dpv_plan final : public frame_plan {
public:
    dpv_plan(const QByteArray& f, const instrument_variant& variant) : frame_plan(variant)
    {
        wait_ms = non_negative(param(f, 0)) * 1000.0;
        start = param(f, 1);
        const double end = param(f, 2);
        step = param(f, 3);
        pulse = param(f, 4);
        period = non_negative(param(f, 6));
        end_ms = wait_ms;
        if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(pulse) || !(step > 0.0)
            || !std::isfinite(step)) {
            count = 0;
            return;
        }
        direction = end >= start ? 1.0 : -1.0;
        count = whole_steps(std::abs(end - start), step) + 1;
        end_ms = wait_ms + double(count - 1) * period;
    }

    std::optional<timed_frame> next() override
    {
        if (k >= count)
            return std::nullopt;
        const double base_mv = start + direction * double(k) * step;
        const double due = wait_ms + double(k) * period;
        ++k;
        const double current = cell_current(cell::dpv_current(base_mv, pulse));
        return timed_frame{due, make_reply_frame(reply_code::dpv, float(current), float(base_mv), 0.0f, 0.0f)};
    }

private:
    double wait_ms = 0.0, start = 0.0, step = 0.0, pulse = 0.0, period = 0.0, direction = 1.0;
    long long count = 0, k = 0;
};

// ---- Amperometry ----

class ampero_plan final : public frame_plan {
public:
    ampero_plan(const QByteArray& f, const instrument_variant& variant) : frame_plan(variant)
    {
        wait_ms = non_negative(param(f, 0)) * 1000.0;
        bias = param(f, 1);
        interval = param(f, 2);
        const double run = non_negative(param(f, 3));
        demo = param(f, 5) > 2.5;
        demo_amp = param(f, 6);
        count = std::isfinite(bias) ? whole_steps(run, interval) : 0;
        end_ms = wait_ms + run;
    }

    std::optional<timed_frame> next() override
    {
        if (k >= count)
            return std::nullopt;
        ++k;
        const double t = double(k) * interval;
        double current = cell::step_current(bias, t);
        if (demo && std::isfinite(demo_amp))  // a slow sine through 10 kOhm
            current += demo_amp / 10000.0 * std::sin(2.0 * 3.141592653589793 * t / 2000.0);
        return timed_frame{wait_ms + t, make_reply_frame(reply_code::ampero, float(cell_current(current)),
                                                         float(stamp(wait_ms + t, t)), 0.0f, 0.0f)};
    }

private:
    double wait_ms = 0.0, bias = 0.0, interval = 0.0, demo_amp = 0.0;
    bool demo = false;
    long long count = 0, k = 0;
};

// ---- LIA, potential mode ----

class lia_plan final : public frame_plan {
public:
    lia_plan(const QByteArray& f, const instrument_variant& variant) : frame_plan(variant)
    {
        wait_ms = non_negative(param(f, 0)) * 1000.0;
        bias = param(f, 1);
        interval = param(f, 2);
        const double run = non_negative(param(f, 3));
        freq = param(f, 4);
        ac = param(f, 5);
        count = whole_steps(run, interval);
        // An instrument whose data clock restarts after the open-circuit
        // reading averages that reading for a second first.
        ocp_ms = v.segment_clocks ? 1000.0 : 0.0;
        end_ms = wait_ms + ocp_ms + run;
    }

    std::optional<timed_frame> next() override
    {
        const double ocp_at = wait_ms + ocp_ms;  // ms after the start frame
        if (!ocp_sent) {
            ocp_sent = true;
            const double on_clock = v.segment_clocks ? ocp_at : 0.0;
            return timed_frame{ocp_at, make_reply_frame(reply_code::lia_ocp, float(cell::open_circuit(0.0)),
                                                        float(stamp(ocp_at, on_clock)), 0.0f, 0.0f)};
        }
        if (k >= count)
            return std::nullopt;
        ++k;
        const double t = double(k) * interval;
        return timed_frame{ocp_at + t, make_reply_frame(reply_code::lia, float(cell::lock_in(t, bias, freq, ac)),
                                                        float(stamp(ocp_at + t, t)), 0.0f, 0.0f)};
    }

private:
    double wait_ms = 0.0, bias = 0.0, interval = 0.0, freq = 0.0, ac = 0.0, ocp_ms = 0.0;
    bool ocp_sent = false;
    long long count = 0, k = 0;
};

// ---- Potentiometry ----

class potentio_plan final : public frame_plan {
public:
    potentio_plan(const QByteArray& f, const instrument_variant& variant) : frame_plan(variant)
    {
        wait_ms = non_negative(param(f, 0)) * 1000.0;
        const double rate = param(f, 1);
        const double duration = non_negative(param(f, 2));
        gain = int(whole_count(param(f, 3), 255));
        static constexpr int averages_by_index[] = {1, 2, 8, 16};
        const long long avg_index = whole_count(param(f, 4), 3);
        averages = averages_by_index[avg_index];
        if (rate > 0.0 && std::isfinite(rate)) {
            interval = 1000.0 / rate;
            count = whole_steps(duration, interval);
        }
        end_ms = wait_ms + duration;
    }

    std::optional<timed_frame> next() override
    {
        if (k >= count)
            return std::nullopt;
        ++k;
        const double t = double(k) * interval;
        return timed_frame{wait_ms + t, make_reply_frame(reply_code::potentio,
                                                         float(cell::potentiometer(t, gain, averages)),
                                                         float(stamp(wait_ms + t, t)), 0.0f, 0.0f)};
    }

private:
    double wait_ms = 0.0, interval = 0.0;
    int gain = 0, averages = 1;
    long long count = 0, k = 0;
};

// ---- Switch mode ----

class switch_plan final : public frame_plan {
public:
    switch_plan(const QByteArray& f, const instrument_variant& variant) : frame_plan(variant)
    {
        wait_ms = non_negative(param(f, 0)) * 1000.0;
        repeats = whole_count(param(f, 1), 1'000'000);
        potential = {param(f, 3), non_negative(param(f, 4))};
        current = {param(f, 6), non_negative(param(f, 7))};
        bias = param(f, 8);
        if (!std::isfinite(bias))
            bias = 0.0;
        current_first = param(f, 9) > 0.5;
        end_ms = wait_ms + double(repeats) * (potential.run + current.run);
    }

    std::optional<timed_frame> next() override
    {
        for (;;) {
            if (rep >= repeats)
                return std::nullopt;
            const bool is_current = (part == 0) == current_first;
            const segment& s = is_current ? current : potential;
            if (k == 0)
                count = whole_steps(s.run, s.interval);
            if (k < count) {
                ++k;
                const double since = double(k) * s.interval;  // since the segment began
                const double t = seg_start + since;
                // The time field: on the run's clock, or on one that restarts per segment.
                const float stamp_ms = float(stamp(wait_ms + t, v.segment_clocks ? since : t));
                return timed_frame{wait_ms + t, is_current ? current_point(since, stamp_ms)
                                                           : potential_point(t, since, stamp_ms)};
            }
            seg_start += s.run;
            k = 0;
            if (++part == 2) {
                part = 0;
                ++rep;
            }
        }
    }

private:
    struct segment {
        double interval = 0.0, run = 0.0;
    };

    QByteArray current_point(double since, float stamp_ms) const
    {
        return make_reply_frame(reply_code::ampero, float(cell_current(cell::step_current(bias, since))), stamp_ms,
                                0.0f, 0.0f);
    }

    // The cell relaxes from the bias of the current segment towards its
    // open-circuit potential.
    QByteArray potential_point(double t, double since, float stamp_ms) const
    {
        const double ocp = cell::open_circuit(t);
        const double e = ocp + 0.5 * (bias - ocp) * std::exp(-since / 2000.0);
        return make_reply_frame(reply_code::potentio, float(e), stamp_ms, 0.0f, 0.0f);
    }

    double wait_ms = 0.0, bias = 0.0;
    segment potential, current;
    bool current_first = false;
    long long repeats = 0, rep = 0, count = 0, k = 0;
    int part = 0;
    double seg_start = 0.0;  // ms after the wait
};

std::unique_ptr<frame_plan> make_plan(const QByteArray& start_frame, const instrument_variant& v)
{
    if (start_frame.size() < command_frame_size)
        return nullptr;
    switch (static_cast<unsigned char>(start_frame.at(0))) {
    case command_code::cv:
        return std::make_unique<cv_plan>(start_frame, v);
    case command_code::dpv:
        return std::make_unique<dpv_plan>(start_frame, v);
    case command_code::ampero:
        return std::make_unique<ampero_plan>(start_frame, v);
    case command_code::lia:
        return std::make_unique<lia_plan>(start_frame, v);
    case command_code::potentio:
        return std::make_unique<potentio_plan>(start_frame, v);
    case command_code::switch_mode:
        return std::make_unique<switch_plan>(start_frame, v);
    default:
        return nullptr;
    }
}

// ---- scripts ----

// Plays a frame plan against the clock: every frame goes out when its
// instrument time has come (times the variant's slowness), then the
// end-of-run frame at the run length.
class timed_script final : public run_script {
public:
    explicit timed_script(std::shared_ptr<reply_log> l) : log(std::move(l)) {}

    void start(const QByteArray& start_frame, run_link& link) override
    {
        log->note_start();
        v = link.variant();
        plan = make_plan(start_frame, v);
        if (!plan) {  // not a timed technique after all: end at once
            finish(link);
            return;
        }
        slowness = v.slowness > 0.0 && std::isfinite(v.slowness) ? v.slowness : 1.0;
        scale = link.time_scale() * slowness;
        t0 = link.clock_ms();
        upcoming = plan->next();
        pump(link);
    }

    void tick(run_link& link) override
    {
        --pending;
        if (pending == 0)
            pump(link);
    }

    void stop(run_link& link) override
    {
        (void)link;
        log->note_stop();
    }

private:
    double now_ms(const run_link& link) const
    {
        if (!(scale > 0.0))
            return std::numeric_limits<double>::infinity();
        return (link.clock_ms() - t0) / scale;
    }

    void wake(run_link& link, double instrument_ms)
    {
        ++pending;
        link.wake_after(std::max(0.0, instrument_ms) * slowness);
    }

    void finish(run_link& link)
    {
        const double end_ms = plan ? plan->end_ms : 0.0;
        const QByteArray end = end_of_run_frame(v, sent_count, end_ms);
        log->record({end_ms, end});
        log->note_end();
        link.end_run(end);
    }

    // The points held back for a burst go out together.
    void send_held(run_link& link)
    {
        for (timed_frame& f : held) {
            ++sent_count;
            if (v.unread_counters)
                f.frame = with_unread_fields(f.frame, sent_count);
            link.send(f.frame);
            log->record(f);
        }
        held.clear();
    }

    void pump(run_link& link)
    {
        const double now = now_ms(link);
        int sent = 0;
        while (upcoming && upcoming->due_ms <= now) {
            if (sent == max_batch) {
                wake(link, 0.0);
                return;
            }
            held.push_back(*upcoming);
            upcoming = plan->next();
            ++sent;
            if (int(held.size()) >= std::max(1, v.burst) || !upcoming)
                send_held(link);
        }
        if (upcoming) {
            wake(link, upcoming->due_ms - now);
        } else if (plan->end_ms <= now) {
            send_held(link);
            finish(link);
        } else {
            wake(link, plan->end_ms - now);
        }
    }

    std::shared_ptr<reply_log> log;
    instrument_variant v;
    std::unique_ptr<frame_plan> plan;
    std::optional<timed_frame> upcoming;
    std::vector<timed_frame> held;  // due, waiting for the rest of their burst
    long long sent_count = 0;       // data frames sent
    double t0 = 0.0;                // the emulator's clock at the start (real ms)
    double scale = 1.0;             // real ms per instrument ms, slowness included
    double slowness = 1.0;
    int pending = 0;  // wake-ups asked for and not yet due
};

// EIS: the start frequency is measured on the start frame, every further one
// on request; a request without a frequency ends the sweep.
class eis_script final : public run_script {
public:
    explicit eis_script(std::shared_ptr<reply_log> l) : log(std::move(l)) {}

    void start(const QByteArray& start_frame, run_link& link) override
    {
        log->note_start();
        v = link.variant();
        slowness = v.slowness > 0.0 && std::isfinite(v.slowness) ? v.slowness : 1.0;
        frame = start_frame;
        samples = param(frame, 7);
        queue.push_back(request(read_float(frame, 5)));
        const double settle = (non_negative(param(frame, 0)) + non_negative(param(frame, 8))) * 1000.0;
        measure_next(link, settle);
    }

    void command(const QByteArray& f, run_link& link) override
    {
        if (static_cast<unsigned char>(f.at(0)) != command_code::next_frequency)
            return;
        queue.push_back(request(read_float(f, 1)));
        if (!busy)
            measure_next(link, 0.0);
    }

    void tick(run_link& link) override
    {
        busy = false;
        const float f = queue.front();
        queue.pop_front();
        const QByteArray point = eis_point(f, frame, v, ++sent_count);
        link.send(point);
        log->record({clock_ms, point});
        measure_next(link, 0.0);
    }

    void stop(run_link& link) override
    {
        (void)link;
        log->note_stop();
    }

private:
    // 0 marks the end of the list.
    static float request(float f) { return std::isfinite(f) && f > 0.0f ? f : 0.0f; }

    void measure_next(run_link& link, double extra_ms)
    {
        while (!queue.empty() && queue.front() == 0.0f) {
            clock_ms += extra_ms;
            extra_ms = 0.0;
            queue.pop_front();
            if (v.sweep_end) {
                const QByteArray end = end_of_run_frame(v, sent_count, clock_ms);
                log->record({clock_ms, end});
                log->note_end();
                link.end_run(end);
                return;
            }
            // This instrument says nothing more after its sweep: it waits for Stop.
            if (!swept) {
                swept = true;
                link.sent_all();
            }
        }
        if (queue.empty())
            return;
        // The waits the start frame sets last as long as set; a slow
        // instrument is slow at measuring.
        const double d = extra_ms + eis_measure_ms(queue.front(), samples) * slowness;
        clock_ms += d;
        busy = true;
        link.wake_after(d);
    }

    std::shared_ptr<reply_log> log;
    instrument_variant v;
    double slowness = 1.0;
    QByteArray frame;
    double samples = 256.0;
    std::deque<float> queue;   // frequencies to measure, in order
    bool busy = false;         // a measurement is under way
    bool swept = false;        // the list has ended, without an end-of-run frame
    long long sent_count = 0;  // points sent
    double clock_ms = 0.0;     // instrument time of the sweep, ms
};

}  // namespace

double eis_measure_ms(double frequency_hz, double samples)
{
    const double n = samples > 0.0 && std::isfinite(samples) ? samples : 256.0;
    return n / 256.0 * std::max(50.0, 3000.0 / frequency_hz);
}

std::array<float, 4> reply_values(const QByteArray& frame)
{
    return {read_float(frame, 1), read_float(frame, 5), read_float(frame, 9), read_float(frame, 13)};
}

QByteArray eis_point(float frequency_hz, const QByteArray& start_frame)
{
    return eis_point(frequency_hz, start_frame, {}, 1);
}

QByteArray eis_point(float asked_hz, const QByteArray& start_frame, const instrument_variant& v, long long number)
{
    const float f = reported_frequency(v, asked_hz);
    const cell::impedance z = v.high_impedance ? cell::open_cell(f) : cell::randles(f, param(start_frame, 5));
    const QByteArray point = make_reply_frame(reply_code::eis, f, 0.0f, float(z.phase), float(z.magnitude));
    return v.unread_counters ? with_unread_fields(point, number) : point;
}

QList<timed_frame> planned_frames(const QByteArray& start_frame, int limit)
{
    return planned_frames(start_frame, {}, limit);
}

QList<timed_frame> planned_frames(const QByteArray& start_frame, const instrument_variant& v, int limit)
{
    QList<timed_frame> out;
    auto plan = make_plan(start_frame, v);
    if (!plan)
        return out;
    while (out.size() < limit) {
        auto f = plan->next();
        if (!f)
            break;
        out.append(*f);
    }
    return out;
}

double planned_end_ms(const QByteArray& start_frame)
{
    auto plan = make_plan(start_frame, {});
    return plan ? plan->end_ms : 0.0;
}

std::shared_ptr<reply_log> install_run_scripts(vqx_emulator& emulator)
{
    auto log = std::make_shared<reply_log>();
    emulator.set_run_script(command_code::eis, [log] { return std::make_unique<eis_script>(log); });
    for (unsigned char code : {command_code::cv, command_code::dpv, command_code::ampero, command_code::lia,
                               command_code::potentio, command_code::switch_mode})
        emulator.set_run_script(code, [log] { return std::make_unique<timed_script>(log); });
    return log;
}

// ---- reply_log ----

QList<QByteArray> reply_log::frames() const
{
    std::lock_guard lock(m);
    QList<QByteArray> out;
    out.reserve(log.size());
    for (const timed_frame& f : log)
        out.append(f.frame);
    return out;
}

QList<QByteArray> reply_log::frames(unsigned char code) const
{
    std::lock_guard lock(m);
    QList<QByteArray> out;
    for (const timed_frame& f : log) {
        if (static_cast<unsigned char>(f.frame.at(0)) == code)
            out.append(f.frame);
    }
    return out;
}

QList<timed_frame> reply_log::entries() const
{
    std::lock_guard lock(m);
    return log;
}

int reply_log::size() const
{
    std::lock_guard lock(m);
    return total;
}

int reply_log::count(unsigned char code) const
{
    std::lock_guard lock(m);
    return counts[code];
}

void reply_log::clear()
{
    std::lock_guard lock(m);
    log.clear();
    counts.fill(0);
    total = started = ended = stopped = 0;
}

int reply_log::runs_started() const
{
    std::lock_guard lock(m);
    return started;
}

int reply_log::runs_ended() const
{
    std::lock_guard lock(m);
    return ended;
}

int reply_log::runs_stopped() const
{
    std::lock_guard lock(m);
    return stopped;
}

void reply_log::set_keep_frames(bool k)
{
    std::lock_guard lock(m);
    keep = k;
}

void reply_log::record(const timed_frame& sent)
{
    std::lock_guard lock(m);
    if (keep)
        log.append(sent);
    ++counts[static_cast<unsigned char>(sent.frame.at(0))];
    ++total;
    changed.notify_all();
}

void reply_log::note_start()
{
    std::lock_guard lock(m);
    ++started;
    changed.notify_all();
}

void reply_log::note_end()
{
    std::lock_guard lock(m);
    ++ended;
    changed.notify_all();
}

void reply_log::note_stop()
{
    std::lock_guard lock(m);
    ++stopped;
    changed.notify_all();
}

bool reply_log::wait(const std::function<bool()>& done, int timeout_ms) const
{
    const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    // The program's frames leave only while its event loop runs, so a
    // waiting test thread keeps its own events going.
    const bool pump = QCoreApplication::instance() && QAbstractEventDispatcher::instance(QThread::currentThread());
    for (;;) {
        {
            std::unique_lock lock(m);
            if (done())
                return true;
            if (steady::now() >= deadline)
                return false;
            changed.wait_for(lock, std::chrono::milliseconds(pump ? 5 : 50));
            if (done())
                return true;
        }
        if (pump)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

bool reply_log::wait_for(unsigned char code, int n, int timeout_ms) const
{
    return wait([this, code, n] { return counts[code] >= n; }, timeout_ms);
}

bool reply_log::wait_for_run_end(int n, int timeout_ms) const
{
    return wait([this, n] { return ended >= n; }, timeout_ms);
}

QByteArray foreign_reply_holding(unsigned char code, unsigned char run_code)
{
    QByteArray frame(1, char(code));
    frame += QByteArray::fromHex("ff000000");
    frame += char(run_code);
    frame += QByteArray::fromHex("00c842");
    frame += char(run_code);
    frame += QByteArray::fromHex("ff7f3f0000ff");
    frame += char(run_code);
    return frame;
}

}  // namespace vqx
