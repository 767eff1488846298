/*
 * Drives the technique parameter pages of a fresh MainWindow through the widgets' own setters,
 * clicks and typed keys, and checks the rules that tie fields together: DPV pulse and step timing,
 * the amperometry run and interval, CV vertex bounds, DPV start and end, fields enabled by check
 * boxes, the page selector, the notes that explain a changed value, and the single calculator
 * window. Each test gets its own window from init and loses it in cleanup. initTestCase points the
 * settings file at a path that does not exist, so every test starts from the form defaults. The
 * helpers find named children of that window, most of them double spin boxes.
 */
#include "common/test_main.h"
#include "common/test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/mainwindow.h"
#include "setup/settings_file.h"

// The interlocks of the technique parameter pages, driven through the
// widgets' own setters as the user, the files and the wizard drive them.
class tst_parameter_pages : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Recreated for each test. The helpers below use whichever window is current, so they only
    // work between init and cleanup.
    std::unique_ptr<MainWindow> window;

    // Looks a child up by object name in the current window through ondv_test::child. Every widget
    // these tests touch is reached through this name lookup.
    template <class T>
    T* get(const char* name)
    {
        return ondv_test::child<T>(window.get(), name);
    }
    QDoubleSpinBox* box(const char* name) { return get<QDoubleSpinBox>(name); }

    // Sets a double spin box the way a loader does, with no keys or focus. The rules still run,
    // but loaded_values_are_not_explained shows that no note is written.
    void set(const char* name, double v) { box(name)->setValue(v); }
    double value(const char* name) { return box(name)->value(); }

private slots:
    void initTestCase()
    {
        // The temporary folder must exist before a path inside it is handed to settings_file.
        QVERIFY(dir.isValid());
        // No settings file: every test starts from the form defaults.
        settings_file::use_path(dir.filePath("absent.ondvsettings"));
    }
    void init() { window = std::make_unique<MainWindow>(); }
    void cleanup() { window.reset(); }
    // Hands an empty path back to settings_file before the temporary folder goes away.
    void cleanupTestCase() { settings_file::use_path({}); }

    // Starting from 0.05 s means the 0.1 s read after ticking is the rule's result and not a value
    // already in the box.
    void half_rule_sets_pulse_to_half_the_step_period()
    {
        set("dpv_pulse_time", 0.05);
        get<QCheckBox>("checkBox")->setChecked(true);
        QCOMPARE(value("dpv_pulse_time"), 0.1);  // 0.01 V / 0.05 V/s / 2

        // While ticked, a typed pulse time is replaced at once.
        set("dpv_pulse_time", 0.07);
        QCOMPARE(value("dpv_pulse_time"), 0.1);
        // The rule changes only the pulse time. The scan rate keeps its 0.05 V/s.
        QCOMPARE(value("dpv_scan_rate"), 0.05);

        // Unticking changes nothing.
        get<QCheckBox>("checkBox")->setChecked(false);
        QCOMPARE(value("dpv_pulse_time"), 0.1);
        set("dpv_pulse_time", 0.07);
        QCOMPARE(value("dpv_pulse_time"), 0.07);
    }

    // While ticked, the pulse time tracks both inputs. Step 0.02 V at 0.05 V/s gives a 0.4 s
    // period and a 0.2 s pulse; 0.1 V/s then halves the period to 0.2 s and the pulse to 0.1 s.
    void half_rule_follows_step_and_scan_rate()
    {
        get<QCheckBox>("checkBox")->setChecked(true);
        set("dpv_step", 0.02);  // T = 0.4 s
        QCOMPARE(value("dpv_pulse_time"), 0.2);
        set("dpv_scan_rate", 0.1);  // T = 0.2 s
        QCOMPARE(value("dpv_pulse_time"), 0.1);
    }

    // Each row: values set in order (box unticked), then the expected values.
    void dpv_timing_rules_data()
    {
        // The names and values lists pair up by index and are applied in that order, so a row can
        // build a state step by step. pulse_time and scan_rate are what the two boxes hold at the
        // end.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("pulse_time");
        QTest::addColumn<double>("scan_rate");

        // From E step 0.01 V, a 0.3 s pulse needs a period of at least 0.305 s. The scan rate
        // therefore drops to 0.01 / 0.305 ≈ 0.0328, shown at three decimals as 0.033.
        QTest::newRow("long pulse slows the scan")
            << QStringList{"dpv_pulse_time"} << QList<double>{0.3} << 0.3 << 0.033;  // 0.01 / 0.305
        // At 0.1 V/s the period is 0.01 / 0.1 = 0.1 s, so the pulse shrinks to 0.1 − 0.005 = 0.095
        // s.
        QTest::newRow("faster scan shortens the pulse")
            << QStringList{"dpv_scan_rate"} << QList<double>{0.1} << 0.095 << 0.1;
        // A 4 ms period leaves no room for any pulse plus 5 ms. The pulse stops at its 0.001 s
        // minimum and the scan rate is kept.
        QTest::newRow("pulse time stops at its minimum")
            << QStringList{"dpv_step", "dpv_scan_rate"} << QList<double>{0.001, 0.25} << 0.001 << 0.25;  // T = 0.004 s
        QTest::newRow("larger step leaves room")
            << QStringList{"dpv_step"} << QList<double>{0.05} << 0.1 << 0.05;
        QTest::newRow("smaller step shortens the pulse")
            << QStringList{"dpv_scan_rate", "dpv_step"} << QList<double>{0.02, 0.002} << 0.095 << 0.02;  // T = 0.1 s
        // Step 0.5 V at 0.25 V/s gives T = 2 s, exactly 1.995 + 0.005. This boundary case keeps
        // both values.
        QTest::newRow("T equal to pulse + 5 ms changes nothing")
            << QStringList{"dpv_step", "dpv_scan_rate", "dpv_pulse_time", "dpv_scan_rate"}
            << QList<double>{0.5, 0.1, 1.995, 0.25} << 1.995 << 0.25;  // T = 2 s exactly
        // At 0.251 V/s, T = 0.5 / 0.251 ≈ 1.992 s, so the pulse is cut to T − 5 ms ≈ 1.987 s.
        QTest::newRow("T just below pulse + 5 ms")
            << QStringList{"dpv_step", "dpv_scan_rate", "dpv_pulse_time", "dpv_scan_rate"}
            << QList<double>{0.5, 0.1, 1.995, 0.251} << 1.987 << 0.251;
    }
    void dpv_timing_rules()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<double>, values);
        QFETCH(double, pulse_time);
        QFETCH(double, scan_rate);
        // Each set runs the rules once, so later values see the results of earlier ones.
        for (int i = 0; i < names.size(); ++i)
            set(qPrintable(names[i]), values[i]);
        QCOMPARE(value("dpv_pulse_time"), pulse_time);
        QCOMPARE(value("dpv_scan_rate"), scan_rate);
    }

    // The run is kept 0.1 s longer than the interval. An interval of 12 s lifts the run to 12.1 s,
    // and a run of 5 s pulls the interval down to 4.9 s.
    void amperometry_run_and_interval()
    {
        set("ampero_duration_2", 12);
        QCOMPARE(value("ampero_duration"), 12.1);
        set("ampero_duration", 5);
        QCOMPARE(value("ampero_duration_2"), 4.9);
        set("ampero_duration", 0.1);
        QCOMPARE(value("ampero_duration_2"), 0.001);  // 0 clamped to the minimum
        set("ampero_duration_2", 36000.99);
        // The run cannot go past its own maximum, so at 36000.99 s the two end equal instead of
        // 0.1 s apart.
        QCOMPARE(value("ampero_duration"), 36000.99);  // clamped, equal to the interval
        QCOMPARE(value("ampero_duration_2"), 36000.99);
        // A shorter interval leaves the run alone.
        set("ampero_duration_2", 3);
        QCOMPARE(value("ampero_duration"), 36000.99);
    }

    // The upper vertex bounds both the lower vertex and E start from above. With it at 0.4 V, a
    // lower vertex of 0.5 and an E start of 0.5 are both pulled down to 0.4.
    void cv_upper_vertex_bounds_lower_vertex_and_start()
    {
        set("cv_pos_voltage", 0.4);
        set("cv_neg_voltage", 0.5);
        QCOMPARE(value("cv_neg_voltage"), 0.4);
        set("cv_init_voltage", 0.5);
        QCOMPARE(value("cv_init_voltage"), 0.4);
        // E start is not bound by the lower vertex.
        set("cv_neg_voltage", -0.6);
        set("cv_init_voltage", -1.5);
        QCOMPARE(value("cv_init_voltage"), -1.5);
    }

    // Setting the lower vertex to 0.2 V narrows ranges instead of moving values. The upper vertex
    // may no longer go below 0.2, and the lower vertex and E start may not go above the upper
    // vertex's 0.6 V.
    void cv_lower_vertex_bounds_upper_vertex()
    {
        set("cv_neg_voltage", 0.2);
        QCOMPARE(box("cv_pos_voltage")->minimum(), 0.2);
        QCOMPARE(box("cv_neg_voltage")->maximum(), 0.6);
        QCOMPARE(box("cv_init_voltage")->maximum(), 0.6);
        set("cv_pos_voltage", 0.1);
        // 0.1 is below the new minimum, so the spin box itself clamps it to 0.2.
        QCOMPARE(value("cv_pos_voltage"), 0.2);
    }

    // Lowering the upper vertex to 0.35 V drags E start down from 0.5 with it. The lower vertex,
    // at 0.3, is already below and stays.
    void cv_lowering_upper_vertex_moves_lower_vertex_and_start()
    {
        set("cv_neg_voltage", 0.3);  // bounds now active
        set("cv_init_voltage", 0.5);
        set("cv_pos_voltage", 0.35);
        QCOMPARE(value("cv_pos_voltage"), 0.35);
        QCOMPARE(value("cv_init_voltage"), 0.35);
        QCOMPARE(value("cv_neg_voltage"), 0.3);
    }

    // Before any vertex has changed, the wider starting ranges still hold. E start takes 1.5 V,
    // and the lower vertex's maximum is still 2.0.
    void cv_bounds_wait_for_the_first_vertex_change()
    {
        set("cv_init_voltage", 1.5);  // E start runs no rule
        QCOMPARE(value("cv_init_voltage"), 1.5);
        QCOMPARE(box("cv_neg_voltage")->maximum(), 2.0);
    }

    // DPV start may not exceed end. A start of 1.5 is clamped to the current end of 1.0, and that
    // start becomes the end's minimum, so an end of −1.5 is clamped up to 1.0. Once the end is
    // 1.8, a start of 1.5 is kept and becomes the new minimum.
    void dpv_start_and_end_bound_each_other()
    {
        set("dpv_start", 1.5);
        QCOMPARE(value("dpv_start"), 1.0);  // the current E end
        QCOMPARE(box("dpv_end")->minimum(), 1.0);
        set("dpv_end", -1.5);
        QCOMPARE(value("dpv_end"), 1.0);
        set("dpv_end", 1.8);
        set("dpv_start", 1.5);
        QCOMPARE(value("dpv_start"), 1.5);
        QCOMPARE(box("dpv_end")->minimum(), 1.5);
    }

    // The OCP time and its label follow the tick only when the box is clicked. setChecked, as a
    // file or the wizard uses, leaves their enabled state as it was. Clicking to checked enables
    // them, and clicking to unchecked disables them.
    void ocp_rule_runs_on_a_click_only()
    {
        auto* vs_ocp = get<QCheckBox>("eis_ocp_checkbox");
        QWidget* label = get<QWidget>("label_25");
        QWidget* time = box("eis_ocp_time");
        QVERIFY(vs_ocp->isChecked());

        vs_ocp->setChecked(false);  // as a file or the wizard sets it
        QVERIFY(time->isEnabled());
        QVERIFY(label->isEnabled());

        vs_ocp->click();  // checked again by the user
        QVERIFY(vs_ocp->isChecked());
        QVERIFY(time->isEnabled());
        vs_ocp->click();
        QVERIFY(!vs_ocp->isChecked());
        QVERIFY(!time->isEnabled());
        QVERIFY(!label->isEnabled());

        // A tick set in code does not undo the disabling. Two clicks, ending checked, are needed.
        vs_ocp->setChecked(true);
        QVERIFY(!time->isEnabled());
        vs_ocp->click();
        vs_ocp->click();
        QVERIFY(time->isEnabled());
        QVERIFY(label->isEnabled());
    }

    // The single-plot box is disabled at the starting scan count and at 1, and enabled at 2 and at
    // 250. Disabling it keeps its tick.
    void single_plot_needs_two_scans()
    {
        auto* scans = get<QSpinBox>("cv_number_of_scans");
        auto* single = get<QCheckBox>("cv_single_plot");
        QVERIFY(!single->isEnabled());
        scans->setValue(2);
        QVERIFY(single->isEnabled());
        single->setChecked(true);
        scans->setValue(1);
        QVERIFY(!single->isEnabled());
        QVERIFY(single->isChecked());  // the tick stays
        scans->setValue(250);
        QVERIFY(single->isEnabled());
    }

    // Unlike the OCP box, the demo box runs its rule on every state change. So setChecked enables
    // the amplitude and its label, and a click that unticks the box disables them.
    void demo_mode_enables_its_amplitude()
    {
        auto* demo = get<QCheckBox>("checkBox_3");
        QWidget* amplitude = box("ampero_demo_amp");
        QWidget* label = get<QWidget>("ampero_demo_label");
        QVERIFY(!amplitude->isEnabled());
        QVERIFY(!label->isEnabled());
        demo->setChecked(true);  // a state change without a click runs the rule too
        QVERIFY(amplitude->isEnabled());
        QVERIFY(label->isEnabled());
        demo->click();
        QVERIFY(!amplitude->isEnabled());
        QVERIFY(!label->isEnabled());
    }

    // cell_on and cell_off act as exclusive radio buttons: checking one unchecks the other. Post
    // bias is disabled with cell_on and enabled with cell_off, whether the change comes from
    // setChecked or from a click.
    void cell_on_disables_post_bias()
    {
        QWidget* bias = box("post_bias");
        QVERIFY(bias->isEnabled());
        get<QRadioButton>("cell_on")->setChecked(true);
        QVERIFY(!get<QRadioButton>("cell_off")->isChecked());
        QVERIFY(!bias->isEnabled());
        get<QRadioButton>("cell_off")->click();
        QVERIFY(bias->isEnabled());
        get<QRadioButton>("cell_on")->click();
        QVERIFY(!bias->isEnabled());
    }

    void selector_shows_its_page_data()
    {
        // One row for each of the eight selector positions, counting down from 7.
        QTest::addColumn<int>("index");
        for (int i = 7; i >= 0; --i)
            QTest::addRow("%d", i) << i;
    }
    void selector_shows_its_page()
    {
        QFETCH(int, index);
        auto* selector = get<QComboBox>("protocol_box");
        auto* pages = get<QStackedWidget>("protocol_widget");
        // 7 − index never equals index, because 7 is odd. The next line is therefore always a real
        // change, and the stacked widget must follow it.
        selector->setCurrentIndex(7 - index);  // come from somewhere else
        selector->setCurrentIndex(index);
        QCOMPARE(pages->currentIndex(), index);
    }

    // Moving the selector to another page and back must leave a page's values as they were.
    void selector_leaves_hidden_pages_alone()
    {
        set("cv_scan_rate", 0.2);
        get<QComboBox>("protocol_box")->setCurrentIndex(3);
        get<QComboBox>("protocol_box")->setCurrentIndex(1);
        QCOMPARE(value("cv_scan_rate"), 0.2);
    }

    // What the user types into a page is kept when the page can hold it;
    // otherwise the field holds the nearest value it can, and the field (its
    // tool-tip) and the results line say why. A value a rule moves says so
    // too. Each row: the page, values set beforehand as a loader sets them,
    // the box typed into, the keys, how the typing ends, and what the named
    // boxes then hold and say.
    void typed_values_are_shown_and_explained_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("preset");
        QTest::addColumn<QString>("typed_into");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("leave_by_tab");
        QTest::addColumn<QString>("explained");  // the box whose note is checked; empty: none
        QTest::addColumn<double>("held");
        QTest::addColumn<QString>("note");

        // The default lower vertex of −0.6 is the floor for the upper vertex, so a typed −0.8 is
        // held at −0.6 and the note gives the rule as the reason.
        QTest::newRow("CV upper vertex below the lower one")
            << 1 << QStringList() << "cv_pos_voltage" << "-0.8" << false << "cv_pos_voltage" << -0.6
            << "E vertex upper (V): -0.600 is used instead of -0.8. E vertex upper cannot be below E vertex lower.";
        QTest::newRow("CV start above the upper vertex")
            << 1 << QStringList{"cv_pos_voltage=0.4"} << "cv_init_voltage" << "1.5" << false << "cv_init_voltage" << 0.4
            << "E start (V): 0.400 is used instead of 1.5. E start cannot be above E vertex upper.";
        // Going past the field's own −2 to 2 range gives that range as the reason instead of a
        // rule.
        QTest::newRow("CV start beyond the page's range")
            << 1 << QStringList() << "cv_init_voltage" << "-2.5" << true << "cv_init_voltage" << -2.0
            << "E start (V): -2.000 is used instead of -2.5. The field takes -2.000 to 2.000.";
        QTest::newRow("EIS final frequency beyond the page's range")
            << 0 << QStringList() << "eis_end_freq" << "99999999999" << false << "eis_end_freq" << 5000000.0
            << "Final Frequency (Hz): 5000000.000 is used instead of 99999999999. The field takes 0.001 to "
               "5000000.000.";
        // At the field's three decimals, 0.0556 rounds to 0.056.
        QTest::newRow("more decimals than the field keeps")
            << 1 << QStringList() << "cv_scan_rate" << "0.0556" << false << "cv_scan_rate" << 0.056
            << "Scan Rate (V/s): 0.056 is used instead of 0.0556. The field keeps 3 decimals.";
        // For a whole-number field the note shows its numbers without decimals.
        QTest::newRow("whole number field")
            << 1 << QStringList() << "cv_number_of_scans" << "300" << false << "cv_number_of_scans" << 250.0
            << "Number of scans: 250 is used instead of 300. The field takes 1 to 250.";
        // Here the explained box is not the one typed into. Lowering the upper vertex moves E
        // start, and that note uses the "now … (was …)" form.
        QTest::newRow("lowering the upper vertex moves E start")
            << 1 << QStringList{"cv_init_voltage=0.5"} << "cv_pos_voltage" << "0.4" << false << "cv_init_voltage"
            << 0.4 << "E start (V): now 0.400 (was 0.500). E start cannot be above E vertex upper.";
        // With the half rule preset, a typed 0.3 is replaced by 0.01 / 0.05 / 2 = 0.1.
        QTest::newRow("t pulse set by the half rule")
            << 2 << QStringList{"checkBox=1"} << "dpv_pulse_time" << "0.3" << false << "dpv_pulse_time" << 0.1
            << "t pulse (s): 0.100 is used instead of 0.3. With \"t pulse=t period/2\" ticked, t pulse is half "
               "the step period (E step / scan rate).";
        QTest::newRow("a longer pulse slows the scan")
            << 2 << QStringList() << "dpv_pulse_time" << "0.3" << true << "dpv_scan_rate" << 0.033
            << "Scan rate (V/s): now 0.033 (was 0.050). The step period (E step / scan rate) must be at least "
               "t pulse + 5 ms.";
        // A 12 s interval pushes the run from 10 to 12 + 0.1 = 12.1 s, and the note sits on the
        // run's box.
        QTest::newRow("a longer interval lengthens the run")
            << 3 << QStringList() << "ampero_duration_2" << "12" << false << "ampero_duration" << 12.1
            << "t run (s): now 12.100 (was 10.000). t run must be longer than t interval.";
        // An empty note means neither the tool-tip nor the results line may change.
        QTest::newRow("a value the page takes as typed")
            << 1 << QStringList() << "cv_pos_voltage" << "0.45" << false << "cv_pos_voltage" << 0.45 << QString();
    }

    void typed_values_are_shown_and_explained()
    {
        QFETCH(int, page);
        QFETCH(QStringList, preset);
        QFETCH(QString, typed_into);
        QFETCH(QString, keys);
        QFETCH(bool, leave_by_tab);
        QFETCH(QString, explained);
        QFETCH(double, held);
        QFETCH(QString, note);

        // The window is shown and made active because typed keys only reach a widget that has
        // focus.
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        get<QComboBox>("protocol_box")->setCurrentIndex(page);
        // A preset is "name=value". A name found as a check box is ticked when the value is
        // nonzero; any other name is a spin box set to the value.
        for (const QString& p : preset) {
            const QString name = p.section('=', 0, 0);
            const double v = p.section('=', 1).toDouble();
            if (auto* check = window->findChild<QCheckBox*>(name))
                check->setChecked(v != 0);
            else
                box(qPrintable(name))->setValue(v);
        }
        // The first item of the results list is checked for notes. Its text before typing is kept
        // so a change can be seen.
        QListWidgetItem* line = get<QListWidget>("results_bar")->item(0);
        const QString line_before = line->text();

        auto* typed = get<QAbstractSpinBox>(qPrintable(typed_into));
        typed->setFocus();
        QTRY_VERIFY(typed->hasFocus());
        // Selecting all makes the typed keys replace the box's text instead of adding to it.
        typed->selectAll();
        QTest::keyClicks(typed, keys);
        QTest::keyClick(typed, leave_by_tab ? Qt::Key_Tab : Qt::Key_Return);

        auto* shown = get<QAbstractSpinBox>(qPrintable(explained));
        // The explained box may be a QSpinBox or a QDoubleSpinBox. Its value is read as a double
        // either way, so a whole-number field compares as 250.0.
        const double value = qobject_cast<QSpinBox*>(shown) ? qobject_cast<QSpinBox*>(shown)->value()
                                                            : qobject_cast<QDoubleSpinBox*>(shown)->value();
        QCOMPARE(value, held);
        if (note.isEmpty()) {
            // Events are processed once, so a note posted later would already show before its
            // absence is checked.
            QCoreApplication::processEvents();
            QCOMPARE(shown->toolTip(), QString());
            QCOMPARE(line->text(), line_before);
        } else {
            // QTRY_COMPARE keeps processing events until the tool-tip reaches the note. The
            // results line must then contain the same text.
            QTRY_COMPARE(shown->toolTip(), note);
            QVERIFY2(line->text().contains(note), qPrintable(line->text()));
        }
    }

    // A file or the wizard setting the boxes runs the rules without a word.
    void loaded_values_are_not_explained()
    {
        // Setting values directly still runs the rules: E start 0.5 moves to 0.4 with the upper
        // vertex. It writes no tool-tip, though, and leaves the results line alone.
        QListWidgetItem* line = get<QListWidget>("results_bar")->item(0);
        const QString before = line->text();
        set("cv_init_voltage", 0.5);
        set("cv_pos_voltage", 0.4);
        QCOMPARE(value("cv_init_voltage"), 0.4);
        QCoreApplication::processEvents();
        QCOMPARE(box("cv_init_voltage")->toolTip(), QString());
        QCOMPARE(line->text(), before);
    }

    void calculator_button_shows_the_one_calculator_window()
    {
        // Collects every top-level widget whose meta-object class is analyse_window. At least one
        // already exists before the button is pressed.
        auto calculators = [] {
            QList<QWidget*> found;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("analyse_window"))
                    found.append(w);
            return found;
        };
        const QList<QWidget*> before = calculators();
        QVERIFY(!before.isEmpty());
        auto* button = get<QAbstractButton>("button_custom_graph");
        button->click();
        // Exactly one of them is visible after the click.
        const QList<QWidget*> shown = [&] {
            QList<QWidget*> v;
            for (QWidget* w : calculators())
                if (w->isVisible())
                    v.append(w);
            return v;
        }();
        QCOMPARE(shown.size(), 1);
        shown.first()->close();  // closing only hides it
        button->click();
        QVERIFY(shown.first()->isVisible());
        // The second click shows the same widget again and creates none, so the list of
        // calculators is unchanged.
        QCOMPARE(calculators(), before);
        // Hidden again so no visible calculator carries over into later tests.
        shown.first()->hide();
    }
};

ONDV_TEST_MAIN(tst_parameter_pages)
#include "tst_parameter_pages.moc"
