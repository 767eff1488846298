/*
 * Converts stored record values into the unit chosen in each axis unit box, and gives each box its
 * items, start index and axis title. A box's item list, its factor table and shown_value share one
 * index order, so item i of unit_items names the unit that shown_value converts to at index i.
 * start_index picks the unit a box opens with, and axis_label wraps the chosen item's text in the
 * box's title.
 */
#include "plots/plot_units.h"

namespace plots {

namespace {

const QString micro = QStringLiteral("\u03bc");  // Greek small mu, also in the labels

}  // namespace

double ohm_unit_factor(int index)
{
    switch (index) {
    case 0: return 0.001;
    case 1: return 1.0;
    case 2: return 1000.0;
    case 3: return 1000000.0;
    default: return 1.0;
    }
}

double frequency_unit_factor(int index)
{
    // Index 0 (Hz) and any unknown index fall to the default factor of 1.
    switch (index) {
    case 1: return 1000.0;
    case 2: return 1000000.0;
    default: return 1.0;
    }
}

double current_unit_factor(int index)
{
    switch (index) {
    // Stored currents are in mA, so pA is 1e9 per mA; for example, 0.002 mA at index 2 (μA) shows
    // as 2.
    case 0: return 1e9;
    case 1: return 1e6;
    case 2: return 1e3;
    case 3: return 1.0;
    case 4: return 1e-3;
    default: return 1.0;
    }
}

double shown_value(unit_box box, int index, double stored)
{
    switch (box) {
    case unit_box::nyquist_x:
    case unit_box::nyquist_y:
    case unit_box::bode_y:
        // Divides by ohm per unit: 2500 ohm at index 2 (kOhm) shows as 2.5.
        return stored / ohm_unit_factor(index);
    case unit_box::bode_x:
        return stored / frequency_unit_factor(index);
    case unit_box::volta_x:
        // Potential is held in V here: index 0 (mV) multiplies by 1000, and index 1 (V) keeps the
        // value.
        return index == 0 ? stored * 1000.0 : stored;
    case unit_box::volta_y:
    case unit_box::ampero_y:
        return stored * current_unit_factor(index);
    case unit_box::ampero_x:
    case unit_box::potentio_x:
        // Time is held in ms: index 1 (s) divides by 1000, so 1500 ms shows as 1.5.
        return index == 1 ? stored / 1000.0 : stored;
    case unit_box::potentio_y:
        // The value is held in mV: index 0 (μV) multiplies by 1000, index 2 (V) by 0.001, and
        // index 1 keeps it.
        if (index == 0)
            return stored * 1000.0;
        if (index == 2)
            return stored * 0.001;
        return stored;
    }
    // Reached only for a value outside the enum, which is returned unchanged.
    return stored;
}

QStringList unit_items(unit_box box)
{
    switch (box) {
    case unit_box::nyquist_x:
    case unit_box::nyquist_y:
    case unit_box::bode_y:
        return {"mOhm", "Ohm", "kOhm", "MOhm"};
    case unit_box::bode_x:
        return {"Hz", "kHz", "MHz"};
    case unit_box::volta_x:
        return {"mV", "V"};
    case unit_box::volta_y:
    case unit_box::ampero_y:
        return {"pA", "nA", micro + "A", "mA", "A"};
    case unit_box::ampero_x:
    case unit_box::potentio_x:
        return {"ms", "s"};
    case unit_box::potentio_y:
        return {micro + "V", "mV", "V"};
    }
    return {};
}

int start_index(unit_box box)
{
    switch (box) {
    case unit_box::nyquist_x:
    case unit_box::nyquist_y:
    case unit_box::bode_y:
    case unit_box::volta_x:
    case unit_box::ampero_x:
    case unit_box::potentio_x:
    case unit_box::potentio_y:
        return 1;
    case unit_box::bode_x:
        return 0;
    case unit_box::volta_y:
    case unit_box::ampero_y:
        // Index 3 of the current items is mA, the stored unit, so current axes open without
        // conversion.
        return 3;
    }
    return 0;
}

std::array<int, unit_box_count> start_indexes()
{
    // Relies on the enum's values running from 0 to unit_box_count - 1 in declaration order.
    std::array<int, unit_box_count> indexes{};
    for (std::size_t i = 0; i < unit_box_count; ++i)
        indexes[i] = start_index(static_cast<unit_box>(i));
    return indexes;
}

QString axis_label(unit_box box, const QString& unit_text)
{
    QString prefix;
    switch (box) {
    case unit_box::nyquist_x: prefix = QStringLiteral("Z' ("); break;
    case unit_box::nyquist_y: prefix = QStringLiteral("-Z\" ("); break;
    case unit_box::bode_x: prefix = QStringLiteral("Frequency ("); break;
    case unit_box::bode_y: prefix = QStringLiteral("|Z| ("); break;
    case unit_box::volta_x: prefix = QStringLiteral("Potential ("); break;
    case unit_box::volta_y: prefix = QStringLiteral("Current ("); break;
    case unit_box::ampero_x: prefix = QStringLiteral("Time ("); break;
    case unit_box::ampero_y: prefix = QStringLiteral("Current ("); break;
    case unit_box::potentio_x: prefix = QStringLiteral("Time ("); break;
    case unit_box::potentio_y: prefix = QStringLiteral("Potential ("); break;
    }
    // For example, nyquist_y with the text kOhm gives -Z" (kOhm).
    return prefix + unit_text + QStringLiteral(")");
}

}  // namespace plots
