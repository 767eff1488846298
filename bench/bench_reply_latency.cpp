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
// Then the sweep a user runs (the EIS page as it opens, its open-circuit
// measurement included) as a USB serial adapter delivers it, through the
// reply link on a simulated clock: the instrument measures each point for
// the time the emulator models, and the adapter hands its bytes on with the
// emulator's pacing (reads of 1 to 62 bytes, 1 or 16 ms apart and now and
// then 5 to 25 ms, seeded). Per point, the extra wait of the link over a
// reader that answers the moment the 17th byte is in; per sweep, its length
// beside the same sweep read at once over the adapter and over a plain line
// that delivers every frame whole.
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
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/form_pages.h"
#include "app/mainwindow.h"
#include "app/working_state.h"
#include "bench_support.h"
#include "instrument/frames.h"
#include "instrument/port_rule.h"
#include "instrument/reply_link.h"
#include "instrument/run_frames.h"
#include "run_scripts.h"
#include "setup/settings_file.h"
#include "vqx_emulator.h"

namespace {

// 17 bytes of 10 bits each at 115200 baud.
constexpr double frame_time_ms = reply_frame_size * 10 * 1000.0 / 115200.0;
// The budget: a few frame times per point.
constexpr double budget_frame_times = 4.0;
// Over a USB adapter: at most 5 ms a point more than a reader that answers at
// once, and a sweep at most 5 % longer than over a plain line.
constexpr double usb_budget_ms = 5.0;
constexpr double usb_sweep_budget = 1.05;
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

// One sweep over a simulated USB adapter through the reply link.
struct usb_sweep {
    std::vector<double> extra_ms;  // per point: link's hand-on time minus the 17th byte's arrival
    double link_ms = 0.0;          // the sweep's length, answered by the link
    double instant_ms = 0.0;       // answered the moment each reply is whole
    double plain_ms = 0.0;         // every reply delivered whole, at once
    bool complete = false;
};

usb_sweep simulated_usb_sweep(quint32 seed)
{
    usb_sweep out;
    vqx::usb_adapter_pacing pacing(seed);
    // The sweep a user runs: the EIS page as it opens (100 kHz to 10 Hz, 41
    // points, Standard, 3 s open-circuit measurement before the first point).
    const eis_start_values page;
    const QByteArray start = eis_start_frame(page);
    const QList<double> list = sweep_frequencies(page.start_freq, page.end_freq, page.n_freq,
                                                 frequency_distribution::logarithmic);
    const double samples = read_float(start, 29);
    // The wait and the open-circuit measurement come before the first point.
    const double settle_ms = (read_float(start, 1) + read_float(start, 33)) * 1000.0;
    reply_link link;
    link.start_run(start, list, 0.0, 0);
    double t = 0.0;  // ms: the link's clock, the request of each point leaving
    int stored = 0;
    for (int k = 0; k <= list.size(); ++k) {
        const bool last = k == list.size();
        // The start frequency is the start frame's own; the others are asked.
        const float f = last ? 0.0f : k == 0 ? read_float(start, 5) : static_cast<float>(list.at(k));
        const double measured = (k == 0 ? settle_ms : 0.0) + (last ? 0.0 : vqx::eis_measure_ms(f, samples));
        const QByteArray reply = last ? make_reply_frame(reply_code::end_of_run) : vqx::eis_point(f, start);
        // The reply leaves the instrument whole; the adapter cuts it.
        double at = t + measured + frame_time_ms;
        out.plain_ms += measured + frame_time_ms;
        double handed_on = -1.0;
        for (const adapter_read& read : adapter_reads(reply, pacing)) {
            at += read.pause_ms;
            const qint64 now = static_cast<qint64>(std::ceil(at));
            while (link.next_deadline() && *link.next_deadline() <= now)
                link.elapse(*link.next_deadline());
            link.receive(read.bytes, now);
            for (link_report rep = link.next({true, false}); rep.what != link_report::kind::none;
                 rep = link.next({true, false}))
                if (rep.what == link_report::kind::frame && handed_on < 0.0)
                    handed_on = at;
        }
        const double whole_at = at;  // the 17th byte is in
        // A reply not taken with its last byte waits for the link's deadline.
        for (int guard = 0; handed_on < 0.0 && guard < 100 && link.next_deadline(); ++guard) {
            const qint64 d = *link.next_deadline();
            link.elapse(d);
            for (link_report rep = link.next({true, false}); rep.what != link_report::kind::none;
                 rep = link.next({true, false}))
                if (rep.what == link_report::kind::frame && handed_on < 0.0)
                    handed_on = static_cast<double>(d);
        }
        if (handed_on < 0.0)
            return out;
        out.instant_ms += whole_at - t;
        out.extra_ms.push_back(handed_on - whole_at);
        out.link_ms += handed_on - t;
        t = handed_on;
        stored += last ? 0 : 1;
        if (last)
            link.end_run();
    }
    out.complete = stored == list.size();
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    window_bench_app bench(argc, argv);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    std::printf("load average %.1f, %d rounds of a %d-point sweep; a frame takes %.2f ms on the line, "
                "a quiet line settles after %lld ms\n",
                load_average(), rounds, sweep_points, frame_time_ms, static_cast<long long>(reply_link::settle_ms));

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

    // Over a USB adapter, simulated: many seeded rounds.
    std::vector<double> usb_extra, link_sweeps, instant_sweeps, plain_sweeps;
    int incomplete = 0;
    for (int r = 0; r < rounds * 20; ++r) {
        const usb_sweep u = simulated_usb_sweep(static_cast<quint32>(r + 1));
        if (!u.complete) {
            ++incomplete;
            continue;
        }
        usb_extra.insert(usb_extra.end(), u.extra_ms.begin(), u.extra_ms.end());
        link_sweeps.push_back(u.link_ms);
        instant_sweeps.push_back(u.instant_ms);
        plain_sweeps.push_back(u.plain_ms);
    }
    const double ue = median(usb_extra);
    const double worst = usb_extra.empty() ? 0.0 : *std::max_element(usb_extra.begin(), usb_extra.end());
    std::printf("USB adapter (simulated, %zu sweeps, %d incomplete): extra wait per point median %.3f ms, "
                "worst %.3f ms (budget %.1f ms): %s\n",
                link_sweeps.size(), incomplete, ue, worst, usb_budget_ms, ue <= usb_budget_ms ? "within" : "OVER");
    const double ls = median(link_sweeps), is = median(instant_sweeps), ps = median(plain_sweeps);
    std::printf("%d-point sweep: link %.1f ms, read at once over the adapter %.1f ms (ratio %.3f), plain line "
                "%.1f ms (ratio %.3f, budget %.2f): %s\n",
                sweep_points, ls, is, is > 0 ? ls / is : 0.0, ps, ps > 0 ? ls / ps : 0.0, usb_sweep_budget,
                ps > 0 && ls / ps <= usb_sweep_budget ? "within" : "OVER");
    return 0;
}
