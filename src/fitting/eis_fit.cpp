// The fit window's construction, its plots' common set-up, the hand-over of
// the experiment with the copying of its curves, and closing.

#include "fitting/eis_fit.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>

#include <qcustomplot.h>

#include "fitting/fit_engine.h"
#include "plots/curve_rewrite.h"
#include "plots/plot_appearance.h"
#include "plots/plot_commands.h"
#include "plots/plot_state.h"
#include "plots/plot_units.h"
#include "store/store_state.h"
#include "widgets/widget_scaling.h"
#include "ui_eis_fit.h"

namespace {

QCPCurve* make_simulation_curve(QCustomPlot* plot)
{
    auto* curve = new QCPCurve(plot->xAxis, plot->yAxis);
    curve->setName(QStringLiteral("Simulation"));
    curve->setPen(QPen(QBrush(Qt::red, Qt::SolidPattern), 2.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone, 6));
    curve->setLineStyle(QCPCurve::lsLine);
    return curve;
}

// Copies the scale type, label, fonts and range of one axis onto another. A logarithmic ticker is
// installed only when the target lacks one. The range is set after the scale type, so a log target
// takes the copied range as it is.
void copy_axis_look(const QCPAxis* from, QCPAxis* to)
{
    to->setScaleType(from->scaleType());
    // A logarithmic axis needs tick positions in decades to stay readable.
    if (from->scaleType() == QCPAxis::stLogarithmic && !to->ticker().dynamicCast<QCPAxisTickerLog>())
        to->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    to->setLabel(from->label());
    to->setLabelFont(from->labelFont());
    to->setTickLabelFont(from->tickLabelFont());
    to->setRange(from->range());
}

// Copies grid and sub-grid visibility and pens from one axis to another.
void copy_grid_look(const QCPAxis* from, QCPAxis* to)
{
    to->grid()->setVisible(from->grid()->visible());
    to->grid()->setPen(from->grid()->pen());
    to->grid()->setSubGridVisible(from->grid()->subGridVisible());
    to->grid()->setSubGridPen(from->grid()->subGridPen());
}

// A measured curve styled, its plot's axes titled and made logarithmic where
// asked (the others keep their scale type), and the axes fitted to the data.
void show_measured_curve(QCPCurve* curve, const QColor& colour, QCPCurve::LineStyle line, const QString& x_title,
                         const QString& y_title, bool x_log, bool y_log)
{
    // A null curve leaves its plot untouched.
    if (!curve)
        return;
    curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 6));
    curve->setLineStyle(line);
    curve->setPen(QPen(QBrush(colour, Qt::SolidPattern), 2));
    QCustomPlot* plot = curve->parentPlot();
    // False only leaves the current scale type in place; it never switches an axis back to linear.
    if (x_log)
        plot->xAxis->setScaleType(QCPAxis::stLogarithmic);
    if (y_log)
        plot->yAxis->setScaleType(QCPAxis::stLogarithmic);
    plot->xAxis->setLabel(x_title);
    plot->yAxis->setLabel(y_title);
    // With false, every plottable of the plot counts, including hidden ones, so the simulation
    // curve's data widen the range too.
    plot->rescaleAxes(false);
}

}  // namespace

eis_fit::eis_fit(QWidget* parent) : QWidget(parent), ui(new Ui::eis_fit)
{
    // The window always owns itself: every caller lets it go on close.
    setAttribute(Qt::WA_DeleteOnClose);
    // The form must be built before any ui-> member is used below.
    ui->setupUi(this);

    // Closing a fit window forces the arrow cursor; opening the next one
    // gives the cursor back.
    QGuiApplication::restoreOverrideCursor();

    // Each plot gets its own simulation curve. The plot owns it, because the curve is created on
    // that plot's axes.
    sim_curve_nyquist = make_simulation_curve(ui->nyquist_plot);
    sim_curve_amp = make_simulation_curve(ui->plot_amp);
    sim_curve_phase = make_simulation_curve(ui->plot_phase);

    ui->selected_circuit->setStyleSheet(QStringLiteral("image: url(:/new/prefix1/figures/resistor.png);"));
    ui->res->setStyleSheet(QStringLiteral("QFrame{ border: 3px solid red; background-color: rgb(255, 255, 255);}"));
    ui->stackedWidget->setCurrentIndex(0);

    // The circuit area and the seven circuit frames send their events to eventFilter first.
    for (QWidget* w : {static_cast<QWidget*>(ui->circuit_area), static_cast<QWidget*>(ui->res),
                       static_cast<QWidget*>(ui->cap), static_cast<QWidget*>(ui->rc),
                       static_cast<QWidget*>(ui->rq), static_cast<QWidget*>(ui->randl),
                       static_cast<QWidget*>(ui->randl_2), static_cast<QWidget*>(ui->randles)})
        w->installEventFilter(this);

    // Gives the three plots the same look and the same three mouse slots, so those slots handle
    // events from every plot.
    setup_fit_plot(this, ui->nyquist_plot);
    setup_fit_plot(this, ui->plot_amp);
    setup_fit_plot(this, ui->plot_phase);

    ui->eis_stack_widget->setCurrentIndex(0);

    // Zero selects the first circuit picture; the valid range is 0 to 6.
    legend_dragging = false;
    fit_circuit_index = 0;
    fit_to_screen(this);
}

// Only ui needs deleting: the widgets it built are children of this window and go with it.
eis_fit::~eis_fit()
{
    delete ui;
}

// These string-based connections are only checked at run time. Renaming one of these slots makes
// the connection fail with a warning, not a build error.
void setup_fit_plot(eis_fit* window, QCustomPlot* plot)
{
    plots::set_up_plot_look(plot);
    QObject::connect(plot, SIGNAL(mouseMove(QMouseEvent*)), window, SLOT(mouseMoveSignal(QMouseEvent*)));
    QObject::connect(plot, SIGNAL(mousePress(QMouseEvent*)), window, SLOT(mousePressSignal(QMouseEvent*)));
    QObject::connect(plot, SIGNAL(mouseRelease(QMouseEvent*)), window, SLOT(mouseReleaseSignal(QMouseEvent*)));
}

QCPCurve* copy_experiment_curve(QCPCurve* source, QCustomPlot* target)
{
    if (!source || !target)
        return nullptr;

    auto* curve = new QCPCurve(target->xAxis, target->yAxis);
    // The points are copied into the new curve's own container, so later edits to the main
    // window's curve do not reach it.
    curve->data()->set(*source->data());

    // Keeps the source's pen width and style and its scatter shape; only the colour becomes blue.
    QPen pen = source->pen();
    pen.setColor(Qt::blue);
    curve->setPen(pen);
    QCPScatterStyle scatter = source->scatterStyle();
    scatter.setPen(QPen(QColor(Qt::blue)));
    scatter.setBrush(QBrush(Qt::blue, Qt::SolidPattern));
    curve->setScatterStyle(scatter);
    curve->setLineStyle(source->lineStyle());
    curve->setName(source->name());

    // Without a parent plot there is no look to copy, so the curve returns with the target's own
    // axes, legend and grid.
    QCustomPlot* origin = source->parentPlot();
    if (!origin)
        return curve;

    copy_axis_look(origin->xAxis, target->xAxis);
    copy_axis_look(origin->yAxis, target->yAxis);

    QCPLegend* legend = target->legend;
    legend->setVisible(true);
    legend->setFont(origin->legend->font());
    legend->setBrush(origin->legend->brush());
    legend->setBorderPen(origin->legend->borderPen());
    // Fixed margins and spacing replace whatever the source legend used.
    legend->setMargins(QMargins(2, 2, 2, 2));
    legend->setRowSpacing(2);
    legend->setColumnSpacing(2);
    legend->setIconTextPadding(3);

    plots::apply_legend_labels(legend, {curve}, main_plot_style);

    // Lifts the legend's size limits (16777215 is Qt's largest widget size), so only the inset
    // layout decides its size.
    legend->setMinimumSize(0, 0);
    legend->setMaximumSize(16777215, 16777215);
    // This default font at 12 points replaces the source legend's font copied above.
    QFont legend_font;
    legend_font.setPointSize(12);
    legend->setFont(legend_font);

    // Inset 0 is the legend. Alignment puts it in the top-right corner. The rectangle, in
    // fractions of the axis rectangle (2 % from the left and top, 20 % wide, 10 % high), applies
    // under free placement.
    QCPLayoutInset* insets = target->axisRect()->insetLayout();
    insets->setInsetAlignment(0, Qt::AlignRight | Qt::AlignTop);
    insets->setInsetRect(0, QRectF(0.02, 0.02, 0.2, 0.1));

    target->setBackground(origin->background());
    target->axisRect()->setBackground(origin->axisRect()->background());

    copy_grid_look(origin->xAxis, target->xAxis);
    copy_grid_look(origin->yAxis, target->yAxis);
    return curve;
}

void eis_fit::receiveExperiment(int row)
{
    // The row is stored even when out of range. The tracking state is cleared first, so an invalid
    // row leaves the window with no experiment identified.
    fit_selected_row = row;
    experiment_tracked = false;
    experiment_curve.clear();
    if (row < 0 || row >= eis_records.size())
        return;

    const eis_record& record = eis_records[row];
    // experiment_curve is a QPointer: it becomes null if the main window deletes that curve, so
    // later code can tell the experiment is gone even after rows shift.
    if (record.nyquist_curve) {
        experiment_curve = record.nyquist_curve;
        experiment_tracked = true;
    }

    // A record without one of its curves gives a null copy; the label steps below are skipped for
    // it.
    QCPCurve* nyquist = copy_experiment_curve(record.nyquist_curve, ui->nyquist_plot);
    QCPCurve* magnitude = copy_experiment_curve(record.magnitude_curve, ui->plot_amp);
    QCPCurve* phase = copy_experiment_curve(record.phase_curve, ui->plot_phase);

    // The main window may show its curves in other units; the window works
    // in ohm and hertz throughout (simulation, centring), so the copies carry
    // the stored values and their axis titles say so.
    // Curves of the window hold the stored values (ohm, Hz, degrees) whatever
    // unit the main window shows, so the copy is rebuilt from the record.
    const auto stored = [](double value) { return value; };
    // With identity conversions the copies hold the record's stored values. For example, a real
    // part stored as 1500 ohm stays 1500, even if the main window shows 1.5 kOhm.
    plots::set_points(nyquist, record.z_real, record.neg_z_imag, stored, stored);
    plots::set_points(magnitude, record.frequency, record.z_magnitude, stored, stored);
    plots::set_points(phase, record.frequency, record.phase, stored, stored);
    if (nyquist) {
        ui->nyquist_plot->xAxis->setLabel(plots::axis_label(plots::unit_box::nyquist_x, QStringLiteral("Ohm")));
        ui->nyquist_plot->yAxis->setLabel(plots::axis_label(plots::unit_box::nyquist_y, QStringLiteral("Ohm")));
    }
    if (magnitude) {
        ui->plot_amp->xAxis->setLabel(plots::axis_label(plots::unit_box::bode_x, QStringLiteral("Hz")));
        ui->plot_amp->yAxis->setLabel(plots::axis_label(plots::unit_box::bode_y, QStringLiteral("Ohm")));
    }
    // Only the phase plot's x axis is relabelled; its y axis keeps the title copied from the main
    // window.
    if (phase)
        ui->plot_phase->xAxis->setLabel(plots::axis_label(plots::unit_box::bode_x, QStringLiteral("Hz")));

    // Runs after every copy is filled, so the plots are fitted to the stored values and not to the
    // main window's units.
    center_plot_clicked();
}

void eis_fit::on_sim_button_2_clicked()
{
    // Because of WA_DeleteOnClose, closing also deletes the window.
    close();
}

void eis_fit::closeEvent(QCloseEvent* event)
{
    // Override cursors stack. This push is undone by the restoreOverrideCursor in the next
    // window's constructor.
    QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    QWidget::closeEvent(event);
}

// The :: qualifier calls the engine's free function rather than this member. The ranked scores it
// returns are dropped; only its log output remains.
void eis_fit::fit_all_models()
{
    ::fit_all_models(fit_points);
}

void eis_fit::nyquist_plot(QCPCurve* curve)
{
    // Nyquist axes keep their scale type and the points stay unjoined.
    show_measured_curve(curve, Qt::blue, QCPCurve::lsNone, QStringLiteral("Z' (Real) [\u03a9]"),
                        QStringLiteral("-Z'' (Imaginary) [\u03a9]"), false, false);
}

void eis_fit::plot_phase(QCPCurve* curve)
{
    // Log frequency axis and linear phase.
    show_measured_curve(curve, Qt::green, QCPCurve::lsLine, QStringLiteral("Frequency [Hz]"),
                        QStringLiteral("Phase [\u00b0]"), true, false);
}

void eis_fit::plot_amp(QCPCurve* curve)
{
    // Both axes logarithmic, the usual Bode magnitude view.
    show_measured_curve(curve, Qt::red, QCPCurve::lsLine, QStringLiteral("Frequency [Hz]"),
                        QStringLiteral("|Z| [\u03a9]"), true, true);
}

void eis_fit::set_axis_grid(QCPAxis* axis, bool hidden)
{
    // The flag is inverted: hidden true means the grid is not shown.
    plots::show_axis_grid(axis, !hidden);
}
