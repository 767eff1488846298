/*
 * Drives the frequency_list editor through its named child widgets: lists generated from the combo
 * box (index 0 logarithmic, 1 linear, 2 Custom), hand edits of cells, the add and delete row
 * buttons, save and cancel, and its opening from the main window. Each test gets a new editor
 * built after the saved list file is removed, so it shows the built-in 100-row list unless the
 * test writes one first. Helpers read column 0 as strings, fill the table with its signals
 * blocked, and press Calculate after setting the kind, bounds and sample count.
 */
#include "common/test_main.h"
#include "common/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/mainwindow.h"
#include "app/working_state.h"
#include "setup/custom_frequencies.h"
#include "setup/frequency_list.h"

// The EIS frequency-list editor: generated lists, hand edits, row commands and
// its opening and closing from the main window.
class tst_frequency_list : public QObject {
    Q_OBJECT

    std::unique_ptr<frequency_list> editor;

    // Children are found by object name, so these names must match the editor's form.
    template <class T>
    T* get(QWidget* w, const char* name)
    {
        return ondv_test::child<T>(w, name);
    }
    template <class T>
    T* get(const char* name) { return get<T>(editor.get(), name); }

    QTableWidget* table() { return get<QTableWidget>("tableWidget"); }
    QStringList rows()
    {
        QStringList out;
        for (int r = 0; r < table()->rowCount(); ++r)
            out << (table()->item(r, 0) ? table()->item(r, 0)->text() : QStringLiteral("<none>"));
        return out;
    }
    void set_rows(const QStringList& texts)
    {
        // With signals blocked the editor does not see these rows, so it neither switches to
        // Custom nor updates the row boxes; their maxima are set by hand below to match the new
        // count.
        const QSignalBlocker block(table());
        table()->setRowCount(0);
        for (const QString& t : texts) {
            table()->insertRow(table()->rowCount());
            table()->setItem(table()->rowCount() - 1, 0, new QTableWidgetItem(t));
        }
        get<QSpinBox>("extra_row")->setMaximum(texts.size());
        get<QSpinBox>("delete_row_box")->setMaximum(texts.size());
    }
    void calculate(int kind, double min, double max, int n)
    {
        get<QComboBox>("comboBox")->setCurrentIndex(kind);
        get<QDoubleSpinBox>("min_freq")->setValue(min);
        get<QDoubleSpinBox>("max_freq")->setValue(max);
        get<QSpinBox>("samples")->setValue(n);
        get<QPushButton>("pushButton")->click();
    }
    // A hand edit: double-click remembers the cell, then the new text arrives.
    void hand_edit(int row, const QString& text)
    {
        // The signal is emitted before the text changes because the editor notes the cell on
        // double-click and handles the edit when the text then arrives.
        emit table()->cellDoubleClicked(row, 0);
        table()->item(row, 0)->setText(text);
    }

private slots:
    void initTestCase()
    {
        qputenv("ONDRAVELA_PORT", QByteArrayLiteral("/nonexistent/ondravela-test-port"));
        // Closing the editor or the main window must not quit the application between tests.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void init()
    {
        // Each test starts without a saved list, so with the initial one.
        QFile::remove(custom_frequencies::path());
        // Removal comes before construction because a new editor starts from whatever list is
        // saved.
        editor = std::make_unique<frequency_list>();
    }
    void cleanup() { editor.reset(); }

    void new_editor_shows_the_initial_list()
    {
        QCOMPARE(editor->windowTitle(), QStringLiteral("Frequency Range"));
        const QStringList r = rows();
        // The built-in list runs down from 50000 to 5 in 100 rows, shown rounded, e.g. 45558.1 and
        // 6.023.
        QCOMPARE(r.size(), 100);
        QCOMPARE(r.mid(0, 3), (QStringList{"50000", "45558.1", "41510.9"}));
        QCOMPARE(r.mid(97), (QStringList{"6.023", "5.487", "5"}));
        QCOMPARE(get<QDoubleSpinBox>("max_freq")->value(), 50000.0);
        QCOMPARE(get<QDoubleSpinBox>("min_freq")->value(), 5.0);
        // Samples starts at 2, which is why pressing Calculate right away yields just 50000 and 5.
        QCOMPARE(get<QSpinBox>("samples")->value(), 2);
        QCOMPARE(get<QComboBox>("comboBox")->currentText(), QStringLiteral("Logarithmic"));
        QVERIFY(get<QPushButton>("pushButton")->isEnabled());
        for (const char* box : {"extra_row", "delete_row_box"}) {
            QCOMPARE(get<QSpinBox>(box)->value(), 1);
            QCOMPARE(get<QSpinBox>(box)->maximum(), 100);
        }
        QVERIFY(table()->horizontalHeader()->isHidden());
        QCOMPARE(table()->columnWidth(0), 151);
        // Cells can be edited only by double-click, the trigger hand_edit reproduces.
        QCOMPARE(table()->editTriggers(), QAbstractItemView::EditTriggers(QAbstractItemView::DoubleClicked));
    }

    void calculate_right_away_gives_two_rows()
    {
        get<QPushButton>("pushButton")->click();
        QCOMPARE(rows(), (QStringList{"50000", "5"}));
    }

    void generated_lists_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("n");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<double>("max_after");
        QTest::addColumn<double>("min_after");
        // Lists run from the max box to the min box; max_after and min_after are what the boxes
        // show once Calculate has run.
        QTest::newRow("log 1..1000") << 0 << 1.0 << 1000.0 << 4 << QStringList{"1000", "100", "10", "1"} << 1000.0 << 1.0;
        // The middle log value is the geometric mean, about 0.003162, shown rounded to three
        // decimals as 0.003.
        QTest::newRow("log 0.001..0.01") << 0 << 0.001 << 0.01 << 3 << QStringList{"0.01", "0.003", "0.001"} << 0.01
                                         << 0.001;
        // With min 1000 above max 10 the log list is not swapped: it starts at max and so climbs
        // to 1000, and both boxes keep what was typed.
        QTest::newRow("log min above max") << 0 << 1000.0 << 10.0 << 3 << QStringList{"10", "100", "1000"} << 10.0
                                           << 1000.0;
        QTest::newRow("lin 10..100")
            << 1 << 10.0 << 100.0 << 10
            << QStringList{"100", "90", "80", "70", "60", "50", "40", "30", "20", "10"} << 100.0 << 10.0;
        // Linear steps are (2 − 1) / 3, so 1.6667 and 1.3333 show as 1.667 and 1.333.
        QTest::newRow("lin 1..2") << 1 << 1.0 << 2.0 << 4 << QStringList{"2", "1.667", "1.333", "1"} << 2.0 << 1.0;
        QTest::newRow("lin 0..1") << 1 << 0.0 << 1.0 << 3 << QStringList{"1", "0.5", "0"} << 1.0 << 0.0;
        // Values are shown with six significant digits, and the max box itself is set back to the
        // shortened 1234570.
        QTest::newRow("max shortened to 6 digits")
            << 1 << 1.0 << 1234567.0 << 2 << QStringList{"1.23457e+06", "1"} << 1234570.0 << 1.0;
        // The same shortening applies to the log kind: 45558.123 becomes 45558.1 in the first row
        // and in the max box.
        QTest::newRow("max 45558.123") << 0 << 5.0 << 45558.123 << 2 << QStringList{"45558.1", "5"} << 45558.1 << 5.0;
    }
    void generated_lists()
    {
        QFETCH(int, kind);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, n);
        QFETCH(QStringList, expected);
        QFETCH(double, max_after);
        QFETCH(double, min_after);
        calculate(kind, min, max, n);
        QCOMPARE(rows(), expected);
        QCOMPARE(get<QDoubleSpinBox>("max_freq")->value(), max_after);
        QCOMPARE(get<QDoubleSpinBox>("min_freq")->value(), min_after);
    }

    void rejected_input_changes_nothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<QString>("message");
        // Log needs a min above 0; linear needs max strictly above min, so equal bounds are
        // refused too.
        QTest::newRow("log from 0") << 0 << 0.0 << 100.0 << "Invalid input parameters.";
        QTest::newRow("lin equal") << 1 << 100.0 << 100.0 << "f2<=f1";
        QTest::newRow("lin min above max") << 1 << 200.0 << 100.0 << "f2<=f1";
    }
    void rejected_input_changes_nothing()
    {
        QFETCH(int, kind);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(QString, message);
        const QStringList before = rows();
        // ignoreMessage fails the test if this debug line never appears, so it also proves the
        // rejection path was taken.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
        calculate(kind, min, max, 5);
        // A refused Calculate leaves the rows, the typed bounds and the row box maximum of 100 as
        // they were.
        QCOMPARE(rows(), before);
        QCOMPARE(get<QDoubleSpinBox>("min_freq")->value(), min);
        QCOMPARE(get<QDoubleSpinBox>("max_freq")->value(), max);
        QCOMPARE(get<QSpinBox>("extra_row")->maximum(), 100);
    }

    void log_generator_logs_each_value_from_f1()
    {
        // The log generator writes each value to the debug log starting from f1, the min, while
        // the table lists them from the max down.
        QTest::ignoreMessage(QtDebugMsg, "1");
        QTest::ignoreMessage(QtDebugMsg, "10");
        QTest::ignoreMessage(QtDebugMsg, "100");
        calculate(0, 1, 100, 3);
        QCOMPARE(rows(), (QStringList{"100", "10", "1"}));
    }

    void add_row_duplicates_the_numbered_row()
    {
        set_rows({"A", "B", "C", "D"});
        get<QSpinBox>("extra_row")->setValue(3);
        // pushButton_2 inserts a copy of the row numbered in extra_row just below it; here row 3,
        // C, appears twice.
        get<QPushButton>("pushButton_2")->click();
        QCOMPARE(rows(), (QStringList{"A", "B", "C", "C", "D"}));
        QCOMPARE(get<QSpinBox>("extra_row")->value(), 3);
        QCOMPARE(get<QSpinBox>("extra_row")->maximum(), 5);
        QCOMPARE(get<QSpinBox>("delete_row_box")->maximum(), 5);
        // A row command marks the list as hand-made: the combo moves to Custom and Calculate is
        // disabled.
        QCOMPARE(get<QComboBox>("comboBox")->currentText(), QStringLiteral("Custom"));
        QVERIFY(!get<QPushButton>("pushButton")->isEnabled());
    }

    void add_row_at_one_copies_the_first_row_to_the_top()
    {
        set_rows({"A", "B"});
        get<QSpinBox>("delete_row_box")->setValue(2);
        get<QSpinBox>("extra_row")->setValue(1);
        get<QPushButton>("pushButton_2")->click();
        QCOMPARE(rows(), (QStringList{"A", "A", "B"}));
        QCOMPARE(get<QSpinBox>("extra_row")->value(), 1);
        // delete_row_box ends at 1 rather than keeping its own 2, so adding a row also sets it.
        QCOMPARE(get<QSpinBox>("delete_row_box")->value(), 1);
    }

    void delete_every_row_then_add()
    {
        set_rows({"A", "B", "C"});
        get<QSpinBox>("delete_row_box")->setValue(2);
        get<QPushButton>("button_delete")->click();
        QCOMPARE(rows(), (QStringList{"A", "C"}));
        // Deleting switches to Custom (index 2) just as adding does, and the delete box maximum
        // drops with the row count.
        QCOMPARE(get<QComboBox>("comboBox")->currentIndex(), 2);
        QCOMPARE(get<QSpinBox>("delete_row_box")->maximum(), 2);

        get<QSpinBox>("delete_row_box")->setValue(1);
        get<QPushButton>("button_delete")->click();
        get<QSpinBox>("delete_row_box")->setValue(1);
        get<QPushButton>("button_delete")->click();
        QVERIFY(rows().isEmpty());
        // With no rows left both boxes are pinned to the range 0..0.
        for (const char* box : {"extra_row", "delete_row_box"}) {
            QCOMPARE(get<QSpinBox>(box)->value(), 0);
            QCOMPARE(get<QSpinBox>(box)->maximum(), 0);
            QCOMPARE(get<QSpinBox>(box)->minimum(), 0);
        }

        get<QPushButton>("button_delete")->click();  // at 0: nothing to remove
        QVERIFY(rows().isEmpty());

        get<QPushButton>("pushButton_2")->click();
        // Adding to an empty table has no row to copy, so it creates a single row holding 1 and
        // points both boxes at it.
        QCOMPARE(rows(), (QStringList{"1"}));
        QCOMPARE(get<QSpinBox>("extra_row")->value(), 1);
        QCOMPARE(get<QSpinBox>("delete_row_box")->value(), 1);
    }

    void current_row_goes_into_the_row_boxes()
    {
        // The current row is zero-based and the boxes one-based: table row 6 shows as 7.
        table()->setCurrentCell(6, 0);
        QCOMPARE(get<QSpinBox>("delete_row_box")->value(), 7);
        QCOMPARE(get<QSpinBox>("extra_row")->value(), 7);
    }

    void hand_edits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("combo");
        // Text that is no number, or empty, is rejected; the cell gets back its earlier text and
        // the combo stays Logarithmic.
        QTest::newRow("not a number") << "abc" << "45558.1" << 0;
        QTest::newRow("empty") << "" << "45558.1" << 0;
        // A valid number is kept as typed rather than reformatted, so 7e3 stays 7e3, and the list
        // turns Custom.
        QTest::newRow("number as typed") << "7e3" << "7e3" << 2;
    }
    void hand_edits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(int, combo);
        hand_edit(1, typed);
        QCOMPARE(table()->item(1, 0)->text(), kept);
        QCOMPARE(get<QComboBox>("comboBox")->currentIndex(), combo);
        // Calculate is enabled exactly when the combo is not Custom.
        QCOMPARE(get<QPushButton>("pushButton")->isEnabled(), combo != 2);
    }

    void choosing_a_generator_after_custom_enables_calculate()
    {
        hand_edit(0, "60000");
        QVERIFY(!get<QPushButton>("pushButton")->isEnabled());
        // Leaving Custom for either generator turns Calculate back on.
        get<QComboBox>("comboBox")->setCurrentIndex(1);
        QVERIFY(get<QPushButton>("pushButton")->isEnabled());
        QCOMPARE(rows().first(), QStringLiteral("60000"));  // not regenerated
        get<QComboBox>("comboBox")->setCurrentIndex(0);
        QVERIFY(get<QPushButton>("pushButton")->isEnabled());
    }

    void save_and_cancel_close_with_the_signal_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("save") << "save";
        QTest::newRow("cancel") << "cancel";
    }
    void save_and_cancel_close_with_the_signal()
    {
        QFETCH(QString, button);
        editor->show();
        QSignalSpy closed(editor.get(), &frequency_list::widgetClosed);
        // Both buttons hide the editor and emit widgetClosed once.
        get<QPushButton>(qPrintable(button))->click();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!editor->isVisible());
    }

    // Save keeps the list as shown, top row first, for "Custom" runs.
    void save_keeps_the_list_for_custom_runs()
    {
        QFile::remove(custom_frequencies::path());
        editor->show();
        // Set with signals blocked, so the save reads the table itself; 7e3 is stored as 7000.
        set_rows({"2000", "7e3", "45558.1", "0.5"});
        get<QPushButton>("save")->click();
        QVERIFY(!editor->isVisible());
        QCOMPARE(custom_frequencies::read(), (QList<double>{2000, 7000, 45558.1, 0.5}));
    }

    // A new editor starts from the list last saved, in its order and as
    // saved, ready to be edited by hand; saving it again changes nothing.
    void new_editor_shows_the_saved_list_data()
    {
        QTest::addColumn<QList<double>>("saved");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("descending") << QList<double>{1000, 100, 10} << QStringList{"1000", "100", "10"};
        QTest::newRow("by hand") << QList<double>{2000, 7000, 45558.1, 0.5}
                                 << QStringList{"2000", "7000", "45558.1", "0.5"};
        // Loaded values are shown with all their digits, like 123456.789, unlike generated ones
        // cut to six.
        QTest::newRow("more than six digits") << QList<double>{123456.789, 0.25}
                                              << QStringList{"123456.789", "0.25"};
        QTest::newRow("one frequency") << QList<double>{50} << QStringList{"50"};
    }
    void new_editor_shows_the_saved_list()
    {
        QFETCH(QList<double>, saved);
        QFETCH(QStringList, expected);
        QVERIFY(custom_frequencies::write(saved));
        editor = std::make_unique<frequency_list>();
        QCOMPARE(rows(), expected);
        // The max box takes the first saved value capped at 5000000, and the min box the last
        // value rounded to three decimals; for the descending list that is 1000 and 10.
        QCOMPARE(get<QDoubleSpinBox>("max_freq")->value(), std::min(saved.first(), 5000000.0));
        QCOMPARE(get<QDoubleSpinBox>("min_freq")->value(), std::round(saved.last() * 1000) / 1000);
        QCOMPARE(get<QComboBox>("comboBox")->currentText(), QStringLiteral("Custom"));
        // A loaded list opens as Custom with Calculate off, and both row boxes start at 1 with the
        // list length as maximum.
        QVERIFY(!get<QPushButton>("pushButton")->isEnabled());
        for (const char* box : {"extra_row", "delete_row_box"}) {
            QCOMPARE(get<QSpinBox>(box)->value(), 1);
            QCOMPARE(get<QSpinBox>(box)->maximum(), saved.size());
        }
        editor->show();
        get<QPushButton>("save")->click();
        QVERIFY(!editor->isVisible());
        // Saving untouched rows writes back exactly the doubles that were loaded.
        QCOMPARE(custom_frequencies::read(), saved);
    }

    void save_refuses_what_is_no_list_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("message");
        // Rows are counted from 1 in the warning; an empty cell counts as no frequency above 0,
        // and a table with no rows gets its own message.
        QTest::newRow("negative") << QStringList{"100", "-5"} << "Row 2 holds no frequency above 0 Hz.";
        QTest::newRow("zero") << QStringList{"0", "5"} << "Row 1 holds no frequency above 0 Hz.";
        QTest::newRow("empty cell") << QStringList{"5", ""} << "Row 2 holds no frequency above 0 Hz.";
        QTest::newRow("no rows") << QStringList{} << "The list holds no frequency.";
    }
    void save_refuses_what_is_no_list()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, message);
        // A known list is saved first so that the check below proves a refused save leaves the
        // file alone.
        QVERIFY(custom_frequencies::write({10, 1}));
        editor->show();
        set_rows(texts);
        ondv_test::dialog_script script;
        get<QPushButton>("save")->click();
        // The script records each dialog the editor raises; a refusal raises exactly one warning
        // and keeps the editor open.
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked[0].what, dialogs::kind::warning);
        QCOMPARE(script.asked[0].text, message);
        QVERIFY(editor->isVisible());  // the edits stay on screen
        QCOMPARE(custom_frequencies::read(), (QList<double>{10, 1}));
    }

    void main_window_opens_and_closes_the_editor()
    {
        MainWindow window;
        window.show();
        QPushButton* open = get<QPushButton>(&window, "button_freq_list");
        open->click();
        // While the editor is open the main window is disabled and the global freq_list_open is
        // set.
        QVERIFY(!window.isEnabled());
        QVERIFY(freq_list_open);

        frequency_list* first = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<frequency_list*>(w); e && e->isVisible())
                first = e;
        QVERIFY(first);
        // The editor is a top-level window without a parent, found by scanning the visible
        // top-level widgets.
        QVERIFY(!first->parent());

        // Edit, save, reopen: the new editor starts from the list saved.
        QTableWidget* t = get<QTableWidget>(first, "tableWidget");
        {
            // Blocking signals keeps the editor from reacting to the edit, yet save still stores
            // the cell's new text.
            const QSignalBlocker block(t);
            t->item(0, 0)->setText("123");
        }
        get<QPushButton>(first, "save")->click();
        QVERIFY(window.isEnabled());
        QVERIFY(!freq_list_open);

        open->click();
        QVERIFY(!window.isEnabled());
        // A second editor object is opened rather than the first one being shown again, so it is
        // told apart by pointer.
        frequency_list* second = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<frequency_list*>(w); e && e != first && e->isVisible())
                second = e;
        QVERIFY(second);
        QTableWidget* reopened = get<QTableWidget>(second, "tableWidget");
        QCOMPARE(reopened->rowCount(), 100);
        QCOMPARE(reopened->item(0, 0)->text(), QStringLiteral("123"));
        QCOMPARE(reopened->item(1, 0)->text(), QStringLiteral("45558.1"));
        QCOMPARE(reopened->item(99, 0)->text(), QStringLiteral("5"));
        // Closing the window directly, not through save or cancel, also re-enables the main window
        // and clears the flag.
        second->close();
        QVERIFY(window.isEnabled());
        QVERIFY(!freq_list_open);
    }
};

ONDV_TEST_MAIN(tst_frequency_list)
#include "tst_frequency_list.moc"
