// The main window's plot views: set-up, curve colours and styles, centring,
// units, zoom and pan, the event filter and the insets.

#include <QtTest>
#include <QtWidgets>

#include <cmath>
#include <memory>

#include "app/mainwindow.h"
#include "app/working_state.h"
#include "common/test_main.h"
#include "common/test_support.h"
#include "plots/curves.h"
#include "plots/fast_curve.h"
#include "store/experiment_file.h"
#include "styling/plot_settings.h"

// The main window befriends this test, so it can call its private helpers
// (current_plot, the curve style functions) directly.
class tst_plot_views : public QObject {
    Q_OBJECT

    MainWindow* w = nullptr;

    // Looks up a widget of type T under the main window by its object name, so every check reaches
    // the window's parts by name instead of through the window's own members.
    template <typename T>
    T* child(const char* name)
    {
        return ondv_test::child<T>(w, name);
    }
    QCustomPlot* plot(const char* name) { return child<QCustomPlot>(name); }
    QTabWidget* tabs() { return child<QTabWidget>("plot_tab"); }
    // Selects a plot tab. On the EIS tab it also turns the eis_window stack to page 1, the Nyquist
    // page by the data rows' own note, so current_plot() gives plot_eis there rather than
    // plot_amp.
    void show_tab(int index)
    {
        tabs()->setCurrentIndex(index);
        if (index == 0)
            child<QStackedWidget>("eis_window")->setCurrentIndex(1);
    }

    // Adds a bare fast_curve straight to a plot, bypassing make_curve, so no curve counter moves
    // and no colour or style is applied. The curve sits on the plot's left axis unless another
    // value axis, such as yAxis2, is passed. The plot holds the curve, and cleanup removes it with
    // clearPlottables.
    static QCPCurve* curve_on(QCustomPlot* p, const QVector<double>& keys, const QVector<double>& values,
                              QCPAxis* value_axis = nullptr)
    {
        auto* c = new plots::fast_curve(p->xAxis, value_axis ? value_axis : p->yAxis);
        c->setData(keys, values);
        return c;
    }

    // Turns a brace list of numbers into the QList<double> that the record fields hold.
    static QList<double> list(std::initializer_list<double> v) { return QList<double>(v); }

    // An EIS record with its three curves in stored units.
    eis_record& add_eis(const QList<double>& f, const QList<double>& zr, const QList<double>& zi,
                        const QList<double>& mag, const QList<double>& ph)
    {
        // Builds the record in stored units and creates its three curves through make_curve, so
        // eis_curve_count rises by three per call. The points are then copied pair by pair, so all
        // five lists must be at least as long as f.
        eis_record r;
        r.name = QStringLiteral("Experiment");
        r.frequency = f;
        r.z_real = zr;
        r.neg_z_imag = zi;
        r.z_magnitude = mag;
        r.phase = ph;
        r.nyquist_curve = make_curve(plot("plot_eis"), r.name, &eis_curve_count);
        r.magnitude_curve = make_curve(plot("plot_amp"), r.name, &eis_curve_count);
        r.phase_curve = make_curve(plot("plot_phase"), r.name, &eis_curve_count);
        for (int j = 0; j < f.size(); ++j) {
            r.nyquist_curve->addData(zr.at(j), zi.at(j));
            r.magnitude_curve->addData(f.at(j), mag.at(j));
            r.phase_curve->addData(f.at(j), ph.at(j));
        }
        // The record is appended by value, and the returned reference is to the copy in
        // eis_records, whose curve pointers are the ones created above; callers hide curves
        // through it.
        eis_records.append(r);
        return eis_records.last();
    }

    // Checks both ends with a relative tolerance and fails with both ranges printed to twelve
    // significant digits, so a failure shows how far each end is off.
    static void compare_range(const QCPRange& r, double lower, double upper, double rel = 1e-9)
    {
        if (!ondv_test::fuzzy_equal(r.lower, lower, rel) || !ondv_test::fuzzy_equal(r.upper, upper, rel))
            QFAIL(qPrintable(QString("range [%1, %2], expected [%3, %4]")
                                 .arg(r.lower, 0, 'g', 12).arg(r.upper, 0, 'g', 12).arg(lower, 0, 'g', 12)
                                 .arg(upper, 0, 'g', 12)));
    }

private slots:
    // The window is shown and awaited until exposed before any check. Pixel-to-coordinate
    // conversions, axis-rectangle geometry and frame positions used later all depend on a laid-out
    // window.
    void initTestCase()
    {
        w = new MainWindow;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }

    void cleanupTestCase() { delete w; }

    // Runs after every test function and returns the window to its start-up state, so no check
    // depends on the order of the tests. The record lists are emptied, then every main and inset
    // plot loses its plottables.
    void cleanup()
    {
        eis_records.clear();
        cv_records.clear();
        dpv_records.clear();
        ampero_records.clear();
        potentio_records.clear();
        for (const char* name : {"plot_eis", "plot_amp", "plot_phase", "plot_volt", "plot_ampero", "plot_potentio",
                                 "plot_eis_inset", "plot_volt_inset", "plot_ampero_inset", "plot_potentio_inset"})
            plot(name)->clearPlottables();
        // setChecked does not emit clicked, so on_inset_clicked is called by hand to hide the
        // inset frames after a test that turned them on.
        child<QPushButton>("inset")->setChecked(false);
        w->on_inset_clicked();
        // Every unit box goes back to the index whose unit matches the start-up labels: Ohm, Hz,
        // V, mA, s and mV. Setting the index a box already holds emits no change, so only the
        // boxes a test moved rewrite their curves.
        for (const char* name : {"nyquist_x_unit", "nyquist_y_unit", "bode_y_unit", "volta_x_unit", "ampero_x_unit",
                                 "potentio_x_unit", "potentio_y_unit"})
            child<QComboBox>(name)->setCurrentIndex(1);
        child<QComboBox>("bode_x_unit")->setCurrentIndex(0);
        child<QComboBox>("volta_y_unit")->setCurrentIndex(3);
        child<QComboBox>("ampero_y_unit")->setCurrentIndex(3);
        // show_tab(0) also restores the Nyquist page, and the tool tip is emptied in case a test
        // left text in it.
        show_tab(0);
        w->setToolTip(QString());
    }

    void start_up_state()
    {
        // Collects a plot's x and y axis labels as one two-item list, so each plot is checked with
        // a single comparison.
        auto labels = [this](const char* name) {
            return QStringList{plot(name)->xAxis->label(), plot(name)->yAxis->label()};
        };
        QCOMPARE(labels("plot_eis"), (QStringList{"Z' (Ohm)", "-Z\" (Ohm)"}));
        QCOMPARE(labels("plot_amp"), (QStringList{"Frequency (Hz)", "|Z| (Ohm)"}));
        QCOMPARE(labels("plot_phase"), (QStringList{"Frequency (Hz)", "Phase (Degree)"}));
        QCOMPARE(labels("plot_volt"), (QStringList{"Potential (V)", "Current (mA)"}));
        QCOMPARE(labels("plot_ampero"), (QStringList{"Time (s)", "Current (mA)"}));
        QCOMPARE(labels("plot_potentio"), (QStringList{"Time (s)", "Potential (mV)"}));

        // The Bode magnitude plot is logarithmic on both axes and the phase plot only on
        // frequency; the log ranges expected in centring_eis and zoom_buttons_on_log_axes rely on
        // this.
        QCOMPARE(plot("plot_amp")->xAxis->scaleType(), QCPAxis::stLogarithmic);
        QCOMPARE(plot("plot_amp")->yAxis->scaleType(), QCPAxis::stLogarithmic);
        QCOMPARE(plot("plot_phase")->xAxis->scaleType(), QCPAxis::stLogarithmic);
        QCOMPARE(plot("plot_phase")->yAxis->scaleType(), QCPAxis::stLinear);
        // The magnitude plot's axes use a log ticker. Comparing the two ticker pointers shows the
        // axes share one ticker object rather than holding two equal ones.
        QVERIFY(qSharedPointerDynamicCast<QCPAxisTickerLog>(plot("plot_amp")->xAxis->ticker()));
        QCOMPARE(plot("plot_amp")->xAxis->ticker(), plot("plot_amp")->yAxis->ticker());

        // Every main plot starts with grids and sub-grids on, no legend, drag and wheel zoom only,
        // no rubber band and fast polylines. The inset plots are checked for fast polylines alone.
        for (const char* name : {"plot_eis", "plot_amp", "plot_phase", "plot_volt", "plot_ampero", "plot_potentio"}) {
            QCustomPlot* p = plot(name);
            QVERIFY2(p->xAxis->grid()->visible() && p->yAxis->grid()->visible(), name);
            QVERIFY2(p->xAxis->grid()->subGridVisible() && p->yAxis->grid()->subGridVisible(), name);
            QVERIFY2(!p->legend->visible(), name);
            QCOMPARE(p->interactions(), QCP::iRangeDrag | QCP::iRangeZoom);
            QCOMPARE(p->selectionRectMode(), QCP::srmNone);
            QVERIFY2(p->plottingHints().testFlag(QCP::phFastPolylines), name);
            QCOMPARE(p->xAxis->basePen().widthF(), 2.0);  // styled from the appearance record after set-up
        }
        for (const char* name : {"plot_eis_inset", "plot_volt_inset", "plot_ampero_inset", "plot_potentio_inset"})
            QVERIFY2(plot(name)->plottingHints().testFlag(QCP::phFastPolylines), name);
        QCOMPARE(plot("plot_volt")->xAxis->tickLabelFont().family(), QString("Arial"));
        // Panning is the starting zoom tool: the hand button is checked and the rubber-band button
        // is not, matching srmNone above.
        QVERIFY(child<QPushButton>("zoom_hand")->isChecked());
        QVERIFY(!child<QPushButton>("zoom_select")->isChecked());
        // The two styles start apart. The EIS style carries marker size 9 and shape 4, which
        // curve_style_by_tab shows become a disc of size 9.
        QVERIFY(main_plot_style.x_grid && main_plot_style.y_subgrid && main_plot_style.x_ticks);
        QCOMPARE(eis_plot_style.curve_marker_size, 9);
        QCOMPARE(eis_plot_style.curve_marker_shape, 4);
        // The amperometry plot's right axis starts hidden: the flag is false and its tick labels
        // are off.
        QVERIFY(!secondary_axis_shown);
        QVERIFY(!plot("plot_ampero")->yAxis2->tickLabels());
    }

    // current_plot() picks the plot from the tab and, on the EIS tab, from the stacked page. Page
    // 1 gives Nyquist and page 0 the Bode magnitude plot, and tab 4 has no plot at all.
    void current_plot_follows_tab_and_page()
    {
        auto* page = child<QStackedWidget>("eis_window");
        tabs()->setCurrentIndex(0);
        page->setCurrentIndex(1);
        QCOMPARE(w->current_plot(), plot("plot_eis"));
        page->setCurrentIndex(0);
        QCOMPARE(w->current_plot(), plot("plot_amp"));
        tabs()->setCurrentIndex(1);
        QCOMPARE(w->current_plot(), plot("plot_volt"));
        tabs()->setCurrentIndex(2);
        QCOMPARE(w->current_plot(), plot("plot_ampero"));
        tabs()->setCurrentIndex(3);
        QCOMPARE(w->current_plot(), plot("plot_potentio"));
        tabs()->setCurrentIndex(4);
        QCOMPARE(w->current_plot(), nullptr);
        // With no plot, the commands of the plot toolbar do nothing.
        w->on_center_plot_clicked();
        w->on_zoom_in_clicked();
        w->on_zoom_select_clicked();
        QVERIFY(!child<QPushButton>("zoom_select")->isChecked());
    }

    void make_curve_colours_data()
    {
        // Each row pairs a starting counter value with the pen colour, as the lowercase #rrggbb
        // name QColor gives, expected for the curve made at that count.
        QTest::addColumn<int>("counter");
        QTest::addColumn<QString>("colour");
        QTest::newRow("0") << 0 << "#0000ff";
        QTest::newRow("5") << 5 << "#ff8000";
        QTest::newRow("14") << 14 << "#b3ffff";
        QTest::newRow("15") << 15 << "#66cc29";
        QTest::newRow("16") << 16 << "#cc2996";
    }
    void make_curve_colours()
    {
        QFETCH(int, counter);
        QFETCH(QString, colour);
        // A copy is passed so the fetched value stays intact for comparison; make_curve must raise
        // the count by exactly one.
        int count = counter;
        QCPCurve* c = make_curve(plot("plot_volt"), "Experiment_2", &count);
        QCOMPARE(count, counter + 1);
        // Besides the colour, each new curve gets a one-pixel pen, the given name, a plain line
        // with 1-pixel disc markers, the plot's bottom and left axes, and the fast_curve type.
        QCOMPARE(c->pen().color().name(), colour);
        QCOMPARE(c->pen().width(), 1);
        QCOMPARE(c->name(), QString("Experiment_2"));
        QCOMPARE(c->lineStyle(), QCPCurve::lsLine);
        QCOMPARE(c->scatterStyle().shape(), QCPScatterStyle::ssDisc);
        QCOMPARE(c->scatterStyle().size(), 1.0);
        QCOMPARE(c->keyAxis(), plot("plot_volt")->xAxis);
        QCOMPARE(c->valueAxis(), plot("plot_volt")->yAxis);
        QVERIFY(qobject_cast<plots::fast_curve*>(c));
    }

    void counters_are_independent()
    {
        // Each experiment family keeps its own counter. Both first curves get #0000ff, and only
        // the second voltammetry curve moves on to #ff0000, while the EIS count stays at 1.
        eis_curve_count = 0;
        cv_curve_count = 0;
        QCPCurve* eis = make_curve(plot("plot_eis"), "Experiment", &eis_curve_count);
        QCPCurve* cv = make_curve(plot("plot_volt"), "Experiment", &cv_curve_count);
        QCPCurve* cv2 = make_curve(plot("plot_volt"), "Experiment_1", &cv_curve_count);
        QCOMPARE(eis->pen().color().name(), QString("#0000ff"));
        QCOMPARE(cv->pen().color().name(), QString("#0000ff"));
        QCOMPARE(cv2->pen().color().name(), QString("#ff0000"));
        QCOMPARE(eis_curve_count, 1);
        QCOMPARE(cv_curve_count, 2);
    }

    // apply_curve_style reads main_plot_style but adjusts it by the current tab. On voltammetry
    // the 20-point square markers come out with size 0, and on amperometry a marker size of 0
    // becomes 10. apply_eis_curve_style gives the EIS look only while tab 0 is current.
    void curve_style_by_tab()
    {
        // Both styles are saved here and restored at the end, so the changed marker and line
        // values do not reach later tests.
        const plot_info saved_main = main_plot_style, saved_eis = eis_plot_style;
        main_plot_style.curve_marker_size = 20;
        main_plot_style.curve_marker_shape = 5;
        main_plot_style.curve_line_width = 2.7;
        QCPCurve* c = make_curve(plot("plot_volt"), "Experiment", &cv_curve_count);
        const QColor colour = c->pen().color();

        // On the voltammetry tab a line width of 2.7 gives a pen width of 2, the colour make_curve
        // chose is kept, and shape 5 maps to a square.
        tabs()->setCurrentIndex(1);
        w->apply_curve_style(c);
        QCOMPARE(c->scatterStyle().size(), 0.0);
        QCOMPARE(c->pen().width(), 2);
        QCOMPARE(c->pen().color(), colour);
        QCOMPARE(c->scatterStyle().shape(), QCPScatterStyle::ssSquare);

        main_plot_style.curve_marker_size = 0;
        tabs()->setCurrentIndex(2);
        w->apply_curve_style(c);
        QCOMPARE(c->scatterStyle().size(), 10.0);

        // Shape 4 maps to a disc, and the EIS line width of 1 replaces the 2.7 of the main style.
        tabs()->setCurrentIndex(0);
        w->apply_eis_curve_style(c);
        QCOMPARE(c->scatterStyle().size(), 9.0);
        QCOMPARE(c->scatterStyle().shape(), QCPScatterStyle::ssDisc);
        QCOMPARE(c->pen().width(), 1);
        // The same EIS call on the voltammetry tab gives markers of size 0, as apply_curve_style
        // does there.
        tabs()->setCurrentIndex(1);
        w->apply_eis_curve_style(c);
        QCOMPARE(c->scatterStyle().size(), 0.0);

        main_plot_style = saved_main;
        eis_plot_style = saved_eis;
    }

    void style_indexes_out_of_range_are_harmless()
    {
        // A plot-settings file can carry a marker shape of 12 or a line style
        // of -1: no marker and a solid line, no read past the shape table.
        const plot_info saved_main = main_plot_style, saved_eis = eis_plot_style;
        // The curve is stored in an amperometry record, so plot_settings_slot, with tab 2 current,
        // finds it among the curves it restyles.
        show_tab(2);
        ampero_record r;
        r.curve = curve_on(plot("plot_ampero"), {0, 1}, {1, 2});
        ampero_records.append(r);
        // A copy of the current style with indexes outside the tables: shape 12 and line style -1.
        // The marker size of 7 must still be applied.
        plot_info odd = main_plot_style;
        odd.curve_marker_shape = 12;
        odd.curve_line_style = -1;
        odd.curve_marker_size = 7;
        w->plot_settings_slot(odd);
        QCOMPARE(r.curve->scatterStyle().shape(), QCPScatterStyle::ssNone);
        QCOMPARE(r.curve->pen().style(), Qt::SolidLine);
        QCOMPARE(r.curve->scatterStyle().size(), 7.0);
        // The reverse out-of-range pair is tried twice. It is applied first with the 12 and -1 the
        // slot stored, then with main_plot_style set to -1 and 12, so apply_curve_style must also
        // fall back to no marker and a solid line.
        odd.curve_marker_shape = -1;
        odd.curve_line_style = 12;
        w->apply_curve_style(r.curve);
        main_plot_style = odd;
        w->apply_curve_style(r.curve);
        QCOMPARE(r.curve->scatterStyle().shape(), QCPScatterStyle::ssNone);
        QCOMPARE(r.curve->pen().style(), Qt::SolidLine);
        // On the analysis tab the record is stored but no plot is styled.
        tabs()->setCurrentIndex(4);
        plot_info shown = saved_main;
        shown.legend_shown = true;
        w->plot_settings_slot(shown);
        // The slot stores the style into both main_plot_style and eis_plot_style, even when no
        // plot is restyled.
        QVERIFY(main_plot_style.legend_shown && eis_plot_style.legend_shown);
        main_plot_style = saved_main;
        eis_plot_style = saved_eis;
    }

    // Centring on tabs 1 to 3 fits visible curves only. A hidden curve's ±1000 points are ignored,
    // and with nothing visible the ranges set before stay at 3 to 7.
    void centring_tabs_one_to_three()
    {
        show_tab(1);
        QCustomPlot* p = plot("plot_volt");
        p->xAxis->setRange(3, 7);
        p->yAxis->setRange(3, 7);
        QCPCurve* hidden = curve_on(p, {-1000, 1000}, {-1000, 1000});
        hidden->setVisible(false);
        w->on_center_plot_clicked();  // no visible curve: ranges stay
        compare_range(p->xAxis->range(), 3, 7);
        // The NaN value is skipped, so keys and finite values both span 100 to 101. Both axes then
        // end at 95.98 to 105.02.
        curve_on(p, {100, 100.5, 101}, {101, 100, std::nan("")});
        w->on_center_plot_clicked();
        compare_range(p->xAxis->range(), 95.98, 105.02);
        compare_range(p->yAxis->range(), 95.98, 105.02);
        // rubber band follows the zoom tool
        QCOMPARE(p->selectionRectMode(), QCP::srmNone);
        // Clicking zoom_select turns on the rubber band (srmZoom), and centring afterwards keeps
        // it. Clicking zoom_hand switches back to srmNone.
        child<QPushButton>("zoom_select")->click();
        w->on_center_plot_clicked();
        QCOMPARE(p->selectionRectMode(), QCP::srmZoom);
        child<QPushButton>("zoom_hand")->click();
        QCOMPARE(p->selectionRectMode(), QCP::srmNone);
    }

    // The right-axis curve is fitted on yAxis2 separately, while its keys still widen the shared
    // time axis. Keys 0 to 20 padded by 2% give -0.4 to 20.4. Values 1 to 2 and 100 to 200 each
    // get 6% on their own axis, giving 0.94 to 2.06 and 94 to 206.
    void centring_amperometry_with_right_axis()
    {
        show_tab(2);
        QCustomPlot* p = plot("plot_ampero");
        curve_on(p, {0, 10}, {1, 2});
        curve_on(p, {0, 20}, {100, 200}, p->yAxis2);
        w->on_center_plot_clicked();
        compare_range(p->xAxis->range(), -0.4, 20.4);
        compare_range(p->yAxis->range(), 0.94, 2.06);
        compare_range(p->yAxis2->range(), 94, 206);
    }

    // EIS centring fits all three plots at once, whichever page is shown. The hidden experiment
    // drops out of all three even though only its Nyquist curve is hidden: its 1e6 frequencies do
    // not reach the Bode ranges.
    void centring_eis()
    {
        show_tab(0);
        const QList<double> f = list({10, 100, 1000, 10000});
        add_eis(f, list({100, 120, 150, 200}), list({10, 50, 30, 20}), list({10, 100, 1000, 10000}),
                list({-80, -40, -20, -5}));
        // A hidden experiment counts for none of the three plots.
        eis_record& hidden = add_eis(list({1e6, 1e7}), list({1e5, 1e6}), list({1e5, 1e6}), list({1e6, 1e7}),
                                     list({50, 60}));
        hidden.nyquist_curve->setVisible(false);
        w->on_center_plot_clicked();
        compare_range(plot("plot_eis")->xAxis->range(), 99, 201);
        compare_range(plot("plot_eis")->yAxis->range(), 9, 112);
        // Bode ranges are padded in decades. 10 to 10000 is 1 to 4, and 2% of the 3-decade span is
        // 0.06, so 10^0.94 ≈ 8.70964 and 10^4.06 ≈ 11481.5. The magnitudes happen to span the same
        // values.
        compare_range(plot("plot_amp")->xAxis->range(), 8.70964, 11481.5, 1e-5);
        compare_range(plot("plot_amp")->yAxis->range(), 8.70964, 11481.5, 1e-5);
        compare_range(plot("plot_phase")->xAxis->range(), 8.70964, 11481.5, 1e-5);
        // The linear phase axis is padded by 2% of its span: -80 to -5 spans 75, and 1.5 on each
        // side gives -81.5 to -3.5.
        compare_range(plot("plot_phase")->yAxis->range(), -81.5, -3.5);

        // Switching Nyquist x to kOhm divides the shown range by 1000, so 99 to 201 becomes 0.099
        // to 0.201 without refitting. The y axis is untouched.
        child<QComboBox>("nyquist_x_unit")->setCurrentIndex(2);  // kOhm
        compare_range(plot("plot_eis")->xAxis->range(), 0.099, 0.201);
        compare_range(plot("plot_eis")->yAxis->range(), 9, 112);
        QCOMPARE(plot("plot_eis")->xAxis->label(), QString("Z' (kOhm)"));

        // a logarithmic phase axis shows the magnitudes of the phases
        plot("plot_phase")->yAxis->setScaleType(QCPAxis::stLogarithmic);
        w->on_center_plot_clicked();
        // On a log phase axis the range is built from the magnitudes 5 and 80 of the phases,
        // padded by 2% of their span in decades. The axis is set back to linear afterwards so
        // later tests see the start-up scale.
        const double d = 0.02 * (std::log10(80.0) - std::log10(5.0));
        compare_range(plot("plot_phase")->yAxis->range(), std::pow(10.0, std::log10(5.0) - d),
                      std::pow(10.0, std::log10(80.0) + d));
        plot("plot_phase")->yAxis->setScaleType(QCPAxis::stLinear);
    }

    // With no EIS records, neither the Centre button nor center_each_axis changes a range: the
    // ranges set here stay.
    void centring_without_eis_data_keeps_ranges()
    {
        show_tab(0);
        plot("plot_eis")->xAxis->setRange(0, 1500);
        plot("plot_amp")->xAxis->setRange(1, 500);
        w->on_center_plot_clicked();
        compare_range(plot("plot_eis")->xAxis->range(), 0, 1500);
        compare_range(plot("plot_amp")->xAxis->range(), 1, 500);
        w->center_each_axis();
        compare_range(plot("plot_eis")->xAxis->range(), 0, 1500);
    }

    // Unlike the Centre button, center_each_axis counts the hidden Nyquist curve. It pads x 100 to
    // 200 by 6% of the span to 94 to 206, and the two frequency decades by 2%, that is 0.04.
    void center_each_axis_counts_hidden_curves()
    {
        eis_record& r = add_eis(list({10, 1000}), list({100, 200}), list({10, 50}), list({10, 1000}),
                                list({-80, -5}));
        r.nyquist_curve->setVisible(false);
        w->center_each_axis();
        compare_range(plot("plot_eis")->xAxis->range(), 94, 206);  // rule A, no equal-ohm rule
        compare_range(plot("plot_amp")->xAxis->range(), std::pow(10.0, 1 - 0.04), std::pow(10.0, 3 + 0.04));
        compare_range(plot("plot_phase")->yAxis->range(), -81.7, -3.3);
    }

    // Unit boxes rewrite the curve data, not only the labels. Switching Nyquist x to kOhm turns
    // 1500 and 3000 into 1.5 and 3, and switching back to Ohm restores 1500.
    void eis_units_rewrite_curves()
    {
        show_tab(0);
        eis_record& r = add_eis(list({1500, 2500}), list({1500, 3000}), list({10, 20}), list({500, 700}),
                                list({-10, -20}));
        auto* x_unit = child<QComboBox>("nyquist_x_unit");
        x_unit->setCurrentIndex(2);
        QCOMPARE(r.nyquist_curve->data()->at(0)->key, 1.5);
        QCOMPARE(r.nyquist_curve->data()->at(1)->key, 3.0);
        x_unit->setCurrentIndex(1);
        QCOMPARE(r.nyquist_curve->data()->at(0)->key, 1500.0);
        QCOMPARE(plot("plot_eis")->xAxis->label(), QString("Z' (Ohm)"));

        // The frequency box rewrites the keys of both Bode plots and both of their labels: 1500
        // and 2500 Hz become 1.5 and 2.5 kHz.
        child<QComboBox>("bode_x_unit")->setCurrentIndex(1);
        QCOMPARE(plot("plot_amp")->xAxis->label(), QString("Frequency (kHz)"));
        QCOMPARE(plot("plot_phase")->xAxis->label(), QString("Frequency (kHz)"));
        QCOMPARE(r.magnitude_curve->data()->at(0)->key, 1.5);
        QCOMPARE(r.phase_curve->data()->at(1)->key, 2.5);
        // bode_y index 0 is mOhm, so a stored 700 Ohm shows as 700000.
        child<QComboBox>("bode_y_unit")->setCurrentIndex(0);
        QCOMPARE(r.magnitude_curve->data()->at(1)->value, 700000.0);
        QCOMPARE(plot("plot_amp")->yAxis->label(), QString("|Z| (mOhm)"));
        // nyquist_y index 3 is MOhm, so 10 Ohm shows as 1e-5.
        child<QComboBox>("nyquist_y_unit")->setCurrentIndex(3);
        QCOMPARE(plot("plot_eis")->yAxis->label(), QString("-Z\" (MOhm)"));
        QCOMPARE(r.nyquist_curve->data()->at(0)->value, 1e-5);
    }

    // The current box rescales only curves owned by CV and DPV records. A CV record with
    // show_filtered set shows its smoothed values, and a curve outside any record keeps its data.
    void voltammetry_units()
    {
        show_tab(1);
        // The Greek mu the axis label uses for micro.
        const QString mu = QString(QChar(0x03bc));
        cv_record cv;
        cv.potential = list({0.1, 0.2, 0.3});
        cv.current = list({0.5, 0.25, 0.125});
        cv.filtered = list({0.4, 0.3, 0.2});
        cv.show_filtered = true;
        cv.curve = curve_on(plot("plot_volt"), {0.1, 0.2, 0.3}, {0.4, 0.3, 0.2});
        cv_records.append(cv);
        dpv_record dpv;
        dpv.potential = list({0.5, 0.6});
        dpv.current = list({0.5, 1.5, 9.0});  // longer than the potentials: the extra value is not shown
        // The curve's third point has no potential in the record, so it stays at 7.0 while the
        // first two become 500 and 1500.
        dpv.curve = curve_on(plot("plot_volt"), {0.5, 0.6, 0.7}, {0.5, 1.5, 7.0});
        dpv_records.append(dpv);
        QCPCurve* stranger = curve_on(plot("plot_volt"), {1, 2}, {3, 4});

        auto* y_unit = child<QComboBox>("volta_y_unit");
        // Several unit changes in a row end on index 2, microamperes. The expected values are the
        // stored milliamps times 1000, so 0.4 becomes 400, and the earlier steps must leave
        // nothing behind.
        for (int index : {0, 4, 1, 2})
            y_unit->setCurrentIndex(index);
        QCOMPARE(plot("plot_volt")->yAxis->label(), "Current (" + mu + "A)");
        QCOMPARE(cv.curve->data()->at(0)->value, 400.0);  // smoothed current shown
        QCOMPARE(dpv.curve->data()->at(0)->value, 500.0);
        QCOMPARE(dpv.curve->data()->at(1)->value, 1500.0);
        QCOMPARE(dpv.curve->data()->at(2)->value, 7.0);
        QCOMPARE(stranger->data()->at(0)->value, 3.0);
        // volta_x index 0 is mV: the CV key 0.3 becomes 300 and the DPV key 0.6 becomes 600, while
        // the unrelated curve keeps its key of 2.
        child<QComboBox>("volta_x_unit")->setCurrentIndex(0);
        QCOMPARE(plot("plot_volt")->xAxis->label(), QString("Potential (mV)"));
        QCOMPARE(cv.curve->data()->at(2)->key, 300.0);
        QCOMPARE(dpv.curve->data()->at(1)->key, 600.0);
        QCOMPARE(stranger->data()->at(1)->key, 2.0);
    }

    // The box column also picks the action: a unit box name, an empty string for the Centre
    // button, "tab" for a tab switch, or "load" for loading files, where index is the file count.
    // Each row lists the plots that must replot exactly once; all other plots must not replot.
    void one_replot_per_action_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("box");  // a unit box to change, or none for the Centre button
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("replotted");
        QTest::newRow("current unit") << 1 << "volta_y_unit" << 0 << QStringList{"plot_volt"};
        QTest::newRow("potential unit") << 1 << "volta_x_unit" << 0 << QStringList{"plot_volt"};
        QTest::newRow("Bode frequency unit")
            << 0 << "bode_x_unit" << 1 << QStringList{"plot_eis", "plot_amp", "plot_phase"};
        QTest::newRow("Centre") << 1 << QString() << 0 << QStringList{"plot_volt"};
        // Switching from voltammetry to amperometry replots all six main plots once each.
        QTest::newRow("tab switch") << 2 << "tab" << 0
                                    << QStringList{"plot_eis", "plot_amp", "plot_phase", "plot_volt", "plot_ampero",
                                                   "plot_potentio"};
        // Each file's item enters the tree checked: no replot of every plot
        // per item.
        QTest::newRow("load of 20 CV files") << 1 << "load" << 20 << QStringList{"plot_volt"};
    }
    void one_replot_per_action()
    {
        QFETCH(int, tab);
        QFETCH(QString, box);
        QFETCH(int, index);
        QFETCH(QStringList, replotted);
        // Every row starts with one EIS and one CV experiment, so each action has curves to
        // rescale or fit.
        add_eis({10, 100}, {100, 200}, {10, 50}, {101, 206}, {-5, -14});
        cv_record cv;
        cv.potential = list({0.1, 0.2, 0.3});
        cv.current = cv.filtered = list({0.5, 0.25, 0.125});
        cv.curve = curve_on(plot("plot_volt"), {0.1, 0.2, 0.3}, {0.5, 0.25, 0.125});
        cv_records.append(cv);
        // For the tab row the run starts on tab 1, so moving to tab 2 is a real change of tab.
        show_tab(box == "tab" ? 1 : tab);
        QTemporaryDir dir;
        QStringList files;
        // Only for the load row: index files are written in the autosave layout with a fixed date,
        // each holding one four-point scan.
        for (int f = 0; box == "load" && f < index; ++f) {
            cv_record r;
            r.name = QStringLiteral("Scan %1").arg(f);
            r.potential = list({-0.5, 0.0, 0.5, 0.0});
            r.current = list({0.01 * f, 0.02, 0.03, -0.01});
            files.append(dir.filePath(QStringLiteral("cv%1.ondv").arg(f)));
            QFile file(files.last());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(experiment_file_bytes(r, file_layout::autosave, QStringLiteral("2025-03-01 14:05:09")));
        }
        QCoreApplication::processEvents();  // earlier replots out of the way

        // One spy per main plot on afterReplot counts the replots that complete.
        const QStringList names{"plot_eis", "plot_amp", "plot_phase", "plot_volt", "plot_ampero", "plot_potentio"};
        QList<std::shared_ptr<QSignalSpy>> spies;
        for (const QString& n : names)
            spies.append(std::make_shared<QSignalSpy>(plot(qPrintable(n)), &QCustomPlot::afterReplot));
        if (box == "tab")
            tabs()->setCurrentIndex(tab);
        else if (box == "load")
            w->load_experiment_files(files);
        else if (box.isEmpty())
            child<QAbstractButton>("center_plot")->click();
        else
            child<QComboBox>(qPrintable(box))->setCurrentIndex(index);
        // Waits until the first listed plot has replotted, since a queued replot only lands once
        // events run. A further processEvents lets any extra queued replot land before the
        // counting.
        QTRY_VERIFY(spies.at(names.indexOf(replotted.first()))->count() > 0);
        QCoreApplication::processEvents();
        // Each listed plot must show exactly one replot and every other plot none; the failure
        // message gives the count.
        for (int i = 0; i < names.size(); ++i)
            QVERIFY2(spies[i]->count() == (replotted.contains(names[i]) ? 1 : 0),
                     qPrintable(QString("%1: %2 replots").arg(names[i]).arg(spies[i]->count())));
    }

    void amperometry_time_unit_keeps_halves_aligned()
    {
        // A switch-mode run: current points at 0, 100 and 300 ms, gap points
        // at the potential points' 150 and 200 ms; the potential half also on
        // the right axis of the amperometry plot.
        show_tab(2);
        // NaN values at the gap keys 150 and 200 ms hold the current curve's places for the
        // potential points.
        const double nan = std::nan("");
        QCustomPlot* p = plot("plot_ampero");
        ampero_record a;
        a.name = "Experiment";
        a.date = "2026-12-14 07:00:00";
        a.time = list({0, 100, 300});
        a.current = list({1, 2, 3});
        a.curve = curve_on(p, {0, 100, 150, 200, 300}, {1, 2, nan, nan, 3});
        ampero_records.append(a);
        potentio_record v;
        v.name = a.name;
        v.date = a.date;
        v.time = list({150, 200});
        v.potential = list({12.5, 13.5});
        v.curve = curve_on(plot("plot_potentio"), {150, 200}, {12.5, 13.5});
        v.ampero_curve = curve_on(p, {150, 200}, {12.5, 13.5}, p->yAxis2);
        potentio_records.append(v);

        auto* x_unit = child<QComboBox>("ampero_x_unit");
        // After cleanup the box already holds index 1, and QComboBox signals nothing for an
        // unchanged index. So it goes to 0 (ms) and back to 1 (s), leaving the curves scaled from
        // stored milliseconds to seconds.
        x_unit->setCurrentIndex(0);
        x_unit->setCurrentIndex(1);  // s
        // The keys are divided by 1000 on the current curve, gap keys included, and on the
        // potential half on yAxis2, so both halves stay aligned; the NaN gaps survive.
        const QList<double> keys = {0, 0.1, 0.15, 0.2, 0.3};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(a.curve->data()->at(i)->key, keys.at(i));
        QVERIFY(std::isnan(a.curve->data()->at(2)->value) && std::isnan(a.curve->data()->at(3)->value));
        QCOMPARE(v.ampero_curve->data()->at(0)->key, 0.15);
        QCOMPARE(v.ampero_curve->data()->at(1)->key, 0.2);
        QCOMPARE(v.curve->data()->at(0)->key, 150.0);  // the potentiometry plot has its own box
        QCOMPARE(p->xAxis->label(), QString("Time (s)"));
        // The time axis is refitted to 0 to 0.3 s with a 2% pad of 0.006, spanning both halves.
        compare_range(p->xAxis->range(), -0.006, 0.306);  // both halves in one time span

        // ampero_y index 2 multiplies the current by 1000 (1 becomes 1000 and 3 becomes 3000). The
        // NaN gaps and the potential half on the right axis stay as they were.
        child<QComboBox>("ampero_y_unit")->setCurrentIndex(2);
        QCOMPARE(a.curve->data()->at(0)->value, 1000.0);
        QCOMPARE(a.curve->data()->at(4)->value, 3000.0);
        QVERIFY(std::isnan(a.curve->data()->at(2)->value) && std::isnan(a.curve->data()->at(3)->value));
        QCOMPARE(v.ampero_curve->data()->at(0)->value, 12.5);

        // The potentiometry boxes act on their own plot: y index 2 turns 13.5 mV into 0.0135 V,
        // and x index 0 labels the axis in milliseconds.
        child<QComboBox>("potentio_y_unit")->setCurrentIndex(2);
        QCOMPARE(v.curve->data()->at(1)->value, 0.0135);
        QCOMPARE(plot("plot_potentio")->yAxis->label(), QString("Potential (V)"));
        child<QComboBox>("potentio_x_unit")->setCurrentIndex(0);
        QCOMPARE(plot("plot_potentio")->xAxis->label(), QString("Time (ms)"));
    }

    // On the analysis tab the data combo lists each record's tree-item text, EIS records before CV
    // records, and the unit stack is disabled. Returning to a plot tab enables the stack and turns
    // it to a page for that tab.
    void analysis_tab_lists_experiments()
    {
        QTreeWidgetItem e1({"Impedance A"}), e2({"Impedance B"}), c1({"Sweep"});
        eis_record r1, r2;
        r1.item = &e1;
        r2.item = &e2;
        eis_records << r1 << r2;
        cv_record c;
        c.item = &c1;
        cv_records << c;
        tabs()->setCurrentIndex(4);
        auto* units = child<QStackedWidget>("units_widget");
        QVERIFY(!units->isEnabled());
        auto* combo = child<QComboBox>("combo_data_list");
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QString("Impedance A"));
        QCOMPARE(combo->itemText(1), QString("Impedance B"));
        QCOMPARE(combo->itemText(2), QString("Sweep"));
        // The combo must not be left with its signals blocked after being refilled.
        QVERIFY(!combo->signalsBlocked());
        tabs()->setCurrentIndex(1);
        QVERIFY(units->isEnabled());
        // Tab 1 shows unit page 2 and tab 3 shows page 4.
        QCOMPARE(units->currentIndex(), 2);
        tabs()->setCurrentIndex(3);
        QCOMPARE(units->currentIndex(), 4);
        cleanup();  // the items live on this stack
    }

    // Zoom buttons scale the span about its centre. Ten zoom-ins give 100/1.01^10 ≈ 90.5287 on
    // both axes, keeping the centres at 50 and 0.
    void ten_zoom_ins()
    {
        show_tab(1);
        QCustomPlot* p = plot("plot_volt");
        p->xAxis->setRange(0, 100);
        p->yAxis->setRange(-50, 50);
        for (int i = 0; i < 10; ++i)
            child<QPushButton>("zoom_in")->click();
        ONDV_COMPARE_FUZZY(p->xAxis->range().size(), 90.5287, 1e-6);
        ONDV_COMPARE_FUZZY(p->xAxis->range().center(), 50.0, 1e-12);
        ONDV_COMPARE_FUZZY(p->yAxis->range().size(), 90.5287, 1e-6);
        ONDV_COMPARE_FUZZY(p->yAxis->range().center(), 0.0, 1e-9);
        // One zoom-out and one zoom-in give 100/0.99/1.01 = 100/0.9999, so the two steps are not
        // exact inverses.
        p->xAxis->setRange(0, 100);
        child<QPushButton>("zoom_out")->click();
        child<QPushButton>("zoom_in")->click();
        ONDV_COMPARE_FUZZY(p->xAxis->range().size(), 100 / 0.9999, 1e-12);
    }

    // On log axes the zoom works in decades. After twenty zoom-outs the lower end stays positive,
    // and the two logs still sum to 6, as 10 and 100000 (decades 1 and 5) did. Only the current
    // plot zooms: the phase plot keeps its range.
    void zoom_buttons_on_log_axes()
    {
        tabs()->setCurrentIndex(0);
        child<QStackedWidget>("eis_window")->setCurrentIndex(0);
        QCustomPlot* amp = plot("plot_amp");
        amp->xAxis->setRange(10, 100000);
        const QCPRange phase_before = plot("plot_phase")->xAxis->range();
        for (int i = 0; i < 20; ++i)
            child<QPushButton>("zoom_out")->click();
        QVERIFY(amp->xAxis->range().lower > 0);
        ONDV_COMPARE_FUZZY(std::log10(amp->xAxis->range().lower) + std::log10(amp->xAxis->range().upper), 6.0, 1e-9);
        QCOMPARE(plot("plot_phase")->xAxis->range(), phase_before);  // the Bode page's other plot stays
    }

    // Ctrl+wheel makes yAxis2 the vertical wheel-zoom axis, so only the right axis shrinks. A
    // plain wheel sets yAxis back and leaves the right axis at its new size.
    void ctrl_wheel_zooms_the_potential_axis()
    {
        show_tab(2);
        QCustomPlot* p = plot("plot_ampero");
        p->yAxis->setRange(0, 10);
        p->yAxis2->setRange(0, 10);
        const QPointF at = p->axisRect()->center();
        auto wheel = [&](Qt::KeyboardModifiers mods) {
            // One wheel notch, 120 eighths of a degree upward, at the centre of the axis
            // rectangle, sent straight to the plot.
            QWheelEvent e(at, p->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, mods, Qt::NoScrollPhase,
                          false);
            QApplication::sendEvent(p, &e);
        };
        wheel(Qt::ControlModifier);
        QCOMPARE(p->axisRect()->rangeZoomAxis(Qt::Vertical), p->yAxis2);
        QCOMPARE(p->yAxis->range().size(), 10.0);
        QVERIFY(p->yAxis2->range().size() < 10.0);
        const double right = p->yAxis2->range().size();
        wheel(Qt::NoModifier);
        QCOMPARE(p->axisRect()->rangeZoomAxis(Qt::Vertical), p->yAxis);
        QVERIFY(p->yAxis->range().size() < 10.0);
        QCOMPARE(p->yAxis2->range().size(), right);
    }

    // A Leave event empties the window's tool tip only when it comes from the current plot. A
    // Leave from the potentiometry plot while voltammetry is shown changes nothing.
    void leave_clears_the_tool_tip()
    {
        show_tab(1);
        w->setToolTip("x: 1.000 , y: 2.000");
        QEvent leave_other(QEvent::Leave);
        QApplication::sendEvent(plot("plot_potentio"), &leave_other);
        QCOMPARE(w->toolTip(), QString("x: 1.000 , y: 2.000"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(plot("plot_volt"), &leave);
        QCOMPARE(w->toolTip(), QString());
    }

    void frames_drag_with_the_mouse()
    {
        show_tab(1);
        // setChecked alone emits no click, so on_inset_clicked is called to show the voltammetry
        // inset frame and its magnifier. The amperometry magnifier frame is not explicitly hidden
        // either.
        child<QPushButton>("inset")->setChecked(true);
        w->on_inset_clicked();
        auto* inset_frame = child<QFrame>("volt_inset_frame");
        auto* magnifier = child<QFrame>("volt_frame");
        QVERIFY(inset_frame->isVisible() && magnifier->isVisible());
        QVERIFY(child<QFrame>("ampero_frame")->isHidden() == false);
        magnifier->setGeometry(100, 100, 120, 90);
        inset_frame->move(400, 80);

        // Drives a drag with synthetic events: a press, a move halfway, a move to the end, then a
        // release. Each position is given globally and mapped into the target widget.
        auto drag = [](QWidget* target, QPoint from, QPoint to) {
            auto send = [target](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
                const QPointF local = target->mapFromGlobal(QPointF(global));
                QMouseEvent e(type, local, QPointF(global), button, buttons, Qt::NoModifier);
                return QApplication::sendEvent(target, &e);
            };
            send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            send(QEvent::MouseMove, from + (to - from) / 2, Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        };
        // Pressing on the inset plot drags its whole frame; the inset's own
        // range does not move.
        QCustomPlot* inset = plot("plot_volt_inset");
        const QCPRange inset_range = inset->xAxis->range();
        const QPoint start = inset->mapToGlobal(QPoint(20, 20));
        drag(inset, start, start + QPoint(30, 15));
        // The inset frame moves by the mouse delta, from (400, 80) by (30, 15) to (430, 95).
        QCOMPARE(inset_frame->pos(), QPoint(430, 95));
        QCOMPARE(inset->xAxis->range(), inset_range);
        // frame_dragging is cleared again on release.
        QVERIFY(!frame_dragging);

        // Dragging the magnifier moves it and the inset shows the new region.
        QCustomPlot* main = plot("plot_volt");
        // The main ranges are set and replotted first, so the pixel-to-coordinate mapping the
        // inset reads is current.
        main->xAxis->setRange(0, 1000);
        main->yAxis->setRange(0, 1000);
        main->replot();
        const QPoint m = magnifier->mapToGlobal(QPoint(5, 5));
        drag(magnifier, m, m + QPoint(40, 20));
        // The magnifier moves from (100, 100) by (40, 20) to (140, 120). With a width of 120, the
        // inset's x range runs from pixel 140 to 259, the magnifier's first and last columns.
        QCOMPARE(magnifier->pos(), QPoint(140, 120));
        compare_range(inset->xAxis->range(), main->xAxis->pixelToCoord(140), main->xAxis->pixelToCoord(259));
    }

    // With the insets off their frames are hidden and nothing of an inset
    // shows, so the events a hidden magnifier frame gets (building and
    // scaling the window sends it dozens) leave the inset alone; switching
    // the insets on shows the frame, and its Show event fills the inset.
    void insets_off_leave_the_inset_alone()
    {
        show_tab(1);
        child<QPushButton>("inset")->setChecked(false);
        w->on_inset_clicked();
        QCustomPlot* main = plot("plot_volt");
        main->xAxis->setRange(0, 1000);
        main->yAxis->setRange(0, 1000);
        main->replot();
        auto* magnifier = child<QFrame>("volt_frame");
        QCustomPlot* inset = plot("plot_volt_inset");
        // Counts every replot the inset begins while the magnifier is resized and its font
        // changed.
        QSignalSpy replots(inset, &QCustomPlot::beforeReplot);
        magnifier->setGeometry(150, 120, 200, 150);
        QFont font = magnifier->font();
        font.setPointSize(font.pointSize() + 1);
        magnifier->setFont(font);  // a FontChange event reaches the filter at once
        QCOMPARE(replots.count(), 0);

        child<QPushButton>("inset")->setChecked(true);
        w->on_inset_clicked();
        // Switching the insets on shows the frame, and the inset is replotted. Its ranges follow
        // the magnifier's columns 150 to 349 and rows 120 to 269; the top row gives the upper y
        // value because pixel rows grow downward.
        QVERIFY(replots.count() > 0);
        compare_range(inset->xAxis->range(), main->xAxis->pixelToCoord(150), main->xAxis->pixelToCoord(349));
        compare_range(inset->yAxis->range(), main->yAxis->pixelToCoord(269), main->yAxis->pixelToCoord(120));
    }

    // The inset copies only the visible curves and shares their data container, so points added to
    // a main curve appear in the inset too. The curve's brush is copied as well.
    void inset_shares_data_and_follows_its_magnifier()
    {
        show_tab(1);
        QCustomPlot* main = plot("plot_volt");
        QCPCurve* shown = curve_on(main, {0, 5, 10}, {0, 5, 10});
        QCPCurve* hidden = curve_on(main, {0, 10}, {10, 0});
        hidden->setVisible(false);
        shown->setBrush(QBrush(Qt::red));
        main->xAxis->setRange(0, 10);
        main->yAxis->setRange(0, 10);
        main->replot();
        child<QPushButton>("inset")->setChecked(true);
        w->on_inset_clicked();
        auto* magnifier = child<QFrame>("volt_frame");
        magnifier->setGeometry(150, 120, 200, 150);  // Move and Resize events refresh the inset
        QCustomPlot* inset = plot("plot_volt_inset");
        compare_range(inset->xAxis->range(), main->xAxis->pixelToCoord(150), main->xAxis->pixelToCoord(349));
        compare_range(inset->yAxis->range(), main->yAxis->pixelToCoord(269), main->yAxis->pixelToCoord(120));
        // The hidden curve is left out, so the inset holds one plottable.
        QCOMPARE(inset->plottableCount(), 1);
        auto* copy = qobject_cast<QCPCurve*>(inset->plottable(0));
        QVERIFY(copy);
        // Both curves point to the same data container: the copy holds no data of its own.
        QCOMPARE(copy->data().data(), shown->data().data());
        QCOMPARE(copy->brush().color(), QColor(Qt::red));
        shown->addData(11, 11);  // a growing curve grows in the inset too
        QCOMPARE(copy->data()->size(), 4);

        // Centring refreshes the inset as well, through the plot's axes as
        // they are once the plot has been redrawn: wide tick labels of a much
        // larger value move the axis rectangle's left edge.
        shown->addData(12, 123456789);
        const int left_before = main->axisRect()->left();
        w->on_center_plot_clicked();
        // QTRY waits for the axis rectangle to move, which happens only once the plot has been
        // redrawn with the wider tick labels. The inset's ranges are then checked against the
        // moved axes.
        QTRY_VERIFY(main->axisRect()->left() != left_before);
        QTRY_COMPARE(inset->yAxis->range().upper, main->yAxis->pixelToCoord(120));
        compare_range(inset->xAxis->range(), main->xAxis->pixelToCoord(150), main->xAxis->pixelToCoord(349));
        compare_range(inset->yAxis->range(), main->yAxis->pixelToCoord(269), main->yAxis->pixelToCoord(120));
        // The inset keeps its curve: it still shows the same data.
        QCOMPARE(inset->plottable(0), copy);

        // With the insets off, nothing is shown; on the analysis tab the
        // button does nothing.
        child<QPushButton>("inset")->setChecked(false);
        w->on_inset_clicked();
        QVERIFY(magnifier->isHidden());
        // On the analysis tab a checked inset button does not show the magnifier.
        tabs()->setCurrentIndex(4);
        child<QPushButton>("inset")->setChecked(true);
        w->on_inset_clicked();
        QVERIFY(magnifier->isHidden());
    }

    // A press inside the legend starts a legend drag only while the legend is visible.
    void legend_drags_only_when_visible()
    {
        show_tab(1);
        QCustomPlot* p = plot("plot_volt");
        curve_on(p, {0, 1}, {0, 1})->setName("Experiment");
        p->replot();
        // A point 6 pixels inside the legend's top-left corner, taken after a replot so the legend
        // has its laid-out rectangle.
        const QPoint in_legend = p->legend->outerRect().topLeft() + QPoint(6, 6);

        // Hidden legend (the default): the press pans as usual, although the
        // legend's own hit test still reports a hit there.
        QVERIFY(!p->legend->visible());
        QVERIFY(p->legend->selectTest(in_legend, false) > 0);
        QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, in_legend);
        QVERIFY(!w->legend_dragging);
        QCOMPARE(p->interactions(), QCP::iRangeDrag | QCP::iRangeZoom);
        QTest::mouseRelease(p, Qt::LeftButton, Qt::NoModifier, in_legend);

        p->legend->setVisible(true);
        p->replot();
        // The legend's place in the inset layout is held as fractions of the axis rectangle. A
        // move of 50 by 40 pixels must shift it by 50/width and 40/height.
        const QRectF before = p->axisRect()->insetLayout()->insetRect(0);
        QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, in_legend);
        QVERIFY(w->legend_dragging);
        // Drag and zoom are switched off during the legend drag so the press does not also pan the
        // plot, and they return on release.
        QCOMPARE(p->interactions(), QCP::Interactions());
        QTest::mouseMove(p, in_legend + QPoint(50, 40));
        const QRectF after = p->axisRect()->insetLayout()->insetRect(0);
        ONDV_COMPARE_FUZZY(after.left() - before.left(), 50.0 / p->axisRect()->width(), 1e-9);
        ONDV_COMPARE_FUZZY(after.top() - before.top(), 40.0 / p->axisRect()->height(), 1e-9);
        QTest::mouseRelease(p, Qt::LeftButton, Qt::NoModifier, in_legend + QPoint(50, 40));
        QVERIFY(!w->legend_dragging);
        QCOMPARE(p->interactions(), QCP::iRangeDrag | QCP::iRangeZoom);
        // The legend is hidden again and its place restored, so later tests start with the default
        // legend.
        p->legend->setVisible(false);
        p->axisRect()->insetLayout()->setInsetRect(0, before);
    }

    // show_secondary_axis toggles the right axis. Turned on, the axis gets the potential label,
    // ticks and tick labels, and the hidden right-axis curve is shown and put in the legend.
    // Turned off, the label and tick labels go, the axis itself stays visible, and the curve is
    // hidden and taken out of the legend.
    void right_axis_toggle()
    {
        show_tab(2);
        QCustomPlot* p = plot("plot_ampero");
        QCPCurve* v = curve_on(p, {0, 1}, {10, 20}, p->yAxis2);
        v->setName("Experiment");
        v->setVisible(false);
        v->removeFromLegend();
        w->show_secondary_axis();
        QVERIFY(secondary_axis_shown);
        QCOMPARE(p->yAxis2->label(), QString("Potential (mV)"));
        QVERIFY(p->yAxis2->ticks() && p->yAxis2->tickLabels());
        QVERIFY(v->visible());
        QVERIFY(p->legend->itemWithPlottable(v));
        w->show_secondary_axis();
        QVERIFY(!secondary_axis_shown);
        QCOMPARE(p->yAxis2->label(), QString());
        QVERIFY(!p->yAxis2->tickLabels());
        QVERIFY(p->yAxis2->visible());
        QVERIFY(!v->visible());
        QVERIFY(!p->legend->itemWithPlottable(v));
    }

    void set_axis_grid_records_the_style()
    {
        QCustomPlot* p = plot("plot_volt");
        // With true the axis's grid is hidden and the recorded grid and sub-grid flags in
        // main_plot_style are cleared. With false the grid shows again and the flag is set.
        w->set_axis_grid(p->yAxis, true);
        QVERIFY(!p->yAxis->grid()->visible());
        QVERIFY(!main_plot_style.x_grid && !main_plot_style.x_subgrid);
        w->set_axis_grid(p->yAxis, false);
        QVERIFY(p->yAxis->grid()->visible() && main_plot_style.x_grid);
    }
    // Both settings buttons open the one dialog; a hidden dialog is loaded
    // with the stored style first, a visible one keeps the user's edits.
    void settings_buttons_open_the_dialog_with_the_stored_style()
    {
        show_tab(1);
        // Both buttons drive this one dialog object; working() returns the style the dialog
        // currently holds.
        auto* dialog = w->plot_settings_dialog;
        dialog->hide();
        const plot_info saved = main_plot_style;
        const plot_info saved_eis = eis_plot_style;
        main_plot_style.curve_marker_size = 17;
        // Opening a hidden dialog loads main_plot_style, so the working marker size is 17.
        child<QAbstractButton>("button_settings")->click();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->working().curve_marker_size, 17);

        // With the dialog still open, the other button leaves the working copy at 17, although the
        // stored style now says 23.
        main_plot_style.curve_marker_size = 23;
        child<QAbstractButton>("plot_settings")->click();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->working().curve_marker_size, 17);

        // Once hidden, the next click reloads the dialog and picks up 23.
        dialog->hide();
        child<QAbstractButton>("plot_settings")->click();
        QCOMPARE(dialog->working().curve_marker_size, 23);
        dialog->hide();

        // On the EIS tab too: main_plot_style, which Apply stores into both.
        show_tab(0);
        // On the EIS tab the dialog still loads main_plot_style; eis_plot_style's 31 is not used.
        eis_plot_style.curve_marker_size = 31;
        child<QAbstractButton>("plot_settings")->click();
        QCOMPARE(dialog->working().curve_marker_size, 23);
        dialog->hide();
        main_plot_style = saved;
        eis_plot_style = saved_eis;
    }

    // Apply sends what the dialog shows; on the EIS tab a change of the
    // legend alone must leave the style of every other plot's new curves as
    // it was (not the EIS plots' disc markers and thin line).
    void settings_apply_keeps_the_main_curve_style_data()
    {
        // Each row names the tab, the EIS page and which of the two settings buttons opens the
        // dialog.
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("eis_page");  // 0 Bode, 1 Nyquist
        QTest::addColumn<QString>("button");
        QTest::newRow("EIS, Bode") << 0 << 0 << "plot_settings";
        QTest::newRow("EIS, Nyquist") << 0 << 1 << "button_settings";
        QTest::newRow("amperometry") << 2 << 1 << "plot_settings";
    }
    void settings_apply_keeps_the_main_curve_style()
    {
        QFETCH(int, tab);
        QFETCH(int, eis_page);
        QFETCH(QString, button);
        // Both styles are reset to those of a new window, with the EIS markers, so the outcome
        // does not depend on earlier tests.
        const plot_info saved_main = main_plot_style, saved_eis = eis_plot_style;
        // A new window's two styles.
        main_plot_style = plot_info();
        eis_plot_style = plot_info();
        eis_plot_style.curve_marker_size = 9;
        eis_plot_style.curve_marker_shape = 4;
        eis_plot_style.curve_line_width = 1.0;
        const plot_info before = main_plot_style;
        // An amperometry curve as a run makes it before the Apply.
        show_tab(2);
        // A curve is made and styled on the amperometry tab before Apply, as the reference for the
        // one made after it.
        QCPCurve* old_curve = make_curve(plot("plot_ampero"), "Experiment", &ampero_curve_count);
        w->apply_curve_style(old_curve);

        show_tab(tab);
        w->show_eis_page(eis_page);
        auto* dialog = w->plot_settings_dialog;
        dialog->hide();
        child<QAbstractButton>(qPrintable(button))->click();
        QVERIFY(dialog->isVisible());
        // Only the legend size changes, by 3 points, before Apply.
        auto* size = ondv_test::child<QSpinBox>(dialog, "legend_size");
        size->setValue(size->value() + 3);
        ondv_test::child<QPushButton>(dialog, "button_apply")->click();
        dialog->hide();

        // Apply stores the legend change, while every curve field of main_plot_style keeps its
        // value, even when the dialog was opened from an EIS page.
        QCOMPARE(main_plot_style.legend_point_size, before.legend_point_size + 3);
        QCOMPARE(main_plot_style.curve_marker_shape, before.curve_marker_shape);
        QCOMPARE(main_plot_style.curve_marker_size, before.curve_marker_size);
        QCOMPARE(main_plot_style.curve_line_width, before.curve_line_width);
        QCOMPARE(main_plot_style.curve_marker_filled, before.curve_marker_filled);
        QCOMPARE(main_plot_style.curve_line_style, before.curve_line_style);

        // The next amperometry curve looks like the one before: a line of
        // width 2 without markers.
        show_tab(2);
        // The curve made after Apply must match the one made before it: pen width 2, the same
        // marker shape and the same marker size.
        QCPCurve* c = make_curve(plot("plot_ampero"), "Experiment_1", &ampero_curve_count);
        w->apply_curve_style(c);
        QCOMPARE(c->pen().width(), 2);
        QCOMPARE(c->pen().width(), old_curve->pen().width());
        QCOMPARE(c->scatterStyle().shape(), old_curve->scatterStyle().shape());
        QCOMPARE(c->scatterStyle().size(), old_curve->scatterStyle().size());

        main_plot_style = saved_main;
        eis_plot_style = saved_eis;
    }

    // Opening the dialog and cancelling it leaves every plot as it was, on
    // every tab and view: nothing is applied before Apply or OK.
    void settings_cancelled_change_nothing_data()
    {
        // Each row names the tab, the EIS page and the button that opens the dialog, covering all
        // four plot tabs and both EIS pages.
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("eis_page");  // 0 Bode, 1 Nyquist
        QTest::addColumn<QString>("button");
        QTest::newRow("EIS, Bode") << 0 << 0 << "plot_settings";
        QTest::newRow("EIS, Nyquist") << 0 << 1 << "button_settings";
        QTest::newRow("voltammetry") << 1 << 1 << "plot_settings";
        QTest::newRow("amperometry") << 2 << 1 << "button_settings";
        QTest::newRow("potentiometry") << 3 << 1 << "plot_settings";
    }
    void settings_cancelled_change_nothing()
    {
        QFETCH(int, tab);
        QFETCH(int, eis_page);
        QFETCH(QString, button);

        // The EIS plots' own style, as a new window has it.
        eis_plot_style = main_plot_style;
        // eis_plot_style is set to the new-window EIS values before any curve is styled.
        eis_plot_style.curve_line_width = 1.0;
        eis_plot_style.curve_marker_size = 9;
        eis_plot_style.curve_marker_shape = 4;

        // Curves as runs make them, each on its own tab.
        show_tab(0);
        // Each EIS curve is styled with the EIS style while tab 0 is current, as a run would style
        // it.
        eis_record& e = add_eis(list({1000, 10}), list({10, 40}), list({5, 20}), list({11.2, 44.7}), list({-26, -27}));
        for (QCPCurve* c : {e.nyquist_curve, e.magnitude_curve, e.phase_curve})
            w->apply_eis_curve_style(c);
        // One curve per remaining plot, made and styled on its own tab and kept in a record so the
        // settings code can find it.
        const std::pair<int, const char*> others[] = {{1, "plot_volt"}, {2, "plot_ampero"}, {3, "plot_potentio"}};
        for (const auto& [other_tab, name] : others) {
            show_tab(other_tab);
            QCPCurve* c = curve_on(plot(name), {1, 2, 3}, {4, 6, 5});
            w->apply_curve_style(c);
            if (other_tab == 1) {
                cv_record r;
                r.curve = c;
                cv_records.append(r);
            } else if (other_tab == 2) {
                ampero_record r;
                r.curve = c;
                ampero_records.append(r);
            } else {
                potentio_record r;
                r.curve = c;
                potentio_records.append(r);
            }
        }
        // The dialog is opened from the tab and EIS page under test.
        show_tab(tab);
        w->show_eis_page(eis_page);

        const char* const names[] = {"plot_eis", "plot_amp", "plot_phase", "plot_volt", "plot_ampero", "plot_potentio"};
        // Renders every main plot to an image; a cancelled dialog must leave each image identical.
        auto pictures = [&] {
            QList<QImage> out;
            for (const char* name : names)
                out << plot(name)->toPixmap().toImage();
            return out;
        };
        // Lists marker shape, marker size and pen width for each curve on every main plot,
        // compared as a whole before and after.
        auto markers = [&] {
            QList<int> out;
            for (const char* name : names)
                for (int i = 0; i < plot(name)->plottableCount(); ++i) {
                    const auto* c = qobject_cast<QCPCurve*>(plot(name)->plottable(i));
                    out << int(c->scatterStyle().shape()) << int(c->scatterStyle().size()) << c->pen().width();
                }
            return out;
        };
        const QList<QImage> before = pictures();
        const QList<int> markers_before = markers();

        auto* dialog = w->plot_settings_dialog;
        dialog->hide();
        // The hidden dialog is opened by the row's button and then cancelled.
        child<QAbstractButton>(qPrintable(button))->click();
        QVERIFY(dialog->isVisible());
        ondv_test::child<QPushButton>(dialog, "pushButton_2")->click();  // "Cancel"
        QVERIFY(!dialog->isVisible());

        QCOMPARE(markers(), markers_before);
        const QList<QImage> after = pictures();
        // The images are compared one plot at a time, so a failure names the plot that changed.
        for (int i = 0; i < after.size(); ++i)
            QVERIFY2(after[i] == before[i], names[i]);
    }
};

ONDV_TEST_MAIN(tst_plot_views)
#include "tst_plot_views.moc"
