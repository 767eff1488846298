// Start-up to the first painted window, beside an empty QMainWindow on the
// same display (the reference, measured in the same run).
//
// Each round starts two fresh processes: this program, building the main
// window as the program's entry point does (scale factor from the screen,
// application object, main window, show), and the reference program
// empty_main_window, built beside this one, which links only Qt Widgets (not
// the program's library) and shows an empty QMainWindow of the main window's
// size as a plain Qt program starts it. The figure is the wall time from
// starting the process until it reports its first paint, so loading, the
// application object and the window's construction all count; its budget is
// 2.5 times the empty window's. The two kinds alternate, so a change of the
// machine's load hits both alike. Run it on the display it is meant for (an
// Xvfb of 1366 x 768 shrinks the main window in the program itself);
// offscreen the screen counts as the window's own size. The ratio depends on
// the display: with a window manager (openbox on Xvfb, as on a desktop) both
// windows wait for it alike; without one the empty window spends most of
// its start waiting for the X server, which flatters the ratio, and
// offscreen nobody waits at all, which makes it look worse than any
// desktop.
//
// Beside the wall time it prints the CPU time each kind of process used until
// its first paint: it does not include waiting for the display server, and
// it moves far less with the load of a shared machine, so it shows a change
// of the program's own work that the wall time hides in its noise.
//
//   bench_startup [rounds]          (default 20, at least 5)
//
// The child process: bench_startup --child, which also prints the size its
// window takes ("size W H") for the reference.

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>


#include "app/mainwindow.h"
#include "app/scale_factor.h"
#include "bench_support.h"
#include "instrument/port_rule.h"
#include "paint_report.h"
#include "setup/settings_file.h"
#include "widgets/widget_scaling.h"

namespace {

int child(int argc, char** argv)
{
    // As the entry point does, before the application object exists.
    use_screen_scale_factor();

    QApplication app(argc, argv);
    prepare_scaled_style();
    settings_file::use_path(QStringLiteral("/nonexistent/settings.ondvsettings"));
    auto* window = new MainWindow;
    // The size the main window takes on this screen, for the reference.
    const QSize size = QSize(1650, 940) * window_scale();
    std::printf("size %d %d\n", size.width(), size.height());
    std::fflush(stdout);
    first_paint_report watcher(window);
    app.installEventFilter(&watcher);
    window->show();
    const int code = app.exec();
    delete window;
    return code;
}

// One start of a child: milliseconds until it reported its first paint and
// the CPU time it had used by then; negative when it did not.
struct start {
    double wall_ms = -1;
    double cpu_ms = -1;
};

start one_start(const QString& program, const QStringList& arguments, QSize* size = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    // The line "<key> <values>", once it is whole.
    QByteArray out;
    const auto line = [&out](const QByteArray& key) -> QByteArray {
        const qsizetype at = out.indexOf(key + ' ');
        const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
        return end < 0 ? QByteArray() : out.mid(at + key.size() + 1, end - at - key.size() - 1);
    };
    while (line("painted").isEmpty()) {
        if (!process.waitForReadyRead(60000))
            break;
        out += process.readAllStandardOutput();
    }
    start s;
    if (const QByteArray cpu = line("painted"); !cpu.isEmpty()) {
        s.wall_ms = clock.nsecsElapsed() / 1e6;
        s.cpu_ms = cpu.trimmed().toDouble();
    }
    if (size) {
        const QList<QByteArray> wh = line("size").split(' ');
        if (wh.size() == 2)
            *size = QSize(wh[0].toInt(), wh[1].toInt());
    }
    process.waitForFinished(60000);
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    // Every child gets a throw-away home (the protocols folder is made there)
    // and no instrument.
    if (argc == 2 && QByteArray(argv[1]) == "--child")
        return child(argc, argv);

    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv(port_rule::env_variable, "/nonexistent/ttyVQX");
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    const QString program = QCoreApplication::applicationFilePath();
    const QString empty_program = QCoreApplication::applicationDirPath() + QStringLiteral("/empty_main_window");
    const QSize screen = primary_screen_size();
    std::printf("screen %d x %d, windows scaled by %.6g in the program, %d rounds\n", screen.width(),
                screen.height(),
                program_scale_factor(scale_factor(screen.width(), screen.height()), painter_scales_below_one()),
                rounds);

    std::vector<double> main_ms, empty_ms, main_cpu, empty_cpu;
    for (int i = -1; i < rounds; ++i) {  // one round to warm the caches
        QSize size(1650, 940);
        const start m = one_start(program, {QStringLiteral("--child")}, &size);
        const start e = one_start(empty_program, {QString::number(size.width()), QString::number(size.height())});
        if (m.wall_ms < 0 || e.wall_ms < 0) {
            std::printf("a window was not painted\n");
            return 1;
        }
        if (i >= 0) {
            main_ms.push_back(m.wall_ms);
            empty_ms.push_back(e.wall_ms);
            main_cpu.push_back(m.cpu_ms);
            empty_cpu.push_back(e.cpu_ms);
        }
    }
    const stats main_window = stats_of(main_ms);
    const stats empty = stats_of(empty_ms);
    const double budget = 2.5 * empty.median;
    std::printf("%-40s %9.2f ms (p90 %7.2f)   budget %7.2f ms  %-6s   empty QMainWindow alone %7.2f ms   ratio %5.2f\n",
                "start-up to the first painted window", main_window.median, main_window.p90, budget,
                main_window.median <= budget ? "met" : "MISSED", empty.median,
                main_window.median / std::max(empty.median, 1e-9));
    const stats cpu = stats_of(main_cpu);
    const stats cpu_empty = stats_of(empty_cpu);
    std::printf("%-40s %9.2f ms (p90 %7.2f)   (not budgeted)             empty QMainWindow alone %7.2f ms   ratio %5.2f\n",
                "  CPU time until then", cpu.median, cpu.p90, cpu_empty.median,
                cpu.median / std::max(cpu_empty.median, 1e-9));
    return 0;
}
