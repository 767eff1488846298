#pragma once
// What the benchmarks share.

#include <QEventLoop>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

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
