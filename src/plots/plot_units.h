#pragma once
// Units of the plot axes. The records keep fixed units (ohm, Hz, degree, V
// and mA for voltammetry, ms and mA for amperometry, ms and mV for
// potentiometry); the curves hold the values converted into the unit chosen
// in each unit box. Every conversion starts from the stored value, so the
// order of unit changes never matters.

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>

namespace plots {

enum class unit_box {
    nyquist_x,   // Z' on plot_eis
    nyquist_y,   // -Z" on plot_eis
    bode_x,      // frequency on plot_amp and plot_phase
    bode_y,      // |Z| on plot_amp
    volta_x,     // potential on plot_volt
    volta_y,     // current on plot_volt
    ampero_x,    // time on plot_ampero
    ampero_y,    // current on plot_ampero
    potentio_x,  // time on plot_potentio
    potentio_y,  // potential on plot_potentio
};
inline constexpr std::size_t unit_box_count = 10;

// Ohm per shown unit for "mOhm", "Ohm", "kOhm", "MOhm"; 1 for other indexes.
double ohm_unit_factor(int index);
// Hz per shown unit for "Hz", "kHz", "MHz"; 1 for other indexes.
double frequency_unit_factor(int index);
// Shown current per mA for "pA", "nA", "μA", "mA", "A"; 1 for other indexes.
double current_unit_factor(int index);

// The stored value as shown in unit `index` of the box.
double shown_value(unit_box box, int index, double stored);

// The items of a unit box in index order and the index it starts with.
QStringList unit_items(unit_box box);
int start_index(unit_box box);
// Every box's start index, by the box's number.
std::array<int, unit_box_count> start_indexes();

// Axis title for the box with the unit text, e.g. "Current (μA)".
QString axis_label(unit_box box, const QString& unit_text);

}  // namespace plots
