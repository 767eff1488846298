// How fast the emulated instrument streams a run through its pseudo-terminal,
// read by a plain serial port as the program reads it:
//  1. potentiometry at 1000 samples per second in real time: frames lost,
//     frames out of order, and how late the last frame came;
//  2. a 100,000-point potentiometry run at time scale 0: frames per second.
//
//   bench_emulator_stream [seconds of real-time streaming]   (default 5)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>

#include <cstdio>

#include "instrument/frames.h"
#include "run_scripts.h"
#include "vqx_emulator.h"

namespace {

struct stream_figures {
    int expected = 0;
    int received = 0;
    int mismatched = 0;  // frames that differ from the plan at their place
    double seconds = 0;  // from the start frame to the end-of-run frame
};

stream_figures stream(double time_scale, const QByteArray& start)
{
    stream_figures out;
    vqx::emulator_options opt;
    opt.time_scale = time_scale;
    vqx::vqx_emulator emu(opt);
    auto log = vqx::install_run_scripts(emu);
    log->set_keep_frames(false);
    if (!emu.start())
        return out;
    QSerialPort port;
    port.setPortName(emu.port_path());
    port.setBaudRate(115200);
    if (!port.open(QIODevice::ReadWrite))
        return out;

    const QList<vqx::timed_frame> plan = vqx::planned_frames(start);
    out.expected = int(plan.size());
    QElapsedTimer t;
    t.start();
    port.write(start);
    port.waitForBytesWritten(1000);
    QByteArray pending;
    bool ended = false;
    while (!ended && t.elapsed() < 600000) {
        if (!port.waitForReadyRead(1000))
            continue;
        pending += port.readAll();
        while (pending.size() >= reply_frame_size) {
            const QByteArray f = pending.left(reply_frame_size);
            pending.remove(0, reply_frame_size);
            if (static_cast<unsigned char>(f.at(0)) == reply_code::end_of_run) {
                ended = true;
                break;
            }
            if (out.received >= out.expected || f != plan[out.received].frame)
                ++out.mismatched;
            ++out.received;
        }
    }
    out.seconds = t.elapsed() / 1000.0;
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 5.0;

    // Potentiometry: no wait, 1000 samples per second, gain 1x, no averaging.
    const QByteArray real_time =
        make_command_frame(command_code::potentio, {0.0f, 1000.0f, float(seconds * 1000.0), 0.0f, 0.0f});
    const stream_figures a = stream(1.0, real_time);
    std::printf("real time, 1000 samples/s for %.1f s: %d of %d frames, %d out of place, end after %.3f s "
                "(%.0f ms late)\n",
                seconds, a.received, a.expected, a.mismatched, a.seconds, (a.seconds - seconds) * 1000.0);

    const QByteArray flood = make_command_frame(command_code::potentio, {0.0f, 1000.0f, 100000.0f, 0.0f, 0.0f});
    const stream_figures b = stream(0.0, flood);
    std::printf("time scale 0, %d points: %d received, %d out of place, %.3f s, %.0f frames/s\n", b.expected,
                b.received, b.mismatched, b.seconds, b.seconds > 0 ? b.received / b.seconds : 0.0);
    return a.received == a.expected && a.mismatched == 0 && b.received == b.expected && b.mismatched == 0 ? 0 : 1;
}
