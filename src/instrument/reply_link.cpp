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

bool finite(float v) { return std::isfinite(v); }

// A value below the smallest normal float (but zero): no measurement or
// time reads that small, while a float read one byte off its place, with a
// zero byte of its neighbour on top, does.
bool subnormal(float v) { return v != 0.0f && std::fpclassify(v) == FP_SUBNORMAL; }

// The latest time (beyond twice the run's expected length, ms) a healthy
// point can carry; a shifted float reads as far beyond it.
constexpr double time_margin_ms = 60000.0;

}  // namespace

double eis_measuring_ms(double frequency_hz, double cycles)
{
    const double n = cycles > 0.0 && std::isfinite(cycles) ? cycles : 256.0;
    const double f = frequency_hz > 0.0 && std::isfinite(frequency_hz) ? frequency_hz : 1.0;
    return n / 256.0 * std::max(50.0, 3000.0 / f);
}

void reply_link::start_run(const QByteArray& start_frame, const QList<double>& freq_list, double run_ms, qint64 now)
{
    stream.clear();
    queued.clear();
    held.clear();
    active = true;
    start = start_frame;
    command = start_frame.isEmpty() ? 0 : static_cast<unsigned char>(start_frame.at(0));
    run = technique_of_command(command);
    frequencies = freq_list;
    eis_answers = 0;
    asked_at = now;
    re_asks = 0;
    started_at = now;
    expected_ms = std::isfinite(run_ms) && run_ms > 0.0 ? run_ms : 0.0;
    last_byte_at = now;
    last_time.fill(-1.0);
    dropped_bytes = 0;
    damaged_frames = 0;
    data_frames = 0;
}

void reply_link::end_run()
{
    active = false;
    queued.clear();
    held.clear();
}

void reply_link::clear()
{
    stream.clear();
    held.clear();
}

void reply_link::receive(QByteArrayView bytes, qint64 now)
{
    if (bytes.isEmpty())
        return;
    stream.append(bytes);
    last_byte_at = now;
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

qint64 reply_link::eis_deadline() const
{
    const std::optional<float> f = asked_frequency();
    if (!f)
        return asked_at + waits.eis_end_ms;
    double allowance = 3.0 * eis_measuring_ms(*f, param(start, 7)) + waits.eis_margin_ms;
    // The first point also waits for the quiet time and the open-circuit
    // measurement (both in s), unless it has been asked for again since.
    if (eis_answers == 0 && re_asks == 0) {
        for (int k : {0, 8}) {
            const double s = param(start, k);
            if (std::isfinite(s) && s > 0.0)
                allowance += s * 1000.0;
        }
    }
    return asked_at + static_cast<qint64>(std::min(allowance, 1e12));
}

qint64 reply_link::timed_deadline() const
{
    return started_at + static_cast<qint64>(expected_ms * 1.25) + waits.timed_end_margin_ms;
}

void reply_link::elapse(qint64 now)
{
    const bool settled = now - last_byte_at >= settle_ms;
    if (settled && stream.pending() > 0 && !stream.is_quiet())
        stream.line_quiet();
    if (!active || !settled)
        return;
    if (command == command_code::eis) {
        if (now < eis_deadline())
            return;
        const std::optional<float> f = asked_frequency();
        if (f && re_asks < waits.eis_re_asks) {
            // The answer is overdue and nothing of it is on its way: the
            // request or the point was lost. Asked again; a second answer
            // to the same request repeats a frequency no longer asked.
            ++re_asks;
            asked_at = now;
            // Bytes still waiting here are what is left of a damaged answer:
            // the line has been quiet far longer than an adapter splits a
            // frame. The new answer must not borrow them to make a frame.
            if (stream.pending() > 0) {
                dropped_bytes += stream.pending();
                stream.clear();
            }
            queued.push_back({link_report::kind::send, make_command_frame(command_code::next_frequency, {*f})});
            qDebug() << "EIS point at" << *f << "Hz overdue; asked again";
            return;
        }
        active = false;
        queued.push_back({link_report::kind::silent, {}});
        return;
    }
    if (expected_ms > 0.0 && now >= timed_deadline() && now - last_byte_at >= waits.end_silence_ms) {
        active = false;
        queued.push_back({link_report::kind::silent, {}});
    }
}

std::optional<qint64> reply_link::next_deadline() const
{
    std::optional<qint64> when;
    auto at = [&when](qint64 t) { when = when ? std::min(*when, t) : t; };
    if (stream.pending() > 0 && !stream.is_quiet())
        at(last_byte_at + settle_ms);
    if (active) {
        if (command == command_code::eis)
            at(std::max(eis_deadline(), last_byte_at + settle_ms));
        else if (expected_ms > 0.0)
            at(std::max(timed_deadline(), last_byte_at + waits.end_silence_ms));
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
    return !(std::isfinite(low) && std::isfinite(high) && std::isfinite(step) && high > low
             && (potential < low - step || potential > high + step));
}

frame_content reply_link::judge(QByteArrayView frame) const
{
    if (frame.size() != reply_frame_size)
        return frame_content::impossible;
    const auto code = static_cast<unsigned char>(frame.front());
    // v[n] is field n of the frame; v[0] stands for no field.
    const std::array<float, 5> v{0.0f, field(frame, 1), field(frame, 5), field(frame, 9), field(frame, 13)};
    if (is_gated(route_of(code)) && std::any_of(v.begin() + 1, v.end(), subnormal))
        return frame_content::impossible;
    const reply_content* rules = content_of_reply(code);
    if (!rules)
        return frame_content::plausible;
    for (int n : rules->finite) {
        if (n && !finite(v[n]))
            return frame_content::impossible;
    }
    for (const auto& b : rules->bounds) {
        if (b.field && (v[b.field] < b.low || v[b.field] > b.high))
            return frame_content::impossible;
    }
    if (rules->asked_frequency) {
        const std::optional<float> f = asked_frequency();
        if (!f || std::bit_cast<quint32>(v[rules->asked_frequency]) != std::bit_cast<quint32>(*f))
            return frame_content::impossible;
    }
    if (rules->potential && !within_scan(code, v[rules->potential]))
        return frame_content::impossible;
    if (rules->time) {
        const float t = v[rules->time];
        if (t < 0.0f || t < last_time[static_cast<std::size_t>(rules->clock)])
            return frame_content::impossible;  // a run's clock never goes back
        if (expected_ms > 0.0 && t > expected_ms * 2.0 + time_margin_ms)
            return frame_content::impossible;
    }
    return rules->asked_frequency ? frame_content::confirmed : frame_content::plausible;
}

void reply_link::accept(unsigned char code, const QByteArray& frame)
{
    ++data_frames;
    const reply_content* rules = content_of_reply(code);
    if (!rules)
        return;
    if (rules->asked_frequency) {
        // The point answers the frequency asked; the next is asked for now.
        ++eis_answers;
        re_asks = 0;
        asked_at = last_byte_at;
    }
    if (rules->time)
        last_time[static_cast<std::size_t>(rules->clock)] = read_float(frame, 4 * rules->time - 3);
}

std::optional<link_report> reply_link::release_held()
{
    if (held.isEmpty())
        return std::nullopt;
    const QByteArray frame = std::exchange(held, {});
    // One byte added inside the frame leaves one stray byte behind it; one
    // byte lost makes it borrow the next frame's code and leaves that
    // frame's 16 other bytes. Other runs of stray bytes came between frames.
    const int slip = strays_behind_held % reply_frame_size;
    if (slip == 1 || slip == reply_frame_size - 1) {
        ++damaged_frames;
        qDebug() << "reply frame dropped as damaged (alignment slipped behind it):" << frame.toHex(' ');
        return std::nullopt;
    }
    accept(static_cast<unsigned char>(frame.at(0)), frame);
    return link_report{link_report::kind::frame, frame};
}

link_report reply_link::next(const link_gate& gate)
{
    if (!queued.empty()) {
        link_report r = std::move(queued.front());
        queued.pop_front();
        return r;
    }
    for (;;) {
        const bool running = gate.instrument_ready && active;
        if (!running)
            held.clear();
        const reply_piece piece = stream.next({command, gate.device_info_asked, this});
        if (piece.what == reply_piece::kind::none) {
            // Nothing more will come to tell: the held frame is decided now.
            if (!held.isEmpty() && stream.pending() == 0 && stream.is_quiet())
                if (std::optional<link_report> r = release_held())
                    return *r;
            return {};
        }
        if (piece.what == reply_piece::kind::stray) {
            if (running)
                ++dropped_bytes;
            if (!held.isEmpty())
                ++strays_behind_held;
            continue;
        }
        // A whole frame ends the stray bytes behind the held one.
        if (!held.isEmpty()) {
            if (std::optional<link_report> r = release_held()) {
                queued.push_back(std::move(*r));
                std::swap(queued.front(), queued.back());
            }
        }
        const auto code = static_cast<unsigned char>(piece.bytes.at(0));
        if (running && code == reply_code::end_of_run && !is_whole_end_of_run(piece.bytes)) {
            // The instrument's end carries sixteen zero bytes. A 0xFF with
            // anything else behind it is a byte of a point where the
            // alignment slipped: taken for the end it would end the run
            // with the rest of its points unread.
            ++damaged_frames;
            qDebug() << "reply frame dropped as damaged (no end of run):" << piece.bytes.toHex(' ');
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
            return {};
        }
        if (running && is_gated(route_of(code))) {
            // Content no run of this kind sends: a point dropped is better
            // than a wrong one stored.
            if (judge(piece.bytes) == frame_content::impossible) {
                ++damaged_frames;
                qDebug() << "reply frame dropped as damaged:" << piece.bytes.toHex(' ');
                continue;
            }
            // Stray bytes right behind it: it may hold a byte of the slip,
            // even when the bytes that confirm it are whole.
            if (!piece.in_step && (!piece.confirmed || stream.pending() > 0)) {
                held = piece.bytes;
                strays_behind_held = 0;
                continue;
            }
            accept(code, piece.bytes);
        }
        queued.push_back({link_report::kind::frame, piece.bytes});
        link_report r = std::move(queued.front());
        queued.pop_front();
        return r;
    }
}

qint64 reply_link::take_dropped_bytes() { return std::exchange(dropped_bytes, 0); }

qint64 reply_link::take_damaged_frames() { return std::exchange(damaged_frames, 0); }
