/*
 * Each test builds a window fixture, loads experiment files with `f.load`, and may edit the global
 * record lists before showing the analysis tab. It then reads back which table is visible, its
 * headers, its cells, or the clipboard text after a copy key press. The record lists are global,
 * so `cleanup` resets the working state after every test function and data row; without that, one
 * test's loads would still sit in the data list of the next. The helpers find widgets by object
 * name.
 */
#include <QtTest>
#include <QtWidgets>

#include "app/working_state.h"
#include "common/test_main.h"
#include "store/tree_fixture.h"

// The analysis tab: the data list, the table of the chosen experiment, and
// Ctrl+C copying a table's selection as tab-separated text.

using tree_test::window_fixture;

namespace {

QTableWidget* table(QWidget* w, const char* name) { return tree_test::widget<QTableWidget>(w, name); }

void show_analysis(window_fixture& f)
{
    // Every test calls this after its loads and record edits and before reading any table, so the
    // tables reflect those edits.
    tree_test::widget<QTabWidget>(f.window.get(), "plot_tab")->setCurrentIndex(4);
}

void choose(window_fixture& f, int entry)
{
    // `QComboBox` emits no change when the index is set to the one already current, so refilling
    // the same entry needs a switch away and back.
    tree_test::widget<QComboBox>(f.window.get(), "combo_data_list")->setCurrentIndex(entry);
}

QStringList headers(QTableWidget* t)
{
    QStringList texts;
    for (int c = 0; c < t->columnCount(); ++c)
        texts.append(t->horizontalHeaderItem(c) ? t->horizontalHeaderItem(c)->text() : QString());
    return texts;
}

QStringList row(QTableWidget* t, int r)
{
    QStringList texts;
    for (int c = 0; c < t->columnCount(); ++c)
        texts.append(t->item(r, c) ? t->item(r, c)->text() : QString());
    return texts;
}

// Only `shown` of the four tables is visible.
bool only_shown(QWidget* w, const char* shown)
{
    // Each table must be hidden exactly when its name differs from `shown`. `isHidden` is used
    // because most tests never show the window, and `isHidden` does not depend on whether the
    // ancestors are shown.
    for (const char* name : {"tableWidget", "tableWidget_cv", "tableWidget_ampero", "tableWidget_potentio"})
        if (table(w, name)->isHidden() != (qstrcmp(name, shown) != 0))
            return false;
    return true;
}

QString eis_file_with(double value)
{
    // The single data row puts `value` in the |Z| column, printed with 17 significant digits so
    // the double reads back bit for bit.
    return QStringLiteral("Ondravela VQX-Apex\nElectrochemical Impedance Spectroscopy\nDate,2025-03-01 14:05:09\n"
                          "n\nbias,5\namp,10\n\nFrequency,|Z| (Ohm),Angle (Degree),Z'(Ohm),-Z''(Ohm)\n"
                          "1000,%1,-18.43,1500,500\n")
        .arg(value, 0, 'g', 17);
}

}  // namespace

class tst_tables : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { tree_test::no_instrument(); }
    // Qt Test calls this after every test function and after every data row.
    void cleanup() { reset_working_state(); }

    void no_experiments_show_the_empty_eis_table()
    {
        window_fixture f;
        show_analysis(f);
        QTableWidget* eis = table(f.window.get(), "tableWidget");
        QVERIFY(only_shown(f.window.get(), "tableWidget"));
        QCOMPARE(eis->rowCount(), 0);
        // With nothing loaded, the EIS table is still the one shown, and its headers are set
        // although it has no rows.
        QCOMPARE(headers(eis), (QStringList{"Frequency (Hz)", "|Z| (Ohm)", "Angle (°)", "Real (Ohm)", "-Imag (Ohm)"}));
    }

    void an_eis_experiment_lists_its_points()
    {
        window_fixture f;
        f.load("e.ondv", tree_test::eis_file());
        show_analysis(f);
        QTableWidget* eis = table(f.window.get(), "tableWidget");
        QVERIFY(only_shown(f.window.get(), "tableWidget"));
        QCOMPARE(eis->rowCount(), 2);
        QCOMPARE(row(eis, 0), (QStringList{"1000", "1581.14", "-18.43", "1500", "500"}));
        QCOMPARE(row(eis, 1), (QStringList{"100", "2000", "-30", "1800", "900"}));
        // Table cells are read-only.
        QVERIFY(!(eis->item(0, 0)->flags() & Qt::ItemIsEditable));
    }

    void values_show_six_significant_digits_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        // 0.000123456789 has exponent -4, so `'g'` with six digits keeps fixed notation and rounds
        // it to 0.000123457.
        QTest::newRow("small") << 0.000123456789 << "0.000123457";
        // 1.5e6 has exponent 6, which is not below the six-digit precision, so `'g'` switches to
        // scientific notation, "1.5e+06".
        QTest::newRow("million and a half") << 1.5e6 << "1.5e+06";
    }
    void values_show_six_significant_digits()
    {
        QFETCH(double, value);
        QFETCH(QString, shown);
        window_fixture f;
        f.load("e.ondv", eis_file_with(value));
        // These checks show the parsed record holds the exact value, so any rounding in the cell
        // comes from the display alone.
        QCOMPARE(eis_records.size(), 1);
        QCOMPARE(eis_records.first().z_magnitude.first(), value);
        show_analysis(f);
        QCOMPARE(table(f.window.get(), "tableWidget")->item(0, 1)->text(), shown);
    }

    void list_entries_count_through_the_lists_in_order()
    {
        window_fixture f;
        f.load("e.ondv", tree_test::eis_file());
        f.load("c1.ondv", tree_test::cv_file());
        f.load("c2.ondv", tree_test::cv_file());
        f.load("a.ondv", tree_test::ampero_file());
        // Row 0 of the second CV record gets recognisable values. `show_filtered` is off so its
        // raw current is listed.
        QCOMPARE(cv_records.size(), 2);
        cv_records[1].current[0] = 42.0;
        cv_records[1].show_filtered = false;
        cv_records[1].potential[0] = -0.25;
        show_analysis(f);
        // After the loads above, entry 0 is the EIS record, entries 1 and 2 are the two CV
        // records, and entry 3 is the amperometry record.
        QCOMPARE(tree_test::widget<QComboBox>(f.window.get(), "combo_data_list")->count(), 4);

        choose(f, 2);
        QTableWidget* volt = table(f.window.get(), "tableWidget_cv");
        QVERIFY(only_shown(f.window.get(), "tableWidget_cv"));
        QCOMPARE(headers(volt), (QStringList{"Potential (V)", "Current (mA)"}));
        QCOMPARE(volt->rowCount(), cv_records[1].current.size());
        // "-0.25" and "42" can only come from `cv_records[1]`, so entry 2 is the second CV record.
        QCOMPARE(row(volt, 0), (QStringList{"-0.25", "42"}));

        choose(f, 3);
        QVERIFY(only_shown(f.window.get(), "tableWidget_ampero"));
        // Once the amperometry entry is chosen, the CV table is left with no rows.
        QCOMPARE(volt->rowCount(), 0);
    }

    void cv_lists_the_smoothed_current_when_it_is_shown()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        f.load("e.ondv", tree_test::eis_file());
        // This is a reference into the global list, so edits made after loading reach the table
        // when it is next filled.
        cv_record& r = cv_records[0];
        // `filtered` is copied from `current` so both columns have the same length and differ only
        // in row 0.
        r.filtered = r.current;
        r.filtered[0] = 7.5;
        r.current[0] = 1.25;
        r.show_filtered = true;
        show_analysis(f);
        choose(f, 1);
        QTableWidget* volt = table(f.window.get(), "tableWidget_cv");
        QCOMPARE(volt->item(0, 1)->text(), QStringLiteral("7.5"));

        r.show_filtered = false;
        // Going through entry 0 forces the CV table to be filled again, now with `show_filtered`
        // off.
        choose(f, 0);
        choose(f, 1);
        QCOMPARE(volt->item(0, 1)->text(), QStringLiteral("1.25"));
    }

    void amperometry_time_shows_as_stored_in_milliseconds()
    {
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        ampero_records[0].time[0] = 1500.0;  // recorded at 1.5 s
        show_analysis(f);
        QTableWidget* ampero = table(f.window.get(), "tableWidget_ampero");
        QVERIFY(only_shown(f.window.get(), "tableWidget_ampero"));
        QCOMPARE(headers(ampero), (QStringList{"Time (s)", "Current (mA)"}));
        // The header says seconds, yet the cell shows the stored 1500 unchanged.
        QCOMPARE(ampero->item(0, 0)->text(), QStringLiteral("1500"));
        QCOMPARE(ampero->rowCount(), ampero_records[0].current.size());
    }

    void potentiometry_lists_time_and_potential()
    {
        window_fixture f;
        f.load("p.ondv", tree_test::potentio_file());
        show_analysis(f);
        QTableWidget* potentio = table(f.window.get(), "tableWidget_potentio");
        QVERIFY(only_shown(f.window.get(), "tableWidget_potentio"));
        QCOMPARE(headers(potentio), (QStringList{"Time (ms)", "Potential (mV)"}));
        const potentio_record& r = potentio_records[0];
        QCOMPARE(potentio->rowCount(), r.time.size());
        // The expected cells are formatted from the record itself with six significant digits, so
        // the check holds whatever values the fixture file has.
        QCOMPARE(row(potentio, 2), (QStringList{QString::number(r.time[2], 'g', 6), QString::number(r.potential[2], 'g', 6)}));
    }

    // Cells are named by column letter and row number (A1 is the top left).
    void ctrl_c_copies_the_selection_box_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("clipboard");
        // The box spans rows 2–3 and columns B–C. C2 is not selected and copies as an empty cell,
        // giving "B2\t" then "B3\tC3".
        QTest::newRow("B2 B3 C3") << "tableWidget" << QStringList{"B2", "B3", "C3"} << "B2\t\nB3\tC3";
        QTest::newRow("single cell") << "tableWidget" << QStringList{"D4"} << "D4";
        // With no selection, the clipboard keeps the text seeded below.
        QTest::newRow("nothing selected") << "tableWidget" << QStringList{} << "before";
        QTest::newRow("cv table") << "tableWidget_cv" << QStringList{"A1", "B1", "A2"} << "A1\tB1\nA2\t";
        // The box is column B, rows 1 to 3. The unselected B2 becomes an empty middle line.
        QTest::newRow("amperometry table") << "tableWidget_ampero" << QStringList{"B1", "B3"} << "B1\n\nB3";
        QTest::newRow("potentiometry table") << "tableWidget_potentio" << QStringList{"A2", "B3"} << "A2\t\n\tB3";
    }
    void ctrl_c_copies_the_selection_box()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, cells);
        QFETCH(QString, clipboard);
        window_fixture f;
        show_analysis(f);
        // The leading `::` is needed because the fetched `QString` named `table` hides the helper
        // function.
        auto* t = ::table(f.window.get(), qPrintable(table));
        // Every table except `t` is hidden, whichever table the empty window showed at first.
        for (QTableWidget* other : f.window->findChildren<QTableWidget*>())
            other->setVisible(other == t);
        // Each cell holds its own name, such as "C3", so the clipboard spells out which cells were
        // copied. "D4" exists only in the five-column EIS table.
        t->setRowCount(5);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < t->columnCount(); ++c)
                t->setItem(r, c, new QTableWidgetItem(QStringLiteral("%1%2").arg(QChar('A' + c)).arg(r + 1)));
        t->clearSelection();
        for (const QString& cell : cells)
            t->item(cell.mid(1).toInt() - 1, cell.at(0).unicode() - 'A')->setSelected(true);

        // Seeding the clipboard lets the empty-selection row prove that nothing was written.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        f.window->show();
        // Key events reach `t` only when the window is active and `t` has focus. The wait fails
        // the test if the platform never activates the window.
        QApplication::setActiveWindow(f.window.get());
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        t->setFocus();
        // `QKeySequence::Copy` is the platform's standard copy shortcut, Ctrl+C on most platforms.
        QTest::keySequence(t, QKeySequence(QKeySequence::Copy));
        QCOMPARE(QApplication::clipboard()->text(), clipboard);
    }
};

ONDV_TEST_MAIN(tst_tables)
#include "tst_tables.moc"
