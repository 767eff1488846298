#pragma once
// What a run start sends and how long a timed run is expected to take, as
// plain functions over the values of a technique page, so they can be checked
// without a window. The page values are taken as the widgets show them:
// potentials in V, times in s, scan rates in V/s, frequencies in Hz. The
// frames carry potentials in mV, times in ms (wait times in s), scan rates in
// mV/s and frequencies in Hz; "x 1000" is done in double before the value
// is rounded to float32.

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// The EIS page's frequency distributions, as its combo box lists them.
namespace frequency_distribution {
enum index : int { logarithmic, linear, custom };
}

// EIS page.
struct eis_start_values {
    double quiet_time = 0.0;       // s
    double start_freq = 100000.0;  // Hz
    double end_freq = 10.0;        // Hz
    int n_freq = 41;
    double vrms = 50.0;            // mV
    double vdc = 0.0;              // mV
    int mode_index = 1;            // "Standard"
    bool ocp = true;               // "vs OCP" ticked
    double ocp_time = 3.0;         // s
    int distribution = 0;          // a frequency_distribution index
};

// CV page.
struct cv_start_values {
    int quiet_time = 1;            // whole seconds
    double init_voltage = -0.6;    // V
    double pos_voltage = 0.6;      // V, upper vertex
    double neg_voltage = -0.6;     // V, lower vertex
    double scan_rate = 0.05;       // V/s
    int current_range = 0;
    int scans = 1;
    bool single_plot = false;
};

// DPV page.
struct dpv_start_values {
    int quiet_time = 1;            // whole seconds
    double start = -1.0;           // V
    double end = 1.0;              // V
    double step = 0.01;            // V
    double pulse = 0.01;           // V
    double pulse_time = 0.1;       // s
    double scan_rate = 0.05;       // V/s
    int current_range = 0;
};

// Amperometry page.
struct ampero_start_values {
    double quiet_time = 0.0;       // s
    double potential = 0.5;        // V
    double interval = 0.1;         // s
    double duration = 10.0;        // s
    int current_range = 0;
    bool demo = false;
    double demo_amp = 0.5;         // V, sent whether or not demo is ticked
};

// LIA page, potential mode.
struct lia_start_values {
    double quiet_time = 0.0;       // s
    double bias = 0.0;             // V
    double interval = 0.1;         // s
    double run = 10.0;             // s
    double freq = 1000.0;          // Hz
    double ac = 0.1;               // V RMS
};

// Potentiometry page.
struct potentio_start_values {
    double quiet_time = 1.0;       // s
    double sampling_rate = 10.0;   // samples per second
    double duration = 30.0;        // s
    int gain_index = 0;
    int average_index = 0;
};

// Switch-mode page.
struct switch_start_values {
    double quiet_time = 0.0;           // s
    int repeat = 1;
    int potential_gain = 0;            // sent as the index itself
    double potential_interval = 0.1;   // s
    double potential_duration = 10.0;  // s
    int current_range = 0;
    double current_interval = 0.1;     // s
    double current_duration = 10.0;    // s
    double current_bias = 0.0;         // V
    bool initial_mode = false;
};

// (mode code, N) of an EIS mode index; any index outside 0 to 2 is "Fastest".
std::pair<double, double> eis_mode_pair(int mode_index);
// Code of a potentiometry gain index; 0 for indexes outside 0 to 5.
double potentio_gain_code(int gain_index);

// The EIS page's values as a "Custom" sweep sends them: start and final
// frequency and count are the list's first and last entry and its length,
// whatever the page's boxes hold. Unchanged for another distribution or an
// empty list.
eis_start_values custom_sweep_values(eis_start_values v, const QList<double>& custom);

QByteArray eis_start_frame(const eis_start_values& v);
QByteArray cv_start_frame(const cv_start_values& v);
QByteArray dpv_start_frame(const dpv_start_values& v);
QByteArray ampero_start_frame(const ampero_start_values& v);
QByteArray lia_start_frame(const lia_start_values& v);
QByteArray potentio_start_frame(const potentio_start_values& v);
QByteArray switch_start_frame(const switch_start_values& v);

// DPV step period in ms: step x 1000 / scan rate (V/s as shown).
double dpv_step_period_ms(const dpv_start_values& v);

// Expected run lengths in seconds.
double cv_run_length(const cv_start_values& v);
double dpv_run_length(const dpv_start_values& v);
double ampero_run_length(const ampero_start_values& v);
double lia_run_length(const lia_start_values& v);
double potentio_run_length(const potentio_start_values& v);
// The switch page's own wait time plus every repetition of both intervals.
double switch_run_length(const switch_start_values& v);

// The frequencies of an EIS sweep in sweep order; entry 0 is the start
// frequency, which the instrument measures without being asked. Start and
// final frequency are taken as float32. Logarithmic (0): n points evenly
// spaced in ln f (one frequency gives just the start frequency); linear (1):
// n points when the two frequencies differ and n > 1; custom (2): the
// `custom` list as it is, in its order (the start frame then carries its
// first and last entry and its count, see custom_sweep_values). Any other
// distribution, and lists that cannot be made, give an empty list.
QList<double> sweep_frequencies(double start_freq, double end_freq, int n, int distribution,
                                const QList<double>& custom = {});

// The 'o' frame asking for entry `pos` of the list; past the end it carries
// no frequency (all zero), which tells the instrument the sweep is over.
QByteArray next_frequency_frame(const QList<double>& list, int pos);

// Progress bar value after `elapsed` of `run_seconds`: whole percent,
// 0 below 1 percent, at most 100; a run of no length is complete.
int run_progress(int elapsed, int run_seconds);
// "-00:MM:SS" for the seconds still to go; never below zero. Minutes keep
// counting past 59.
QString remaining_time_text(double seconds_left);
