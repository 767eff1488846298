#pragma once
// What the benchmarks share.

#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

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
