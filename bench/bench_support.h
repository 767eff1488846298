#pragma once
// What the benchmarks share.

#include <QApplication>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

#include "setup/settings_file.h"

#if __has_include("usb_delivery.h")
#include "usb_delivery.h"
#endif

// Runs the event loop until `done` holds, checked every `poll_ms`, or the
// time is up; no sleeping.
inline bool run_until(const std::function<bool()>& done, int timeout_ms, int poll_ms = 1)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(poll_ms);
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Files the program writes (settings, autosave copies) go to a throw-away
// home folder; without a display the windows are drawn offscreen. Called
// before the application object is made.
inline void use_throwaway_home(const QTemporaryDir& home)
{
    qputenv("HOME", home.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The application of a benchmark that drives the main window: files it
// writes go to a throw-away home, it draws offscreen without a display, and
// it reads and writes no settings file.
class window_bench_app {
public:
    window_bench_app(int& argc, char** argv) : ready(prepare(home)), app(argc, argv)
    {
        settings_file::use_path(QStringLiteral("/nonexistent/settings.ondvsettings"));
    }
    QApplication& application() { return app; }

private:
    static bool prepare(const QTemporaryDir& dir)
    {
        use_throwaway_home(dir);
        return true;
    }
    QTemporaryDir home;
    bool ready;
    QApplication app;
};

#if __has_include("usb_delivery.h")
// One read of the host from a USB serial adapter: `bytes` arrive `pause_ms`
// after the read before (or after the instrument sent them, for the first).
struct adapter_read {
    double pause_ms = 0.0;
    QByteArrayView bytes;
};

// The reads in which the adapter hands on one reply, with the emulator's
// own pacing (chunk sizes and pauses) from `pacing`. The reply's first
// bytes wait for a pause too: the adapter holds what it has until its
// latency timer or the host's next poll.
inline std::vector<adapter_read> adapter_reads(QByteArrayView reply, vqx::usb_adapter_pacing& pacing)
{
    std::vector<adapter_read> out;
    for (qsizetype pos = 0; pos < reply.size();) {
        const double pause = pacing.pause_ms();
        const qsizetype n = std::min<qsizetype>(pacing.chunk_size(), reply.size() - pos);
        out.push_back({pause, reply.sliced(pos, n)});
        pos += n;
    }
    return out;
}
#endif

// The machine's one-minute load average, printed beside the figures; -1
// where /proc is missing.
inline double load_average()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

// CPU time of the calling thread, in ms.
inline double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median and the 90th percentile of timings, each a measured value (the
// upper one of the middle two for an even count).
struct stats {
    double median = 0, p90 = 0;
};

inline stats stats_of(std::vector<double> ms)
{
    stats s;
    if (ms.empty())
        return s;
    std::sort(ms.begin(), ms.end());
    s.median = ms[ms.size() / 2];
    s.p90 = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
    return s;
}

// One monotonic clock for the benchmarks that time what the user sees, in ms
// since its first use.
inline double bench_clock_ms()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 1e6;
}

// How long the main thread's event loop stayed away: a timer due every
// `tick_ms` notes the gap since its last run, and the longest gap, less the
// tick, is the longest time the window could not answer the user (a click,
// a repaint). Work done in one piece, called from the benchmark or from a
// slot, shows as one long gap; work done in slices, or off the main thread,
// shows as short ones.
class block_meter : public QObject {
public:
    explicit block_meter(int tick_ms = 5) : tick(tick_ms)
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(tick_ms);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { note(); });
    }
    // Starts a new measurement: the longest gap from now on.
    void start()
    {
        longest = 0;
        last = bench_clock_ms();
        timer.start();
    }
    // The longest gap so far, including the one still open.
    double longest_ms() const
    {
        return std::max(0.0, std::max(longest, bench_clock_ms() - last) - tick);
    }
    void stop() { timer.stop(); }

private:
    void note()
    {
        const double now = bench_clock_ms();
        longest = std::max(longest, now - last);
        last = now;
    }
    QTimer timer;
    int tick;
    double longest = 0;
    double last = 0;
};

// Notes when a widget, or any widget inside it, was painted: the time the
// event loop came back after the paint (and the flush of the backing store
// that follows it), on bench_clock_ms().
class paint_watch : public QObject {
public:
    explicit paint_watch(QWidget* widget) : target(widget) { QApplication::instance()->installEventFilter(this); }
    ~paint_watch() override { QApplication::instance()->removeEventFilter(this); }
    double last_painted_ms() const { return painted; }
    // Called with the time of every paint as it is noted, for a benchmark
    // that times something the event loop starts by itself (a timer's tick).
    std::function<void(double painted_ms)> on_painted;
    // The first paint after `since_ms`, or -1 when there was none yet.
    double first_painted_after(double since_ms) const
    {
        const auto it = std::upper_bound(paints.begin(), paints.end(), since_ms);
        return it == paints.end() ? -1 : *it;
    }
    // Runs the event loop until the widget has been painted after `since_ms`
    // (and the paint is over), or `timeout_ms` has passed.
    bool wait_painted_after(double since_ms, int timeout_ms)
    {
        return run_until([&] { return painted > since_ms; }, timeout_ms);
    }

protected:
    bool eventFilter(QObject* obj, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && target) {
            auto* w = qobject_cast<QWidget*>(obj);
            if (w && (w == target || target->isAncestorOf(w)) && !pending) {
                pending = true;
                QTimer::singleShot(0, this, [this] {
                    pending = false;
                    painted = bench_clock_ms();
                    if (on_painted)
                        on_painted(painted);
                    paints.push_back(painted);
                });
            }
        }
        return false;
    }

private:
    QPointer<QWidget> target;
    bool pending = false;
    double painted = -1;
    std::vector<double> paints;  // every paint's time, in order
};
