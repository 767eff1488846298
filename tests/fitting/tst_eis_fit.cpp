// The fit window: its start state and form, the queued hand-over of an
// experiment with the copies of its curves, picking circuits, Fit with the
// fitted values in their units, Simulate from the fields, closing, and
// several windows side by side.

#include "common/test_main.h"
#include "common/test_support.h"
#include "eis_fit_fixture.h"
#include "fitting/eis_fit.h"
#include "measured_impedance.h"
#include "ui_eis_fit.h"

#include <QtTest>
#include <map>

using namespace fit_window_test;

using doubles = QList<double>;
using ints = QList<int>;

// Drives the EIS fit window through its form and private members, using experiments that the
// fixture builds from synthetic or measured impedance. Each test starts from fresh main_plots made
// in init and adds experiments with add_experiment. It opens a window that receives one row, then
// presses circuit frames and clicks Fit, Simulate or Cancel. It checks spin boxes, unit combos,
// the status line and the three simulation curves. Windows are tracked through QPointer so cleanup
// deletes only live ones, and cleanup also resets the plots, main_plot_style and override cursors
// so no test inherits another's state.
class tst_eis_fit : public QObject {
    Q_OBJECT

    static Ui::eis_fit* form(eis_fit* w) { return w->ui; }
    // Row of the experiment the window works on: -1 until one is received. The out-of-range test
    // shows a row that names no record is still stored as given.
    static int row(eis_fit* w) { return w->fit_selected_row; }
    // Index of the picked circuit, which also selects the page of the stacked widget: 0 res, 1
    // cap, 2 rc, 3 randles, 4 rq, 5 randl, 6 randl_2, as picking_a_circuit_data lists them.
    static int circuit(eis_fit* w) { return w->fit_circuit_index; }
    // The three simulation curves are plottable 0 of their plots. Fit and Simulate fill them with
    // one point per frequency, and circuits that cannot be fitted empty them.
    static QCPCurve* sim_nyquist(eis_fit* w) { return w->sim_curve_nyquist; }
    static QCPCurve* sim_amp(eis_fit* w) { return w->sim_curve_amp; }
    static QCPCurve* sim_phase(eis_fit* w) { return w->sim_curve_phase; }
    // Calls the window's event filter directly, so a test learns whether a mouse event on a frame
    // is consumed without going through the event system.
    static bool filter(eis_fit* w, QObject* o, QEvent* e) { return w->eventFilter(o, e); }

    // A shown window that has received row.
    eis_fit* open_window(int experiment_row)
    {
        // Created without a parent; the caller appends it to windows so cleanup deletes it.
        auto* w = new eis_fit;
        w->show();
        // Called directly rather than queued, so the copies of the experiment's curves exist as
        // soon as this returns.
        w->receiveExperiment(experiment_row);
        return w;
    }

    // Sends a real left press to the frame, which reaches the window's event filter as a user
    // click would; the window argument is not needed for that.
    static void pick(eis_fit* w, QWidget* frame) { QTest::mousePress(frame, Qt::LeftButton); Q_UNUSED(w); }

private slots:
    // Runs before each test: clears override cursors and builds fresh main plots.
    void init();
    // Runs after each test: deletes surviving windows and restores the global style and cursor
    // state.
    void cleanup();

    void start_state();
    void circuit_frames_data();
    void circuit_frames();
    void parameter_fields_data();
    void parameter_fields();
    void experiment_arrives_by_queued_call();
    void copies_take_the_main_plots_look();
    void copies_hold_stored_values_whatever_unit_the_main_window_shows();
    void legend_text_colour_from_curve_and_hidden_symbols();
    void repeated_hand_over_adds_copies();
    void out_of_range_row_copies_nothing_and_blocks_fit_and_simulate();
    void record_without_frequencies_is_refused();
    void picking_a_circuit_data();
    void picking_a_circuit();
    void other_buttons_and_the_preview_area_are_not_consumed();
    void fit_writes_the_fitted_values_in_their_units_data();
    void fit_writes_the_fitted_values_in_their_units();
    void fit_says_how_it_ended_data();
    void fit_says_how_it_ended();
    void fit_without_usable_points_writes_nothing();
    void fit_copes_with_lists_of_unequal_length();
    void pictures_that_cannot_be_fitted_empty_the_simulation_data();
    void pictures_that_cannot_be_fitted_empty_the_simulation();
    void simulate_with_default_fields_lies_at_the_origin();
    void simulate_reads_the_unit_boxes_data();
    void simulate_reads_the_unit_boxes();
    void simulate_randles_from_the_fields();
    void simulate_after_fit_redraws_the_fitted_curve();
    void fit_follows_its_experiment_after_earlier_rows_are_removed();
    void fit_refuses_once_its_experiment_is_removed();
    void cancel_closes_and_forces_the_arrow_cursor_until_the_next_window();
    void two_windows_are_independent();
    void missing_curve_leaves_only_its_plot_empty();
    void fit_all_models_ranks_without_touching_the_window();
    void curve_preparation_functions_data();
    void curve_preparation_functions();
    void axis_grid_function();

private:
    // Rebuilt for each test in init. add_experiment and remove_experiment work on it, and its
    // plots and curves are what a window copies at the hand-over.
    std::unique_ptr<main_plots> plots;
    // Held through QPointer because a closed window deletes itself and the pointer then reads
    // null.
    QList<QPointer<eis_fit>> windows;
};

void tst_eis_fit::init()
{
    // Cancel leaves an arrow override cursor set, so it is cleared here and start states see none.
    drop_override_cursors();
    plots = std::make_unique<main_plots>();
}

void tst_eis_fit::cleanup()
{
    // Windows that deleted themselves are null here, and deleting a null pointer does nothing.
    for (const QPointer<eis_fit>& w : windows)
        delete w.data();
    windows.clear();
    plots.reset();
    // Tests that change the global legend style depend on this reset so that later tests see the
    // default.
    main_plot_style = plot_info();
    drop_override_cursors();
}

void tst_eis_fit::start_state()
{
    // Never shown and never given an experiment, so this checks only the state the constructor
    // sets.
    auto* w = new eis_fit;
    windows << w;
    Ui::eis_fit* ui = form(w);
    QCOMPARE(w->windowTitle(), QString("EIS Fit-Ondravela Studio"));
    // Equal minimum and maximum sizes fix the window at 1183 by 686.
    QCOMPARE(w->minimumSize(), QSize(1183, 686));
    QCOMPARE(w->maximumSize(), QSize(1183, 686));
    // Delete-on-close is what lets Cancel and close() destroy the window, which the cancel and
    // two-window tests wait for.
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!w->windowIcon().isNull());
    // No experiment has been received yet.
    QCOMPARE(row(w), -1);
    // Circuit 0 is the resistor: it is shown in the preview, outlined in red, and its fields are
    // on page 0.
    QCOMPARE(circuit(w), 0);
    QCOMPARE(ui->selected_circuit->styleSheet(), QString("image: url(:/new/prefix1/figures/resistor.png);"));
    QCOMPARE(ui->selected_circuit->geometry(), QRect(30, 50, 111, 61));
    // Style sheets are compared as literal strings, so a change in spacing alone fails these
    // checks.
    QCOMPARE(ui->res->styleSheet(), QString("QFrame{ border: 3px solid red; background-color: rgb(255, 255, 255);}"));
    QCOMPARE(ui->cap->styleSheet(), QString("background-color: rgb(255, 255, 255);"));
    QCOMPARE(ui->stackedWidget->currentIndex(), 0);
    QCOMPARE(ui->eis_stack_widget->currentIndex(), 0);
    QCOMPARE(ui->fit_button->text(), QString("Fit"));
    QCOMPARE(ui->sim_button->text(), QString("Simulate"));
    QCOMPARE(ui->sim_button_2->text(), QString("Cancel"));

    // The same setup holds for the Nyquist, magnitude and phase plots. Each starts with only its
    // empty simulation curve, and copies received later are appended after it.
    for (QCustomPlot* p : {ui->nyquist_plot, ui->plot_amp, ui->plot_phase}) {
        QCOMPARE(p->plottableCount(), 1);
        auto* sim = qobject_cast<QCPCurve*>(p->plottable(0));
        QVERIFY(sim);
        QCOMPARE(sim->name(), QString("Simulation"));
        QCOMPARE(sim->dataCount(), 0);
        QCOMPARE(sim->pen().color(), QColor(Qt::red));
        QCOMPARE(sim->pen().style(), Qt::DashLine);
        QCOMPARE(sim->pen().widthF(), 2.0);
        QCOMPARE(sim->scatterStyle().shape(), QCPScatterStyle::ssNone);
        QCOMPARE(sim->lineStyle(), QCPCurve::lsLine);
        QVERIFY(p->legend->visible());
        QVERIFY(p->legend->hasItemWithPlottable(sim));
        QCOMPARE(p->contextMenuPolicy(), Qt::CustomContextMenu);
        // Drag and zoom are allowed in both directions; rectangle selection is off.
        QCOMPARE(p->interactions(), QCP::iRangeDrag | QCP::iRangeZoom);
        QCOMPARE(p->axisRect()->rangeDrag(), Qt::Horizontal | Qt::Vertical);
        QCOMPARE(p->selectionRectMode(), QCP::srmNone);
        QCOMPARE(p->cursor().shape(), Qt::OpenHandCursor);
        QCOMPARE(p->xAxis->grid()->pen().style(), Qt::NoPen);
        QCOMPARE(p->yAxis->basePen().widthF(), 2.5);
        QCOMPARE(p->xAxis->tickLabelFont().pointSize(), 16);
        QCOMPARE(p->xAxis->labelFont().pointSize(), 18);
        QCOMPARE(p->xAxis->labelFont().weight(), QFont::Bold);
        // Free placement lets the legend be placed by a fractional rectangle;
        // copies_take_the_main_plots_look checks that rectangle.
        QCOMPARE(p->axisRect()->insetLayout()->insetPlacement(0), QCPLayoutInset::ipFree);
    }
    QCOMPARE(form(w)->plot_amp->parentWidget(), form(w)->page_10);
    QCOMPARE(form(w)->nyquist_plot->parentWidget(), form(w)->page_9);
}

void tst_eis_fit::circuit_frames_data()
{
    // Columns: frame object name, the picture widget inside it, its image file, and the picture's
    // maximum height.
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("max_height");

    QTest::newRow("0") << "res" << "widget" << "resistor.png" << 30;
    QTest::newRow("1") << "cap" << "widget_2" << "capacitor.png" << 45;
    QTest::newRow("2") << "rc" << "widget_3" << "rc.png" << 65;
    QTest::newRow("3") << "randles" << "widget_7" << "randles.png" << 55;
    // 16777215 is Qt's QWIDGETSIZE_MAX, so these pictures have no height cap.
    QTest::newRow("4") << "rq" << "widget_4" << "rq.png" << 16777215;
    QTest::newRow("5") << "randl" << "widget_5" << "randles_warburg_cpe.png" << 16777215;
    QTest::newRow("6") << "randl_2" << "widget_6" << "randles_warburg.png" << 16777215;
}

void tst_eis_fit::circuit_frames()
{
    QFETCH(QString, frame);
    QFETCH(QString, picture);
    QFETCH(QString, file);
    QFETCH(int, max_height);
    // Only frames are built here; nothing is picked and the window is never shown.
    auto* w = new eis_fit;
    windows << w;
    auto* f = w->findChild<QFrame*>(frame);
    QVERIFY(f);
    // Every frame sits in the scroll area's contents and is fixed at 131 by 81.
    QCOMPARE(f->parentWidget(), form(w)->scrollAreaWidgetContents_2);
    QCOMPARE(f->minimumSize(), QSize(131, 81));
    QCOMPARE(f->maximumSize(), QSize(131, 81));
    auto* p = f->findChild<QWidget*>(picture);
    QVERIFY(p);
    // The picture's style sheet must begin with the image URL; anything after it is not checked.
    QVERIFY(p->styleSheet().startsWith("image: url(:/new/prefix1/figures/" + file + ");"));
    QCOMPARE(p->maximumHeight(), max_height);
    // Checks that the image is in the resources, not only named in the style sheet.
    QVERIFY2(QFile::exists(":/new/prefix1/figures/" + file), qPrintable(file));
}

void tst_eis_fit::parameter_fields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("combo");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("current");

    // Index 1 of ohm is Ohm and index 0 of farad is pF, which are the defaults the current column
    // expects.
    const QStringList ohm{"mOhm", "Ohm", "kOhm", "Mohm"};
    const QStringList farad{"pF", "nF", "uF"};
    // The resistor and capacitor pages keep two decimals and stop at 99.99; every other page keeps
    // three decimals and stops at 1000.
    QTest::newRow("res_r1") << "res_r1" << "comboBox" << 0 << 2 << 99.99 << false << ohm << 1;
    QTest::newRow("cap_c1") << "cap_c1" << "comboBox_13" << 1 << 2 << 99.99 << false << farad << 0;
    QTest::newRow("rc_r1") << "rc_r1" << "rc_r_box" << 2 << 3 << 1000.0 << true << ohm << 1;
    QTest::newRow("rc_c1") << "rc_c1" << "rc_c_box" << 2 << 3 << 1000.0 << false << farad << 0;
    QTest::newRow("randles_r1") << "randles_r1" << "randles_r1_box" << 3 << 3 << 1000.0 << true << ohm << 1;
    QTest::newRow("randles_r2") << "randles_r2" << "randles_r2_box" << 3 << 3 << 1000.0 << true << ohm << 1;
    QTest::newRow("randles_c1") << "randles_c1" << "randles_c1_box" << 3 << 3 << 1000.0 << false << farad << 0;
    QTest::newRow("rc_r1_2") << "rc_r1_2" << "rc_r_box_2" << 4 << 3 << 1000.0 << true << ohm << 1;
    QTest::newRow("rc_c1_2") << "rc_c1_2" << "rc_c_box_2" << 4 << 3 << 1000.0 << false << farad << 0;
    QTest::newRow("randles_cpe_r1") << "randles_cpe_r1" << "randles_cpe_r1_box" << 5 << 3 << 1000.0 << true << ohm << 1;
    QTest::newRow("randles_cpe_r2") << "randles_cpe_r2" << "randles_cpe_r2_box" << 5 << 3 << 1000.0 << true << ohm << 1;
    QTest::newRow("randles_cpe_w1") << "randles_cpe_w1" << "randles_cpe_w1_box" << 5 << 3 << 1000.0 << false << farad << 0;
    QTest::newRow("randles_cpe_q1") << "randles_cpe_q1" << "randles_cpe_q1_box" << 5 << 3 << 1000.0 << false << farad << 0;
    // randles_cpe_n has no unit box. The empty combo name makes the test stop after the spin box
    // checks, so -1 is never compared.
    QTest::newRow("randles_cpe_n") << "randles_cpe_n" << "" << 5 << 3 << 1000.0 << false << QStringList() << -1;
    QTest::newRow("randles_warbug_r1") << "randles_warbug_r1" << "randles_warbug_r1_box" << 6 << 3 << 1000.0 << true << ohm << 1;
    QTest::newRow("randles_warbug_r2") << "randles_warbug_r2" << "randles_warbug_r2_box" << 6 << 3 << 1000.0 << true << ohm << 1;
    QTest::newRow("randles_warbug_w1") << "randles_warbug_w1" << "randles_warbug_w1_box" << 6 << 3 << 1000.0 << false << farad << 0;
    QTest::newRow("randles_warbug_c1") << "randles_warbug_c1" << "randles_warbug_c1_box" << 6 << 3 << 1000.0 << false << farad << 0;
}

void tst_eis_fit::parameter_fields()
{
    QFETCH(QString, field);
    QFETCH(QString, combo);
    QFETCH(int, page);
    QFETCH(int, decimals);
    QFETCH(double, maximum);
    QFETCH(bool, english);
    QFETCH(QStringList, items);
    QFETCH(int, current);
    auto* w = new eis_fit;
    windows << w;
    auto* box = w->findChild<QDoubleSpinBox*>(field);
    QVERIFY(box);
    // The field must sit on its circuit's page of the stacked widget, so it is shown only when
    // that circuit is picked.
    QVERIFY(form(w)->stackedWidget->widget(page)->isAncestorOf(box));
    QCOMPARE(box->decimals(), decimals);
    QCOMPARE(box->maximum(), maximum);
    QCOMPARE(box->minimum(), 0.0);
    QCOMPARE(box->value(), 0.0);
    QVERIFY(box->minimumWidth() >= 100 && box->minimumHeight() >= 26);
    // The locale is pinned only for the rows marked english; for the others it is not checked.
    if (english)
        QCOMPARE(box->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    if (combo.isEmpty())
        return;
    auto* units = w->findChild<QComboBox*>(combo);
    QVERIFY(units);
    QStringList texts;
    for (int i = 0; i < units->count(); ++i)
        texts << units->itemText(i);
    QCOMPARE(texts, items);
    QCOMPARE(units->currentIndex(), current);
}

void tst_eis_fit::experiment_arrives_by_queued_call()
{
    // wide_sweep gives 91 frequencies from 1e-3 to 1e6 Hz, as the count and axis checks below
    // show. The impedance is Randles with R1 20, R2 500 and C 2e-6.
    const int r = add_experiment(*plots, "Experiment", wide_sweep(), [](double f) { return z_randles(f, 20, 500, 2e-6); });
    auto* w = new eis_fit;
    windows << w;
    w->show();
    // invokeMethod returns false if no invokable receiveExperiment(int) exists. With a queued
    // connection the call is only posted.
    QVERIFY(QMetaObject::invokeMethod(w, "receiveExperiment", Qt::QueuedConnection, Q_ARG(int, r)));
    // Nothing before the event loop has run.
    QCOMPARE(row(w), -1);
    QCOMPARE(form(w)->nyquist_plot->plottableCount(), 1);
    // QTRY_COMPARE runs the event loop until the posted call has added the copy.
    QTRY_COMPARE(form(w)->nyquist_plot->plottableCount(), 2);
    QCOMPARE(row(w), r);
    QCOMPARE(form(w)->plot_amp->plottableCount(), 2);
    QCOMPARE(form(w)->plot_phase->plottableCount(), 2);
    // The simulation curve comes first, the copy after it.
    QCOMPARE(form(w)->nyquist_plot->plottable(0)->name(), QString("Simulation"));
    auto* copy = qobject_cast<QCPCurve*>(form(w)->nyquist_plot->plottable(1));
    QVERIFY(copy);
    QCOMPARE(copy->name(), QString("Experiment"));
    // One point per frequency of the sweep.
    QCOMPARE(copy->dataCount(), 91);

    // Centred on the experiment: a square Nyquist window around Z'.
    const eis_record& rec = eis_records[r];
    // Bounds of the record's own Z' and -Z'' values, from which the expected Nyquist range is
    // built.
    const double zr_min = *std::min_element(rec.z_real.begin(), rec.z_real.end());
    const double zr_max = *std::max_element(rec.z_real.begin(), rec.z_real.end());
    const double zi_min = *std::min_element(rec.neg_z_imag.begin(), rec.neg_z_imag.end());
    const double zi_max = *std::max_element(rec.neg_z_imag.begin(), rec.neg_z_imag.end());
    // H is the larger of the two spans and J is a 1% margin. For example, Z' from 20 to 520 and
    // -Z'' from 0 to 250 give H 500, J 5 and c 270, so x runs from 15 to 525 and y from -5 to 510.
    const double H = std::max(zr_max - zr_min, zi_max - zi_min), J = 0.01 * H, c = (zr_max + zr_min) / 2;
    ONDV_COMPARE_FUZZY(form(w)->nyquist_plot->xAxis->range().lower, c - (H / 2 + J), 1e-12);
    ONDV_COMPARE_FUZZY(form(w)->nyquist_plot->xAxis->range().upper, c + (H / 2 + J), 1e-12);
    ONDV_COMPARE_FUZZY(form(w)->nyquist_plot->yAxis->range().lower, zi_min - J, 1e-9);
    ONDV_COMPARE_FUZZY(form(w)->nyquist_plot->yAxis->range().upper, zi_min + H + 2 * J, 1e-12);
    // Frequency on a log axis: 2 % of the nine decades on either side.
    ONDV_COMPARE_FUZZY(form(w)->plot_amp->xAxis->range().lower, std::pow(10.0, -3 - 0.18), 1e-9);
    ONDV_COMPARE_FUZZY(form(w)->plot_amp->xAxis->range().upper, std::pow(10.0, 6 + 0.18), 1e-9);
}

void tst_eis_fit::copies_take_the_main_plots_look()
{
    // Set on the main EIS plot before the window opens, so the hand-over can be seen taking over
    // grid visibility, sub-grid pen, label font and background.
    plots->eis->xAxis->grid()->setVisible(true);
    plots->eis->xAxis->grid()->setSubGridVisible(true);
    plots->eis->xAxis->grid()->setSubGridPen(QPen(Qt::magenta));
    plots->eis->yAxis->grid()->setVisible(false);
    plots->eis->xAxis->setLabelFont(QFont("Arial", 11));
    QPixmap background(4, 4);
    background.fill(Qt::yellow);
    plots->eis->setBackground(background);
    // Plain R||C with R 100 and C 1e-6.
    const int r = add_experiment(*plots, "Cell A", wide_sweep(), [](double f) { return z_rc_parallel(f, 100, 1e-6); });
    eis_fit* w = open_window(r);
    windows << w;

    Ui::eis_fit* ui = form(w);
    auto* copy = qobject_cast<QCPCurve*>(ui->nyquist_plot->plottable(1));
    QVERIFY(copy);
    // The copy's look is pinned exactly: a blue 3 px dash-dot pen and 9 px blue filled diamonds
    // joined by lines.
    QCOMPARE(copy->pen().color(), QColor(Qt::blue));
    QCOMPARE(copy->pen().style(), Qt::DashDotLine);
    QCOMPARE(copy->pen().widthF(), 3.0);
    QCOMPARE(copy->scatterStyle().shape(), QCPScatterStyle::ssDiamond);
    QCOMPARE(copy->scatterStyle().size(), 9.0);
    QCOMPARE(copy->scatterStyle().pen().color(), QColor(Qt::blue));
    QCOMPARE(copy->scatterStyle().brush().color(), QColor(Qt::blue));
    QCOMPARE(copy->lineStyle(), QCPCurve::lsLine);
    QVERIFY(ui->nyquist_plot->legend->hasItemWithPlottable(copy));

    // The axis labels are the window's own Ohm and Degree labels, while the label font (Arial 11,
    // set above) follows the main plot.
    QCOMPARE(ui->nyquist_plot->xAxis->label(), QString("Z' (Ohm)"));
    QCOMPARE(ui->nyquist_plot->yAxis->label(), QString("-Z\" (Ohm)"));
    QCOMPARE(ui->nyquist_plot->xAxis->labelFont().pointSize(), 11);
    QCOMPARE(ui->plot_phase->yAxis->label(), QString("Phase (Degree)"));
    // Magnitude is log-log and phase is log-linear, and the frequency axis uses a log ticker.
    QCOMPARE(ui->plot_amp->xAxis->scaleType(), QCPAxis::stLogarithmic);
    QCOMPARE(ui->plot_amp->yAxis->scaleType(), QCPAxis::stLogarithmic);
    QCOMPARE(ui->plot_phase->xAxis->scaleType(), QCPAxis::stLogarithmic);
    QCOMPARE(ui->plot_phase->yAxis->scaleType(), QCPAxis::stLinear);
    QVERIFY(ui->plot_amp->xAxis->ticker().dynamicCast<QCPAxisTickerLog>());

    QVERIFY(ui->nyquist_plot->xAxis->grid()->visible());
    QVERIFY(ui->nyquist_plot->xAxis->grid()->subGridVisible());
    // Visibility and sub-grid pen follow the main plot, while the main grid pen is expected to be
    // dotted.
    QCOMPARE(ui->nyquist_plot->xAxis->grid()->pen().style(), Qt::DotLine);
    QCOMPARE(ui->nyquist_plot->xAxis->grid()->subGridPen().color(), QColor(Qt::magenta));
    QVERIFY(!ui->nyquist_plot->yAxis->grid()->visible());
    // The yellow pixmap set on the main plot becomes the Nyquist background.
    QCOMPARE(ui->nyquist_plot->background().toImage().pixelColor(0, 0), QColor(Qt::yellow));

    QCPLegend* legend = ui->nyquist_plot->legend;
    QVERIFY(legend->visible());
    // These legend values hold with main_plot_style at the default that cleanup restores.
    QCOMPARE(legend->brush().color(), QColor(250, 250, 200));
    QCOMPARE(legend->borderPen().color(), QColor(Qt::darkGreen));
    QCOMPARE(legend->font().pointSize(), 12);
    QCOMPARE(legend->margins(), QMargins(2, 2, 2, 2));
    QCOMPARE(legend->rowSpacing(), 2);
    QCOMPARE(legend->columnSpacing(), 2);
    QCOMPARE(legend->iconTextPadding(), 3);
    QCOMPARE(legend->iconSize(), QSize(49, 27));
    QCOMPARE(legend->textColor(), QColor(Qt::black));
    QCPLayoutInset* insets = ui->nyquist_plot->axisRect()->insetLayout();
    // The inset rectangle is in axis-rect fractions: 2% from the left and top, a fifth wide and a
    // tenth high.
    QCOMPARE(insets->insetRect(0), QRectF(0.02, 0.02, 0.2, 0.1));
    QCOMPARE(insets->insetPlacement(0), QCPLayoutInset::ipFree);
    QCOMPARE(insets->insetAlignment(0), Qt::AlignRight | Qt::AlignTop);
}

void tst_eis_fit::copies_hold_stored_values_whatever_unit_the_main_window_shows()
{
    // The main window shows kOhm: its curves hold a thousandth of the stored ohms.
    const int r = add_experiment(*plots, "kOhm view", wide_sweep(),
                                 [](double f) { return z_randles(f, 20, 5000, 2e-6); }, 1000.0);
    // The main plots are labelled in kOhm, but the copies below are expected in Ohm to match the
    // stored values.
    plots->eis->xAxis->setLabel("Z' (kOhm)");
    plots->amp->yAxis->setLabel("|Z| (kOhm)");
    eis_fit* w = open_window(r);
    windows << w;
    auto* nyquist = qobject_cast<QCPCurve*>(form(w)->nyquist_plot->plottable(1));
    auto* amp = qobject_cast<QCPCurve*>(form(w)->plot_amp->plottable(1));
    // Points are compared with the record, not the main curves. With scale 1000.0, a Z' of 5020
    // Ohm is drawn as 5.02 on the main plot but copied as 5020.
    const eis_record& rec = eis_records[r];
    auto n = nyquist->data()->constBegin();
    auto a = amp->data()->constBegin();
    // The loop walks the record and the two copies in step, so each copy has to hold the points in
    // frequency order.
    for (qsizetype i = 0; i < rec.frequency.size(); ++i, ++n, ++a) {
        QCOMPARE(n->key, rec.z_real[i]);
        QCOMPARE(n->value, rec.neg_z_imag[i]);
        QCOMPARE(a->key, rec.frequency[i]);
        QCOMPARE(a->value, rec.z_magnitude[i]);
    }
    QCOMPARE(form(w)->nyquist_plot->xAxis->label(), QString("Z' (Ohm)"));
    QCOMPARE(form(w)->plot_amp->yAxis->label(), QString("|Z| (Ohm)"));
}

void tst_eis_fit::legend_text_colour_from_curve_and_hidden_symbols()
{
    // All three flags live in the global main_plot_style, which cleanup restores.
    main_plot_style.legend_label_from_curve = true;
    main_plot_style.legend_symbols_shown = false;
    main_plot_style.legend_label_color = QColor(Qt::darkRed);
    const int r = add_experiment(*plots, "Coloured", wide_sweep(), [](double f) { return z_rc_parallel(f, 10, 1e-3); });
    eis_fit* w = open_window(r);
    windows << w;
    QCPLegend* legend = form(w)->nyquist_plot->legend;
    auto* copy = form(w)->nyquist_plot->plottable(1);
    auto* sim = form(w)->nyquist_plot->plottable(0);
    // With label colour taken from the curve, the copy's label takes its blue pen colour and the
    // simulation label stays black.
    QCOMPARE(legend->itemWithPlottable(copy)->textColor(), QColor(Qt::blue));
    QCOMPARE(legend->itemWithPlottable(sim)->textColor(), QColor(Qt::black));
    // Hidden symbols shrink the legend icons to zero size.
    QCOMPARE(legend->iconSize(), QSize(0, 0));

    main_plot_style.legend_label_from_curve = false;
    // A second hand-over applies the changed style. It also appends a second copy, which this test
    // does not check.
    w->receiveExperiment(r);
    // Without colour from the curve, the simulation label takes legend_label_color.
    QCOMPARE(legend->itemWithPlottable(sim)->textColor(), QColor(Qt::darkRed));
}

void tst_eis_fit::repeated_hand_over_adds_copies()
{
    const int r = add_experiment(*plots, "Twice", wide_sweep(), [](double f) { return z_rc_parallel(f, 10, 1e-3); });
    eis_fit* w = open_window(r);
    windows << w;
    // The second hand-over appends. Earlier copies are not replaced, and the simulation curve
    // stays at index 0.
    w->receiveExperiment(r);
    for (QCustomPlot* p : {form(w)->nyquist_plot, form(w)->plot_amp, form(w)->plot_phase}) {
        QCOMPARE(p->plottableCount(), 3);
        QCOMPARE(p->plottable(0)->name(), QString("Simulation"));
        QCOMPARE(p->plottable(1)->name(), QString("Twice"));
        QCOMPARE(p->plottable(2)->name(), QString("Twice"));
    }
}

void tst_eis_fit::out_of_range_row_copies_nothing_and_blocks_fit_and_simulate()
{
    // Only row 0 exists, so -1, 1 and 7 each name no record.
    add_experiment(*plots, "Only", wide_sweep(), [](double f) { return z_rc_parallel(f, 10, 1e-3); });
    for (int bad : {-1, 1, 7}) {
        eis_fit* w = open_window(bad);
        windows << w;
        // The bad row is stored as given, and only the simulation curve is present.
        QCOMPARE(row(w), bad);
        QCOMPARE(form(w)->nyquist_plot->plottableCount(), 1);
        // Picks R||C and puts 5 in R1, so the checks can show that neither button draws or writes
        // a field.
        pick(w, form(w)->rc);
        form(w)->rc_r1->setValue(5);
        // log_capture collects messages while it is in scope; each button logs the refusal once.
        fit_test::log_capture log;
        QTest::mouseClick(form(w)->fit_button, Qt::LeftButton);
        QTest::mouseClick(form(w)->sim_button, Qt::LeftButton);
        QCOMPARE(log.count("No valid experiment selected"), 2);
        QCOMPARE(sim_nyquist(w)->dataCount(), 0);
        QCOMPARE(form(w)->rc_r1->value(), 5.0);
    }
}

void tst_eis_fit::record_without_frequencies_is_refused()
{
    // The empty record becomes row 0 only because the record list is empty when each test starts.
    eis_records.append(eis_record{});
    eis_fit* w = open_window(0);
    windows << w;
    pick(w, form(w)->randles);
    fit_test::log_capture log;
    QTest::mouseClick(form(w)->fit_button, Qt::LeftButton);
    QTest::mouseClick(form(w)->sim_button, Qt::LeftButton);
    QCOMPARE(log.count("No frequency data available"), 2);
    // Each button logs the refusal once and nothing else, so exactly two messages are logged.
    QCOMPARE(log.messages.size(), 2);
}

void tst_eis_fit::picking_a_circuit_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("index");
    // The preview image can differ from the frame's own picture; for example, randl previews
    // randl.png but its frame shows randles_warburg_cpe.png.
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("res") << "res" << 0 << "resistor.png" << QRect(65, 55, 111, 61);
    QTest::newRow("cap") << "cap" << 1 << "capacitor.png" << QRect(65, 55, 111, 61);
    // The larger circuits get a 151 by 91 preview at (45, 40); the resistor, capacitor and Randles
    // get 111 by 61 at (65, 55).
    QTest::newRow("rc") << "rc" << 2 << "rc.png" << QRect(45, 40, 151, 91);
    QTest::newRow("randles") << "randles" << 3 << "randles.png" << QRect(65, 55, 111, 61);
    QTest::newRow("rq") << "rq" << 4 << "rq.png" << QRect(45, 40, 151, 91);
    QTest::newRow("randl") << "randl" << 5 << "randl.png" << QRect(45, 40, 151, 91);
    QTest::newRow("randl_2") << "randl_2" << 6 << "rand2.png" << QRect(45, 40, 151, 91);
}

void tst_eis_fit::picking_a_circuit()
{
    QFETCH(QString, frame);
    QFETCH(int, index);
    QFETCH(QString, preview);
    QFETCH(QRect, geometry);
    auto* w = new eis_fit;
    windows << w;
    w->show();
    auto* picked = w->findChild<QFrame*>(frame);
    // A left press at (5, 5) in frame coordinates, with the global position mapped to match.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), picked->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // true means the filter consumed the press and picked the circuit.
    QVERIFY(filter(w, picked, &press));
    QCOMPARE(circuit(w), index);
    QCOMPARE(form(w)->stackedWidget->currentIndex(), index);
    QCOMPARE(form(w)->selected_circuit->styleSheet(), "image: url(:/new/prefix1/figures/" + preview + ");");
    QCOMPARE(form(w)->selected_circuit->geometry(), geometry);
    QVERIFY(QFile::exists(":/new/prefix1/figures/" + preview));
    // Only the picked frame has the red 3 px border, and all the others have 1 px black. These
    // strings are compared literally too.
    for (const char* name : {"res", "cap", "rc", "randles", "rq", "randl", "randl_2"}) {
        const QString style = w->findChild<QFrame*>(name)->styleSheet();
        if (frame == name)
            QCOMPARE(style, QString("QFrame{ border: 3px solid red;background-color: rgb(255, 255, 255); }"));
        else
            QCOMPARE(style, QString("QFrame{ border: 1px solid black; background-color: rgb(255, 255, 255);}"));
    }
}

void tst_eis_fit::other_buttons_and_the_preview_area_are_not_consumed()
{
    auto* w = new eis_fit;
    windows << w;
    w->show();
    // A right-button press on a pickable frame.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    // Right presses are not consumed and pick nothing.
    QVERIFY(!filter(w, form(w)->rc, &right));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // Releases are not consumed either; picking happens only on a left press.
    QVERIFY(!filter(w, form(w)->rc, &release));
    QMouseEvent left(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    // The preview area is not a pickable frame, so a left press there is ignored.
    QVERIFY(!filter(w, form(w)->circuit_area, &left));
    // After the three events the state is still the constructor's: resistor, page 0, small
    // preview, and an unpicked rc frame.
    QCOMPARE(circuit(w), 0);
    QCOMPARE(form(w)->stackedWidget->currentIndex(), 0);
    QCOMPARE(form(w)->selected_circuit->geometry(), QRect(30, 50, 111, 61));
    QCOMPARE(form(w)->rc->styleSheet(), QString("background-color: rgb(255, 255, 255);"));
    // A real press through the event system picks.
    QTest::mousePress(form(w)->rc, Qt::LeftButton);
    // A real press through the event system reaches the filter and picks rc.
    QCOMPARE(circuit(w), 2);
}

void tst_eis_fit::fit_writes_the_fitted_values_in_their_units_data()
{
    QTest::addColumn<QString>("frame");
    // The model index passed to model_impedance can differ from the circuit index: rc is circuit 2
    // but model 0, randles is 3 but 1, and randl is 5 but 4.
    QTest::addColumn<uint>("model");
    QTest::addColumn<doubles>("truth");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("combos");
    QTest::addColumn<doubles>("shown");
    QTest::addColumn<ints>("units");

    // 1500 Ohm shows as 1.5 in kOhm (index 2), and 4.7e-8 F shows as 47 in nF (index 1).
    QTest::newRow("rc: kOhm and nF") << "rc" << 0u << doubles{1500, 4.7e-8} << QStringList{"rc_r1", "rc_c1"}
                                     << QStringList{"rc_r_box", "rc_c_box"} << doubles{1.5, 47} << ints{2, 1};
    QTest::newRow("randles: ohm and uF")
        << "randles" << 1u << doubles{20, 500, 2e-6} << QStringList{"randles_r1", "randles_r2", "randles_c1"}
        << QStringList{"randles_r1_box", "randles_r2_box", "randles_c1_box"} << doubles{20, 500, 2} << ints{1, 1, 2};
    // 0.5 Ohm becomes 500 mOhm (index 0), 25000 Ohm becomes 25 kOhm (index 2), and 4.7e-10 F
    // becomes 470 pF (index 0).
    QTest::newRow("randles: mOhm, kOhm and pF")
        << "randles" << 1u << doubles{0.5, 25000, 4.7e-10} << QStringList{"randles_r1", "randles_r2", "randles_c1"}
        << QStringList{"randles_r1_box", "randles_r2_box", "randles_c1_box"} << doubles{500, 25, 470} << ints{0, 2, 0};
    // Order R1, R2, Q, n, W. n has no unit and no combo, so its unit is -1; Q 5e-6 shows as 5 uF,
    // and W 150 is in Ohm.
    QTest::newRow("randles-cpe-warburg")
        << "randl" << 4u << doubles{20, 500, 5e-6, 0.85, 150}
        << QStringList{"randles_cpe_r1", "randles_cpe_r2", "randles_cpe_q1", "randles_cpe_n", "randles_cpe_w1"}
        << QStringList{"randles_cpe_r1_box", "randles_cpe_r2_box", "randles_cpe_q1_box", "", "randles_cpe_w1_box"}
        << doubles{20, 500, 5, 0.85, 150} << ints{1, 1, 2, -1, 1};
}

void tst_eis_fit::fit_writes_the_fitted_values_in_their_units()
{
    QFETCH(QString, frame);
    QFETCH(uint, model);
    QFETCH(doubles, truth);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, combos);
    QFETCH(doubles, shown);
    QFETCH(ints, units);

    // The experiment is the model evaluated at the true values, so a converged fit returns them to
    // within 1e-12 after unit scaling.
    const std::vector<double> params(truth.begin(), truth.end());
    const int r = add_experiment(*plots, "Synthetic", wide_sweep(),
                                 [&](double f) { return model_impedance(model, f, params); });
    eis_fit* w = open_window(r);
    windows << w;
    // Picks the circuit whose page holds the fields checked below.
    QTest::mousePress(w->findChild<QFrame*>(frame), Qt::LeftButton);
    {
        // Messages logged by the fit are captured and dropped at the end of the block.
        fit_test::log_capture quiet;
        QTest::mouseClick(form(w)->fit_button, Qt::LeftButton);
    }

    for (int i = 0; i < fields.size(); ++i) {
        auto* field = w->findChild<QDoubleSpinBox*>(fields[i]);
        QVERIFY(field);
        ONDV_COMPARE_FUZZY(field->value(), shown[i], 1e-12);
        // cleanText must be the value with three decimals in the box's own locale, for example
        // 1.500 for the kOhm row.
        QCOMPARE(field->cleanText(), field->locale().toString(shown[i], 'f', 3));
        if (!combos[i].isEmpty())
            QCOMPARE(w->findChild<QComboBox*>(combos[i])->currentIndex(), units[i]);
    }

    // The fitted circuit is drawn at every frequency of the experiment.
    const eis_record& rec = eis_records[r];
    // Every frequency is drawn: 91 for wide_sweep.
    QCOMPARE(sim_nyquist(w)->dataCount(), int(rec.frequency.size()));
    QCOMPARE(sim_amp(w)->dataCount(), int(rec.frequency.size()));
    QCOMPARE(sim_phase(w)->dataCount(), int(rec.frequency.size()));
    auto n = sim_nyquist(w)->data()->constBegin();
    auto a = sim_amp(w)->data()->constBegin();
    auto p = sim_phase(w)->data()->constBegin();
    for (qsizetype i = 0; i < rec.frequency.size(); ++i, ++n, ++a, ++p) {
        // The Nyquist curve's sort key t is the point index, so points stay in frequency order
        // instead of being sorted by Z'.
        QCOMPARE(n->t, double(i));
        ONDV_COMPARE_FUZZY(n->key, rec.z_real[i], 1e-6);
        ONDV_COMPARE_FUZZY(n->value, rec.neg_z_imag[i], 1e-6);
        QCOMPARE(a->key, rec.frequency[i]);
        ONDV_COMPARE_FUZZY(a->value, rec.z_magnitude[i], 1e-6);
        ONDV_COMPARE_FUZZY(p->value, rec.phase[i], 1e-6);
    }
    // Only the fitted page's fields are written.
    QCOMPARE(form(w)->rc_r1_2->value(), 0.0);
    QCOMPARE(form(w)->randles_warbug_r1->value(), 0.0);
}

// The line under the buttons says how the fit ended, on measured spectra.
// The R || C fit of the lithium-ion cell is at its minimum with C gone to 0:
// converged, and the line names C1, the field of that capacitance.
void tst_eis_fit::fit_says_how_it_ended_data()
{
    // spectrum names a measured data set read from ONDV_TEST_DATA_DIR; frame is the circuit fitted
    // to it.
    QTest::addColumn<QString>("spectrum");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("text");
    QTest::newRow("lithium-ion cell, R || C") << "li_ion_cell" << "rc" << "Converged; the data do not determine C1.";
    QTest::newRow("diode, Randles") << "diode_0mV" << "randles" << "Converged.";
    QTest::newRow("diode, Randles CPE Warburg") << "diode_0mV" << "randl" << "Converged.";
}

void tst_eis_fit::fit_says_how_it_ended()
{
    QFETCH(QString, spectrum);
    QFETCH(QString, frame);
    QFETCH(QString, text);
    std::vector<double> frequencies;
    // Keyed by frequency so the lambda can look up each point. at() throws for a frequency missing
    // from the map, and a repeated frequency keeps only its last impedance.
    std::map<double, impedance> measured;
    for (const impedance_point& p :
         fit_test::measured_spectrum(QStringLiteral(ONDV_TEST_DATA_DIR), spectrum.toUtf8().constData())) {
        frequencies.push_back(p.frequency);
        measured[p.frequency] = impedance(p.z_real, p.z_imag);
    }
    QVERIFY(!frequencies.empty());
    // The frequencies are passed in file order, and each impedance comes from the map.
    const int r = add_experiment(*plots, spectrum, frequencies, [&](double f) { return measured.at(f); });
    eis_fit* w = open_window(r);
    windows << w;
    // The status line is empty until a fit has run.
    QVERIFY(form(w)->fit_status->text().isEmpty());
    QTest::mousePress(w->findChild<QFrame*>(frame), Qt::LeftButton);
    {
        fit_test::log_capture quiet;
        QTest::mouseClick(form(w)->fit_button, Qt::LeftButton);
    }
    QCOMPARE(form(w)->fit_status->text(), text);
    // Every ending also sets a tooltip.
    QVERIFY(!form(w)->fit_status->toolTip().isEmpty());
    // Another circuit: the line spoke of the last one's fit.
    QTest::mousePress(form(w)->res, Qt::LeftButton);
    // Picking another circuit clears both the text and the tooltip.
    QVERIFY(form(w)->fit_status->text().isEmpty());
    QVERIFY(form(w)->fit_status->toolTip().isEmpty());
}

void tst_eis_fit::fit_without_usable_points_writes_nothing()
{
    eis_record rec;
    // Every frequency is 0, so no point counts as usable even though the other lists are full.
    rec.frequency = {0, 0, 0};
    rec.z_real = {1, 2, 3};
    rec.neg_z_imag = {1, 2, 3};
    rec.z_magnitude = {1, 2, 3};
    rec.phase = {1, 2, 3};
    eis_records.append(rec);
    eis_fit* w = open_window(0);
    windows << w;
    // Both Randles circuits refuse in the same way: no curve is drawn and the status reports too
    // few points.
    for (QFrame* frame : {form(w)->randles, form(w)->randl}) {
        QTest::mousePress(frame, Qt::LeftButton);
        fit_test::log_capture quiet;
        QTest::mouseClick(form(w)->fit_button, Qt::LeftButton);
        QCOMPARE(sim_nyquist(w)->dataCount(), 0);
        QCOMPARE(form(w)->fit_status->text(), QString("No fit: too few usable points."));
    }
    // The fields stay at their defaults after both refused fits.
    QCOMPARE(form(w)->randles_r1->value(), 0.0);
    QCOMPARE(form(w)->randles_cpe_n->value(), 0.0);
}

void tst_eis_fit::fit_copes_with_lists_of_unequal_length()
{
    const int r = add_experiment(*plots, "Ragged", wide_sweep(), [](double f) { return z_randles(f, 20, 500, 2e-6); });
    // After this, frequency keeps 91 entries, Z' has 90 and -Z'' has 60.
    eis_records[r].z_real.removeLast();
    eis_records[r].neg_z_imag.resize(60);
    eis_fit* w = open_window(r);
    windows << w;
    QTest::mousePress(form(w)->randles, Qt::LeftButton);
    {
        fit_test::log_capture quiet;
        QTest::mouseClick(form(w)->fit_button, Qt::LeftButton);
    }
    // 60 points still determine the circuit, drawn at all 91 frequencies.
    QCOMPARE(form(w)->randles_r2->value(), 500.0);
    QCOMPARE(sim_amp(w)->dataCount(), 91);
}

void tst_eis_fit::pictures_that_cannot_be_fitted_empty_the_simulation_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<bool>("simulate");
    // Each of these circuits is tried with both Fit and Simulate; randl is tried only with
    // Simulate, because its fit is what fills the curves beforehand.
    for (const char* f : {"res", "cap", "rq", "randl_2"}) {
        QTest::newRow(qPrintable(QString("fit %1").arg(f))) << f << false;
        QTest::newRow(qPrintable(QString("simulate %1").arg(f))) << f << true;
    }
    QTest::newRow("simulate randl") << "randl" << true;
}

void tst_eis_fit::pictures_that_cannot_be_fitted_empty_the_simulation()
{
    QFETCH(QString, frame);
    QFETCH(bool, simulate);
    // Randles-CPE-Warburg data with R1 20, R2 500, Q 5e-6, n 0.85 and W 150, which circuit 5 fits.
    const int r = add_experiment(*plots, "Data", wide_sweep(), [](double f) { return z_randles_cpe_warburg(f, 20, 500, 5e-6, 0.85, 150); });
    eis_fit* w = open_window(r);
    windows << w;
    // A fit of circuit 5 first fills the simulation curves.
    QTest::mousePress(form(w)->randl, Qt::LeftButton);
    {
        fit_test::log_capture quiet;
        QTest::mouseClick(form(w)->fit_button, Qt::LeftButton);
    }
    QCOMPARE(sim_nyquist(w)->dataCount(), 91);
    // Recorded to show that the second click writes no field of circuit 5.
    const double n_before = form(w)->randles_cpe_n->value();

    QTest::mousePress(w->findChild<QFrame*>(frame), Qt::LeftButton);
    fit_test::log_capture log;
    QTest::mouseClick(simulate ? form(w)->sim_button : form(w)->fit_button, Qt::LeftButton);
    // The curves are emptied without any log message.
    QCOMPARE(sim_nyquist(w)->dataCount(), 0);
    QCOMPARE(sim_amp(w)->dataCount(), 0);
    QCOMPARE(sim_phase(w)->dataCount(), 0);
    QVERIFY(log.messages.isEmpty());
    QCOMPARE(form(w)->randles_cpe_n->value(), n_before);
}

void tst_eis_fit::simulate_with_default_fields_lies_at_the_origin()
{
    const int r = add_experiment(*plots, "Data", wide_sweep(), [](double f) { return z_randles(f, 20, 500, 2e-6); });
    eis_fit* w = open_window(r);
    windows << w;
    // R||C with every field still at 0.
    QTest::mousePress(form(w)->rc, Qt::LeftButton);
    QTest::mouseClick(form(w)->sim_button, Qt::LeftButton);
    QCOMPARE(sim_nyquist(w)->dataCount(), 91);
    for (auto it = sim_nyquist(w)->data()->constBegin(); it != sim_nyquist(w)->data()->constEnd(); ++it) {
        // Zero R and C give zero impedance, so each point is at the origin and the phase, atan2(0,
        // 0), is 0.
        QCOMPARE(it->key, 0.0);
        QCOMPARE(it->value, 0.0);
    }
    for (auto it = sim_phase(w)->data()->constBegin(); it != sim_phase(w)->data()->constEnd(); ++it)
        QCOMPARE(it->value, 0.0);
}

void tst_eis_fit::simulate_reads_the_unit_boxes_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("ohm");
    QTest::newRow("mOhm") << 0 << 0.001;
    QTest::newRow("Ohm") << 1 << 1.0;
    QTest::newRow("kOhm") << 2 << 1000.0;
    QTest::newRow("Mohm") << 3 << 1000000.0;
}

void tst_eis_fit::simulate_reads_the_unit_boxes()
{
    QFETCH(int, unit);
    QFETCH(double, ohm);
    const int r = add_experiment(*plots, "Data", wide_sweep(), [](double f) { return z_randles(f, 20, 500, 2e-6); });
    eis_fit* w = open_window(r);
    windows << w;
    QTest::mousePress(form(w)->rc, Qt::LeftButton);
    // R = 1 in the chosen unit and C = 0: |Z| = R at every frequency.
    form(w)->rc_r1->setValue(1);
    // For example, unit 2 (kOhm) gives |Z| = 1000 Ohm at every frequency.
    form(w)->rc_r_box->setCurrentIndex(unit);
    QCOMPARE(form(w)->rc_r1->value(), 1.0);  // changing the unit converts nothing
    QTest::mouseClick(form(w)->sim_button, Qt::LeftButton);
    for (auto it = sim_amp(w)->data()->constBegin(); it != sim_amp(w)->data()->constEnd(); ++it)
        ONDV_COMPARE_FUZZY(it->value, ohm, 1e-15);
}

void tst_eis_fit::simulate_randles_from_the_fields()
{
    // The experiment supplies only the frequencies; the curve's values come from the fields.
    const int r = add_experiment(*plots, "Data", wide_sweep(), [](double f) { return z_rc_parallel(f, 1, 1); });
    eis_fit* w = open_window(r);
    windows << w;
    QTest::mousePress(form(w)->randles, Qt::LeftButton);
    form(w)->randles_r1->setValue(20);
    // 2.5 in kOhm (index 2) is 2500 Ohm.
    form(w)->randles_r2->setValue(2.5);
    form(w)->randles_r2_box->setCurrentIndex(2);
    // 330 in nF (index 1) is 330e-9 F.
    form(w)->randles_c1->setValue(330);
    form(w)->randles_c1_box->setCurrentIndex(1);
    QTest::mouseClick(form(w)->sim_button, Qt::LeftButton);
    const eis_record& rec = eis_records[r];
    auto n = sim_nyquist(w)->data()->constBegin();
    auto p = sim_phase(w)->data()->constBegin();
    for (qsizetype i = 0; i < rec.frequency.size(); ++i, ++n, ++p) {
        // The reference impedance uses the converted values.
        const impedance z = z_randles(rec.frequency[i], 20, 2500, 330e-9);
        ONDV_COMPARE_FUZZY(n->key, z.real(), 1e-12);
        ONDV_COMPARE_FUZZY(n->value, -z.imag(), 1e-12);
        // The phase is in degrees, from atan2 of Im and Re; the Nyquist y value holds -Im.
        ONDV_COMPARE_FUZZY(p->value, std::atan2(z.imag(), z.real()) * 180 / pi, 1e-12);
    }
}

void tst_eis_fit::simulate_after_fit_redraws_the_fitted_curve()
{
    // Values chosen to need rounding in the fields: 20.0004 Ohm, 1234.5678 Ohm and 2.2e-7 F.
    const int r = add_experiment(*plots, "Data", wide_sweep(), [](double f) { return z_randles(f, 20.0004, 1234.5678, 2.2e-7); });
    eis_fit* w = open_window(r);
    windows << w;
    QTest::mousePress(form(w)->randles, Qt::LeftButton);
    {
        fit_test::log_capture quiet;
        QTest::mouseClick(form(w)->fit_button, Qt::LeftButton);
    }
    // 1234.5678 Ohm in kOhm rounds to 1.235 at three decimals.
    QCOMPARE(form(w)->randles_r2->value(), 1.235);
    QCOMPARE(form(w)->randles_r2_box->currentIndex(), 2);
    // Simulate reads the rounded fields back, 20 Ohm, 1235 Ohm and 220 nF, so it draws that
    // circuit rather than the exact fitted one.
    QTest::mouseClick(form(w)->sim_button, Qt::LeftButton);
    // Drawn from the three decimals the fields keep.
    const eis_record& rec = eis_records[r];
    auto a = sim_amp(w)->data()->constBegin();
    for (qsizetype i = 0; i < rec.frequency.size(); ++i, ++a)
        ONDV_COMPARE_FUZZY(a->value, std::abs(z_randles(rec.frequency[i], 20.0, 1235.0, 220e-9)), 1e-12);
}

void tst_eis_fit::fit_follows_its_experiment_after_earlier_rows_are_removed()
{
    add_experiment(*plots, "First", wide_sweep(), [](double f) { return z_randles(f, 10, 100, 1e-5); });
    const int r = add_experiment(*plots, "Second", wide_sweep(), [](double f) { return z_randles(f, 20, 500, 2e-6); });
    add_experiment(*plots, "Third", wide_sweep(), [](double f) { return z_randles(f, 30, 700, 3e-6); });
    eis_fit* w = open_window(r);
    windows << w;
    // Removing row 0 moves the window's experiment from row 1 to row 0.
    remove_experiment(*plots, 0);

    // The window still fits the experiment it shows, now one row up.
    QTest::mousePress(form(w)->randles, Qt::LeftButton);
    {
        fit_test::log_capture quiet;
        QTest::mouseClick(form(w)->fit_button, Qt::LeftButton);
    }
    // The second experiment's R2 and C1, 500 Ohm and 2e-6 F shown as 2 uF, show that the right
    // record was fitted.
    QCOMPARE(form(w)->randles_r2->value(), 500.0);
    QCOMPARE(form(w)->randles_c1->value(), 2.0);
    // The stored row followed the removal.
    QCOMPARE(row(w), 0);
}

void tst_eis_fit::fit_refuses_once_its_experiment_is_removed()
{
    add_experiment(*plots, "First", wide_sweep(), [](double f) { return z_randles(f, 10, 100, 1e-5); });
    const int r = add_experiment(*plots, "Second", wide_sweep(), [](double f) { return z_randles(f, 20, 500, 2e-6); });
    add_experiment(*plots, "Third", wide_sweep(), [](double f) { return z_randles(f, 30, 700, 3e-6); });
    eis_fit* w = open_window(r);
    windows << w;
    // Rows 0 and 1 still exist, but both buttons refuse, so the window does not fall back on
    // whatever record now holds its old row.
    remove_experiment(*plots, r);

    QTest::mousePress(form(w)->randles, Qt::LeftButton);
    fit_test::log_capture log;
    QTest::mouseClick(form(w)->fit_button, Qt::LeftButton);
    QTest::mouseClick(form(w)->sim_button, Qt::LeftButton);
    QCOMPARE(log.count("No valid experiment selected"), 2);
    // No field is written by the refused fit.
    QCOMPARE(form(w)->randles_r2->value(), 0.0);
    // The copies made at the hand-over stay.
    QCOMPARE(form(w)->nyquist_plot->plottableCount(), 2);
}

void tst_eis_fit::cancel_closes_and_forces_the_arrow_cursor_until_the_next_window()
{
    // Not added to windows, because Cancel makes it delete itself, which the QPointer reveals.
    QPointer<eis_fit> w = new eis_fit;
    w->show();
    // init cleared any override, so none is set before Cancel.
    QVERIFY(!QGuiApplication::overrideCursor());
    QTest::mouseClick(form(w)->sim_button_2, Qt::LeftButton);
    // Cancel pushes an arrow override cursor.
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    // The deletion is deferred, so the test waits for the pointer to become null.
    QTRY_VERIFY(w.isNull());
    // Still forced with no fit window left.
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);

    // Constructing a new window removes the override.
    auto* next = new eis_fit;
    windows << next;
    QVERIFY(!QGuiApplication::overrideCursor());
}

void tst_eis_fit::two_windows_are_independent()
{
    const int a = add_experiment(*plots, "A", wide_sweep(), [](double f) { return z_randles(f, 20, 500, 2e-6); });
    // B is a plain R||C with R 300 and C 1e-7.
    const int b = add_experiment(*plots, "B", wide_sweep(), [](double f) { return z_rc_parallel(f, 300, 1e-7); });
    eis_fit* wa = open_window(a);
    eis_fit* wb = open_window(b);
    windows << wa << wb;
    QTest::mousePress(form(wa)->randles, Qt::LeftButton);
    {
        fit_test::log_capture quiet;
        QTest::mouseClick(form(wa)->fit_button, Qt::LeftButton);
    }
    // Nothing of wa's fit reaches wb: its circuit, page, curves, fields and copy are its own.
    QCOMPARE(circuit(wb), 0);
    QCOMPARE(form(wb)->stackedWidget->currentIndex(), 0);
    QCOMPARE(sim_nyquist(wb)->dataCount(), 0);
    QCOMPARE(form(wb)->randles_r2->value(), 0.0);
    QCOMPARE(form(wb)->nyquist_plot->plottable(1)->name(), QString("B"));

    QPointer<eis_fit> closing = wa;
    // Taken out of windows before closing, because the window deletes itself on close.
    windows.removeAll(wa);
    wa->close();
    QTRY_VERIFY(closing.isNull());
    // After wa is gone, wb still fits its own experiment.
    QTest::mousePress(form(wb)->rc, Qt::LeftButton);
    {
        fit_test::log_capture quiet;
        QTest::mouseClick(form(wb)->fit_button, Qt::LeftButton);
    }
    // B's R||C fit gives 300 Ohm and 1e-7 F, shown as 100 in nF (index 1).
    QCOMPARE(form(wb)->rc_r1->value(), 300.0);
    QCOMPARE(form(wb)->rc_c1->value(), 100.0);
    QCOMPARE(form(wb)->rc_c_box->currentIndex(), 1);
}

void tst_eis_fit::missing_curve_leaves_only_its_plot_empty()
{
    const int r = add_experiment(*plots, "Partial", wide_sweep(), [](double f) { return z_rc_parallel(f, 10, 1e-3); });
    // Removes the magnitude curve from the main plot and nulls the record's pointer, keeping the
    // Nyquist and phase curves.
    plots->amp->removePlottable(eis_records[r].magnitude_curve);
    eis_records[r].magnitude_curve = nullptr;
    eis_fit* w = open_window(r);
    windows << w;
    // The Nyquist and phase plots get their copy, while the magnitude plot keeps only its
    // simulation curve.
    QCOMPARE(form(w)->nyquist_plot->plottableCount(), 2);
    QCOMPARE(form(w)->plot_amp->plottableCount(), 1);
    QCOMPARE(form(w)->plot_phase->plottableCount(), 2);
}

void tst_eis_fit::fit_all_models_ranks_without_touching_the_window()
{
    // Uses a separate frequency list from log_sweep instead of wide_sweep.
    const int r = add_experiment(*plots, "Data", fit_test::log_sweep(1e5, 0.1, 25),
                                 [](double f) { return z_randles(f, 20, 500, 2e-6); });
    eis_fit* w = open_window(r);
    windows << w;
    QTest::mousePress(form(w)->randles, Qt::LeftButton);
    {
        fit_test::log_capture quiet;
        QTest::mouseClick(form(w)->fit_button, Qt::LeftButton);
    }
    // The fitted R2 and the number of simulation points are recorded for comparison after the
    // ranking.
    const double rct = form(w)->randles_r2->value();
    const int points = sim_nyquist(w)->dataCount();
    fit_test::log_capture log;
    // fit_all_models logs its ranking, and exactly one message carries this marker string.
    w->fit_all_models();
    QCOMPARE(log.messages.filter("EN İYİ MODEL").size(), 1);
    // It leaves the fields, the simulation curve and the plottables as the earlier Fit left them.
    QCOMPARE(form(w)->randles_r2->value(), rct);
    QCOMPARE(sim_nyquist(w)->dataCount(), points);
    QCOMPARE(form(w)->nyquist_plot->plottableCount(), 2);
}

void tst_eis_fit::curve_preparation_functions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("line");
    QTest::addColumn<bool>("x_log");
    QTest::addColumn<bool>("y_log");
    QTest::addColumn<QString>("x_label");
    QTest::addColumn<QString>("y_label");

    // Nyquist: blue symbols without lines, linear axes, and labels with the Omega sign.
    QTest::newRow("nyquist") << "nyquist" << QColor(Qt::blue) << false << false << false
                             << QString("Z' (Real) [\u03a9]") << QString("-Z'' (Imaginary) [\u03a9]");
    // Phase: green with lines, log frequency axis, linear degrees axis.
    QTest::newRow("phase") << "phase" << QColor(Qt::green) << true << true << false << QString("Frequency [Hz]")
                           << QString("Phase [\u00b0]");
    // Magnitude: red with lines, log on both axes.
    QTest::newRow("amp") << "amp" << QColor(Qt::red) << true << true << true << QString("Frequency [Hz]")
                         << QString("|Z| [\u03a9]");
}

void tst_eis_fit::curve_preparation_functions()
{
    QFETCH(QString, kind);
    QFETCH(QColor, colour);
    QFETCH(bool, line);
    QFETCH(bool, x_log);
    QFETCH(bool, y_log);
    QFETCH(QString, x_label);
    QFETCH(QString, y_label);
    auto* w = new eis_fit;
    windows << w;
    QCustomPlot* p = kind == "nyquist" ? form(w)->nyquist_plot : kind == "phase" ? form(w)->plot_phase : form(w)->plot_amp;
    // A curve made here with t 0 and 1, keys 10 and 1000, and values 3 and 30.
    auto* curve = new QCPCurve(p->xAxis, p->yAxis);
    curve->addData(0, 10, 3);
    curve->addData(1, 1000, 30);
    // These preparation methods are members of the window; they share names with the form's plots
    // and take the curve to style.
    if (kind == "nyquist")
        w->nyquist_plot(curve);
    else if (kind == "phase")
        w->plot_phase(curve);
    else
        w->plot_amp(curve);
    QCOMPARE(curve->scatterStyle().shape(), QCPScatterStyle::ssCircle);
    QCOMPARE(curve->scatterStyle().size(), 6.0);
    QCOMPARE(curve->lineStyle(), line ? QCPCurve::lsLine : QCPCurve::lsNone);
    QCOMPARE(curve->pen().color(), colour);
    QCOMPARE(curve->pen().widthF(), 2.0);
    QCOMPARE(curve->pen().style(), Qt::SolidLine);
    QCOMPARE(p->xAxis->scaleType(), x_log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    QCOMPARE(p->yAxis->scaleType(), y_log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    QCOMPARE(p->xAxis->label(), x_label);
    QCOMPARE(p->yAxis->label(), y_label);
    // Rescaled to the data.
    QCOMPARE(p->xAxis->range(), QCPRange(10, 1000));
    // Both axes fit exactly to the data's key and value spans.
    QCOMPARE(p->yAxis->range(), QCPRange(3, 30));
    // A null curve is passed only to show that the call returns.
    w->nyquist_plot(nullptr);
}

void tst_eis_fit::axis_grid_function()
{
    auto* w = new eis_fit;
    windows << w;
    QCPAxis* axis = form(w)->plot_amp->xAxis;
    axis->setTicks(false);
    axis->setSubTicks(false);
    // With true, the grid and sub-grid are hidden, and ticks and sub-ticks are turned on.
    eis_fit::set_axis_grid(axis, true);
    QVERIFY(!axis->grid()->visible());
    QVERIFY(!axis->grid()->subGridVisible());
    QVERIFY(axis->ticks());
    QVERIFY(axis->subTicks());
    // With false, both grids are shown.
    eis_fit::set_axis_grid(axis, false);
    QVERIFY(axis->grid()->visible());
    QVERIFY(axis->grid()->subGridVisible());
    // A null axis is passed only to show that the call returns.
    eis_fit::set_axis_grid(nullptr, false);
}

ONDV_TEST_MAIN(tst_eis_fit)
#include "tst_eis_fit.moc"
