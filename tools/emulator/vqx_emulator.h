#pragma once
// An emulated VQX instrument on a pseudo-terminal. The program opens it like
// the real instrument's serial port (through ONDRAVELA_PORT) and speaks the
// same frames with it: device information, runs (through run scripts), the
// stop and close frames and the firmware upload of the boot loader.
//
// The emulator runs on its own thread, so it keeps answering while the
// program's GUI thread blocks in a wait for bytes to leave. It records every
// frame it receives for tests and can inject the faults of a real line:
// arbitrary raw bytes, stray bytes, a frame cut off and a reply of another
// technique within a run, a delayed or missing answer, and unplugging.
//
// The port the program should open is port_path(): a symbolic link to the
// current pseudo-terminal. Unplugging removes it (and, by default, hangs the
// terminal up); replugging brings it back, on a fresh terminal after a hang-up.

#include "instrument/firmware_upload.h"
#include "instrument/frames.h"
#include "instrument_variant.h"
#include "run_script.h"
#include "usb_delivery.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vqx {

enum class unplug_mode {
    hang_up,    // the terminal goes away: the program's open port sees a hang-up
    path_only,  // only the port's path goes away; the terminal stays, silent
};

// What a run put on the line, for comparing with what the host kept: every
// reply frame as the run made it (before a line fault changed it), the fault
// whose bytes fell inside it, and the bytes of no frame that the line carried
// between it and its neighbours.
struct sent_frame {
    QByteArray frame;  // 17 bytes, intact
    // A fault inside the frame's own bytes: "lose <offset>", "add <offset> <hex>" (offset 1 to 16),
    // "flip <bit>,<bit>" (bit 8k + j is bit j of byte k), "cut <bytes kept>"; empty when they went out whole.
    QString fault;
    // Bytes of no frame just before it and just behind it: "add <hex>" (a byte added in front of its code or
    // behind its last byte), "stray <hex>", "foreign"; empty for none.
    QString before, after;
    // What the line carried for it: the bytes before, its own as the fault
    // left them (own_size bytes from own_at), the bytes behind.
    QByteArray line;
    qsizetype own_at = 0, own_size = 0;
    bool hit() const { return !fault.isEmpty(); }
};

struct sent_run {
    unsigned char start_code = 0;
    QList<sent_frame> frames;  // empty unless the emulator keeps them (emulator_options::keep_logs)
    qsizetype frame_count = 0;
    bool end_sent = false;     // the run ended with the end-of-run frame
    bool stopped = false;      // the host's stop frame ended it
    bool cut_off = false;      // a frame broke off and the run said nothing more
    qint64 end_at = -1;        // the byte count on the line once the end-of-run frame is out
    QByteArray end_frame;      // that frame
    // The byte count on the line once the run's last frame is out, its
    // end-of-run frame or, for a sweep that ends without one, its last
    // point; -1 while it is still sending, after a stop and after a break.
    qint64 done_at = -1;
};

enum class frame_kind {
    command,         // a 41-byte command frame
    firmware_start,  // the boot loader's 64-byte start frame
    firmware_chunk,  // one 64-byte firmware chunk
};

struct received_frame {
    frame_kind kind = frame_kind::command;
    QByteArray bytes;
};

// Faults of the reply stream, applied to every run and counted in the run's
// reply frames (the first is 1; 0 leaves a fault off).
struct line_faults {
    int stray_after = 0;                // after this frame, bytes that belong to no frame
    int stray_every = 0;                // and after every n-th frame
    QByteArray stray_bytes = QByteArray::fromHex("0102030405");
    int foreign_after = 0;              // after this frame, a reply of another technique
    // A potentiometry point, 999 mV at 5 ms.
    QByteArray foreign_reply = QByteArray::fromHex("3c00c079440000a0400000000000000000");
    int cut_frame = 0;                  // this frame breaks off after cut_to bytes,
    int cut_to = 9;                     // and the run sends nothing more (no end of run),
    bool cut_resumes = false;           // unless it resumes with its next frame
    int lose_byte_frame = 0;            // this frame loses one byte on the line:
    int lose_byte_at = 6;               // the one at this offset (0 is its code)
    int add_byte_frame = 0;             // this frame gains one byte on the line:
    int add_byte_at = 6;                // in front of the byte at this offset (17: behind the frame)
    char added_byte = char(0xFF);
    int flip_frame = 0;                 // this frame has bits flipped on the line:
    QList<int> flip_bits;               // these (8k + j: bit j of byte k, 0 the code's lowest)
};

struct emulator_options {
    device_identity identity = default_identity();
    bool boot_loader = false;          // power up in the boot loader
    bool answer_device_info = true;    // false: device-information requests go unanswered
    int answer_delay_ms = 0;           // real-time delay of the device-information answer
    bool end_frame_after_stop = false; // answer the stop frame with an end-of-run frame
    double time_scale = 1.0;           // real time per instrument time, for run scripts; 0: at once
    unplug_mode unplug = unplug_mode::hang_up;
    QString link_path;                 // where the port link goes; empty: a fresh temporary folder
    line_faults faults;
    instrument_variant variant;        // the instrument the runs play (its freedoms within the frames)
    usb_delivery usb;                  // release the bytes to the host as a USB adapter does
    QString sent_log_path;             // where to write what each run sent; empty: nowhere
    bool keep_logs = true;             // keep what runs sent and the USB releases, for sent_runs() and
                                       // usb_releases(); off for endless runs
    // No terminal and no thread: the instrument lives on a clock its owner
    // moves (host_send, next_event_ms, advance_to), so a run of minutes
    // plays in a moment with the same frames, faults and adapter chunks.
    bool simulated_clock = false;

    static device_identity default_identity()
    {
        device_identity id;
        for (int i = 0; i < 12; ++i)
            id.serial[i] = static_cast<unsigned char>(i + 1);
        id.model = 1;  // VQX-Core
        id.firmware = 3;
        id.hardware = 2;
        return id;
    }
};

class vqx_emulator {
public:
    // The boot loader's side of the program's firmware frames.
    static constexpr int firmware_frame_size = ::firmware_frame_bytes;
    static constexpr int firmware_chunk_count = ::firmware_chunk_count;
    static constexpr unsigned char firmware_ack = 0x06;

    explicit vqx_emulator(const emulator_options& options = {});
    ~vqx_emulator();
    vqx_emulator(const vqx_emulator&) = delete;
    vqx_emulator& operator=(const vqx_emulator&) = delete;

    // Opens the terminal, makes the port link and starts the thread.
    bool start(QString* error = nullptr);
    // Stops the thread, closes the terminal and removes the link.
    void stop();
    bool is_running() const;

    QString port_path() const;    // give this to the program
    QString device_path() const;  // the current terminal, "/dev/pts/N"

    // Behaviour; takes effect for the next frame received.
    void set_identity(const device_identity& id);
    device_identity identity() const;
    void set_answer_device_info(bool answer);
    void set_answer_delay(int ms);
    void set_end_frame_after_stop(bool send);
    void set_time_scale(double scale);
    void set_boot_loader(bool in_boot_loader);
    bool in_boot_loader() const;
    void set_run_script(unsigned char start_code, run_script_factory factory);
    bool run_active() const;

    // What has been received, in order.
    QList<received_frame> frames() const;
    QList<QByteArray> command_frames() const;
    int frame_count() const;
    int command_count(unsigned char code) const;  // command frames with this code byte
    QByteArray received_bytes() const;            // every byte, as it came
    QByteArray firmware_image() const;            // the chunks of the last complete upload
    void clear_frames();
    // Wait until that many frames (or commands with that code) have been
    // received. The calling thread's Qt events are processed meanwhile, so
    // the program's queued writes can leave.
    bool wait_for_frames(int count, int timeout_ms = 5000) const;
    bool wait_for_command(unsigned char code, int count = 1, int timeout_ms = 5000) const;

    // Faults.
    // To the host exactly as given; on the line when this returns (unless the
    // terminal's buffer is full, or under USB delivery, which paces these
    // bytes behind those already queued).
    void send_raw(const QByteArray& bytes);
    // Takes effect from the next run on.
    void set_line_faults(const line_faults& faults);
    void set_variant(const instrument_variant& variant);
    instrument_variant variant() const;
    void unplug();
    void replug();
    bool is_plugged() const;

    // USB-style delivery; a new seed starts its pacing afresh.
    void set_usb_delivery(const usb_delivery& usb);
    // Every release so far, in order (cleared with clear_frames).
    QList<usb_release> usb_releases() const;
    // Bytes handed to the terminal since the start, and bytes queued for it
    // (the difference is still in the emulated adapter).
    qint64 bytes_delivered() const;
    qint64 bytes_queued() const;

    // On the simulated clock (emulator_options::simulated_clock; start()
    // does nothing there), in ms from 0:
    // the host's bytes reach the instrument now;
    void host_send(const QByteArray& bytes);
    // when the instrument next does something: a wake-up of its run, an
    // adapter release, or bytes waiting for the host; none while idle;
    std::optional<double> next_event_ms() const;
    // the clock moves on to `ms` (never back): what falls due happens, and
    // the bytes the host can read now are returned.
    QByteArray advance_to(double ms);
    double clock_ms() const;

    // What the runs sent, oldest first.
    QList<sent_run> sent_runs() const;
    void clear_sent_runs();

private:
    struct impl;
    std::unique_ptr<impl> d;
};

}  // namespace vqx
