/*
 * Tests the popup that shows and edits the marker and line style of the experiment clicked in the
 * tree. The popup struct finds the popup's widgets in the loaded window by object name, and
 * click() stands in for a user's click on a row. set_markers() gives curves known styles
 * beforehand, so a test can tell which curve the popup read. Each test loads fixture files into a
 * window_fixture, clicks, and compares the popup's widgets with the curves in the global record
 * lists such as eis_records and cv_records. cleanup() resets that working state after each test.
 */
#include <QtTest>
#include <QtWidgets>

#include "app/working_state.h"
#include "common/test_main.h"
#include "store/tree_fixture.h"

// The style popup beside the tree: it shows the clicked experiment's first
// curve and restyles all curves of that experiment together.

using tree_test::window_fixture;

namespace {

struct popup {
    // Looks each widget up by object name in w, so a popup must be built after the window exists;
    // the struct only points at the window's widgets and owns none of them.
    explicit popup(QWidget* w)
        : frame(tree_test::widget<QFrame>(w, "popup_frame")),
          marker_size(tree_test::widget<QDoubleSpinBox>(w, "marker_size")),
          marker_style(tree_test::widget<QComboBox>(w, "marker_style")),
          fill(tree_test::widget<QCheckBox>(w, "checkBox_2")),
          line_size(tree_test::widget<QDoubleSpinBox>(w, "line_size")),
          line_style(tree_test::widget<QComboBox>(w, "line_style")),
          name(tree_test::widget<QLabel>(w, "label_exp_name")),
          protocol(tree_test::widget<QLabel>(w, "label_protocol_name")),
          date(tree_test::widget<QLabel>(w, "label_exp_date"))
    {
    }
    QFrame* frame;
    QDoubleSpinBox* marker_size;
    QComboBox* marker_style;
    QCheckBox* fill;
    QDoubleSpinBox* line_size;
    QComboBox* line_style;
    QLabel* name;
    QLabel* protocol;
    QLabel* date;
};

// A click on a tree row: it becomes the current and only selected item.
void click(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->clearSelection();
    tree->setCurrentItem(item);
    item->setSelected(true);
    // itemClicked is emitted by hand because setCurrentItem and setSelected do not emit it, and
    // the tests rely on the window reacting to that signal.
    emit tree->itemClicked(item, 0);
}

void set_markers(const QList<QCPCurve*>& curves, QCPScatterStyle::ScatterShape shape, double size)
{
    for (QCPCurve* c : curves) {
        // The style is edited on a copy and set back, so its pen and brush stay as they were.
        QCPScatterStyle s = c->scatterStyle();
        s.setShape(shape);
        s.setSize(size);
        c->setScatterStyle(s);
    }
}

// These are the three curves of one EIS record; the first is the one the popup reads.
QList<QCPCurve*> eis_curves(const eis_record& r) { return {r.nyquist_curve, r.magnitude_curve, r.phase_curve}; }

}  // namespace

class tst_style_popup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { tree_test::no_instrument(); }
    void cleanup() { reset_working_state(); }

    void an_eis_click_shows_the_nyquist_markers_and_a_new_size_resizes_all_three()
    {
        window_fixture f;
        f.load("e.ondv", tree_test::eis_file());
        const eis_record r = eis_records.first();
        // The Nyquist curve gets discs of size 9 and the other two get squares of size 3, so the
        // values shown can only come from the Nyquist curve.
        set_markers({r.nyquist_curve}, QCPScatterStyle::ssDisc, 9.0);
        set_markers({r.magnitude_curve, r.phase_curve}, QCPScatterStyle::ssSquare, 3.0);
        popup p(f.window.get());
        // The popup stays hidden until a record is clicked.
        QVERIFY(p.frame->isHidden());

        click(f.tree(), r.item);
        QVERIFY(!p.frame->isHidden());
        QCOMPARE(p.marker_size->value(), 9.0);
        QCOMPARE(p.marker_style->currentText(), QStringLiteral("●"));
        QCOMPARE(p.name->text(), r.item->text(0));
        QCOMPARE(p.protocol->text(), QStringLiteral("EIS"));
        // The date text comes from the EIS fixture file.
        QCOMPARE(p.date->text(), QStringLiteral("2025-03-01 14:05:09"));
        // Showing brought the other curves to the first curve's values.
        for (QCPCurve* c : eis_curves(r)) {
            QCOMPARE(c->scatterStyle().size(), 9.0);
            QCOMPARE(c->scatterStyle().shape(), QCPScatterStyle::ssDisc);
        }

        // A new size in the box reaches all three curves, not only the first.
        p.marker_size->setValue(4.0);
        for (QCPCurve* c : eis_curves(r))
            QCOMPARE(c->scatterStyle().size(), 4.0);
    }

    void line_style_none_hides_the_lines_but_keeps_solid_marker_outlines()
    {
        window_fixture f;
        f.load("e.ondv", tree_test::eis_file());
        const eis_record r = eis_records.first();
        popup p(f.window.get());
        click(f.tree(), r.item);
        p.line_style->setCurrentIndex(2);  // dash first, so "None" is a change
        p.line_style->setCurrentIndex(0);
        for (QCPCurve* c : eis_curves(r)) {
            // With line style None the pen is NoPen while the curve keeps lsLine, and the marker
            // outline keeps a solid pen, so the markers stay visible.
            QCOMPARE(c->pen().style(), Qt::NoPen);
            QCOMPARE(c->lineStyle(), QCPCurve::lsLine);
            QCOMPARE(c->scatterStyle().pen().style(), Qt::SolidLine);
        }
    }

    void fill_gives_filled_squares_in_the_curve_colour()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        const cv_record r = cv_records.first();
        popup p(f.window.get());
        click(f.tree(), r.item);
        // Fill starts unchecked whatever the fixture set, so the click below turns it on.
        if (p.fill->isChecked())
            p.fill->click();
        p.marker_style->setCurrentIndex(0);
        p.fill->click();
        QVERIFY(p.fill->isChecked());
        // Index 5 shows □; with fill on, the square gets a solid brush in the curve's pen colour.
        p.marker_style->setCurrentIndex(5);
        QCOMPARE(p.marker_style->currentText(), QStringLiteral("□"));
        QCOMPARE(r.curve->scatterStyle().shape(), QCPScatterStyle::ssSquare);
        QCOMPARE(r.curve->scatterStyle().brush().style(), Qt::SolidPattern);
        QCOMPARE(r.curve->scatterStyle().brush().color(), r.curve->pen().color());

        // Unchecking fill removes the brush but keeps the shape.
        p.fill->click();
        QVERIFY(!p.fill->isChecked());
        QCOMPARE(r.curve->scatterStyle().brush().style(), Qt::NoBrush);
        QCOMPARE(r.curve->scatterStyle().shape(), QCPScatterStyle::ssSquare);
    }

    void a_pen_of_two_and_a_half_shows_three_and_four_sets_every_curve()
    {
        window_fixture f;
        f.load("e.ondv", tree_test::eis_file());
        const eis_record r = eis_records.first();
        QPen pen = r.nyquist_curve->pen();
        // A pen of 2.5 is set directly on the curve, so the box must show it as 3.0; setting 4
        // then reaches all three EIS curves.
        pen.setWidthF(2.5);
        r.nyquist_curve->setPen(pen);
        popup p(f.window.get());
        click(f.tree(), r.item);
        QCOMPARE(p.line_size->value(), 3.0);
        p.line_size->setValue(4.0);
        for (QCPCurve* c : eis_curves(r))
            QCOMPARE(c->pen().widthF(), 4.0);
    }

    void a_dpv_click_shows_the_dpv_marker_size()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        f.load("d.ondv", tree_test::dpv_file());
        // Different sizes for the CV and DPV curves show which record the popup read, and the CV
        // curve must stay untouched.
        set_markers({cv_records.first().curve}, QCPScatterStyle::ssCircle, 6.0);
        set_markers({dpv_records.first().curve}, QCPScatterStyle::ssDiamond, 7.5);
        popup p(f.window.get());
        click(f.tree(), dpv_records.first().item);
        QCOMPARE(p.marker_size->value(), 7.5);
        QCOMPARE(p.marker_style->currentText(), QStringLiteral("◇"));
        QCOMPARE(cv_records.first().curve->scatterStyle().size(), 6.0);
    }

    void on_the_analysis_tab_a_click_moves_the_popup_without_new_contents()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        f.load("a.ondv", tree_test::ampero_file());
        set_markers({cv_records.first().curve}, QCPScatterStyle::ssCircle, 6.0);
        // The star of size 8 on the amperometry curve differs from the CV curve's circle of size
        // 6, so unchanged popup contents show that the second click did not read that curve.
        set_markers({ampero_records.first().curve}, QCPScatterStyle::ssStar, 8.0);
        popup p(f.window.get());
        click(f.tree(), cv_records.first().item);
        QCOMPARE(p.protocol->text(), QStringLiteral("Voltammetry"));

        // Hiding the frame first means that a visible frame after the click proves the click
        // brought it back.
        p.frame->hide();
        // On tab 4 a click shows and moves the popup, but the popup keeps the CV contents and the
        // amperometry curve stays as it was.
        tree_test::widget<QTabWidget>(f.window.get(), "plot_tab")->setCurrentIndex(4);
        click(f.tree(), ampero_records.first().item);
        QVERIFY(!p.frame->isHidden());
        QCOMPARE(p.protocol->text(), QStringLiteral("Voltammetry"));
        QCOMPARE(p.marker_size->value(), 6.0);
        QCOMPARE(ampero_records.first().curve->scatterStyle().size(), 8.0);
    }

    void a_click_that_leaves_nothing_selected_or_a_branch_row_hides_it()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        QTreeWidgetItem* item = cv_records.first().item;
        popup p(f.window.get());
        click(f.tree(), item);
        QVERIFY(!p.frame->isHidden());

        item->setSelected(false);  // Ctrl-click on the only selected item
        emit f.tree()->itemClicked(item, 0);
        QVERIFY(p.frame->isHidden());

        click(f.tree(), item);
        QVERIFY(!p.frame->isHidden());
        // A click on a branch row hides the popup and leaves that row unselected.
        click(f.tree(), voltammetry_root_item);
        QVERIFY(p.frame->isHidden());
        QVERIFY(!voltammetry_root_item->isSelected());
    }

    void a_potentiometry_change_reaches_both_of_its_curves()
    {
        window_fixture f;
        f.load("p.ondv", tree_test::potentio_file());
        const potentio_record r = potentio_records.first();
        // A potentiometry record has a second curve, ampero_curve, which must follow every change.
        QVERIFY(r.ampero_curve);
        popup p(f.window.get());
        click(f.tree(), r.item);
        // Each new value is picked to differ from the one shown, so every setter makes a real
        // change and the popup's handlers run.
        p.marker_size->setValue(p.marker_size->value() == 11.0 ? 12.0 : 11.0);
        p.line_size->setValue(p.line_size->value() == 6.0 ? 7.0 : 6.0);
        p.marker_style->setCurrentIndex(p.marker_style->currentIndex() == 8 ? 9 : 8);
        QCOMPARE(r.ampero_curve->scatterStyle().size(), r.curve->scatterStyle().size());
        QCOMPARE(r.ampero_curve->scatterStyle().shape(), r.curve->scatterStyle().shape());
        QCOMPARE(r.ampero_curve->pen().width(), r.curve->pen().width());
        QCOMPARE(r.curve->scatterStyle().size(), p.marker_size->value());
        QCOMPARE(r.curve->pen().widthF(), p.line_size->value());
        // The shape must be the entry of marker_shapes at the combo's current index.
        QCOMPARE(r.curve->scatterStyle().shape(), marker_shapes.at(p.marker_style->currentIndex()));
    }

    void the_popup_stays_inside_the_window()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        popup p(f.window.get());
        click(f.tree(), cv_records.first().item);
        QVERIFY(p.frame->x() >= 0);
        QVERIFY(p.frame->y() >= 0);
        // The popup's top-left corner lies inside the window, and so does its bottom edge unless
        // the popup sits at y = 0.
        QVERIFY(p.frame->y() + p.frame->height() <= f.window->height() || p.frame->y() == 0);
    }

    // Beside the tree, not over it: every branch and experiment name stays
    // readable whole while the popup is shown ("oltammetry" was left of
    // "Voltammetry").
    void the_popup_leaves_the_tree_names_uncovered()
    {
        window_fixture f;
        f.load("e.ondv", tree_test::eis_file());
        f.load("c.ondv", tree_test::cv_file());
        f.load("a.ondv", tree_test::ampero_file());
        // The window is shown and exposed so that widget and item geometry are real.
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        popup p(f.window.get());
        QTreeWidget* tree = f.tree();
        for (QTreeWidgetItem* clicked : {eis_records.first().item, cv_records.first().item, ampero_records.first().item}) {
            click(tree, clicked);
            QVERIFY(p.frame->isVisible());
            // The frame's position, taken as window coordinates, is tested against each row of the
            // tree.
            const QRect popup_rect(p.frame->pos(), p.frame->size());
            for (QTreeWidgetItem* item : {eis_root_item, voltammetry_root_item, amperometry_root_item,
                                          eis_records.first().item, cv_records.first().item,
                                          ampero_records.first().item}) {
                const QRect text = tree->visualItemRect(item);
                // visualItemRect is in viewport coordinates, so each row is mapped into the window
                // before the overlap test.
                const QRect on_window(tree->viewport()->mapTo(f.window.get(), text.topLeft()), text.size());
                QVERIFY2(!popup_rect.intersects(on_window),
                         qPrintable(item->text(0) + " under the popup of " + clicked->text(0)));
            }
        }
    }

    // A rename shows in the open popup at once.
    void the_popup_follows_a_rename()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        f.load("a.ondv", tree_test::ampero_file());
        popup p(f.window.get());
        click(f.tree(), cv_records.first().item);
        QCOMPARE(p.name->text(), cv_records.first().item->text(0));
        cv_records.first().item->setText(0, QStringLiteral("Ferrocene 50 mV/s"));
        // Setting the item's text updates the open popup's name label at once.
        QCOMPARE(p.name->text(), QStringLiteral("Ferrocene 50 mV/s"));
        // Another experiment's rename leaves the popup as it is.
        ampero_records.first().item->setText(0, QStringLiteral("Step"));
        QCOMPARE(p.name->text(), QStringLiteral("Ferrocene 50 mV/s"));
    }

    // A long name is shortened in the middle to the popup's room, so its
    // start and end stay readable and nothing runs past the popup's edge;
    // the whole name is the label's tool tip. So for a click and a rename.
    void a_long_name_fits_the_popup()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        popup p(f.window.get());
        QTreeWidgetItem* item = cv_records.first().item;
        const QString long_name = QStringLiteral(
            "Ferrocene_in_acetonitrile_0.1M_TBAPF6_glassy_carbon_electrode_polished_alumina_0.05um_scan_rate_series");
        item->setText(0, long_name);
        const auto fits = [&](const QString& name) {
            QVERIFY(p.frame->isVisible());
            // Drawn from the label's left edge, it ends inside the popup's frame.
            const int left = p.name->mapTo(p.frame, p.name->contentsRect().topLeft()).x();
            const int width = p.name->fontMetrics().horizontalAdvance(p.name->text());
            // QRect::right() is left + width − 1, so right() + 1 is the first pixel past the
            // frame's contents.
            QVERIFY2(left + width <= p.frame->contentsRect().right() + 1,
                     qPrintable(QStringLiteral("\"%1\" from %2 px, %3 px wide, in %4 px")
                                    .arg(p.name->text()).arg(left).arg(width).arg(p.frame->contentsRect().right() + 1)));
            // The first and last six characters must stay, so the name is shortened in its middle.
            QVERIFY2(p.name->text().startsWith(name.left(6)) && p.name->text().endsWith(name.right(6)),
                     qPrintable(p.name->text()));
            QCOMPARE(p.name->toolTip(), name);
        };
        click(f.tree(), item);
        fits(long_name);
        // A failed QVERIFY inside fits only leaves the lambda, so the test returns here itself
        // before the rename check.
        if (QTest::currentTestFailed())
            return;
        // A rename while the popup is open must be shortened again and must also become the new
        // tool tip.
        item->setText(0, long_name + QStringLiteral("_repeat"));
        fits(long_name + QStringLiteral("_repeat"));
    }

    // The popup lies over the plot: it closes when the user turns to
    // something else, and stays while the user works in it or in the tree.
    void the_popup_closes_when_the_user_turns_away_data()
    {
        // action names what the user does after the click; closes says whether the popup must be
        // hidden afterwards.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("closes");
        QTest::newRow("another tab") << "tab" << true;
        QTest::newRow("a run starts") << "run" << true;
        QTest::newRow("a click on the plot") << "plot" << true;
        QTest::newRow("a click on the parameter page") << "page" << true;
        QTest::newRow("a click in another window") << "other window" << true;
        QTest::newRow("a click on the marker size") << "marker size" << false;
        QTest::newRow("a click on the experiment's name") << "name" << false;
        QTest::newRow("a click in the marker style's list") << "marker list" << false;
        QTest::newRow("a click on the experiment again") << "tree" << false;
    }

    void the_popup_closes_when_the_user_turns_away()
    {
        QFETCH(QString, action);
        QFETCH(bool, closes);
        window_fixture f;
        f.load("e.ondv", tree_test::eis_file());
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        popup p(f.window.get());
        const eis_record r = eis_records.first();
        click(f.tree(), r.item);
        QVERIFY(p.frame->isVisible());

        // Presses and releases the left button at the widget's centre.
        const auto centre_click = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); };
        // Declared outside the branches so that the other window lives until the final check.
        QWidget other;
        if (action == "tab") {
            f.window->findChild<QTabWidget*>(QStringLiteral("plot_tab"))->setCurrentIndex(1);
        } else if (action == "run") {
            // A run is active exactly while Start is checked.
            auto* start = tree_test::widget<QPushButton>(f.window.get(), "button_start");
            // initTestCase called no_instrument(), so the instrument is marked ready before Start
            // is checked.
            session.set_instrument_ready(true);
            start->setChecked(true);
        } else if (action == "plot") {
            centre_click(f.plot("plot_eis"));
        } else if (action == "page") {
            centre_click(tree_test::widget<QWidget>(f.window.get(), "protocol_widget"));
        } else if (action == "other window") {
            other.resize(100, 100);
            other.show();
            QVERIFY(QTest::qWaitForWindowExposed(&other));
            // The click goes to a separate top-level window.
            centre_click(&other);
        } else if (action == "marker size") {
            centre_click(p.marker_size);
        } else if (action == "name") {
            centre_click(p.name);
        } else if (action == "marker list") {
            p.marker_style->showPopup();
            QAbstractItemView* list = p.marker_style->view();
            // QTRY_VERIFY keeps running the event loop until the opened list shows.
            QTRY_VERIFY(list->isVisible());
            // A press on an item; the list itself ignores a release that
            // comes right after it opened, so it is closed by hand.
            const QRect item = list->visualRect(list->model()->index(3, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
            p.marker_style->hidePopup();
            // Waits until the list has closed before the popup is checked.
            QTRY_VERIFY(!list->isVisible());
        } else if (action == "tree") {
            // A real mouse click, through the tree's viewport, on the row that is already clicked.
            QTest::mouseClick(f.tree()->viewport(), Qt::LeftButton, {},
                              f.tree()->visualItemRect(r.item).center());
        }
        // The popup must be visible exactly when the row expects it to stay open.
        QCOMPARE(p.frame->isVisible(), !closes);
    }
};

ONDV_TEST_MAIN(tst_style_popup)
#include "tst_style_popup.moc"
