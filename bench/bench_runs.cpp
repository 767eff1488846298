// Live data handling of long runs in the main window: the cost of one point
// early and late in a CV, DPV and amperometry run, the total handler time of
// a 100,000-point run, the redraw tick at the end of it, and the memory its
// record and curves hold. Frames are handed to the handlers directly, as the
// receive loop does; no instrument is involved.
//
// Last, the emulated instrument streams a potentiometry run at 1000 samples
// per second in real time over its pseudo-terminal, and the points stored are
// counted against the frames sent.
//
//   bench_runs [points] [stream seconds]      (default 100000, 5)

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>
#include <QTimer>

#include <cmath>
#include <cstdio>

#include "app/mainwindow.h"
#include "app/working_state.h"
#include "instrument/frames.h"
#include "instrument/port_rule.h"
#include "setup/settings_file.h"
#include "run_scripts.h"
#include "vqx_emulator.h"

namespace {

struct run_figures {
    double early_us = 0;  // mean handler time around point 1,000
    double late_us = 0;   // mean handler time around the last point
    double total_s = 0;   // all points
    double redraw_ms = 0; // one redraw tick after the last point
};

QByteArray frame_for(int technique, int i)
{
    const double t = i * 0.01;
    switch (technique) {
    case 1: {  // CV: a triangle sweep with a peak-shaped current
        const double e = -600.0 + std::fmod(i, 2400.0) * 0.5;
        return make_reply_frame(20, static_cast<float>(std::sin(t) * 0.1), static_cast<float>(e), 0.0f);
    }
    case 2:
        return make_reply_frame(30, static_cast<float>(std::cos(t) * 0.01), static_cast<float>(-1000.0 + i * 0.02));
    default:
        return make_reply_frame(40, static_cast<float>(std::exp(-t * 0.001)), static_cast<float>(i * 100.0));
    }
}

const char* handler_of(int technique)
{
    switch (technique) {
    case 1: return "processCvData";
    case 2: return "processDpvData";
    default: return "processAmperoData";
    }
}

run_figures run(MainWindow& window, int technique, int points)
{
    auto* start = window.findChild<QPushButton*>(QStringLiteral("button_start"));
    window.findChild<QComboBox*>(QStringLiteral("protocol_box"))->setCurrentIndex(technique);
    start->setEnabled(true);
    start->click();
    run_timer->stop();
    redraw_timer->stop();  // the handlers alone are measured

    const char* slot = handler_of(technique);
    QList<QByteArray> frames;
    frames.reserve(points);
    for (int i = 0; i < points; ++i)
        frames.append(frame_for(technique, i));

    run_figures f;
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

    part.start();
    QMetaObject::invokeMethod(&window, "redraw_all");
    f.redraw_ms = part.nsecsElapsed() / 1e6;

    start->click();  // stop (the autosave of the run is part of the stop)
    return f;
}

template <class Record>
double held_mb(const Record& r, std::initializer_list<const QList<double>*> lists, int curves)
{
    double bytes = sizeof(Record);
    for (const QList<double>* l : lists)
        bytes += l->capacity() * sizeof(double);
    if (r.curve)
        bytes += curves * r.curve->data()->size() * sizeof(QCPCurveData);
    return bytes / (1024.0 * 1024.0);
}

// A real-time potentiometry run at 1000 samples per second against the
// emulator; returns false when the window could not reach the instrument.
bool stream_potentiometry(double seconds)
{
    vqx::vqx_emulator emu;
    if (!emu.start())
        return false;
    const auto log = vqx::install_run_scripts(emu);
    qputenv(port_rule::env_variable, emu.port_path().toLocal8Bit());
    MainWindow window;
    auto* start = window.findChild<QPushButton*>(QStringLiteral("button_start"));
    if (!QTest::qWaitFor([&] { return start->isEnabled(); }, 5000))
        return false;
    window.findChild<QComboBox*>(QStringLiteral("protocol_box"))->setCurrentIndex(6);
    window.findChild<QDoubleSpinBox*>(QStringLiteral("pot_interval"))->setValue(1000);
    window.findChild<QDoubleSpinBox*>(QStringLiteral("pot_duration"))->setValue(seconds);
    window.findChild<QDoubleSpinBox*>(QStringLiteral("pot_quiet_time"))->setValue(0);
    QElapsedTimer clock;
    clock.start();
    start->click();
    const bool ended = log->wait_for_run_end(1, static_cast<int>(seconds * 1000) + 10000) &&
                       QTest::qWaitFor([&] { return !start->isChecked(); }, 5000);
    const int sent = log->count(reply_code::potentio);
    const qsizetype stored = potentio_records.isEmpty() ? 0 : potentio_records.last().potential.size();
    std::printf("potentiometry stream %.0f s at 1000 SPS: %d frames sent, %lld stored, %s, run ended %s after %.2f s\n",
                seconds, sent, static_cast<long long>(stored), stored == sent ? "none lost" : "FRAMES LOST",
                ended ? "normally" : "NOT", clock.elapsed() / 1000.0);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // The autosave at each stop goes to a throw-away Documents folder.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv(port_rule::env_variable, "/nonexistent/ttyVQX");
    QApplication app(argc, argv);
    const int points = argc > 1 ? std::max(2000, atoi(argv[1])) : 100000;
    settings_file::use_path(QStringLiteral("/nonexistent/settings.ondvsettings"));

    {
        MainWindow window;
        window.resize(1650, 940);
        window.show();

        const char* names[] = {"", "CV", "DPV", "amperometry"};
        for (int technique : {1, 2, 3}) {
            const run_figures f = run(window, technique, points);
            double mb = 0;
            if (technique == 1) {
                const cv_record& r = cv_records.last();
                mb = held_mb(r, {&r.current, &r.potential, &r.filtered}, 1);
            } else if (technique == 2) {
                const dpv_record& r = dpv_records.last();
                mb = held_mb(r, {&r.current, &r.potential, &r.filtered}, 1);
            } else {
                const ampero_record& r = ampero_records.last();
                mb = held_mb(r, {&r.current, &r.time}, 1);
            }
            std::printf("%-12s %7d points: point ~1000 %7.2f us, last points %7.2f us (ratio %.2f), "
                        "handlers total %.3f s, redraw tick %.1f ms, record + curve %.1f MB\n",
                        names[technique], points, f.early_us, f.late_us, f.late_us / f.early_us, f.total_s, f.redraw_ms,
                        mb);
        }
    }
    // The records refer to curves of the window that is gone.
    eis_records.clear();
    cv_records.clear();
    dpv_records.clear();
    ampero_records.clear();
    potentio_records.clear();

    const double stream_seconds = argc > 2 ? std::max(1.0, atof(argv[2])) : 5.0;
    if (!stream_potentiometry(stream_seconds))
        std::printf("potentiometry stream: the emulated instrument could not be reached\n");
    return 0;
}
