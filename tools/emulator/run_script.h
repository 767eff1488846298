#pragma once
// The emulator plays each technique's run through a run script: an object
// that the emulator creates when the technique's start frame arrives and that
// answers it with reply frames until the run ends. Scripts are registered per
// start code (vqx_emulator::set_run_script), so techniques can be added
// without touching the emulator.
//
// All calls come from the emulator's own thread, with its state locked: a
// script talks to the host only through its run_link and must not call the
// emulator's public functions.

#include <QByteArray>

#include <functional>
#include <memory>

namespace vqx {

class run_link {
public:
    virtual ~run_link() = default;
    // Queues a reply frame (or any bytes) to the host at once.
    virtual void send(const QByteArray& bytes) = 0;
    // Calls the script's tick() after `instrument_ms` of instrument time, that
    // is instrument_ms x time_scale() of real time. Several wake-ups may be
    // pending; they are dropped when the run ends.
    virtual void wake_after(double instrument_ms) = 0;
    // Sends the end-of-run frame (0xFF) and ends the run.
    virtual void end_run() = 0;
    // Ends the run without a word to the host.
    virtual void finish() = 0;
    // Real time per instrument time: 1 plays in real time, 0.01 a hundred times faster.
    virtual double time_scale() const = 0;
};

class run_script {
public:
    virtual ~run_script() = default;
    // The start frame that chose this script (41 bytes, code included).
    virtual void start(const QByteArray& start_frame, run_link& link) = 0;
    // Any later command frame of the run that is not a control frame, such
    // as the EIS next-frequency request 'o'.
    virtual void command(const QByteArray& frame, run_link& link)
    {
        (void)frame;
        (void)link;
    }
    // A wake-up asked for with run_link::wake_after has fallen due.
    virtual void tick(run_link& link) { (void)link; }
    // The host sent the stop frame; the run ends when this returns.
    virtual void stop(run_link& link) { (void)link; }
};

using run_script_factory = std::function<std::unique_ptr<run_script>()>;

}  // namespace vqx
