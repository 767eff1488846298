// What the link's wait costs an EIS sweep, for every instrument the frames
// allow (the emulator's variants that change an EIS sweep).
//
// An EIS sweep asks for each next frequency only after the point before it,
// so whatever the program waits before it takes a reply is paid once per
// point. The reference in each figure is a reader that takes each reply the
// moment its 17th byte is in. Measured per variant:
//
// - over the emulated instrument's pseudo-terminal, with no time scale
//   (every point answered at once): the main window runs 41-point sweeps;
//   per point, the time from the point's bytes arriving to the
//   next-frequency request leaving, beside a plain client on the same kind
//   of port that answers each point at its 17th byte;
// - over a USB serial adapter, simulated: the sweep a user runs (the EIS
//   page as it opens, its open-circuit measurement included) through the
//   reply link on a simulated clock, the instrument measuring each point for
//   the time the emulator models (ten times that for the slow instrument),
//   the adapter handing its bytes on with the emulator's pacing (reads of 1
//   to 62 bytes, 1 or 16 ms apart and now and then 5 to 25 ms, seeded); per
//   point, the link's hand-on time minus the arrival of the 17th byte.
//
// Printed per variant: the median extra wait per point (budget 1 ms each),
// the worst, the median wait for the end-of-run frame (not a point: the
// link may wait to tell a stray 0xFF from an end), and the sweeps that did
// not complete.
//
//   bench_reply_latency [rounds] [--variants default,slow,...]   (default 15 rounds)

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
#include "widgets/dialogs.h"

namespace {

// 17 bytes of 10 bits each at 115200 baud.
constexpr double frame_time_ms = reply_frame_size * 10 * 1000.0 / 115200.0;
// The budget: at most 1 ms a point more than a reader that takes each reply
// at its 17th byte.
constexpr double budget_ms = 1.0;
constexpr int sweep_points = 41;

// The variants that change what an EIS sweep sends or when.
const QStringList eis_variants{"default",     "generated-frequency", "unread-counters", "end-status",
                               "end-all-ff",  "no-sweep-end",        "slow",            "high-impedance"};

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

// The emulated instrument of a variant, answering every request at once.
struct instant_instrument {
    explicit instant_instrument(const vqx::instrument_variant& variant) : emu(instant(variant)) {}
    static vqx::emulator_options instant(const vqx::instrument_variant& variant)
    {
        vqx::emulator_options options;
        options.time_scale = 0.0;
        options.variant = variant;
        return options;
    }
    vqx::vqx_emulator emu;
    std::shared_ptr<vqx::reply_log> log = vqx::install_run_scripts(emu);
    bool started = emu.start();
};

// One sweep read by the plain client; the per-point answer times.
std::vector<double> reference_sweep(const vqx::instrument_variant& variant)
{
    instant_instrument instrument(variant);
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
    answer_clock answers(&port);
    QObject::connect(&port, &QSerialPort::readyRead, &port, [&] {
        while (port.bytesAvailable() >= reply_frame_size) {
            const QByteArray frame = port.read(reply_frame_size);
            if (static_cast<unsigned char>(frame.at(0)) != reply_code::end_of_run)
                port.write(next_frequency_frame(list, ++pos));
        }
    });
    eis_start_values v;
    v.ocp = false;
    port.write(eis_start_frame(v));
    port.waitForBytesWritten(1000);
    // Every point answered, the last with the request that ends the list.
    run_until([&] { return emu.command_count(command_code::next_frequency) >= sweep_points; }, 20000);
    run_until([] { return false; }, 5);
    // The first entry may be the start frame's, its bytesWritten coming after the first point.
    std::vector<double> out = answers.latencies;
    if (!out.empty())
        out.erase(out.begin());
    return out;
}

// Message boxes the program showed during its sweeps.
int messages = 0;

// Sweeps in which the program did not ask for every frequency.
int unanswered = 0;

// One sweep run by the main window; the per-point answer times.
std::vector<double> program_sweep(const vqx::instrument_variant& variant)
{
    instant_instrument instrument(variant);
    if (!instrument.started)
        return {};
    vqx::vqx_emulator& emu = instrument.emu;
    qputenv(port_rule::env_variable, emu.port_path().toLocal8Bit());
    reset_working_state();
    MainWindow window;
    auto* start = window.findChild<QPushButton*>(QStringLiteral("button_start"));
    if (!run_until([&] { return start->isEnabled(); }, 5000))
        return {};
    window.findChild<QComboBox*>(QStringLiteral("protocol_box"))->setCurrentIndex(protocol_pages::eis);
    answer_clock answers(session.serial_port);
    start->click();
    // Every point answered, the last with the request that ends the list
    // (or the run over before); an instrument that sends no end of run is
    // stopped then.
    run_until([&] { return emu.command_count(command_code::next_frequency) >= sweep_points || !start->isChecked(); },
              20000);
    run_until([] { return false; }, 5);
    if (emu.command_count(command_code::next_frequency) < sweep_points)
        ++unanswered;
    if (start->isChecked() && !run_until([&] { return !start->isChecked(); }, variant.sweep_end ? 20000 : 0))
        start->click();
    std::vector<double> out = answers.latencies;
    if (!out.empty())
        out.erase(out.begin());
    return out;
}

// One sweep over a simulated USB adapter through the reply link.
struct usb_sweep {
    std::vector<double> extra_ms;  // per point: link's hand-on time minus the 17th byte's arrival
    double end_ms = -1.0;          // the same for the end-of-run frame (none: -1)
    bool complete = false;
};

usb_sweep simulated_usb_sweep(quint32 seed, const vqx::instrument_variant& variant)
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
    // An instrument without an end of run after the sweep sends its last point and nothing more.
    const int replies = int(list.size()) + (variant.sweep_end ? 1 : 0);
    for (int k = 0; k < replies; ++k) {
        const bool last = k == list.size();
        // The start frequency is the start frame's own; the others are asked.
        const float f = last ? 0.0f : k == 0 ? read_float(start, 5) : static_cast<float>(list.at(k));
        const double measured =
            (k == 0 ? settle_ms : 0.0) + (last ? 0.0 : vqx::eis_measure_ms(f, samples) * variant.slowness);
        const QByteArray reply = last ? vqx::end_of_run_frame(variant, stored, t)
                                      : vqx::eis_point(f, start, variant, k + 1);
        // The reply leaves the instrument whole; the adapter cuts it.
        double at = t + measured + frame_time_ms;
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
        if (last)
            out.end_ms = handed_on - whole_at;
        else
            out.extra_ms.push_back(handed_on - whole_at);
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
    int rounds = 15;
    QStringList variants = eis_variants;
    const QStringList args = bench.application().arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--variants") {
            variants = args.value(++i).split(',');
        } else {
            rounds = std::max(3, args[i].toInt());
        }
    }
    // A message box is counted and closed at once.
    dialogs::set_responder([](const dialogs::request&) {
        ++messages;
        return dialogs::answer{};
    });
    for (const QString& name : variants) {
        if (!vqx::variant_named(name)) {
            std::fprintf(stderr, "bench_reply_latency: no variant %s\n", qPrintable(name));
            return 2;
        }
    }
    std::printf("load average %.1f, %d rounds of a %d-point sweep per variant; a frame takes %.2f ms on the line; "
                "budget: %.1f ms a point over a reader that takes each reply at its 17th byte\n",
                load_average(), rounds, sweep_points, frame_time_ms, budget_ms);
    std::printf("%-20s | %-75s | %s\n", "", "pseudo-terminal: the program, the reader (medians per point)",
                "USB adapter, simulated");
    bool within = true;
    for (const QString& name : variants) {
        const vqx::instrument_variant variant = *vqx::variant_named(name);
        messages = 0;
        unanswered = 0;
        std::vector<double> program, reference;
        for (int r = 0; r < rounds; ++r) {
            const std::vector<double> p = program_sweep(variant);
            const std::vector<double> q = reference_sweep(variant);
            program.insert(program.end(), p.begin(), p.end());
            reference.insert(reference.end(), q.begin(), q.end());
        }
        const double p = median(program), q = median(reference);
        const double extra = p - q;

        std::vector<double> usb_extra, usb_end;
        int incomplete = 0;
        for (int r = 0; r < rounds * 20; ++r) {
            const usb_sweep u = simulated_usb_sweep(static_cast<quint32>(r + 1), variant);
            if (!u.complete) {
                ++incomplete;
                continue;
            }
            usb_extra.insert(usb_extra.end(), u.extra_ms.begin(), u.extra_ms.end());
            if (u.end_ms >= 0.0)
                usb_end.push_back(u.end_ms);
        }
        const double ue = median(usb_extra);
        const double worst = usb_extra.empty() ? 0.0 : *std::max_element(usb_extra.begin(), usb_extra.end());
        const bool ok = extra <= budget_ms && ue <= budget_ms && incomplete == 0 && unanswered == 0 && messages == 0;
        within = within && ok;
        std::printf("%-20s | %6.3f %6.3f ms, extra %6.3f ms (budget %.0f ms), %d of %d sweeps incomplete, %d "
                    "messages | extra %6.3f ms (budget %.0f ms), worst %7.3f ms, end of run %s, %d of %d sweeps "
                    "incomplete: %s\n",
                    qPrintable(name), p, q, extra, budget_ms, unanswered, rounds, messages, ue, budget_ms, worst,
                    usb_end.empty() ? "none sent"
                                    : qPrintable(QStringLiteral("%1 ms").arg(median(usb_end), 0, 'f', 1)),
                    incomplete, rounds * 20, ok ? "within" : "OVER");
        std::fflush(stdout);
    }
    std::printf("every variant %s the budget of %.1f ms a point\n", within ? "within" : "NOT within", budget_ms);
    return 0;
}
