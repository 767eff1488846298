/*
 * Builds the command frames that start each technique from a page's values, scaling V and s to mV
 * and ms in double and narrowing every number to float32 on the way. It also estimates how long a
 * timed run takes, lists the frequencies of an EIS sweep and formats the progress bar and
 * countdown. For a custom sweep, custom_sweep_values must be applied before eis_start_frame so
 * that the frame's start, end and count match the list sweep_frequencies returns.
 * next_frequency_frame then walks that list by position, and a position past its end closes the
 * sweep.
 */
#include "instrument/run_frames.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "instrument/frames.h"

namespace {

// To float32, as the frames carry numbers. A value beyond float's range (a
// custom frequency list read from a file may hold any finite number) goes as
// the largest float of its sign: converting it as it is would be undefined.
float f32(double value)
{
    // For example, 1e40 is sent as about 3.4e38, and -1e40 as its negative.
    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -largest, largest));
}

// Volts to millivolts, seconds to milliseconds: in double, then to float32.
float milli(double value) { return f32(value * 1000.0); }

}  // namespace

// Index 1, the page's default, gives (1, 256); negative indexes fall to the default branch too.
std::pair<double, double> eis_mode_pair(int mode_index)
{
    switch (mode_index) {
    case 0: return {0.0, 512.0};
    case 1: return {1.0, 256.0};
    case 2: return {2.0, 96.0};
    default: return {3.0, 48.0};
    }
}

// An unknown index is sent as index 0 would be.
double potentio_gain_code(int gain_index)
{
    switch (gain_index) {
    case 0: return 0.0;
    case 1: return 3.0;
    case 2: return 4.0;
    case 3: return 5.0;
    case 4: return 6.0;
    case 5: return 7.0;
    default: return 0.0;
    }
}

// The values are taken by copy, so the caller's page values stay as they are. For example, the
// list {1000, 500, 10} gives start 1000, end 10 and count 3.
eis_start_values custom_sweep_values(eis_start_values v, const QList<double>& custom)
{
    if (v.distribution != frequency_distribution::custom || custom.isEmpty())
        return v;
    v.start_freq = custom.first();
    v.end_freq = custom.last();
    v.n_freq = static_cast<int>(custom.size());
    return v;
}

// Nine values go in a fixed order; mode and N travel as floats, and with "vs OCP" unticked the OCP
// time is sent as 0.
QByteArray eis_start_frame(const eis_start_values& v)
{
    const auto [mode, n] = eis_mode_pair(v.mode_index);
    return make_command_frame(command_code::eis,
                              {f32(v.quiet_time), f32(v.start_freq), f32(v.end_freq), f32(v.n_freq), f32(v.vrms),
                               f32(v.vdc), f32(mode), f32(n), v.ocp ? f32(v.ocp_time) : 0.0f});
}

QByteArray cv_start_frame(const cv_start_values& v)
{
    // Quiet time, current range and scan count are sent as plain numbers; for example, a scan rate
    // of 0.05 V/s goes as 50 mV/s.
    return make_command_frame(command_code::cv,
                              {f32(v.quiet_time), milli(v.init_voltage), milli(v.pos_voltage), milli(v.neg_voltage),
                               milli(v.scan_rate), f32(v.current_range), f32(v.scans)});
}

// With the defaults, 0.01 x 1000 / 0.05 = 200 ms. A scan rate of 0 gives an infinite period, which
// f32 sends as the largest float.
double dpv_step_period_ms(const dpv_start_values& v) { return v.step * 1000.0 / v.scan_rate; }

QByteArray dpv_start_frame(const dpv_start_values& v)
{
    return make_command_frame(command_code::dpv,
                              {f32(v.quiet_time), milli(v.start), milli(v.end), milli(v.step), milli(v.pulse),
                               milli(v.pulse_time), f32(dpv_step_period_ms(v)), f32(v.current_range)});
}

QByteArray ampero_start_frame(const ampero_start_values& v)
{
    return make_command_frame(command_code::ampero,
                              {f32(v.quiet_time), milli(v.potential), milli(v.interval), milli(v.duration),
                               f32(v.current_range), v.demo ? 3.0f : 0.0f, milli(v.demo_amp)});
}

QByteArray lia_start_frame(const lia_start_values& v)
{
    return make_command_frame(command_code::lia, {f32(v.quiet_time), milli(v.bias), milli(v.interval), milli(v.run),
                                                  f32(v.freq), milli(v.ac)});
}

QByteArray potentio_start_frame(const potentio_start_values& v)
{
    return make_command_frame(command_code::potentio,
                              {f32(v.quiet_time), f32(v.sampling_rate), milli(v.duration),
                               f32(potentio_gain_code(v.gain_index)), f32(v.average_index)});
}

QByteArray switch_start_frame(const switch_start_values& v)
{
    return make_command_frame(command_code::switch_mode,
                              {f32(v.quiet_time), f32(v.repeat), f32(v.potential_gain), milli(v.potential_interval),
                               milli(v.potential_duration), f32(v.current_range), milli(v.current_interval),
                               milli(v.current_duration), milli(v.current_bias), v.initial_mode ? 1.0f : 0.0f});
}

// With the defaults (-600 mV start, 600 and -600 mV vertices, 50 mV/s, one scan), (1200 + 1200) /
// 50 = 48 s, plus 1 s quiet time, gives 49 s. Each extra scan adds two sweeps of the vertex span,
// so three scans give (1200 + 1200 + 4800) / 50 + 1 = 145 s.
double cv_run_length(const cv_start_values& v)
{
    const double start = v.init_voltage * 1000.0;
    const double upper = v.pos_voltage * 1000.0;
    const double lower = v.neg_voltage * 1000.0;
    const double rate = v.scan_rate * 1000.0;
    const double more_scans = v.scans > 1 ? 2.0 * (v.scans - 1) * (upper - lower) : 0.0;
    return v.quiet_time + ((upper - start) + (upper - lower) + more_scans) / rate;
}

// With the defaults, (1000 + 1000) mV / 50 mV/s = 40 s, plus 1 s, gives 41 s. An end below the
// start makes the travel negative.
double dpv_run_length(const dpv_start_values& v)
{
    return (v.end * 1000.0 - v.start * 1000.0) / (1000.0 * v.scan_rate) + v.quiet_time;
}

double ampero_run_length(const ampero_start_values& v) { return v.quiet_time + v.duration; }

double lia_run_length(const lia_start_values& v) { return v.quiet_time + v.run; }

double potentio_run_length(const potentio_start_values& v) { return v.quiet_time + v.duration; }

double switch_run_length(const switch_start_values& v)
{
    // With the defaults, 0 + 1 x (10 + 10) = 20 s.
    return v.quiet_time + v.repeat * (v.current_duration + v.potential_duration);
}

QList<double> sweep_frequencies(double start_freq, double end_freq, int n, int distribution,
                                const QList<double>& custom)
{
    QList<double> list;
    // The frequencies are narrowed to float first, as f32 narrows them in the start frame.
    const float a = static_cast<float>(start_freq);
    const float b = static_cast<float>(end_freq);
    if (distribution == frequency_distribution::logarithmic) {
        // The logarithm needs both frequencies above zero.
        if (!(a > 0.0f && b > 0.0f && n > 0))
            return list;
        if (n == 1) {
            // The spacing formula would divide 0 by 0.
            list.append(static_cast<double>(a));
            return list;
        }
        // The logarithms are kept in single precision, as the instrument's
        // own list is; entries therefore differ slightly from round values.
        const float la = static_cast<float>(std::log(static_cast<double>(a)));
        const float lb = static_cast<float>(std::log(static_cast<double>(b)));
        list.reserve(n);
        for (int i = 0; i < n; ++i) {
            // The fraction runs from 0 to 1, so for 100000 Hz to 10 Hz with n = 5 the entries are
            // close to 100000, 10000, 1000, 100 and 10.
            const double fraction = static_cast<double>(i) / static_cast<double>(n - 1);
            list.append(std::exp(static_cast<double>(la) + fraction * (static_cast<double>(lb) - la)));
        }
    } else if (distribution == frequency_distribution::linear) {
        // For example, 10 to 50 Hz with n = 5 gives a step of 10 and the entries 10, 20, 30, 40,
        // 50. An end below the start makes the step negative, so the list falls.
        if (a == b || n <= 1)
            return list;
        const float step = (b - a) / static_cast<float>(n - 1);
        list.reserve(n);
        for (int i = 0; i < n; ++i)
            list.append(static_cast<double>(i) * static_cast<double>(step) + static_cast<double>(a));
    } else if (distribution == frequency_distribution::custom) {
        // The saved list is the whole sweep: its first entry is the one the
        // start frame names, so the page's frequencies play no part.
        list = custom;
    }
    return list;
}

QByteArray next_frequency_frame(const QList<double>& list, int pos)
{
    // A negative position is treated like one past the end.
    if (pos >= 0 && pos < list.size())
        return make_command_frame(command_code::next_frequency, {f32(list.at(pos))});
    return make_command_frame(command_code::next_frequency);
}

int run_progress(int elapsed, int run_seconds)
{
    if (run_seconds <= 0)
        return 100;
    // For example, 30 of 120 s gives 25.
    float p = static_cast<float>(elapsed) / static_cast<float>(run_seconds) * 100.0f;
    if (p > 100.0f)
        p = 100.0f;
    else if (p < 1.0f)
        p = 0.0f;
    return static_cast<int>(p);
}

QString remaining_time_text(double seconds_left)
{
    // NaN and negative lengths show as nothing left.
    const qint64 t = seconds_left > 0.0 ? static_cast<qint64>(std::min(seconds_left, 1e12)) : 0;
    // For example, 125.7 s reads "-00:02:05" and 3600 s reads "-00:60:00".
    return QStringLiteral("-00:%1:%2").arg(t / 60, 2, 10, QLatin1Char('0')).arg(t % 60, 2, 10, QLatin1Char('0'));
}
