#pragma once
// The bytes on the wire between the program and the VQX instrument, without
// any widget: building command frames, cutting and reading reply frames and
// decoding the device information. The main window and the instrument
// emulator both use these functions, so the two sides cannot drift apart.
//
// Host to instrument: 41-byte command frames (code byte, float32 parameters
// least significant byte first, zero fill). Instrument to host: 17-byte reply
// frames (code byte, four float32 values). The link has no start marker,
// checksum or terminator; frame boundaries follow from counting bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

#include "store/technique_codes.h"

inline constexpr int command_frame_size = 41;
inline constexpr int reply_frame_size = 17;
inline constexpr int max_command_params = 10;  // 1 + 10 x 4 = 41: no fill left

// Command codes, byte 0 of a command frame.
namespace command_code {
inline constexpr unsigned char device_info = 0x02;     // 41 x 0x02
inline constexpr unsigned char close_link = 0x03;      // 41 x 0x03, sent when the program closes
inline constexpr unsigned char firmware_entry = 0x04;  // 41 x 0x04, enter the boot loader
// The run starts, one per technique, as the technique catalogue has them.
using technique_code::eis, technique_code::cv, technique_code::dpv, technique_code::ampero, technique_code::lia,
    technique_code::potentio, technique_code::switch_mode;
inline constexpr unsigned char next_frequency = 0x6F;  // 'o'
inline constexpr unsigned char stop = 0xFF;            // 41 x 0xFF
}  // namespace command_code

// Reply codes, byte 0 of a reply frame.
namespace reply_code {
inline constexpr unsigned char boot_loader_info = 0x00;
inline constexpr unsigned char device_info = 0x02;
// The data frames, as the technique catalogue has them.
using technique_code::eis, technique_code::lia_ocp, technique_code::cv, technique_code::dpv, technique_code::ampero,
    technique_code::lia, technique_code::potentio;
inline constexpr unsigned char end_of_run = 0xFF;
}  // namespace reply_code

// Appends the four bytes of a single-precision value, least significant
// first. Counts, indexes and flags are converted to float by the caller.
void append_float(QByteArray& frame, float value);

// The float32 at byte offset `offset`, least significant byte first; 0 when
// the array holds fewer than offset + 4 bytes.
float read_float(const QByteArray& frame, int offset);

// A command frame: the code, each parameter through append_float, then zero
// bytes up to 41. Parameters beyond the tenth do not fit and are not sent.
QByteArray make_command_frame(unsigned char code, const QList<float>& params = {});

// The device-information request, close, firmware-entry and stop frames are
// their code byte repeated 41 times.
QByteArray make_control_frame(unsigned char code);

// A reply frame: the code and four float32 values.
QByteArray make_reply_frame(unsigned char code, float v1 = 0.0f, float v2 = 0.0f, float v3 = 0.0f,
                            float v4 = 0.0f);

// What the instrument tells about itself in a device-information frame.
struct device_identity {
    std::array<unsigned char, 12> serial{};
    unsigned char model = 1;
    unsigned char firmware = 0;
    unsigned char hardware = 0;
};

// A device-information frame: 0x00 from the boot loader, 0x02 from the
// application firmware; serial, model, firmware and hardware bytes, byte 16 zero.
QByteArray make_device_info_frame(const device_identity& id, bool from_boot_loader);

// The four texts of `device_info` from a device-information frame: the serial
// bytes 1 to 12 each written as a decimal number and joined, then the decimal
// texts of bytes 13, 14 and 15. A short array yields what it holds: the serial
// stops at its end and missing single bytes give empty texts.
QStringList device_info_texts(const QByteArray& frame);

// The model a model code text names: "0" VQX-Apex, "1" VQX-Core, "2"
// VQX-Lite; empty for any other code.
QString known_model_name(const QString& model_code);

// The model name shown in the device list: a code that names no known model
// reads as VQX-Lite.
QString model_name(const QString& model_code);

// Where the receive loop sends a reply frame, by its code.
enum class reply_route { device_info, boot_loader_info, end_of_run, eis, cv, dpv, ampero, lia, none };
reply_route route_of(unsigned char code);
// Device information and end of run always pass; every other frame only while
// a run is in progress with an instrument present.
bool is_gated(reply_route route);

// The frames a run can use while it is in progress: its own data frames (a
// lock-in, potentiometry or switch-mode run every potential frame, 13, 50
// and 60; switch mode also its current frames, 40), the end of run, and a
// device-information answer while the program waits for one. The boot
// loader never answers during a run.
bool run_can_send(int run_command, unsigned char code, bool device_info_asked);

// What the receive loop does with a whole frame it has taken off the line.
enum class reply_action { handle, drop, drop_all };
// During a run (an instrument present and Start checked) a frame the run
// can use is handled and any other frame is dropped alone; outside a run
// device information and the end of run are handled, and any other frame is
// dropped with everything received behind it.
reply_action action_for(unsigned char code, bool run_in_progress, int run_command, bool device_info_asked);

// Every code a reply frame may start with: the codes of the instrument and
// its boot loader, and 0x01 and 0x6F, which the line is known to carry too.
bool is_reply_code(unsigned char code);

// What a whole frame's own content says about it, judged by whoever knows
// the run: an EIS point that answers the frequency asked is confirmed; a
// value no instrument sends in a field its handler reads makes it
// impossible.
enum class frame_content { plausible, confirmed, impossible };
class reply_judge {
public:
    virtual ~reply_judge() = default;
    virtual frame_content judge(QByteArrayView frame) const = 0;
};

// What the program looks for on the line at the moment.
struct line_expectation {
    // The run in progress, or else the last run: its frames may still be in
    // flight after a Stop. 0 before any run.
    int run_command = 0;
    // A device-information or firmware-entry request has had no answer yet.
    bool device_info_asked = false;
    // Judges the content of the run's data frames; none: by code alone.
    const reply_judge* judge = nullptr;
    // A run is in progress (or takes its last frames after a Stop): the
    // instrument sends no device information then unless it was asked for.
    bool run_in_progress = false;
};
// The codes the line is likely to carry now: the end of run, the run's own
// data, and both device-information codes while an answer is due.
bool is_expected_reply(const line_expectation& expect, unsigned char code);

// One piece of the received stream, cut off its front by reply_stream.
struct reply_piece {
    enum class kind { none, frame, stray };
    kind what = kind::none;  // none: nothing can be decided yet
    QByteArray bytes;        // a whole 17-byte frame, or one stray byte
    // A frame only: the reading that took it has the next frame (or a
    // frame's beginning) right behind it, or a line quiet for longer than
    // any adapter delay. A frame followed by stray bytes sits where the
    // alignment slipped and may hold a byte of the slip.
    bool in_step = false;
    // A frame only: its own content confirms it (frame_content::confirmed).
    bool confirmed = false;
};

// Cuts the received byte stream into reply frames on a line that may lose
// or add bytes. The link has no start marker or checksum, so a frame is
// recognised by its place among its neighbours and by its content:
// - a byte that is no reply code is a stray byte, dropped alone;
// - a reply code starts a candidate whole frame, which is taken when it is
//   in step with what follows: the next frame's code (or the beginning of
//   a frame still on its way) stands right behind it, or the line has been
//   quiet for far longer than an adapter delay. Otherwise the candidate is
//   misaligned (a payload byte that looks like a code, a stray byte, a
//   frame that lost a byte) and only its first byte is dropped.
// Where several readings of the buffered bytes compete (a stray 0xFF in
// front of a data frame reads as an end-of-run frame whose own follower is
// a payload byte), the one that explains the bytes best wins: most frames
// with codes the line is expected to carry, frames whose content confirms
// them, each in step with the next, and fewest faults (runs of stray bytes,
// unexpected or impossible frames). A taken frame is always whole, so the
// payload of a frame the program cannot use never reads as frames of its own.
//
// A USB serial adapter hands the bytes on in chunks, with gaps of tens of
// milliseconds even inside a frame: a short quiet is no frame boundary. The
// front frame is decided once the three frames behind it have arrived, once
// the buffer ends with a frame whose content confirms it (an EIS point that
// was asked for), or once the line has been quiet for longer
// than any adapter delay (`line_quiet`). The beginning of a frame at the end
// of the buffer waits for its rest, even over a quiet line.
class reply_stream {
public:
    // Bytes as they arrive; the line is no longer quiet.
    void append(QByteArrayView bytes);
    // The line has stayed quiet since the last byte for longer than an
    // adapter's delay can explain.
    void line_quiet();
    // The next piece off the front, or kind::none while the front must wait
    // for more bytes or for the line to fall quiet.
    reply_piece next(const line_expectation& expect);
    // Forgets every buffered byte (a reopened port, a new run).
    void clear();
    qsizetype pending() const { return buffer.size(); }
    // Nothing more will come after these bytes: a reading of them need no
    // longer leave room for the rest of a frame (until bytes come again).
    void line_ended() { ended = true; }
    // The bytes received and not yet cut.
    QByteArrayView waiting() const { return buffer; }
    bool is_quiet() const { return quiet; }

private:
    reply_piece take(reply_piece::kind what, qsizetype size, const line_expectation& expect);

    QByteArray buffer;
    bool quiet = false;
    bool ended = false;
    int strays = 0;  // where the last piece taken leaves a run of stray bytes
};

// Takes the first `size` bytes off the front of `buffer` when it holds that
// many; otherwise leaves it untouched and returns nothing.
std::optional<QByteArray> take_frame(QByteArray& buffer, int size);
