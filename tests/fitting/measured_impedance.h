#pragma once
// Real measured spectra (tests/fitting/data/*.csv, their sources and licences
// in data/README.md), for the fit engine's tests and its benchmark.

#include "fitting/fit_types.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <vector>

namespace fit_test {

// The files, each a shape the engine has to hold up on.
inline const char* const measured_spectrum_files[] = {
    "li_ion_cell",              // 0.11-0.15 ohm, inductive tail, two small arcs, diffusion
    "hightemp_cell_550C",       // inductive tail, one depressed arc, noisy low end
    "thinfilm_contact_500C",    // up to 10 MOhm: small arc, large arc, blocking spike
    "cfo_photoelectrode_light", // small arc, then a large arc open at 0.1 Hz
    "shunt_500uohm",            // 0.5 mOhm, inductive almost everywhere
    "rc_dummy_high_z",          // one RC arc of 1e8 ohm
    "drift_lowfreq",            // inductive tail, an arc, drift at the low end
    "diode_0mV",                // one clean arc, Rs near 0
};

// The points of a "frequency_hz,z_real_ohm,z_imag_ohm" file in its order;
// empty when the file cannot be read.
inline std::vector<impedance_point> read_spectrum_csv(const QString& path)
{
    std::vector<impedance_point> points;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return points;
    file.readLine();  // header
    while (!file.atEnd()) {
        const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(u',');
        if (fields.size() != 3)
            continue;
        points.push_back({fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble()});
    }
    return points;
}

// The spectrum of a file of measured_spectrum_files in the folder data_dir.
inline std::vector<impedance_point> measured_spectrum(const QString& data_dir, const char* name)
{
    return read_spectrum_csv(data_dir + u'/' + QString::fromUtf8(name) + QStringLiteral(".csv"));
}

}  // namespace fit_test
