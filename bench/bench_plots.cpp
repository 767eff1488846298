// Drawing long curves and many curves in the main window, each figure beside
// its budget and, where there is one, beside the same figure with
// QCustomPlot's plain QCPCurve in the same run. Every figure runs until the
// plot has been painted after the action, and the longest time the main
// thread's event loop stayed away meanwhile (the longest block, when the
// window could answer nothing) is printed beside it:
//
// - the redraw tick during a run: 100 new points arrive (1000 points/s for
//   100 ms) through the window's own handlers, then the tick centres and
//   replots the current plot; the figure is the tick alone, from the timer's
//   call until the plot is painted. CV as a 1 mV-step triangle sweep of
//   100,000 and 1,000,000 points, DPV alone and beside a 100,000-point CV
//   curve, amperometry, and noisy amperometry with markers;
// - a unit change and the Centre button on a 100,000-point CV;
// - loading a 100,000-row CV file (by dropping it on the window);
// - the tick of runs of every timed technique (amperometry, potentiometry,
//   lock-in, switch mode, CV, DPV) grown to 10,000, 1,000,000 and
//   10,000,000 points, against the tick at 10,000 points of the same
//   technique (measured before and after the long run), with the memory the
//   run holds, and the longest tick and block among them (a CV's new scan
//   that raises the current's extreme changes the value axis) against
//   100 ms;
// - a replot of the voltammetry plot with 1000 visible 1000-point curves;
// - 1000 CV experiment files of 1000 points dropped on the window: the drop
//   until the plot shows them, the replot that draws them, then Centre and
//   a pan with the mouse over the 1000 curves.
//
// For the plain figures the run's curve is swapped for a QCPCurve with the
// same data and looks; the handlers then feed that one.
//
//   bench_plots [rounds] [--no-plain] [--only PARTS] [--growth TECHNIQUES]
//
// rounds default 20, at least 20; PARTS is a comma-separated choice of
// ticks, actions (unit change, Centre, load), growth, many (curves) and
// loaded (the 1000 dropped files); TECHNIQUES of amperometry,
// potentiometry, lock-in, "switch mode", CV and DPV.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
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
#include "store/experiment_file.h"
#include "store/experiment_reader.h"

namespace {

int rounds = 20;
bool with_plain = true;
QByteArrayList only_parts;  // empty: all
QByteArrayList grown_only;  // the techniques of the growth part; empty: all

bool part_chosen(const char* part)
{
    return only_parts.isEmpty() || only_parts.contains(QByteArray(part));
}

// "name   fast   longest block   plain   ratio   budget"
void report(const char* what, const stats& fast, double block_ms, const stats* plain, double budget)
{
    std::printf("%-40s %9.2f ms (p90 %7.2f)  block %7.2f ms", what, fast.median, fast.p90, block_ms);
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

// Counts the replots of one plot and notes when the last one ended, to wait
// for a queued one.
struct replot_counter {
    int count = 0;
    double last_ms = -1;  // on bench_clock_ms()
    QMetaObject::Connection connection;
    explicit replot_counter(QCustomPlot* plot)
    {
        connection = QObject::connect(plot, &QCustomPlot::afterReplot, [this] {
            ++count;
            last_ms = bench_clock_ms();
        });
    }
    ~replot_counter() { QObject::disconnect(connection); }
    // Runs the event loop until the plot was replotted since `before`; false
    // after a minute without.
    bool wait_from(int before) const
    {
        return run_until([&] { return count != before; }, 60000);
    }
};

// One timing of a user's action: until the window showed its result, and
// the longest time the main thread did not answer meanwhile.
struct timing {
    double ms = 0;
    double block_ms = 0;
};

// Timings of many rounds.
struct timings {
    std::vector<double> ms, block_ms;
    void add(const timing& t)
    {
        ms.push_back(t.ms);
        block_ms.push_back(t.block_ms);
    }
    stats total() const { return stats_of(ms); }
    double longest_block() const { return block_ms.empty() ? 0 : *std::max_element(block_ms.begin(), block_ms.end()); }
    double median_block() const { return median(block_ms); }
};

// Times an action that ends in a (queued) replot of `plot`: from the call
// until the plot has been painted after its last replot, with whatever else
// the action left queued, and the longest block of the event loop meanwhile.
timing timed_action(QCustomPlot* plot, const std::function<void()>& action)
{
    QCoreApplication::processEvents();
    replot_counter replots(plot);
    paint_watch painted(plot);
    block_meter blocks;
    blocks.start();
    const double start = bench_clock_ms();
    action();
    if (!replots.wait_from(0) || !painted.wait_painted_after(replots.last_ms, 60000)) {
        std::printf("no painted replot after the action\n");
        std::exit(1);
    }
    QCoreApplication::processEvents();  // other plots the action replots, queued alike
    timing t;
    t.ms = painted.last_painted_ms() - start;
    t.block_ms = blocks.longest_ms();
    return t;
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

double noise_at(int i) { return std::sin(i * 12.9898) * std::cos(i * 4.1414); }

// Amperometry at 1000 points/s: a decaying current with measurement noise,
// over the whole plot height when `noisy`.
QByteArray ampero_frame(int i, bool noisy)
{
    const double current = 0.5 + 0.2 * std::exp(-i / 20000.0) + noise_at(i) * (noisy ? 0.2 : 0.004);
    return make_reply_frame(40, static_cast<float>(current), static_cast<float>(i));
}

// Potentiometry at 1000 points/s: an open-circuit potential settling, with
// noise.
QByteArray potentio_frame(int i)
{
    const double potential = 250.0 - 40.0 * std::exp(-i / 50000.0) + noise_at(i) * 0.8;
    return make_reply_frame(60, static_cast<float>(potential), static_cast<float>(i));
}

// Lock-in output at 1000 points/s: a potential that settles and then wanders
// slowly, with noise.
QByteArray lia_frame(int i)
{
    const double potential = 12.0 + 3.0 * std::exp(-i / 30000.0) + 0.5 * std::sin(i / 400000.0) + noise_at(i) * 0.05;
    return make_reply_frame(50, static_cast<float>(potential), static_cast<float>(i));
}

// Switch mode at 1000 points/s: intervals of 2 s of current, then 2 s of
// potential.
QByteArray switch_frame(int i)
{
    if ((i / 2000) % 2 == 0)
        return ampero_frame(i, false);
    return make_reply_frame(60, static_cast<float>(180.0 + 20.0 * std::exp(-(i % 2000) / 300.0) + noise_at(i) * 0.5),
                            static_cast<float>(i));
}

enum class technique {
    cv = protocol_pages::cv,
    dpv = protocol_pages::dpv,
    ampero = protocol_pages::ampero,
    lia = protocol_pages::lia,
    potentio = protocol_pages::potentio,
    switch_mode = protocol_pages::switch_mode
};

// ---- a run in the window ---------------------------------------------------

void drop_files(QWidget* window, const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls.append(QUrl::fromLocalFile(p));
    QMimeData mime;
    mime.setUrls(urls);
    // As a real drag: the drop follows the accepted entry.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
}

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
        session.set_instrument_ready(true);
        start->click();
        // The benchmark plays the ticks; and with no instrument to answer,
        // the reply link's watchdog would end a long run as silent.
        session.run_timer->stop();
        session.redraw_timer->stop();
        if (session.link_timer)
            session.link_timer->stop();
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
        for (int k = 0; k < frames; ++k, ++next) {
            QByteArray f;
            const char* slot = "processLiaData";
            switch (kind) {
            case technique::cv:
                f = cv_frame(next);
                slot = "processCvData";
                break;
            case technique::dpv:
                f = dpv_frame(next, sweep_points);
                slot = "processDpvData";
                break;
            case technique::ampero:
                f = ampero_frame(next, noisy);
                slot = "processAmperoData";
                break;
            case technique::potentio: f = potentio_frame(next); break;
            case technique::lia: f = lia_frame(next); break;
            case technique::switch_mode:
                f = switch_frame(next);
                if (f.at(0) == 40)
                    slot = "processAmperoData";
                break;
            }
            QMetaObject::invokeMethod(&window, slot, Q_ARG(QByteArray, f));
        }
    }

    // Ends the run without its autosave: the long runs here would spend
    // seconds writing files nobody reads.
    void stop_quietly()
    {
        session.last_frame_kind = 0;
        stop();
    }

    QCPCurve*& run_curve()
    {
        switch (kind) {
        case technique::cv: return cv_records.last().curve;
        case technique::dpv: return dpv_records.last().curve;
        case technique::potentio:
        case technique::lia: return potentio_records.last().curve;
        case technique::ampero:
        case technique::switch_mode: break;
        }
        return ampero_records.last().curve;
    }

    QCustomPlot* run_plot()
    {
        switch (kind) {
        case technique::cv:
        case technique::dpv: return plot("plot_volt");
        case technique::potentio:
        case technique::lia: return plot("plot_potentio");
        case technique::ampero:
        case technique::switch_mode: break;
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
    timings ticks(int n)
    {
        QCustomPlot* p = run_plot();
        timings t;
        for (int i = -2; i < n; ++i) {  // two to warm up
            feed(100);
            const timing one = timed_action(p, [this] { QMetaObject::invokeMethod(&window, "redraw_all"); });
            if (i >= 0)
                t.add(one);
        }
        return t;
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
    timings fast, plain;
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
    const stats plain_total = plain.total();
    report(what, fast.total(), fast.longest_block(), with_plain ? &plain_total : nullptr, budget);
}

// Memory a run holds: its records' lists and their curves' points, and what
// the fast curves keep beside them to draw them.
struct held_memory {
    double record_mb = 0;
    double curve_mb = 0;
    double kept_mb = 0;
};

held_memory memory_of(technique t)
{
    auto mb = [](double bytes) { return bytes / (1024.0 * 1024.0); };
    held_memory m;
    auto add_curve = [&](const QCPCurve* curve) {
        if (!curve)
            return;
        m.curve_mb += mb(static_cast<double>(curve->data()->size() * sizeof(QCPCurveData)));
        if (const auto* fast = qobject_cast<const plots::fast_curve*>(curve))
            m.kept_mb += mb(static_cast<double>(fast->held_bytes()));
    };
    auto add_lists = [&](std::initializer_list<const QList<double>*> lists) {
        for (const QList<double>* l : lists)
            m.record_mb += mb(static_cast<double>(l->capacity() * sizeof(double)));
    };
    if (t == technique::cv || t == technique::dpv) {
        auto add = [&](const auto& r) {
            add_lists({&r.current, &r.potential, &r.filtered});
            add_curve(r.curve);
        };
        if (t == technique::cv)
            add(cv_records.last());
        else
            add(dpv_records.last());
    }
    if (t == technique::potentio || t == technique::lia || t == technique::switch_mode) {
        const potentio_record& r = potentio_records.last();
        add_lists({&r.time, &r.potential});
        add_curve(r.curve);
        add_curve(r.ampero_curve);
    }
    if (t == technique::ampero || t == technique::switch_mode) {
        const ampero_record& r = ampero_records.last();
        add_lists({&r.time, &r.current});
        add_curve(r.curve);
    }
    return m;
}

// The tick of a run that has grown to each size, against the tick at the
// first size. The run grows in one go between the sizes; its own ticks are
// measured at each. The reference is measured twice, before the run grows
// and on a new run afterwards, so that a change of the machine's load during
// the long run weighs on both sides alike.
void growth_case(bench_window& w, const char* name, technique t, std::initializer_list<int> sizes)
{
    constexpr double growth_budget = 1.2;  // the tick of a long run against the tick at the first size
    // No tick, the one after a new scan changes the value axis too, and no
    // block of the main thread meanwhile, may keep the window from answering
    // for longer.
    constexpr double block_budget = 100;
    const int first = *sizes.begin();
    auto reference_ticks = [&] {
        w.clear_runs();
        w.start(t);
        w.sweep_points = 12000000;
        w.feed(first);
        const timings tick = w.ticks(rounds);
        w.stop_quietly();
        return tick;
    };
    timings reference = reference_ticks();
    std::vector<std::pair<int, timings>> grown;
    std::vector<held_memory> held;
    w.clear_runs();
    w.start(t);
    for (int size : sizes) {
        if (size == first)
            continue;
        w.feed(size - w.next);
        grown.emplace_back(size, w.ticks(rounds));
        held.push_back(memory_of(t));
    }
    w.stop_quietly();
    const timings again = reference_ticks();
    reference.ms.insert(reference.ms.end(), again.ms.begin(), again.ms.end());
    reference.block_ms.insert(reference.block_ms.end(), again.block_ms.begin(), again.block_ms.end());
    w.clear_runs();

    const stats ref = reference.total();
    char what[80];
    std::snprintf(what, sizeof what, "tick, %s %d points", name, first);
    report(what, ref, reference.longest_block(), nullptr, 10);
    for (size_t k = 0; k < grown.size(); ++k) {
        const auto& [size, tick] = grown[k];
        std::snprintf(what, sizeof what, "tick, %s %d points", name, size);
        report_against(what, tick.total(), std::min(10.0, growth_budget * ref.median), "at 10,000", ref);
        const held_memory& m = held[k];
        const double longest_tick = *std::max_element(tick.ms.begin(), tick.ms.end());
        const double longest = std::max(longest_tick, tick.longest_block());
        std::printf("%-40s ratio budget %.2f: %s; longest tick %.2f ms, longest block %.2f ms, budget %.0f ms: %s; "
                    "record %.1f MB + curves %.1f MB; kept for drawing %.1f MB (x%.3f)\n",
                    "", growth_budget, tick.total().median <= growth_budget * ref.median ? "met" : "MISSED",
                    longest_tick, tick.longest_block(), block_budget, longest <= block_budget ? "met" : "MISSED",
                    m.record_mb, m.curve_mb, m.kept_mb, (m.record_mb + m.curve_mb + m.kept_mb) / (m.record_mb + m.curve_mb));
        std::fflush(stdout);
    }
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
        timings t;
        for (int i = -2; i < n; ++i) {
            const timing one = timed_action(volt, [&] { volt->replot(); });
            if (i >= 0)
                t.add(one);
        }
        return t;
    };
    auto drop = [&](const QList<QCPCurve*>& curves) {
        for (QCPCurve* c : curves)
            volt->removePlottable(c);
    };
    QList<QCPCurve*> curves = make(false);
    const timings fast = replots(rounds);
    // Every curve drawn afresh: the current axis stretched a little each
    // time, so that no kept drawing fits the new axes.
    timings fresh;
    for (int i = -2; i < rounds; ++i) {
        const timing one = timed_action(volt, [&] {
            volt->yAxis->scaleRange(i % 2 ? 1.0 / 1.013 : 1.01);  // never back at an earlier range
            volt->replot();
        });
        if (i >= 0)
            fresh.add(one);
    }
    drop(curves);
    timings plain;
    if (with_plain) {
        curves = make(true);
        plain = replots(std::max(5, rounds / 4));
        drop(curves);
    }
    // The empty plot, for what is not the curves' own.
    timings empty;
    for (int i = 0; i < rounds; ++i)
        empty.add(timed_action(volt, [&] { volt->replot(); }));
    report_against("replot, 1000 curves of 1000 points", fast.total(), 100, "plain", plain.total());
    std::printf("%-40s the empty plot: %.2f ms\n", "", empty.total().median);
    report("redraw of those 1000 on new axes", fresh.total(), fresh.longest_block(), nullptr, 100);
    std::fflush(stdout);
}

void action_cases(bench_window& w);
void loaded_curves_case(bench_window& w);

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
        else if (QByteArray(argv[i]) == "--growth" && i + 1 < argc)
            grown_only = QByteArray(argv[++i]).split(',');
        else
            rounds = std::max(20, std::atoi(argv[i]));
    }

    bench_window w;
    QCustomPlot* volt = w.plot("plot_volt");
    w.child<QTabWidget>("plot_tab")->setCurrentIndex(plot_tabs::voltammetry);
    QCoreApplication::processEvents();
    std::printf("plot_volt %d x %d pixels, %d rounds per figure, load average %.1f\n", volt->width(), volt->height(),
                rounds, load_average());
    std::printf("%-40s %9s %14s %14s %14s %12s %16s\n", "", "fast", "", "longest block", "plain QCPCurve", "", "");

    // The empty plot: axes, grids and the window's paint.
    {
        timings t;
        for (int i = 0; i < rounds; ++i)
            t.add(timed_action(volt, [&] { QMetaObject::invokeMethod(&w.window, "redraw_all"); }));
        report("tick, empty plot", t.total(), t.longest_block(), nullptr, 0);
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
        const std::initializer_list<int> sizes{10000, 1000000, 10000000};
        const std::pair<const char*, technique> grown[] = {
            {"amperometry", technique::ampero}, {"potentiometry", technique::potentio}, {"lock-in", technique::lia},
            {"switch mode", technique::switch_mode}, {"CV", technique::cv}, {"DPV", technique::dpv}};
        for (const auto& [name, t] : grown)
            if (grown_only.isEmpty() || grown_only.contains(QByteArray(name)))
                growth_case(w, name, t, sizes);
    }
    if (part_chosen("many")) {
        w.child<QTabWidget>("plot_tab")->setCurrentIndex(plot_tabs::voltammetry);
        many_curves_case(w);
    }
    if (part_chosen("loaded"))
        loaded_curves_case(w);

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

    auto actions = [&](timings* unit, timings* centre) {
        auto* y_unit = w.child<QComboBox>("volta_y_unit");
        for (int i = 0; i < rounds; ++i)
            unit->add(timed_action(volt, [&] { y_unit->setCurrentIndex(y_unit->currentIndex() == 3 ? 2 : 3); }));
        for (int i = 0; i < rounds; ++i) {
            // The user has panned the plot, and it shows the new view.
            timed_action(volt, [&] {
                volt->xAxis->moveRange(0.05 * volt->xAxis->range().size());
                volt->replot();
            });
            centre->add(timed_action(volt, [&] { w.child<QPushButton>("center_plot")->click(); }));
        }
    };
    timings unit_fast, centre_fast, unit_plain, centre_plain;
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
    const stats unit_plain_total = unit_plain.total(), centre_plain_total = centre_plain.total();
    report("unit change, CV 100,000", unit_fast.total(), unit_fast.longest_block(),
           with_plain ? &unit_plain_total : nullptr, 15);
    report("Centre, CV 100,000", centre_fast.total(), centre_fast.longest_block(),
           with_plain ? &centre_plain_total : nullptr, 15);

    // Loading the CV run's autosave file: 100,000 rows.
    bench_window::show_only(volt, {});
    const QString file = autosave_folder() + QLatin1Char('/') + autosave_file_name("cv", cv_date, "_1");
    std::vector<double> reading;
    timings loading;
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
        const qsizetype before = cv_records.size();
        loading.add(timed_action(volt, [&] {
            drop_files(&w.window, {file});
            // A load that goes on after the drop has returned is waited for.
            run_until([&] { return cv_records.size() > before; }, 60000);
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
        timings t;
        for (int i = 0; i < rounds; ++i)
            t.add(timed_action(volt, [&] { volt->replot(); }));
        plain_replot = t.total();
    }
    report("load CV file, 100,000 rows", loading.total(), loading.longest_block(), nullptr, 150);
    std::printf("%-40s %9.2f ms of it reading the file; plain QCPCurve: %.2f ms per replot of the data\n", "",
                median(reading), plain_replot.median);

    tick_case(w, "tick, DPV 100,000 beside CV 100,000", technique::dpv, 100000, 15,
              [&](QCPCurve* dpv, bool plain) { bench_window::show_only(volt, {plain ? cv_plain : cv_curve, dpv}); });
    // Out of the way of the next cases.
    volt->removePlottable(cv_plain);
    cv_curve->setVisible(false);
}

// Writes `files` CV experiment files of `points` points, as the program
// saves them: one scan each between -0.5 and 0.5 V, with peaks of their own
// height, each file's current a little above the one before.
QStringList write_cv_files(const QString& folder, int files, int points)
{
    QStringList paths;
    for (int f = 0; f < files; ++f) {
        cv_record r;
        r.name = QStringLiteral("Scan %1").arg(f);
        r.scan_rate = 100;
        const double height = 0.02 + 0.06 * (f % 37) / 36.0;
        const int half = points / 2;
        for (int i = 0; i < points; ++i) {
            const bool up = i < half;
            const double e = up ? -0.5 + i * (1.0 / half) : 0.5 - (i - half) * (1.0 / half);
            const double peak = height * std::exp(-std::pow((e - (up ? 0.1 : 0.04)) / 0.06, 2));
            r.potential.append(e);
            r.current.append((up ? peak : -peak) + (up ? 0.01 : -0.01) + 0.00002 * f + 0.00004 * std::sin(i * 12.9898));
        }
        const QString path = folder + QStringLiteral("/cv%1.ondv").arg(f, 4, 10, QChar(u'0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(experiment_file_bytes(r, file_layout::autosave, QStringLiteral("2025-03-01 14:05:09"))) < 0) {
            std::printf("could not write %s\n", qPrintable(path));
            std::exit(1);
        }
        paths.append(path);
    }
    return paths;
}

// A press of the left button at `at` on the plot, moves with it held, and
// its release, as the mouse sends them.
void send_mouse(QCustomPlot* plot, QEvent::Type type, QPoint at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(plot->mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(plot, &event);
}

// 1000 CV experiments of 1000 points, loaded by dropping their files on the
// window: the drop until the plot shows them all, and the replot that draws
// them; then Centre after a pan, and a pan with the mouse, each move until
// the plot is painted.
void loaded_curves_case(bench_window& w)
{
    constexpr int files = 1000;
    QTemporaryDir dir;
    const QStringList paths = write_cv_files(dir.path(), files, 1000);
    QCustomPlot* volt = w.plot("plot_volt");
    w.child<QTabWidget>("plot_tab")->setCurrentIndex(plot_tabs::voltammetry);

    // The drop: the whole of it until painted, and the replot of the plot
    // that showed the curves (from its start until painted).
    timings drops;
    std::vector<double> replot_ms, replots_made;
    const int drop_rounds = std::max(3, rounds / 5);
    for (int round = 0; round < drop_rounds; ++round) {
        w.clear_runs();
        QCoreApplication::processEvents();
        int replots = 0;
        double replot_start = -1;  // of the latest replot with every file joined
        const QMetaObject::Connection before = QObject::connect(volt, &QCustomPlot::beforeReplot, [&] {
            ++replots;
            if (cv_records.size() == files)
                replot_start = bench_clock_ms();
        });
        paint_watch painted(volt);
        block_meter blocks;
        blocks.start();
        const double start = bench_clock_ms();
        drop_files(&w.window, paths);
        const bool done = run_until(
            [&] { return replot_start >= 0 && painted.last_painted_ms() > replot_start; }, 120000);
        // Anything else the drop queued.
        QCoreApplication::processEvents();
        QObject::disconnect(before);
        if (!done) {
            std::printf("drop: %lld of %d files shown\n", static_cast<long long>(cv_records.size()), files);
            std::exit(1);
        }
        drops.add({painted.last_painted_ms() - start, blocks.longest_ms()});
        replot_ms.push_back(painted.last_painted_ms() - replot_start);
        replots_made.push_back(replots);
    }
    report("drop of 1000 CV files, until painted", drops.total(), drops.longest_block(), nullptr, 1500);
    std::printf("%-40s its replot of the 1000 curves until painted %.2f ms; replots of the plot during the drop %.0f\n",
                "", median(replot_ms), median(replots_made));
    std::fflush(stdout);

    // Centre after the user has panned the plot.
    timings centre;
    for (int i = 0; i < rounds; ++i) {
        timed_action(volt, [&] {
            volt->xAxis->moveRange(0.05 * volt->xAxis->range().size());
            volt->replot();
        });
        centre.add(timed_action(volt, [&] { w.child<QPushButton>("center_plot")->click(); }));
    }
    report("Centre, 1000 curves", centre.total(), centre.longest_block(), nullptr, 100);

    // A pan with the mouse: press in the middle of the plot, moves of a few
    // pixels back and forth, each until painted, and the release. The press
    // and the release count for the longest block.
    timings pan;
    const QPoint middle = volt->axisRect()->rect().center();
    block_meter press_blocks;
    press_blocks.start();
    send_mouse(volt, QEvent::MouseButtonPress, middle);
    double held_block = press_blocks.longest_ms();
    for (int i = -2; i < rounds; ++i) {
        const int step = (i + 2) % 16;
        const QPoint at = middle + QPoint((step < 8 ? step : 16 - step) * 6 + 3, (step % 4) * 2);
        const timing one = timed_action(volt, [&] { send_mouse(volt, QEvent::MouseMove, at); });
        if (i >= 0)
            pan.add(one);
    }
    press_blocks.start();
    send_mouse(volt, QEvent::MouseButtonRelease, middle);
    held_block = std::max(held_block, press_blocks.longest_ms());
    QCoreApplication::processEvents();
    report("pan, 1000 curves", pan.total(), std::max(pan.longest_block(), held_block), nullptr, 100);
    std::printf("%-40s press and release alone: longest block %.2f ms\n", "", held_block);
    std::fflush(stdout);
    w.clear_runs();
}

}  // namespace
