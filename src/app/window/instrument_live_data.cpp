// The data of a running measurement as the window sees it: the session stores
// each reply frame as a point of the run's experiment and of its curves
// (instrument/run_points.h); the window adds a CV scan's new experiment when
// asked and shows the newest values in the results line. Nothing here
// replots: the redraw timer does.

#include "app/mainwindow.h"

#include <QListWidget>
#include <QTreeWidgetItem>

#include <utility>

#include "app/working_state.h"
#include "instrument/frames.h"
#include "instrument/live_curves.h"
#include "plots/curve_colours.h"
#include "plots/fast_curve.h"
#include "plots/plot_appearance.h"
#include "plots/plot_units.h"
#include "store/experiment_names.h"
#include "store/experiment_tree.h"
#include "store/smoothing.h"
#include "ui_mainwindow.h"

using live::shown_unit;
using plots::unit_box;

namespace {

shown_unit unit_of(unit_box box, const QComboBox* combo) { return shown_unit{box, combo->currentIndex()}; }

// "<name> = <value> <unit> │ <name> = <value> <unit>" in the units the two
// boxes show: the first value with 6 decimals, the second with 3.
QString two_values(const char* format, double first, unit_box first_box, const QComboBox* first_combo, double second,
                   unit_box second_box, const QComboBox* second_combo)
{
    return QString::fromUtf8(format)
        .arg(unit_of(first_box, first_combo)(first), 0, 'f', 6)
        .arg(first_combo->currentText())
        .arg(unit_of(second_box, second_combo)(second), 0, 'f', 3)
        .arg(second_combo->currentText());
}

QString results_text(const results_values& r, const Ui::MainWindow* ui)
{
    using line = results_values::line;
    switch (r.kind) {
    case line::eis:
        return QStringLiteral("\u0192 = %1 Hz \u2502 |Z| = %2 \u03a9 \u2502 \u03c6 = %3\u00b0 \u2502 "
                              "R = %4 \u03a9 \u2502 X = %5 \u03a9")
            .arg(r.a, 0, 'f', 3)
            .arg(r.b, 0, 'f', 3)
            .arg(r.c, 0, 'f', 3)
            .arg(r.d, 0, 'f', 3)
            .arg(r.e, 0, 'f', 3);
    case line::voltammetry:
        return two_values("Current = %1 %2 \u2502 Potential = %3 %4", r.a, unit_box::volta_y, ui->volta_y_unit, r.b,
                          unit_box::volta_x, ui->volta_x_unit);
    case line::ampero:
        return two_values("Current = %1 %2 \u2502 Time = %3 %4", r.a, unit_box::ampero_y, ui->ampero_y_unit, r.b,
                          unit_box::ampero_x, ui->ampero_x_unit);
    case line::potentio:
        return two_values("Volt = %1 %2 \u2502 Time = %3 %4", r.a, unit_box::potentio_y, ui->potentio_y_unit, r.b,
                          unit_box::potentio_x, ui->potentio_x_unit);
    case line::bare_potential:
        return QStringLiteral("Volt= ") + QString::number(r.a, 'g', 6) + QStringLiteral(" mV \u2502 Time = ") +
               QString::number(r.b / 1000.0, 'g', 6) + QStringLiteral(" s");
    case line::none:
        break;
    }
    return QString();
}

}  // namespace

// The data replies' handlers: the session stores each frame by its
// technique's step.
void MainWindow::processEisData(QByteArray data) { session.store_points(reply_route::eis, data); }
void MainWindow::processCvData(QByteArray data) { session.store_points(reply_route::cv, data); }
void MainWindow::processDpvData(QByteArray data) { session.store_points(reply_route::dpv, data); }
void MainWindow::processAmperoData(QByteArray data) { session.store_points(reply_route::ampero, data); }
void MainWindow::processLiaData(QByteArray data) { session.store_points(reply_route::lia, data); }

void MainWindow::add_cv_scan()
{
    if (cv_records.isEmpty())
        return;
    const cv_record& previous = cv_records.last();

    const QString name = scan_name(voltammetry_root_item, previous.name);

    const quint32 n = static_cast<quint32>(cv_curve_count);
    cv_curve_count = static_cast<int>(n + 1);
    // Scan curves take the colours of loaded curves: palette entries 0 to 13,
    // then a walk around the hue circle.
    const QColor colour = plots::loaded_curve_colour(n, default_plot_palette);
    auto* curve = new plots::fast_curve(ui->plot_volt->xAxis, ui->plot_volt->yAxis);
    curve->setPen(QPen(colour));
    curve->setName(name);
    curve->setLineStyle(QCPCurve::lsLine);
    curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 1));

    cv_record r;
    r.date = previous.date;
    r.name = name;
    r.initial_potential = previous.lower_potential;
    r.upper_potential = previous.upper_potential;
    r.lower_potential = previous.lower_potential;
    r.scan_rate = previous.scan_rate;
    r.curve = curve;
    r.saved = false;
    r.show_filtered = true;
    r.item = new_experiment_item(name, true);
    QTreeWidgetItem* item = r.item;
    cv_records.append(r);
    ++cv_run_record_count;
    session.volt_smoothing.reset();

    // In the tree already, so the tree's change handler shows the curve,
    // names it after the item and replots.
    voltammetry_root_item->setHidden(false);
    voltammetry_root_item->addChild(item);
    check_experiment_item(item, colour);

    plots::apply_legend_labels(ui->plot_volt->legend, {curve}, main_plot_style);
    apply_curve_style(curve);
}

void MainWindow::show_results_line()
{
    const results_values r = std::exchange(session.newest_results, results_values{});
    if (r.kind == results_values::line::none)
        return;  // no frame since the last time
    if (QListWidgetItem* line = ui->results_bar->item(0))
        line->setText(results_text(r, ui));
}

void MainWindow::on_results_bar_itemClicked(QListWidgetItem* item)
{
    if (item)
        item->setSelected(false);
}
