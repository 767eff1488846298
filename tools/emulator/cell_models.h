#pragma once
// The emulated cell: small deterministic models that give each technique
// plausible values. Nothing here depends on time of day or chance, so the
// same start frame always yields the same data.
//
// Units follow the reply frames: potentials in mV, currents in mA, times in
// ms, frequencies in Hz, impedances in ohm, phases in degrees.

namespace vqx::cell {

// Randles cell: solution resistance in series with the double-layer
// capacitance in parallel with charge transfer and Warburg diffusion.
struct impedance {
    double magnitude = 0.0;  // |Z|, ohm
    double phase = 0.0;      // degrees, negative for a capacitive cell
};
impedance randles(double frequency_hz, double dc_bias_mv);

// An open or intact coated cell: a fraction of a femtofarad across 1e15 ohm,
// behind 1 kOhm of leads; |Z| from about 1e10 ohm at 100 kHz to 1e14 ohm at 10 Hz.
impedance open_cell(double frequency_hz);

// A reversible one-electron redox couple at a macro electrode, E0 = 0 mV:
// the current at potential `e_mv` while the potential moves in `direction`
// (+1 upward, -1 downward) at `rate_mv_s`, with the double-layer charging
// current of that scan rate.
double cv_current(double e_mv, int direction, double rate_mv_s);

// The differential-pulse current of the same couple: the current at the end
// of the pulse minus the current before it, for a base potential and a pulse
// height.
double dpv_current(double base_mv, double pulse_mv);

// The current after a potential step to `bias_mv`, `t_ms` after the step:
// a Cottrell-like decay towards a steady current.
double step_current(double bias_mv, double t_ms);

// The open-circuit potential of the cell, slowly drifting with time.
double open_circuit(double t_ms);

// What the potentiometer reads at `t_ms`: the drifting open-circuit potential
// with a small ripple that averaging (1, 2, 8 or 16 samples) damps, quantised
// to the step of the gain code (0, 3 to 7 for 1x to 128x).
double potentiometer(double t_ms, int gain_code, int averages);

// What the lock-in reads at `t_ms` for a DC potential, frequency and AC
// amplitude: the cell's response to the AC signal over a drifting baseline.
double lock_in(double t_ms, double bias_mv, double frequency_hz, double ac_mv);

}  // namespace vqx::cell
