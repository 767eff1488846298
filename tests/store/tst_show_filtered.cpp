/*
 * Checks the show-filtered switch of CV and DPV records. Each test loads fixture files into a
 * window_fixture, then calls the window's cv_show_filtered or dpv_show_filtered slot by name for
 * the tree's current item. After each switch the test reads the record back from the global
 * cv_records or dpv_records lists. It compares the plotted curve, the analysis table and the
 * smoothed list with values derived from the stored lists. cleanup() resets the working state so
 * that each test starts without records.
 */
#include <QtTest>
#include <QtWidgets>

#include "app/working_state.h"
#include "common/test_main.h"
#include "store/smoothing.h"
#include "store/tree_fixture.h"

// "Show filtered" / "Show unfiltered" of a CV or DPV experiment: the curve
// (in the units the voltammetry boxes show), the record's smoothed list and
// the analysis table follow the switch.

using tree_test::window_fixture;

namespace {

// Collects the curve's point keys in the order its data container holds them; keys_of and
// values_of together give the plotted x and y lists.
QList<double> keys_of(const QCPCurve* c)
{
    QList<double> k;
    for (auto it = c->data()->constBegin(); it != c->data()->constEnd(); ++it)
        k.append(it->key);
    return k;
}

QList<double> values_of(const QCPCurve* c)
{
    QList<double> v;
    for (auto it = c->data()->constBegin(); it != c->data()->constEnd(); ++it)
        v.append(it->value);
    return v;
}

// Multiplies each entry by factor, turning a stored list into what the curve should hold in the
// chosen units; an empty list gives an empty list.
QList<double> scaled(const QList<double>& list, double factor)
{
    QList<double> out;
    for (double v : list)
        out.append(v * factor);
    return out;
}

// Formats each value the way the table is expected to, with six significant digits in 'g' form:
// 0.1234567 becomes "0.123457" and a very small value such as 1e-7 stays in exponent form.
QStringList column_texts(const QList<double>& list)
{
    QStringList out;
    for (double v : list)
        out.append(QString::number(v, 'g', 6));
    return out;
}

}  // namespace

class tst_show_filtered : public QObject {
    Q_OBJECT

    // The current column of the analysis table for list entry `entry`.
    static QStringList table_currents(window_fixture& f, int entry)
    {
        // Tab 4 holds the analysis table; the helper goes back to tab 1 before it returns.
        tree_test::widget<QTabWidget>(f.window.get(), "plot_tab")->setCurrentIndex(4);
        auto* list = tree_test::widget<QComboBox>(f.window.get(), "combo_data_list");
        // Selecting another entry first makes the final setCurrentIndex a real change, so the
        // table is refilled even when entry was already current.
        list->setCurrentIndex(entry == 0 ? 1 : 0);
        list->setCurrentIndex(entry);
        auto* table = tree_test::widget<QTableWidget>(f.window.get(), "tableWidget_cv");
        QStringList texts;
        for (int r = 0; r < table->rowCount(); ++r)
            texts.append(table->item(r, 1)->text());
        tree_test::widget<QTabWidget>(f.window.get(), "plot_tab")->setCurrentIndex(1);
        return texts;
    }

    static void switch_record(window_fixture& f, QTreeWidgetItem* item, const char* slot)
    {
        f.tree()->setCurrentItem(item);
        // DirectConnection runs the slot at once, so the record has changed when this returns;
        // invokeMethod returns false if the window has no slot of that name.
        QVERIFY(QMetaObject::invokeMethod(f.window.get(), slot, Qt::DirectConnection));
    }

private slots:
    void initTestCase() { tree_test::no_instrument(); }
    void cleanup() { reset_working_state(); }

    void on_off_on_data()
    {
        QTest::addColumn<bool>("dpv");
        QTest::addColumn<int>("x_unit");
        QTest::addColumn<int>("y_unit");
        QTest::addColumn<double>("x_factor");
        QTest::addColumn<double>("y_factor");

        // The V and mA rows use factor 1, so the record stores volts and milliamps; mV and uA
        // multiply both axes by 1000, and nA multiplies the current by 1e6.
        QTest::newRow("CV, V and mA") << false << 1 << 3 << 1.0 << 1.0;
        QTest::newRow("CV, mV and uA") << false << 0 << 2 << 1000.0 << 1000.0;
        QTest::newRow("DPV, V and mA") << true << 1 << 3 << 1.0 << 1.0;
        QTest::newRow("DPV, V and nA") << true << 1 << 1 << 1.0 << 1e6;
    }

    void on_off_on()
    {
        QFETCH(bool, dpv);
        QFETCH(int, x_unit);
        QFETCH(int, y_unit);
        QFETCH(double, x_factor);
        QFETCH(double, y_factor);
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        f.load("d.ondv", tree_test::noisy_dpv_file());
        tree_test::widget<QComboBox>(f.window.get(), "volta_x_unit")->setCurrentIndex(x_unit);
        tree_test::widget<QComboBox>(f.window.get(), "volta_y_unit")->setCurrentIndex(y_unit);

        QTreeWidgetItem* item = dpv ? dpv_records[0].item : cv_records[0].item;
        const char* slot = dpv ? "dpv_show_filtered" : "cv_show_filtered";
        // Returns the record's fields as they are at the time of the call, so each block below
        // sees the state after the latest switch.
        auto record = [&]() -> std::tuple<bool, QList<double>, QList<double>, QList<double>, QCPCurve*> {
            if (dpv)
                return {dpv_records[0].show_filtered, dpv_records[0].potential, dpv_records[0].current,
                        dpv_records[0].filtered, dpv_records[0].curve};
            return {cv_records[0].show_filtered, cv_records[0].potential, cv_records[0].current,
                    cv_records[0].filtered, cv_records[0].curve};
        };
        // Position in combo_data_list: 0 for the CV record, 1 for the DPV record.
        const int entry = dpv ? 1 : 0;
        QList<double> stored_potential, stored_current;
        {
            const auto [shown, potential, current, filtered, curve] = record();
            QVERIFY(shown);  // a loaded record shows its smoothed current
            // Raw and smoothed currents must differ, or the checks below could not tell which of
            // them is shown.
            QVERIFY(filtered != current);
            stored_potential = potential;
            stored_current = current;
        }

        // The first switch turns showing off.
        switch_record(f, item, slot);
        {
            const auto [shown, potential, current, filtered, curve] = record();
            QVERIFY(!shown);
            QCOMPARE(keys_of(curve), scaled(potential, x_factor));
            QCOMPARE(values_of(curve), scaled(current, y_factor));
            // With showing off, the curve and the table both carry the raw current, scaled to the
            // chosen units.
            QCOMPARE(table_currents(f, entry), column_texts(current));
            QCOMPARE(filtered, smooth_current(current));  // switching off keeps the smoothed list
        }

        // The smoothed list is computed again when switched on.
        if (dpv)
            dpv_records[0].filtered.clear();
        else
            cv_records[0].filtered.clear();
        // Clearing first means that a matching list after this switch can only come from a new
        // smoothing.
        switch_record(f, item, slot);
        {
            const auto [shown, potential, current, filtered, curve] = record();
            QVERIFY(shown);
            QCOMPARE(filtered, smooth_current(current));
            QCOMPARE(keys_of(curve), scaled(potential, x_factor));
            // With showing on, the curve plots the smoothed current, while the potential axis is
            // the same as when showing is off.
            QCOMPARE(values_of(curve), scaled(filtered, y_factor));
            QCOMPARE(table_currents(f, entry), column_texts(filtered));
        }

        // The record keeps its stored values whatever the boxes show.
        const auto [shown, potential, current, filtered, curve] = record();
        Q_UNUSED(shown);
        Q_UNUSED(filtered);
        Q_UNUSED(curve);
        QCOMPARE(potential, stored_potential);
        QCOMPARE(current, stored_current);
    }

    void only_the_items_own_list_is_switched()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        f.load("d.ondv", tree_test::noisy_dpv_file());
        // Each call names a slot of the other kind, a branch row or no current item, so none of
        // them may switch anything, and both records still show smoothed data.
        switch_record(f, dpv_records[0].item, "cv_show_filtered");
        switch_record(f, cv_records[0].item, "dpv_show_filtered");
        switch_record(f, voltammetry_root_item, "cv_show_filtered");
        f.tree()->setCurrentItem(nullptr);
        QVERIFY(QMetaObject::invokeMethod(f.window.get(), "dpv_show_filtered", Qt::DirectConnection));
        QVERIFY(cv_records[0].show_filtered);
        QVERIFY(dpv_records[0].show_filtered);
    }

    void tree_menu_names_the_switch()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        QTreeWidget* tree = f.tree();
        QTreeWidgetItem* item = cv_records[0].item;
        tree->setCurrentItem(item);
        item->setSelected(true);
        auto menu_texts = [&] {
            // Menus that exist before the request are skipped, so only the menu built for this
            // request is read; it is closed once its texts are taken.
            const QList<QMenu*> before = f.window->findChildren<QMenu*>();
            emit tree->customContextMenuRequested(tree->visualItemRect(item).center());
            QStringList texts;
            for (QMenu* m : f.window->findChildren<QMenu*>())
                if (!before.contains(m)) {
                    for (QAction* a : m->actions())
                        texts << a->text();
                    m->close();
                }
            return texts;
        };
        // While the record shows smoothed data the menu offers the opposite action, and its label
        // flips after the switch.
        QVERIFY(menu_texts().contains("Show unfiltered"));
        switch_record(f, item, "cv_show_filtered");
        QVERIFY(menu_texts().contains("Show filtered"));
    }
};

ONDV_TEST_MAIN(tst_show_filtered)
#include "tst_show_filtered.moc"
