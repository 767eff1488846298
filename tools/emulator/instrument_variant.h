#pragma once
// The instruments the frames allow. The link binds an instrument only by its
// frames: codes, layouts, units and orders. How it times its replies, what
// it puts in the fields nobody reads, what its end-of-run frame carries,
// where its clocks start and how its control loop follows a scan are its own
// choice. The emulator plays one such instrument by default; each freedom
// below makes it another, alone or together, with the line's faults and
// USB delivery on top.
//
//   vqx-emulator --variant unread-counters --variant end-all-ff --usb-delivery --seed 7

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vqx {

// What the end-of-run frame carries behind its 0xFF code.
enum class end_payload {
    zeros,   // sixteen zero bytes
    status,  // points sent (uint32), run time (float ms), a status word, four 0xFF bytes
    all_ff,  // sixteen more 0xFF bytes: 17 x 0xFF
};

struct instrument_variant {
    // EIS: reports the frequency its synthesiser generated for the asked
    // one (a 48-bit phase accumulator on a 100 MHz clock that runs 0.21 %
    // slow): within 0.3 % of the asked value, never bit-equal to it.
    bool generated_frequency = false;
    // The fields no handler reads carry a point counter (a whole number,
    // read as a float it is tiny) and status bits (read as a float, a NaN).
    bool unread_counters = false;
    end_payload end = end_payload::zeros;
    // An EIS sweep ends with the end-of-run frame; without, the instrument
    // waits after its last point until the host's stop frame.
    bool sweep_end = true;
    // Every reply this many times later than the default instrument's.
    double slowness = 1.0;
    // CV: the measured potential overshoots each vertex by this much (mV)
    // and settles back within a few millivolts of the scan.
    double overshoot_mv = 0.0;
    // Switch mode restarts its clock with every segment; the lock-in takes
    // its open-circuit reading for a second, stamps it with the time since
    // the start frame, and starts its data clock afresh after it.
    bool segment_clocks = false;
    // Timed runs stamp their points on a clock that started with the
    // instrument's power-up, this long before the start frame (ms).
    double clock_origin_ms = 0.0;
    // Timed points are held and sent this many at a time.
    int burst = 1;
    // The cell is an open or coated one: |Z| of 1e10 to 1e14 ohm, currents
    // of picoamperes.
    bool high_impedance = false;
    // The host's stop frame is answered with an end-of-run frame.
    bool stop_answered = false;

    bool operator==(const instrument_variant&) const = default;
};

// The names of the freedoms, in the order of --help.
QStringList variant_names();
// One line per name: the name and what the instrument does.
QString variant_help();
// Adds the freedom `name` to `v` ("default" adds none); false for a name
// that is none.
bool add_variant(instrument_variant& v, const QString& name);
// The variant of names joined by '+' ("default" alone: the default
// instrument); nullopt for a name that is none.
std::optional<instrument_variant> variant_named(const QString& names);

// What the instrument reports for an asked EIS frequency.
float reported_frequency(const instrument_variant& v, float asked_hz);

// The end-of-run frame of a run that sent `points` data frames over
// `run_ms` of instrument time.
QByteArray end_of_run_frame(const instrument_variant& v, long long points, double run_ms);

// A data frame with the variant's counter and status bits in the fields
// that the handler of its code does not read; `number` counts the run's
// data frames from 1. Frames of other codes come back unchanged.
QByteArray with_unread_fields(const QByteArray& frame, long long number);

}  // namespace vqx
