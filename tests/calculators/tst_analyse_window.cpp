/*
 * Tests the utilities window through its child widgets, found by object name. The tests cover the
 * form and start values, each unit combo's list, and the results of the three calculators (Ohm's
 * law, impedance of capacitance, RC filter) after given inputs. They also check that the
 * calculators are independent and that closing keeps values. Every test builds a fresh window and
 * drives its spin boxes and combos with setValue and setCurrentIndex, so the window's own signal
 * connections do the recomputing. A last test checks electrical::unit_factor for indexes outside
 * its table.
 */
#include <QtTest>
#include <QtWidgets>

#include "calculators/analyse_window.h"
#include "calculators/electrical.h"
#include "common/test_main.h"
#include "common/test_support.h"

// The utilities window: each calculator recomputes from its own five widgets
// and shows its result with six significant digits in the chosen unit.
class tst_analyse_window : public QObject {
    Q_OBJECT

    template <typename T>
    static T* child(QWidget& w, const char* name)
    {
        // Shorthand that passes the window's address and the object name to ondv_test::child.
        return ondv_test::child<T>(&w, name);
    }

private slots:
    void form_before_any_change()
    {
        analyse_window w;
        QCOMPARE(w.windowTitle(), QString("Utilities"));
        // A fixed start size, and no parent, so the window is top-level.
        QCOMPARE(w.size(), QSize(650, 550));
        QCOMPARE(w.parent(), nullptr);
        // The tab widget goes by the object name ohms_law, although it holds both tabs.
        auto* tabs = child<QTabWidget>(w, "ohms_law");
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QString("Calculations"));
        QCOMPARE(tabs->tabText(1), QString("Plot"));
        // Building the form computes nothing: 1 V over 1 A would read "1".
        QCOMPARE(child<QLabel>(w, "res_label")->text(), QString("1.0000"));
        // The two other result labels also keep their built-in text, 0, until one of their inputs
        // changes.
        QCOMPARE(child<QLabel>(w, "cap_imp")->text(), QString("0"));
        QCOMPARE(child<QLabel>(w, "filter_label")->text(), QString("0"));
        QCOMPARE(child<QLabel>(w, "label_10")->text(), QString("Ohm's Law"));
        QCOMPARE(child<QLabel>(w, "label_11")->text(), QString("Impedance of Capacitance"));
        QCOMPARE(child<QLabel>(w, "label_12")->text(), QString("RC Filter Calculator"));
    }

    void start_values_and_units_data()
    {
        // An empty box name marks rows that have only a unit combo, for a result label; their spin
        // checks are skipped.
        QTest::addColumn<QString>("box");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<QString>("unit_box");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QStringList>("units");
        const QStringList v = {"uV", "mV", "V"}, i = {"pA", "nA", "uA", "mA", "A"};
        const QStringList r = {"mOhm", "Ohm", "kOhm", "MOhm"}, c = {"fF", "pF", "nF", "uF"};
        const QStringList f = {"mHz", "Hz", "kHz", "MHz"};
        QTest::newRow("voltage") << "voltage" << 1.0 << 999999999.0 << "volt_unit" << "V" << v;
        // The maximums differ per box and reach 1e23, so they are compared relative to their size
        // with qFuzzyCompare.
        QTest::newRow("current") << "current" << 1.0 << 1e23 << "current_unit" << "A" << i;
        QTest::newRow("capacitance") << "capacitance" << 0.0 << 1e18 << "cap_unit" << "nF" << c;
        QTest::newRow("cap freq") << "cap_freq" << 0.0 << 1e22 << "cap_freq_unit" << "Hz" << f;
        QTest::newRow("filter cap") << "filter_cap" << 0.0 << 1e17 << "filter_cap_unit" << "nF" << c;
        QTest::newRow("filter res") << "filter_res" << 0.0 << 1e16 << "filter_res_unit" << "Ohm" << r;
        QTest::newRow("resistance out") << "" << 0.0 << 0.0 << "resistance_unit" << "Ohm" << r;
        QTest::newRow("impedance out") << "" << 0.0 << 0.0 << "cap_impedance_unit" << "Ohm" << r;
        QTest::newRow("filter out") << "" << 0.0 << 0.0 << "filter_freq_unit" << "Hz" << f;
    }

    void start_values_and_units()
    {
        QFETCH(QString, box);
        QFETCH(double, value);
        QFETCH(double, maximum);
        QFETCH(QString, unit_box);
        QFETCH(QString, unit);
        QFETCH(QStringList, units);
        analyse_window w;
        if (!box.isEmpty()) {
            auto* spin = child<QDoubleSpinBox>(w, qPrintable(box));
            QCOMPARE(spin->value(), value);
            QCOMPARE(spin->minimum(), 0.0);
            QVERIFY(qFuzzyCompare(spin->maximum(), maximum));
            QCOMPARE(spin->decimals(), 5);
        }
        auto* combo = child<QComboBox>(w, qPrintable(unit_box));
        QCOMPARE(combo->currentText(), unit);
        QStringList items;
        for (int k = 0; k < combo->count(); ++k)
            items << combo->itemText(k);
        QCOMPARE(items, units);
    }

    // Inputs are set in the order given; each row names the result label it reads.
    void results_data()
    {
        QTest::addColumn<QStringList>("settings");  // "name=value" for boxes, "name:text" for combos
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::newRow("5 V over 2 mA in kOhm")
            << QStringList{"voltage=5", "current_unit:mA", "current=2", "resistance_unit:kOhm"} << "res_label"
            << "2.5";
        // Voltage starts at 1, and setValue to an unchanged value emits nothing. Setting 2 first
        // makes the later 1 a real change, so the label reads 1 instead of the form's 1.0000.
        QTest::newRow("1 V over 1 A") << QStringList{"voltage=2", "voltage=1"} << "res_label" << "1";
        // 1 mV is 0.001 V, which over 1 A gives 0.001 Ohm.
        QTest::newRow("1 mV over 1 A") << QStringList{"voltage=2", "voltage=1", "volt_unit:mV"} << "res_label"
                                       << "0.001";
        // Dividing by a zero current gives inf, and 0/0 gives nan, each shown as text.
        QTest::newRow("zero current") << QStringList{"current=0"} << "res_label" << "inf";
        QTest::newRow("zero over zero") << QStringList{"voltage=0", "current=0"} << "res_label" << "nan";
        // 1/(2π · 1e3 Hz · 100e-9 F) = 1591.55 Ohm at six significant digits; in kOhm it reads
        // 1.59155.
        QTest::newRow("100 nF at 1 kHz") << QStringList{"capacitance=100", "cap_freq_unit:kHz", "cap_freq=1"}
                                         << "cap_imp" << "1591.55";
        QTest::newRow("100 nF at 1 kHz in kOhm")
            << QStringList{"capacitance=100", "cap_freq_unit:kHz", "cap_freq=1", "cap_impedance_unit:kOhm"}
            << "cap_imp" << "1.59155";
        // 1/(2π · 1 Hz · 1e-9 F) ≈ 1.59155e+08: at this size, six significant digits switch to
        // exponent form.
        QTest::newRow("1 nF at 1 Hz") << QStringList{"cap_unit:nF", "capacitance=1", "cap_freq=1"} << "cap_imp"
                                      << "1.59155e+08";
        // With the frequency left at its start value of 0, the impedance is inf.
        QTest::newRow("zero frequency") << QStringList{"capacitance=100"} << "cap_imp" << "inf";
        // 1/(2π · 1e3 Ohm · 100e-9 F) = 1591.55 Hz, which reads 1.59155 in kHz.
        QTest::newRow("RC 1 kOhm 100 nF in kHz")
            << QStringList{"filter_res_unit:kOhm", "filter_res=1", "filter_cap=100", "filter_freq_unit:kHz"}
            << "filter_label" << "1.59155";
        QTest::newRow("RC 1 kOhm 100 nF in Hz")
            << QStringList{"filter_res_unit:kOhm", "filter_res=1", "filter_cap=100"} << "filter_label" << "1591.55";
        // With the capacitance left at 0, the cutoff is inf.
        QTest::newRow("RC one value only") << QStringList{"filter_res=1"} << "filter_label" << "inf";
    }

    void results()
    {
        QFETCH(QStringList, settings);
        QFETCH(QString, label);
        QFETCH(QString, text);
        analyse_window w;
        for (const QString& s : settings) {
            // Spin box settings hold '=' and combo settings hold ':'; the part after '=' is parsed
            // as a double.
            if (s.contains('=')) {
                const QStringList kv = s.split('=');
                child<QDoubleSpinBox>(w, qPrintable(kv[0]))->setValue(kv[1].toDouble());
            } else {
                const QStringList kv = s.split(':');
                auto* combo = child<QComboBox>(w, qPrintable(kv[0]));
                const int index = combo->findText(kv[1]);
                // findText gives -1 for an unknown unit, so a misspelt unit fails the row instead
                // of leaving the combo as it was.
                QVERIFY(index >= 0);
                combo->setCurrentIndex(index);
            }
        }
        QCOMPARE(child<QLabel>(w, qPrintable(label))->text(), text);
    }

    // One calculator's input leaves the other labels at their built-in 0. res_label's 5 is 5 V
    // over the start value of 1 A.
    void calculators_are_independent()
    {
        analyse_window w;
        child<QDoubleSpinBox>(w, "voltage")->setValue(5);
        QCOMPARE(child<QLabel>(w, "cap_imp")->text(), QString("0"));
        QCOMPARE(child<QLabel>(w, "filter_label")->text(), QString("0"));
        child<QDoubleSpinBox>(w, "capacitance")->setValue(5);
        QCOMPARE(child<QLabel>(w, "res_label")->text(), QString("5"));
        QCOMPARE(child<QLabel>(w, "filter_label")->text(), QString("0"));
    }

    void closing_keeps_values()
    {
        analyse_window w;
        w.show();
        child<QDoubleSpinBox>(w, "voltage")->setValue(3);
        // close() only hides the window here. Shown again, it still has the value 3 and its result
        // 3 (3 V over 1 A).
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        w.show();
        QCOMPARE(child<QDoubleSpinBox>(w, "voltage")->value(), 3.0);
        QCOMPARE(child<QLabel>(w, "res_label")->text(), QString("3"));
    }

    void unit_factor_outside_table_is_base_unit()
    {
        // The current table runs from pA to A at indexes 0 to 4. Indexes -1 and 5 fall outside it
        // and give factor 1, while index 3, mA, gives 1e-3.
        QCOMPARE(electrical::unit_factor(electrical::current_units, -1), 1.0);
        QCOMPARE(electrical::unit_factor(electrical::current_units, 5), 1.0);
        QCOMPARE(electrical::unit_factor(electrical::current_units, 3), 1e-3);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in this .cpp file.
ONDV_TEST_MAIN(tst_analyse_window)
#include "tst_analyse_window.moc"
