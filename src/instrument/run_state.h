#pragma once
// The run state: the link to the instrument and the run in progress. Like
// the rest of the working state it lives at file scope for the whole run and
// is initialised before the application object exists; reset_run_state()
// puts it back (app/working_state.h gathers every folder's part).

#include <QList>
#include <QStringList>
#include <QtGlobal>

#include "instrument/frames.h"
#include "instrument/reply_link.h"
#include "store/smoothing.h"

class QSerialPort;
class QTimer;

extern QSerialPort* serial_port;        // the only link to the instrument
extern QTimer* run_timer;               // progress of a timed run (run_timer_ms while running)
extern QTimer* redraw_timer;            // re-centres and replots during a run (redraw_timer_ms)
extern QTimer* link_timer;              // single shot: the reply link's next deadline has come
extern reply_link instrument_link;      // framing, re-asks and the silence watchdog of the link
extern bool firmware_reads_port;        // a firmware upload reads the boot loader's answers itself

inline constexpr int run_timer_ms = 1000;   // the run timer counts whole seconds
inline constexpr int redraw_timer_ms = 100; // the plots follow a run ten times a second
inline constexpr int timer_made_ms = 50;    // both timers' period until a run starts them

extern int run_command;                 // command code of the run in progress
extern int run_kind;                    // technique class of the run in progress
extern int last_frame_kind;             // kind of the last data frame received; 0 until a run's first
extern int run_seconds;                 // expected length of a timed run, whole seconds
extern int elapsed_seconds;             // seconds counted since a timed run started
extern int bootloader_mode;             // last device-information frame came from the boot loader
extern bool device_info_asked;          // a device-information request has had no answer yet
extern QString port_failure_told;       // the port that could not be opened and why, as told to the user;
                                        // empty once it has opened or gone
extern qint64 dropped_reply_bytes;      // bytes of the running run that were no frame it could use
extern QList<double> freq_list;         // frequencies (Hz) of the running EIS sweep
extern int freq_pos;                    // index in freq_list of the next frequency to request
extern bool cv_single_plot_flag;        // all scans of the running CV go into one record

extern QStringList device_info;         // serial text, model, firmware, hardware; "Not connected" x4

extern live_smoothing volt_smoothing;   // the smoothed current of the voltammetry record that is filling

// The values of the newest frame for the results line, in stored units.
// Setting the line's text lays the results bar out again, which at 1000
// frames a second cost the main thread more than the frames themselves; the
// redraw tick and the end of the run show the newest values instead.
struct results_values {
    enum class line { none, eis, voltammetry, ampero, potentio, bare_potential };
    line kind = line::none;
    double a = 0, b = 0, c = 0, d = 0, e = 0;
};
extern results_values newest_results;

// Shared by every firmware progress window: the completion notice has been
// shown for the current upload (the first count below 100 % of the next
// upload clears it), and Cancel has been asked for.
extern bool firmware_completion_shown;
extern bool firmware_cancel_asked;

void reset_run_state();

// The reply link's clock: ms on a monotonic clock since its first reading.
qint64 link_clock_ms();
