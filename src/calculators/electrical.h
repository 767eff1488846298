#pragma once
// The utilities window's three calculators as plain functions over base units
// (V, A, ohm, F, Hz), and the factors of their unit boxes. A combo box's
// current index picks the factor that takes a value in that unit to the base
// unit; an output is divided by the factor of its chosen unit.

#include <QString>
#include <array>

namespace electrical {

inline constexpr std::array<double, 3> voltage_units = {1e-6, 1e-3, 1.0};                 // uV, mV, V
inline constexpr std::array<double, 5> current_units = {1e-12, 1e-9, 1e-6, 1e-3, 1.0};    // pA .. A
inline constexpr std::array<double, 4> resistance_units = {1e-3, 1.0, 1e3, 1e6};          // mOhm .. MOhm
inline constexpr std::array<double, 4> capacitance_units = {1e-15, 1e-12, 1e-9, 1e-6};    // fF .. uF
inline constexpr std::array<double, 4> frequency_units = {1e-3, 1.0, 1e3, 1e6};           // mHz .. MHz

// Factor at a combo index; an index outside the table (an empty box reports
// -1) counts as the base unit rather than reading past the table.
template <std::size_t N>
double unit_factor(const std::array<double, N>& table, int index)
{
    return (index >= 0 && static_cast<std::size_t>(index) < N) ? table[static_cast<std::size_t>(index)] : 1.0;
}

// R = V / I in ohm. A zero current gives inf (nan with a zero voltage).
double ohms_law(double volts, double amperes);
// Capacitive reactance 1 / (2 pi f C) in ohm.
double capacitor_reactance(double farads, double hertz);
// RC filter cut-off 1 / (2 pi R C) in Hz.
double rc_cutoff(double ohms, double farads);

// The result text: at most six significant digits, 'g' style ("inf", "nan").
QString format_result(double value);

}  // namespace electrical
