// The plot commands both windows share, on bare plots: label and tool-tip
// texts, the label coordinate match, the carried plot of a menu entry, grid
// toggles, axis scales, recolouring, PNG and PDF export and the axis-range
// dialog.

#include <QtTest>
#include <QtWidgets>

#include <cmath>
#include <optional>

#include "common/test_main.h"
#include "common/test_support.h"
#include "plots/curve_colours.h"
#include "plots/plot_commands.h"
#include "plots/point_labels.h"
#include "widgets/dialogs.h"

// Registers std::optional<double> with Qt's meta-type system so QTest data columns can hold it.
// Without it, `addColumn<std::optional<double>>` and QFETCH of that type would not compile.
Q_DECLARE_METATYPE(std::optional<double>)

using ondv_test::path_answer;

// Each private slot is run as one test case, and a slot ending in `_data` supplies the rows for
// the slot of the same name without that suffix; one rows slot below is named
// `recolouring_keeps_everything_but_the_colour_data`, matching its test.
class tst_plot_commands : public QObject {
    Q_OBJECT

    static QCPCurve* curve_on(QCustomPlot* p, const QString& name)
    {
        // A curve built on the plot's axes registers itself with that plot, which then owns it;
        // callers need not delete it. The three points (1,4), (2,5), (3,6) only give the curve
        // something to draw, and `name` is what export_name later reads.
        auto* c = new QCPCurve(p->xAxis, p->yAxis);
        c->setName(name);
        c->setData(QVector<double>{1, 2, 3}, QVector<double>{4, 5, 6});
        return c;
    }

    // A window with a plot, and one on a page of it that is hidden, each
    // counting its replots.
    struct plot_window {
        // Held by value and declared first, because the members below pass `&window` as a parent
        // while they are initialised. The three child widgets are deleted with it.
        QWidget window;
        QWidget* hidden_page = new QWidget(&window);
        QCustomPlot* plot = new QCustomPlot(&window);
        // A plot on a page hidden explicitly, so it stays unshown when the window is shown; this
        // tells a plot that has never been shown apart from one that was shown and then hidden.
        QCustomPlot* later = new QCustomPlot(hidden_page);
        // Counted by the afterReplot connections made in the constructor; tests compare them with
        // values read before an action, since a first show may replot more than once.
        int replots = 0;
        int later_replots = 0;

        plot_window()
        {
            window.resize(400, 300);
            plot->setGeometry(0, 0, 400, 300);
            // An explicitly hidden child stays hidden when its parent is shown, which keeps
            // `later` from ever being shown until the page is shown by hand.
            hidden_page->hide();
            // The lambdas capture `this`, so a plot_window must stay where it was built; its
            // by-value QWidget already makes it non-copyable.
            QObject::connect(plot, &QCustomPlot::afterReplot, [this] { ++replots; });
            QObject::connect(later, &QCustomPlot::afterReplot, [this] { ++later_replots; });
        }

        // Shows the window; whether the plot was drawn with its x axis
        // ending at `x_end`.
        bool show_with_range(double x_end)
        {
            window.show();
            // The tick vector is recomputed only by a replot, so its last tick reflects the range
            // that was actually drawn, not just the range that was stored. `replots > 0` is
            // checked first, so the ticks are read only after a draw.
            return QTest::qWaitForWindowExposed(&window) && replots > 0 &&
                   plot->xAxis->tickVector().last() == x_end;
        }
    };

private slots:
    // The rows fix the frequency line: 1000 Hz and above is shown in kHz with two decimals, below
    // that in Hz with two decimals, and an absent or zero frequency leaves the line out. X and Y
    // use the shortest text that reads back as the same double.
    void label_text_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<std::optional<double>>("frequency");
        QTest::addColumn<QString>("text");

        // 1500 Hz divided by 1000 gives 1.5, printed as "1.50 kHz"; 33.0 prints as "33", with no
        // trailing zeros.
        QTest::newRow("kHz") << 120.5 << 33.0 << std::optional<double>(1500) << "X: 120.5\nY: 33\nf: 1.50 kHz";
        QTest::newRow("Hz") << 120.5 << 33.0 << std::optional<double>(50) << "X: 120.5\nY: 33\nf: 50.00 Hz";
        // The boundary itself counts as kHz: 1000 gives "1.00 kHz", not "1000.00 Hz".
        QTest::newRow("1000 Hz is kHz") << 1.0 << 2.0 << std::optional<double>(1000) << "X: 1\nY: 2\nf: 1.00 kHz";
        QTest::newRow("no frequency") << 0.1 << -2.5e-7 << std::optional<double>() << "X: 0.1\nY: -2.5e-07";
        // A frequency of zero is treated the same as no frequency, so no "f:" line appears.
        QTest::newRow("zero frequency") << 3.0 << 4.0 << std::optional<double>(0) << "X: 3\nY: 4";
        // The shortest text that reads back as the same number, however many
        // digits that takes.
        QTest::newRow("more than six digits")
            << 123.456789 << -0.000123456789 << std::optional<double>() << "X: 123.456789\nY: -0.000123456789";
        // One third needs sixteen significant digits to read back exactly, so fixed six-digit
        // formatting would fail this row.
        QTest::newRow("a third") << 1.0 / 3 << 2.0 / 3 << std::optional<double>(250)
                                 << "X: 0.3333333333333333\nY: 0.6666666666666666\nf: 250.00 Hz";
        // 123456789 stays in plain digits, while 1e21 switches to exponent form "1e+21".
        QTest::newRow("large") << 123456789.0 << 1e21 << std::optional<double>() << "X: 123456789\nY: 1e+21";
    }

    void label_text()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(std::optional<double>, frequency);
        QFETCH(QString, text);
        QCOMPARE(plots::label_text(x, y, frequency), text);
    }

    void pointer_text()
    {
        // The pointer text always shows three fixed decimals joined by " , ". In the second call
        // -0.0004 rounds to "-0.000" and keeps its sign, and 1e4 prints as "10000.000" rather than
        // in exponent form.
        QCOMPARE(plots::pointer_text(3.14159, 0.5), QString("x: 3.142 , y: 0.500"));
        QCOMPARE(plots::pointer_text(-0.0004, 1e4), QString("x: -0.000 , y: 10000.000"));
    }

    // The rows bracket the tolerance: a difference of 1e-13 counts as the same coordinate and
    // 1e-11 does not. At zero this is an absolute difference; at 1e6 it is relative (1e6·1e-13 =
    // 1e-7).
    void same_label_coordinate_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<bool>("same");

        QTest::newRow("zero, tiny") << 0.0 << 1e-13 << true;
        QTest::newRow("zero, small") << 0.0 << 1e-11 << false;
        // Scaling by 1.0001 and dividing back may change the last bits of 120.5; such a round trip
        // must still count as the same coordinate.
        QTest::newRow("round trip") << 120.5 << 120.5 * 1.0001 / 1.0001 << true;
        QTest::newRow("relative 1e-13") << 1e6 << 1e6 * (1 + 1e-13) << true;
        QTest::newRow("relative 1e-11") << 1e6 << 1e6 * (1 + 1e-11) << false;
        // Equal magnitudes with opposite signs must not match, so the test is not made on absolute
        // values alone.
        QTest::newRow("opposite signs") << 2.0 << -2.0 << false;
    }

    void same_label_coordinate()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(bool, same);
        QCOMPARE(plots::same_label_coordinate(a, b), same);
        // Both argument orders are checked, so the comparison must give the same answer either way
        // round.
        QCOMPARE(plots::same_label_coordinate(b, a), same);
    }

    // carried_plot returns a plot only when the sender is a QAction whose data holds, as a void*,
    // one of the plots in the given list. A plot from outside the list, missing data, text data, a
    // sender that is not an action, and a null sender all yield nullptr.
    void carried_plot_is_one_of_the_windows_own()
    {
        QCustomPlot own, other;
        QAction bare, carries_own, carries_other, carries_text;
        carries_own.setData(QVariant::fromValue(static_cast<void*>(&own)));
        carries_other.setData(QVariant::fromValue(static_cast<void*>(&other)));
        carries_text.setData(QStringLiteral("plot"));
        QCOMPARE(plots::carried_plot(&carries_own, {&own}), &own);
        QCOMPARE(plots::carried_plot(&carries_other, {&own}), nullptr);
        QCOMPARE(plots::carried_plot(&bare, {&own}), nullptr);
        QCOMPARE(plots::carried_plot(&carries_text, {&own}), nullptr);
        // The own plot itself is passed as the sender; it holds no action data, so this checks
        // that the sender's type is tested before anything is read from it.
        QCOMPARE(plots::carried_plot(&own, {&own}), nullptr);  // not an action
        QCOMPARE(plots::carried_plot(nullptr, {&own}), nullptr);
    }

    // toggle_grids returns the new grid visibility and changes only the bottom, left and right
    // axes; the top axis grid is left as it was. Ticks and sub-ticks are switched off beforehand
    // so the test can show that hiding the grids turns them back on.
    void grid_toggle_leaves_the_top_axis()
    {
        QCustomPlot p;
        p.xAxis2->grid()->setVisible(true);
        for (QCPAxis* a : {p.xAxis, p.yAxis, p.yAxis2}) {
            a->grid()->setVisible(true);
            a->setTicks(false);
            a->setSubTicks(false);
        }
        // The grids start visible, so the first call hides them and returns false.
        QCOMPARE(plots::toggle_grids(&p), false);
        for (QCPAxis* a : {p.xAxis, p.yAxis, p.yAxis2}) {
            QVERIFY(!a->grid()->visible());
            QVERIFY(!a->grid()->subGridVisible());
            QVERIFY(a->ticks());
            QVERIFY(a->subTicks());
        }
        QVERIFY(p.xAxis2->grid()->visible());
        // The second call shows both the main grids and the sub-grids, and returns true.
        QCOMPARE(plots::toggle_grids(&p), true);
        for (QCPAxis* a : {p.xAxis, p.yAxis, p.yAxis2})
            QVERIFY(a->grid()->visible() && a->grid()->subGridVisible());
    }

    // A plot not shown yet is drawn by the resize of its first show, so a
    // replot before that is left out; it still shows what was set before
    // the show. A plot that was shown replots at once, hidden or not.
    void replot_waits_for_the_first_show()
    {
        plot_window w;
        w.plot->xAxis->setRange(0, 7);
        // Before the first show the call is skipped, so no afterReplot fires.
        plots::replot_unless_first_show_pending(w.plot);
        QCOMPARE(w.replots, 0);

        // The show draws the range set earlier, so nothing is lost by skipping the early replot.
        QVERIFY(w.show_with_range(7.0));
        const int after_show = w.replots;
        w.plot->xAxis->setRange(0, 10);
        plots::replot_unless_first_show_pending(w.plot);
        // Once shown, the call replots at once: the count rises by one without running the event
        // loop, and the ticks already end at 10.
        QCOMPARE(w.replots, after_show + 1);
        QCOMPARE(w.plot->xAxis->tickVector().last(), 10.0);

        w.window.hide();
        // A plot that has been shown once keeps replotting even while hidden.
        plots::replot_unless_first_show_pending(w.plot);
        QCOMPARE(w.replots, after_show + 2);
    }

    // For the same reason the replot QCustomPlot queues when it makes a plot
    // is dropped until the plot's first show. The plot queues replots again
    // after that, shown or not, and a shown plot keeps a queued replot.
    void queued_replot_dropped_before_the_first_show()
    {
        plot_window w;  // both plots have queued a replot
        w.plot->xAxis->setRange(0, 7);
        // Both plots get the drop before any events run, so the replot queued at construction
        // never reaches either of them.
        plots::drop_queued_replot_before_first_show(w.plot);
        plots::drop_queued_replot_before_first_show(w.later);
        // Delivers anything still queued; both counters stay at zero, showing the construction
        // replot really was removed.
        QCoreApplication::processEvents();
        QCOMPARE(w.replots, 0);
        QCOMPARE(w.later_replots, 0);

        QVERIFY(w.show_with_range(7.0));
        const int after_show = w.replots;
        w.plot->replot(QCustomPlot::rpQueuedReplot);
        // `later` has never been shown, yet its newly queued replot is delivered, so only the
        // replot from construction is dropped, not every later one.
        w.later->replot(QCustomPlot::rpQueuedReplot);
        // QTRY is needed because a queued replot runs only once the event loop gets control.
        QTRY_COMPARE(w.replots, after_show + 1);
        QTRY_COMPARE(w.later_replots, 1);

        w.plot->replot(QCustomPlot::rpQueuedReplot);
        // Called after a replot was queued on a shown plot, the drop leaves that replot in place,
        // and it still arrives.
        plots::drop_queued_replot_before_first_show(w.plot);
        QTRY_COMPARE(w.replots, after_show + 2);

        // The hidden page's plot is drawn when it is first shown.
        w.later->xAxis->setRange(0, 3);
        // Both get a real size so that showing the page gives `later` a drawable area; it already
        // has one replot from above, so `> 1` waits for the replot caused by the show.
        w.hidden_page->setGeometry(0, 0, 200, 150);
        w.later->setGeometry(0, 0, 200, 150);
        w.hidden_page->show();
        QTRY_VERIFY(w.later_replots > 1);
        QCOMPARE(w.later->xAxis->tickVector().last(), 3.0);
    }

    // All four combinations of linear and log on the two axes.
    void axis_scales_data()
    {
        QTest::addColumn<bool>("x_log");
        QTest::addColumn<bool>("y_log");
        QTest::newRow("linear") << false << false;
        QTest::newRow("log-log") << true << true;
        QTest::newRow("log x") << true << false;
        QTest::newRow("log y") << false << true;
    }

    void axis_scales()
    {
        QFETCH(bool, x_log);
        QFETCH(bool, y_log);
        QCustomPlot p;
        // The opposite scales are set first, so each row forces set_axis_scales to switch both
        // axes in the direction being tested.
        plots::set_axis_scales(&p, !x_log, !y_log);
        plots::set_axis_scales(&p, x_log, y_log);
        for (auto [axis, log] : {std::pair{p.xAxis, x_log}, std::pair{p.yAxis, y_log}}) {
            QCOMPARE(axis->scaleType(), log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
            // A log axis must carry a base-10 QCPAxisTickerLog, and a linear one must not; casting
            // the shared ticker tells the two apart.
            const auto ticker = axis->ticker().dynamicCast<QCPAxisTickerLog>();
            QCOMPARE(bool(ticker), log);
            if (ticker)
                QCOMPARE(ticker->logBase(), 10.0);
        }
        if (x_log && y_log)
            QCOMPARE(p.xAxis->ticker().data(), p.yAxis->ticker().data());
    }

    // export_name gives "empty" unless the first plottable is a curve, in which case it gives that
    // curve's name; curves after the first are ignored.
    void export_name()
    {
        QCustomPlot p;
        QCOMPARE(plots::export_name(&p), QString("empty"));
        new QCPGraph(p.xAxis, p.yAxis);
        curve_on(&p, "Experiment_2");
        // The graph comes before the curve, so the curve's name is not used even though a curve is
        // present.
        QCOMPARE(plots::export_name(&p), QString("empty"));  // the first plottable is no curve
        // Removes and deletes both plottables, so the next curve becomes the first one.
        p.clearPlottables();
        curve_on(&p, "Experiment_2");
        curve_on(&p, "Experiment_3");
        QCOMPARE(plots::export_name(&p), QString("Experiment_2"));
    }

    // Rows vary whether markers are filled and whether the scatter style has its own pen. A style
    // with no pen draws its markers with the curve's pen.
    void recolouring_keeps_everything_but_the_colour_data()
    {
        QTest::addColumn<bool>("filled");
        QTest::addColumn<bool>("marker_pen");
        QTest::newRow("filled markers with a pen") << true << true;
        QTest::newRow("empty markers with a pen") << false << true;
        QTest::newRow("markers drawn with the curve pen") << true << false;
    }

    void recolouring_keeps_everything_but_the_colour()
    {
        QFETCH(bool, filled);
        QFETCH(bool, marker_pen);
        QCustomPlot p;
        QCPCurve* c = curve_on(&p, "c");
        // Width, dash, cap and join are all set away from their defaults, so a recolour that
        // rebuilt the pen would show up in the checks below.
        c->setPen(QPen(QBrush(Qt::red), 3, Qt::DashLine, Qt::RoundCap, Qt::MiterJoin));
        QCPScatterStyle scatter(QCPScatterStyle::ssDiamond, 7);
        if (marker_pen)
            scatter.setPen(QPen(QBrush(Qt::red), 2, Qt::SolidLine));
        // Dense3Pattern is a patterned brush, so a recolour must keep its style and change only
        // the colour.
        scatter.setBrush(filled ? QBrush(Qt::red, Qt::Dense3Pattern) : QBrush(Qt::NoBrush));
        c->setScatterStyle(scatter);

        const QColor blue(10, 128, 255);
        plots::recolour_curve(c, blue);
        QCOMPARE(c->pen().color(), blue);
        QCOMPARE(c->pen().style(), Qt::DashLine);
        QCOMPARE(c->pen().width(), 3);
        QCOMPARE(c->pen().capStyle(), Qt::RoundCap);
        const QCPScatterStyle s = c->scatterStyle();
        QCOMPARE(s.shape(), QCPScatterStyle::ssDiamond);
        QCOMPARE(s.size(), 7.0);
        // Recolouring must not give a pen to a scatter style that had none; isPenDefined stays as
        // it was.
        QCOMPARE(s.isPenDefined(), marker_pen);
        if (marker_pen) {
            QCOMPARE(s.pen().color(), blue);
            QCOMPARE(s.pen().width(), 2);
        }
        // A filled brush takes the new colour and keeps its pattern, while NoBrush stays NoBrush
        // and so gets no fill.
        if (filled) {
            QCOMPARE(s.brush().color(), blue);
            QCOMPARE(s.brush().style(), Qt::Dense3Pattern);
        } else {
            QCOMPARE(s.brush().style(), Qt::NoBrush);
        }
    }

    // The PNG is rendered at five times the widget size and tagged with 600 dpi: 700×400 becomes
    // 3500×2000, and 600 / 0.0254 ≈ 23622.05, which rounds to 23622 dots per metre.
    void png_is_five_times_the_widget_at_600_dpi()
    {
        QCustomPlot p;
        p.resize(700, 400);
        curve_on(&p, "Experiment_2");
        QTemporaryDir dir;
        const QString file = dir.filePath("figure.image");  // no suffix is added
        // The script records each dialog raised (`asked`) and replies from `answers` in order;
        // here the single reply is the file path.
        ondv_test::dialog_script script;
        script.answers = {path_answer(file)};
        plots::save_png(&p, nullptr);
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked[0].what, dialogs::kind::save_file);
        QCOMPARE(script.asked[0].title, QString("Save Image"));
        // The suggested file name is export_name's result, which is the first curve's name.
        QCOMPARE(script.asked[0].text, QString("Experiment_2"));
        QCOMPARE(script.asked[0].filter, QString("PNG (*.png)"));
        // The format is given explicitly because the file keeps its ".image" suffix, so the check
        // rests on the file's content, not on its name.
        QImageReader reader(file, "png");
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(3500, 2000));
        QCOMPARE(image.dotsPerMeterX(), qRound(600 / 0.0254));
        QCOMPARE(image.dotsPerMeterY(), qRound(600 / 0.0254));
    }

    void pdf_is_a_pdf()
    {
        QCustomPlot p;
        p.resize(700, 400);
        curve_on(&p, "c");
        QTemporaryDir dir;
        const QString file = dir.filePath("figure.pdf");
        ondv_test::dialog_script script;
        script.answers = {path_answer(file)};
        plots::save_pdf(&p, nullptr);
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked[0].title, QString("Save Image"));
        QCOMPARE(script.asked[0].text, QString("c"));
        QCOMPARE(script.asked[0].filter, QString("PDF (*.pdf)"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("%PDF-"));
        // trimmed() allows for a line break after the final "%%EOF" marker.
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
    }

    void cancelled_export_writes_nothing()
    {
        QCustomPlot p;
        QTemporaryDir dir;
        // With no answer to give, the file dialog counts as cancelled.
        ondv_test::dialog_script script;  // empty answers: cancelled
        plots::save_png(&p, nullptr);
        plots::save_pdf(&p, nullptr);
        // Each command still asks once; cancelling only stops the write.
        QCOMPARE(script.asked.size(), 2);
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    // An entry whose plot is none of its window's own hands the command no
    // plot: nothing is asked, shown or drawn.
    void command_without_a_plot_does_nothing()
    {
        ondv_test::dialog_script script;
        // Every command returns before raising any dialog when it is given a null plot.
        plots::toggle_legend(nullptr);
        plots::save_png(nullptr, nullptr);
        plots::save_pdf(nullptr, nullptr);
        plots::ask_axis_range(nullptr, nullptr);
        QVERIFY(script.asked.isEmpty());
    }

    void failed_export_is_reported_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::newRow("png") << false;
        QTest::newRow("pdf") << true;
    }

    // The chosen path lies in a subdirectory that does not exist, so the write fails. The failure
    // is reported as a second dialog, a critical "Error" whose text names the path, and no file is
    // left behind.
    void failed_export_is_reported()
    {
        QFETCH(bool, pdf);
        QCustomPlot p;
        p.resize(200, 100);
        QTemporaryDir dir;
        const QString file = dir.filePath(pdf ? "missing/figure.pdf" : "missing/figure.png");
        ondv_test::dialog_script script;
        script.answers = {path_answer(file)};
        if (pdf)
            plots::save_pdf(&p, nullptr);
        else
            plots::save_png(&p, nullptr);
        // The first entry is the file dialog; the second is the error report.
        QCOMPARE(script.asked.size(), 2);
        QCOMPARE(script.asked[1].what, dialogs::kind::critical);
        QCOMPARE(script.asked[1].title, QString("Error"));
        QVERIFY(script.asked[1].text.contains(file));
        QVERIFY(!QFileInfo::exists(file));
    }

    // The dialog takes its bounds in the order x lower, x upper, y lower, y upper. The label and
    // spin-box orders checked below follow the children's creation order, as returned by
    // findChildren.
    void axis_range_dialog_layout()
    {
        dialogs::axis_range_dialog dialog(nullptr, {1.5, 3.25, -80, -10});
        QStringList labels;
        for (const QLabel* l : dialog.findChildren<QLabel*>())
            labels << l->text();
        QCOMPARE(labels, (QStringList{"Enter Axis Values", "x (lower):", "x (upper):", "y (lower):", "y (upper):"}));
        const QList<QDoubleSpinBox*> boxes = dialog.findChildren<QDoubleSpinBox*>();
        QCOMPARE(boxes.size(), 4);
        for (const QDoubleSpinBox* b : boxes) {
            // Each box allows ±99999999 with three decimals, so values are kept to a thousandth.
            QCOMPARE(b->minimum(), -99999999.0);
            QCOMPARE(b->maximum(), 99999999.0);
            QCOMPARE(b->decimals(), 3);
        }
        QCOMPARE(dialog.bounds(), (QList<double>{1.5, 3.25, -80, -10}));
        // boxes[1] is the x upper box. QDoubleSpinBox rounds to its decimals on setValue, so
        // bounds() reports 7.123, not 7.12345.
        boxes[1]->setValue(7.12345);  // three decimals
        QCOMPARE(dialog.bounds()[1], 7.123);
        const auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    }

    // An answer is applied only when lower < upper on both axes. A range lying wholly above the
    // current one is accepted, so the new range is not limited by the old one. An empty list of
    // values means the dialog was cancelled.
    void axis_range_data()
    {
        QTest::addColumn<QList<double>>("answer");
        QTest::addColumn<bool>("applied");

        QTest::newRow("0..10, -1..1") << QList<double>{0, 10, -1, 1} << true;
        QTest::newRow("above the present range") << QList<double>{50, 60, 20, 30} << true;
        QTest::newRow("equal x bounds") << QList<double>{5, 5, -1, 1} << false;
        QTest::newRow("y lower above y upper") << QList<double>{0, 10, 3, 1} << false;
        QTest::newRow("cancelled") << QList<double>{} << false;
    }

    void axis_range()
    {
        QFETCH(QList<double>, answer);
        QFETCH(bool, applied);
        QCustomPlot p;
        p.xAxis->setRange(1.5, 3.25);
        p.yAxis->setRange(-80, -10);
        QSignalSpy replots(&p, &QCustomPlot::afterReplot);
        ondv_test::dialog_script script;
        dialogs::answer a;
        a.values = answer;
        script.answers = {a};
        plots::ask_axis_range(&p, nullptr);
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked[0].what, dialogs::kind::axis_range);
        // The dialog is seeded with the current ranges in bounds order.
        QCOMPARE(script.asked[0].values, (QList<double>{1.5, 3.25, -80, -10}));
        if (applied) {
            QCOMPARE(p.xAxis->range(), QCPRange(answer[0], answer[1]));
            QCOMPARE(p.yAxis->range(), QCPRange(answer[2], answer[3]));
            // An accepted range is drawn with exactly one replot; a rejected or cancelled one
            // leaves both ranges alone and causes no replot.
            QCOMPARE(replots.size(), 1);
        } else {
            QCOMPARE(p.xAxis->range(), QCPRange(1.5, 3.25));
            QCOMPARE(p.yAxis->range(), QCPRange(-80, -10));
            QCOMPARE(replots.size(), 0);
        }
    }
};

ONDV_TEST_MAIN(tst_plot_commands)
#include "tst_plot_commands.moc"
