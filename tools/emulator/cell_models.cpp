/*
 * Implements the emulated cell as closed-form functions of potential, time and frequency that keep
 * no state, so any call order gives the same values. The impedance models build a complex Z and
 * return its modulus and its argument in degrees. The current models mix a logistic oxidised
 * fraction or a sech² peak with scan-rate terms, and the potentiometer quantises open_circuit to
 * converter counts.
 */
#include "cell_models.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace vqx::cell {

namespace {

constexpr double thermal_mv = 25.693;  // RT/F at 25 °C

// Logistic in E: 0 mV gives 0.5, +25.7 mV about 0.73, and large negative potentials tend to 0.
double oxidised_fraction(double e_mv) { return 1.0 / (1.0 + std::exp(-e_mv / thermal_mv)); }

double sech2(double x)
{
    // The clamp keeps c*c finite, since the square overflows a double for |x| above about 355; at
    // ±300 the result is already a tiny positive number.
    const double c = std::cosh(std::clamp(x, -300.0, 300.0));
    return 1.0 / (c * c);
}

}  // namespace

impedance randles(double frequency_hz, double dc_bias_mv)
{
    constexpr double rs = 100.0;       // ohm
    constexpr double cdl = 1e-6;       // F
    constexpr double sigma = 200.0;    // ohm s^-1/2
    // Charge transfer gets easier away from the rest potential.
    const double rct = 1000.0 / (1.0 + std::abs(dc_bias_mv) / 200.0);
    // The floor keeps w positive, so sqrt(w) and the capacitor's admittance stay usable at 0 Hz or
    // negative input.
    const double w = 2.0 * std::numbers::pi * std::max(frequency_hz, 1e-9);
    const std::complex<double> zw = sigma / std::sqrt(w) * std::complex<double>(1.0, -1.0);
    const std::complex<double> faradaic = rct + zw;
    // At high frequency the capacitor shorts the faradaic branch and |Z| tends to rs = 100 ohm; at
    // low frequency it tends to rs + rct + zw.
    const std::complex<double> z = rs + 1.0 / (std::complex<double>(0.0, w * cdl) + 1.0 / faradaic);
    return {std::abs(z), std::arg(z) * 180.0 / std::numbers::pi};
}

impedance open_cell(double frequency_hz)
{
    constexpr double leads = 1e3;      // ohm
    constexpr double capacitance = 1.6e-16;  // F
    constexpr double leak = 1e15;      // ohm
    // Example at 100 kHz: w·C is about 1.0e-10 S, so |Z| is about 1e10 ohm.
    const double w = 2.0 * std::numbers::pi * std::max(frequency_hz, 1e-9);
    const std::complex<double> z = leads + 1.0 / (std::complex<double>(0.0, w * capacitance) + 1.0 / leak);
    return {std::abs(z), std::arg(z) * 180.0 / std::numbers::pi};
}

double cv_current(double e_mv, int direction, double rate_mv_s)
{
    // A negative rate counts as 0, which makes both peak and charging 0, so the current is 0.
    const double rate = std::max(rate_mv_s, 0.0);
    // Direction 0 counts as upward.
    const double d = direction >= 0 ? 1.0 : -1.0;
    // Example: 0.05 mA at 50 mV/s, 0.1 mA at 200 mV/s.
    const double peak = 0.05 * std::sqrt(rate / 50.0);  // mA, grows with the root of the scan rate
    const double charging = 0.002 * rate / 50.0;        // mA
    const double x = e_mv / thermal_mv;
    // A diffusion plateau plus the transient peak of each sweep direction,
    // about 57 mV apart as for a reversible one-electron couple.
    const double plateau = oxidised_fraction(e_mv) - 0.5;
    // 1.109 thermal units is about 28.5 mV, so the forward peak sits at +28.5 mV and the reverse
    // one at -28.5 mV; dividing by 1.5 widens it.
    const double transient = 0.5 * sech2((x - 1.109 * d) / 1.5);
    return peak * (plateau + d * transient) + d * charging;
}

double dpv_current(double base_mv, double pulse_mv)
{
    constexpr double limiting = 0.1;  // mA
    const double before = limiting * oxidised_fraction(base_mv);
    const double after = limiting * oxidised_fraction(base_mv + pulse_mv);
    // The last term is a background of 1e-4 mA per volt of base potential.
    return after - before + 1e-4 * base_mv / 1000.0;
}

double step_current(double bias_mv, double t_ms)
{
    // 0.01 mA at 0 mV, tending to 0.06 mA at large positive bias and -0.04 mA at large negative
    // bias.
    const double level = 0.01 + 0.05 * std::tanh(bias_mv / 200.0);
    // The factor is 1.0 at the step, 0.65 at 600 ms, and tends to 0.3; negative times count as 0.
    return level * (0.3 + 0.7 / std::sqrt(1.0 + std::max(t_ms, 0.0) / 200.0));
}

double open_circuit(double t_ms)
{
    // 150 mV at the start, rising by 12 mV with a 20 s time constant plus 0.02 mV per second.
    return 150.0 + 12.0 * (1.0 - std::exp(-t_ms / 20000.0)) + 0.02 * t_ms / 1000.0;
}

double potentiometer(double t_ms, int gain_code, int averages)
{
    int gain = 1;
    // Every other code, 0 included, gives 1x.
    if (gain_code >= 3 && gain_code <= 7)
        gain = 1 << gain_code;  // 3 -> 8x ... 7 -> 128x
    const double ripple = 0.8 * std::sin(2.0 * std::numbers::pi * 0.37 * t_ms / 1000.0)
                          / std::sqrt(double(std::max(averages, 1)));
    const double lsb = 4000.0 / 65536.0 / gain;  // mV per count of a 16-bit converter
    // Example: at 1x one count is about 0.061 mV, at 128x about 0.00048 mV.
    return std::round((open_circuit(t_ms) + ripple) / lsb) * lsb;
}

double lock_in(double t_ms, double bias_mv, double frequency_hz, double ac_mv)
{
    // Example: the full ac_mv at 0 Hz, 0.8·ac_mv at 5 kHz, tending to 0.6·ac_mv.
    const double response = ac_mv * (0.6 + 0.4 / (1.0 + std::max(frequency_hz, 0.0) / 5000.0));
    const double drift = 0.01 * t_ms / 1000.0 + 0.2 * std::sin(2.0 * std::numbers::pi * t_ms / 7000.0);
    return response + 0.05 * bias_mv + drift;
}

}  // namespace vqx::cell
