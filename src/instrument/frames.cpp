#include "instrument/frames.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>

#include "store/techniques.h"

void append_float(QByteArray& frame, float value)
{
    // The instrument reads IEEE 754 singles least significant byte first,
    // whatever the host's own byte order is.
    const quint32 le = qToLittleEndian(std::bit_cast<quint32>(value));
    frame.append(reinterpret_cast<const char*>(&le), 4);
}

float read_float(const QByteArray& frame, int offset)
{
    if (offset < 0 || frame.size() - offset < 4)
        return 0.0f;
    const quint32 bits = qFromLittleEndian<quint32>(frame.constData() + offset);
    return std::bit_cast<float>(bits);
}

QByteArray make_command_frame(unsigned char code, const QList<float>& params)
{
    QByteArray frame;
    frame.reserve(command_frame_size);
    frame.append(char(code));
    for (int k = 0; k < params.size() && k < max_command_params; ++k)
        append_float(frame, params[k]);
    if (frame.size() < command_frame_size)
        frame.append(command_frame_size - frame.size(), '\0');
    return frame;
}

QByteArray make_control_frame(unsigned char code)
{
    return QByteArray(command_frame_size, char(code));
}

QByteArray make_reply_frame(unsigned char code, float v1, float v2, float v3, float v4)
{
    QByteArray frame;
    frame.reserve(reply_frame_size);
    frame.append(char(code));
    append_float(frame, v1);
    append_float(frame, v2);
    append_float(frame, v3);
    append_float(frame, v4);
    return frame;
}

QByteArray make_device_info_frame(const device_identity& id, bool from_boot_loader)
{
    QByteArray frame;
    frame.reserve(reply_frame_size);
    frame.append(char(from_boot_loader ? reply_code::boot_loader_info : reply_code::device_info));
    for (unsigned char b : id.serial)
        frame.append(char(b));
    frame.append(char(id.model));
    frame.append(char(id.firmware));
    frame.append(char(id.hardware));
    frame.append('\0');
    return frame;
}

QStringList device_info_texts(const QByteArray& frame)
{
    auto byte_at = [&frame](int i) { return static_cast<unsigned char>(frame.at(i)); };
    QString serial;
    for (int i = 1; i <= 12 && i < frame.size(); ++i)
        serial += QString::number(byte_at(i));
    auto single = [&](int i) { return i < frame.size() ? QString::number(byte_at(i)) : QString(); };
    return {serial, single(13), single(14), single(15)};
}

QString known_model_name(const QString& model_code)
{
    if (model_code == QLatin1String("0"))
        return QStringLiteral("VQX-Apex");
    if (model_code == QLatin1String("1"))
        return QStringLiteral("VQX-Core");
    if (model_code == QLatin1String("2"))
        return QStringLiteral("VQX-Lite");
    return {};
}

QString model_name(const QString& model_code)
{
    const QString known = known_model_name(model_code);
    return known.isEmpty() ? QStringLiteral("VQX-Lite") : known;
}

reply_route route_of(unsigned char code)
{
    // Every potential frame goes to the lock-in's handler; a code not listed
    // goes nowhere.
    static constexpr std::pair<unsigned char, reply_route> routes[] = {
        {reply_code::boot_loader_info, reply_route::boot_loader_info},
        {reply_code::device_info, reply_route::device_info},
        {reply_code::end_of_run, reply_route::end_of_run},
        {reply_code::eis, reply_route::eis},
        {reply_code::cv, reply_route::cv},
        {reply_code::dpv, reply_route::dpv},
        {reply_code::ampero, reply_route::ampero},
        {reply_code::lia_ocp, reply_route::lia},
        {reply_code::lia, reply_route::lia},
        {reply_code::potentio, reply_route::lia},
    };
    const auto* route = std::find_if(std::begin(routes), std::end(routes),
                                     [code](const auto& r) { return r.first == code; });
    return route == std::end(routes) ? reply_route::none : route->second;
}

bool is_gated(reply_route route)
{
    return route != reply_route::device_info && route != reply_route::boot_loader_info
        && route != reply_route::end_of_run;
}

bool run_can_send(int run_command, unsigned char code, bool device_info_asked)
{
    if (code == reply_code::end_of_run)
        return true;
    if (code == reply_code::device_info)
        return device_info_asked;
    // Its data frames are those its row in the technique catalogue lists.
    const technique_row* run = technique_of_command(run_command);
    return run && run->sends(code);
}

reply_action action_for(unsigned char code, bool run_in_progress, int run_command, bool device_info_asked)
{
    if (run_in_progress)
        return run_can_send(run_command, code, device_info_asked) ? reply_action::handle : reply_action::drop;
    return is_gated(route_of(code)) ? reply_action::drop_all : reply_action::handle;
}

bool is_reply_code(unsigned char code)
{
    // 0x01 and 0x6F have no handler but are known on the line.
    return code == 0x01 || code == command_code::next_frequency || route_of(code) != reply_route::none;
}

bool is_expected_reply(const line_expectation& expect, unsigned char code)
{
    if (expect.device_info_asked && code == reply_code::boot_loader_info)
        return true;
    return run_can_send(expect.run_command, code, expect.device_info_asked);
}

namespace {

// How well a reading of the buffered bytes explains them, in tenths of an
// expected data frame.
// - A frame with a data code the line is expected to carry counts for the
//   reading. The end of run comes once and taking it wrongly ends the run,
//   so it counts for less: where a stray byte next to a data frame could
//   make either an end of run or a point, the point wins.
// - Any other frame counts against the reading as a fault would (payloads
//   are full of zero bytes, and 0x00 is the boot loader's code).
// - A frame whose content confirms it (an EIS point answering the
//   frequency asked) counts far more, and one whose content no instrument
//   sends counts as an unexpected frame.
// - A frame in step with the next frame, or with the quiet line after it,
//   counts half an expected frame more. The beginning of a frame at the end
//   of the bytes is in step too: it waits for its rest.
// - A run of stray bytes counts by its length: a byte added or lost shifts
//   the frames behind it by one, so a run of 1 or 16 bytes (17 less one) is
//   one fault, a run of k or 17 - k bytes is k faults, and a run of whole
//   frames one; a little more per byte. A reading that slips by several
//   bytes to make a frame of a code found inside a payload pays for each of
//   them. A run of two or more that starts with an expected data code is
//   most likely what is left of a frame that lost a byte, a smaller fault
//   than stray bytes that start in the middle of a payload.
constexpr int impossible = std::numeric_limits<int>::min() / 4;

constexpr int data_frame_score = 40;
constexpr int end_of_run_score = 10;
constexpr int unexpected_frame_score = -20;
constexpr int in_step_score = 20;
// Two points of one code in a row whose clock stands still or goes back
// (see clock_moves): more than a frame earns, so that a chain of them
// does not outweigh the frames it is shifted into.
constexpr int clock_stands_score = 60;
constexpr int confirmed_score = 60;
constexpr int stray_run_score = -30;
// Each fault beyond the first in a run: a run that stands for several is
// no likelier than that many runs, and a reading must not take a sunk run
// as a reason to slip further.
constexpr int slip_fault_score = -60;
constexpr int frame_remains_refund = 15;
constexpr int stray_byte_score = -1;
// During a run a device-information frame (boot loader's 0x00 or the
// application's 0x02) that nobody asked for cannot come: no reading takes
// one (its 17 bytes, should they ever come, read as stray bytes, which
// cost less than a fault). The zero bytes that end most payloads read as
// boot-loader frames: a reading would otherwise cross the rest of a cut
// frame and the next one on such a frame, into a chain of the run's frames
// shifted by a few bytes, or go on through the run's points as one such
// frame after another, in step with each other. Any other code the line is
// not expected to carry (another technique's data, codes without a
// handler) may still come and counts as unexpected.

// How far ahead a decision looks, and how much must be buffered before the
// front is decided on a line that is not quiet: the candidate and the three
// frames behind it. With less, the end of the buffer can make a misaligned
// reading look as good as the right one.
constexpr int lookahead_bytes = 8 * reply_frame_size;
constexpr int decide_bytes = 4 * reply_frame_size;


// A code of the run's own data frames: not the end of run, nor a device
// information or boot-loader answer (whose codes, 0x00 among them, stand in
// any payload).
bool is_data_code(const line_expectation& expect, unsigned char code)
{
    return is_gated(route_of(code)) && is_expected_reply(expect, code);
}

// What a frame of a code the line is not expected to carry counts.
int unexpected_score(const line_expectation& expect, unsigned char code)
{
    const bool info = code == reply_code::boot_loader_info || code == reply_code::device_info;
    return expect.run_in_progress && info && !expect.device_info_asked ? impossible : unexpected_frame_score;
}

// Where a reading stands on the byte before the one it reads next: not in
// a run of stray bytes (0), or in one, with its length modulo a frame and
// whether it began with an expected data code.
using stray_state = int;
constexpr stray_state after_frame = 0;
constexpr int stray_states = 1 + 2 * reply_frame_size;

constexpr stray_state in_run(int length, bool remains)
{
    return 1 + 2 * (length % reply_frame_size) + (remains ? 1 : 0);
}
constexpr int run_length(stray_state s) { return s == after_frame ? 0 : (s - 1) / 2; }
constexpr bool run_remains(stray_state s) { return s != after_frame && (s - 1) % 2 == 1; }

// The faults a run of stray bytes of this length (modulo a frame) stands for.
constexpr int run_faults(int length_mod)
{
    return length_mod == 0 ? 1 : std::min(length_mod, reply_frame_size - length_mod);
}

stray_state state_after_stray(stray_state before, unsigned char byte, const line_expectation& expect)
{
    if (before == after_frame)
        return in_run(1, is_data_code(expect, byte));
    // A run as long as a frame is no frame's remains: read that way, a
    // whole frame and the stray bytes behind it would cost less than the
    // stray bytes alone.
    const int length = run_length(before) + 1;
    return in_run(length, run_remains(before) && length < reply_frame_size);
}

constexpr int remains_cap = 3;

// What the cap on a frame's remains left out of the run of stray bytes the
// reading stands in, when the frame behind the run is one the line is not
// expected to carry: remains are followed by the next frame of the line, and
// bytes read as remains in front of anything else are stray bytes.
int remains_not_followed(stray_state before, unsigned char code, const line_expectation& expect)
{
    if (before == after_frame || !run_remains(before) || is_expected_reply(expect, code))
        return 0;
    const int faults = run_faults(run_length(before));
    return slip_fault_score * (faults - std::min(faults, remains_cap));
}

// What one more stray byte costs a reading standing in `before`.
int stray_score(stray_state before)
{
    if (before == after_frame)
        return stray_run_score + stray_byte_score;
    const int length = run_length(before);
    // What is left of a frame that broke off (a run that begins with a data
    // code, followed by a frame the line is expected to carry) counts as
    // three faults at most, whatever its length: a reading that slips a few
    // bytes to a code inside a payload still pays more than the remains of
    // a frame that lost a byte.
    const int cap = run_remains(before) ? remains_cap : reply_frame_size;
    // A run that has spanned a whole frame and goes on stands for one
    // fault more: a frame's worth of bytes that reads as no frame, then
    // the slip. Without it a reading could drop a sound frame and the rest
    // of a cut one together for the price of one lost byte.
    const int spans = length == 0 ? 1 : 0;
    const int faults = std::min(run_faults((length + 1) % reply_frame_size), cap)
                       - std::min(run_faults(length), cap) + spans;
    // The refund comes with the run's second byte: one byte alone is no
    // frame's remains.
    const bool second = length == 1 && run_remains(before);
    return slip_fault_score * faults + (second ? frame_remains_refund : 0) + stray_byte_score;
}

int frame_score(const line_expectation& expect, QByteArrayView frame)
{
    const auto code = static_cast<unsigned char>(frame.front());
    if (!is_expected_reply(expect, code))
        return unexpected_score(expect, code);
    // The end of run carries nothing that is read: only what follows it
    // tells it from a stray 0xFF in front of a point.
    frame_content content = frame_content::plausible;
    if (expect.judge && is_data_code(expect, code))
        content = expect.judge->judge(frame);
    const int own = code == reply_code::end_of_run ? end_of_run_score : data_frame_score;
    switch (content) {
    case frame_content::confirmed: return own + confirmed_score;
    case frame_content::impossible: return unexpected_frame_score;
    case frame_content::plausible: break;
    }
    return own;
}

// An end of run whose payload ends at `end`: the instrument sends nothing
// of the run after it, so one with a data code of the run within a frame
// behind it (in step or shifted) is a stray 0xFF in front of the payload of
// a point. One with nothing of the run behind it counts as much as a point:
// a stray byte in front of it must not make the end and the byte read as a
// point with a byte added.
int end_of_run_here(QByteArrayView bytes, qsizetype end, qsizetype window, bool closed,
                    const line_expectation& expect)
{
    if (!is_expected_reply(expect, reply_code::end_of_run))
        return unexpected_frame_score;
    for (qsizetype i = end; i < std::min<qsizetype>(window, end + reply_frame_size); ++i)
        if (is_data_code(expect, static_cast<unsigned char>(bytes[i])))
            return impossible;
    // What follows is not all in yet: only more bytes can tell.
    if (!closed && end + reply_frame_size > window)
        return end_of_run_score;
    return data_frame_score;
}

// Whether a frame at `s` and the one at `next` right behind it are in step
// as points: two points of one code on a run clock never carry the same
// time or an earlier one (the instrument stamps each point when it takes
// it; a clock that starts over does so with a segment of the other kind in
// between). A reading shifted into the payloads of a chain of other frames
// reads their other fields as the time: it stands still (often at 0). Such
// a pair still reads as two frames, but is out of step: the reading that
// takes them pays for it with every pair, and the one in step with the
// frames as they were sent wins. One damaged time costs that frame at
// most (its bytes then read as stray), never the frames around it.
bool clock_moves(QByteArrayView bytes, qsizetype s, qsizetype next)
{
    if (next + reply_frame_size > bytes.size() || bytes[s] != bytes[next])
        return true;
    const reply_content* rules = content_of_reply(static_cast<unsigned char>(bytes[s]));
    if (!rules || !rules->time)
        return true;
    const auto time_at = [&](qsizetype at) {
        return read_float(QByteArray::fromRawData(bytes.data() + at, reply_frame_size), 4 * rules->time - 3);
    };
    const float a = time_at(s), b = time_at(next);
    return !(b <= a);
}

// The best reading's verdict on the front of the window.
struct front_verdict {
    bool frame = false;    // the front is a frame, not a stray byte
    bool in_step = false;  // that frame is in step with what follows it
};

// The best reading of the first `window` bytes of `bytes`. `closed`: the
// line fell quiet right after these bytes (or they end with a frame whose
// content confirms it), so every whole frame of the reading ends within them,
// and one that ends with them is in step. Otherwise the bytes near the
// window's end cannot be judged yet: a frame that runs past it counts by its
// code alone, and a reading may leave the last bytes undecided. On a closed
// window, with `pending_partial`, the beginning of a frame at the very end
// waits for its rest; without, every byte must be explained now.
front_verdict best_reading(QByteArrayView bytes, qsizetype window, bool closed, bool pending_partial,
                           stray_state front_state, const line_expectation& expect)
{
    // best[s][r]: the score of the best reading of bytes s to the window's
    // end when the reading stands in state r before byte s; as_frame[s]: the
    // best such reading that starts with a frame at s.
    std::array<std::array<int, stray_states>, lookahead_bytes + 1> best{};
    std::array<int, lookahead_bytes + 1> as_frame{};
    as_frame[window] = impossible;
    // no_frame[s]: the best reading of bytes s on, right behind a frame,
    // that does not start with a frame at s.
    std::array<int, lookahead_bytes + 1> no_frame{};
    no_frame[window] = 0;
    auto stray_at = [&](qsizetype s, stray_state r) {
        const stray_state after = state_after_stray(r, static_cast<unsigned char>(bytes[s]), expect);
        return stray_score(r) + best[s + 1][after];
    };
    auto followed_at = [&](qsizetype s, qsizetype end) {
        return as_frame[end] == impossible ? impossible
                                           : as_frame[end] + (clock_moves(bytes, s, end) ? in_step_score : -clock_stands_score);
    };
    // The bytes from `from` to the window's end, every one stray.
    auto strays_from = [&](qsizetype from) {
        int score = 0;
        stray_state r = after_frame;
        for (qsizetype i = from; i < window; ++i) {
            score += stray_score(r);
            r = state_after_stray(r, static_cast<unsigned char>(bytes[i]), expect);
        }
        return score;
    };
    for (qsizetype s = window - 1; s >= 0; --s) {
        const auto code = static_cast<unsigned char>(bytes[s]);
        as_frame[s] = impossible;
        if (is_reply_code(code)) {
            const qsizetype end = s + reply_frame_size;
            // A frame whose rest has not come yet is judged by its code alone.
            const int own = code == reply_code::end_of_run ? end_of_run_here(bytes, end, window, closed, expect)
                            : end <= bytes.size()          ? frame_score(expect, bytes.sliced(s, reply_frame_size))
                                                           : data_frame_score;
            if (own == impossible)
                as_frame[s] = impossible;
            else if (code == reply_code::end_of_run && closed && end < window && window - end < reply_frame_size)
                // Nothing of the run follows its end: on a quiet line the
                // bytes behind it are stray, never the beginning of a frame
                // still to come (a second end among them).
                as_frame[s] = own + strays_from(end);
            else if (end < window)
                as_frame[s] = own + (clock_moves(bytes, s, end) ? std::max(best[end][after_frame], followed_at(s, end))
                                                                : std::max(no_frame[end], followed_at(s, end)));
            else if (end == window)
                as_frame[s] = own + (closed ? in_step_score : 0);
            else if (!closed)
                as_frame[s] = is_expected_reply(expect, code)
                                  ? (code == reply_code::end_of_run ? end_of_run_score : data_frame_score)
                                  : unexpected_score(expect, code);
            else if (pending_partial && is_expected_reply(expect, code))
                as_frame[s] = 0;  // a frame's beginning, waiting for its rest
        }
        const int undecided = !closed && s + reply_frame_size > window ? 0 : impossible;
        for (stray_state r = 0; r < stray_states; ++r) {
            const int frame = as_frame[s] == impossible ? impossible
                                                        : as_frame[s] + remains_not_followed(r, code, expect);
            best[s][r] = std::max({stray_at(s, r), frame, undecided});
            if (r == after_frame)
                no_frame[s] = std::max(stray_at(s, r), undecided);
        }
    }
    front_verdict verdict;
    if (as_frame[0] == impossible || window < reply_frame_size)
        return verdict;
    const int as_stray = stray_at(0, front_state);
    // On a tie a point wins over the end of run: taking the end wrongly ends
    // the run, taking a point wrongly costs one point.
    const bool end_of_run = static_cast<unsigned char>(bytes[0]) == reply_code::end_of_run;
    const int as_front_frame = as_frame[0] + remains_not_followed(front_state, static_cast<unsigned char>(bytes[0]), expect);
    verdict.frame = as_front_frame > as_stray || (as_front_frame == as_stray && !end_of_run);
    if (reply_frame_size < window)
        verdict.in_step = as_frame[reply_frame_size] != impossible
                          && followed_at(0, reply_frame_size) >= best[reply_frame_size][after_frame];
    else
        verdict.in_step = closed;
    return verdict;
}

}  // namespace

void reply_stream::append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // After a quiet line the bytes are a new burst: a stray byte among them
    // is a new fault.
    if (quiet)
        strays = after_frame;
    buffer.append(bytes);
    quiet = false;
    ended = false;
}

void reply_stream::line_quiet() { quiet = true; }

void reply_stream::clear()
{
    buffer.clear();
    quiet = false;
    ended = false;
    strays = after_frame;
}

reply_piece reply_stream::take(reply_piece::kind what, qsizetype size, const line_expectation& expect)
{
    reply_piece piece{what, buffer.first(size)};
    buffer.remove(0, size);
    strays = what == reply_piece::kind::frame
                 ? after_frame
                 : state_after_stray(stray_state(strays), static_cast<unsigned char>(piece.bytes.at(0)), expect);
    return piece;
}

reply_piece reply_stream::next(const line_expectation& expect)
{
    if (buffer.isEmpty())
        return {};
    if (!is_reply_code(static_cast<unsigned char>(buffer.front())))
        return take(reply_piece::kind::stray, 1, expect);
    // Less than a frame from a code on: the beginning of a frame, which waits
    // for its rest even over a quiet line.
    if (buffer.size() < reply_frame_size)
        return {};
    const qsizetype window = std::min<qsizetype>(buffer.size(), lookahead_bytes);
    const bool whole = window == buffer.size();
    // A buffer that ends with a frame its content confirms needs no more
    // bytes to be read: a point that was asked for is taken at once.
    const bool ends_confirmed
        = whole && frame_score(expect, QByteArrayView(buffer).last(reply_frame_size)) >= confirmed_score;
    const bool closed = whole && (quiet || ends_confirmed);
    if (!closed && buffer.size() < decide_bytes)
        return {};
    const bool may_continue = !(ended && whole);
    const front_verdict verdict = best_reading(buffer, window, closed, may_continue, stray_state(strays), expect);
    // Over a quiet line the bytes are read once as if a frame's beginning at
    // the end waited for its rest, and once as if nothing more were to come.
    // Where the two readings differ at the front, only more bytes can tell:
    // nothing is decided until they come.
    if (closed && may_continue
        && best_reading(buffer, window, closed, false, stray_state(strays), expect).frame != verdict.frame)
        return {};
    if (!verdict.frame)
        return take(reply_piece::kind::stray, 1, expect);
    const bool confirmed = frame_score(expect, QByteArrayView(buffer).first(reply_frame_size)) >= confirmed_score;
    reply_piece piece = take(reply_piece::kind::frame, reply_frame_size, expect);
    piece.in_step = verdict.in_step;
    piece.confirmed = confirmed;
    return piece;
}

std::optional<QByteArray> take_frame(QByteArray& buffer, int size)
{
    if (size <= 0 || buffer.size() < size)
        return std::nullopt;
    QByteArray frame = buffer.first(size);
    buffer.remove(0, size);
    return frame;
}
