// Live data of long runs in the main window.
//
// First the handlers alone: the cost of one point early and late in a CV,
// DPV and amperometry run of `points` points, their total time and the memory
// the record and its curve hold. Frames are handed to the handlers directly,
// as the receive loop does; no instrument and no redraw tick are involved
// (bench_plots measures the ticks).
//
// Then the emulated instrument streams amperometry and potentiometry runs at
// 1000 points per second in real time over its pseudo-terminal, through the
// window's real event loop: the serial port, the handlers, the redraw tick
// and the run timer as in use. Reported: the main thread's CPU time as a
// share of the run's wall time, the redraw tick from the timer's call until
// the plot is painted (median and p90) and the longest time the main
// thread's event loop stayed away during the run, with the program's curve
// and, in the same run, with QCustomPlot's plain QCPCurve in its place.
//
//   bench_runs [points] [stream seconds]      (default 100000, 10)

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "app/form_pages.h"
#include "app/mainwindow.h"
#include "app/working_state.h"
#include "bench_support.h"
#include "instrument/frames.h"
#include "instrument/port_rule.h"
#include "setup/settings_file.h"
#include "run_scripts.h"
#include "vqx_emulator.h"

namespace {

// ---- handlers alone ---------------------------------------------------------

struct handler_figures {
    double early_us = 0;  // mean handler time around point 1,000
    double late_us = 0;   // mean handler time around the last point
    double total_s = 0;   // all points
};

QByteArray frame_for(int technique, int i)
{
    const double t = i * 0.01;
    switch (technique) {
    case protocol_pages::cv: {  // CV: a 1 mV-step triangle sweep between -600 and 600 mV
        const int phase = i % 2400;
        const double e = phase < 1200 ? -600.0 + phase : 600.0 - (phase - 1200);
        return make_reply_frame(20, static_cast<float>(std::sin(t) * 0.1), static_cast<float>(e), 0.0f);
    }
    case protocol_pages::dpv:
        return make_reply_frame(30, static_cast<float>(std::cos(t) * 0.01), static_cast<float>(-1000.0 + i * 0.02));
    default:
        return make_reply_frame(40, static_cast<float>(std::exp(-t * 0.001)), static_cast<float>(i));
    }
}

const char* handler_of(int technique)
{
    switch (technique) {
    case protocol_pages::cv: return "processCvData";
    case protocol_pages::dpv: return "processDpvData";
    default: return "processAmperoData";
    }
}

handler_figures run_handlers(MainWindow& window, int technique, int points)
{
    auto* start = window.findChild<QPushButton*>(QStringLiteral("button_start"));
    window.findChild<QComboBox*>(QStringLiteral("protocol_box"))->setCurrentIndex(technique);
    start->setEnabled(true);
    start->click();
    session.run_timer->stop();
    session.redraw_timer->stop();  // the handlers alone are measured

    const char* slot = handler_of(technique);
    QList<QByteArray> frames;
    frames.reserve(points);
    for (int i = 0; i < points; ++i)
        frames.append(frame_for(technique, i));

    handler_figures f;
    const int window_points = 200;
    const int early_from = std::min(1000, points) - window_points / 2;
    const int late_from = points - window_points;
    QElapsedTimer all, part;
    all.start();
    double early = 0, late = 0;
    for (int i = 0; i < points; ++i) {
        const bool timed = (i >= early_from && i < early_from + window_points) || i >= late_from;
        if (timed)
            part.start();
        QMetaObject::invokeMethod(&window, slot, Q_ARG(QByteArray, frames.at(i)));
        if (timed) {
            const double us = part.nsecsElapsed() / 1000.0;
            (i >= late_from ? late : early) += us;
        }
    }
    f.total_s = all.nsecsElapsed() / 1e9;
    f.early_us = early / window_points;
    f.late_us = late / window_points;
    start->click();  // stop (the autosave of the run is part of the stop)
    return f;
}

template <class Record>
double held_mb(const Record& r, std::initializer_list<const QList<double>*> lists)
{
    double bytes = sizeof(Record);
    for (const QList<double>* l : lists)
        bytes += l->capacity() * sizeof(double);
    if (r.curve)
        bytes += r.curve->data()->size() * sizeof(QCPCurveData);
    return bytes / (1024.0 * 1024.0);
}

// ---- streaming through the event loop -----------------------------------------

struct stream_figures {
    bool reached = false;
    int sent = 0;
    qsizetype stored = 0;
    double seconds = 0;
    double cpu_share = 0;  // main-thread CPU time / wall time
    double longest_block_ms = 0;
    std::vector<double> ticks_ms;
};

// Notes when the redraw timer fires: the tick starts there.
class tick_clock : public QObject {
public:
    double started_ms = 0;  // on bench_clock_ms()
    bool open = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer) {
            started_ms = bench_clock_ms();
            open = true;
        }
        return false;
    }
};

enum class streamed { amperometry, potentiometry };

stream_figures stream(streamed kind, double seconds, bool plain)
{
    stream_figures f;
    vqx::vqx_emulator emu;
    if (!emu.start())
        return f;
    const auto log = vqx::install_run_scripts(emu);
    qputenv(port_rule::env_variable, emu.port_path().toLocal8Bit());
    MainWindow window;
    window.resize(1650, 940);
    window.show();
    auto* start = window.findChild<QPushButton*>(QStringLiteral("button_start"));
    if (!run_until([&] { return start->isEnabled(); }, 5000, 20))
        return f;
    f.reached = true;
    auto number = [&](const char* name) { return window.findChild<QDoubleSpinBox*>(QString::fromLatin1(name)); };
    QCustomPlot* plot = nullptr;
    if (kind == streamed::amperometry) {
        window.findChild<QComboBox*>(QStringLiteral("protocol_box"))->setCurrentIndex(protocol_pages::ampero);
        number("ampero_quiet_time")->setValue(0);
        number("ampero_duration")->setValue(seconds);
        number("ampero_duration_2")->setValue(0.001);  // 1000 points per second
        plot = window.findChild<QCustomPlot*>(QStringLiteral("plot_ampero"));
    } else {
        window.findChild<QComboBox*>(QStringLiteral("protocol_box"))->setCurrentIndex(protocol_pages::potentio);
        number("pot_quiet_time")->setValue(0);
        number("pot_duration")->setValue(seconds);
        number("pot_interval")->setValue(1000);  // samples per second
        plot = window.findChild<QCustomPlot*>(QStringLiteral("plot_potentio"));
    }

    start->click();
    if (plain) {
        QCPCurve*& curve = kind == streamed::amperometry ? ampero_records.last().curve : potentio_records.last().curve;
        auto* replacement = new QCPCurve(curve->keyAxis(), curve->valueAxis());
        replacement->setPen(curve->pen());
        replacement->setScatterStyle(curve->scatterStyle());
        replacement->setName(curve->name());
        plot->removePlottable(curve);
        curve = replacement;
    }
    // A tick lasts from the timer's call until the plot has been painted.
    tick_clock ticks;
    session.redraw_timer->installEventFilter(&ticks);
    paint_watch painted(plot);
    painted.on_painted = [&](double at) {
        if (ticks.open) {
            f.ticks_ms.push_back(at - ticks.started_ms);
            ticks.open = false;
        }
    };
    block_meter blocks;
    blocks.start();

    QElapsedTimer wall;
    wall.start();
    const double cpu = thread_cpu_ms();
    run_until([&] { return !start->isChecked(); }, static_cast<int>(seconds * 1000) + 10000, 20);
    f.cpu_share = (thread_cpu_ms() - cpu) / (wall.nsecsElapsed() / 1e6);
    f.seconds = wall.nsecsElapsed() / 1e9;
    f.longest_block_ms = blocks.longest_ms();
    painted.on_painted = nullptr;
    session.redraw_timer->removeEventFilter(&ticks);
    f.sent = log->count(kind == streamed::amperometry ? reply_code::ampero : reply_code::potentio);
    if (kind == streamed::amperometry)
        f.stored = ampero_records.isEmpty() ? 0 : ampero_records.last().current.size();
    else
        f.stored = potentio_records.isEmpty() ? 0 : potentio_records.last().potential.size();
    return f;
}

void report_stream(const char* what, const stream_figures& fast, const stream_figures& plain, double cpu_budget)
{
    auto tick = [](std::vector<double> ms, double q) {
        if (ms.empty())
            return 0.0;
        std::sort(ms.begin(), ms.end());
        return ms[std::min(ms.size() - 1, static_cast<size_t>(ms.size() * q))];
    };
    std::printf("%-14s %5.1f s, %d frames sent, %lld stored%s\n", what, fast.seconds, fast.sent,
                static_cast<long long>(fast.stored), fast.stored == fast.sent ? "" : " FRAMES LOST");
    std::printf("  main-thread CPU %5.1f %% of a core   plain %5.1f %%   ratio %4.1fx", fast.cpu_share * 100,
                plain.cpu_share * 100, plain.cpu_share / std::max(fast.cpu_share, 1e-9));
    if (cpu_budget > 0)
        std::printf("   budget %2.0f %%  %s", cpu_budget * 100, fast.cpu_share <= cpu_budget ? "met" : "MISSED");
    std::printf("\n  redraw tick until painted (%zu) median %6.2f ms, p90 %6.2f ms   plain median %6.2f ms, p90 %6.2f ms\n",
                fast.ticks_ms.size(), tick(fast.ticks_ms, 0.5), tick(fast.ticks_ms, 0.9), tick(plain.ticks_ms, 0.5),
                tick(plain.ticks_ms, 0.9));
    std::printf("  longest block of the main thread during the run %6.2f ms   plain %6.2f ms\n", fast.longest_block_ms,
                plain.longest_block_ms);
    std::fflush(stdout);
}

void clear_records()
{
    // The records refer to curves of a window that is gone.
    eis_records.clear();
    cv_records.clear();
    dpv_records.clear();
    ampero_records.clear();
    potentio_records.clear();
}

}  // namespace

int main(int argc, char** argv)
{
    // The autosave at each stop goes to a throw-away Documents folder.
    QTemporaryDir home;
    use_throwaway_home(home);
    qputenv(port_rule::env_variable, "/nonexistent/ttyVQX");
    QApplication app(argc, argv);
    const int points = argc > 1 ? std::max(2000, atoi(argv[1])) : 100000;
    const double stream_seconds = argc > 2 ? std::max(1.0, atof(argv[2])) : 10.0;
    settings_file::use_path(QStringLiteral("/nonexistent/settings.ondvsettings"));
    std::printf("load average %.1f\n", load_average());

    {
        MainWindow window;
        window.resize(1650, 940);
        window.show();
        const char* names[] = {"", "CV", "DPV", "amperometry"};
        for (int technique : {protocol_pages::cv, protocol_pages::dpv, protocol_pages::ampero}) {
            const handler_figures f = run_handlers(window, technique, points);
            double mb = 0;
            if (technique == protocol_pages::cv) {
                const cv_record& r = cv_records.last();
                mb = held_mb(r, {&r.current, &r.potential, &r.filtered});
            } else if (technique == protocol_pages::dpv) {
                const dpv_record& r = dpv_records.last();
                mb = held_mb(r, {&r.current, &r.potential, &r.filtered});
            } else {
                const ampero_record& r = ampero_records.last();
                mb = held_mb(r, {&r.current, &r.time});
            }
            std::printf("%-12s %7d points: point ~1000 %6.2f us, last points %6.2f us (ratio %.2f), "
                        "handlers total %.3f s, record + curve %.1f MB\n",
                        names[technique], points, f.early_us, f.late_us, f.late_us / f.early_us, f.total_s, mb);
        }
    }
    clear_records();

    for (streamed kind : {streamed::amperometry, streamed::potentiometry}) {
        const stream_figures fast = stream(kind, stream_seconds, false);
        clear_records();
        const stream_figures plain = stream(kind, stream_seconds, true);
        clear_records();
        if (!fast.reached || !plain.reached) {
            std::printf("stream: the emulated instrument could not be reached\n");
            return 1;
        }
        report_stream(kind == streamed::amperometry ? "amperometry" : "potentiometry", fast, plain,
                      kind == streamed::amperometry ? 0.20 : 0);
    }
    std::printf("load average at the end %.1f\n", load_average());
    return 0;
}
