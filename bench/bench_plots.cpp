// Centring plus replot of the current plot with a 100,000-point curve, as the
// redraw timer does every 100 ms during a run: the decimating curve that the
// program makes against QCustomPlot's plain QCPCurve, in the default
// non-EIS style (pen width 2, no markers) and with markers.

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/mainwindow.h"
#include "app/working_state.h"
#include "plots/curve_colours.h"
#include "plots/curves.h"
#include "plots/plot_appearance.h"

namespace {

constexpr int points = 100000;

// An amperometry run: a decaying current with measurement noise. With
// `noisy` the noise spans the whole plot height, the worst case for drawing.
void fill(QCPCurve* curve, bool noisy)
{
    QRandomGenerator rng(1);
    QVector<double> t(points), keys(points), values(points);
    for (int i = 0; i < points; ++i) {
        t[i] = i;
        keys[i] = i * 100.0;  // ms, one point every 100 ms
        values[i] = 0.5 + 0.2 * std::exp(-i / 20000.0) + (rng.generateDouble() - 0.5) * (noisy ? 0.4 : 0.01);
    }
    curve->setData(t, keys, values, true);
}

struct figures {
    double median = 0, mean = 0, worst = 0;
};

figures measure(MainWindow* window, int rounds)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(window, "on_center_plot_clicked", Qt::DirectConnection);
        QCoreApplication::processEvents();  // the widget's paint of the new buffers
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    figures f;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    f.median = sorted[sorted.size() / 2];
    f.worst = sorted.back();
    for (double v : ms)
        f.mean += v / ms.size();
    return f;
}

void report(const char* what, const figures& f)
{
    std::printf("%-44s median %8.2f ms   mean %8.2f ms   worst %8.2f ms\n", what, f.median, f.mean, f.worst);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();

    window.findChild<QTabWidget*>("plot_tab")->setCurrentIndex(2);
    auto* plot = window.findChild<QCustomPlot*>("plot_ampero");
    std::printf("plot_ampero: %d x %d pixels, %d points, phFastPolylines %s\n", plot->width(), plot->height(),
                points, plot->plottingHints().testFlag(QCP::phFastPolylines) ? "on" : "off");

    plot_info with_markers = main_plot_style;
    with_markers.curve_marker_shape = 4;  // filled discs
    // Arguments: [rounds] [--no-plain]
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    measure(&window, 2);
    report("empty plot (axes, grids, window paint)", measure(&window, rounds));

    for (bool noisy : {false, true}) {
        const char* data = noisy ? "noise over the whole height" : "steady run";
        std::printf("-- %s\n", data);
        // The program's curve, as a run makes it.
        QCPCurve* curve = make_curve(plot, "Experiment", &ampero_curve_count);
        fill(curve, noisy);
        plots::style_curve(curve, plots::look_of(main_plot_style), 10);
        measure(&window, 2);
        report("decimating curve, default style (pen 2)", measure(&window, rounds));
        plots::style_curve(curve, plots::look_of(with_markers), 10);
        report("decimating curve, disc markers 10", measure(&window, rounds));
        plot->removePlottable(curve);
        if (argc > 2 && QByteArray(argv[2]) == "--no-plain")
            continue;

        // The plain QCustomPlot curve with the same data and looks.
        auto* plain = new QCPCurve(plot->xAxis, plot->yAxis);
        plain->setPen(QPen(plots::curve_colour(0, default_plot_palette), 1));
        fill(plain, noisy);
        plots::style_curve(plain, plots::look_of(main_plot_style), 10);
        const int plain_rounds = std::max(1, rounds / 10);
        report("plain QCPCurve, default style (pen 2)", measure(&window, plain_rounds));
        plots::style_curve(plain, plots::look_of(with_markers), 10);
        report("plain QCPCurve, disc markers 10", measure(&window, plain_rounds));
        plot->removePlottable(plain);
    }
    return 0;
}
