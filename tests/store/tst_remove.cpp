/*
 * Tests the main window's two ways of removing experiments: the Remove Experiments button
 * (remove_exp) and the delete_exp slot behind the tree menu's Remove. Each test loads files
 * through window_fixture, sets the tree selection, removes, and then checks the global record
 * lists, the plots' plottables and legend, and whether the branch rows are hidden. pretend_run and
 * end_run fake the start and end of a run without an instrument, so the tests can check that the
 * record a run writes into is refused. cleanup() runs after every test and data row, so the shared
 * session fields and record lists start empty each time.
 */
#include <QtTest>
#include <QtWidgets>

#include <algorithm>

#include "app/working_state.h"
#include "instrument/frames.h"
#include "instrument/run_state.h"
#include "store/tree_fixture.h"

// Removing experiments with the Remove Experiments button and the tree
// menu's "Remove": items, curves and records go together, and the record a
// run is writing into stays.

using tree_test::window_fixture;

namespace {

// Clearing first matters because a load or an earlier step may leave other rows selected, and the
// removal reads the whole selection; afterwards exactly the given items are selected, and that
// includes branch rows if the caller passes them.
void select_only(QTreeWidget* tree, const QList<QTreeWidgetItem*>& items)
{
    tree->clearSelection();
    for (QTreeWidgetItem* item : items)
        item->setSelected(true);
}

// A run in progress: Start checked and enabled, without running its slot.
void pretend_run(QWidget* window, int kind, int command = 0)
{
    // The widget is looked up by its object name, so renaming the button in the form breaks every
    // test that fakes a run.
    auto* start = tree_test::widget<QPushButton>(window, "button_start");
    // While the blocker lives, setChecked emits no signals, so Start's slot does not run and no
    // real run begins; it unblocks when the function returns.
    const QSignalBlocker block(start);
    start->setEnabled(true);
    start->setChecked(true);
    // The removal decides from run_kind and run_command which record is in use; cleanup() sets
    // both back to 0 so one test's fake run does not refuse removals in the next.
    session.run_kind = kind;
    session.run_command = command;
    // The reply link watches the run, as Start leaves it.
    session.instrument_link.start_run(make_command_frame(static_cast<unsigned char>(command)), {}, 0.0, link_clock_ms());
}

// Undoes pretend_run without running Start's slot: Start is unchecked and the link is told the run
// ended, which frees the record it protected, as the amperometry test checks by removing it
// afterwards.
void end_run(QWidget* window)
{
    auto* start = tree_test::widget<QPushButton>(window, "button_start");
    const QSignalBlocker block(start);
    start->setChecked(false);
    session.instrument_link.end_run();
}

// The slot is reached by name through the meta-object system; if no invokable delete_exp exists,
// QVERIFY records a failure and returns from this helper only.
void menu_remove(QWidget* window) { QVERIFY(QMetaObject::invokeMethod(window, "delete_exp")); }

// A real click() emits the button's signals, so whatever slot is connected to it runs just as it
// would for a user.
void click_remove(QWidget* window) { tree_test::widget<QPushButton>(window, "remove_exp")->click(); }

}  // namespace

// QTest runs each private slot as a test function in declaration order; a slot ending in _data
// supplies the rows for the test of the same name.
class tst_remove : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test function.
    void initTestCase() { tree_test::no_instrument(); }
    // Runs after each test function and after each of its data rows.
    void cleanup()
    {
        session.run_kind = 0;
        session.run_command = 0;
        reset_working_state();
    }

    // The single EIS record has one curve on each of plot_eis, plot_amp and plot_phase, so all
    // three counts go from 1 to 0 and the branch, now childless, must be hidden.
    void removing_the_only_eis_experiment_removes_three_curves_and_hides_the_branch()
    {
        window_fixture f;
        f.load("e.ondv", tree_test::eis_file());
        QCOMPARE(eis_records.size(), 1);
        QTreeWidgetItem* item = eis_records.first().item;
        QCOMPARE(f.plot("plot_eis")->plottableCount(), 1);
        QCOMPARE(f.plot("plot_amp")->plottableCount(), 1);
        QCOMPARE(f.plot("plot_phase")->plottableCount(), 1);
        QVERIFY(!eis_root_item->isHidden());

        // The item is made both selected and current, as a right-click on it would leave it.
        select_only(f.tree(), {item});
        f.tree()->setCurrentItem(item);
        menu_remove(f.window.get());

        QCOMPARE(eis_records.size(), 0);
        QCOMPARE(f.plot("plot_eis")->plottableCount(), 0);
        QCOMPARE(f.plot("plot_amp")->plottableCount(), 0);
        QCOMPARE(f.plot("plot_phase")->plottableCount(), 0);
        QCOMPARE(eis_root_item->childCount(), 0);
        QVERIFY(eis_root_item->isHidden());
        // After the removal the popup frame must be hidden as well.
        QVERIFY(tree_test::widget<QFrame>(f.window.get(), "popup_frame")->isHidden());
    }

    // Three experiments of three techniques are removed with one click; the potentiometry record
    // is left in place to prove the click touches only the selected ones.
    void the_button_removes_three_experiments_of_different_techniques_and_replots_once()
    {
        window_fixture f;
        f.load("e.ondv", tree_test::eis_file());
        f.load("c.ondv", tree_test::cv_file());
        f.load("a.ondv", tree_test::ampero_file());
        f.load("p.ondv", tree_test::potentio_file());
        QCOMPARE(potentio_records.size(), 1);
        QTreeWidgetItem* kept = potentio_records.first().item;
        select_only(f.tree(), {eis_records.first().item, cv_records.first().item, ampero_records.first().item});
        // Draining the event loop here runs the replots the loads queued, so the spies created
        // below count only those the removal causes.
        QCoreApplication::processEvents();  // the replots of the loads

        const QStringList names{"plot_eis", "plot_amp", "plot_phase", "plot_volt", "plot_ampero", "plot_potentio"};
        // QSignalSpy derives from QObject and cannot be copied, so the list holds shared pointers.
        QList<std::shared_ptr<QSignalSpy>> spies;
        for (const QString& n : names)
            spies.append(std::make_shared<QSignalSpy>(f.plot(qPrintable(n)), &QCustomPlot::afterReplot));

        click_remove(f.window.get());

        QVERIFY(eis_records.isEmpty());
        QVERIFY(cv_records.isEmpty());
        QVERIFY(ampero_records.isEmpty());
        QCOMPARE(potentio_records.size(), 1);
        QCOMPARE(potentio_records.first().item, kept);
        QCOMPARE(f.plot("plot_volt")->plottableCount(), 0);
        // The potentiometry experiment's second curve stays on the amperometry plot.
        QCOMPARE(f.plot("plot_ampero")->plottableCount(), 1);
        // The remaining plottable must be the very curve object the potentiometry record points
        // to, not merely one curve.
        QCOMPARE(f.plot("plot_ampero")->plottable(0), potentio_records.first().ampero_curve);
        QVERIFY(eis_root_item->isHidden());
        QVERIFY(voltammetry_root_item->isHidden());
        QVERIFY(amperometry_root_item->isHidden());
        QVERIFY(!potentiometry_root_item->isHidden());
        // Replots are queued: once the event loop has run, each plot has
        // been drawn exactly once.
        QTRY_VERIFY(std::all_of(spies.cbegin(), spies.cend(), [](const auto& spy) { return spy->count() > 0; }));
        // Once every spy has fired, one more pass of the event loop gives any second queued replot
        // the chance to arrive, so a count of exactly 1 rules out extra replots.
        QCoreApplication::processEvents();
        for (int i = 0; i < spies.size(); ++i)
            QVERIFY2(spies[i]->count() == 1, qPrintable(names[i]));
    }

    // Many experiments removed at once leave the others' curves and legend
    // entries in their order, the legend closed up without empty rows.
    void the_button_removes_many_experiments_and_the_legend_closes_up()
    {
        // Twelve CV files fill one legend with twelve rows before anything is removed.
        window_fixture f;
        for (int i = 0; i < 12; ++i)
            f.load(QString("c%1.ondv").arg(i), tree_test::cv_file());
        QCustomPlot* plot = f.plot("plot_volt");
        QCOMPARE(plot->legend->rowCount(), 12);
        QList<QTreeWidgetItem*> removed;
        QStringList kept;
        // Indices 0, 3, 6, 9 and 11 are removed, five in all, and the seven texts at 1, 2, 4, 5,
        // 7, 8 and 10 are kept in their order.
        for (int i = 0; i < cv_records.size(); ++i)
            if (i % 3 == 0 || i == 11)
                removed.append(cv_records.at(i).item);
            else
                kept.append(cv_records.at(i).item->text(0));
        select_only(f.tree(), removed);

        click_remove(f.window.get());

        QCOMPARE(cv_records.size(), kept.size());
        QStringList curves, entries;
        for (int i = 0; i < plot->plottableCount(); ++i)
            curves.append(plot->plottable(i)->name());
        for (int i = 0; i < plot->legend->elementCount(); ++i) {
            auto* entry = qobject_cast<QCPPlottableLegendItem*>(plot->legend->elementAt(i));
            // A legend element that is not a plottable entry adds an empty string, so a gap in the
            // legend makes entries differ from kept.
            entries.append(entry ? entry->plottable()->name() : QString());
        }
        QCOMPARE(curves, kept);
        QCOMPARE(entries, kept);
        // A row count equal to the number kept shows no empty rows are left in the legend.
        QCOMPARE(plot->legend->rowCount(), kept.size());
        // After the removal, record i and plottable i must still be the same curve, so the list
        // and the plot are in the same order.
        for (int i = 0; i < cv_records.size(); ++i)
            QCOMPARE(cv_records.at(i).curve, plot->plottable(i));
    }

    void the_button_with_nothing_selected_does_nothing()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        f.tree()->clearSelection();
        // A selected branch row alone counts as nothing.
        voltammetry_root_item->setSelected(true);
        click_remove(f.window.get());
        QCOMPARE(cv_records.size(), 1);
        QVERIFY(!voltammetry_root_item->isSelected());
    }

    // cv_left 1: the older record is removed and the running one stays; cv_left 2: when the
    // running record comes first, the refusal happens before the older one is reached and both
    // stay.
    void the_running_cv_record_stops_the_command_data()
    {
        QTest::addColumn<bool>("older_first");
        QTest::addColumn<int>("cv_left");
        QTest::newRow("older experiment first: it goes") << true << 1;
        QTest::newRow("running experiment first: nothing goes") << false << 2;
    }
    void the_running_cv_record_stops_the_command()
    {
        QFETCH(bool, older_first);
        QFETCH(int, cv_left);
        window_fixture f;
        f.load("c1.ondv", tree_test::cv_file());
        f.load("c2.ondv", tree_test::cv_file());
        QCOMPARE(cv_records.size(), 2);
        // The record loaded second, at index 1, is the newest and the one a run of kind 20 is
        // taken to be writing into here.
        QTreeWidgetItem* older = cv_records.at(0).item;
        QTreeWidgetItem* running = cv_records.at(1).item;
        QCPCurve* running_curve = cv_records.at(1).curve;
        pretend_run(f.window.get(), 20);

        // The data row decides which of the two items is selected first.
        select_only(f.tree(), older_first ? QList<QTreeWidgetItem*>{older, running}
                                          : QList<QTreeWidgetItem*>{running, older});
        click_remove(f.window.get());

        QCOMPARE(cv_records.size(), cv_left);
        // In both rows the running record ends last in the list, with the same item and curve
        // pointer, and its curve is still on plot_volt.
        QCOMPARE(cv_records.last().item, running);
        QCOMPARE(cv_records.last().curve, running_curve);
        QVERIFY(f.plot("plot_volt")->hasPlottable(running_curve));
        QCOMPARE(voltammetry_root_item->childCount(), cv_left);
    }

    void the_menu_refuses_the_running_record_without_any_change()
    {
        window_fixture f;
        f.load("e.ondv", tree_test::eis_file());
        // With a run of kind 10 pretended, the menu's Remove on the only EIS record must change
        // nothing: the record, its curve and its branch child all stay.
        pretend_run(f.window.get(), 10);
        QTreeWidgetItem* item = eis_records.first().item;
        select_only(f.tree(), {item});
        f.tree()->setCurrentItem(item);
        menu_remove(f.window.get());
        QCOMPARE(eis_records.size(), 1);
        QCOMPARE(f.plot("plot_eis")->plottableCount(), 1);
        QCOMPARE(eis_root_item->childCount(), 1);
    }

    void a_run_of_another_technique_does_not_keep_a_record()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        pretend_run(f.window.get(), 30);  // DPV running: the newest CV record is free
        select_only(f.tree(), {cv_records.first().item});
        // The newest CV record is not protected by this run kind, so the button removes it.
        click_remove(f.window.get());
        QVERIFY(cv_records.isEmpty());
    }

    void an_amperometry_experiment_can_be_removed_after_its_run_has_ended()
    {
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        // The first click comes while a run of kind 40 is pretended, so the amperometry record
        // stays.
        pretend_run(f.window.get(), 40);
        select_only(f.tree(), {ampero_records.first().item});
        click_remove(f.window.get());
        QCOMPARE(ampero_records.size(), 1);

        // Once the run has ended, the same selection and click remove the record and its curve.
        end_run(f.window.get());
        select_only(f.tree(), {ampero_records.first().item});
        click_remove(f.window.get());
        QVERIFY(ampero_records.isEmpty());
        QCOMPARE(f.plot("plot_ampero")->plottableCount(), 0);
    }

    // A switch-mode run writes into the newest amperometry and the newest
    // potentiometry record; neither may go while it runs.
    void a_switch_mode_run_keeps_its_potential_record()
    {
        window_fixture f;
        f.load("p.ondv", tree_test::potentio_file());
        // The command passed here is switch_mode, so the newest potentiometry record counts as in
        // use as well as the amperometry one.
        pretend_run(f.window.get(), 40, command_code::switch_mode);
        QTreeWidgetItem* item = potentio_records.first().item;
        select_only(f.tree(), {item});
        f.tree()->setCurrentItem(item);
        // Both the menu and the button are tried, and neither may remove the record.
        menu_remove(f.window.get());
        click_remove(f.window.get());
        QCOMPARE(potentio_records.size(), 1);
        QCOMPARE(f.plot("plot_potentio")->plottableCount(), 1);

        // A plain amperometry run leaves it free.
        pretend_run(f.window.get(), 40, command_code::ampero);
        // No new selection is made: the test relies on the potentiometry item still being selected
        // after the refused removals.
        click_remove(f.window.get());
        QVERIFY(potentio_records.isEmpty());
    }

    void menu_remove_of_potentiometry_removes_both_curves()
    {
        window_fixture f;
        f.load("p1.ondv", tree_test::potentio_file());
        f.load("p2.ondv", tree_test::potentio_file());
        QCOMPARE(potentio_records.size(), 2);
        // Copies of both records are taken before the removal, since removing shifts the list;
        // their pointers are only compared afterwards.
        const potentio_record first = potentio_records.at(0);
        const potentio_record second = potentio_records.at(1);
        // Precondition: a potentiometry record loaded from a file has a second curve, on
        // plot_ampero.
        QVERIFY(first.ampero_curve);
        select_only(f.tree(), {first.item});
        f.tree()->setCurrentItem(first.item);
        menu_remove(f.window.get());

        QCOMPARE(potentio_records.size(), 1);
        // The later record moved up to position 0.
        QCOMPARE(potentio_records.at(0).item, second.item);
        QCOMPARE(f.plot("plot_potentio")->plottableCount(), 1);
        QCOMPARE(f.plot("plot_potentio")->plottable(0), second.curve);
        QCOMPARE(f.plot("plot_ampero")->plottableCount(), 1);
        QCOMPARE(f.plot("plot_ampero")->plottable(0), second.ampero_curve);
    }

    void menu_remove_of_a_lock_in_experiment_removes_its_single_curve()
    {
        window_fixture f;
        QCustomPlot* potentio = f.plot("plot_potentio");
        potentio_record r;
        r.name = QStringLiteral("lock-in");
        r.is_potentiometry = 0;
        // A record is built by hand with is_potentiometry at 0 and only a curve on plot_potentio;
        // ampero_curve is left at its default.
        r.curve = new QCPCurve(potentio->xAxis, potentio->yAxis);
        r.item = new QTreeWidgetItem(QStringList{r.name});
        potentiometry_root_item->addChild(r.item);
        // The branch is shown by hand, because no load has shown it, so the test can check that
        // the removal hides it again.
        potentiometry_root_item->setHidden(false);
        potentio_records.append(r);
        // The count of amperometry curves before the removal, to show the removal leaves that plot
        // alone.
        const int ampero_curves = f.plot("plot_ampero")->plottableCount();

        select_only(f.tree(), {r.item});
        f.tree()->setCurrentItem(r.item);
        menu_remove(f.window.get());

        QVERIFY(potentio_records.isEmpty());
        QCOMPARE(potentio->plottableCount(), 0);
        QCOMPARE(f.plot("plot_ampero")->plottableCount(), ampero_curves);
        QVERIFY(potentiometry_root_item->isHidden());
    }

    // CV and DPV records share the voltammetry branch and plot_volt, so removing the DPV one
    // leaves the branch visible and the CV curve in place.
    void menu_remove_of_a_dpv_experiment_leaves_the_cv_one()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        f.load("d.ondv", tree_test::dpv_file());
        QCOMPARE(dpv_records.size(), 1);
        QTreeWidgetItem* item = dpv_records.first().item;
        select_only(f.tree(), {item});
        f.tree()->setCurrentItem(item);
        menu_remove(f.window.get());
        QVERIFY(dpv_records.isEmpty());
        QCOMPARE(cv_records.size(), 1);
        QCOMPARE(f.plot("plot_volt")->plottableCount(), 1);
        QVERIFY(!voltammetry_root_item->isHidden());
    }
};

// QTEST_MAIN supplies main(), creates the application object and runs the class's test slots; the
// .moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_remove)
#include "tst_remove.moc"
