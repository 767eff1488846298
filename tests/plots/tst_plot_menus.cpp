// The main window's plot context menus and the commands they reach: the EIS
// page switch, axis scales, legend, grid and right-axis toggles, data-point
// labels and the pointer tool-tip, PNG and PDF export, Set Range, and
// recolouring an experiment from the tree.

#include <QtTest>
#include <QtWidgets>

#include "app/working_state.h"
#include "common/test_main.h"
#include "store/tree_fixture.h"

using tree_test::window_fixture;

namespace {

// Object names of the window's six main plots, used to check that no foreign command reached any
// of them.
const char* const main_plots[] = {"plot_eis", "plot_amp", "plot_phase", "plot_volt", "plot_ampero", "plot_potentio"};

// Builds the text of an EIS file: a fixed header, then the column header Frequency, |Z|, Angle,
// Z', -Z'', followed by the given comma-separated rows.
QString eis_text(const QString& rows)
{
    return QStringLiteral("Ondravela VQX-Apex\nElectrochemical Impedance Spectroscopy\nDate,2025-03-01 14:05:09\n"
                          "n\nbias,5\namp,10\n\nFrequency,|Z| (Ohm),Angle (Degree),Z'(Ohm),-Z''(Ohm)\n")
           + rows;
}

// Two points: 1500 Hz at Z' 120.5, -Z" 33 and 50 Hz at Z' 250, -Z" 190.
QString two_point_eis() { return eis_text(QStringLiteral("1500,125,-15,120.5,33\n50,300,-40,250,190\n")); }

using ondv_test::colour_answer;
using ondv_test::path_answer;

// Searches depth first in menu order: each action's own text is checked before its submenu is
// searched. Returns nullptr when no entry has the text.
QAction* entry(QMenu* menu, const QString& text)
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

// Top-level entries only; a submenu shows up under its title.
QStringList texts(const QMenu* menu)
{
    QStringList t;
    for (const QAction* a : menu->actions())
        t << a->text();
    return t;
}

// Texts of the checked top-level entries, in menu order.
QStringList checked(const QMenu* menu)
{
    QStringList t;
    for (const QAction* a : menu->actions())
        if (a->isChecked())
            t << a->text();
    return t;
}

}  // namespace

// init builds a fresh window fixture for each test and cleanup destroys it, so labels, menus and
// toggles from one test cannot leak into the next.
class tst_plot_menus : public QObject {
    Q_OBJECT

    std::unique_ptr<window_fixture> f;

    MainWindow* w() { return f->window.get(); }
    QCustomPlot* plot(const char* name) { return f->plot(name); }
    template <class T>
    T* widget(const char* name)
    {
        // Looks the widget up by object name among the window's children.
        return tree_test::widget<T>(w(), name);
    }

    // Right-clicks the plot and returns the menu that opens.
    QMenu* open_menu(QCustomPlot* p)
    {
        // The context menu is found as the one direct QMenu child of the window that was not there
        // before the request. Emitting the signal calls the window's handler directly, with no
        // real right-click.
        const QList<QMenu*> before = w()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
        emit p->customContextMenuRequested(QPoint(20, 20));
        for (QMenu* m : w()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
            if (!before.contains(m))
                return m;
        return nullptr;
    }

    // Chooses an entry; the menu closes first, as when the user clicks it.
    void choose(QCustomPlot* p, const QString& text)
    {
        QMenu* menu = open_menu(p);
        QVERIFY(menu);
        QAction* a = entry(menu, text);
        QVERIFY2(a, qPrintable(text));
        // The menu is closed before the action is triggered, as a real click does. Its deletion
        // waits for the event loop (see menu_goes_once_closed), so the action is still alive when
        // triggered.
        menu->close();
        a->trigger();
    }

    // The tabs used below: 0 holds the EIS plots, 1 voltammetry, 3 potentiometry and 4 the
    // analysis tab with nothing to export.
    void show_tab(int tab) { widget<QTabWidget>("plot_tab")->setCurrentIndex(tab); }
    // Calls the window's slot by name, synchronously; the test fails if the window has no such
    // slot.
    void invoke(const char* slot) { QVERIFY(QMetaObject::invokeMethod(w(), slot, Qt::DirectConnection)); }

    // A click (press and release without moving) on a pixel of the plot.
    static void click(QCustomPlot* p, QPointF at)
    {
        // Sends a real press and release, so QCustomPlot's own hit testing and the current tool
        // mode decide what happens.
        QTest::mouseClick(p, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    }

    static QPointF pixel_of(const QCPCurve* c, int index)
    {
        const QCPCurveData& d = *c->data()->at(index);
        // Maps through the curve's own key and value axes, so points on the right axis map
        // correctly too.
        return QPointF(c->keyAxis()->coordToPixel(d.key), c->valueAxis()->coordToPixel(d.value));
    }

    static QList<QCPItemText*> texts_of(QCustomPlot* p)
    {
        QList<QCPItemText*> t;
        for (int i = 0; i < p->itemCount(); ++i)
            if (auto* text = qobject_cast<QCPItemText*>(p->item(i)))
                t << text;
        return t;
    }

    static QList<QCPItemTracer*> tracers_of(QCustomPlot* p)
    {
        QList<QCPItemTracer*> t;
        for (int i = 0; i < p->itemCount(); ++i)
            if (auto* tracer = qobject_cast<QCPItemTracer*>(p->item(i)))
                t << tracer;
        return t;
    }

    // Emits plottableClick directly with a made-up release event, bypassing hit testing. The test
    // picks the data index itself, even one past the end of the data.
    static void emit_click(QCustomPlot* p, QCPCurve* c, int index)
    {
        QMouseEvent e(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
        emit p->plottableClick(c, index, &e);
    }

    static void emit_item_click(QCustomPlot* p, QCPAbstractItem* item)
    {
        QMouseEvent e(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
        // Same as emit_click, but for a click on an item, as used to remove a label.
        emit p->itemClick(item, &e);
    }

private slots:
    void initTestCase() { tree_test::no_instrument(); }

    // The window is shown and exposed before each test because clicks, pixel mapping and tool tips
    // need plots that are laid out and drawn.
    void init()
    {
        f = std::make_unique<window_fixture>();
        w()->show();
        QVERIFY(QTest::qWaitForWindowExposed(w()));
    }

    void cleanup()
    {
        f.reset();
        // secondary_axis_shown lives outside the fixture, so it is reset by hand;
        // hidden_right_axis_stays_bare_through_grid_toggles expects it false at the start.
        secondary_axis_shown = false;
    }

    // Expected top-level entries for each plot. The EIS plots start with View Type, the Bode plots
    // add Axis Scale, and only amperometry ends with the right-axis entry. The two checked columns
    // give the selection in a fresh window; an empty string means the submenu is absent.
    void menu_entries_data()
    {
        QTest::addColumn<QString>("plot");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("view_checked");
        QTest::addColumn<QString>("scale_checked");

        const QStringList common{"Set Range", "Save Plot", "Show Legend", "Hide Grids", "Remove All Labels"};
        QTest::newRow("nyquist") << "plot_eis" << QStringList{"View Type", "Center Each Axis"} + common << "Nyquist"
                                 << "";
        QTest::newRow("|Z|") << "plot_amp" << QStringList{"View Type", "Axis Scale", "Center"} + common << "Bode"
                             << "Logarithmic (X/Y)";
        QTest::newRow("phase") << "plot_phase" << QStringList{"View Type", "Axis Scale", "Center"} + common << "Bode"
                               << "Logarithmic X only";
        QTest::newRow("voltammetry") << "plot_volt" << QStringList{"Center"} + common << "" << "";
        QTest::newRow("amperometry") << "plot_ampero" << QStringList{"Center"} + common + QStringList{"Show Y2 axis"}
                                     << "" << "";
        QTest::newRow("potentiometry") << "plot_potentio" << QStringList{"Center"} + common << "" << "";
    }

    void menu_entries()
    {
        QFETCH(QString, plot);
        QFETCH(QStringList, entries);
        QFETCH(QString, view_checked);
        QFETCH(QString, scale_checked);
        QCustomPlot* p = this->plot(qPrintable(plot));
        QMenu* menu = open_menu(p);
        QVERIFY(menu);
        const QString style =
            "QMenu { background-color: white; } QMenu::item:selected { background-color: blue; color: white; }";
        QCOMPARE(menu->styleSheet(), style);
        QCOMPARE(texts(menu), entries);
        // Submenu titles and their checkable entries carry no data. Every plain entry carries its
        // plot as a void*, which is what carried_plot matches against the window's own plots.
        for (QAction* a : menu->actions()) {
            if (QMenu* sub = a->menu()) {
                QCOMPARE(sub->styleSheet(), style);
                QVERIFY(!a->data().isValid());
                for (QAction* inner : sub->actions()) {
                    QVERIFY(inner->isCheckable());
                    QVERIFY(!inner->data().isValid());
                }
            } else {
                QCOMPARE(a->data().value<void*>(), static_cast<void*>(p));
            }
        }
        if (!view_checked.isEmpty()) {
            // View Type is the first entry and Axis Scale the second, as the expected lists above
            // fix.
            QMenu* view = menu->actions()[0]->menu();
            QCOMPARE(texts(view), (QStringList{"Nyquist", "Bode"}));
            QCOMPARE(checked(view), QStringList{view_checked});
        }
        if (!scale_checked.isEmpty()) {
            QMenu* scale = menu->actions()[1]->menu();
            QCOMPARE(texts(scale),
                     (QStringList{"Linear (X/Y)", "Logarithmic (X/Y)", "Logarithmic X only", "Logarithmic Y only"}));
            QCOMPARE(checked(scale), QStringList{scale_checked});
        }
        menu->close();
    }

    // Once closed, the menu, its submenu and their actions are all deleted, so repeated
    // right-clicks do not pile up menus or actions under the window. QTRY is needed because the
    // deletion runs from the event loop.
    void menu_goes_once_closed()
    {
        QMenu* menu = open_menu(plot("plot_amp"));
        QVERIFY(menu);
        QPointer<QMenu> guarded(menu);
        QPointer<QMenu> sub(menu->actions()[1]->menu());
        QPointer<QAction> scale_entry(entry(menu, "Linear (X/Y)"));
        QPointer<QAction> save_entry(entry(menu, "Save Plot"));
        const int actions_before = w()->findChildren<QAction*>().size();
        menu->close();
        QTRY_VERIFY(guarded.isNull());
        QVERIFY(sub.isNull() && scale_entry.isNull() && save_entry.isNull());
        QVERIFY(w()->findChildren<QAction*>().size() < actions_before);
        QVERIFY(w()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).isEmpty());
    }

    void rubber_band_follows_the_zoom_tool_data()
    {
        QTest::addColumn<bool>("zoom");
        QTest::newRow("zoom tool") << true;
        QTest::newRow("pan tool") << false;
    }

    // Neither opening nor closing the context menu may change the plot's rubber-band mode; it
    // stays whatever the chosen tool set.
    void rubber_band_follows_the_zoom_tool()
    {
        QFETCH(bool, zoom);
        show_tab(1);
        invoke(zoom ? "on_zoom_select_clicked" : "on_zoom_hand_clicked");
        QCustomPlot* p = plot("plot_volt");
        QMenu* menu = open_menu(p);
        QCOMPARE(p->selectionRectMode(), zoom ? QCP::srmZoom : QCP::srmNone);
        menu->close();
        QCOMPARE(p->selectionRectMode(), zoom ? QCP::srmZoom : QCP::srmNone);
    }

    // eis_window page 1 shows Nyquist and page 0 shows Bode; units_widget switches to the other
    // index. Choosing the view already shown keeps the page.
    void view_type_entries_data()
    {
        QTest::addColumn<QString>("plot");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("units_page");

        QTest::newRow("nyquist menu, Bode") << "plot_eis" << "Bode" << 0 << 1;
        QTest::newRow("nyquist menu, Nyquist") << "plot_eis" << "Nyquist" << 1 << 0;
        QTest::newRow("|Z| menu, Nyquist") << "plot_amp" << "Nyquist" << 1 << 0;
        QTest::newRow("|Z| menu, Bode") << "plot_amp" << "Bode" << 0 << 1;
        QTest::newRow("phase menu, Nyquist") << "plot_phase" << "Nyquist" << 1 << 0;
    }

    void view_type_entries()
    {
        QFETCH(QString, plot);
        QFETCH(QString, choice);
        QFETCH(int, page);
        QFETCH(int, units_page);
        f->load("e.ondv", two_point_eis());
        auto* pages = widget<QStackedWidget>("eis_window");
        // Starts on the page holding the menu's plot, so the menu is opened from a visible plot.
        pages->setCurrentIndex(plot == "plot_eis" ? 1 : 0);
        // The zoom tool is switched on first so the check can show that the newly shown plot
        // inherits it.
        invoke("on_zoom_select_clicked");
        QCustomPlot* p = this->plot(qPrintable(plot));
        const QCPRange x = p->xAxis->range();
        choose(p, choice);
        QCOMPARE(pages->currentIndex(), page);
        QCOMPARE(widget<QStackedWidget>("units_widget")->currentIndex(), units_page);
        // The shown page's plot takes the zoom tool; no range changes.
        QCustomPlot* shown = page == 1 ? this->plot("plot_eis") : this->plot("plot_amp");
        QCOMPARE(shown->selectionRectMode(), QCP::srmZoom);
        QCOMPARE(p->xAxis->range(), x);
        // The switch must not leave the Nyquist plot with its signals blocked.
        QVERIFY(!this->plot("plot_eis")->signalsBlocked());
    }

    void axis_scale_entries_data()
    {
        QTest::addColumn<QString>("plot");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("x_log");
        QTest::addColumn<bool>("y_log");

        for (const char* p : {"plot_amp", "plot_phase"}) {
            QTest::addRow("%s linear", p) << p << "Linear (X/Y)" << false << false;
            QTest::addRow("%s log-log", p) << p << "Logarithmic (X/Y)" << true << true;
            QTest::addRow("%s log x", p) << p << "Logarithmic X only" << true << false;
            QTest::addRow("%s log y", p) << p << "Logarithmic Y only" << false << true;
        }
    }

    void axis_scale_entries()
    {
        QFETCH(QString, plot);
        QFETCH(QString, choice);
        QFETCH(bool, x_log);
        QFETCH(bool, y_log);
        f->load("e.ondv", two_point_eis());
        widget<QStackedWidget>("eis_window")->setCurrentIndex(0);
        QCustomPlot* p = this->plot(qPrintable(plot));
        // The other Bode plot's scales are recorded so the test can show that the command changes
        // only the plot it came from.
        QCustomPlot* other = p == this->plot("plot_amp") ? this->plot("plot_phase") : this->plot("plot_amp");
        const QCPAxis::ScaleType other_x = other->xAxis->scaleType();
        const QCPAxis::ScaleType other_y = other->yAxis->scaleType();
        // An arbitrary y range, so that the recentring done by the command shows up as a change.
        p->yAxis->setRange(123, 456);

        choose(p, choice);
        QCOMPARE(p->xAxis->scaleType(), x_log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
        QCOMPARE(p->yAxis->scaleType(), y_log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
        QCOMPARE(bool(p->xAxis->ticker().dynamicCast<QCPAxisTickerLog>()), x_log);
        QCOMPARE(bool(p->yAxis->ticker().dynamicCast<QCPAxisTickerLog>()), y_log);
        QCOMPARE(other->xAxis->scaleType(), other_x);
        QCOMPARE(other->yAxis->scaleType(), other_y);

        // The command recentred: centring again changes nothing.
        const QCPRange x = p->xAxis->range(), y = p->yAxis->range();
        QVERIFY(y != QCPRange(123, 456));
        // Centring again leaves both ranges unchanged, so the scale command had already centred
        // the plot.
        invoke("on_center_plot_clicked");
        QCOMPARE(p->xAxis->range(), x);
        QCOMPARE(p->yAxis->range(), y);

        // The next menu names the new scale.
        QMenu* menu = open_menu(p);
        // The scale submenu now marks the entry that was just chosen.
        QCOMPARE(checked(menu->actions()[1]->menu()), QStringList{choice});
        menu->close();
    }

    void centre_entries()
    {
        f->load("e.ondv", two_point_eis());
        widget<QStackedWidget>("eis_window")->setCurrentIndex(1);
        QCustomPlot* nyquist = plot("plot_eis");
        // A range far from the data, so centring must move it.
        nyquist->xAxis->setRange(-5, -4);
        choose(nyquist, "Center Each Axis");
        // Margin of 2 % of |min| + |max| on each side: 120.5 .. 250.
        const double m = 0.02 * (120.5 + 250);
        QCOMPARE(nyquist->xAxis->range(), QCPRange(120.5 - m, 250 + m));

        f->load("c.ondv", tree_test::cv_file());
        QCustomPlot* volt = plot("plot_volt");
        volt->xAxis->setRange(-5, -4);
        choose(volt, "Center");
        // The centred voltammetry range must cover the x values 0.01 and 0.2 from the fixture
        // file.
        QVERIFY(volt->xAxis->range().contains(0.01) && volt->xAxis->range().contains(0.2));
    }

    void legend_toggle()
    {
        QCustomPlot* p = plot("plot_potentio");
        QVERIFY(!p->legend->visible());
        choose(p, "Show Legend");
        QVERIFY(p->legend->visible());
        // The entry text follows the state, reading "Hide Legend" once the legend is shown; other
        // plots' legends are not touched.
        choose(p, "Hide Legend");
        QVERIFY(!p->legend->visible());
        QVERIFY(!plot("plot_volt")->legend->visible());
    }

    // Toggling a main plot's grids also toggles its own inset; the phase plot has none.
    void grid_toggle_with_its_inset_data()
    {
        QTest::addColumn<QString>("plot");
        QTest::addColumn<QString>("inset");
        QTest::newRow("nyquist") << "plot_eis" << "plot_eis_inset";
        QTest::newRow("phase") << "plot_phase" << "";
        QTest::newRow("voltammetry") << "plot_volt" << "plot_volt_inset";
        QTest::newRow("amperometry") << "plot_ampero" << "plot_ampero_inset";
        QTest::newRow("potentiometry") << "plot_potentio" << "plot_potentio_inset";
    }

    void grid_toggle_with_its_inset()
    {
        QFETCH(QString, plot);
        QFETCH(QString, inset);
        QCustomPlot* p = this->plot(qPrintable(plot));
        const char* insets[] = {"plot_eis_inset", "plot_volt_inset", "plot_ampero_inset", "plot_potentio_inset"};
        // Every inset starts with its x grid on, so any inset the toggle wrongly touched would
        // show it.
        for (const char* name : insets)
            this->plot(name)->xAxis->grid()->setVisible(true);

        choose(p, "Hide Grids");
        for (QCPAxis* a : {p->xAxis, p->yAxis, p->yAxis2}) {
            QVERIFY(!a->grid()->visible());
            QVERIFY(!a->grid()->subGridVisible());
            QVERIFY(a->subTicks());
        }
        QVERIFY(p->xAxis->ticks() && p->yAxis->ticks());
        // The global main_plot_style follows the toggle's result: x_grid and y_subgrid are cleared
        // on hide and set on show.
        QVERIFY(!main_plot_style.x_grid && !main_plot_style.y_subgrid);
        for (const char* name : insets) {
            QCustomPlot* i = this->plot(name);
            const bool own = inset == name;
            // Only the plot's own inset loses its x grid; the other insets keep theirs.
            QCOMPARE(i->xAxis->grid()->visible(), !own);
            if (own)
                QVERIFY(!i->yAxis->grid()->visible());
        }
        QMenu* menu = open_menu(p);
        QVERIFY(entry(menu, "Show Grids"));
        menu->close();

        choose(p, "Show Grids");
        for (QCPAxis* a : {p->xAxis, p->yAxis, p->yAxis2})
            QVERIFY(a->grid()->visible() && a->grid()->subGridVisible());
        QVERIFY(main_plot_style.x_grid && main_plot_style.y_subgrid);
        if (!inset.isEmpty())
            QVERIFY(this->plot(qPrintable(inset))->xAxis->grid()->visible());
    }

    // While the right axis is hidden, grid toggles leave its ticks off, unlike the bare
    // toggle_grids in tst_plot_commands, which turns ticks on for every axis it touches. Once the
    // axis is shown, hiding the grids keeps its ticks.
    void hidden_right_axis_stays_bare_through_grid_toggles()
    {
        QCustomPlot* p = plot("plot_ampero");
        QVERIFY(!secondary_axis_shown);
        choose(p, "Hide Grids");
        QVERIFY(!p->yAxis2->ticks());
        choose(p, "Show Grids");
        QVERIFY(!p->yAxis2->ticks());
        QVERIFY(!p->yAxis2->tickLabels());
        choose(p, "Show Y2 axis");
        choose(p, "Hide Grids");
        QVERIFY(p->yAxis2->ticks());  // shown: the grid toggle keeps its ticks on
    }

    // Showing the right axis gives it the "Potential (mV)" label with ticks and tick labels, and
    // the menu's last entry then reads "Hide Y2 axis". Hiding it clears the label and the ticks
    // while the axis itself stays visible.
    void right_axis_entry_round_trip()
    {
        QCustomPlot* p = plot("plot_ampero");
        choose(p, "Show Y2 axis");
        QVERIFY(secondary_axis_shown);
        QCOMPARE(p->yAxis2->label(), QString("Potential (mV)"));
        QVERIFY(p->yAxis2->ticks() && p->yAxis2->tickLabels());
        QMenu* menu = open_menu(p);
        QCOMPARE(texts(menu).last(), QString("Hide Y2 axis"));
        menu->close();
        choose(p, "Hide Y2 axis");
        QVERIFY(!secondary_axis_shown);
        QVERIFY(p->yAxis2->visible());
        QCOMPARE(p->yAxis2->label(), QString());
        QVERIFY(!p->yAxis2->ticks());
    }

    void labels_come_from_clicks_in_pan_mode()
    {
        f->load("e.ondv", two_point_eis());
        widget<QStackedWidget>("eis_window")->setCurrentIndex(1);
        invoke("on_zoom_hand_clicked");
        QCustomPlot* p = plot("plot_eis");
        // Points well inside the axis rectangle, away from the axes.
        p->xAxis->setRange(0, 400);
        p->yAxis->setRange(0, 300);
        p->replot();
        QCPCurve* curve = eis_records[0].nyquist_curve;
        click(p, pixel_of(curve, 0));
        QCOMPARE(texts_of(p).size(), 1);
        QCOMPARE(tracers_of(p).size(), 1);
        QCPItemText* text = texts_of(p)[0];
        QCOMPARE(text->text(), QString("X: 120.5\nY: 33\nf: 1.50 kHz"));
        QCPItemTracer* tracer = tracers_of(p)[0];
        QCOMPARE(tracer->position->coords(), QPointF(120.5, 33));
        // The text sits at the point scaled by 1.0001 in plot coordinates. With right-bottom
        // alignment its box lies above and to the left of that anchor.
        QCOMPARE(text->position->coords(), QPointF(120.5 * 1.0001, 33 * 1.0001));
        QCOMPARE(text->position->type(), QCPItemPosition::ptPlotCoords);
        QCOMPARE(text->positionAlignment(), Qt::AlignRight | Qt::AlignBottom);
        QCOMPARE(text->font().pointSize(), 13);
        QCOMPARE(text->font().family(), w()->font().family());
        QCOMPARE(text->padding(), QMargins(5, 0, 5, 0));
        QCOMPARE(tracer->style(), QCPItemTracer::tsCircle);
        QCOMPARE(tracer->size(), 10.0);

        // A click on the text removes the label.
        p->replot();
        // The replot gives the text a pixel position. Going 6 px up and left from the bottom-right
        // anchor, past the 5 px padding, lands inside the text box.
        click(p, text->position->pixelPosition() + QPointF(-6, -6));
        // Both the text and its tracer go, leaving no items.
        QCOMPARE(p->itemCount(), 0);

        // In zoom mode the press goes to the rubber band: no label.
        invoke("on_zoom_select_clicked");
        // In zoom mode a press starts a rubber band instead of creating a label.
        click(p, pixel_of(curve, 1));
        QCOMPARE(p->itemCount(), 0);
    }

    // An index past the data labels the last point. The Bode plots put frequency on x (1500, 50),
    // so they get no "f:" line; their y is |Z| or the phase angle.
    void label_texts_data()
    {
        QTest::addColumn<QString>("plot");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");

        QTest::newRow("nyquist 1500 Hz") << "plot_eis" << 0 << "X: 120.5\nY: 33\nf: 1.50 kHz";
        QTest::newRow("nyquist 50 Hz") << "plot_eis" << 1 << "X: 250\nY: 190\nf: 50.00 Hz";
        QTest::newRow("index beyond the data") << "plot_eis" << 7 << "X: 250\nY: 190\nf: 50.00 Hz";
        QTest::newRow("|Z|") << "plot_amp" << 0 << "X: 1500\nY: 125";
        QTest::newRow("phase") << "plot_phase" << 1 << "X: 50\nY: -40";
    }

    void label_texts()
    {
        QFETCH(QString, plot);
        QFETCH(int, index);
        QFETCH(QString, text);
        f->load("e.ondv", two_point_eis());
        QCustomPlot* p = this->plot(qPrintable(plot));
        auto* curve = qobject_cast<QCPCurve*>(p->plottable(0));
        emit_click(p, curve, index);
        QCOMPARE(texts_of(p).size(), 1);
        QCOMPARE(texts_of(p)[0]->text(), text);
    }

    void nyquist_label_in_other_units_keeps_the_frequency()
    {
        f->load("e.ondv", two_point_eis());
        // Index 2 is kOhm: 120.5 Ohm is shown as 0.1205, while Y and the frequency are unchanged.
        widget<QComboBox>("nyquist_x_unit")->setCurrentIndex(2);  // kOhm
        QCustomPlot* p = plot("plot_eis");
        emit_click(p, eis_records[0].nyquist_curve, 0);
        QCOMPARE(texts_of(p)[0]->text(), QString("X: 0.1205\nY: 33\nf: 1.50 kHz"));
    }

    void voltammetry_label_has_two_lines()
    {
        f->load("c.ondv", tree_test::cv_file());
        QCustomPlot* p = plot("plot_volt");
        emit_click(p, cv_records[0].curve, 3);
        const QCPCurveData& d = *cv_records[0].curve->data()->at(3);
        // Voltammetry labels use shortest round-trip formatting for both values and, having no
        // frequency, have only two lines.
        QCOMPARE(texts_of(p)[0]->text(), QStringLiteral("X: %1\nY: %2").arg(d.key, 0, 'g', -1).arg(d.value, 0, 'g', -1));
        QVERIFY(!texts_of(p)[0]->text().contains("f:"));
    }

    // A relative tolerance is no use at zero, so the absolute tolerance checked in
    // same_label_coordinate lets the text at (0,0) find its tracer.
    void label_at_zero_finds_its_tracer()
    {
        QCustomPlot* p = plot("plot_volt");
        auto* c = new QCPCurve(p->xAxis, p->yAxis);
        c->setData(QVector<double>{0, 1}, QVector<double>{0, 1});
        emit_click(p, c, 0);
        QCOMPARE(texts_of(p)[0]->position->coords(), QPointF(0, 0));
        emit_item_click(p, texts_of(p)[0]);
        QCOMPARE(p->itemCount(), 0);
    }

    void two_labels_on_one_point_go_one_by_one()
    {
        QCustomPlot* p = plot("plot_volt");
        auto* c = new QCPCurve(p->xAxis, p->yAxis);
        c->setData(QVector<double>{0.25, 1}, QVector<double>{-3.5, 1});
        emit_click(p, c, 0);
        emit_click(p, c, 0);
        // Two clicks on the same point give two labels, each a text plus a tracer.
        QCOMPARE(p->itemCount(), 4);
        // Clicking one text removes only its own pair, even though both pairs share the same
        // coordinates.
        emit_item_click(p, texts_of(p)[1]);
        QCOMPARE(texts_of(p).size(), 1);
        QCOMPARE(tracers_of(p).size(), 1);
        emit_item_click(p, tracers_of(p)[0]);  // a tracer finds its text too
        QCOMPARE(p->itemCount(), 0);
    }

    void label_without_partner_stays()
    {
        QCustomPlot* p = plot("plot_volt");
        auto* c = new QCPCurve(p->xAxis, p->yAxis);
        c->setData(QVector<double>{2, 1}, QVector<double>{2, 1});
        emit_click(p, c, 0);
        // Deletes the tracer by hand, leaving a text with no partner; clicking that text then
        // leaves it in place.
        p->removeItem(tracers_of(p)[0]);
        emit_item_click(p, texts_of(p)[0]);
        QCOMPARE(texts_of(p).size(), 1);
    }

    void label_of_a_right_axis_curve_uses_the_right_axis()
    {
        QCustomPlot* p = plot("plot_ampero");
        auto* c = new QCPCurve(p->xAxis, p->yAxis2);
        c->setData(QVector<double>{1, 2}, QVector<double>{300, 400});
        emit_click(p, c, 1);
        // The label's tracer and text use the curve's value axis, yAxis2, while the key stays on
        // xAxis; the coordinates are the raw point (2, 400).
        QCOMPARE(tracers_of(p)[0]->position->valueAxis(), p->yAxis2);
        QCOMPARE(texts_of(p)[0]->position->valueAxis(), p->yAxis2);
        QCOMPARE(texts_of(p)[0]->position->keyAxis(), p->xAxis);
        QCOMPARE(tracers_of(p)[0]->position->coords(), QPointF(2, 400));
    }

    void remove_all_labels_in_one_replot()
    {
        f->load("e.ondv", two_point_eis());
        QCustomPlot* p = plot("plot_eis");
        for (int i : {0, 1, 1})
            emit_click(p, eis_records[0].nyquist_curve, i);
        new QCPItemLine(p);  // not a label: stays
        // Clicks on points 0, 1 and 1 make three labels (six items), plus the line.
        QCOMPARE(p->itemCount(), 7);
        QMenu* menu = open_menu(p);
        QAction* a = entry(menu, "Remove All Labels");
        menu->close();
        // Spying starts after the menu has closed, so only the command's own replot is counted.
        QSignalSpy replots(p, &QCustomPlot::afterReplot);
        a->trigger();
        // Every label is removed with a single replot, not one replot per label.
        QCOMPARE(replots.size(), 1);
        QCOMPARE(p->itemCount(), 1);
        QVERIFY(qobject_cast<QCPItemLine*>(p->item(0)));
    }

    void tool_tip_over_the_current_plot_only()
    {
        show_tab(1);
        QCustomPlot* volt = plot("plot_volt");
        volt->xAxis->setRange(0, 10);
        volt->yAxis->setRange(-1, 1);
        volt->replot();
        const QPoint at(qRound(volt->xAxis->coordToPixel(3.142)), qRound(volt->yAxis->coordToPixel(0.5)));
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(volt->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(volt, &move);
        const QString expected = QStringLiteral("x: %1 , y: %2")
                                     .arg(volt->xAxis->pixelToCoord(at.x()), 0, 'f', 3)
                                     .arg(volt->yAxis->pixelToCoord(at.y()), 0, 'f', 3);
        // The tool tip is set on the window, not the plot, from the coordinates of the whole pixel
        // under the pointer, with three decimals each.
        QCOMPARE(w()->toolTip(), expected);
        // The pointer sits on whole pixels: within one pixel of (3.142, 0.5).
        QVERIFY(std::abs(volt->xAxis->pixelToCoord(at.x()) - 3.142) <= 10.0 / volt->axisRect()->width());
        QVERIFY(std::abs(volt->yAxis->pixelToCoord(at.y()) - 0.5) <= 2.0 / volt->axisRect()->height());

        // The phase plot is not current while the Bode page shows |Z|.
        show_tab(0);
        widget<QStackedWidget>("eis_window")->setCurrentIndex(0);
        QCustomPlot* phase = plot("plot_phase");
        QMouseEvent over_phase(QEvent::MouseMove, QPointF(30, 30), QPointF(phase->mapToGlobal(QPoint(30, 30))),
                               Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(phase, &over_phase);
        // A move over the phase plot while it is not current leaves the tool tip unchanged.
        QCOMPARE(w()->toolTip(), expected);
    }

    void save_plot_entry_and_toolbar()
    {
        f->load("e.ondv", two_point_eis());
        // Renaming the tree item renames the curves, so that name becomes the suggested file name.
        eis_records[0].item->setText(0, "Experiment_2");  // the tree renames the curves
        widget<QStackedWidget>("eis_window")->setCurrentIndex(1);
        QCustomPlot* p = plot("plot_eis");
        const QString file = f->dir.filePath("nyquist.image");
        // Clears whatever the load recorded, so the counts below start from zero.
        f->script.asked.clear();
        f->script.answers = {path_answer(file)};
        choose(p, "Save Plot");
        QCOMPARE(f->script.asked.size(), 1);
        QCOMPARE(f->script.asked[0].text, QString("Experiment_2"));
        QImageReader reader(file, "png");
        QCOMPARE(reader.read().size(), p->size() * 5);

        // The toolbar button saves the current plot, "empty" without curves.
        show_tab(3);
        const QString toolbar_file = f->dir.filePath("potentio.png");
        f->script.answers = {path_answer(toolbar_file)};
        widget<QPushButton>("button_save_figure")->click();
        // The count includes the earlier save from the menu, so the toolbar's request is entry 1.
        QCOMPARE(f->script.asked.size(), 2);
        QCOMPARE(f->script.asked[1].text, QString("empty"));
        QImageReader toolbar_reader(toolbar_file, "png");
        QCOMPARE(toolbar_reader.read().size(), plot("plot_potentio")->size() * 5);
    }

    void pdf_of_the_current_plot()
    {
        show_tab(1);
        const QString file = f->dir.filePath("volt.pdf");
        f->script.answers = {path_answer(file)};
        widget<QPushButton>("button_export_pdf")->click();
        QCOMPARE(f->script.asked.size(), 1);
        QCOMPARE(f->script.asked[0].filter, QString("PDF (*.pdf)"));
        QFile pdf(file);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.readAll().startsWith("%PDF-"));
    }

    void no_export_on_the_analysis_tab()
    {
        // On the analysis tab neither export button raises any dialog.
        show_tab(4);
        widget<QPushButton>("button_export_pdf")->click();
        widget<QPushButton>("button_save_figure")->click();
        QVERIFY(f->script.asked.isEmpty());
    }

    void failed_save_is_reported()
    {
        const QString file = f->dir.filePath("missing/plot.png");
        f->script.answers = {path_answer(file)};
        choose(plot("plot_volt"), "Save Plot");
        // The first entry is the file dialog and the second the critical report of the failed
        // write.
        QCOMPARE(f->script.asked.size(), 2);
        QCOMPARE(f->script.asked[1].what, dialogs::kind::critical);
        QCOMPARE(f->script.asked[1].title, QString("Error"));
    }

    void set_range_entry()
    {
        QCustomPlot* p = plot("plot_potentio");
        p->xAxis->setRange(2, 3);
        p->yAxis->setRange(4, 5);
        dialogs::answer a;
        a.values = {0, 10, -1, 1};
        f->script.answers = {a};
        choose(p, "Set Range");
        QCOMPARE(f->script.asked.size(), 1);
        QCOMPARE(f->script.asked[0].what, dialogs::kind::axis_range);
        // The dialog is seeded with the plot's current ranges, in bounds order.
        QCOMPARE(f->script.asked[0].values, (QList<double>{2, 3, 4, 5}));
        QCOMPARE(p->xAxis->range(), QCPRange(0, 10));
        QCOMPARE(p->yAxis->range(), QCPRange(-1, 1));

        // Equal x bounds are rejected, so the range from the first answer stays.
        a.values = {5, 5, -1, 1};
        f->script.answers = {a};
        choose(p, "Set Range");
        QCOMPARE(p->xAxis->range(), QCPRange(0, 10));
        // A default answer carries no values, which is read as Cancel.
        f->script.answers = {dialogs::answer{}};  // Cancel
        choose(p, "Set Range");
        QCOMPARE(p->yAxis->range(), QCPRange(-1, 1));
    }

    // One action carries no data and the other carries a plot the window does not own; both are
    // connected to five window slots. None may raise a dialog or change the stranger or any of the
    // window's own plots.
    void carried_commands_ignore_foreign_plots()
    {
        QCustomPlot stranger;
        // The stranger's grid starts on, so a grid toggle wrongly applied to it would show.
        stranger.xAxis->grid()->setVisible(true);
        QAction bare, foreign;
        foreign.setData(QVariant::fromValue(static_cast<void*>(&stranger)));
        for (QAction* a : {&bare, &foreign})
            for (const char* slot : {SLOT(show_legend()), SLOT(show_lines()), SLOT(remove_all_labels()),
                                     SLOT(set_range_plot()), SLOT(on_button_save_figure_clicked())})
                connect(a, SIGNAL(triggered()), w(), slot);
        bare.trigger();
        foreign.trigger();
        QVERIFY(f->script.asked.isEmpty());
        QVERIFY(!stranger.legend->visible());
        QVERIFY(stranger.xAxis->grid()->visible());
        for (const char* name : main_plots)
            QVERIFY2(!plot(name)->legend->visible(), name);
    }

    // Recolouring an EIS record changes all three of its curves, keeping their pen style and
    // width, and also recolours the Nyquist marker fill. The colour dialog has no initial colour;
    // custom colours 0–14 are set from the palette and 15 to black.
    void recolouring_an_eis_experiment()
    {
        f->load("e.ondv", two_point_eis());
        const eis_record& r = eis_records[0];
        for (QCPCurve* c : {r.nyquist_curve, r.magnitude_curve, r.phase_curve})
            c->setPen(QPen(QBrush(Qt::red), 3, Qt::DashLine));
        QCPScatterStyle filled = r.nyquist_curve->scatterStyle();
        filled.setBrush(QBrush(Qt::red));
        r.nyquist_curve->setScatterStyle(filled);
        f->tree()->setCurrentItem(r.item);
        f->script.answers = {colour_answer(QColor(0, 0, 255))};
        invoke("set_color");

        QCOMPARE(f->script.asked.size(), 1);
        QCOMPARE(f->script.asked[0].what, dialogs::kind::color);
        QCOMPARE(f->script.asked[0].title, QString("Choose a Color"));
        QVERIFY(!f->script.asked[0].initial_color.isValid());
        for (int i = 0; i < 15; ++i)
            QCOMPARE(QColorDialog::customColor(i), default_plot_palette[i]);
        QCOMPARE(QColorDialog::customColor(15), QColor(Qt::black));

        for (QCPCurve* c : {r.nyquist_curve, r.magnitude_curve, r.phase_curve}) {
            QCOMPARE(c->pen().color(), QColor(0, 0, 255));
            QCOMPARE(c->pen().style(), Qt::DashLine);
            QCOMPARE(c->pen().width(), 3);
        }
        QCOMPARE(r.nyquist_curve->scatterStyle().brush().color(), QColor(0, 0, 255));
        // The item's UserRole holds a style sheet for its check indicator: filled with the colour
        // when checked, white with a border in the colour when unchecked.
        QCOMPARE(r.item->data(0, Qt::UserRole).toString(),
                 QString("QTreeView::indicator:checked { background-color: #0000ff; border: 2px solid #0000ff; }"
                         "QTreeView::indicator:unchecked { background-color: #ffffff;  border: 2px solid #0000ff;}"));
    }

    void colour_text_is_two_lower_case_hex_digits_each()
    {
        f->load("c.ondv", tree_test::cv_file());
        f->tree()->setCurrentItem(cv_records[0].item);
        f->script.answers = {colour_answer(QColor(10, 128, 255))};
        invoke("set_color");
        QCOMPARE(cv_records[0].curve->pen().color(), QColor(10, 128, 255));
        // RGB (10, 128, 255) becomes "#0a80ff": each channel as two lower-case, zero-padded hex
        // digits.
        QVERIFY(cv_records[0].item->data(0, Qt::UserRole).toString().contains("background-color: #0a80ff;"));
    }

    void recolouring_potentiometry_records()
    {
        f->load("p.ondv", tree_test::potentio_file());
        f->load("q.ondv", tree_test::potentio_file());
        // The first becomes a lock-in record: one curve, none on the right axis.
        plot("plot_ampero")->removePlottable(potentio_records[0].ampero_curve);
        potentio_records[0].ampero_curve = nullptr;
        potentio_records[0].is_potentiometry = 0;
        potentio_record& two = potentio_records[1];
        QVERIFY(two.ampero_curve);

        f->tree()->setCurrentItem(potentio_records[0].item);
        f->script.answers = {colour_answer(QColor(1, 2, 3))};
        invoke("set_color");
        QCOMPARE(potentio_records[0].curve->pen().color(), QColor(1, 2, 3));
        // Recolouring the first record leaves the second record's curve alone.
        QVERIFY(potentio_records[1].curve->pen().color() != QColor(1, 2, 3));

        f->tree()->setCurrentItem(two.item);
        f->script.answers = {colour_answer(QColor(4, 5, 6))};
        invoke("set_color");
        QCOMPARE(two.curve->pen().color(), QColor(4, 5, 6));
        // A record with a curve on the amperometry plot gets both curves recoloured; the first
        // record, which has none, is recoloured without one.
        QCOMPARE(two.ampero_curve->pen().color(), QColor(4, 5, 6));
    }

    void recolouring_asks_nothing_without_an_experiment()
    {
        // No colour dialog is raised when there are no records, when the selected item is a group
        // root, or when nothing is selected.
        invoke("set_color");  // no experiments at all
        f->load("c.ondv", tree_test::cv_file());
        f->tree()->setCurrentItem(voltammetry_root_item);
        invoke("set_color");
        f->tree()->setCurrentItem(nullptr);
        invoke("set_color");
        QVERIFY(f->script.asked.isEmpty());

        // Cancelled: nothing changes.
        const QColor before = cv_records[0].curve->pen().color();
        const QVariant indicator = cv_records[0].item->data(0, Qt::UserRole);
        f->tree()->setCurrentItem(cv_records[0].item);
        // An invalid colour stands for a cancelled dialog: the curve's pen and the item's
        // indicator stay as they were.
        f->script.answers = {colour_answer(QColor())};
        invoke("set_color");
        QCOMPARE(f->script.asked.size(), 1);
        QCOMPARE(cv_records[0].curve->pen().color(), before);
        QCOMPARE(cv_records[0].item->data(0, Qt::UserRole), indicator);
    }
};

ONDV_TEST_MAIN(tst_plot_menus)
#include "tst_plot_menus.moc"
