#include "instrument/reply_link.h"

#include <QDebug>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "instrument/reply_decoders.h"
#include "instrument/run_frames.h"

namespace {

// Parameter k of a command frame (offset 1 + 4k).
double param(const QByteArray& frame, int k) { return read_float(frame, 1 + 4 * k); }

float field(QByteArrayView frame, int offset)
{
    return read_float(QByteArray::fromRawData(frame.data(), frame.size()), offset);
}

float field_n(QByteArrayView frame, int n) { return field(frame, 4 * n - 3); }

bool finite(float v) { return std::isfinite(v); }

// The least size a measured value (mA, mV, ms, Hz, ohm, degrees) can have
// when it is not 0: far below what any instrument resolves. A float read
// out of place, whose top byte is a low byte of another value, lies below.
constexpr float least_measured = 1e-24f;

bool measured(float v) { return finite(v) && (v == 0.0f || std::abs(v) >= least_measured); }

// The latest time (beyond twice the run's expected length, ms) a healthy
// point can carry; a shifted float reads as far beyond it.
constexpr double time_margin_ms = 60000.0;

// An EIS answer belongs to the frequency asked when it lies within a few
// percent of it, or nearer to it than to any other entry of the list: a
// synthesiser reports the frequency it generated, never the asked float.
constexpr double frequency_tolerance = 0.03;

// How long a stopped run's last frames may still be coming when a new run
// is started: the instrument reads the stop frame within milliseconds, and
// an adapter holds bytes back for a few tens of them.
constexpr qint64 tail_quiet_ms = 2 * reply_link::settle_ms;

// The phase no instrument reports beyond (degrees): a full turn.
constexpr float max_phase_deg = 360.0f;

// How many decades apart two values lie; 0 when both are 0, and none when
// only one is (a value that crosses zero is no shift of bytes).
std::optional<double> decades_apart(float a, float b)
{
    if (a == 0.0f && b == 0.0f)
        return 0.0;
    if (a == 0.0f || b == 0.0f || !finite(a) || !finite(b))
        return std::nullopt;
    return std::abs(std::log10(std::abs(double(a))) - std::log10(std::abs(double(b))));
}

// A read field a float read a byte out of place moves by tens of decades;
// two points of one run never lie this far apart while some reading of the
// same bytes lies within `near_decades` of its neighbour's.
constexpr double far_decades = 6.0;
constexpr double near_decades = 2.0;

// How many 0xFF bytes end `bytes`: the end-of-run code, and what is left of
// an all-0xFF end frame.
qsizetype trailing_ff(QByteArrayView bytes)
{
    auto is_ff = [](char c) { return static_cast<unsigned char>(c) == 0xFF; };
    return std::find_if_not(bytes.rbegin(), bytes.rend(), is_ff) - bytes.rbegin();
}

// Two data frames on different clocks of one run: a switch-mode current
// point and a potential point.
bool on_other_clocks(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != reply_frame_size || b.size() != reply_frame_size)
        return false;
    const reply_content* ra = content_of_reply(static_cast<unsigned char>(a.at(0)));
    const reply_content* rb = content_of_reply(static_cast<unsigned char>(b.at(0)));
    return ra && rb && ra->time && rb->time && ra->clock != rb->clock;
}

}  // namespace

double eis_measuring_ms(double frequency_hz, double cycles)
{
    const double n = cycles > 0.0 && std::isfinite(cycles) ? cycles : 256.0;
    const double f = frequency_hz > 0.0 && std::isfinite(frequency_hz) ? frequency_hz : 1.0;
    return n / 256.0 * std::max(50.0, 3000.0 / f);
}

void reply_link::start_run(const QByteArray& start_frame, const QList<double>& freq_list, double run_ms, qint64 now)
{
    // A stopped run's frames may still be on their way: the new run's start
    // frame waits until they have passed, so none of them is taken for the
    // new run's.
    const bool tail = phase == run_phase::stopping || !held_start.isEmpty()
                      || (tail_may_come && now - std::max(stopped_at, last_byte_at) < tail_quiet_ms);
    stream.clear();
    queued.clear();
    held.clear();
    phase = run_phase::running;
    start = start_frame;
    command = start_frame.isEmpty() ? 0 : static_cast<unsigned char>(start_frame.at(0));
    run = technique_of_command(command);
    frequencies = freq_list;
    eis_answers = 0;
    re_asks = 0;
    answer_damaged = false;
    expected_ms = std::isfinite(run_ms) && run_ms > 0.0 ? run_ms : 0.0;
    dropped_bytes = 0;
    damaged_frames = 0;
    data_frames = 0;
    last_taken.clear();
    clock_top = -1.0;
    beyond_top = -1.0;
    suspect_end.clear();
    suspect_due = false;
    line_ended = false;
    cut_end = false;
    run_points = 0;
    ff_run = 0;
    last_point_at = -1;
    point_gap = 0;
    strays_since_frame = 0;
    held_start = start_frame;
    start_asked_at = now;
    if (tail)
        return;
    release_start(now);
}

void reply_link::release_start(qint64 now)
{
    if (held_start.isEmpty())
        return;
    stream.clear();
    ff_run = 0;
    queued.push_back({link_report::kind::send, std::exchange(held_start, {})});
    tail_may_come = false;
    asked_at = now;
    started_at = now;
    last_byte_at = now;
}

void reply_link::stop_run(qint64 now)
{
    if (phase == run_phase::idle)
        return;
    if (!held_start.isEmpty()) {
        // The run never began on the line: nothing of it can come.
        held_start.clear();
        end_run();
        return;
    }
    phase = run_phase::stopping;
    stopped_at = now;
    tail_may_come = true;
}

void reply_link::end_run()
{
    phase = run_phase::idle;
    suspect_end.clear();
    cut_end = false;
    queued.clear();
    held.clear();
    held_start.clear();
}

void reply_link::clear()
{
    stream.clear();
    ff_run = 0;
    held.clear();
}

void reply_link::receive(QByteArrayView bytes, qint64 now)
{
    if (bytes.isEmpty())
        return;
    stream.append(bytes);
    last_byte_at = now;
    line_ended = false;
}

std::optional<float> reply_link::asked_frequency() const
{
    // The start frequency is measured on the start frame; each later one is
    // asked for by the point before it, until the list is used up.
    if (eis_answers == 0)
        return static_cast<float>(param(start, 1));
    if (eis_answers < frequencies.size())
        return static_cast<float>(frequencies.at(eis_answers));
    return std::nullopt;
}

bool reply_link::answers_asked(float f) const
{
    const std::optional<float> asked = asked_frequency();
    if (!asked || !(f > 0.0f) || !finite(f) || !(*asked > 0.0f))
        return false;
    const double distance = std::abs(std::log(double(f) / double(*asked)));
    if (distance <= std::log1p(frequency_tolerance))
        return true;
    // Nearer to the asked entry than to any other, in the sweep's own
    // (logarithmic) measure; on the list's ends no nearer than the
    // neighbour on the other side.
    double nearest_other = std::numeric_limits<double>::infinity();
    for (qsizetype j = 0; j < frequencies.size(); ++j) {
        if (j == eis_answers || !(frequencies.at(j) > 0.0))
            continue;
        const double d = std::abs(std::log(frequencies.at(j) / double(*asked)));
        if (d > 0.0)
            nearest_other = std::min(nearest_other, d);
    }
    return std::isfinite(nearest_other) && distance < nearest_other / 2.0;
}

bool reply_link::sweep_done() const
{
    return eis_answers > 0 && eis_answers >= frequencies.size();
}

qint64 reply_link::eis_silence_deadline() const
{
    // What the awaited point's settings can explain: every cycle of its
    // measurement counted as a whole period, and for the first point the
    // quiet time and the open-circuit measurement (both in s). The silence
    // that ends the sweep is far longer.
    double f = 0.0;
    if (const std::optional<float> asked = asked_frequency())
        f = *asked;
    if (!(f > 0.0)) {
        for (double entry : frequencies)
            if (entry > 0.0 && (!(f > 0.0) || entry < f))
                f = entry;
    }
    const double cycles = param(start, 7);
    double explained = std::isfinite(cycles) && cycles > 0.0 && f > 0.0 ? cycles * 1000.0 / f : 0.0;
    if (eis_answers == 0) {
        for (int k : {0, 8}) {
            const double s = param(start, k);
            if (std::isfinite(s) && s > 0.0)
                explained += s * 1000.0;
        }
    }
    const double wait = std::max(double(waits.eis_silence_ms), 2.0 * explained + 10000.0);
    return std::max(asked_at, last_byte_at) + static_cast<qint64>(std::min(wait, 1e12));
}

qint64 reply_link::eis_re_ask_deadline() const
{
    // After the damaged bytes, and after the last time it was asked.
    return std::max(asked_at, last_byte_at) + waits.eis_margin_ms;
}

qint64 reply_link::timed_deadline() const
{
    return started_at + static_cast<qint64>(expected_ms * 1.25) + waits.timed_end_margin_ms;
}

qint64 reply_link::stop_deadline() const
{
    // The grace runs from the Stop, and a frame still coming in at its end
    // may finish; an instrument that goes on sending after Stop is cut off.
    return std::min(std::max(stopped_at + waits.stop_grace_ms, last_byte_at + settle_ms),
                    stopped_at + 4 * waits.stop_grace_ms);
}

qint64 reply_link::start_hold_deadline() const
{
    return std::min(std::max(stopped_at, last_byte_at) + tail_quiet_ms, start_asked_at + waits.stop_grace_ms);
}

qint64 reply_link::suspect_end_deadline() const
{
    // A few of the run's point intervals as its points came, and an
    // adapter's delay; before any point came, the quiet that ends a run.
    const qint64 wait = last_point_at >= 0 ? 4 * point_gap + settle_ms : waits.end_silence_ms;
    return std::max(suspect_at, last_point_at) + wait;
}

std::optional<qint64> reply_link::points_given() const
{
    // The whole number of steps or intervals the page's values give; an
    // instrument may add a point where its clock or scan starts.
    auto whole = [](double x) -> std::optional<qint64> {
        if (!(x >= 0.0) || !std::isfinite(x))
            return std::nullopt;
        return static_cast<qint64>(std::floor(std::min(x * (1.0 + 1e-6), 1e15)));
    };
    auto per = [&](int length_k, int step_k) -> std::optional<qint64> {
        const double step = std::abs(param(start, step_k));
        return step > 0.0 ? whole(std::abs(param(start, length_k)) / step) : std::nullopt;
    };
    switch (command) {
    case command_code::ampero:
    case command_code::lia: return per(3, 2);  // run length over interval, in ms
    case command_code::potentio: return whole(param(start, 1) * param(start, 2) / 1000.0);  // per s, over ms
    case command_code::dpv: {
        const double step = std::abs(param(start, 3));
        return step > 0.0 ? whole(std::abs(param(start, 2) - param(start, 1)) / step) : std::nullopt;
    }
    case command_code::switch_mode: {
        // Repetitions of a potential and a current segment.
        const std::optional<qint64> reps = whole(param(start, 1)), potential = per(4, 3), current = per(7, 6);
        if (!reps || !potential || !current)
            return std::nullopt;
        return whole(double(*reps) * double(*potential + *current));
    }
    default: return std::nullopt;  // EIS counts its list; CV's step is the instrument's
    }
}

bool reply_link::cut_end_waits() const
{
    if (phase != run_phase::running || !held_start.isEmpty() || command == command_code::eis || cut_end
        || line_ended || !stream.is_quiet())
        return false;
    const QByteArrayView waiting = stream.waiting();
    const qsizetype trailing = trailing_ff(waiting);
    // A whole frame's worth of 0xFF in a row ends the bytes: an end of run,
    // read a byte or more late when the frame in front of it lost bytes and
    // took its first ones. No stray bytes and no point's fields are 0xFF
    // throughout.
    if (trailing + (trailing == waiting.size() ? ff_run : 0) >= reply_frame_size)
        return true;
    // Else several 0xFF bytes where a frame starts and nothing behind them
    // (one stray byte is one byte; less than a frame's worth of 0xFF is no
    // point of any run, its fields would not be numbers), with every point
    // the run's parameters give in: mid-run, however long the instrument
    // pauses, the same bytes are stray.
    if (waiting.size() < 2 || waiting.size() >= reply_frame_size || trailing != waiting.size())
        return false;
    const std::optional<qint64> given = points_given();
    return given && run_points + (held.isEmpty() ? 0 : 1) >= *given;
}

qint64 reply_link::cut_end_deadline() const
{
    // An instrument that adds a point at the start of its clock still has
    // one to send: it would have come within a few of the run's intervals.
    return std::max(last_byte_at, last_point_at) + 4 * point_gap + settle_ms;
}

void reply_link::elapse(qint64 now)
{
    const bool settled = now - last_byte_at >= settle_ms;
    if (settled && stream.pending() > 0 && !stream.is_quiet())
        stream.line_quiet();
    if (!held_start.isEmpty()) {
        if (now >= start_hold_deadline())
            release_start(now);
        return;
    }
    if (phase == run_phase::stopping) {
        if (now >= stop_deadline()) {
            // A frame still held is decided with what came.
            if (std::optional<link_report> r = release_held({}))
                queued.push_back(std::move(*r));
            phase = run_phase::idle;
            tail_may_come = false;
            queued.push_back({link_report::kind::stopped, {}});
        }
        return;
    }
    if (phase != run_phase::running || !settled)
        return;
    if (cut_end_waits() && now >= cut_end_deadline()) {
        // The line ends with an end of run cut short: the bytes in front of
        // it are read as they are, with no room left for a frame's rest.
        line_ended = true;
        stream.line_ended();
    }
    if (command != command_code::eis && !suspect_end.isEmpty() && now >= suspect_end_deadline()) {
        // No point of the run came after it: it was the instrument's end. It
        // is handed on once the bytes received have been cut.
        suspect_due = true;
    }
    if (command == command_code::eis) {
        if (sweep_done()) {
            // A whole sweep needs no end of run to be complete.
            if (now >= std::max(asked_at, last_byte_at) + waits.eis_end_ms) {
                phase = run_phase::idle;
                queued.push_back({link_report::kind::complete, {}});
            }
            return;
        }
        if (!suspect_end.isEmpty() && re_asks > 0 && now >= eis_silence_deadline()) {
            // Asked again and nothing came for longer than the point's
            // settings explain: it was the instrument's end.
            queued.push_back({link_report::kind::frame, std::exchange(suspect_end, {})});
            return;
        }
        const std::optional<float> f = asked_frequency();
        // A suspect end is evidence once: it set answer_damaged.
        const bool broken = answer_damaged || stream.pending() > 0;
        if (f && broken && re_asks < waits.eis_re_asks && now >= eis_re_ask_deadline()) {
            // Bytes of the answer came and were dropped, or its beginning
            // waits for a rest the quiet line will not bring: asked again.
            // A second answer to the same request repeats a frequency no
            // longer asked.
            ++re_asks;
            asked_at = now;
            answer_damaged = false;
            if (stream.pending() > 0) {
                dropped_bytes += stream.pending();
                stream.clear();
            }
            queued.push_back({link_report::kind::send, make_command_frame(command_code::next_frequency, {*f})});
            qDebug() << "EIS point at" << *f << "Hz came damaged; asked again";
            return;
        }
        if (now >= eis_silence_deadline()) {
            phase = run_phase::idle;
            queued.push_back({link_report::kind::silent, {}});
        }
        return;
    }
    if (expected_ms > 0.0 && now >= timed_deadline() && now - last_byte_at >= waits.end_silence_ms) {
        // A frame still held is decided with what came.
        if (std::optional<link_report> r = release_held({}))
            queued.push_back(std::move(*r));
        phase = run_phase::idle;
        queued.push_back({link_report::kind::silent, {}});
    }
}

std::optional<qint64> reply_link::next_deadline() const
{
    std::optional<qint64> when;
    auto at = [&when](qint64 t) { when = when ? std::min(*when, t) : t; };
    if (stream.pending() > 0 && !stream.is_quiet())
        at(last_byte_at + settle_ms);
    if (!held_start.isEmpty()) {
        at(start_hold_deadline());
        return when;
    }
    if (phase == run_phase::stopping) {
        at(stop_deadline());
    } else if (phase == run_phase::running) {
        if (command == command_code::eis) {
            if (sweep_done()) {
                at(std::max(std::max(asked_at, last_byte_at) + waits.eis_end_ms, last_byte_at + settle_ms));
            } else {
                if ((answer_damaged || stream.pending() > 0) && re_asks < waits.eis_re_asks)
                    at(std::max(eis_re_ask_deadline(), last_byte_at + settle_ms));
                at(std::max(eis_silence_deadline(), last_byte_at + settle_ms));
            }
        } else {
            if (!suspect_end.isEmpty() && !suspect_due)
                at(std::max(suspect_end_deadline(), last_byte_at + settle_ms));
            if (cut_end_waits())
                at(cut_end_deadline());
            if (expected_ms > 0.0)
                at(std::max(timed_deadline(), last_byte_at + waits.end_silence_ms));
        }
    }
    return when;
}

bool reply_link::within_scan(unsigned char code, float potential) const
{
    // The range is that of the run's own start frame; a frame of another
    // technique's code has none here.
    if (!run || !run->sends(code) || run->scan.bound_count == 0)
        return true;
    const scan_range& scan = run->scan;
    double low = param(start, scan.bounds[0]), high = low;
    for (int i = 1; i < scan.bound_count; ++i) {
        low = std::min(low, param(start, scan.bounds[i]));
        high = std::max(high, param(start, scan.bounds[i]));
    }
    double step = 0.0;
    for (int i = 0; i < scan.step_count; ++i)
        step += std::abs(param(start, scan.steps[i]));
    step += scan.step_mv;
    step += scan.step_share * (high - low);
    return !(std::isfinite(low) && std::isfinite(high) && std::isfinite(step) && high >= low
             && (potential < low - step || potential > high + step));
}

bool reply_link::sound(QByteArrayView frame) const
{
    if (frame.size() != reply_frame_size)
        return false;
    const auto code = static_cast<unsigned char>(frame.front());
    const reply_content* rules = content_of_reply(code);
    if (!rules)
        return true;
    // Only the fields a handler reads are judged: the others are the
    // instrument's own (counters, status bits, anything).
    for (int n : rules->finite) {
        if (n && !measured(field_n(frame, n)))
            return false;
    }
    for (const auto& b : rules->bounds) {
        if (!b.field)
            continue;
        const float v = field_n(frame, b.field);
        if (v < b.low || v > b.high)
            return false;
    }
    if (rules->positive && !(field_n(frame, rules->positive) > 0.0f))
        return false;
    if (rules->potential && !within_scan(code, field_n(frame, rules->potential)))
        return false;
    if (rules->time) {
        // The run's own clock: never below 0, never far beyond its length
        // past where it stands. Where it starts is the instrument's own (at
        // the start frame, at power-up), so the run's first time is judged
        // by its sign alone. A clock may start over (a lock-in after its
        // open-circuit reading, a switch-mode segment): no point is held to
        // the one before it.
        const float t = field_n(frame, rules->time);
        if (t < 0.0f)
            return false;
        // One frame alone never decides where the clock stands: two in a
        // row beyond it, the second a little later than the first, move it.
        const bool follows_beyond = beyond_top >= 0.0 && t > beyond_top && t - beyond_top <= time_margin_ms;
        if (beyond_clock(frame) && !follows_beyond)
            return false;
    }
    return true;
}

bool reply_link::beyond_clock(QByteArrayView frame) const
{
    const reply_content* rules = content_of_reply(static_cast<unsigned char>(frame.front()));
    if (!rules || !rules->time || !(expected_ms > 0.0) || clock_top < 0.0)
        return false;
    return field_n(frame, rules->time) > clock_top + expected_ms * 2.0 + time_margin_ms;
}

frame_content reply_link::judge(QByteArrayView frame) const
{
    if (!sound(frame))
        return frame_content::impossible;
    const reply_content* rules = content_of_reply(static_cast<unsigned char>(frame.front()));
    if (!rules || !rules->asked_frequency)
        return frame_content::plausible;
    // An EIS point is the answer to the frequency asked, or no point of now.
    return answers_asked(field_n(frame, rules->asked_frequency)) ? frame_content::confirmed
                                                                 : frame_content::impossible;
}

bool reply_link::fits_neighbours(const QByteArray& frame, const QByteArray& after) const
{
    // A frame with a byte added somewhere reads, up to the added byte, as
    // itself, and from there one byte off: the field holding its place on
    // the run's clock or scan then lies far from where its neighbours put it.
    const auto code = static_cast<unsigned char>(frame.at(0));
    const reply_content* rules = content_of_reply(code);
    if (!rules)
        return true;
    auto same_kind = [&](const QByteArray& other) {
        if (other.size() != reply_frame_size)
            return false;
        const reply_content* o = content_of_reply(static_cast<unsigned char>(other.at(0)));
        return o && (o == rules || (rules->time && o->time && o->clock == rules->clock));
    };
    if (rules->asked_frequency) {
        // EIS: the next point is asked for only once this one is taken, so
        // nothing behind it tells a stray byte behind it from a byte added
        // inside it. It is asked for again: that costs no point.
        return false;
    }
    const int n = rules->time ? rules->time : rules->potential;
    if (!n || !same_kind(last_taken) || !same_kind(after))
        return true;  // with one neighbour or none nothing tells
    const double v = field_n(frame, n), before = field_n(last_taken, n), behind = field_n(after, n);
    if (!std::isfinite(before) || !std::isfinite(behind))
        return true;
    // The two neighbours bound the step of the clock or the scan; a clock
    // that starts over between them widens the bound to its whole span.
    const double slack = 2.0 * std::abs(behind - before) + 1.0;
    return v >= std::min(before, behind) - slack && v <= std::max(before, behind) + slack;
}

bool reply_link::fits_one_neighbour(const QByteArray& bytes, const QByteArray& after) const
{
    // `bytes`: the frame and the stray byte behind it. With frames of its
    // kind on both sides, fits_neighbours tells; with one, the frame's read
    // fields are held to that one's. A frame with a byte added inside reads
    // from there one byte off, and without that byte (the stray one behind
    // it then its last) it reads as its neighbour does. It is damaged when
    // it lies far from its neighbour and some reading of it without one
    // byte lies near.
    const QByteArray frame = bytes.first(reply_frame_size);
    const auto code = static_cast<unsigned char>(frame.at(0));
    const reply_content* rules = content_of_reply(code);
    auto same_code = [code](const QByteArray& other) {
        return other.size() == reply_frame_size && static_cast<unsigned char>(other.at(0)) == code;
    };
    if (!rules || rules->asked_frequency || same_code(last_taken) == same_code(after))
        return true;
    const QByteArray& neighbour = same_code(last_taken) ? last_taken : after;
    auto spread = [&](const QByteArray& f) {
        double widest = 0.0;
        for (int n : rules->finite) {
            if (!n)
                continue;
            const std::optional<double> d = decades_apart(field_n(f, n), field_n(neighbour, n));
            if (!d)
                return std::numeric_limits<double>::infinity();
            widest = std::max(widest, *d);
        }
        return widest;
    };
    auto far = [&](const QByteArray& f) {
        for (int n : rules->finite) {
            const std::optional<double> d = n ? decades_apart(field_n(f, n), field_n(neighbour, n)) : std::nullopt;
            if (d && *d > far_decades)
                return true;
        }
        return false;
    };
    if (!far(frame))
        return true;
    for (int k = 1; k < reply_frame_size; ++k) {
        QByteArray without = bytes;
        without.remove(k, 1);
        if (sound(without) && spread(without) <= near_decades)
            return false;
    }
    return true;
}

void reply_link::drop_bytes(qint64 n)
{
    dropped_bytes += n;
    // Bytes that came while an EIS answer is awaited may be what is left of it.
    if (phase == run_phase::running && command == command_code::eis && !sweep_done())
        answer_damaged = true;
}

void reply_link::accept(unsigned char code, const QByteArray& frame)
{
    ++data_frames;
    if (code != reply_code::lia_ocp)
        ++run_points;
    last_taken = frame;
    if (last_point_at >= 0)
        point_gap = std::max(point_gap, last_byte_at - last_point_at);
    last_point_at = last_byte_at;
    const reply_content* rules = content_of_reply(code);
    if (rules && rules->time) {
        clock_top = std::max(clock_top, double(field_n(frame, rules->time)));
        beyond_top = -1.0;
    }
    if (!rules || !rules->asked_frequency) {
        if (!suspect_end.isEmpty()) {
            // The run went on: the end was a point with a byte added
            // behind its code.
            ++damaged_frames;
            dropped_bytes += suspect_end.size();
            suspect_end.clear();
            suspect_due = false;
            qDebug() << "end of run behind stray bytes dropped: the run went on";
        }
        return;
    }
    // The point answers the frequency asked; the next is asked for now.
    ++eis_answers;
    re_asks = 0;
    answer_damaged = false;
    suspect_end.clear();
    asked_at = last_byte_at;
}

std::optional<link_report> reply_link::release_held(const QByteArray& after)
{
    if (held.isEmpty())
        return std::nullopt;
    const QByteArray frame = std::exchange(held, {});
    // One byte added inside the frame leaves one stray byte behind it; one
    // byte lost makes it borrow the next frame's code and leaves that
    // frame's 16 other bytes. Either may have shifted its read fields,
    // which its neighbours then show; a stray byte between two intact
    // frames costs neither of them.
    const int slip = strays_behind_held % reply_frame_size;
    // A frame of the run's other clock right behind stray bytes, with its
    // own clock's frames on both sides of it: a frame of that clock read a
    // byte or more off, whose payload holds the other clock's code. A run
    // switches between its clocks segment by segment, never for one point.
    const bool lone = held_after_strays && on_other_clocks(frame, last_taken) && !after.isEmpty()
                      && !on_other_clocks(last_taken, after);
    const QByteArray tail = std::exchange(first_stray_behind_held, {});
    const bool added = slip == 1 && !tail.isEmpty() && !fits_one_neighbour(frame + tail, after);
    if (lone || added || ((slip == 1 || slip == reply_frame_size - 1) && !fits_neighbours(frame, after))) {
        ++damaged_frames;
        drop_bytes(0);
        qDebug() << "reply frame dropped as damaged (a byte added or lost):" << frame.toHex(' ');
        return std::nullopt;
    }
    accept(static_cast<unsigned char>(frame.at(0)), frame);
    return link_report{link_report::kind::frame, frame};
}

link_report reply_link::next(const link_gate& gate)
{
    for (;;) {
        // Whatever was decided first is handed over first.
        if (!queued.empty()) {
            link_report r = std::move(queued.front());
            queued.pop_front();
            return r;
        }
        const bool holding_start = !held_start.isEmpty();
        const bool running = gate.instrument_ready && phase != run_phase::idle && !holding_start;
        if (!running)
            held.clear();
        const reply_piece piece = stream.next({command, gate.device_info_asked, this, running});
        if (piece.what != reply_piece::kind::none) {
            const qsizetype ff = trailing_ff(piece.bytes);
            ff_run = ff == piece.bytes.size() ? ff_run + ff : ff;
        }
        if (piece.what == reply_piece::kind::none) {
            // Nothing more will come to tell: the held frame is decided now,
            // unless it is the run's first of its kind with a byte of slip
            // behind it: only the next frame can tell a byte added inside it
            // (a slow instrument's next point may be seconds away).
            const bool first_of_kind
                = !held.isEmpty() && strays_behind_held % reply_frame_size == 1
                  && command != command_code::eis && (last_taken.isEmpty() || last_taken.at(0) != held.at(0));
            if (!held.isEmpty() && stream.pending() == 0 && stream.is_quiet() && (!first_of_kind || cut_end))
                if (std::optional<link_report> r = release_held({}))
                    return *r;
            if (line_ended && phase == run_phase::running && stream.pending() > 0
                && stream.pending() < reply_frame_size
                && trailing_ff(stream.waiting()) == stream.pending()) {
                // What is left is the end of run cut short. It is handed on
                // once the frame held in front of it is decided.
                dropped_bytes += stream.pending();
                stream.clear();
                stream.line_quiet();
                cut_end = true;
                continue;
            }
            if (cut_end && held.isEmpty()) {
                cut_end = false;
                tail_may_come = false;
                return {link_report::kind::frame, make_reply_frame(reply_code::end_of_run)};
            }
            if (suspect_due && held.isEmpty() && phase == run_phase::running && !suspect_end.isEmpty()) {
                suspect_due = false;
                tail_may_come = false;
                return {link_report::kind::frame, std::exchange(suspect_end, {})};
            }
            return {};
        }
        if (piece.what == reply_piece::kind::stray) {
            ++strays_since_frame;
            if (running)
                drop_bytes(1);
            if (!held.isEmpty() && strays_behind_held++ == 0)
                first_stray_behind_held = piece.bytes;
            continue;
        }
        const auto code = static_cast<unsigned char>(piece.bytes.at(0));
        const int strays_before = std::exchange(strays_since_frame, 0);
        if (running && code == reply_code::end_of_run && phase == run_phase::running && command == command_code::eis
            && !sweep_done() && strays_before > 0) {
            // An end of run right behind stray bytes while a point is
            // awaited: it may be a point with a byte added behind its code,
            // and nothing follows to tell, as the instrument waits for the
            // next request. The point is asked for again; only if nothing
            // answers was it the end.
            suspect_end = piece.bytes;
            answer_damaged = true;
            continue;
        }
        // A whole frame ends the stray bytes behind the held one.
        if (!held.isEmpty()) {
            const bool data = running && is_gated(route_of(code)) && run && run->sends(code);
            if (std::optional<link_report> r = release_held(data ? piece.bytes : QByteArray()))
                queued.push_back(std::move(*r));
        }
        if (running && code == reply_code::end_of_run && phase == run_phase::running && command != command_code::eis
            && strays_before > 0) {
            // An end of run right behind stray bytes: it may be a point with
            // a byte added behind its code, cut where the line fell quiet.
            // Only the points that follow can tell: it waits for them.
            if (!suspect_end.isEmpty())
                dropped_bytes += suspect_end.size();
            suspect_end = piece.bytes;
            suspect_at = last_byte_at;
            suspect_due = false;
            continue;
        }
        if (running && code == reply_code::end_of_run && command != command_code::eis && !suspect_end.isEmpty()) {
            // A clean end of run: the held one is no longer needed.
            dropped_bytes += std::exchange(suspect_end, {}).size();
            suspect_due = false;
        }
        if (holding_start && code != reply_code::device_info && code != reply_code::boot_loader_info) {
            // The stopped run's last frames, come after it was saved: counted
            // as dropped. Its end of run says nothing more of it comes.
            if (code == reply_code::end_of_run)
                release_start(last_byte_at);
            else
                dropped_bytes += piece.bytes.size();
            continue;
        }
        switch (action_for(code, running, command, gate.device_info_asked)) {
        case reply_action::handle: break;
        case reply_action::drop:
            // A whole frame the run cannot use: its payload is not read as frames.
            dropped_bytes += piece.bytes.size();
            continue;
        case reply_action::drop_all:
            // Data without a run: dropped with everything received behind it.
            stream.clear();
            continue;
        }
        if (running && is_gated(route_of(code))) {
            // Content no instrument sends: a point dropped is better than a
            // wrong one stored.
            if (judge(piece.bytes) == frame_content::impossible) {
                ++damaged_frames;
                if (beyond_clock(piece.bytes))
                    beyond_top = field_n(piece.bytes, content_of_reply(code)->time);
                // A sound point of a frequency not asked now (a second
                // answer to a request asked again) is no damage.
                if (!sound(piece.bytes))
                    drop_bytes(0);
                qDebug() << "reply frame dropped:" << piece.bytes.toHex(' ');
                continue;
            }
            // Stray bytes right behind it: it may hold a byte of the slip,
            // even when the bytes that confirm it are whole.
            // Right behind stray bytes and on the other clock than the frame
            // before: the frame behind it tells whether the run switched.
            const bool switched = strays_before > 0 && on_other_clocks(piece.bytes, last_taken);
            if (switched || (!piece.in_step && (!piece.confirmed || stream.pending() > 0))) {
                held = piece.bytes;
                held_after_strays = switched;
                strays_behind_held = 0;
                first_stray_behind_held.clear();
                continue;
            }
            accept(code, piece.bytes);
        }
        if (code == reply_code::end_of_run)
            tail_may_come = false;  // the instrument's end: nothing of the run follows
        queued.push_back({link_report::kind::frame, piece.bytes});
    }
}

qint64 reply_link::take_dropped_bytes() { return std::exchange(dropped_bytes, 0); }

qint64 reply_link::take_damaged_frames() { return std::exchange(damaged_frames, 0); }
