#pragma once
// The emulated instrument's runs: one run script per technique, answering
// the technique's start frame with the reply frames a real run produces,
// from the deterministic cell models of cell_models.h.
//
//   vqx::vqx_emulator emu(options);          // options.time_scale paces the runs
//   auto log = vqx::install_run_scripts(emu);
//   ... the program starts a run ...
//   log->frames(reply_code::cv)              // exactly what was sent, in order
//
// Pacing: each reply frame has an instrument time (ms after the start frame);
// the emulator sends it at instrument time x time scale of real time. A time
// scale of 0 sends every frame as soon as possible, still in order and in
// batches, so a stop frame can still come between them.
//
// What each start frame produces:
// - EIS (10): after the wait and OCP times, one point (code 10: frequency,
//   0, phase in degrees, |Z| in ohm) at the start frequency; then one point
//   per next-frequency request 'o' at the requested frequency; the request
//   without a frequency (all zero) ends the run with the end-of-run frame.
// - CV (20): from the start potential up to the upper vertex and down to the
//   lower vertex, then (U - B) up and down again for every further scan, one
//   point per millivolt (code 20: current mA, potential mV, new-scan flag
//   1 on the first point of scans 2 and later, 0). First point at the wait
//   time, then paced by the scan rate; the run lasts as long as the program's
//   own run length.
// - DPV (30): one point per step from the start to the end potential (code 30:
//   difference current mA, base potential mV, 0, 0), one step period apart.
// - Amperometry (40): floor(t run / t interval) points, k x t interval ms
//   after the wait (code 40: current mA, time ms, 0, 0).
// - LIA (50): one open-circuit reading (code 13: potential mV, time 0) at the
//   end of the wait, then floor(t run / t interval) points (code 50).
// - Potentiometry (60): floor(duration x rate / 1000) points, 1000 / rate ms
//   apart (code 60: potential mV, time ms, 0, 0).
// - Switch mode (70): repetitions x (current segment + potential segment),
//   the current segment first when the initial mode is 1; each segment has
//   floor(t run / t interval) points at its interval; current points are code
//   40 (current mA, time ms), potential points code 60 (potential mV, time
//   ms); times run on across the segments from the end of the wait.
// Every run but EIS ends with the end-of-run frame at its run length. A stop
// frame ends any run at once; the emulator answers it with an end-of-run frame
// only when set to (vqx_emulator::set_end_frame_after_stop).
//
// That is the default instrument. The emulator's variant (instrument_variant.h)
// changes what the frames leave free: the EIS frequency reported, the fields
// nobody reads, the end-of-run frame's payload and whether a sweep has one,
// the pace of the replies, the measured CV potential at the vertices, where
// the clocks of the timed runs start, bursts of points and the cell.

#include "instrument_variant.h"
#include "run_script.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace vqx {

class vqx_emulator;

// One reply frame with the instrument time at which it is due, ms after the
// start frame.
struct timed_frame {
    double due_ms = 0.0;
    QByteArray frame;
};

// The four values of a reply frame.
std::array<float, 4> reply_values(const QByteArray& frame);

// What the run scripts sent, for tests: every reply frame in order, the
// end-of-run frames included. Safe to read from any thread while the
// emulator runs.
class reply_log {
public:
    QList<QByteArray> frames() const;
    QList<QByteArray> frames(unsigned char code) const;  // only frames with this reply code
    QList<timed_frame> entries() const;                  // with their instrument times
    int size() const;
    int count(unsigned char code) const;
    void clear();

    int runs_started() const;  // start frames that began a run
    int runs_ended() const;    // runs that ended with the instrument's end-of-run frame
    int runs_stopped() const;  // runs ended by the host's stop frame

    // Wait until the scripts have sent `count` frames with this code, or
    // ended `count` runs with the end-of-run frame. The calling thread's Qt
    // events are processed meanwhile, so the program keeps running.
    bool wait_for(unsigned char code, int count = 1, int timeout_ms = 5000) const;
    bool wait_for_run_end(int count = 1, int timeout_ms = 5000) const;

    // Off: only the counts are kept (the standalone emulator, long runs).
    void set_keep_frames(bool keep);

    // Called by the scripts, on the emulator's thread.
    void record(const timed_frame& sent);
    void note_start();
    void note_end();
    void note_stop();

private:
    bool wait(const std::function<bool()>& done, int timeout_ms) const;

    mutable std::mutex m;
    mutable std::condition_variable changed;
    QList<timed_frame> log;
    std::array<int, 256> counts{};
    int total = 0;
    int started = 0;
    int ended = 0;
    int stopped = 0;
    bool keep = true;
};

// The frames that a timed technique's start frame (codes 20 to 70) yields,
// in order, at most `limit` of them, without the end-of-run frame; empty for
// EIS and unknown codes. The same plan the run scripts play.
QList<timed_frame> planned_frames(const QByteArray& start_frame, int limit = 10'000'000);
// The same for an instrument of that variant (the fields nobody reads left
// as the plan made them: the run scripts fill them as they send).
QList<timed_frame> planned_frames(const QByteArray& start_frame, const instrument_variant& variant,
                                  int limit = 10'000'000);
// When the end-of-run frame of that run is due (instrument ms); 0 when none.
double planned_end_ms(const QByteArray& start_frame);

// How long the instrument measures one EIS point, in instrument ms: a few
// periods of the frequency, at least 50 ms, longer for the more precise
// modes (`samples`, parameter 7 of the start frame).
double eis_measure_ms(double frequency_hz, double samples);

// The EIS point for a frequency, under the DC bias of an EIS start frame.
QByteArray eis_point(float frequency_hz, const QByteArray& start_frame);
// The EIS point an instrument of that variant sends for an asked frequency,
// as its `number`-th point of the run.
QByteArray eis_point(float asked_hz, const QByteArray& start_frame, const instrument_variant& variant,
                     long long number);

// A reply frame with `code` whose payload holds 0xFF and `run_code` where a
// reader going byte by byte would find an end of run and a point: the worst
// foreign frame a noisy line can carry into a run.
QByteArray foreign_reply_holding(unsigned char code, unsigned char run_code);

// Registers the script of every technique (start codes 10 to 70) on the
// emulator. The returned log sees every frame they send.
std::shared_ptr<reply_log> install_run_scripts(vqx_emulator& emulator);

}  // namespace vqx
