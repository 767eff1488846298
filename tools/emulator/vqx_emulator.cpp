/*
 * Plays the instrument on a pseudo-terminal, or on a simulated clock with no terminal at all. A
 * background thread polls the terminal and a wake eventfd, cuts the host's bytes into command
 * frames and hands them to the boot loader, the fixed commands or the run script of the start
 * code. It also fires timers and flushes the queued replies, either at once or in chunks paced
 * like a USB adapter. All state lives in impl behind one mutex, which the thread drops only while
 * it polls. With the simulated clock, start opens nothing: host_send feeds bytes, next_event_ms
 * says when something is due and advance_to moves the clock and returns what the host would read.
 */
#include "vqx_emulator.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace vqx {

using steady = std::chrono::steady_clock;

namespace {

// Keeps the descriptor's existing status and descriptor flags and ORs the new ones in; false as
// soon as any of the four fcntl calls fails.
bool set_flags(int fd, int add_fl, int add_fd)
{
    const int fl = fcntl(fd, F_GETFL);
    const int fdf = fcntl(fd, F_GETFD);
    return fl >= 0 && fdf >= 0 && fcntl(fd, F_SETFL, fl | add_fl) == 0 && fcntl(fd, F_SETFD, fdf | add_fd) == 0;
}

// Reads errno when it is called, so it has to come straight after the failing call, before
// anything else can change errno.
QString errno_text(const char* what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

struct vqx_emulator::impl {
    explicit impl(const emulator_options& o) : opt(o) {}

    emulator_options opt;

    // Guards every field below. The loop holds it except around poll, and scripts, tasks and
    // timers all run with it held, so a run_link callback or a task must never take it again.
    mutable std::mutex m;
    // Notified at the end of every loop pass and by stop; the waiters also wake on short timeouts,
    // so a missed notification only delays them.
    mutable std::condition_variable changed;  // frames recorded or a task finished

    // Terminal and thread. The fds are used by the emulator thread only, except
    // before the thread starts and after it has stopped.
    int master = -1;
    // The emulator's own descriptor of the terminal, used for its raw settings and for flushing on
    // unplug and replug; close_terminal alone closes it.
    int slave = -1;  // held open for the terminal's whole life
    // Written by wake() to break the thread out of poll when a task, a stop or a pacing change
    // needs it.
    int wake_fd = -1;
    QString dev_path;
    QString link_path;
    // Set only when no link path was given; stop removes the link and then this folder.
    QString own_dir;  // temporary folder to remove at the end
    std::thread thread;
    bool running = false;
    bool quit = false;

    // Device state, guarded by m.
    bool plugged = true;
    // While true, process_rx goes through boot_step and the 41-byte command frames are read the
    // boot loader's way.
    bool boot = false;
    bool receiving_chunks = false;
    int chunks = 0;
    QByteArray image_in_progress;
    QByteArray image;
    // Bytes stay here until a whole frame of the size due next has arrived.
    QByteArray rx;  // received, not yet cut into frames
    QByteArray tx;  // queued for the host
    // Only whole frames, with their kind; raw_log below keeps every byte read while plugged,
    // including bytes that never make a frame.
    QList<received_frame> log;
    QByteArray raw_log;

    // Run by the loop, in order and with m held, right after each poll returns.
    std::deque<std::function<void()>> tasks;
    struct timer {
        steady::time_point due;
        // Copied from epoch when the timer is made; a timer whose copy no longer matches is
        // dropped without firing.
        std::uint64_t epoch;
        std::function<void()> fire;
    };
    std::vector<timer> timers;
    std::uint64_t epoch = 0;  // bumped by unplugging: drops every pending timer

    // Looked up by the first byte of a command frame, after the fixed codes in handle_command have
    // been checked.
    std::map<unsigned char, run_script_factory> factories;
    std::unique_ptr<run_script> script;
    // Copied from the options when a run starts, so a change of faults or variant during a run
    // takes effect only at the next one.
    line_faults run_faults;    // the faults of the run in progress
    instrument_variant run_variant;  // the instrument it plays
    int run_frames_sent = 0;   // reply frames of the run so far
    bool run_cut_off = false;  // a frame broke off: the run says nothing more
    // end_run and finish reach end_script from inside the script's own method, so the script
    // cannot be destroyed there; it waits here until the loop pass or settle is over.
    std::vector<std::unique_ptr<run_script>> retired;  // ended inside their own call
    // Bumped by every end_script. A tick timer remembers the run it was armed for and does nothing
    // once this has moved on, even if a new script is running.
    std::uint64_t run_id = 0;

    // The simulated clock (emulator_options::simulated_clock), and what
    // has been put on the line for the host and not yet taken.
    steady::time_point sim_now{};
    QByteArray to_host;
    // On the simulated clock, time starts at the clock's zero and moves only through advance_to.
    steady::time_point now() const { return opt.simulated_clock ? sim_now : steady::now(); }

    // USB-style delivery: the next chunk leaves at next_release.
    usb_adapter_pacing pacing;
    // With USB delivery on, the first moment the next chunk may leave.
    steady::time_point next_release{};
    QList<usb_release> releases;
    // Counts only bytes that queue accepted; the sent log records its value as the position where
    // a run ended.
    qint64 queued_total = 0;  // bytes ever queued for the host
    qint64 delivered = 0;     // bytes ever handed to the terminal

    // What the runs sent; the current run is the last.
    QList<sent_run> sent;
    bool logging_run = false;
    std::unique_ptr<QFile> sent_file;

    // The script's view of the emulator; valid while m is held.
    struct link_impl final : run_link {
        impl* owner = nullptr;
        std::uint64_t run = 0;
        void send(const QByteArray& bytes) override { owner->send_run_frame(bytes); }
        void wake_after(double instrument_ms) override
        {
            // Instrument time times the scale, never negative: 200 instrument ms at a scale of 0.5
            // arm a 100 ms timer, and at a scale of 0 a 0 ms timer that fires on the next pass.
            const double real_ms = std::max(0.0, instrument_ms * owner->opt.time_scale);
            const std::uint64_t id = run;
            impl* o = owner;
            o->add_timer(real_ms, [o, id] {
                // Ticks only the script of the run that armed it, so a stopped or replaced run
                // gets no late ticks.
                if (o->script && o->run_id == id)
                    o->script->tick(o->link);
            });
        }
        void end_run(const QByteArray& end_frame) override
        {
            // After a cut that does not resume, the run is silent, and its end-of-run frame is
            // withheld along with everything else.
            if (!owner->run_cut_off) {
                owner->queue(end_frame);
                // Comes before end_script, so the run's log closes as "end"; end_script's own
                // close then finds it already closed.
                owner->note_end(end_frame);
            }
            owner->end_script();
        }
        void finish() override { owner->end_script(); }
        void sent_all() override { owner->note_done(); }
        double time_scale() const override { return owner->opt.time_scale; }
        double clock_ms() const override
        {
            return std::chrono::duration<double, std::milli>(owner->now().time_since_epoch()).count();
        }
        const instrument_variant& variant() const override { return owner->run_variant; }
    } link;

    // ---- helpers run with m held ----

    void queue(const QByteArray& bytes)
    {
        // Bytes queued while unplugged, or with no terminal open, are dropped and not counted.
        if (plugged && line_open()) {
            tx.append(bytes);
            queued_total += bytes.size();
        }
    }

    // ---- the log of what runs sent ----

    void write_sent_line(const QString& line)
    {
        if (sent_file)
            sent_file->write(line.toUtf8() + '\n');
    }

    // The run number written to the sent log is the entry's position in sent, so after
    // clear_sent_runs the numbers start again from the runs still kept.
    void note_run_start(unsigned char code)
    {
        sent.append(sent_run{});
        sent.last().start_code = code;
        logging_run = true;
        write_sent_line(QStringLiteral("run %1 start %2").arg(sent.size()).arg(int(code)));
    }

    void note_frame(const sent_frame& f)
    {
        if (!logging_run)
            return;
        // Frames are counted even when keep_logs is off and their contents are not kept.
        const qsizetype number = ++sent.last().frame_count;
        if (opt.keep_logs)
            sent.last().frames.append(f);
        // Values with nine significant digits read back as the same float.
        QString line = QStringLiteral("frame %1 %2").arg(number).arg(int(uchar(f.frame.at(0))));
        // Four values, read at offsets 1, 5, 9 and 13 after the code byte, from the frame as the
        // script made it, before any fault touched it.
        for (int k = 0; k < 4; ++k)
            line += QLatin1Char(' ') + QString::number(double(read_float(f.frame, 1 + 4 * k)), 'g', 9);
        if (!f.fault.isEmpty())
            line += QStringLiteral(" fault ") + f.fault;
        if (!f.before.isEmpty())
            line += QStringLiteral(" before ") + f.before;
        if (!f.after.isEmpty())
            line += QStringLiteral(" after ") + f.after;
        write_sent_line(line);
    }

    void close_sent_run(const char* how)
    {
        if (!logging_run)
            return;
        // Cleared first, so nothing more is logged for this run until the next run starts.
        logging_run = false;
        write_sent_line(QString::fromLatin1(how));
        if (sent_file)
            sent_file->flush();
    }

    void note_end(const QByteArray& frame)
    {
        if (!logging_run)
            return;
        sent.last().end_sent = true;
        sent.last().end_frame = frame;
        // Taken after the end frame was queued, so it counts the end frame's bytes too (unless
        // unplugging dropped them).
        sent.last().end_at = queued_total;
        sent.last().done_at = queued_total;
        close_sent_run("end");
    }

    // The run has said all it will say, without an end-of-run frame.
    void note_done()
    {
        // Marks where the run fell silent but leaves it open, so a later stop or end is still
        // recorded.
        if (!logging_run)
            return;
        sent.last().done_at = queued_total;
        write_sent_line(QStringLiteral("done, no end"));
    }

    // A reply frame of the running run, with the line's faults. A fault's
    // bytes fall either inside the frame's own bytes (it is hit) or between
    // two frames (neither is).
    void send_run_frame(const QByteArray& frame)
    {
        if (run_cut_off)
            return;
        // The 1-based number of this frame in the run, compared with every fault's frame number
        // below; counted even for frames the line never carries.
        const int n = ++run_frames_sent;
        // Keeps the clean frame for the log; bytes, before and after carry what the line actually
        // gets.
        sent_frame s{frame, {}, {}, {}, {}};
        QByteArray bytes = frame, before, after;
        QStringList inside, ahead, behind;
        auto hex = [](const QByteArray& b) { return QString::fromLatin1(b.toHex()); };
        // Bits count from the frame's first byte, least significant bit first: bit 10 XORs 0x04
        // into byte 1. Bits outside the frame are skipped, and the fault is listed only if one
        // applied.
        if (n == run_faults.flip_frame && !run_faults.flip_bits.isEmpty()) {
            QStringList bits;
            for (int bit : run_faults.flip_bits) {
                if (bit < 0 || bit >= bytes.size() * 8)
                    continue;
                bytes[bit / 8] = char(uchar(bytes.at(bit / 8)) ^ (1u << (bit % 8)));
                bits << QString::number(bit);
            }
            if (!bits.isEmpty())
                inside << QStringLiteral("flip ") + bits.join(QLatin1Char(','));
        }
        // The position counts in the frame after any bit flips; an out-of-range position loses
        // nothing.
        if (n == run_faults.lose_byte_frame && run_faults.lose_byte_at >= 0 && run_faults.lose_byte_at < bytes.size()) {
            bytes.remove(run_faults.lose_byte_at, 1);
            inside << QStringLiteral("lose %1").arg(run_faults.lose_byte_at);
        }
        // The position is clamped to the frame. With a 17-byte frame, 0 puts the byte before the
        // frame, 17 after it (both between frames) and 5 inside it, making the frame 18 bytes
        // long.
        if (n == run_faults.add_byte_frame) {
            const qsizetype at = std::clamp<qsizetype>(run_faults.add_byte_at, 0, bytes.size());
            const QByteArray added(1, run_faults.added_byte);
            if (at == 0) {
                before += added;
                ahead << QStringLiteral("add ") + hex(added);
            } else if (at == bytes.size()) {
                after += added;
                behind << QStringLiteral("add ") + hex(added);
            } else {
                bytes.insert(at, run_faults.added_byte);
                inside << QStringLiteral("add %1 %2").arg(at).arg(hex(added));
            }
        }
        // Set before the cut branch, so a cut frame still records a byte added ahead of it.
        s.before = ahead.join(QStringLiteral(", "));
        // Only the first kept bytes of the already faulted frame go out, after any byte added
        // ahead; stray and foreign bytes due after this frame are not sent.
        if (n == run_faults.cut_frame) {
            const qsizetype kept = std::clamp<qsizetype>(run_faults.cut_to, 0, bytes.size());
            inside << QStringLiteral("cut %1").arg(kept);
            s.fault = inside.join(QStringLiteral(", "));
            s.line = before + bytes.left(kept);
            s.own_at = before.size();
            s.own_size = kept;
            queue(s.line);
            note_frame(s);
            // Without resuming, every later send_run_frame returns at once and end_run sends no
            // end frame.
            run_cut_off = !run_faults.cut_resumes;
            if (run_cut_off && logging_run) {
                sent.last().cut_off = true;
                close_sent_run("silent");
            }
            return;
        }
        // With stray_every 3, stray bytes follow frames 3, 6, 9 and so on; a frame that is also
        // stray_after gets them only once.
        const bool every = run_faults.stray_every > 0 && n % run_faults.stray_every == 0;
        if (n == run_faults.stray_after || every) {
            after += run_faults.stray_bytes;
            behind << QStringLiteral("stray ") + hex(run_faults.stray_bytes);
        }
        // The foreign reply goes after any stray bytes of the same frame.
        if (n == run_faults.foreign_after) {
            after += run_faults.foreign_reply;
            behind << QStringLiteral("foreign");
        }
        s.fault = inside.join(QStringLiteral(", "));
        s.after = behind.join(QStringLiteral(", "));
        s.line = before + bytes + after;
        s.own_at = before.size();
        s.own_size = bytes.size();
        queue(s.line);
        note_frame(s);
    }

    // Due on now(), so on the simulated clock a timer waits for advance_to however short it is;
    // the delay is truncated to whole microseconds.
    void add_timer(double real_ms, std::function<void()> fire)
    {
        const auto due = now() + std::chrono::microseconds(static_cast<long long>(real_ms * 1000.0));
        timers.push_back({due, epoch, std::move(fire)});
    }

    // Also ends the sent log's entry as "finished" unless it was already closed, and bumps run_id
    // even with no script, which cancels pending ticks.
    void end_script()
    {
        if (script)
            retired.push_back(std::move(script));
        close_sent_run("finished");
        ++run_id;
    }

    void answer_device_info()
    {
        if (!opt.answer_device_info)
            return;
        // Captured now, so a delayed answer reports the mode the request came in, even if the
        // device has switched since.
        const bool from_boot = boot;
        const QByteArray frame = make_device_info_frame(opt.identity, from_boot);
        // This delay is in real milliseconds, not scaled by time_scale; unplugging drops a pending
        // delayed answer through the epoch.
        if (opt.answer_delay_ms > 0)
            add_timer(opt.answer_delay_ms, [this, frame] { queue(frame); });
        else
            queue(frame);
    }

    void record(frame_kind kind, const QByteArray& bytes) { log.append({kind, bytes}); }

    void handle_command(const QByteArray& frame)
    {
        const auto code = static_cast<unsigned char>(frame.at(0));
        // These codes are answered here, before the factories are looked up, so a run script
        // registered under one of them is never started.
        switch (code) {
        case command_code::device_info:
            answer_device_info();
            return;
        case command_code::close_link:
            end_script();
            return;
        case command_code::firmware_entry:
            // The application hands over to the boot loader, which introduces itself.
            end_script();
            boot = true;
            receiving_chunks = false;
            answer_device_info();
            return;
        case command_code::stop:
            if (script) {
                // The run's log is closed as "stopped" before end_script, which would otherwise
                // close it as "finished".
                script->stop(link);
                if (logging_run) {
                    sent.last().stopped = true;
                    close_sent_run("stopped");
                }
                end_script();
            }
            // Sent even when no run was active; run_frames_sent then still holds the previous
            // run's frame count.
            if (opt.end_frame_after_stop || opt.variant.stop_answered)
                queue(end_of_run_frame(opt.variant, run_frames_sent, 0.0));
            return;
        default:
            break;
        }
        const auto factory = factories.find(code);
        if (factory != factories.end() && factory->second) {
            // A new start frame ends the running run first; if the factory makes no script, no run
            // is active afterwards.
            end_script();
            script = factory->second();
            if (script) {
                // Set before start, so timers the script arms in start belong to the new run.
                link.run = run_id;
                run_faults = opt.faults;
                run_variant = opt.variant;
                run_frames_sent = 0;
                run_cut_off = false;
                note_run_start(code);
                script->start(frame, link);
            }
            return;
        }
        // Anything else goes to the running run, such as the EIS next-frequency requests; with no
        // run it is only logged.
        if (script)
            script->command(frame, link);
    }

    // The boot loader reads 41-byte command frames until the firmware start
    // frame (64 bytes, first byte 0x01), then 64-byte chunks, each answered by
    // one byte. Returns false when the buffer holds too little for the next step.
    bool boot_step()
    {
        // The order of the checks matters: while chunks are expected every 64 bytes are a chunk,
        // whatever their first byte. Otherwise a first byte of 0x01 means the 64-byte firmware
        // start frame, and anything else a 41-byte command frame.
        if (rx.isEmpty())
            return false;
        if (receiving_chunks) {
            auto chunk = take_frame(rx, firmware_frame_size);
            if (!chunk)
                return false;
            record(frame_kind::firmware_chunk, *chunk);
            image_in_progress.append(*chunk);
            queue(QByteArray(1, char(firmware_ack)));
            // After firmware_chunk_count chunks, the collected bytes replace the image and the
            // application takes over.
            if (++chunks == firmware_chunk_count) {
                // The new application starts; it says nothing until asked.
                image = image_in_progress;
                image_in_progress.clear();
                receiving_chunks = false;
                boot = false;
            }
            return true;
        }
        if (static_cast<unsigned char>(rx.at(0)) == 0x01) {
            auto start = take_frame(rx, firmware_frame_size);
            if (!start)
                return false;
            record(frame_kind::firmware_start, *start);
            receiving_chunks = true;
            chunks = 0;
            image_in_progress.clear();
            queue(QByteArray(1, char(firmware_ack)));
            return true;
        }
        auto frame = take_frame(rx, command_frame_size);
        if (!frame)
            return false;
        record(frame_kind::command, *frame);
        if (static_cast<unsigned char>(frame->at(0)) == command_code::device_info)
            answer_device_info();
        // A second update request, the close frame and run frames: nothing to do.
        return true;
    }

    // Checks boot again for each frame, because a frame can switch modes (firmware entry, or the
    // last chunk) and the bytes after it in rx must be cut at the new mode's sizes.
    void process_rx()
    {
        for (;;) {
            if (boot) {
                if (!boot_step())
                    return;
                continue;
            }
            auto frame = take_frame(rx, command_frame_size);
            if (!frame)
                return;
            record(frame_kind::command, *frame);
            handle_command(*frame);
        }
    }

    // Leaves the received-frame logs and the last firmware image alone; the epoch bump drops every
    // pending timer, delayed device-info answers included.
    void reset_device()
    {
        end_script();
        boot = opt.boot_loader;
        receiving_chunks = false;
        chunks = 0;
        image_in_progress.clear();
        rx.clear();
        tx.clear();
        ++epoch;
    }

    // ---- terminal ----

    bool open_terminal(QString* error)
    {
        // Master, grant, unlock, name, then the emulator's own open of the terminal; each failure
        // closes what was opened and leaves the fields unchanged.
        const int mfd = posix_openpt(O_RDWR | O_NOCTTY);
        if (mfd < 0) {
            if (error)
                *error = errno_text("posix_openpt");
            return false;
        }
        char name[128] = {};
        if (grantpt(mfd) != 0 || unlockpt(mfd) != 0 || ptsname_r(mfd, name, sizeof name) != 0) {
            if (error)
                *error = errno_text("pseudo-terminal set-up");
            ::close(mfd);
            return false;
        }
        const int sfd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (sfd < 0) {
            if (error)
                *error = errno_text("opening the terminal");
            ::close(mfd);
            return false;
        }
        // Raw: no echo, no line editing, no signal characters (0x03 is the
        // close frame's byte), no translation of CR and LF, 8 data bits.
        termios tio{};
        // If the settings cannot be read, the terminal keeps its defaults and no error is
        // reported.
        if (tcgetattr(sfd, &tio) == 0) {
            cfmakeraw(&tio);
            cfsetispeed(&tio, B115200);
            cfsetospeed(&tio, B115200);
            tcsetattr(sfd, TCSANOW, &tio);
        }
        // Non-blocking, so the loop's read-until-empty ends with an error instead of blocking; a
        // failure here goes unreported.
        set_flags(mfd, O_NONBLOCK, FD_CLOEXEC);
        master = mfd;
        slave = sfd;
        dev_path = QString::fromLocal8Bit(name);
        return true;
    }

    void close_terminal()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
        master = slave = -1;
    }

    bool make_link()
    {
        // The old link goes first, since QFile::link does not overwrite an existing file.
        QFile::remove(link_path);
        return QFile::link(dev_path, link_path);
    }

    // ---- thread ----

    void loop()
    {
        std::unique_lock lock(m);
        char buf[4096];
        while (!quit) {
            // -1 makes poll wait for terminal or wake activity only, when no timer or USB release
            // is pending.
            int timeout = -1;
            std::optional<steady::time_point> next;
            for (const timer& t : timers)
                next = next ? std::min(*next, t.due) : t.due;
            // The pacing's release time counts only while bytes wait; otherwise a past release
            // time would make poll return at once.
            if (opt.usb.on && !tx.isEmpty())
                next = next ? std::min(*next, next_release) : next_release;
            if (next) {
                // Measured on the real clock, since the thread runs only without the simulated
                // clock. Rounding up keeps the loop from waking just before a timer is due, and
                // the wait is clamped to 0 to 60000 ms.
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - steady::now()).count();
                timeout = static_cast<int>(std::clamp<long long>(ms, 0, 60000));
            }
            // POLLOUT is asked for only when bytes may leave now; asking for it always would make
            // poll return at once on a writable terminal. With the terminal closed by a hang-up,
            // only the wake fd is polled.
            pollfd fds[2] = {{wake_fd, POLLIN, 0}, {master, short(POLLIN | (tx_due() ? POLLOUT : 0)), 0}};
            const nfds_t count = master >= 0 ? 2 : 1;
            // Unlocked so the public methods and the wait helpers can take m while the thread
            // sleeps.
            lock.unlock();
            const int ready = ::poll(fds, count, timeout);
            lock.lock();
            // Any poll error other than an interrupted call ends the loop.
            if (ready < 0 && errno != EINTR)
                break;

            if (fds[0].revents & POLLIN) {
                std::uint64_t n;
                // Drains the eventfd's counter; being non-blocking, the read fails once it is
                // empty.
                while (::read(wake_fd, &n, sizeof n) > 0) {
                }
            }
            while (!tasks.empty()) {
                auto task = std::move(tasks.front());
                tasks.pop_front();
                task();
            }
            // A task in this pass may have closed the terminal (unplug) or opened a new one
            // (replug), so revents are used only if the polled fd is still the master.
            if (count == 2 && master >= 0 && fds[1].fd == master) {
                if (fds[1].revents & (POLLIN | POLLHUP)) {
                    for (;;) {
                        const ssize_t got = ::read(master, buf, sizeof buf);
                        if (got <= 0)
                            break;
                        // Still read while unplugged, so the terminal's buffer drains, but nobody
                        // keeps the bytes.
                        if (!plugged)
                            continue;  // nobody listens while unplugged
                        raw_log.append(buf, got);
                        rx.append(buf, got);
                    }
                    process_rx();
                }
            }
            // Timers fire after the commands, then the replies they queued are flushed in the same
            // pass; retired scripts are destroyed only after all of that, once no call of theirs
            // is still running.
            fire_timers();
            flush_tx();
            for (auto& s : retired)
                s.reset();
            retired.clear();
            changed.notify_all();
        }
    }

    void fire_timers()
    {
        const auto now = this->now();
        std::vector<timer> due;
        // Stale timers are dropped, and the due ones are collected before any fires, so a timer
        // armed by a firing callback waits for the next pass even with a 0 ms delay; with a time
        // scale of 0 this is what sends a run in batches.
        for (auto it = timers.begin(); it != timers.end();) {
            if (it->epoch != epoch) {
                it = timers.erase(it);
            } else if (it->due <= now) {
                due.push_back(std::move(*it));
                it = timers.erase(it);
            } else {
                ++it;
            }
        }
        // Fired in order of their due times, not in the order they were added.
        std::sort(due.begin(), due.end(), [](const timer& a, const timer& b) { return a.due < b.due; });
        for (timer& t : due)
            t.fire();
    }

    void flush_tx()
    {
        if (opt.usb.on) {
            release_usb_chunk();
            return;
        }
        // Without USB pacing, as much as the terminal takes right away.
        while (!tx.isEmpty() && line_open()) {
            const qint64 put = to_line(tx.constData(), tx.size());
            if (put <= 0)
                break;  // the terminal's buffer is full: the rest goes on POLLOUT
            tx.remove(0, put);
            delivered += put;
        }
    }

    // One chunk of what is queued, when the adapter's pause is over; the
    // loop wakes for the next one.
    void release_usb_chunk()
    {
        const auto now = this->now();
        if (tx.isEmpty() || !line_open() || now < next_release)
            return;
        // One chunk per call: a drawn size of 40 with 10 bytes queued sends 10. A new pause is
        // drawn after each release, even a partial one.
        const qsizetype chunk = std::min<qsizetype>(pacing.chunk_size(), tx.size());
        const qint64 put = to_line(tx.constData(), chunk);
        if (put <= 0)
            return;  // the terminal's buffer is full: tried again on POLLOUT
        tx.remove(0, put);
        delivered += put;
        const double pause = pacing.pause_ms();
        // Releases are kept only with keep_logs; the pause still applies when they are not.
        if (opt.keep_logs)
            releases.append({int(put), pause});
        next_release = now + std::chrono::microseconds(static_cast<long long>(pause * 1000.0));
    }

    // Whether the loop should offer bytes to the terminal now.
    bool tx_due() const { return !tx.isEmpty() && (!opt.usb.on || now() >= next_release); }

    // The terminal, or on the simulated clock the bytes the host takes next.
    bool line_open() const { return master >= 0 || opt.simulated_clock; }
    qint64 to_line(const char* bytes, qsizetype n)
    {
        // On the simulated clock the line never fills, and every byte is taken at once.
        if (opt.simulated_clock) {
            to_host.append(bytes, n);
            return n;
        }
        return ::write(master, bytes, size_t(n));
    }

    // After anything that happened on the simulated clock, what the thread's
    // loop does after each wake-up.
    void settle()
    {
        fire_timers();
        flush_tx();
        for (auto& s : retired)
            s.reset();
        retired.clear();
    }

    void wake() const
    {
        const std::uint64_t one = 1;
        // Adds 1 to the eventfd's counter; a failed write is ignored.
        if (wake_fd >= 0)
            (void)!::write(wake_fd, &one, sizeof one);
    }

    // Runs `task` on the emulator thread and waits for it; directly when
    // the thread is not running.
    void run_on_thread(std::function<void()> task)
    {
        // Runs the task under m, directly when the thread is not running. From the emulator thread
        // itself (a script, a timer or a task), this would wait forever on m, which that thread
        // already holds.
        std::unique_lock lock(m);
        if (!running) {
            task();
            return;
        }
        bool done = false;
        // The task is captured by reference, which holds because the caller waits here until it
        // has run or the thread has stopped.
        tasks.push_back([&task, &done] {
            task();
            done = true;
        });
        wake();
        // Also returns when the thread stops, in which case the task may never have run.
        changed.wait(lock, [&] { return done || !running; });
    }

    // Wakes the thread after a change made under the lock.
    void poke() const { wake(); }
};

vqx_emulator::vqx_emulator(const emulator_options& options) : d(std::make_unique<impl>(options))
{
    // The link needs its owner before any script can run; the pacing is seeded so that a run's
    // chunks and pauses can be replayed.
    d->link.owner = d.get();
    d->boot = options.boot_loader;
    d->pacing = usb_adapter_pacing(options.usb.seed);
    d->next_release = d->now();
    if (!options.sent_log_path.isEmpty()) {
        d->sent_file = std::make_unique<QFile>(options.sent_log_path);
        // A sent log that cannot be opened is dropped silently, and the runs are then kept only in
        // memory.
        if (!d->sent_file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            d->sent_file.reset();
    }
}

vqx_emulator::~vqx_emulator() { stop(); }

bool vqx_emulator::start(QString* error)
{
    // With the simulated clock there is no terminal and no thread, and running stays false;
    // host_send and advance_to drive everything.
    if (d->running || d->opt.simulated_clock)
        return true;
    if (!d->open_terminal(error))
        return false;
    if (d->opt.link_path.isEmpty()) {
        // mkdtemp replaces the trailing Xs in place, so pattern becomes the new folder's path.
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vqx-emulator-XXXXXX"));
        if (!mkdtemp(pattern.data())) {
            if (error)
                *error = errno_text("mkdtemp");
            d->close_terminal();
            return false;
        }
        d->own_dir = QFile::decodeName(pattern);
        d->link_path = d->own_dir + QStringLiteral("/ttyVQX0");
    } else {
        d->link_path = d->opt.link_path;
    }
    if (!d->make_link()) {
        if (error)
            *error = QStringLiteral("cannot make the port link ") + d->link_path;
        d->close_terminal();
        return false;
    }
    d->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (d->wake_fd < 0) {
        if (error)
            *error = errno_text("eventfd");
        d->close_terminal();
        QFile::remove(d->link_path);
        return false;
    }
    d->plugged = true;
    d->quit = false;
    d->running = true;
    // running is set before the thread starts, under no lock, since no other thread can see the
    // emulator's state yet.
    d->thread = std::thread([this] { d->loop(); });
    return true;
}

void vqx_emulator::stop()
{
    {
        std::lock_guard lock(d->m);
        if (!d->running)
            return;
        // quit is set under the lock and then the thread is woken; the join must happen without
        // the lock, since the loop takes it to see quit.
        d->quit = true;
        d->wake();
    }
    d->thread.join();
    std::lock_guard lock(d->m);
    d->running = false;
    // The running script is destroyed without its stop being called and without an end frame; the
    // sent log's entry stays open.
    d->script.reset();
    d->retired.clear();
    d->changed.notify_all();
    d->close_terminal();
    if (d->wake_fd >= 0)
        ::close(d->wake_fd);
    d->wake_fd = -1;
    QFile::remove(d->link_path);
    // rmdir removes the folder only if it is empty, which it is once the link is gone.
    if (!d->own_dir.isEmpty())
        QDir().rmdir(d->own_dir);
}

bool vqx_emulator::is_running() const
{
    std::lock_guard lock(d->m);
    return d->running;
}

QString vqx_emulator::port_path() const
{
    std::lock_guard lock(d->m);
    return d->link_path;
}

QString vqx_emulator::device_path() const
{
    std::lock_guard lock(d->m);
    return d->dev_path;
}

void vqx_emulator::set_identity(const device_identity& id)
{
    std::lock_guard lock(d->m);
    d->opt.identity = id;
}

device_identity vqx_emulator::identity() const
{
    std::lock_guard lock(d->m);
    return d->opt.identity;
}

void vqx_emulator::set_answer_device_info(bool answer)
{
    std::lock_guard lock(d->m);
    d->opt.answer_device_info = answer;
}

void vqx_emulator::set_answer_delay(int ms)
{
    std::lock_guard lock(d->m);
    d->opt.answer_delay_ms = ms;
}

void vqx_emulator::set_end_frame_after_stop(bool send)
{
    std::lock_guard lock(d->m);
    d->opt.end_frame_after_stop = send;
}

void vqx_emulator::set_time_scale(double scale)
{
    std::lock_guard lock(d->m);
    // 0 plays runs as fast as they go; nonsense falls back to real time.
    d->opt.time_scale = scale >= 0.0 ? scale : 1.0;
}

void vqx_emulator::set_boot_loader(bool in_boot_loader)
{
    std::lock_guard lock(d->m);
    // Any chunk count or partial image already collected stays, until the next firmware start
    // frame resets them.
    d->boot = in_boot_loader;
    d->receiving_chunks = false;
}

bool vqx_emulator::in_boot_loader() const
{
    std::lock_guard lock(d->m);
    return d->boot;
}

void vqx_emulator::set_run_script(unsigned char start_code, run_script_factory factory)
{
    std::lock_guard lock(d->m);
    d->factories[start_code] = std::move(factory);
}

bool vqx_emulator::run_active() const
{
    std::lock_guard lock(d->m);
    return d->script != nullptr;
}

QList<received_frame> vqx_emulator::frames() const
{
    std::lock_guard lock(d->m);
    return d->log;
}

QList<QByteArray> vqx_emulator::command_frames() const
{
    std::lock_guard lock(d->m);
    QList<QByteArray> out;
    for (const received_frame& f : d->log) {
        if (f.kind == frame_kind::command)
            out.append(f.bytes);
    }
    return out;
}

int vqx_emulator::frame_count() const
{
    std::lock_guard lock(d->m);
    return int(d->log.size());
}

int vqx_emulator::command_count(unsigned char code) const
{
    std::lock_guard lock(d->m);
    int n = 0;
    for (const received_frame& f : d->log) {
        if (f.kind == frame_kind::command && static_cast<unsigned char>(f.bytes.at(0)) == code)
            ++n;
    }
    return n;
}

QByteArray vqx_emulator::received_bytes() const
{
    std::lock_guard lock(d->m);
    return d->raw_log;
}

QByteArray vqx_emulator::firmware_image() const
{
    std::lock_guard lock(d->m);
    return d->image;
}

void vqx_emulator::clear_frames()
{
    std::lock_guard lock(d->m);
    d->log.clear();
    d->raw_log.clear();
    d->releases.clear();
}

static bool wait_until(const std::function<bool()>& done, int timeout_ms, std::mutex& m,
                       std::condition_variable& changed)
{
    // Checks done under the lock, then waits in short slices so that the deadline is kept and the
    // events are served; a timeout of 0 checks once.
    const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    // The program's writes leave only when its event loop runs, so a waiting
    // test thread keeps its own events going.
    const bool pump = QCoreApplication::instance() && QAbstractEventDispatcher::instance(QThread::currentThread());
    for (;;) {
        {
            std::unique_lock lock(m);
            if (done())
                return true;
            if (steady::now() >= deadline)
                return false;
            changed.wait_for(lock, std::chrono::milliseconds(pump ? 5 : 50));
            if (done())
                return true;
        }
        if (pump)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

bool vqx_emulator::wait_for_frames(int count, int timeout_ms) const
{
    // Counts the received frames of every kind, firmware chunks included.
    return wait_until([this, count] { return d->log.size() >= count; }, timeout_ms, d->m, d->changed);
}

bool vqx_emulator::wait_for_command(unsigned char code, int count, int timeout_ms) const
{
    return wait_until(
        [this, code, count] {
            int n = 0;
            for (const received_frame& f : d->log) {
                if (f.kind == frame_kind::command && static_cast<unsigned char>(f.bytes.at(0)) == code)
                    ++n;
            }
            return n >= count;
        },
        timeout_ms, d->m, d->changed);
}

// Bypasses the run's line faults and the sent log; with USB pacing on, at most one chunk leaves
// here.
void vqx_emulator::send_raw(const QByteArray& bytes)
{
    std::lock_guard lock(d->m);
    // Written at once where the terminal takes it, so the bytes are on the
    // line when this returns; the thread sends what is left.
    d->queue(bytes);
    d->flush_tx();
    d->poke();
}

void vqx_emulator::set_line_faults(const line_faults& faults)
{
    std::lock_guard lock(d->m);
    d->opt.faults = faults;
}

void vqx_emulator::set_variant(const instrument_variant& variant)
{
    std::lock_guard lock(d->m);
    d->opt.variant = variant;
}

instrument_variant vqx_emulator::variant() const
{
    std::lock_guard lock(d->m);
    return d->opt.variant;
}

void vqx_emulator::unplug()
{
    // Run on the thread, so the terminal is not closed under a poll in progress.
    d->run_on_thread([this] {
        if (!d->plugged)
            return;
        d->plugged = false;
        d->reset_device();
        QFile::remove(d->link_path);
        // A hang-up closes the terminal, and the host sees the device disappear; otherwise the
        // terminal stays but the link is removed and everything still buffered is flushed.
        if (d->opt.unplug == unplug_mode::hang_up) {
            d->close_terminal();
        } else if (d->slave >= 0) {
            // Whatever the host had not read yet goes with the device.
            tcflush(d->slave, TCIOFLUSH);
        }
    });
}

void vqx_emulator::replug()
{
    d->run_on_thread([this] {
        if (d->plugged)
            return;
        // After a hang-up a new terminal is opened, possibly under another device path, which the
        // new link then points at.
        if (d->master < 0 && !d->open_terminal(nullptr))
            return;  // no terminal to be had: stays unplugged
        if (d->slave >= 0)
            tcflush(d->slave, TCIOFLUSH);
        // A second reset, so nothing from before the replug survives: no run, no timers, no
        // half-read bytes.
        d->reset_device();
        d->make_link();
        d->plugged = true;
    });
}

bool vqx_emulator::is_plugged() const
{
    std::lock_guard lock(d->m);
    return d->plugged;
}

void vqx_emulator::set_usb_delivery(const usb_delivery& usb)
{
    std::lock_guard lock(d->m);
    d->opt.usb = usb;
    // Reseeded here, so the chunks and pauses start over from the new seed's first draw.
    d->pacing = usb_adapter_pacing(usb.seed);
    d->next_release = d->now();
    // The loop recomputes its poll timeout with the new release time.
    d->poke();
}

QList<usb_release> vqx_emulator::usb_releases() const
{
    std::lock_guard lock(d->m);
    return d->releases;
}

qint64 vqx_emulator::bytes_delivered() const
{
    std::lock_guard lock(d->m);
    return d->delivered;
}

qint64 vqx_emulator::bytes_queued() const
{
    std::lock_guard lock(d->m);
    return d->queued_total;
}

QList<sent_run> vqx_emulator::sent_runs() const
{
    std::lock_guard lock(d->m);
    return d->sent;
}

void vqx_emulator::clear_sent_runs()
{
    std::lock_guard lock(d->m);
    // The run in progress keeps its entry.
    if (d->logging_run && !d->sent.isEmpty())
        d->sent.remove(0, d->sent.size() - 1);
    else
        d->sent.clear();
}

// ---- the simulated clock ----

namespace {

double ms_of(steady::time_point t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

}  // namespace

void vqx_emulator::host_send(const QByteArray& bytes)
{
    std::lock_guard lock(d->m);
    // Bytes sent while unplugged are lost, as on the terminal.
    if (!d->plugged)
        return;
    d->raw_log.append(bytes);
    d->rx.append(bytes);
    d->process_rx();
    // Replies due now are flushed at once; on the simulated clock they wait in to_host for
    // advance_to.
    d->settle();
}

double vqx_emulator::clock_ms() const
{
    std::lock_guard lock(d->m);
    return ms_of(d->now());
}

std::optional<double> vqx_emulator::next_event_ms() const
{
    std::lock_guard lock(d->m);
    std::optional<steady::time_point> next;
    auto consider = [&next](steady::time_point t) { next = next ? std::min(*next, t) : t; };
    // Timers of an older epoch are skipped, since the next settle drops them without firing.
    for (const impl::timer& t : d->timers) {
        if (t.epoch == d->epoch)
            consider(t.due);
    }
    // Queued bytes are due now, or at the next USB release if that is later.
    if (!d->tx.isEmpty())
        consider(d->opt.usb.on ? std::max(d->next_release, d->now()) : d->now());
    // Bytes already on the line are due now, so the caller collects them with advance_to.
    if (!d->to_host.isEmpty())
        consider(d->now());
    if (!next)
        return std::nullopt;
    return ms_of(*next);
}

QByteArray vqx_emulator::advance_to(double ms)
{
    std::lock_guard lock(d->m);
    // Rounded up to whole microseconds: 12.3 ms becomes 12300 µs. The clock never goes back; an
    // earlier time just settles at the current one.
    const auto to = steady::time_point{} + std::chrono::microseconds(static_cast<long long>(std::ceil(ms * 1000.0)));
    d->sim_now = std::max(d->sim_now, to);
    // One settle only: timers armed while firing, and further USB chunks, wait for the next call,
    // so the caller steps through next_event_ms.
    d->settle();
    QByteArray out;
    // Hands over everything on the line and leaves it empty.
    out.swap(d->to_host);
    return out;
}

}  // namespace vqx
