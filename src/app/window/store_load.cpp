// Bringing experiment files back: the import command, dropping files onto
// the window, and the reader that turns each file into an experiment like a
// run's (record, curves, checked item), then shows it in the current units.
// Also the button that opens the autosave folder.
//
// A load goes on in slices from the event loop, a few tens of milliseconds
// each, so the window answers all the while, however many or long the
// files. First every file is read, a piece at a time, with a progress dialog
// (and Cancel) once that takes long; nothing joins the tree before every
// file is read, so Cancel leaves it as it was. Then the experiments join one
// by one, the points of a long one's curves made a part at a time before its
// curves enter their plot whole. Last each plot tab that shows new
// experiments is rescaled and centred. A run started meanwhile ends the
// load: nothing more joins the experiments a run writes into.

#include "app/mainwindow.h"

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeData>
#include <QTreeWidgetItem>
#include <QUrl>
#include <sys/mman.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "app/form_pages.h"
#include "app/window/plot_centring.h"
#include "app/window/plot_tab_views.h"
#include "app/window/store_work.h"
#include "app/working_state.h"
#include "plots/curve_colours.h"
#include "plots/curves.h"
#include "plots/fast_curve.h"
#include "plots/plot_appearance.h"
#include "plots/plot_units.h"
#include "plots/point_summary.h"
#include "store/autosave.h"
#include "store/experiment_names.h"
#include "store/experiment_reader.h"
#include "store/experiment_tree.h"
#include "widgets/dialogs.h"
#include "ui_mainwindow.h"

using plots::unit_box;

namespace {

// Sentinel of attach(): the file gave no experiment.
constexpr int nothing_loaded = -2;
// The file's experiment is shown on whichever tab is current (EIS).
constexpr int current_tab = -1;

// How long one slice of a load keeps the main thread before the window
// handles its events again.
constexpr qint64 slice_ms = 20;
// How much of a file one step of reading takes (a few milliseconds).
constexpr qint64 load_piece_bytes = 1024 * 1024;
// How many points of a curve one step makes, and how many one step
// summarises (each a few milliseconds).
constexpr qsizetype points_per_step = 64 * 1024;
constexpr qsizetype points_per_summary_step = 256 * 1024;
// A load of files no larger than this together runs whole inside the
// command that asks for it: a few milliseconds.
constexpr qint64 whole_load_bytes = 1024 * 1024;

bool is_experiment_file(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).suffix().toLower() == QLatin1String("ondv");
}

QTreeWidgetItem* branch_for(technique_id technique)
{
    return branch_item(branch_of_records(technique));
}

// The colour counter of each record list.
const std::pair<technique_id, int*> curve_counters[] = {
    {technique_id::eis, &eis_curve_count},       {technique_id::cv, &cv_curve_count},
    {technique_id::dpv, &dpv_curve_count},       {technique_id::ampero, &ampero_curve_count},
    {technique_id::potentio, &potentio_curve_count},
};

int* counter_for(technique_id technique)
{
    for (const auto& [list, counter] : curve_counters)
        if (list == technique)
            return counter;
    return nullptr;
}

// The unit boxes of a plot tab's x and y axes; none for a tab whose units
// a load leaves alone (EIS keeps its own, the others have none).
std::optional<std::pair<unit_box, unit_box>> unit_boxes_of(int tab)
{
    switch (tab) {
    case plot_tabs::voltammetry: return std::make_pair(unit_box::volta_x, unit_box::volta_y);
    case plot_tabs::amperometry: return std::make_pair(unit_box::ampero_x, unit_box::ampero_y);
    case plot_tabs::potentiometry: return std::make_pair(unit_box::potentio_x, unit_box::potentio_y);
    default: return std::nullopt;
    }
}

// A unit box and the index it showed, or none: the value is shown as stored.
using shown_in = std::optional<std::pair<unit_box, int>>;

// One curve of a loaded experiment: its plot and value axis, and the two
// stored lists (in the record) that give its points, each shown in the unit
// of its box (none: as stored).
struct curve_plan {
    QCustomPlot* plot = nullptr;
    QCPAxis* value_axis = nullptr;
    const QList<double>* keys = nullptr;
    std::optional<unit_box> key_box;
    const QList<double>* values = nullptr;
    std::optional<unit_box> value_box;
};

// The curves of an experiment, in the order the record keeps them: EIS
// Nyquist, |Z| and phase; CV and DPV one; amperometry one; potentiometry its
// own and the second one on the amperometry plot's right axis.
QList<curve_plan> curve_plans(Ui::MainWindow* ui, const loaded_record& loaded)
{
    if (const auto* r = std::get_if<eis_record>(&loaded))
        return {{ui->plot_eis, ui->plot_eis->yAxis, &r->z_real, unit_box::nyquist_x, &r->neg_z_imag,
                 unit_box::nyquist_y},
                {ui->plot_amp, ui->plot_amp->yAxis, &r->frequency, unit_box::bode_x, &r->z_magnitude,
                 unit_box::bode_y},
                {ui->plot_phase, ui->plot_phase->yAxis, &r->frequency, unit_box::bode_x, &r->phase, std::nullopt}};
    if (const auto* r = std::get_if<cv_record>(&loaded))
        return {{ui->plot_volt, ui->plot_volt->yAxis, &r->potential, unit_box::volta_x, &r->filtered,
                 unit_box::volta_y}};
    if (const auto* r = std::get_if<dpv_record>(&loaded))
        return {{ui->plot_volt, ui->plot_volt->yAxis, &r->potential, unit_box::volta_x, &r->filtered,
                 unit_box::volta_y}};
    if (const auto* r = std::get_if<ampero_record>(&loaded))
        return {{ui->plot_ampero, ui->plot_ampero->yAxis, &r->time, unit_box::ampero_x, &r->current,
                 unit_box::ampero_y}};
    if (const auto* r = std::get_if<potentio_record>(&loaded))
        // The second curve lives on the amperometry plot: its time follows
        // that plot's unit, its potential stays in mV like the right axis.
        return {{ui->plot_potentio, ui->plot_potentio->yAxis, &r->time, unit_box::potentio_x, &r->potential,
                 unit_box::potentio_y},
                {ui->plot_ampero, ui->plot_ampero->yAxis2, &r->time, unit_box::ampero_x, &r->potential,
                 std::nullopt}};
    return {};
}

// A curve's points from its two stored lists in the units their boxes show
// now, as many as both lists have, numbered from 0 as QCPCurve numbers new
// data; made a part at a time. The points go into the curve as they are: no
// copy of them is made on the way.
class curve_points {
public:
    curve_points(Ui::MainWindow* ui, const curve_plan& plan)
        : plan_(plan), key_unit_(unit_of(ui, plan.key_box)), value_unit_(unit_of(ui, plan.value_box)),
          count_(qMin(plan.keys->size(), plan.values->size()))
    {
        // Reserved, not filled: the memory is touched as the points are made.
        // Qt 6.4 does not check this allocation; a failed one must refuse
        // the file rather than be written through.
        points_.reserve(count_);
        if (points_.capacity() < count_)
            throw std::bad_alloc();
    }

    // Whether the unit boxes still show what the points were made in.
    bool current(Ui::MainWindow* ui) const
    {
        return unit_of(ui, plan_.key_box) == key_unit_ && unit_of(ui, plan_.value_box) == value_unit_;
    }

    // Makes up to `n` more points; true once every point is made.
    bool make(qsizetype n)
    {
        const qsizetype end = qMin(count_, points_.size() + n);
        for (qsizetype i = points_.size(); i < end; ++i)
            points_.append(QCPCurveData(double(i), shown(key_unit_, plan_.keys->at(i)),
                                        shown(value_unit_, plan_.values->at(i))));
        return points_.size() == count_;
    }

    const curve_plan& plan() const { return plan_; }
    QVector<QCPCurveData> take() { return std::exchange(points_, {}); }

private:
    static shown_in unit_of(Ui::MainWindow* ui, std::optional<unit_box> box)
    {
        if (!box)
            return std::nullopt;
        return std::make_pair(*box, unit_combo(ui, *box)->currentIndex());
    }
    static double shown(const shown_in& unit, double stored)
    {
        return unit ? plots::shown_value(unit->first, unit->second, stored) : stored;
    }

    curve_plan plan_;
    shown_in key_unit_;
    shown_in value_unit_;
    qsizetype count_;
    QVector<QCPCurveData> points_;
};

// One file as read: what it holds, until its experiment is made.
struct read_file {
    QString path;
    parsed_experiment parsed;
};

// A file's experiment on its way into the window: its record (named when it
// joins, by what its branch holds then), its curves' points, and then what
// the plots keep beside the points to draw them (about a byte a point),
// made a part at a time. All of it is made before the experiment joins, so
// that memory running out on the way still leaves the tree as it was.
struct pending_experiment {
    QString path;
    skipped_rows skipped;  // the rows its file left out
    QString base_name;
    loaded_record record;
    std::vector<curve_points> curves;
    // Once every point is made: each curve's data and its summary.
    QList<QSharedPointer<QCPCurveDataContainer>> data;
    std::vector<std::shared_ptr<plots::point_summary>> summaries;
    qsizetype summarised = 0;  // points of every curve summarised so far

    // Makes up to `n` more points, then summarises up to `summary_n` more
    // of each curve; true once all is made.
    bool make(qsizetype n, qsizetype summary_n)
    {
        if (data.isEmpty()) {
            for (curve_points& c : curves)
                if (!c.make(n))
                    return false;
            for (curve_points& c : curves) {
                auto container = QSharedPointer<QCPCurveDataContainer>::create();
                container->set(c.take(), true);
                summaries.push_back(plots::summary_of(container));
                data.append(container);
            }
            return false;
        }
        summarised += summary_n;
        bool done = true;
        for (qsizetype i = 0; i < data.size(); ++i) {
            summaries[size_t(i)]->follow(data.at(i), qMin(summarised, data.at(i)->size()));
            done = done && summarised >= data.at(i)->size();
        }
        return done;
    }
};

const QString load_error_head = QStringLiteral("The experiment could not be loaded:");

// Room the window needs beside its experiments to go on working: its paint
// buffers, an image export, the next small step of a run. An experiment that
// would leave less than this of the memory is refused like one that does not
// fit at all, instead of a window that can no longer be drawn.
constexpr std::size_t load_headroom = 64 * 1024 * 1024;

void require_headroom()
{
    // Asked of the system as address space and given back at once, as the C
    // library's allocator gets a block this size, but without its
    // bookkeeping: under the address sanitizer a malloc of 64 MB also writes
    // and later poisons 8 MB of shadow memory, once for every file of a drop.
    void* room = mmap(nullptr, load_headroom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED)
        throw std::bad_alloc();
    munmap(room, load_headroom);
}

}  // namespace

struct MainWindow::file_load::state {
    enum class phase { reading, adding, showing, ended };

    state(MainWindow* w, const QStringList& p)
        : window(w), ui(w->ui), paths(p), progress(w, QStringLiteral("Loading"),
                                                    p.size() == 1 ? QStringLiteral("Reading the experiment file...")
                                                                  : QStringLiteral("Reading the experiment files..."),
                                                    total_size(p))
    {
    }

    static qint64 total_size(const QStringList& paths)
    {
        qint64 total = 0;
        for (const QString& path : paths) {
            const QFileInfo info(path);
            if (info.isFile())
                total += info.size();
        }
        return total;
    }

    MainWindow* window;
    Ui::MainWindow* ui;
    QStringList paths;
    phase now = phase::reading;
    bool whole = false;  // every slice at once, the event loop not run between

    // Reading: every file, in order, a piece at a time.
    dialogs::progress progress;
    qsizetype next_path = 0;
    std::unique_ptr<experiment_stream> stream;
    qint64 done_bytes = 0;
    QList<read_file> read;

    // Adding: the experiments, one by one.
    qsizetype next_file = 0;
    std::unique_ptr<pending_experiment> pending;
    // The names each branch shows, taken afresh at each slice (the user
    // may have renamed or removed experiments in between) and kept up to
    // date as files join, so no file costs a walk over every experiment.
    std::map<QTreeWidgetItem*, branch_names> names;
    // Per legend, the curves that entered it in this slice, in order.
    std::map<QCPLegend*, QList<QCPAbstractPlottable*>> legends;
    QList<QCustomPlot*> touched;  // the plots with new curves
    int tab = 0;          // the plot tab shown last
    QList<int> centred;   // tabs in the order of their last centring
    QList<int> rescaled;  // tabs with new experiments of their own
    QList<skips_of_file> skipped;  // the rows each joined file left out

    // Showing: tab switches, unit slots and centrings, one a slice.
    std::deque<std::function<void()>> show_steps;

    QTimer slicer;

    branch_names& names_of(QTreeWidgetItem* branch) { return names.try_emplace(branch, branch).first->second; }

    void step();
    bool read_on();
    bool add_on();
    bool show_on();
    void plan_showing();
    std::unique_ptr<pending_experiment> begin_experiment(read_file& file);
    int attach(pending_experiment& p);
    void joined(int shown);
    void label_legends();
    bool stopped_by_run();
    void end();
};

void MainWindow::file_load::state::step()
{
    QElapsedTimer clock;
    for (;;) {
        clock.start();
        if (now == phase::adding)
            names.clear();
        // Each call does a small step and says whether the slice goes on.
        bool going = true;
        while (going && now != phase::ended && clock.elapsed() < slice_ms) {
            switch (now) {
            case phase::reading: going = read_on(); break;
            case phase::adding: going = add_on(); break;
            case phase::showing: going = show_on(); break;
            case phase::ended: break;
            }
        }
        label_legends();
        if (now == phase::ended) {
            end();
            return;
        }
        if (!whole) {
            slicer.start();
            return;
        }
    }
}

bool MainWindow::file_load::state::read_on()
{
    if (!stream) {
        if (next_path == paths.size()) {
            // Every file is read: none has joined yet, so from here on the
            // load is no longer cancelled, and never while a run writes into
            // the newest experiments.
            progress.close();
            if (window->run_active())
                return stopped_by_run();
            tab = ui->plot_tab->currentIndex();
            now = phase::adding;
            return true;
        }
        stream = std::make_unique<experiment_stream>(paths.at(next_path));
    }
    const bool more = stream->read_on(load_piece_bytes);
    if (!more) {
        const QString& path = paths.at(next_path++);
        file_guard::report(window, load_error_head, path, stream->refused(), 0);
        done_bytes += stream->size();
        read.append({path, stream->take()});
        stream.reset();
    }
    if (!progress.update(done_bytes + (stream ? stream->bytes_read() : 0))) {
        now = phase::ended;  // cancelled: nothing has joined the tree
        return false;
    }
    return true;
}

bool MainWindow::file_load::state::stopped_by_run()
{
    qDebug() << "a run started: the load of" << paths.size() << "experiment files ends with"
             << (next_file - (pending ? 1 : 0)) << "of them joined";
    now = phase::ended;
    return false;
}

bool MainWindow::file_load::state::add_on()
{
    if (window->run_active())
        return stopped_by_run();
    if (!pending && next_file == read.size()) {
        plan_showing();
        now = phase::showing;
        return true;
    }
    // The points are what may not fit in memory: should they not, the
    // experiment does not join, and the tree and the records stay as they
    // were.
    try {
        if (!pending) {
            pending = begin_experiment(read[next_file]);
            if (!pending) {
                // No experiment: the tab shown now is centred at its turn.
                joined(current_tab);
                return true;
            }
        }
        if (!pending->make(points_per_step, points_per_summary_step))
            return true;
        // Units changed while the points were made: made again in the new ones.
        bool current = true;
        for (curve_points& c : pending->curves) {
            if (!c.current(ui)) {
                c = curve_points(ui, c.plan());
                current = false;
            }
        }
        if (!current) {
            pending->data.clear();
            pending->summaries.clear();
            pending->summarised = 0;
            return true;
        }
        require_headroom();
    } catch (const std::bad_alloc&) {
        const QString path = read[next_file].path;
        pending.reset();
        file_guard::report(window, load_error_head, path, file_guard::refusal::no_memory, 0);
        joined(current_tab);
        return true;
    }
    const int shown = attach(*pending);
    if (shown != nothing_loaded)
        skipped.append({pending->path, pending->skipped});
    pending.reset();
    joined(shown);
    return true;
}

// A file has been dealt with; `shown` is the tab that shows its experiment
// (current_tab: whichever is current, or none joined).
void MainWindow::file_load::state::joined(int shown)
{
    ++next_file;
    if (shown >= 0) {
        tab = shown;
        if (!rescaled.contains(tab))
            rescaled.append(tab);
    }
    centred.removeAll(tab);
    centred.append(tab);
}

// The plots end as reading the files one by one, each followed by its tab
// switch, unit pass and centring, leaves them: every tab that such a walk
// would have centred is centred once, in the order of its last centring,
// and a tab with new voltammetry, amperometry or potentiometry experiments
// has its axes labelled in the units its boxes show. The unit pass itself
// would rewrite every point of the tab in the units they are already in
// (the new experiments' points were made in them, the others follow every
// change of a box): over a long run that alone kept the window from
// answering for longer than a slice. Such a tab's ranges are also fitted
// before it shows: the first drawing of a long run's curve is then of its
// summary, not of millions of points each far outside the old ranges. The
// steps share the slices, so that a tab switch and its centring queue one
// replot of the tab's plot, not one each.
void MainWindow::file_load::state::plan_showing()
{
    MainWindow* w = window;
    for (const int t : centred) {
        const std::optional<std::pair<unit_box, unit_box>> boxes = unit_boxes_of(t);
        if (boxes) {
            show_steps.push_back([this, t, boxes, labelled = rescaled.contains(t)] {
                QCustomPlot* plot = view_of_tab(ui, t).plot;
                if (labelled) {
                    plot->xAxis->setLabel(plots::axis_label(boxes->first, unit_combo(ui, boxes->first)->currentText()));
                    plot->yAxis->setLabel(
                        plots::axis_label(boxes->second, unit_combo(ui, boxes->second)->currentText()));
                }
                fit_plot_ranges(plot, t == plot_tabs::amperometry ? ui->plot_ampero->yAxis2 : nullptr);
            });
        }
        show_steps.push_back([this, t] {
            if (t != ui->plot_tab->currentIndex())
                ui->plot_tab->setCurrentIndex(t);
        });
        show_steps.push_back([w] { w->on_center_plot_clicked(); });
    }
}

bool MainWindow::file_load::state::show_on()
{
    if (window->run_active())
        return stopped_by_run();
    if (show_steps.empty()) {
        now = phase::ended;
        return false;
    }
    const std::function<void()> next = std::move(show_steps.front());
    show_steps.pop_front();
    next();
    // The next step goes on in this slice while it has time: each step
    // queues a replot of its plot, and steps in one slice share it.
    return true;
}

// The record of a file as read, named by its file for now, with the curves
// its points are to be made for; none when the file gives no experiment.
std::unique_ptr<pending_experiment> MainWindow::file_load::state::begin_experiment(read_file& file)
{
    technique_id technique = technique_id::none;
    QString base_name;
    file_guard::refusal refused = file_guard::refusal::none;
    auto p = std::make_unique<pending_experiment>();
    p->path = file.path;
    p->skipped = file.parsed.skipped;
    p->record = record_of_file(
        file.parsed, file.path,
        [&technique, &base_name](technique_id t, const QString& base) {
            technique = t;
            base_name = base;
            return base;
        },
        &refused);
    file.parsed = {};  // the record holds the values now
    file_guard::report(window, load_error_head, file.path, refused, 0);
    if (!branch_for(technique) || !counter_for(technique) || std::holds_alternative<std::monostate>(p->record))
        return nullptr;
    p->base_name = base_name;
    for (const curve_plan& plan : curve_plans(ui, p->record))
        p->curves.emplace_back(ui, plan);
    return p;
}

// The experiment joins: its name made unique in its branch, its curves in
// their plots with the technique's next colour, its checked item, its
// record. Returns the plot tab that shows it (current_tab for EIS).
int MainWindow::file_load::state::attach(pending_experiment& p)
{
    const technique_id technique = std::visit(
        []<class T>(const T&) {
            if constexpr (std::is_same_v<T, std::monostate>)
                return technique_id::none;
            else
                return record_technique<T>;
        },
        p.record);
    QTreeWidgetItem* branch = branch_for(technique);
    int* counter = counter_for(technique);
    if (!branch || !counter)
        return nothing_loaded;
    branch->setExpanded(true);
    const QString name = names_of(branch).unique_name(p.base_name);

    // The technique's next colour, by the reader's own rule.
    const quint32 n = static_cast<quint32>(*counter);
    *counter = static_cast<int>(n + 1);
    const QColor colour = plots::loaded_curve_colour(n, default_plot_palette);

    QList<QCPCurve*> curves;  // every curve of the experiment, in the plans' order
    for (size_t i = 0; i < p.curves.size(); ++i) {
        const curve_plan& plan = p.curves[i].plan();
        QCPCurve* curve = plan.value_axis == plan.plot->yAxis ? make_curve(plan.plot, name, nullptr)
                                                              : new plots::fast_curve(plan.plot->xAxis, plan.value_axis);
        curve->setPen(QPen(colour, 1));
        curve->setName(name);
        curve->setData(p.data.at(qsizetype(i)));
        // The curve takes the summary made for its points.
        plots::curve_extremes(curve, nullptr, nullptr);
        curve->setLineStyle(QCPCurve::lsLine);
        curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 5));
        curves.append(curve);
    }

    QTreeWidgetItem* item = new_experiment_item(name, false);
    int tab = current_tab;  // EIS keeps the current one
    QList<QCPCurve*> legend_curves = curves;  // those on the technique's own plots
    std::visit(
        [&]<class T>(T& r) {
            if constexpr (!std::is_same_v<T, std::monostate>) {
                r.name = name;
                r.item = item;
            }
            if constexpr (std::is_same_v<T, eis_record>) {
                r.nyquist_curve = curves.at(0);
                r.magnitude_curve = curves.at(1);
                r.phase_curve = curves.at(2);
            } else if constexpr (std::is_same_v<T, cv_record> || std::is_same_v<T, dpv_record>) {
                r.curve = curves.at(0);
                tab = plot_tabs::voltammetry;
            } else if constexpr (std::is_same_v<T, ampero_record>) {
                r.curve = curves.at(0);
                tab = plot_tabs::amperometry;
            } else if constexpr (std::is_same_v<T, potentio_record>) {
                r.curve = curves.at(0);
                r.ampero_curve = curves.at(1);
                legend_curves = {r.curve};
                tab = plot_tabs::potentiometry;
            }
        },
        p.record);

    // The item enters the tree before its record: the item-changed slot then
    // finds no record and touches no curve while the item is being built.
    branch->setHidden(false);
    branch->addChild(item);
    names_of(branch).add(name);
    check_experiment_item(item, colour);

    std::visit(
        [](auto& record) {
            using T = std::decay_t<decltype(record)>;
            if constexpr (!std::is_same_v<T, std::monostate>)
                records_of<T>().append(std::move(record));
        },
        p.record);

    // The legend look of the loaded curves on their technique's own plots.
    for (QCPCurve* curve : legend_curves)
        legends[curve->parentPlot()->legend].append(curve);
    for (QCPCurve* curve : curves) {
        window->apply_curve_style(curve);
        if (!touched.contains(curve->parentPlot()))
            touched.append(curve->parentPlot());
    }
    return tab;
}

// The legend look of the curves that joined in this slice, as labelling
// after each file leaves it: their entries in their pen colours, or every
// entry of each of those legends in the stored label colour.
void MainWindow::file_load::state::label_legends()
{
    for (const auto& [legend, curves] : legends)
        plots::apply_legend_labels(legend, curves, main_plot_style);
    legends.clear();
}

void MainWindow::file_load::state::end()
{
    now = phase::ended;
    slicer.stop();
    // Every plot with new curves is drawn once the load has ended, not after
    // each file: a drop of a thousand files would otherwise draw a plot of
    // a thousand curves between every two slices.
    for (QCustomPlot* plot : touched)
        plot->replot(QCustomPlot::rpQueuedReplot);
    progress.close();
    pending.reset();
    read.clear();
    // Once for the whole load, over the experiments it shows.
    const QString skips = skipped_rows_message(skipped);
    skipped.clear();
    if (!skips.isEmpty())
        dialogs::warning(window, QStringLiteral("Warning"), skips);
    QTimer::singleShot(0, window, [w = window] { w->store_work_ended(); });
}

MainWindow::file_load::file_load(MainWindow* window, const QStringList& paths)
    : s(std::make_unique<state>(window, paths))
{
    s->slicer.setSingleShot(true);
    s->slicer.setInterval(0);
    QObject::connect(&s->slicer, &QTimer::timeout, [this] { s->step(); });
}

MainWindow::file_load::~file_load() = default;

void MainWindow::file_load::start()
{
    s->whole = state::total_size(s->paths) <= whole_load_bytes;
    s->step();
}

bool MainWindow::file_load::ended() const
{
    return s->now == state::phase::ended;
}

void MainWindow::file_load::show_progress_now()
{
    if (s->now == state::phase::reading)
        s->progress.show_now();
}

void MainWindow::load_experiment_files(const QStringList& paths)
{
    if (run_active())
        return;  // never while a run writes into the newest records
    // A load still going on finishes first; this one follows it.
    if (store_jobs->load && !store_jobs->load->ended()) {
        store_jobs->waiting_loads.append(paths);
        return;
    }
    store_jobs->load = std::make_unique<file_load>(this, paths);
    // The first slice at once; a load of a few small files is done before
    // the command returns.
    store_jobs->load->start();
}

void MainWindow::on_button_import_clicked()
{
    const QString path = dialogs::open_file_name(this, QStringLiteral("Open File"), import_dir,
                                                 QStringLiteral("ONDV File (*.ondv)"));
    if (!path.isEmpty())
        import_dir = QFileInfo(path).absolutePath();
    load_experiment_files({path});
    on_center_plot_clicked();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls() && !data->urls().isEmpty() && is_experiment_file(data->urls().first()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (run_active() || !data || !data->hasUrls())
        return;
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (!is_experiment_file(url))
            break;  // the first other file ends the drop
        paths.append(url.toLocalFile());
    }
    load_experiment_files(paths);
}

void MainWindow::on_button_backup_clicked()
{
    const QString folder = autosave_folder();
    QDir().mkpath(folder);
    dialogs::open_url(QUrl::fromLocalFile(folder));
}
