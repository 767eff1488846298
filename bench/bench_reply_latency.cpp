// What the wait for a quiet line costs an EIS sweep.
//
// A reply frame that arrives alone is taken only once the line has stayed
// quiet for a few frame times after it, and an EIS sweep asks for each next
// frequency only after the point before it: the wait is paid once per
// point. Measured here against the emulated instrument, over its
// pseudo-terminal, with no time scale (every point answered at once):
//
// - the program: the main window runs 41-point sweeps; per point, the time
//   from the point's bytes arriving to the next-frequency request leaving;
// - the reference, in the same run: a plain client on the same kind of port
//   that answers each point as soon as its 17 bytes are in, as a reader
//   without the quiet-line rule would.
//
// Printed: the medians over every point of every round, the extra time per
// point and per 41-point sweep beside the budget of a few frame times per
// point, and the ratio to the reference.
//
//   bench_reply_latency [rounds]      (default 15)

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/form_pages.h"
#include "app/mainwindow.h"
#include "app/working_state.h"
#include "bench_support.h"
#include "instrument/frames.h"
#include "instrument/port_rule.h"
#include "instrument/run_frames.h"
#include "run_scripts.h"
#include "setup/settings_file.h"
#include "vqx_emulator.h"

namespace {

// 17 bytes of 10 bits each at 115200 baud.
constexpr double frame_time_ms = reply_frame_size * 10 * 1000.0 / 115200.0;
// The budget: a few frame times per point.
constexpr double budget_frame_times = 4.0;
constexpr int sweep_points = 41;

// Per point: from the first bytes that arrive after a request has left to
// the next request leaving (its bytesWritten), in ms.
class answer_clock {
public:
    explicit answer_clock(QSerialPort* port)
    {
        clock.start();
        QObject::connect(port, &QSerialPort::readyRead, port, [this] {
            if (arrived < 0)
                arrived = clock.nsecsElapsed();
        });
        QObject::connect(port, &QSerialPort::bytesWritten, port, [this](qint64) {
            if (arrived >= 0)
                latencies.push_back((clock.nsecsElapsed() - arrived) / 1e6);
            arrived = -1;
        });
    }
    std::vector<double> latencies;

private:
    QElapsedTimer clock;
    qint64 arrived = -1;
};

// The emulated instrument answering every request at once.
struct instant_instrument {
    static vqx::emulator_options instant()
    {
        vqx::emulator_options options;
        options.time_scale = 0.0;
        return options;
    }
    vqx::vqx_emulator emu{instant()};
    std::shared_ptr<vqx::reply_log> log = vqx::install_run_scripts(emu);
    bool started = emu.start();
};

// One sweep read by the plain client; the per-point answer times.
std::vector<double> reference_sweep()
{
    instant_instrument instrument;
    if (!instrument.started)
        return {};
    vqx::vqx_emulator& emu = instrument.emu;
    QSerialPort port;
    port.setPortName(emu.port_path());
    port.setBaudRate(115200);
    if (!port.open(QIODevice::ReadWrite))
        return {};
    const QList<double> list = sweep_frequencies(100000.0, 10.0, sweep_points, frequency_distribution::logarithmic);
    int pos = 0;
    bool ended = false;
    answer_clock answers(&port);
    QObject::connect(&port, &QSerialPort::readyRead, &port, [&] {
        while (port.bytesAvailable() >= reply_frame_size) {
            const QByteArray frame = port.read(reply_frame_size);
            if (static_cast<unsigned char>(frame.at(0)) == reply_code::end_of_run)
                ended = true;
            else
                port.write(next_frequency_frame(list, ++pos));
        }
    });
    eis_start_values v;
    v.ocp = false;
    port.write(eis_start_frame(v));
    port.waitForBytesWritten(1000);
    run_until([&] { return ended; }, 20000);
    // The first entry is the start frame's.
    std::vector<double> out = answers.latencies;
    if (!out.empty())
        out.erase(out.begin());
    return out;
}

// One sweep run by the main window; the per-point answer times.
std::vector<double> program_sweep()
{
    instant_instrument instrument;
    if (!instrument.started)
        return {};
    vqx::vqx_emulator& emu = instrument.emu;
    const auto& log = instrument.log;
    qputenv(port_rule::env_variable, emu.port_path().toLocal8Bit());
    reset_working_state();
    MainWindow window;
    auto* start = window.findChild<QPushButton*>(QStringLiteral("button_start"));
    if (!run_until([&] { return start->isEnabled(); }, 5000))
        return {};
    window.findChild<QComboBox*>(QStringLiteral("protocol_box"))->setCurrentIndex(protocol_pages::eis);
    answer_clock answers(serial_port);
    start->click();
    run_until([&] { return log->runs_ended() == 1 && !start->isChecked(); }, 20000);
    std::vector<double> out = answers.latencies;
    if (!out.empty())
        out.erase(out.begin());
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    use_throwaway_home(home);
    QApplication app(argc, argv);
    settings_file::use_path(QStringLiteral("/nonexistent/settings.ondvsettings"));
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    std::printf("load average %.1f, %d rounds of a %d-point sweep; a frame takes %.2f ms on the line, "
                "the quiet line is %d ms\n",
                load_average(), rounds, sweep_points, frame_time_ms, quiet_line_ms);

    std::vector<double> program, reference;
    for (int r = 0; r < rounds; ++r) {
        const std::vector<double> p = program_sweep();
        const std::vector<double> q = reference_sweep();
        program.insert(program.end(), p.begin(), p.end());
        reference.insert(reference.end(), q.begin(), q.end());
    }
    const double p = median(program);
    const double q = median(reference);
    const double extra = p - q;
    const double budget = budget_frame_times * frame_time_ms;
    std::printf("answer per point: program %.3f ms (%zu points), reference %.3f ms (%zu points), ratio %.1f\n", p,
                program.size(), q, reference.size(), q > 0 ? p / q : 0.0);
    std::printf("extra per point %.3f ms = %.1f frame times (budget %.1f frame times = %.2f ms): %s\n", extra,
                extra / frame_time_ms, budget_frame_times, budget, extra <= budget ? "within" : "OVER");
    std::printf("extra per %d-point sweep %.1f ms (budget %.1f ms)\n", sweep_points, extra * sweep_points,
                budget * sweep_points);
    return 0;
}
