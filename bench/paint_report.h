#pragma once
// How a started program reports its first painted window to bench_startup:
// the line "painted <cpu ms>" on stdout once the window's first paint (and
// the flush after it) is done, then the program ends. Qt Widgets only: the
// empty reference window's program includes it without the program's
// library.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include <sys/resource.h>

// CPU time of this process so far, all its threads, in milliseconds.
inline double process_cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Reports the first paint of a window on stdout and ends the process once
// the paint is done.
class first_paint_report : public QObject {
public:
    explicit first_paint_report(QWidget* window) : window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!reported && event->type() == QEvent::Paint && widget && widget->window() == window) {
            reported = true;
            // After the paint and the flush of the whole window.
            QTimer::singleShot(0, qApp, [] {
                std::printf("painted %.3f\n", process_cpu_ms());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    QWidget* window;
    bool reported = false;
};
