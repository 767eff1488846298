// The fit window's plot commands: right-click menus, page switches, legend
// and grid toggles, legend dragging, centring over every visible experiment,
// axis scales, PNG export and the axis-range dialog.

#include "common/test_main.h"
#include "common/test_support.h"
#include "eis_fit_fixture.h"
#include "fitting/eis_fit.h"
#include "fitting/fit_window_rules.h"
#include "ui_eis_fit.h"

#include <QApplication>
#include <QImageReader>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

using namespace fit_window_test;

// Drives an eis_fit window through its plot commands and checks the results on the plots and
// dialogs. init builds one experiment in a fresh main_plots and stores its row. Each test opens
// its own windows through open_window, and cleanup deletes them.
class tst_eis_fit_plots : public QObject {
    Q_OBJECT

    static Ui::eis_fit* form(eis_fit* w) { return w->ui; }
    // Reads the window's legend-drag state directly, so a test can check that a drag starts and
    // ends without needing anything on screen.
    static bool dragging(eis_fit* w) { return w->legend_dragging; }
    static QCustomPlot* dragged(eis_fit* w) { return w->dragged_plot; }

    // Looks the plot up by object name and returns null when no child has that name; the data
    // columns use "nyquist_plot", "plot_amp" and "plot_phase".
    QCustomPlot* plot_named(eis_fit* w, const QString& name)
    {
        return w->findChild<QCustomPlot*>(name);
    }

    // Right-clicks the plot and returns the menu that opens.
    static QMenu* open_menu(eis_fit* w, QCustomPlot* plot)
    {
        // Takes a snapshot of the direct-child menus first, so the one the request creates can be
        // told from any menu still alive. The test relies on the window building the menu as a
        // direct child before emit returns.
        const QList<QMenu*> before = w->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
        emit plot->customContextMenuRequested(QPoint(20, 20));
        for (QMenu* m : w->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
            if (!before.contains(m))
                return m;
        // Null when the request made no new menu; every caller checks for this before using the
        // result.
        return nullptr;
    }

    // Chooses an entry of the plot's menu; the menu closes first, as when
    // the user clicks the entry.
    static void choose(eis_fit* w, QCustomPlot* plot, const QString& text)
    {
        // QVERIFY inside this void helper returns only from the helper, so the calling test keeps
        // running after a failure here.
        QMenu* menu = open_menu(w, plot);
        QVERIFY(menu);
        QAction* a = entry(menu, text);
        QVERIFY2(a, qPrintable(text));
        // The action still exists when triggered after close: as menu_goes_once_closed shows, the
        // menu and its entries are gone only once events have been processed.
        menu->close();
        a->trigger();
    }

    // Searches depth first through submenus and returns the first exact text match, so entries
    // such as "Bode" or "Logarithmic Y only" are found inside the View Type and Axis Scale
    // submenus.
    static QAction* entry(QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions()) {
            if (a->text() == text)
                return a;
            if (a->menu())
                if (QAction* inner = entry(a->menu(), text))
                    return inner;
        }
        return nullptr;
    }

    // The window is added to windows before anything can fail, so cleanup deletes it even when a
    // later check aborts the test.
    eis_fit* open_window(int row)
    {
        auto* w = new eis_fit;
        windows << w;
        w->show();
        // A window that is not exposed only gives a warning. Tests that depend on layout geometry,
        // such as the legend drags, may then fail later instead of here.
        if (!QTest::qWaitForWindowExposed(w))
            qWarning("window not exposed");
        w->receiveExperiment(row);
        return w;
    }

private slots:
    void init();
    void cleanup();

    void menu_entries_data();
    void menu_entries();
    void axis_scale_entry_follows_the_scale_types_data();
    void axis_scale_entry_follows_the_scale_types();
    void view_type_entries_data();
    void view_type_entries();
    void remove_all_labels_does_nothing();
    void grid_toggle_covers_x_y_and_right_axes();
    void legend_toggle();
    void carried_plot_commands_ignore_other_senders();
    void save_plot_proposes_the_first_curve_and_writes_five_times_the_size();
    void save_plot_cancelled_or_without_curves();
    void set_range_data();
    void set_range();
    void centring_spans_every_visible_experiment();
    void axis_scale_commands_data();
    void axis_scale_commands();
    void log_then_linear_returns_to_plain_tickers_and_recentres();
    void centring_without_visible_experiments_keeps_the_ranges();
    void legend_drag_keeps_the_grab_point_and_blocks_panning();
    void press_beside_the_legend_starts_no_drag();
    void menu_opened_on_the_legend_ends_the_drag();
    void menu_goes_once_closed();
    void hidden_legend_starts_no_drag();
    void failed_save_is_reported();

private:
    // Rebuilt for each test in init. cleanup deletes the windows first and then resets this.
    std::unique_ptr<main_plots> plots;
    // QPointer turns into null if a window has already been deleted, and deleting null is
    // harmless, so cleanup needs no extra check.
    QList<QPointer<eis_fit>> windows;
    // Index into eis_records returned by add_experiment; it is -1 until init runs.
    int row = -1;
};

void tst_eis_fit_plots::init()
{
    // Called both here and in cleanup, so an override cursor left by one test cannot affect the
    // next.
    drop_override_cursors();
    plots = std::make_unique<main_plots>();
    row = add_experiment(*plots, "Cell", wide_sweep(), [](double f) { return z_randles(f, 20, 500, 2e-6); });
}

void tst_eis_fit_plots::cleanup()
{
    for (const QPointer<eis_fit>& w : windows)
        delete w.data();
    windows.clear();
    plots.reset();
    drop_override_cursors();
}

void tst_eis_fit_plots::menu_entries_data()
{
    QTest::addColumn<QString>("plot");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("nyquist_checked");

    // The expected lists compare exact order. The Nyquist plot's menu has no "Axis Scale" entry,
    // while the |Z| and phase menus place it second.
    const QStringList common{"Center", "Set Range", "Save Plot", "Hide Legend", "Hide Grids", "Remove All Labels"};
    QTest::newRow("nyquist") << "nyquist_plot" << QStringList{"View Type"} + common << true;
    QTest::newRow("amp") << "plot_amp" << QStringList{"View Type", "Axis Scale"} + common << false;
    QTest::newRow("phase") << "plot_phase" << QStringList{"View Type", "Axis Scale"} + common << false;
}

void tst_eis_fit_plots::menu_entries()
{
    QFETCH(QString, plot);
    QFETCH(QStringList, entries);
    QFETCH(bool, nyquist_checked);
    eis_fit* w = open_window(row);
    QCustomPlot* p = plot_named(w, plot);
    // Sets zoom selection before opening the menu, to show that opening the menu resets the
    // selection rectangle mode to srmNone.
    p->setSelectionRectMode(QCP::srmZoom);
    QMenu* menu = open_menu(w, p);
    QVERIFY(menu);
    QCOMPARE(p->selectionRectMode(), QCP::srmNone);
    QCOMPARE(menu->styleSheet(),
             QString("QMenu { background-color: white; } QMenu::item:selected { background-color: blue; color: white; }"));
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    QCOMPARE(texts, entries);
    // The first entry is View Type. Its submenu uses the same style sheet and holds exactly
    // Nyquist and Bode, with the check on the page matching this plot.
    QMenu* view = menu->actions().first()->menu();
    QVERIFY(view);
    QCOMPARE(view->styleSheet(), menu->styleSheet());
    QCOMPARE(view->actions().size(), 2);
    QCOMPARE(view->actions()[0]->text(), QString("Nyquist"));
    QVERIFY(view->actions()[0]->isCheckable());
    QCOMPARE(view->actions()[0]->isChecked(), nyquist_checked);
    QCOMPARE(view->actions()[1]->isChecked(), !nyquist_checked);
    // Each plot-level command stores the plot as a void* in its data. The slots use it to find
    // which plot to act on; carried_plot_commands_ignore_other_senders covers the cases where it
    // is absent or foreign.
    for (const char* text : {"Center", "Set Range", "Save Plot", "Hide Legend", "Hide Grids", "Remove All Labels"})
        QCOMPARE(entry(menu, text)->data().value<void*>(), static_cast<void*>(p));
    menu->close();
}

void tst_eis_fit_plots::axis_scale_entry_follows_the_scale_types_data()
{
    QTest::addColumn<QString>("plot");
    QTest::addColumn<bool>("x_log");
    QTest::addColumn<bool>("y_log");
    QTest::addColumn<QString>("checked");

    for (const char* plot : {"plot_amp", "plot_phase"}) {
        // Four rows per plot, one for each pair of x/y scale types; each expects exactly one
        // checked entry.
        QTest::newRow(qPrintable(QString("%1 linear").arg(plot))) << plot << false << false << "Linear (X/Y)";
        QTest::newRow(qPrintable(QString("%1 log-log").arg(plot))) << plot << true << true << "Logarithmic (X/Y)";
        QTest::newRow(qPrintable(QString("%1 log x").arg(plot))) << plot << true << false << "Logarithmic X only";
        QTest::newRow(qPrintable(QString("%1 log y").arg(plot))) << plot << false << true << "Logarithmic Y only";
    }
}

void tst_eis_fit_plots::axis_scale_entry_follows_the_scale_types()
{
    QFETCH(QString, plot);
    QFETCH(bool, x_log);
    QFETCH(bool, y_log);
    QFETCH(QString, checked);
    eis_fit* w = open_window(row);
    QCustomPlot* p = plot_named(w, plot);
    p->xAxis->setScaleType(x_log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    p->yAxis->setScaleType(y_log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    QMenu* menu = open_menu(w, p);
    // Index 1 is "Axis Scale", which exists only on the |Z| and phase menus.
    QMenu* scale = menu->actions()[1]->menu();
    QVERIFY(scale);
    QStringList on;
    QStringList all;
    for (QAction* a : scale->actions()) {
        QVERIFY(a->isCheckable());
        all << a->text();
        if (a->isChecked())
            on << a->text();
    }
    QCOMPARE(all, (QStringList{"Linear (X/Y)", "Logarithmic (X/Y)", "Logarithmic X only", "Logarithmic Y only"}));
    QCOMPARE(on, QStringList{checked});
    menu->close();
}

void tst_eis_fit_plots::view_type_entries_data()
{
    QTest::addColumn<QString>("plot");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("start_page");
    QTest::addColumn<int>("page");

    // Page 0 is the Nyquist page and page 1 the Bode page: choosing Bode on the Nyquist menu moves
    // from page 0 to 1, and choosing Nyquist moves back from 1 to 0.
    QTest::newRow("nyquist menu, Bode") << "nyquist_plot" << "Bode" << 0 << 1;
    QTest::newRow("nyquist menu, Nyquist") << "nyquist_plot" << "Nyquist" << 1 << 0;
    QTest::newRow("amp menu, Nyquist") << "plot_amp" << "Nyquist" << 1 << 0;
    // The |Z| plot's Bode entry is connected to nothing.
    QTest::newRow("amp menu, Bode") << "plot_amp" << "Bode" << 0 << 0;
    QTest::newRow("phase menu, Bode") << "plot_phase" << "Bode" << 0 << 1;
    QTest::newRow("phase menu, Bode on Bode") << "plot_phase" << "Bode" << 1 << 1;
    QTest::newRow("phase menu, Nyquist") << "plot_phase" << "Nyquist" << 1 << 0;
}

void tst_eis_fit_plots::view_type_entries()
{
    QFETCH(QString, plot);
    QFETCH(QString, choice);
    QFETCH(int, start_page);
    QFETCH(int, page);
    eis_fit* w = open_window(row);
    // Setting the start page first makes the choice's effect visible as a change of index, except
    // in rows where the page should stay.
    form(w)->eis_stack_widget->setCurrentIndex(start_page);
    choose(w, plot_named(w, plot), choice);
    QCOMPARE(form(w)->eis_stack_widget->currentIndex(), page);
}

void tst_eis_fit_plots::remove_all_labels_does_nothing()
{
    eis_fit* w = open_window(row);
    // For each plot, the command leaves two plottables, no items, the same x range, a visible
    // legend and page 0.
    for (QCustomPlot* p : {form(w)->nyquist_plot, form(w)->plot_amp, form(w)->plot_phase}) {
        const QCPRange x = p->xAxis->range();
        choose(w, p, "Remove All Labels");
        QCOMPARE(p->plottableCount(), 2);
        QCOMPARE(p->itemCount(), 0);
        QCOMPARE(p->xAxis->range(), x);
        QVERIFY(p->legend->visible());
        QCOMPARE(form(w)->eis_stack_widget->currentIndex(), 0);
    }
}

void tst_eis_fit_plots::grid_toggle_covers_x_y_and_right_axes()
{
    eis_fit* w = open_window(row);
    QCustomPlot* p = form(w)->plot_phase;
    // Turns the top grid on and the left ticks and bottom subticks off first. This shows that the
    // toggle handles only the x, y and right-axis grids and also turns ticks and subticks back on.
    p->xAxis2->grid()->setVisible(true);
    p->yAxis->setTicks(false);
    p->xAxis->setSubTicks(false);
    QVERIFY(p->xAxis->grid()->visible());

    choose(w, p, "Hide Grids");
    for (QCPAxis* axis : {p->xAxis, p->yAxis, p->yAxis2}) {
        QVERIFY(!axis->grid()->visible());
        QVERIFY(!axis->grid()->subGridVisible());
        QVERIFY(axis->ticks());
        QVERIFY(axis->subTicks());
    }
    QVERIFY(p->xAxis2->grid()->visible());

    // Once the grids are hidden the menu offers "Show Grids" instead, which restores both the
    // grids and the subgrids on the same three axes.
    choose(w, p, "Show Grids");
    for (QCPAxis* axis : {p->xAxis, p->yAxis, p->yAxis2}) {
        QVERIFY(axis->grid()->visible());
        QVERIFY(axis->grid()->subGridVisible());
    }
}

void tst_eis_fit_plots::legend_toggle()
{
    eis_fit* w = open_window(row);
    QCustomPlot* p = form(w)->nyquist_plot;
    choose(w, p, "Hide Legend");
    QVERIFY(!p->legend->visible());
    // Hiding applies to one plot only: the |Z| plot keeps its legend.
    QVERIFY(form(w)->plot_amp->legend->visible());
    QMenu* menu = open_menu(w, p);
    // The entry's text follows the legend state, so only "Show Legend" is offered while the legend
    // is hidden.
    QVERIFY(!entry(menu, "Hide Legend"));
    menu->close();
    choose(w, p, "Show Legend");
    QVERIFY(p->legend->visible());
}

void tst_eis_fit_plots::carried_plot_commands_ignore_other_senders()
{
    eis_fit* w = open_window(row);
    QCustomPlot* p = form(w)->nyquist_plot;
    // Not called from an action.
    QVERIFY(QMetaObject::invokeMethod(w, "show_legend"));
    QVERIFY(QMetaObject::invokeMethod(w, "show_lines"));
    QVERIFY(p->legend->visible());
    QVERIFY(p->xAxis->grid()->visible());

    // An action without a plot, and one carrying some other object.
    QAction bare;
    QAction foreign;
    // A plot that does not belong to the window. By default its legend is hidden and its grid
    // shown, and the asserts below show both stay that way.
    QCustomPlot stranger;
    foreign.setData(QVariant::fromValue(static_cast<void*>(&stranger)));
    for (QAction* a : {&bare, &foreign}) {
        connect(a, SIGNAL(triggered()), w, SLOT(show_legend()));
        connect(a, SIGNAL(triggered()), w, SLOT(show_lines()));
        connect(a, SIGNAL(triggered()), w, SLOT(save_figure()));
        connect(a, SIGNAL(triggered()), w, SLOT(set_range_plot()));
    }
    // Records every dialog the window asks for and returns queued answers. It is created before
    // the triggers, so any dialog opened by save_figure or set_range_plot would appear in asked.
    ondv_test::dialog_script script;
    bare.trigger();
    foreign.trigger();
    QVERIFY(script.asked.isEmpty());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(p->legend->visible());
    QVERIFY(stranger.legend->visible() == false);
    QVERIFY(stranger.xAxis->grid()->visible());
}

void tst_eis_fit_plots::save_plot_proposes_the_first_curve_and_writes_five_times_the_size()
{
    eis_fit* w = open_window(row);
    QTemporaryDir dir;
    const QString typed = dir.filePath("nyquist.image");
    const QString file = typed + ".png";  // the filter's suffix is added
    ondv_test::dialog_script script;
    // Queues a single answer that returns the typed name as the chosen file.
    script.answers.append(dialogs::answer{QMessageBox::NoButton, {typed}, {}});
    QCustomPlot* p = form(w)->nyquist_plot;
    choose(w, p, "Save Plot");
    QCOMPARE(script.asked.size(), 1);
    QCOMPARE(script.asked[0].what, dialogs::kind::save_file);
    QCOMPARE(script.asked[0].title, QString("Save Image"));
    // The proposed name comes from the first plottable's curve, here "Simulation", not the
    // experiment's name "Cell".
    QCOMPARE(script.asked[0].text, QString("Simulation"));
    QCOMPARE(script.asked[0].filter, QString("PNG (*.png)"));
    QVERIFY(QFile::exists(file));
    QImageReader reader(file, "png");
    const QImage image = reader.read();
    QVERIFY(!image.isNull());
    // The PNG is written at five times the widget size; a 400×300 plot, for example, gives a
    // 2000×1500 image.
    QCOMPARE(image.size(), p->size() * 5);
}

void tst_eis_fit_plots::save_plot_cancelled_or_without_curves()
{
    // With row -1 the window receives no experiment. No answer is queued, so the save dialog
    // returns nothing.
    eis_fit* w = open_window(-1);
    QTemporaryDir dir;
    ondv_test::dialog_script script;
    QCustomPlot* p = form(w)->plot_phase;
    choose(w, p, "Save Plot");  // cancelled: empty answer
    QCOMPARE(script.asked.size(), 1);
    QVERIFY(QDir(dir.path()).isEmpty());

    // A plot whose first plottable is not a curve proposes "empty".
    p->clearPlottables();
    // The new graph registers with the plot through its axes, and the plot owns it, so nothing
    // here deletes it.
    new QCPGraph(p->xAxis, p->yAxis);
    choose(w, p, "Save Plot");
    QCOMPARE(script.asked.size(), 2);
    QCOMPARE(script.asked[1].text, QString("empty"));
}

void tst_eis_fit_plots::set_range_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("changed");

    // Values are x lower, x upper, y lower and y upper, in that order. Equal x bounds or reversed
    // y bounds reject the whole answer, so even the valid axis keeps its range.
    QTest::newRow("accepted") << QList<double>{-5, 15, 2.5, 7.25} << true << true;
    QTest::newRow("x lower equals x upper") << QList<double>{5, 5, 0, 10} << true << false;
    QTest::newRow("y lower above y upper") << QList<double>{0, 10, 3, 1} << true << false;
    QTest::newRow("cancelled") << QList<double>{-5, 15, 2.5, 7.25} << false << false;
}

void tst_eis_fit_plots::set_range()
{
    QFETCH(QList<double>, values);
    QFETCH(bool, ok);
    QFETCH(bool, changed);
    eis_fit* w = open_window(row);
    QCustomPlot* p = form(w)->nyquist_plot;
    // Known starting ranges let the dialog's prefilled values be compared exactly, in the same
    // four-value order.
    p->xAxis->setRange(1.5, 3.25);
    p->yAxis->setRange(-80, -10);
    const QCPRange x = p->xAxis->range(), y = p->yAxis->range();
    ondv_test::dialog_script script;
    dialogs::answer answer;
    if (ok)
        answer.values = values;  // Cancel answers no values
    script.answers.append(answer);
    choose(w, p, "Set Range");
    QCOMPARE(script.asked.size(), 1);
    QCOMPARE(script.asked[0].what, dialogs::kind::axis_range);
    QCOMPARE(script.asked[0].values, (QList<double>{1.5, 3.25, -80, -10}));
    if (changed) {
        // In the accepted row, x becomes -5..15 and y becomes 2.5..7.25.
        QCOMPARE(p->xAxis->range(), QCPRange(values[0], values[1]));
        QCOMPARE(p->yAxis->range(), QCPRange(values[2], values[3]));
    } else {
        QCOMPARE(p->xAxis->range(), x);
        QCOMPARE(p->yAxis->range(), y);
    }
}

void tst_eis_fit_plots::centring_spans_every_visible_experiment()
{
    // The expected frequency span of 1e-3..1e7 lies inside the hidden sweep's 1e-5..1e9, so
    // counting the hidden experiment would widen the ranges and fail the checks.
    const int other = add_experiment(*plots, "Other", fit_test::log_sweep(1e7, 0.1, 30),
                                     [](double f) { return z_randles(f, 200, 5000, 1e-7); });
    const int hidden = add_experiment(*plots, "Hidden", fit_test::log_sweep(1e9, 1e-5, 30),
                                      [](double f) { return z_rc_parallel(f, 1e6, 1e-3); });
    eis_records[hidden].nyquist_curve->setVisible(false);
    eis_fit* w = open_window(row);  // shows only the first experiment

    // The expected ranges come from the same fit_window rules over the visible records, not from
    // literal numbers.
    fit_window::extents e;
    e.include(eis_records[row]);
    e.include(eis_records[other]);
    Ui::eis_fit* ui = form(w);
    const auto nx = fit_window::nyquist_x_span(e);
    const auto ny = fit_window::nyquist_y_span(e);
    QCOMPARE(ui->nyquist_plot->xAxis->range(), QCPRange(nx.lower, nx.upper));
    QCOMPARE(ui->nyquist_plot->yAxis->range(), QCPRange(ny.lower, ny.upper));
    // Log-log |Z| and semi-log phase as taken over from the main plots.
    const auto f = fit_window::log_span(1e-3, 1e7);
    // Fuzzy comparisons allow for floating-point rounding in the log spans.
    ONDV_COMPARE_FUZZY(ui->plot_amp->xAxis->range().lower, f.lower, 1e-12);
    ONDV_COMPARE_FUZZY(ui->plot_amp->xAxis->range().upper, f.upper, 1e-12);
    const auto m = fit_window::log_span(e.magnitude_min, e.magnitude_max);
    ONDV_COMPARE_FUZZY(ui->plot_amp->yAxis->range().lower, m.lower, 1e-12);
    ONDV_COMPARE_FUZZY(ui->plot_amp->yAxis->range().upper, m.upper, 1e-12);
    ONDV_COMPARE_FUZZY(ui->plot_phase->xAxis->range().lower, f.lower, 1e-12);
    const auto ph = fit_window::linear_span(e.phase_min, e.phase_max);
    ONDV_COMPARE_FUZZY(ui->plot_phase->yAxis->range().lower, ph.lower, 1e-12);
    ONDV_COMPARE_FUZZY(ui->plot_phase->yAxis->range().upper, ph.upper, 1e-12);

    // "Center" after panning brings the same ranges back.
    ui->nyquist_plot->xAxis->setRange(-1, 1);
    ui->plot_amp->yAxis->setRange(1, 2);
    // Center chosen from the |Z| plot also recentres the Nyquist plot that was panned above.
    choose(w, ui->plot_amp, "Center");
    QCOMPARE(ui->nyquist_plot->xAxis->range(), QCPRange(nx.lower, nx.upper));
    ONDV_COMPARE_FUZZY(ui->plot_amp->yAxis->range().upper, m.upper, 1e-12);
}

void tst_eis_fit_plots::axis_scale_commands_data()
{
    QTest::addColumn<QString>("entry_text");
    QTest::addColumn<QString>("plot");
    QTest::addColumn<bool>("x_log");
    QTest::addColumn<bool>("y_log");

    for (const char* plot : {"plot_amp", "plot_phase"}) {
        QTest::newRow(qPrintable(QString("%1 linear").arg(plot))) << "Linear (X/Y)" << plot << false << false;
        QTest::newRow(qPrintable(QString("%1 log").arg(plot))) << "Logarithmic (X/Y)" << plot << true << true;
        QTest::newRow(qPrintable(QString("%1 semilogx").arg(plot))) << "Logarithmic X only" << plot << true << false;
        QTest::newRow(qPrintable(QString("%1 semilogy").arg(plot))) << "Logarithmic Y only" << plot << false << true;
    }
}

void tst_eis_fit_plots::axis_scale_commands()
{
    QFETCH(QString, entry_text);
    QFETCH(QString, plot);
    QFETCH(bool, x_log);
    QFETCH(bool, y_log);
    eis_fit* w = open_window(row);
    QCustomPlot* p = plot_named(w, plot);
    // The plot whose menu was not used keeps its x scale type, because a scale command changes
    // only the plot it came from.
    QCustomPlot* other = p == form(w)->plot_amp ? form(w)->plot_phase : form(w)->plot_amp;
    const QCPAxis::ScaleType other_x = other->xAxis->scaleType();
    // Moves the Nyquist view away first so that recentring can be seen: afterwards its upper x
    // bound lies above 100.
    form(w)->nyquist_plot->xAxis->setRange(-1, 1);
    choose(w, p, entry_text);

    QCOMPARE(p->xAxis->scaleType(), x_log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    QCOMPARE(p->yAxis->scaleType(), y_log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    QCOMPARE(bool(p->xAxis->ticker().dynamicCast<QCPAxisTickerLog>()), x_log);
    QCOMPARE(bool(p->yAxis->ticker().dynamicCast<QCPAxisTickerLog>()), y_log);
    // In log-log mode the x and y axes share a single ticker object.
    if (x_log && y_log)
        QCOMPARE(p->xAxis->ticker().data(), p->yAxis->ticker().data());
    QCOMPARE(other->xAxis->scaleType(), other_x);
    // Every scale command recentres all three plots.
    QVERIFY(form(w)->nyquist_plot->xAxis->range().upper > 100);
    if (!x_log) {
        const auto f = fit_window::linear_span(1e-3, 1e6);
        ONDV_COMPARE_FUZZY(p->xAxis->range().upper, f.upper, 1e-12);
    }
}

void tst_eis_fit_plots::log_then_linear_returns_to_plain_tickers_and_recentres()
{
    eis_fit* w = open_window(row);
    QCustomPlot* p = form(w)->plot_amp;
    // invokeMethod returns false when no invokable method has that name, which is why each call is
    // wrapped in QVERIFY.
    QVERIFY(QMetaObject::invokeMethod(w, "amp_log_plot"));
    QVERIFY(QMetaObject::invokeMethod(w, "amp_linear_plot"));
    QCOMPARE(p->xAxis->scaleType(), QCPAxis::stLinear);
    QCOMPARE(p->yAxis->scaleType(), QCPAxis::stLinear);
    QVERIFY(!p->xAxis->ticker().dynamicCast<QCPAxisTickerLog>());
    QVERIFY(!p->yAxis->ticker().dynamicCast<QCPAxisTickerLog>());
    const eis_record& r = eis_records[row];
    // Only one experiment exists, so the expected linear span runs from that record's smallest to
    // its largest |Z|.
    const auto m = fit_window::linear_span(*std::min_element(r.z_magnitude.begin(), r.z_magnitude.end()),
                                           *std::max_element(r.z_magnitude.begin(), r.z_magnitude.end()));
    ONDV_COMPARE_FUZZY(p->yAxis->range().lower, m.lower, 1e-12);
    ONDV_COMPARE_FUZZY(p->yAxis->range().upper, m.upper, 1e-12);

    // The phase on a log axis: decades of the absolute phases.
    QVERIFY(QMetaObject::invokeMethod(w, "phase_semilogy_plot"));
    const double lo = *std::min_element(r.phase.begin(), r.phase.end());
    const double hi = *std::max_element(r.phase.begin(), r.phase.end());
    const auto ph = fit_window::log_phase_span(lo, hi);
    QCPRange expected(ph.lower, ph.upper);
    // normalize swaps the bounds when lower is greater than upper, so the comparison holds
    // whichever order log_phase_span returns.
    expected.normalize();
    ONDV_COMPARE_FUZZY(form(w)->plot_phase->yAxis->range().lower, expected.lower, 1e-12);
    ONDV_COMPARE_FUZZY(form(w)->plot_phase->yAxis->range().upper, expected.upper, 1e-12);
}

void tst_eis_fit_plots::centring_without_visible_experiments_keeps_the_ranges()
{
    eis_fit* w = open_window(row);
    // The curve is hidden after the window has set its ranges. Centring then finds no visible
    // experiment and must keep the three ranges set below.
    eis_records[row].nyquist_curve->setVisible(false);
    Ui::eis_fit* ui = form(w);
    ui->nyquist_plot->xAxis->setRange(3, 4);
    ui->plot_amp->xAxis->setRange(10, 100);
    ui->plot_phase->yAxis->setRange(-5, 5);
    QVERIFY(QMetaObject::invokeMethod(w, "center_plot_clicked"));
    QCOMPARE(ui->nyquist_plot->xAxis->range(), QCPRange(3, 4));
    QCOMPARE(ui->plot_amp->xAxis->range(), QCPRange(10, 100));
    QCOMPARE(ui->plot_phase->yAxis->range(), QCPRange(-5, 5));
}

void tst_eis_fit_plots::legend_drag_keeps_the_grab_point_and_blocks_panning()
{
    eis_fit* w = open_window(row);
    QCustomPlot* p = form(w)->nyquist_plot;
    p->replot();
    // The replot lays out the legend; without it outerRect may have zero width, which the next
    // check catches.
    const QRect legend = p->legend->outerRect();
    QVERIFY(legend.width() > 0);
    const QPoint grab = legend.center();
    const QRectF before = p->axisRect()->insetLayout()->insetRect(0);
    const QRect area = p->axisRect()->rect();
    const QCPRange x_before = p->xAxis->range();

    // Builds a mouse event with local and global positions and delivers it to the plot
    // synchronously.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), QPointF(p->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(p, &e);
    };
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(dragging(w));
    QCOMPARE(dragged(w), p);
    // Drag and zoom interactions are cleared while the legend is held, so the same mouse motion
    // cannot also pan the axes.
    QCOMPARE(p->interactions(), QCP::Interactions());

    const QPoint to = grab + QPoint(60, 40);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    const QRectF after = p->axisRect()->insetLayout()->insetRect(0);
    // The inset rect is measured in fractions of the axis rect, so a 60 px move across a 600 px
    // wide rect shifts its left edge by 0.1.
    ONDV_COMPARE_FUZZY(after.left() - before.left(), 60.0 / area.width(), 1e-9);
    ONDV_COMPARE_FUZZY(after.top() - before.top(), 40.0 / area.height(), 1e-9);
    QCOMPARE(after.size(), before.size());
    QCOMPARE(p->xAxis->range(), x_before);  // no panning meanwhile

    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    QVERIFY(!dragging(w));
    QVERIFY(!dragged(w));
    // The release restores range drag and zoom in both directions.
    QCOMPARE(p->interactions(), QCP::iRangeDrag | QCP::iRangeZoom);
    QCOMPARE(p->axisRect()->rangeDrag(), Qt::Horizontal | Qt::Vertical);
    QCOMPARE(p->axisRect()->rangeZoom(), Qt::Horizontal | Qt::Vertical);
    // Moves after the release leave the legend where it is.
    send(QEvent::MouseMove, to + QPoint(30, 30), Qt::NoButton, Qt::NoButton);
    QCOMPARE(p->axisRect()->insetLayout()->insetRect(0), after);
}

void tst_eis_fit_plots::press_beside_the_legend_starts_no_drag()
{
    eis_fit* w = open_window(row);
    QCustomPlot* p = form(w)->plot_phase;
    // Page 1 shows the phase plot. The point 10 px inside the bottom-right corner is checked to
    // lie outside the legend.
    form(w)->eis_stack_widget->setCurrentIndex(1);
    p->replot();
    const QPoint beside = p->axisRect()->rect().bottomRight() - QPoint(10, 10);
    QVERIFY(!p->legend->outerRect().contains(beside));
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(beside), QPointF(p->mapToGlobal(beside)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(p, &e);
    QVERIFY(!dragging(w));
    QCOMPARE(p->interactions(), QCP::iRangeDrag | QCP::iRangeZoom);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(beside), QPointF(p->mapToGlobal(beside)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    // The release keeps the plot from holding a pressed button into later events.
    QCoreApplication::sendEvent(p, &up);
}

void tst_eis_fit_plots::menu_opened_on_the_legend_ends_the_drag()
{
    eis_fit* w = open_window(row);
    QCustomPlot* p = form(w)->nyquist_plot;
    p->replot();
    const QPoint grab = p->legend->outerRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(grab), QPointF(p->mapToGlobal(grab)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(p, &press);
    QVERIFY(dragging(w));  // any button may start a drag

    // The menu takes the release; the drag must not outlive it.
    QMenu* menu = open_menu(w, p);
    QVERIFY(menu);
    QVERIFY(!dragging(w));
    QCOMPARE(p->interactions(), QCP::iRangeDrag | QCP::iRangeZoom);
    menu->close();

    // After the menu closes, a move with the left button held must leave the legend where it was.
    const QRectF legend = p->axisRect()->insetLayout()->insetRect(0);
    const QPoint elsewhere = p->axisRect()->rect().center();
    QMouseEvent move(QEvent::MouseMove, QPointF(elsewhere), QPointF(p->mapToGlobal(elsewhere)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(p, &move);
    QCOMPARE(p->axisRect()->insetLayout()->insetRect(0), legend);
}

void tst_eis_fit_plots::menu_goes_once_closed()
{
    eis_fit* w = open_window(row);
    QMenu* menu = open_menu(w, form(w)->plot_phase);
    QVERIFY(menu);
    // QPointer becomes null once the menu is deleted. QTRY_VERIFY processes events until that
    // happens, because the deletion comes after close returns.
    QPointer<QMenu> guarded(menu);
    QPointer<QAction> scale_entry(entry(menu, "Logarithmic Y only"));
    QPointer<QAction> labels_entry(entry(menu, "Remove All Labels"));
    menu->close();
    QTRY_VERIFY(guarded.isNull());
    QVERIFY(scale_entry.isNull() && labels_entry.isNull());
    // The menu's entries were its children and are gone with it, leaving the window with no
    // QAction children.
    QVERIFY(w->findChildren<QAction*>().isEmpty());
}

void tst_eis_fit_plots::hidden_legend_starts_no_drag()
{
    eis_fit* w = open_window(row);
    QCustomPlot* p = form(w)->nyquist_plot;
    p->replot();
    // The grab point is taken while the legend is still shown; once hidden, the legend must not
    // take the press.
    const QPoint grab = p->legend->outerRect().center();
    choose(w, p, "Hide Legend");
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(grab), QPointF(p->mapToGlobal(grab)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(p, &press);
    QVERIFY(!dragging(w));
    QCOMPARE(p->interactions(), QCP::iRangeDrag | QCP::iRangeZoom);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(grab), QPointF(p->mapToGlobal(grab)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(p, &up);
}

void tst_eis_fit_plots::failed_save_is_reported()
{
    eis_fit* w = open_window(row);
    QTemporaryDir dir;
    // The "missing" subdirectory is never created, so writing the PNG fails. The window is then
    // expected to show a critical "Error" dialog that names the path.
    const QString file = dir.filePath("missing/plot.png");
    ondv_test::dialog_script script;
    script.answers.append(dialogs::answer{QMessageBox::NoButton, {file}, {}});
    choose(w, form(w)->plot_amp, "Save Plot");
    QCOMPARE(script.asked.size(), 2);
    QCOMPARE(script.asked[1].what, dialogs::kind::critical);
    QCOMPARE(script.asked[1].title, QString("Error"));
    QVERIFY(script.asked[1].text.contains(file));
}

// The moc include is needed because the Q_OBJECT class is declared in this source file.
ONDV_TEST_MAIN(tst_eis_fit_plots)
#include "tst_eis_fit_plots.moc"
