#include "instrument/reply_decoders.h"

#include "instrument/frames.h"

#include <cmath>
#include <numbers>

namespace {

// Byte offsets of the four float32 fields of a reply frame.
constexpr int field_1 = 1;
constexpr int field_2 = 5;
constexpr int field_3 = 9;
constexpr int field_4 = 13;

// The instrument sends millivolts; the voltammetry records keep volts,
// divided in single precision as the values arrive.
double volts_of_millivolts(float millivolts)
{
    return millivolts / 1000.0f;
}

voltammetry_point voltammetry_reply(const QByteArray& frame)
{
    voltammetry_point p;
    p.current = read_float(frame, field_1);
    p.potential = volts_of_millivolts(read_float(frame, field_2));
    return p;
}

// Amperometry and potential frames share their layout.
timed_point timed_reply(const QByteArray& frame)
{
    return {read_float(frame, field_1), read_float(frame, field_2)};
}

}  // namespace

eis_point decode_eis_reply(const QByteArray& frame)
{
    eis_point p;
    p.frequency = read_float(frame, field_1);
    p.phase = read_float(frame, field_3);
    p.z_magnitude = read_float(frame, field_4);
    const double phi = std::numbers::pi * p.phase / 180.0;
    p.z_real = p.z_magnitude * std::cos(phi);
    p.neg_z_imag = -(p.z_magnitude * std::sin(phi));
    return p;
}

voltammetry_point decode_cv_reply(const QByteArray& frame)
{
    voltammetry_point p = voltammetry_reply(frame);
    p.new_scan = read_float(frame, field_3) > 0.5f;
    return p;
}

voltammetry_point decode_dpv_reply(const QByteArray& frame)
{
    return voltammetry_reply(frame);
}

timed_point decode_ampero_reply(const QByteArray& frame)
{
    return timed_reply(frame);
}

timed_point decode_potential_reply(const QByteArray& frame)
{
    return timed_reply(frame);
}
