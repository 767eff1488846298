#pragma once
// The instrument's session: the port and the one place that writes to it,
// the reply link, what the instrument has told of itself, and the run in
// progress with its technique, start frame, sweep position and timing. The
// window hands it the port and its timers, starts and stops runs through it,
// and acts on what it reports: a frame for a handler, or the end of a run.
// It never calls the window: what the window shows of it follows its signals.
// A data frame becomes a point of the run's record and curves here
// (instrument/run_points.h); every other report goes out by a signal.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <optional>

#include "instrument/live_curves.h"
#include "instrument/reply_link.h"
#include "store/smoothing.h"

class QSerialPort;
class QTimer;

// The values of the newest frame for the results line, in stored units.
// Setting the line's text lays the results bar out again, which at 1000
// frames a second cost the main thread more than the frames themselves; the
// redraw tick and the end of the run show the newest values instead.
struct results_values {
    enum class line { none, eis, voltammetry, ampero, potentio, bare_potential };
    line kind = line::none;
    double a = 0, b = 0, c = 0, d = 0, e = 0;
};

class run_session : public QObject {
    Q_OBJECT
public:
    // The sweep position refers into the session's own link: a copy would
    // count another session's sweep (a QObject is no copy either).
    run_session() = default;

    // An instrument is present and can run: its port opened on discovery, or
    // its application firmware answered; false again when it is lost. The
    // reply link gates data frames on it, and Start is enabled exactly while
    // it holds.
    bool instrument_ready() const { return ready; }
    void set_instrument_ready(bool present);

    // Every byte for the instrument goes out here, written without waiting;
    // nothing is written while the port is closed. The bytes written, or -1.
    qint64 write(const QByteArray& bytes);
    bool port_open() const;

    // Bytes as the port delivered them, at the link's clock.
    void receive(const QByteArray& bytes);
    // The port's unread bytes into the link, unless the firmware upload
    // reads the port itself.
    void read_port();

    // The next thing the owner acts on: a frame for its handler, or the end
    // of the run (silent, complete, stopped); none when nothing waits. The
    // bytes the link asks to send are written here.
    link_report next_report();
    // How long until the link's next deadline, when it has one.
    std::optional<qint64> next_wait_ms() const;
    // Acts on every report the link has now, in order: a data frame is stored
    // by its technique's step, every other report goes out by
    // report_arrived. Then the link timer waits for the link's next deadline.
    void dispatch();
    // A data frame of this route stored by its technique's step (one the run
    // in progress does not send is left alone); false for a route without one.
    bool store_points(reply_route route, const QByteArray& frame);

    // The unit a unit box shows, which new points are converted to. The
    // window sets it whenever a box changes; the start unit until then.
    live::shown_unit shown(plots::unit_box box) const;
    void set_shown_unit(plots::unit_box box, int index);

    // A run of this technique begins: its command, class and start frame;
    // `length_s`: a timed run's expected length in seconds. The link watches
    // it from `watch` on.
    void begin(int command, int kind, const QByteArray& start_frame, std::optional<double> length_s);
    // The link takes the run begun: it writes the start frame and judges
    // the replies. Nothing happens when no start frame was made.
    void watch();
    // The user stops the run: the stop frame goes out, and the link takes
    // the run's frames still on their way. False when no line is open:
    // nothing more of the run can come.
    bool stop();
    // The run is over, however it ended; the number of its frames dropped
    // as damaged.
    qint64 end();
    // A run is receiving: in progress, or stopped and taking its last frames.
    bool run_on() const { return instrument_link.run_active(); }
    // A data frame with this reply code belongs to the run that is receiving.
    bool takes(unsigned char reply) const;

    // An EIS point has been stored (the link counted it in `freq_pos` as it
    // handed it on): while the run goes on, the next frequency is asked for.
    // Whether it was asked.
    bool ask_next_frequency();
    // The share of the sweep done, in percent; none without a list.
    std::optional<int> sweep_percent() const;

    // The instrument's port and the window's timers (owned by the window).
    QSerialPort* serial_port = nullptr;
    QTimer* run_timer = nullptr;     // progress of a timed run (run_timer_ms while running)
    QTimer* redraw_timer = nullptr;  // re-centres and replots during a run (redraw_timer_ms)
    QTimer* link_timer = nullptr;    // single shot: the reply link's next deadline has come
    reply_link instrument_link;      // framing, re-asks and the silence watchdog of the link
    bool firmware_reads_port = false;  // a firmware upload reads the boot loader's answers itself

    // What the instrument has told of itself.
    int bootloader_mode = 0;         // last device-information frame came from the boot loader
    bool device_info_asked = false;  // a device-information request has had no answer yet
    QString port_failure_told;       // the port that could not be opened and why, as told to the user;
                                     // empty once it has opened or gone
    QStringList device_info = no_device_info();  // serial text, model, firmware, hardware

    // The run: set at its start, kept after its end until the next.
    int run_command = 0;             // command code of the run
    int run_kind = 0;                // technique class of the run
    int last_frame_kind = 0;         // kind of the last data frame received; 0 until a run's first
    int run_seconds = 0;             // expected length of a timed run, whole seconds
    int elapsed_seconds = 0;         // seconds counted since a timed run started
    QByteArray started_frame;        // the start frame of the run being started
    double started_length = 0.0;     // expected length (s) of the timed run being started; 0 for a sweep
    qint64 dropped_reply_bytes = 0;  // bytes of the running run that were no frame it could use
    QList<double> freq_list;         // frequencies (Hz) of the running EIS sweep
    // Index in freq_list of the next frequency to request: the EIS points
    // of the sweep taken so far, counted once, by the link.
    int& freq_pos = instrument_link.sweep_position();
    bool cv_single_plot_flag = false;  // all scans of the running CV go into one record

    live_smoothing volt_smoothing;   // the smoothed current of the voltammetry record that is filling
    results_values newest_results;

    // Shared by every firmware progress window: the completion notice has
    // been shown for the current upload (the first count below 100 % of the
    // next upload clears it), and Cancel has been asked for.
    bool firmware_completion_shown = false;
    bool firmware_cancel_asked = false;

    static QStringList no_device_info();

signals:
    // The instrument came or went (set_instrument_ready changed the state).
    void instrument_ready_changed(bool present);
    // A report the session does not act on itself: a frame of device
    // information or of the end of a run, or the end of a run (silent,
    // complete, stopped).
    void report_arrived(const link_report& report);
    // The running CV's next point begins a new scan, which needs its own
    // record before the point is stored.
    void scan_begun();
    // An EIS point moved the sweep on: the share done, in percent.
    void sweep_progressed(int percent);

private:
    bool ready = false;  // an instrument is present: Start is enabled
    std::array<int, plots::unit_box_count> shown_units = plots::start_indexes();
};

// The reply link's clock: ms on a monotonic clock since its first reading.
qint64 link_clock_ms();
