#pragma once
// One decoder per data reply of a run: a 17-byte reply frame in, the point in
// the units the records store out. A reply frame is the code byte and four
// float32 fields, least significant byte first (field 1 at bytes 1-4, field 2
// at 5-8, field 3 at 9-12, field 4 at 13-16); a short frame reads 0 for the
// fields it lacks. The live handlers take the point and never count bytes.

#include <QByteArray>

// An EIS point: bytes 1-4 the frequency (Hz), 9-12 the phase (degrees),
// 13-16 |Z| (ohm); bytes 5-8 are not read.
struct eis_point {
    double frequency = 0.0;    // Hz
    double z_magnitude = 0.0;  // ohm
    double phase = 0.0;        // degrees
    // Z' and -Z'' (ohm), from |Z| and the phase in double precision.
    double z_real = 0.0, neg_z_imag = 0.0;
};
eis_point decode_eis_reply(const QByteArray& frame);

// A CV or DPV point: bytes 1-4 the current (mA), 5-8 the potential (mV),
// stored in V (divided by 1000 in single precision); for CV bytes 9-12 the
// new-scan flag, set when above 0.5.
struct voltammetry_point {
    double current = 0.0;    // mA
    double potential = 0.0;  // V
    bool new_scan = false;   // CV only: the first point of the next scan
};
voltammetry_point decode_cv_reply(const QByteArray& frame);
voltammetry_point decode_dpv_reply(const QByteArray& frame);

// A point of a timed technique: bytes 1-4 the value, 5-8 the time (ms).
struct timed_point {
    double value = 0.0;
    double time = 0.0;  // ms
};
// Amperometry (reply 40): the value is the current, mA.
timed_point decode_ampero_reply(const QByteArray& frame);
// A potential (replies 13, 50 and 60: open-circuit potential, LIA,
// potentiometry): the value is the potential, mV.
timed_point decode_potential_reply(const QByteArray& frame);
