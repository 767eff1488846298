/*
 * Holds the table of named freedoms, each a setter on instrument_variant, and builds the reply
 * frames a variant changes. variant_named splits a '+'-joined list and applies each name through
 * add_variant in order, so a later name overwrites a field an earlier one set
 * (end-status+end-all-ff leaves all_ff). reported_frequency, end_of_run_frame and
 * with_unread_fields derive a new value from their inputs without touching shared state.
 */
#include "instrument_variant.h"

#include "instrument/frames.h"

#include <QtEndian>

#include <bit>
#include <cmath>
#include <functional>

namespace vqx {

namespace {

// Pairs a command-line name and its help line with the setter it applies.
struct freedom {
    const char* name;
    const char* help;
    std::function<void(instrument_variant&)> apply;
};

const QList<freedom>& freedoms()
{
    // Built once on first use; its order is the order of variant_names and variant_help.
    static const QList<freedom> list{
        {"generated-frequency", "EIS points carry the frequency the synthesiser generated (0.21 % low, quantised)",
         [](instrument_variant& v) { v.generated_frequency = true; }},
        {"unread-counters", "fields no handler reads carry a point counter and status bits",
         [](instrument_variant& v) { v.unread_counters = true; }},
        {"end-status", "the end-of-run frame carries the point count, run time and status",
         [](instrument_variant& v) { v.end = end_payload::status; }},
        {"end-all-ff", "the end-of-run frame is 17 x 0xFF", [](instrument_variant& v) { v.end = end_payload::all_ff; }},
        {"no-sweep-end", "no end-of-run frame after an EIS sweep: the instrument waits for Stop",
         [](instrument_variant& v) { v.sweep_end = false; }},
        {"slow", "every point 10 x later (an EIS point at 10 Hz takes 3 s; a sweep's set waits last as set)",
         [](instrument_variant& v) { v.slowness = 10.0; }},
        {"overshoot", "CV: the measured potential overshoots each vertex by 30 mV",
         [](instrument_variant& v) { v.overshoot_mv = 30.0; }},
        {"segment-clocks", "switch mode restarts its clock per segment; the lock-in's data clock restarts after "
                           "its open-circuit frame",
         [](instrument_variant& v) { v.segment_clocks = true; }},
        {"uptime-clock", "timed points carry the time since the instrument's power-up (1 h before the start)",
         [](instrument_variant& v) { v.clock_origin_ms = 3600000.0; }},
        {"bursts", "timed points are held and sent ten at a time", [](instrument_variant& v) { v.burst = 10; }},
        {"high-impedance", "an open or coated cell: |Z| of 1e10 to 1e14 ohm, currents of picoamperes",
         [](instrument_variant& v) { v.high_impedance = true; }},
        {"stop-answered", "the stop frame is answered with an end-of-run frame",
         [](instrument_variant& v) { v.stop_answered = true; }},
    };
    return list;
}

void put_u32(QByteArray& frame, int offset, quint32 value)
{
    // Writes four little-endian bytes at offset without a bounds check, so offset + 4 must lie
    // within the frame.
    qToLittleEndian(value, frame.data() + offset);
}

// bit_cast carries the float's raw IEEE bits into the u32, so the value is stored bit for bit.
void put_float(QByteArray& frame, int offset, float value) { put_u32(frame, offset, std::bit_cast<quint32>(value)); }

}  // namespace

QStringList variant_names()
{
    QStringList out;
    for (const freedom& f : freedoms())
        out << QString::fromLatin1(f.name);
    return out;
}

QString variant_help()
{
    QStringList lines;
    // The negative field width pads the name on the right to 20 characters, lining up the help
    // texts.
    for (const freedom& f : freedoms())
        lines << QStringLiteral("  %1  %2").arg(QString::fromLatin1(f.name), -20).arg(QString::fromLatin1(f.help));
    return lines.join(QLatin1Char('\n'));
}

bool add_variant(instrument_variant& v, const QString& name)
{
    // A no-op that succeeds, so "default+slow" gives the same variant as "slow".
    if (name == QLatin1String("default"))
        return true;
    for (const freedom& f : freedoms()) {
        if (name == QLatin1String(f.name)) {
            f.apply(v);
            return true;
        }
    }
    return false;
}

std::optional<instrument_variant> variant_named(const QString& names)
{
    instrument_variant v;
    // split keeps empty parts, so an empty string or "slow++bursts" yields an empty name that
    // matches nothing and gives nullopt.
    for (const QString& name : names.split(QLatin1Char('+'))) {
        if (!add_variant(v, name))
            return std::nullopt;
    }
    return v;
}

float reported_frequency(const instrument_variant& v, float asked_hz)
{
    // Off, zero, negative, NaN (which fails the > test) and infinite frequencies come back
    // unchanged.
    if (!v.generated_frequency || !(asked_hz > 0.0f) || !std::isfinite(asked_hz))
        return asked_hz;
    // The tuning word of a 48-bit phase accumulator on a 100 MHz clock; the
    // clock itself runs 0.21 % slow, which the instrument does not know.
    constexpr double step_hz = 100e6 / 281474976710656.0;
    // At least one step, so a tiny asked frequency never gets a zero word.
    const double word = std::max(1.0, std::round(double(asked_hz) / step_hz));
    // Example: 1000 Hz rounds to a word within one step of 1000 Hz, then the slow clock reports
    // about 997.9 Hz.
    float f = float(word * step_hz * (1.0 - 2.1e-3));
    if (f == asked_hz)
        f = std::nextafter(f, 0.0f);
    return f;
}

QByteArray end_of_run_frame(const instrument_variant& v, long long points, double run_ms)
{
    QByteArray frame = make_reply_frame(reply_code::end_of_run);
    switch (v.end) {
    // Leaves the payload as make_reply_frame returns it.
    case end_payload::zeros:
        break;
    case end_payload::status:
        // Negative counts become 0; counts above 32 bits wrap through the cast.
        put_u32(frame, 1, quint32(std::max(0LL, points)));
        put_float(frame, 5, float(run_ms));
        put_u32(frame, 9, 0x00000001u);  // finished normally
        put_u32(frame, 13, 0xFFFFFFFFu);
        break;
    case end_payload::all_ff:
        // Overwrites the code byte as well, which keeps its 0xFF value.
        frame.fill(char(0xFF));
        break;
    }
    return frame;
}

QByteArray with_unread_fields(const QByteArray& frame, long long number)
{
    // Frames of any other size come back unchanged.
    if (frame.size() != reply_frame_size)
        return frame;
    QByteArray out = frame;
    const auto counter = quint32(number);
    // Ready, range 3, overload clear: read as a float, a NaN.
    const quint32 status = 0x7FC00301u | (quint32(number & 3) << 4);
    // Cast to unsigned char so codes above 0x7F compare correctly.
    switch (static_cast<unsigned char>(frame.at(0))) {
    case reply_code::eis:  // bytes 5-8
        put_u32(out, 5, counter);
        break;
    case reply_code::cv:  // bytes 13-16; 9-12 are the new-scan flag
        put_u32(out, 13, counter);
        break;
    case reply_code::dpv:
    case reply_code::ampero:
    case reply_code::lia_ocp:
    case reply_code::lia:
    case reply_code::potentio:  // bytes 9-16
        put_u32(out, 9, counter);
        put_u32(out, 13, status);
        break;
    // Other codes, the end-of-run frame among them, pass through unchanged.
    default:
        break;
    }
    return out;
}

}  // namespace vqx
