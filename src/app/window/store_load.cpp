// Bringing experiment files back: the import command, dropping files onto
// the window, and the reader that turns one file into an experiment like a
// run's (record, curves, checked item), then shows it in the current units.
// Files are read piece by piece on the main thread with a progress dialog
// (and Cancel) for a long load; nothing joins the tree before every file is
// read, so Cancel leaves it as it was. Also the button that opens the
// autosave folder.

#include "app/mainwindow.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QTreeWidgetItem>
#include <QUrl>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <utility>
#include <variant>

#include "app/form_pages.h"
#include "app/working_state.h"
#include "plots/curve_colours.h"
#include "plots/curves.h"
#include "plots/fast_curve.h"
#include "plots/plot_appearance.h"
#include "plots/plot_units.h"
#include "store/autosave.h"
#include "store/experiment_names.h"
#include "store/experiment_reader.h"
#include "store/experiment_tree.h"
#include "store/sized_list.h"
#include "widgets/dialogs.h"
#include "ui_mainwindow.h"

using plots::unit_box;

namespace {

// Sentinel of load_experiment: the file gave no experiment.
constexpr int nothing_loaded = -2;
// The file's experiment is shown on whichever tab is current (EIS).
constexpr int current_tab = -1;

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

// A curve's points from two stored lists, each shown in the current unit of
// its box (none: as stored), as many as both lists have, numbered from 0 as
// QCPCurve numbers new data. The points go into the curve as they are: no
// copy of the lists is made on the way, so a long run needs no more than its
// points while it loads.
using shown_in = std::optional<std::pair<unit_box, int>>;

void set_points(QCPCurve* curve, const QList<double>& keys, shown_in key_unit, const QList<double>& values,
                shown_in value_unit)
{
    const qsizetype n = qMin(keys.size(), values.size());
    QVector<QCPCurveData> points = sized_list<QCPCurveData>(n);
    for (qsizetype i = 0; i < n; ++i) {
        const double k = keys.at(i);
        const double v = values.at(i);
        points[i] = QCPCurveData(double(i), key_unit ? plots::shown_value(key_unit->first, key_unit->second, k) : k,
                                 value_unit ? plots::shown_value(value_unit->first, value_unit->second, v) : v);
    }
    curve->data()->set(points, true);
}

// Room the window needs beside its experiments to go on working: its paint
// buffers, an image export, the next small step of a run. An experiment that
// would leave less than this of the memory is refused like one that does not
// fit at all, instead of a window that can no longer be drawn.
constexpr std::size_t load_headroom = 64 * 1024 * 1024;

void require_headroom()
{
    // Asked of the system and given back at once; volatile, so that the
    // compiler does not drop the pair.
    void* volatile room = std::malloc(load_headroom);
    if (!room)
        throw std::bad_alloc();
    std::free(room);
}

shown_in unit_of(unit_box box, const QComboBox* combo)
{
    return std::make_pair(box, combo->currentIndex());
}

// What the files of one load share: the names each branch already shows,
// taken once and kept up to date as files join, and the legends the new
// curves entered, labelled once at the end. Neither then costs a file a walk
// over every experiment loaded before it.
struct load_context {
    std::map<QTreeWidgetItem*, branch_names> names;
    // Per legend, its new curves in the order they were made.
    std::map<QCPLegend*, QList<QCPAbstractPlottable*>> legends;

    branch_names& names_of(QTreeWidgetItem* branch)
    {
        return names.try_emplace(branch, branch).first->second;
    }

    // The legend look of the new curves, as labelling after each file leaves
    // it: their entries in their pen colours, or every entry of each of those
    // legends in the stored label colour.
    void label_legends() const
    {
        for (const auto& [legend, curves] : legends)
            plots::apply_legend_labels(legend, curves, main_plot_style);
    }
};

const QString load_error_head = QStringLiteral("The experiment could not be loaded:");

// One file as read: what it holds, until its experiment is made.
struct read_file {
    QString path;
    parsed_experiment parsed;
};

// How much of a file one step of a load reads between two looks at the
// window (a few milliseconds of reading).
constexpr qint64 load_piece_bytes = 2 * 1024 * 1024;

// Reads the files in order into `read`, each piece by piece, telling why a
// file is refused as it comes. False when the user cancelled the load.
bool read_files(QWidget* window, const QStringList& paths, QList<read_file>& read)
{
    qint64 total = 0;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isFile())
            total += info.size();
    }
    dialogs::progress progress(window, QStringLiteral("Loading"),
                               paths.size() == 1 ? QStringLiteral("Reading the experiment file...")
                                                 : QStringLiteral("Reading the experiment files..."),
                               total);
    qint64 done = 0;
    for (const QString& path : paths) {
        experiment_stream stream(path);
        while (stream.read_on(load_piece_bytes))
            if (!progress.update(done + stream.bytes_read()))
                return false;
        file_guard::report(window, load_error_head, path, stream.refused(), 0);
        done += stream.size();
        read.append({path, stream.take()});
        if (!progress.update(done))
            return false;
    }
    return true;
}

// Turns one file as read into a new experiment with its curves (in the
// current units of the plots that convert on loading) and its checked item.
// Returns the plot tab that shows it (current_tab for EIS), or
// nothing_loaded. The caller switches the tab, rescales, labels the legends
// and centres once for all the files it loads.
int load_experiment(read_file& file, Ui::MainWindow* ui, const std::function<void(QCPCurve*)>& style_curve,
                    load_context& context)
{
    const QString& path = file.path;
    technique_id technique = technique_id::none;
    file_guard::refusal refused = file_guard::refusal::none;
    loaded_record loaded = record_of_file(
        file.parsed, path,
        [&technique, &context](technique_id t, const QString& base_name) {
            technique = t;
            QTreeWidgetItem* branch = branch_for(t);
            if (branch)
                branch->setExpanded(true);
            return context.names_of(branch).unique_name(base_name);
        },
        &refused);
    file.parsed = {};  // the record holds the values now
    file_guard::report(ui->treeWidget->window(), load_error_head, path, refused, 0);
    QTreeWidgetItem* branch = branch_for(technique);
    int* counter = counter_for(technique);
    if (!branch || !counter || std::holds_alternative<std::monostate>(loaded))
        return nothing_loaded;

    // The technique's next colour, by the reader's own rule.
    const quint32 n = static_cast<quint32>(*counter);
    *counter = static_cast<int>(n + 1);
    const QColor colour = plots::loaded_curve_colour(n, default_plot_palette);

    QList<QCPCurve*> curves;        // every curve of the experiment
    QList<QCPCurve*> legend_curves; // those on the technique's own plots
    auto new_curve = [&](QCustomPlot* plot, QCPAxis* value_axis, const QString& name) {
        QCPCurve* curve = value_axis == plot->yAxis ? make_curve(plot, name, nullptr)
                                                    : new plots::fast_curve(plot->xAxis, value_axis);
        curve->setPen(QPen(colour, 1));
        curve->setName(name);
        curves.append(curve);
        return curve;
    };

    const QString name = std::visit(
        [](const auto& record) {
            if constexpr (std::is_same_v<std::decay_t<decltype(record)>, std::monostate>)
                return QString();
            else
                return record.name;
        },
        loaded);
    QTreeWidgetItem* item = new_experiment_item(name, false);
    int tab = current_tab;  // the plot tab to show afterwards; EIS keeps the current one

    // The points are what may not fit in memory: should they not, the
    // experiment's curves and item go again, and the tree and the records
    // stay as they were.
    try {
        // CV and DPV records are drawn alike, on the voltammetry plot.
        auto voltammetry = [&](auto* r) {
            r->curve = new_curve(ui->plot_volt, ui->plot_volt->yAxis, name);
            set_points(r->curve, r->potential, std::nullopt, r->filtered, std::nullopt);
            legend_curves = curves;
            r->item = item;
            tab = plot_tabs::voltammetry;
        };
        if (auto* r = std::get_if<eis_record>(&loaded)) {
            r->nyquist_curve = new_curve(ui->plot_eis, ui->plot_eis->yAxis, name);
            r->magnitude_curve = new_curve(ui->plot_amp, ui->plot_amp->yAxis, name);
            r->phase_curve = new_curve(ui->plot_phase, ui->plot_phase->yAxis, name);
            set_points(r->nyquist_curve, r->z_real, unit_of(unit_box::nyquist_x, ui->nyquist_x_unit), r->neg_z_imag,
                       unit_of(unit_box::nyquist_y, ui->nyquist_y_unit));
            const shown_in frequency = unit_of(unit_box::bode_x, ui->bode_x_unit);
            set_points(r->magnitude_curve, r->frequency, frequency, r->z_magnitude,
                       unit_of(unit_box::bode_y, ui->bode_y_unit));
            set_points(r->phase_curve, r->frequency, frequency, r->phase, std::nullopt);
            legend_curves = curves;
            r->item = item;
        } else if (auto* r = std::get_if<cv_record>(&loaded)) {
            voltammetry(r);
        } else if (auto* r = std::get_if<dpv_record>(&loaded)) {
            voltammetry(r);
        } else if (auto* r = std::get_if<ampero_record>(&loaded)) {
            r->curve = new_curve(ui->plot_ampero, ui->plot_ampero->yAxis, name);
            set_points(r->curve, r->time, unit_of(unit_box::ampero_x, ui->ampero_x_unit), r->current,
                       unit_of(unit_box::ampero_y, ui->ampero_y_unit));
            legend_curves = curves;
            r->item = item;
            tab = plot_tabs::amperometry;
        } else if (auto* r = std::get_if<potentio_record>(&loaded)) {
            r->curve = new_curve(ui->plot_potentio, ui->plot_potentio->yAxis, name);
            r->ampero_curve = new_curve(ui->plot_ampero, ui->plot_ampero->yAxis2, name);
            set_points(r->curve, r->time, unit_of(unit_box::potentio_x, ui->potentio_x_unit), r->potential,
                       unit_of(unit_box::potentio_y, ui->potentio_y_unit));
            // The second curve lives on the amperometry plot: its time follows
            // that plot's unit, its potential stays in mV like the right axis.
            set_points(r->ampero_curve, r->time, unit_of(unit_box::ampero_x, ui->ampero_x_unit), r->potential,
                       std::nullopt);
            legend_curves = {r->curve};
            r->item = item;
            tab = plot_tabs::potentiometry;
        }
        // What the plots keep beside the points to draw them (about a byte a
        // point) is made now, where a failure still leaves the tree as it
        // was, rather than at the first centring or drawing.
        for (QCPCurve* curve : curves)
            plots::curve_extremes(curve, nullptr, nullptr);
        require_headroom();
    } catch (const std::bad_alloc&) {
        for (QCPCurve* curve : curves)
            curve->parentPlot()->removePlottable(curve);
        delete item;
        *counter = static_cast<int>(n);
        file_guard::report(ui->treeWidget->window(), load_error_head, path, file_guard::refusal::no_memory, 0);
        return nothing_loaded;
    }

    for (QCPCurve* curve : curves) {
        curve->setLineStyle(QCPCurve::lsLine);
        curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 5));
    }

    // The item enters the tree before its record: the item-changed slot then
    // finds no record and touches no curve while the item is being built.
    branch->setHidden(false);
    branch->addChild(item);
    context.names_of(branch).add(name);
    check_experiment_item(item, colour);

    std::visit(
        [](auto& record) {
            using T = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<T, eis_record>)
                eis_records.append(record);
            else if constexpr (std::is_same_v<T, cv_record>)
                cv_records.append(record);
            else if constexpr (std::is_same_v<T, dpv_record>)
                dpv_records.append(record);
            else if constexpr (std::is_same_v<T, ampero_record>)
                ampero_records.append(record);
            else if constexpr (std::is_same_v<T, potentio_record>)
                potentio_records.append(record);
        },
        loaded);

    // The legend look of the loaded curves on their technique's own plots.
    for (QCPCurve* curve : legend_curves)
        context.legends[curve->parentPlot()->legend].append(curve);
    for (QCPCurve* curve : curves)
        style_curve(curve);
    QList<QCustomPlot*> replotted;
    for (QCPCurve* curve : curves)
        if (!replotted.contains(curve->parentPlot()))
            replotted.append(curve->parentPlot());
    for (QCustomPlot* plot : replotted)
        plot->replot(QCustomPlot::rpQueuedReplot);
    return tab;
}

}  // namespace

// Every file is read first, with a progress dialog when that takes long;
// Cancel then leaves the tree as it was. Then each file's experiment is made
// on its own; what depends on all of the experiments (the
// unit pass over a technique's curves, the legend labels and the centring)
// runs once at the end, and each branch's names are taken once, so a drop of
// many files costs each file only its own reading. The
// plots end as reading the files one by one, each followed by its tab
// switch, unit pass and centring, leaves them: every tab that such a walk
// would have centred is centred once, in the order of its last centring,
// and a tab with new voltammetry, amperometry or potentiometry experiments
// first has its two unit slots run.
void MainWindow::load_experiment_files(const QStringList& paths)
{
    if (run_active())
        return;  // never while a run writes into the newest records
    int tab = ui->plot_tab->currentIndex();
    QList<int> centred;  // tabs in the order of their last centring
    QList<int> rescaled;
    // A window event handled while the files are read must not start
    // another load into the same tree.
    static bool loading = false;
    if (loading)
        return;
    QList<read_file> read;
    {
        const QScopedValueRollback<bool> busy(loading, true);
        if (!read_files(this, paths, read))
            return;  // cancelled: nothing has joined the tree
    }
    if (run_active())
        return;
    load_context context;
    QList<skips_of_file> skipped;  // the rows each loaded file left out
    for (read_file& file : read) {
        const skips_of_file skips{file.path, file.parsed.skipped};
        const int shown = load_experiment(file, ui, [this](QCPCurve* curve) { apply_curve_style(curve); }, context);
        if (shown != nothing_loaded)
            skipped.append(skips);
        if (shown >= 0) {
            tab = shown;
            if (!rescaled.contains(tab))
                rescaled.append(tab);
        }
        centred.removeAll(tab);
        centred.append(tab);
    }
    context.label_legends();
    for (int t : centred) {
        if (t != ui->plot_tab->currentIndex())
            ui->plot_tab->setCurrentIndex(t);
        if (!rescaled.contains(t)) {
            on_center_plot_clicked();
        } else if (t == plot_tabs::voltammetry) {
            on_volta_x_unit_currentIndexChanged(ui->volta_x_unit->currentIndex());
            on_volta_y_unit_currentIndexChanged(ui->volta_y_unit->currentIndex());
        } else if (t == plot_tabs::amperometry) {
            on_ampero_x_unit_currentIndexChanged(ui->ampero_x_unit->currentIndex());
            on_ampero_y_unit_currentIndexChanged(ui->ampero_y_unit->currentIndex());
        } else if (t == plot_tabs::potentiometry) {
            on_potentio_x_unit_currentIndexChanged(ui->potentio_x_unit->currentIndex());
            on_potentio_y_unit_currentIndexChanged(ui->potentio_y_unit->currentIndex());
        }
    }
    // Once for the whole load, over the experiments it shows.
    const QString skips = skipped_rows_message(skipped);
    if (!skips.isEmpty())
        dialogs::warning(this, QStringLiteral("Warning"), skips);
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
