/*
 * Each test builds a main window with window_fixture and loads experiment files. Loading fills the
 * global record lists (eis_records, cv_records and the others); each record holds its tree item
 * and its plot curves. The test then changes the tree items, clicks the button or emits the
 * context-menu signal, and checks curve visibility, legend entries and open menus. cleanup resets
 * that shared state after every test, so each test starts with empty record lists. The delegate
 * tests paint into an offscreen image and read pixels back inside the check-indicator rectangle
 * that the style computes.
 */
#include <QtTest>
#include <QtWidgets>

#include "app/working_state.h"
#include "common/test_main.h"
#include "fitting/eis_fit.h"
#include "store/experiment_tree.h"
#include "store/stylesheet_delegate.h"
#include "store/tree_fixture.h"

// The experiment tree of the main window: check boxes show and hide an
// experiment's curves and legend entries, renaming renames its curves, the
// Show All / Hide All button, the context menu, and the delegate that paints
// the check boxes in the curve colours.

using tree_test::window_fixture;

namespace {

// Hiding must take the curve's entry out of the legend, not just hide the curve. So this asks the
// curve's own plot legend whether it still holds an item for it.
bool in_legend(QCPCurve* curve)
{
    return curve->parentPlot()->legend->hasItemWithPlottable(curve);
}

// QIcon has no content equality. Two icons are compared by rendering both at the same 32x32 size
// and comparing the images.
QImage icon_image(const QIcon& icon) { return icon.pixmap(QSize(32, 32)).toImage(); }

// Counts its paints; also lets the test ask for the option a paint completes.
class counting_delegate : public StylesheetDelegate {
public:
    // Counts every paint before handing over to the real painting, so a test can see how often the
    // view repaints.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++paints;
        StylesheetDelegate::paint(painter, option, index);
    }
    // Fills a copy of the option the way a paint would, with check state and features.
    // subElementRect needs these to place the check indicator where the delegate actually drew it.
    QStyleOptionViewItem completed(const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        return opt;
    }
    // Mutable because paint is const.
    mutable int paints = 0;
};

// Only visible menus count, so a menu that is closed but not yet destroyed does not show up here.
QList<QMenu*> open_menus(QWidget* window)
{
    QList<QMenu*> menus;
    for (QMenu* m : window->findChildren<QMenu*>())
        if (m->isVisible())
            menus.append(m);
    return menus;
}

// Texts in menu order, which is the order the expected lists are written in.
QStringList entry_texts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts.append(a->text());
    return texts;
}

}  // namespace

class tst_tree : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test function.
    void initTestCase() { tree_test::no_instrument(); }
    // Runs after every test function and every data row. It empties the global record lists, so
    // counts such as one EIS record hold in the next test.
    void cleanup() { reset_working_state(); }

    void unchecking_eis_hides_three_curves_and_their_legend_entries()
    {
        // One EIS file yields three curves, each on its own plot. Unchecking hides all three and
        // takes them out of their legends; checking brings them back.
        window_fixture f;
        f.load("e.ondv", tree_test::eis_file());
        QCOMPARE(eis_records.size(), 1);
        const eis_record r = eis_records.first();
        const QList<QCPCurve*> curves{r.nyquist_curve, r.magnitude_curve, r.phase_curve};
        QCOMPARE(r.nyquist_curve->parentPlot(), f.plot("plot_eis"));
        QCOMPARE(r.magnitude_curve->parentPlot(), f.plot("plot_amp"));
        QCOMPARE(r.phase_curve->parentPlot(), f.plot("plot_phase"));
        for (QCPCurve* c : curves) {
            QVERIFY(c->visible());
            QVERIFY(in_legend(c));
        }

        // The checks follow straight after the call, so the window's response to a check-state
        // change must run synchronously.
        r.item->setCheckState(0, Qt::Unchecked);
        for (QCPCurve* c : curves) {
            QVERIFY(!c->visible());
            QVERIFY(!in_legend(c));
        }

        r.item->setCheckState(0, Qt::Checked);
        for (QCPCurve* c : curves) {
            QVERIFY(c->visible());
            QVERIFY(in_legend(c));
            QCPLegend* legend = c->parentPlot()->legend;
            // A re-shown curve's entry must be the last one in its plot's legend, so legend order
            // follows the order in which experiments are re-shown.
            QCOMPARE(legend->item(legend->itemCount() - 1), legend->itemWithPlottable(c));  // at the end again
        }
    }

    void unchecking_potentiometry_hides_its_second_curve_too()
    {
        // The potentiometry record has a second curve, drawn on plot_ampero against its right-hand
        // axis. It must follow the check box exactly like the main curve.
        window_fixture f;
        f.load("p.ondv", tree_test::potentio_file());
        QCOMPARE(potentio_records.size(), 1);
        const potentio_record r = potentio_records.first();
        QVERIFY(r.ampero_curve);
        QCOMPARE(r.curve->parentPlot(), f.plot("plot_potentio"));
        QCOMPARE(r.ampero_curve->parentPlot(), f.plot("plot_ampero"));
        QCOMPARE(r.ampero_curve->valueAxis(), f.plot("plot_ampero")->yAxis2);
        QVERIFY(in_legend(r.curve));
        QVERIFY(in_legend(r.ampero_curve));

        r.item->setCheckState(0, Qt::Unchecked);
        QVERIFY(!r.curve->visible());
        QVERIFY(!r.ampero_curve->visible());
        QVERIFY(!in_legend(r.curve));
        QVERIFY(!in_legend(r.ampero_curve));
    }

    void renaming_renames_every_curve_and_keeps_the_record_name()
    {
        window_fixture f;
        // The record name is taken from the file name without its extension ("Run 1.ondv" gives
        // "Run 1"). A rename changes only the curve names, not that stored name.
        f.load("Run 1.ondv", tree_test::eis_file());
        const eis_record r = eis_records.first();
        r.item->setCheckState(0, Qt::Unchecked);  // renaming works hidden too
        r.item->setText(0, QStringLiteral("Electrode B"));
        QCOMPARE(r.nyquist_curve->name(), QStringLiteral("Electrode B"));
        QCOMPARE(r.magnitude_curve->name(), QStringLiteral("Electrode B"));
        QCOMPARE(r.phase_curve->name(), QStringLiteral("Electrode B"));
        QCOMPARE(eis_records.first().name, QStringLiteral("Run 1"));
    }

    void branch_row_changes_are_ignored()
    {
        // Top-level rows are branches with no record behind them. Changing their text or check
        // state must leave every experiment's curve untouched.
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        amperometry_root_item->setText(0, QStringLiteral("Amperometry"));  // no crash, nothing changes
        eis_root_item->setCheckState(0, Qt::Unchecked);                    // a branch with no records
        QVERIFY(ampero_records.first().curve->visible());
    }

    void show_all_button_with_no_experiments_only_switches()
    {
        // Worked sequence with no experiments loaded. The state starts at 1 with tooltip "Show
        // All" and icon uncheck.png. The first click gives state 0, "Show All" and check.png. The
        // second click gives state 1, "Hide All" and uncheck.png. So the tooltip at start differs
        // from the one after returning to state 1.
        window_fixture f;
        auto* button = tree_test::widget<QPushButton>(f.window.get(), "button_show");
        QCOMPARE(button->toolTip(), QStringLiteral("Show All"));
        QCOMPARE(icon_image(button->icon()), icon_image(QIcon(":/new/prefix1/uncheck.png")));
        QCOMPARE(show_all_state, 1);

        button->click();
        QCOMPARE(show_all_state, 0);
        QCOMPARE(button->toolTip(), QStringLiteral("Show All"));
        QCOMPARE(icon_image(button->icon()), icon_image(QIcon(":/new/prefix1/check.png")));

        button->click();
        QCOMPARE(show_all_state, 1);
        QCOMPARE(button->toolTip(), QStringLiteral("Hide All"));
        QCOMPARE(icon_image(button->icon()), icon_image(QIcon(":/new/prefix1/uncheck.png")));
    }

    void hide_all_and_show_all_act_on_every_experiment()
    {
        // Four files across three kinds give four items and five curves, counting the
        // potentiometry second curve. With the state at 1, the first click hides all of them and
        // the second shows all of them again.
        window_fixture f;
        f.load("c1.ondv", tree_test::cv_file());
        f.load("c2.ondv", tree_test::cv_file());
        f.load("d.ondv", tree_test::dpv_file());
        f.load("p.ondv", tree_test::potentio_file());
        QCOMPARE(cv_records.size(), 2);
        QCOMPARE(dpv_records.size(), 1);
        const QList<QTreeWidgetItem*> items{cv_records[0].item, cv_records[1].item, dpv_records[0].item,
                                            potentio_records[0].item};
        const QList<QCPCurve*> curves{cv_records[0].curve, cv_records[1].curve, dpv_records[0].curve,
                                      potentio_records[0].curve, potentio_records[0].ampero_curve};
        auto* button = tree_test::widget<QPushButton>(f.window.get(), "button_show");

        button->click();  // Hide All
        for (QTreeWidgetItem* item : items)
            QCOMPARE(item->checkState(0), Qt::Unchecked);
        for (QCPCurve* c : curves)
            QVERIFY(!c->visible());
        // Hiding also removes the second curve's legend entry, not only its visibility.
        QVERIFY(!in_legend(potentio_records[0].ampero_curve));

        button->click();  // Show All
        for (QTreeWidgetItem* item : items)
            QCOMPARE(item->checkState(0), Qt::Checked);
        for (QCPCurve* c : curves)
            QVERIFY(c->visible());
        QVERIFY(in_legend(potentio_records[0].ampero_curve));
    }

    // "Circuit Fitting" opens one more window each time; the experiment's row
    // arrives through the event loop, after the window is shown.
    void circuit_fitting_opens_a_window_that_receives_the_row_later()
    {
        window_fixture f;
        // The argument to eis_file is checked later as the first data key of the copied curve.
        // That is how the test tells the second experiment from the first.
        f.load("first.ondv", tree_test::eis_file(1000.0));
        f.load("second.ondv", tree_test::eis_file(2500.0));
        QCOMPARE(eis_records.size(), 2);
        // The current item, not the first record, decides which experiment the fitting window
        // receives.
        f.tree()->setCurrentItem(eis_records.at(1).item);

        auto fit_windows_open = [] {
            QList<eis_fit*> found;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* fit = qobject_cast<eis_fit*>(w); fit && fit->isVisible())
                    found.append(fit);
            return found;
        };

        // A direct invocation by name runs the slot synchronously, so the window is already shown
        // when the next line looks for it.
        QMetaObject::invokeMethod(f.window.get(), "eis_fitting", Qt::DirectConnection);
        QList<eis_fit*> open = fit_windows_open();
        QCOMPARE(open.size(), 1);
        // The window is top-level and deletes itself when closed; the QPointer check further down
        // depends on that.
        QVERIFY(open.first()->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(open.first()->parent() == nullptr);
        auto* nyquist = open.first()->findChild<QCustomPlot*>("nyquist_plot");
        QVERIFY(nyquist);
        // Counted before the event loop runs, so the later wait can see the copied curve arrive.
        const int curves_before = nyquist->plottableCount();

        // The copy of the chosen (second) experiment appears only once the loop runs.
        QTRY_VERIFY(nyquist->plottableCount() > curves_before);
        bool found_second = false;
        for (int i = 0; i < nyquist->plottableCount(); ++i)
            if (auto* c = qobject_cast<QCPCurve*>(nyquist->plottable(i)); c && !c->data()->isEmpty()
                && c->data()->constBegin()->key == 2500.0)
                found_second = true;
        QVERIFY(found_second);

        QMetaObject::invokeMethod(f.window.get(), "eis_fitting", Qt::DirectConnection);
        // A second invocation opens another window instead of reusing the first.
        QCOMPARE(fit_windows_open().size(), 2);

        QPointer<eis_fit> first = open.first();
        first->close();
        // Deletion happens once the event loop runs, so the guarded pointer is polled until it
        // turns null.
        QTRY_VERIFY(first.isNull());
        // The remaining windows are closed so they do not stay open into later tests.
        for (eis_fit* w : fit_windows_open())
            w->close();
    }

    void context_menu_entries_data()
    {
        // Each row gives a file, whether CV and DPV records show filtered data, and the expected
        // entries in order. EIS puts "Circuit Fitting" first. CV and DPV append a toggle whose
        // text names the view they are not showing. The other kinds ignore the flag.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<QStringList>("entries");
        const QStringList common{"Save", "Export", "Color", "Remove"};
        QTest::newRow("EIS") << "e.ondv" << tree_test::eis_file() << true
                             << (QStringList{"Circuit Fitting"} + common);
        QTest::newRow("CV smoothed") << "c.ondv" << tree_test::cv_file() << true
                                     << (common + QStringList{"Show unfiltered"});
        QTest::newRow("CV raw") << "c.ondv" << tree_test::cv_file() << false
                                << (common + QStringList{"Show filtered"});
        QTest::newRow("DPV smoothed") << "d.ondv" << tree_test::dpv_file() << true
                                      << (common + QStringList{"Show unfiltered"});
        QTest::newRow("DPV raw") << "d.ondv" << tree_test::dpv_file() << false
                                 << (common + QStringList{"Show filtered"});
        QTest::newRow("amperometry") << "a.ondv" << tree_test::ampero_file() << true << common;
        QTest::newRow("potentiometry") << "p.ondv" << tree_test::potentio_file() << true << common;
    }

    void context_menu_entries()
    {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(bool, filtered);
        QFETCH(QStringList, entries);
        window_fixture f;
        f.load(file, text);
        // Set after loading and before the menu is requested, so the menu reads the flag at the
        // moment it is built.
        for (cv_record& r : cv_records)
            r.show_filtered = filtered;
        for (dpv_record& r : dpv_records)
            r.show_filtered = filtered;
        QTreeWidget* tree = f.tree();
        // Picks the last top-level row that is not hidden and takes its first child as the loaded
        // record.
        QTreeWidgetItem* branch = tree->topLevelItem(0);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (!tree->topLevelItem(i)->isHidden())
                branch = tree->topLevelItem(i);
        QTreeWidgetItem* item = branch->child(0);
        tree->setCurrentItem(item);
        item->setSelected(true);
        // Makes the tree tall enough that a point 40 pixels below the row still falls inside it.
        f.window->resize(1200, 800);

        // Below the last row: the menu serves the current item.
        const QRect last = tree->visualItemRect(item);
        // The point hits no row, yet the menu still opens for the current, selected item.
        emit tree->customContextMenuRequested(QPoint(last.left() + 5, last.bottom() + 40));
        const QList<QMenu*> menus = open_menus(f.window.get());
        QCOMPARE(menus.size(), 1);
        QCOMPARE(entry_texts(menus.first()), entries);
        // The menu style sheet must match character for character.
        QCOMPARE(menus.first()->styleSheet(),
                 QStringLiteral("QMenu { background-color: white; } QMenu::item:selected { background-color: blue; color: white; }"));
        // Closed before the next request so that open_menus sees only menus from that request.
        menus.first()->close();

        // On the branch row: nothing.
        emit tree->customContextMenuRequested(tree->visualItemRect(branch).center());
        QVERIFY(open_menus(f.window.get()).isEmpty());

        // Nothing selected: nothing.
        tree->clearSelection();
        emit tree->customContextMenuRequested(tree->visualItemRect(item).center());
        QVERIFY(open_menus(f.window.get()).isEmpty());
    }

    void closed_menus_are_released()
    {
        // Three open-and-close rounds. The number of menu children must return to what it was
        // before, so each closed menu is released rather than kept as a child of the window.
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        QTreeWidget* tree = f.tree();
        QTreeWidgetItem* item = ampero_records.first().item;
        tree->setCurrentItem(item);
        item->setSelected(true);
        const int before = f.window->findChildren<QMenu*>().size();
        for (int i = 0; i < 3; ++i) {
            emit tree->customContextMenuRequested(tree->visualItemRect(item).center());
            for (QMenu* m : open_menus(f.window.get()))
                m->close();
        }
        // Waits through the event loop, so release that happens only after close returns is still
        // counted.
        QTRY_COMPARE(f.window->findChildren<QMenu*>().size(), before);
    }

    void menu_entries_reach_their_commands()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        QTreeWidget* tree = f.tree();
        QTreeWidgetItem* item = cv_records.first().item;
        tree->setCurrentItem(item);
        item->setSelected(true);
        emit tree->customContextMenuRequested(tree->visualItemRect(item).center());
        const QList<QMenu*> menus = open_menus(f.window.get());
        QCOMPARE(menus.size(), 1);
        // Dialog requests made while loading the file are dropped, so exactly one request, from
        // "Save", is counted.
        f.script.asked.clear();
        menus.first()->actions().first()->trigger();  // "Save"
        QCOMPARE(f.script.asked.size(), 1);
        QCOMPARE(f.script.asked.first().what, dialogs::kind::save_file);
        QCOMPARE(f.script.asked.first().title, QStringLiteral("Save Experiments"));
        menus.first()->close();
    }

    void clearing_the_selection_hides_the_style_popup()
    {
        // Deselecting must hide the style popup even when something other than the popup's own
        // controls made it visible.
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        auto* popup = tree_test::widget<QFrame>(f.window.get(), "popup_frame");
        QTreeWidgetItem* item = ampero_records.first().item;
        item->setSelected(true);
        popup->show();
        f.tree()->clearSelection();
        QVERIFY(popup->isHidden());
    }

    void indicator_style_sheet_text()
    {
        // Worked example: blue "#0000FF" comes out lower-case as "#0000ff", and the fixed text,
        // spacing included, must match exactly.
        QCOMPARE(indicator_style_sheet(QColor("#0000FF")),
                 QStringLiteral("QTreeView::indicator:checked { background-color: #0000ff; border: 2px solid #0000ff; "
                                "}QTreeView::indicator:unchecked { background-color: #ffffff;  border: 2px solid "
                                "#0000ff;}"));
        // indicator_colour reads the colour back from such a sheet: (18, 52, 171) survives the
        // round trip. Text with no colour gives an invalid QColor.
        QCOMPARE(indicator_colour(indicator_style_sheet(QColor(18, 52, 171))), QColor(18, 52, 171));
        QVERIFY(!indicator_colour(QStringLiteral("no colour here")).isValid());
    }

    void delegate_paints_the_indicator_in_the_curve_colour_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::newRow("checked") << true;
        QTest::newRow("unchecked") << false;
    }

    void delegate_paints_the_indicator_in_the_curve_colour()
    {
        QFETCH(bool, checked);
        // The delegate and tree live on the stack and are never shown, so painting happens only
        // through the explicit paint call below.
        counting_delegate delegate;
        QTreeWidget tree;
        tree.setItemDelegate(&delegate);
        auto* item = new QTreeWidgetItem(&tree, QStringList("Run 1"));
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        const QString sheet = indicator_style_sheet(QColor("#ff0000"));
        // The sheet is stored in the item's UserRole data for column 0. The delegate takes the
        // indicator colour from there.
        item->setData(0, Qt::UserRole, sheet);
        const QModelIndex index = tree.model()->index(0, 0);

        QImage image(200, 40, QImage::Format_ARGB32);
        // A black background means any pixel the delegate does not paint fails the red or white
        // comparison.
        image.fill(Qt::black);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 200, 40);
        option.widget = &tree;
        option.state = QStyle::State_Enabled;
        {
            QPainter painter(&image);
            delegate.paint(&painter, option, index);
        }
        const QStyleOptionViewItem opt = delegate.completed(option, index);
        // The indicator rectangle comes from the style, using the same completed option, so the
        // pixel checks follow whatever style is in use.
        const QRect box = tree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &tree);
        QVERIFY(box.width() >= 4 && box.height() >= 4);
        const QColor red("#ff0000");
        // Corners and the left edge one pixel in show the red border in both states. The centre is
        // red when checked and white when unchecked, as in the sheet's background colours.
        QCOMPARE(image.pixelColor(box.topLeft()), red);
        QCOMPARE(image.pixelColor(box.left() + 1, box.center().y()), red);
        QCOMPARE(image.pixelColor(box.bottomRight()), red);
        QCOMPARE(image.pixelColor(box.center()), checked ? red : QColor("#ffffff"));
        // The item's text stays as it was, and no sheet reaches the view.
        QCOMPARE(item->data(0, Qt::UserRole).toString(), sheet);
        // The delegate paints from the item data alone and puts no sheet on the view.
        QVERIFY(tree.styleSheet().isEmpty());
    }

    void delegate_paint_count_settles()
    {
        window_fixture f;
        f.load("e.ondv", tree_test::eis_file());  // blue
        f.load("c.ondv", tree_test::cv_file());   // blue of its own list
        f.load("d.ondv", tree_test::dpv_file());
        f.load("c2.ondv", tree_test::cv_file());  // red
        QTreeWidget* tree = f.tree();
        counting_delegate delegate;
        // The window's own delegate is swapped for a counting one before the window is first
        // shown, so every paint is counted.
        tree->setItemDelegate(&delegate);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        // Waits for the first paint, so the settling below starts from a painted tree.
        QTRY_VERIFY(delegate.paints > 0);
        // Deliver every pending event, the update requests among them, a few
        // times over: a delegate that asked for another paint from its paint
        // would be painted again on every round.
        const auto deliver_pending = [] {
            for (int round = 0; round < 5; ++round) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
        };
        deliver_pending();
        // Two equal counts after the second round of delivery show that painting no longer causes
        // further paints.
        const int settled = delegate.paints;
        deliver_pending();
        QCOMPARE(delegate.paints, settled);
        QVERIFY(tree->styleSheet().isEmpty());
        // The stack delegate goes away when the test returns. A delegate owned by the tree
        // replaces it first, so the tree never keeps a pointer to a destroyed delegate.
        tree->setItemDelegate(new StylesheetDelegate(tree));
    }
};

ONDV_TEST_MAIN(tst_tree)
#include "tst_tree.moc"
