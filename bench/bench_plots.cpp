// Drawing long curves in the main window, each figure beside its budget and
// beside the same figure with QCustomPlot's plain QCPCurve in the same run:
//
// - the redraw tick during a run: 100 new points arrive (1000 points/s for
//   100 ms) through the window's own handlers, then the tick centres and
//   replots the current plot; the figure is the tick alone, from the timer's
//   call until the plot is painted. CV as a 1 mV-step triangle sweep of
//   100,000 and 1,000,000 points, DPV alone and beside a 100,000-point CV
//   curve, amperometry, and noisy amperometry with markers;
// - a unit change and the Centre button on a 100,000-point CV;
// - loading a 100,000-row CV file (by dropping it on the window), until the
//   plot is painted;
// - the tick of amperometry and potentiometry runs that have grown to 10,000,
//   1,000,000 and 10,000,000 points, each beside the 10,000-point tick of the
//   same run (the reference), with the memory the run holds;
// - a replot of the voltammetry plot with 1000 visible 1000-point curves.
//
// For the plain figures the run's curve is swapped for a QCPCurve with the
// same data and looks; the handlers then feed that one.
//
//   bench_plots [rounds] [--no-plain] [--only PARTS]
//
// rounds default 20, at least 20; PARTS is a comma-separated choice of
// ticks, actions (unit change, Centre, load), growth and many (curves).

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench_support.h"
#include "app/form_pages.h"
#include "app/mainwindow.h"
#include "app/working_state.h"
#include "instrument/frames.h"
#include "instrument/port_rule.h"
#include "plots/curve_colours.h"
#include "plots/curves.h"
#include "plots/fast_curve.h"
#include "setup/settings_file.h"
#include "store/autosave.h"
#include "store/experiment_reader.h"

namespace {

int rounds = 20;
bool with_plain = true;
QByteArrayList only_parts;  // empty: all

bool part_chosen(const char* part)
{
    return only_parts.isEmpty() || only_parts.contains(QByteArray(part));
}

// "name   fast   plain   ratio   budget"
void report(const char* what, const stats& fast, const stats* plain, double budget)
{
    std::printf("%-40s %9.2f ms (p90 %7.2f)", what, fast.median, fast.p90);
    if (plain)
        std::printf("   plain %9.2f ms   ratio %6.1fx", plain->median, plain->median / std::max(fast.median, 1e-9));
    else
        std::printf("   %-32s", "");
    if (budget > 0)
        std::printf("   budget %5.0f ms  %s", budget, fast.median <= budget ? "met" : "MISSED");
    std::printf("\n");
    std::fflush(stdout);
}

// "name   figure   budget   reference   ratio": a figure beside its budget
// and beside a reference measured in the same run.
void report_against(const char* what, const stats& figure, double budget, const char* reference_name,
                    const stats& reference)
{
    std::printf("%-40s %9.2f ms (p90 %7.2f)   budget %6.2f ms  %-6s   %s %8.2f ms   ratio %5.2f\n", what,
                figure.median, figure.p90, budget, figure.median <= budget ? "met" : "MISSED", reference_name,
                reference.median, figure.median / std::max(reference.median, 1e-9));
    std::fflush(stdout);
}

// Counts the replots of one plot, to wait for a queued one.
struct replot_counter {
    int count = 0;
    QMetaObject::Connection connection;
    explicit replot_counter(QCustomPlot* plot)
    {
        connection = QObject::connect(plot, &QCustomPlot::afterReplot, [this] { ++count; });
    }
    ~replot_counter() { QObject::disconnect(connection); }
    // Runs the event loop until the plot was replotted (and so painted: the
    // plots refresh at once) since `before`; false after a minute without.
    bool wait_from(int before) const
    {
        QElapsedTimer waited;
        waited.start();
        while (count == before && waited.elapsed() < 60000)
            QCoreApplication::processEvents();
        return count != before;
    }
};

// Times an action that ends in a (queued) replot of `plot`, with whatever
// else it left queued.
double timed_action(QCustomPlot* plot, const std::function<void()>& action)
{
    QCoreApplication::processEvents();
    replot_counter replots(plot);
    QElapsedTimer clock;
    clock.start();
    action();
    if (!replots.wait_from(0)) {
        std::printf("no replot after the action\n");
        std::exit(1);
    }
    QCoreApplication::processEvents();  // other plots the action replots, queued alike
    return clock.nsecsElapsed() / 1e6;
}

// ---- frames of the runs ----------------------------------------------------

// A 1 mV-step triangle sweep between -600 and 600 mV with an oxidation peak
// on the way up, the reduction peak on the way down, a charging current and
// a little drift from scan to scan and noise.
QByteArray cv_frame(int i)
{
    const int phase = i % 2400;
    const bool up = phase < 1200;
    const double e = up ? -600.0 + phase : 600.0 - (phase - 1200);
    const double peak = 0.08 * std::exp(-std::pow((e - (up ? 120.0 : 60.0)) / 60.0, 2));
    const double noise = 0.0004 * std::sin(i * 12.9898);
    const double current = (up ? peak : -peak) + (up ? 0.01 : -0.01) + 0.00002 * e + 0.0001 * (i / 2400) + noise;
    return make_reply_frame(20, static_cast<float>(current), static_cast<float>(e), 0.0f);
}

// A DPV sweep over the CV's window: one peak, 0.012 mV per step.
QByteArray dpv_frame(int i, int n)
{
    const double e = -600.0 + 1200.0 * i / n;
    const double current = 0.03 * std::exp(-std::pow((e - 90.0) / 50.0, 2)) + 0.002 + 0.0002 * std::sin(i * 7.31);
    return make_reply_frame(30, static_cast<float>(current), static_cast<float>(e));
}

// Amperometry at 1000 points/s: a decaying current with measurement noise,
// over the whole plot height when `noisy`.
QByteArray ampero_frame(int i, bool noisy)
{
    const double noise = std::sin(i * 12.9898) * std::cos(i * 4.1414);
    const double current = 0.5 + 0.2 * std::exp(-i / 20000.0) + noise * (noisy ? 0.2 : 0.004);
    return make_reply_frame(40, static_cast<float>(current), static_cast<float>(i));
}

// Potentiometry at 1000 points/s: an open-circuit potential settling, with
// noise.
QByteArray potentio_frame(int i)
{
    const double noise = std::sin(i * 12.9898) * std::cos(i * 4.1414);
    const double potential = 250.0 - 40.0 * std::exp(-i / 50000.0) + noise * 0.8;
    return make_reply_frame(50, static_cast<float>(potential), static_cast<float>(i));
}

enum class technique {
    cv = protocol_pages::cv,
    dpv = protocol_pages::dpv,
    ampero = protocol_pages::ampero,
    potentio = protocol_pages::potentio
};

// ---- a run in the window ---------------------------------------------------

class bench_window {
public:
    bench_window()
    {
        window.resize(1650, 940);
        window.show();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    QCustomPlot* plot(const char* name) { return window.findChild<QCustomPlot*>(QString::fromLatin1(name)); }
    template <class T>
    T* child(const char* name) { return window.findChild<T*>(QString::fromLatin1(name)); }

    // Starts a run of the technique with no instrument; the test plays the
    // frames and the ticks.
    void start(technique t)
    {
        auto* start = child<QPushButton>("button_start");
        child<QComboBox>("protocol_box")->setCurrentIndex(static_cast<int>(t));
        start->setEnabled(true);
        start->click();
        run_timer->stop();
        redraw_timer->stop();
        next = 0;
        kind = t;
    }
    void stop()
    {
        child<QPushButton>("button_start")->click();
        QCoreApplication::processEvents();
    }

    void feed(int frames)
    {
        const char* slot = kind == technique::cv         ? "processCvData"
                           : kind == technique::dpv      ? "processDpvData"
                           : kind == technique::potentio ? "processLiaData"
                                                         : "processAmperoData";
        for (int k = 0; k < frames; ++k, ++next) {
            const QByteArray f = kind == technique::cv         ? cv_frame(next)
                                 : kind == technique::dpv      ? dpv_frame(next, sweep_points)
                                 : kind == technique::potentio ? potentio_frame(next)
                                                               : ampero_frame(next, noisy);
            QMetaObject::invokeMethod(&window, slot, Q_ARG(QByteArray, f));
        }
    }

    // Ends the run without its autosave: the long runs here would spend
    // seconds writing files nobody reads.
    void stop_quietly()
    {
        last_frame_kind = 0;
        stop();
    }

    QCPCurve*& run_curve()
    {
        if (kind == technique::cv)
            return cv_records.last().curve;
        if (kind == technique::dpv)
            return dpv_records.last().curve;
        if (kind == technique::potentio)
            return potentio_records.last().curve;
        return ampero_records.last().curve;
    }

    QCustomPlot* run_plot()
    {
        switch (kind) {
        case technique::cv:
        case technique::dpv: return plot("plot_volt");
        case technique::potentio: return plot("plot_potentio");
        case technique::ampero: break;
        }
        return plot("plot_ampero");
    }

    // Replaces the run's curve by a plain QCPCurve with its data and looks.
    void go_plain()
    {
        QCPCurve*& curve = run_curve();
        auto* plain = new QCPCurve(curve->keyAxis(), curve->valueAxis());
        plain->data()->set(*curve->data());
        plain->setPen(curve->pen());
        plain->setScatterStyle(curve->scatterStyle());
        plain->setLineStyle(curve->lineStyle());
        plain->setName(curve->name());
        curve->parentPlot()->removePlottable(curve);
        curve = plain;
    }

    // The redraw ticks of the run, each after 100 new points.
    stats ticks(int n)
    {
        QCustomPlot* p = run_plot();
        std::vector<double> ms;
        for (int i = -2; i < n; ++i) {  // two to warm up
            feed(100);
            const double t = timed_action(p, [this] { QMetaObject::invokeMethod(&window, "redraw_all"); });
            if (i >= 0)
                ms.push_back(t);
        }
        return stats_of(ms);
    }

    // Removes every experiment with its curves and tree item, so a case
    // measures its own curves only (unit changes rewrite hidden curves too).
    void clear_runs()
    {
        auto drop = [](auto& records) {
            for (auto& r : records) {
                if (r.curve)
                    r.curve->parentPlot()->removePlottable(r.curve);
                delete r.item;
            }
            records.clear();
        };
        drop(cv_records);
        drop(dpv_records);
        drop(ampero_records);
        for (auto& r : potentio_records)
            if (r.ampero_curve)
                r.ampero_curve->parentPlot()->removePlottable(r.ampero_curve);
        drop(potentio_records);
        QCoreApplication::processEvents();
    }

    // Only the given curves of a plot are shown.
    static void show_only(QCustomPlot* p, std::initializer_list<QCPCurve*> shown)
    {
        for (int i = 0; i < p->plottableCount(); ++i)
            p->plottable(i)->setVisible(std::find(shown.begin(), shown.end(), p->plottable(i)) != shown.end());
    }

    MainWindow window;
    technique kind = technique::cv;
    bool noisy = false;
    int sweep_points = 100000;  // a DPV sweep's length
    int next = 0;
};

// One tick case, fast and plain: the run is prefilled with `points` points.
void tick_case(bench_window& w, const char* what, technique t, int points, double budget,
               const std::function<void(QCPCurve*, bool plain)>& setup = {})
{
    stats fast, plain;
    for (bool is_plain : {false, true}) {
        if (is_plain && !with_plain)
            break;
        if (!setup)
            w.clear_runs();
        w.start(t);
        w.sweep_points = points + (rounds + 2) * 100;
        w.feed(points);
        if (setup)
            setup(w.run_curve(), is_plain);
        if (is_plain)
            w.go_plain();
        (is_plain ? plain : fast) = w.ticks(rounds);
        QCPCurve* curve = w.run_curve();
        w.stop();
        curve->setVisible(false);  // out of the way of the next cases
    }
    report(what, fast, with_plain ? &plain : nullptr, budget);
}

// Memory a run holds: its record's lists and its curve's points, and what the
// fast curve keeps beside them to draw them.
struct held_memory {
    double record_mb = 0;
    double curve_mb = 0;
    double kept_mb = 0;
};

held_memory memory_of(technique t, const QCPCurve* curve)
{
    auto mb = [](double bytes) { return bytes / (1024.0 * 1024.0); };
    held_memory m;
    if (t == technique::potentio) {
        const potentio_record& r = potentio_records.last();
        m.record_mb = mb((r.time.capacity() + r.potential.capacity()) * sizeof(double));
        if (r.ampero_curve)
            m.curve_mb += mb(r.ampero_curve->data()->size() * sizeof(QCPCurveData));
    } else {
        const ampero_record& r = ampero_records.last();
        m.record_mb = mb((r.time.capacity() + r.current.capacity()) * sizeof(double));
    }
    m.curve_mb += mb(curve->data()->size() * sizeof(QCPCurveData));
    if (const auto* fast = qobject_cast<const plots::fast_curve*>(curve))
        m.kept_mb = mb(fast->held_bytes());
    return m;
}

// The tick of a run that has grown to each size, against the tick at the
// first size. The run grows in one go between the sizes; its own ticks are
// measured at each.
void growth_case(bench_window& w, const char* name, technique t, std::initializer_list<int> sizes)
{
    w.clear_runs();
    w.start(t);
    stats reference;
    const int first = *sizes.begin();
    for (int size : sizes) {
        w.feed(size - w.next);
        const stats tick = w.ticks(rounds);
        if (size == first)
            reference = tick;
        const held_memory m = memory_of(t, w.run_curve());
        char what[80];
        std::snprintf(what, sizeof what, "tick, %s %d points", name, size);
        const double budget = size == first ? 10.0 : std::min(10.0, 1.5 * reference.median);
        report_against(what, tick, budget, "at 10,000", reference);
        std::printf("%-40s record %.1f MB + curve %.1f MB; kept for drawing %.1f MB (x%.3f)\n", "", m.record_mb,
                    m.curve_mb, m.kept_mb, (m.record_mb + m.curve_mb + m.kept_mb) / (m.record_mb + m.curve_mb));
        std::fflush(stdout);
    }
    QCPCurve* curve = w.run_curve();
    w.stop_quietly();
    curve->setVisible(false);
    w.clear_runs();
}

// 1000 voltammetry experiments of 1000 points each, all shown: every replot
// draws them all.
void many_curves_case(bench_window& w)
{
    w.clear_runs();
    QCustomPlot* volt = w.plot("plot_volt");
    auto make = [&](bool plain) {
        QList<QCPCurve*> curves;
        int counter = 0;
        for (int c = 0; c < 1000; ++c) {
            QCPCurve* fast = make_curve(volt, QStringLiteral("Experiment_%1").arg(c), &counter);
            QCPCurve* curve = fast;
            if (plain) {
                curve = new QCPCurve(volt->xAxis, volt->yAxis);
                curve->setName(fast->name());
                volt->removePlottable(fast);
            }
            curve->setPen(QPen(plots::curve_colour(static_cast<quint32>(c), default_plot_palette), 1));
            plots::style_curve(curve, plots::curve_look{}, 0);
            // One scan each: up and down between -0.6 and 0.6 V, peaks of
            // their own height, each curve a little above the one before.
            QVector<double> keys(1000), values(1000);
            const double height = 0.02 + 0.06 * (c % 37) / 36.0;
            for (int i = 0; i < 1000; ++i) {
                const bool up = i < 500;
                const double e = up ? -0.6 + i * 0.0024 : 0.6 - (i - 500) * 0.0024;
                const double peak = height * std::exp(-std::pow((e - (up ? 0.12 : 0.06)) / 0.06, 2));
                keys[i] = e;
                values[i] = (up ? peak : -peak) + (up ? 0.01 : -0.01) + 0.00002 * c + 0.00004 * std::sin(i * 12.9898);
            }
            curve->setData(keys, values);
            curves.append(curve);
        }
        volt->rescaleAxes();
        return curves;
    };
    auto replots = [&](int n) {
        std::vector<double> ms;
        for (int i = -2; i < n; ++i) {
            const double t = timed_action(volt, [&] { volt->replot(); });
            if (i >= 0)
                ms.push_back(t);
        }
        return stats_of(ms);
    };
    auto drop = [&](const QList<QCPCurve*>& curves) {
        for (QCPCurve* c : curves)
            volt->removePlottable(c);
    };
    QList<QCPCurve*> curves = make(false);
    const stats fast = replots(rounds);
    drop(curves);
    stats plain;
    if (with_plain) {
        curves = make(true);
        plain = replots(std::max(5, rounds / 4));
        drop(curves);
    }
    // The empty plot, for what is not the curves' own.
    std::vector<double> empty;
    for (int i = 0; i < rounds; ++i)
        empty.push_back(timed_action(volt, [&] { volt->replot(); }));
    report_against("replot, 1000 curves of 1000 points", fast, 100, "plain", plain);
    std::printf("%-40s the empty plot: %.2f ms\n", "", stats_of(empty).median);
    std::fflush(stdout);
}

void action_cases(bench_window& w);

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;  // the autosaves at every stop go here
    qputenv("HOME", home.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv(port_rule::env_variable, "/nonexistent/ttyVQX");
    QApplication app(argc, argv);
    settings_file::use_path(QStringLiteral("/nonexistent/settings.ondvsettings"));
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--no-plain")
            with_plain = false;
        else if (QByteArray(argv[i]) == "--only" && i + 1 < argc)
            only_parts = QByteArray(argv[++i]).split(',');
        else
            rounds = std::max(20, std::atoi(argv[i]));
    }

    bench_window w;
    QCustomPlot* volt = w.plot("plot_volt");
    w.child<QTabWidget>("plot_tab")->setCurrentIndex(plot_tabs::voltammetry);
    QCoreApplication::processEvents();
    std::printf("plot_volt %d x %d pixels, %d rounds per figure, load average %.1f\n", volt->width(), volt->height(),
                rounds, load_average());
    std::printf("%-40s %9s %14s %14s %12s %16s\n", "", "fast", "", "plain QCPCurve", "", "");

    // The empty plot: axes, grids and the window's paint.
    {
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i)
            ms.push_back(timed_action(volt, [&] { QMetaObject::invokeMethod(&w.window, "redraw_all"); }));
        report("tick, empty plot", stats_of(ms), nullptr, 0);
    }

    if (part_chosen("ticks")) {
        tick_case(w, "tick, CV 100,000 points", technique::cv, 100000, 10);
        tick_case(w, "tick, CV 1,000,000 points", technique::cv, 1000000, 30);
        tick_case(w, "tick, DPV 100,000 points alone", technique::dpv, 100000, 15);
    }
    if (part_chosen("actions"))
        action_cases(w);
    if (part_chosen("ticks")) {
        w.child<QTabWidget>("plot_tab")->setCurrentIndex(plot_tabs::amperometry);
        tick_case(w, "tick, amperometry 100,000", technique::ampero, 100000, 10);
        w.noisy = true;
        tick_case(w, "tick, noisy amperometry 100,000, markers", technique::ampero, 100000, 0, [](QCPCurve* c, bool) {
            QCPScatterStyle marker(QCPScatterStyle::ssDisc, 10);
            marker.setPen(c->pen());
            marker.setBrush(c->pen().color());
            c->setScatterStyle(marker);
        });
        w.noisy = false;
    }
    if (part_chosen("growth")) {
        w.child<QTabWidget>("plot_tab")->setCurrentIndex(plot_tabs::amperometry);
        growth_case(w, "amperometry", technique::ampero, {10000, 1000000, 10000000});
        w.child<QTabWidget>("plot_tab")->setCurrentIndex(plot_tabs::potentiometry);
        growth_case(w, "potentiometry", technique::potentio, {10000, 1000000, 10000000});
    }
    if (part_chosen("many")) {
        w.child<QTabWidget>("plot_tab")->setCurrentIndex(plot_tabs::voltammetry);
        many_curves_case(w);
    }

    std::printf("load average at the end %.1f\n", load_average());
    return 0;
}

namespace {

// The user's actions on a finished 100,000-point CV run, loading its file,
// and a DPV run beside it.
void action_cases(bench_window& w)
{
    QCustomPlot* volt = w.plot("plot_volt");
    w.child<QTabWidget>("plot_tab")->setCurrentIndex(plot_tabs::voltammetry);

    // A finished 100,000-point CV run, alone on the plot, for the user's
    // actions, the file load, and beside the DPV run.
    w.clear_runs();
    w.start(technique::cv);
    w.feed(100000);
    QCPCurve* cv_curve = w.run_curve();
    const QString cv_date = cv_records.last().date;
    w.stop();

    auto actions = [&](stats* unit, stats* centre) {
        auto* y_unit = w.child<QComboBox>("volta_y_unit");
        std::vector<double> u, c;
        for (int i = 0; i < rounds; ++i)
            u.push_back(timed_action(volt, [&] { y_unit->setCurrentIndex(y_unit->currentIndex() == 3 ? 2 : 3); }));
        for (int i = 0; i < rounds; ++i) {
            // The user has panned the plot, and it shows the new view.
            timed_action(volt, [&] {
                volt->xAxis->moveRange(0.05 * volt->xAxis->range().size());
                volt->replot();
            });
            c.push_back(timed_action(volt, [&] { w.child<QPushButton>("center_plot")->click(); }));
        }
        *unit = stats_of(u);
        *centre = stats_of(c);
    };
    stats unit_fast, centre_fast, unit_plain, centre_plain;
    actions(&unit_fast, &centre_fast);
    // The plain curve in the record's place; the fast one stays, hidden.
    auto* cv_plain = new QCPCurve(volt->xAxis, volt->yAxis);
    cv_plain->data()->set(*cv_curve->data());
    cv_plain->setPen(cv_curve->pen());
    cv_plain->setScatterStyle(cv_curve->scatterStyle());
    if (with_plain) {
        cv_records.last().curve = cv_plain;
        bench_window::show_only(volt, {cv_plain});
        actions(&unit_plain, &centre_plain);
        cv_records.last().curve = cv_curve;
    }
    report("unit change, CV 100,000", unit_fast, with_plain ? &unit_plain : nullptr, 15);
    report("Centre, CV 100,000", centre_fast, with_plain ? &centre_plain : nullptr, 15);

    // Loading the CV run's autosave file: 100,000 rows.
    bench_window::show_only(volt, {});
    const QString file = autosave_folder() + QLatin1Char('/') + autosave_file_name("cv", cv_date, "_1");
    std::vector<double> reading, loading;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        const loaded_record r = read_experiment_record(file, nullptr);
        reading.push_back(clock.nsecsElapsed() / 1e6);
        if (std::holds_alternative<std::monostate>(r)) {
            std::printf("load: %s is not readable\n", qPrintable(file));
            std::exit(1);
        }
    }
    for (int i = 0; i < rounds; ++i) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});
        loading.push_back(timed_action(volt, [&] {
            // As a real drag: the drop follows the accepted entry.
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&w.window, &enter);
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&w.window, &drop);
        }));
        // Gone again, so every round loads beside the same curves.
        QCPCurve* loaded = cv_records.last().curve;
        delete cv_records.last().item;
        cv_records.removeLast();
        volt->removePlottable(loaded);
    }
    // With the plain curve, the drawing of the loaded data: the program made
    // six full replots of it before they were coalesced into one.
    stats plain_replot;
    if (with_plain) {
        bench_window::show_only(volt, {cv_plain});
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i)
            ms.push_back(timed_action(volt, [&] { volt->replot(); }));
        plain_replot = stats_of(ms);
    }
    report("load CV file, 100,000 rows", stats_of(loading), nullptr, 150);
    std::printf("%-40s %9.2f ms of it reading the file; plain QCPCurve: %.2f ms per replot of the data\n", "",
                stats_of(reading).median, plain_replot.median);

    tick_case(w, "tick, DPV 100,000 beside CV 100,000", technique::dpv, 100000, 15,
              [&](QCPCurve* dpv, bool plain) { bench_window::show_only(volt, {plain ? cv_plain : cv_curve, dpv}); });
    // Out of the way of the next cases.
    volt->removePlottable(cv_plain);
    cv_curve->setVisible(false);
}

}  // namespace
