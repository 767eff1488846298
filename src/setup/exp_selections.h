#pragma once
// The records with which the experiment wizard hands its EIS, CV and DPV
// parameters to the main window's parameter pages. Plain values, copied whole;
// a default record has every field zero or false.

#include <QMetaType>

struct exp_selections {
    int technique = 0;            // always 0
    double ac_amplitude = 0.0;    // mV RMS
    double dc_bias = 0.0;         // mV
    bool vs_ocp = false;          // bias against the open-circuit potential
    double start_frequency = 0.0; // in the unit start_unit
    double start_unit = 0.0;      // 0 mHz, 1 Hz, 2 kHz, 3 MHz
    double end_frequency = 0.0;   // in the unit end_unit
    double end_unit = 0.0;
    int frequency_count = 0;
    bool log_spacing = false;
    double quiet_time = 0.0;      // s
    bool post_cell_on = false;
    double post_cell_bias = 0.0;
};

struct exp_selections_cv {
    int technique = 0;            // always 1
    double init_voltage = 0.0;    // V
    double lower_vertex = 0.0;    // V
    double upper_vertex = 0.0;    // V
    double scan_rate = 0.0;       // V/s
    double scan_count = 0.0;      // whole number
    int current_range = 0;        // index in the wizard's current-range list
    double quiet_time = 0.0;      // s, whole number
    bool post_cell_on = false;
    double post_cell_bias = 0.0;  // V
};

struct exp_selections_dpv {
    int technique = 0;            // always 2
    double e_start = 0.0;         // V
    double e_end = 0.0;           // V
    double e_step = 0.0;          // V
    double e_pulse = 0.0;         // V
    double t_pulse = 0.0;         // s
    bool t_pulse_half = false;    // "t pulse=t period/2"
    double scan_rate = 0.0;       // V/s
    int current_range = 0;
    double wait_time = 0.0;       // s
    bool post_cell_on = false;
    double post_cell_bias = 0.0;  // V
};

Q_DECLARE_METATYPE(exp_selections)
Q_DECLARE_METATYPE(exp_selections_cv)
Q_DECLARE_METATYPE(exp_selections_dpv)
