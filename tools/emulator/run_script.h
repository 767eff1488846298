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

#include "instrument/frames.h"
#include "instrument_variant.h"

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
    // Sends this end-of-run frame and ends the run.
    virtual void end_run(const QByteArray& end_frame) = 0;
    // Sends the plain end-of-run frame (0xFF and sixteen zero bytes) and ends the run.
    void end_run();
    // Ends the run without a word to the host.
    virtual void finish() = 0;
    // The run has sent everything it will send, but stays until the host
    // stops it (an EIS sweep without an end-of-run frame).
    virtual void sent_all() = 0;
    // Real time per instrument time: 1 plays in real time, 0.01 a hundred times faster.
    virtual double time_scale() const = 0;
    // The emulator's clock in real ms (steady, or the simulated one): what
    // a script reads to know how far its run has come.
    virtual double clock_ms() const = 0;
    // The instrument this run plays (the emulator's variant when the run started).
    virtual const instrument_variant& variant() const = 0;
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

inline void run_link::end_run() { end_run(make_reply_frame(reply_code::end_of_run)); }

using run_script_factory = std::function<std::unique_ptr<run_script>()>;

}  // namespace vqx
