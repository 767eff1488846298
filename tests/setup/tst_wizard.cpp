/*
 * Drives the experiment wizard by clicking its buttons and setting its widgets, each found by
 * object name. It checks the page order for each of the six techniques, the Next/Finish caption
 * and the Back button. It checks which record Finish emits, and the labels, plots and coupled spin
 * boxes that update as values change. The hand-over tests build a MainWindow, open the wizard from
 * it, finish, and read the window's own widgets back. A fresh stand-alone wizard is made before
 * every test function and every data row, so settings never carry from one row to the next.
 */
#include "common/test_main.h"
#include "common/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <qcustomplot.h>

#include "app/mainwindow.h"
#include "setup/project_wizard.h"

// The experiment wizard: page navigation, Finish and Cancel, the hand-over of
// its records to the main window's pages, and the live logic of its pages.
class tst_wizard : public QObject {
    Q_OBJECT

    std::unique_ptr<project_wizard> wizard;

    // Static so it can search any widget, the MainWindow included; the overload below searches the
    // test's own wizard.
    template <class T>
    static T* get(QWidget* w, const char* name)
    {
        return ondv_test::child<T>(w, name);
    }
    template <class T>
    T* get(const char* name) { return get<T>(wizard.get(), name); }

    // Pages are identified by their object names, so every sequence below is a list of names in
    // the order Next reaches them.
    QString page() { return get<QStackedWidget>("pages")->currentWidget()->objectName(); }
    void next() { get<QPushButton>("next")->click(); }
    void back() { get<QPushButton>("back")->click(); }
    QString caption() { return get<QPushButton>("next")->text(); }
    void choose(int technique) { get<QComboBox>("comboBox")->setCurrentIndex(technique); }

    // Opening the wizard from the window creates a separate top-level widget. It is found by
    // scanning the visible top-level widgets for a project_wizard, and the result is nullptr if
    // none is shown.
    static project_wizard* open_wizard(MainWindow& window)
    {
        get<QPushButton>(&window, "button_wizard")->click();
        project_wizard* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<project_wizard*>(w); p && p->isVisible())
                found = p;
        return found;
    }

private slots:
    void initTestCase()
    {
        // Points the instrument port at a path that does not exist, so no device on this machine
        // is opened.
        qputenv("ONDRAVELA_PORT", QByteArrayLiteral("/nonexistent/ondravela-test-port"));
        // Closing the wizard or a MainWindow must not end the application while later tests still
        // run.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void init() { wizard = std::make_unique<project_wizard>(); }
    void cleanup() { wizard.reset(); }

    void start_state()
    {
        QCOMPARE(wizard->windowTitle(), QStringLiteral("Experiment Assistant"));
        QCOMPARE(wizard->minimumSize(), QSize(771, 400));
        QCOMPARE(wizard->maximumSize(), QSize(771, 400));
        // There are 27 pages: the welcome page "page" plus every technique's steps (6+3+3+3+3+8 =
        // 26 in the sequence rows).
        QCOMPARE(get<QStackedWidget>("pages")->count(), 27);
        QCOMPARE(page(), QStringLiteral("page"));
        QCOMPARE(get<QComboBox>("comboBox")->count(), 6);
        QCOMPARE(get<QComboBox>("comboBox")->currentIndex(), 0);
        QVERIFY(!get<QPushButton>("back")->isEnabled());
        QCOMPARE(caption(), QStringLiteral("Next"));
        QCOMPARE(get<QLabel>("vrms_label")->text(), QStringLiteral("<html>V<sub>RMS</sub></html>=10.0 mV"));
        // The default RMS amplitude of 10 mV gives a peak of 10 × √2 ≈ 14.1 mV, shown with one
        // decimal.
        QCOMPARE(get<QLabel>("vpeak_label")->text(), QStringLiteral("<html>V<sub>peak</sub></html>=14.1 mV"));
    }

    void sequences_data()
    {
        QTest::addColumn<int>("technique");
        QTest::addColumn<QStringList>("steps");
        // The row number is the technique combo box index: 0 EIS, 1 CV, 2 DPV, 3 Amperometry, 4
        // Potentiometry, 5 Switch.
        QTest::newRow("EIS") << 0
                             << QStringList{"eis_step1", "eis_step2", "eis_step3", "eis_step4", "eis_step5", "eis_summary"};
        QTest::newRow("CV") << 1 << QStringList{"cv_step1", "cv_step2", "cv_step3"};
        QTest::newRow("DPV") << 2 << QStringList{"dpv_step1", "dpv_step2", "dpv_step3"};
        QTest::newRow("Amperometry") << 3 << QStringList{"ampero_step1", "ampero_step2", "ampero_step3"};
        QTest::newRow("Potentiometry") << 4 << QStringList{"potentio_step1", "potentio_step2", "potentio_step3"};
        QTest::newRow("Switch") << 5
                                << QStringList{"switch_step1", "switch_step2", "switch_step3", "switch_step4",
                                               "switch_step5", "switch_step6", "switch_step7", "switch_step8"};
    }
    void sequences()
    {
        QFETCH(int, technique);
        QFETCH(QStringList, steps);
        choose(technique);
        // After i+1 clicks the wizard shows steps[i]. Only the last step captions the button
        // "Finish", so the next click there finishes rather than advances.
        for (int i = 0; i < steps.size(); ++i) {
            next();
            QCOMPARE(page(), steps[i]);
            QCOMPARE(caption(), i == steps.size() - 1 ? QStringLiteral("Finish") : QStringLiteral("Next"));
            QVERIFY(get<QPushButton>("back")->isEnabled());
        }
        // Back from the last page restores "Next"; back to the welcome page disables Back.
        for (int i = steps.size() - 2; i >= 0; --i) {
            back();
            QCOMPARE(page(), steps[i]);
            QCOMPARE(caption(), QStringLiteral("Next"));
        }
        // The first step leads back to the welcome page, where Back is disabled.
        back();
        QCOMPARE(page(), QStringLiteral("page"));
        QVERIFY(!get<QPushButton>("back")->isEnabled());
        // A further Back on the welcome page does nothing and leaves the page unchanged.
        back();
        QCOMPARE(page(), QStringLiteral("page"));
        QVERIFY(!get<QPushButton>("back")->isEnabled());
    }

    void another_technique_after_going_back()
    {
        next();
        back();
        // Choosing another technique after returning to the welcome page must switch to that
        // technique's sequence. Index 2 starts DPV, not EIS.
        choose(2);
        next();
        QCOMPARE(page(), QStringLiteral("dpv_step1"));
    }

    // These techniques only explain and produce no record. "steps" is the number of their pages.
    void finish_emits_nothing_for_explaining_techniques_data()
    {
        QTest::addColumn<int>("technique");
        QTest::addColumn<int>("steps");
        QTest::newRow("Amperometry") << 3 << 3;
        QTest::newRow("Potentiometry") << 4 << 3;
        QTest::newRow("Switch") << 5 << 8;
    }
    void finish_emits_nothing_for_explaining_techniques()
    {
        QFETCH(int, technique);
        QFETCH(int, steps);
        wizard->show();
        QSignalSpy eis(wizard.get(), &project_wizard::exp_data);
        QSignalSpy cv(wizard.get(), &project_wizard::exp_data_cv);
        QSignalSpy dpv(wizard.get(), &project_wizard::exp_data_dpv);
        QSignalSpy closed(wizard.get(), &project_wizard::widgetClosed);
        choose(technique);
        // These clicks reach the last step; the click after them is Finish.
        for (int i = 0; i < steps; ++i)
            next();
        // Finish must still emit widgetClosed once and hide the wizard, even though no record is
        // sent.
        next();  // Finish
        QCOMPARE(eis.count() + cv.count() + dpv.count(), 0);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!wizard->isVisible());
    }

    void finish_eis_record()
    {
        wizard->show();
        get<QDoubleSpinBox>("vrms")->setValue(25.5);
        get<QSpinBox>("vdc_spinbox")->setValue(-200);
        get<QCheckBox>("ocp_checkBox")->setChecked(true);
        get<QRadioButton>("lin_checkbox")->setChecked(true);
        get<QDoubleSpinBox>("doubleSpinBox")->setValue(12.5);
        get<QRadioButton>("radioButton")->setChecked(true);
        get<QSpinBox>("spinBox_6")->setValue(1);
        QSignalSpy spy(wizard.get(), &project_wizard::exp_data);
        QSignalSpy closed(wizard.get(), &project_wizard::widgetClosed);
        // Six clicks reach eis_summary and the seventh finishes, so exactly one exp_data carries
        // the record.
        for (int i = 0; i < 7; ++i)
            next();
        QCOMPARE(spy.count(), 1);
        const auto sel = spy.at(0).at(0).value<exp_selections>();
        QCOMPARE(sel.technique, 0);
        QCOMPARE(sel.ac_amplitude, 25.5);
        QCOMPARE(sel.dc_bias, -200.0);
        QVERIFY(sel.vs_ocp);
        // These are the untouched frequency defaults: 50 with unit index 2 (kHz) and 5 with index
        // 1 (Hz). The hand-over rows map index 0 to mHz and 3 to MHz.
        QCOMPARE(sel.start_frequency, 50.0);
        QCOMPARE(sel.start_unit, 2.0);
        QCOMPARE(sel.end_frequency, 5.0);
        QCOMPARE(sel.end_unit, 1.0);
        QCOMPARE(sel.frequency_count, 51);
        // The linear radio button was checked above, so the record has no log spacing.
        QVERIFY(!sel.log_spacing);
        QCOMPARE(sel.quiet_time, 12.5);
        // "radioButton" is the EIS cell-on choice, and the bias of 1 comes from spinBox_6.
        QVERIFY(sel.post_cell_on);
        QCOMPARE(sel.post_cell_bias, 1.0);
        QCOMPARE(closed.count(), 1);
    }

    void eis_summary_text_data()
    {
        QTest::addColumn<bool>("ocp");
        QTest::addColumn<QString>("expected");
        QTest::newRow("vs OCP") << true << "OCP + 25 <html>mV<sub>DC</sub></html> + 12.5 <html>mV<sub>RMS</sub></html>";
        QTest::newRow("plain") << false << "25 <html>mV<sub>DC</sub></html> + 12.5 <html>mV<sub>RMS</sub></html>";
    }
    void eis_summary_text()
    {
        QFETCH(bool, ocp);
        QFETCH(QString, expected);
        get<QCheckBox>("ocp_checkBox")->setChecked(ocp);
        get<QSpinBox>("vdc_spinbox")->setValue(25);
        get<QDoubleSpinBox>("vrms")->setValue(12.5);
        // Six clicks from the welcome page land on the EIS summary, the last EIS page.
        for (int i = 0; i < 6; ++i)
            next();
        QCOMPARE(page(), QStringLiteral("eis_summary"));
        QCOMPARE(get<QLabel>("summary_label")->text(), expected);
        QCOMPARE(get<QLabel>("summary_label")->font().pointSize(), 15);
    }

    void voltage_labels_data()
    {
        QTest::addColumn<double>("vrms");
        QTest::addColumn<QString>("rms");
        QTest::addColumn<QString>("peak");
        QTest::newRow("10") << 10.0 << "10.0" << "14.1";
        // Both labels use one decimal, so a value this small shows as 0.0.
        QTest::newRow("0.01") << 0.01 << "0.0" << "0.0";
        QTest::newRow("350") << 350.0 << "350.0" << "494.9";
    }
    void voltage_labels()
    {
        QFETCH(double, vrms);
        QFETCH(QString, rms);
        QFETCH(QString, peak);
        // Setting 1 first makes the row's value a real change, so the labels are recomputed even
        // for the 10 mV row, which equals the default.
        get<QDoubleSpinBox>("vrms")->setValue(1);
        get<QDoubleSpinBox>("vrms")->setValue(vrms);
        QCOMPARE(get<QLabel>("vrms_label")->text(), "<html>V<sub>RMS</sub></html>=" + rms + " mV");
        QCOMPARE(get<QLabel>("vpeak_label")->text(), "<html>V<sub>peak</sub></html>=" + peak + " mV");
    }

    void dc_label_follows_ocp()
    {
        get<QSpinBox>("vdc_spinbox")->setValue(25);
        get<QCheckBox>("ocp_checkBox")->setChecked(true);
        QCOMPARE(get<QLabel>("vdc")->text(), QStringLiteral("<html>V<sub>DC</sub></html>=OCP+25 mV"));
        get<QCheckBox>("ocp_checkBox")->setChecked(false);
        QCOMPARE(get<QLabel>("vdc")->text(), QStringLiteral("<html>V<sub>DC</sub></html>=25 mV"));
    }

    void default_preview()
    {
        for (const char* name : {"eis_range_plot", "eis_export_plot"}) {
            QCustomPlot* plot = get<QCustomPlot>(name);
            // Both previews draw the same default sweep of 51 points from 50 kHz down to 5 Hz.
            QCPGraph* g = plot->graph(0);
            QCOMPARE(g->dataCount(), 51);
            ONDV_COMPARE_FUZZY(g->data()->at(0)->value, 50000.0, 1e-6);
            ONDV_COMPARE_FUZZY(g->data()->at(50)->value, 5.0, 1e-6);
            // The x key is the point's ordinal starting at 1, which is why the x range 0 to 52
            // leaves a margin of one on each side.
            QCOMPARE(g->data()->at(0)->key, 1.0);
            // The y range leaves room around the 5 Hz to 50 kHz data on the logarithmic axis.
            QCOMPARE(plot->yAxis->range().lower, 4.0);
            QCOMPARE(plot->yAxis->range().upper, 60000.0);
            QCOMPARE(plot->xAxis->range().lower, 0.0);
            QCOMPARE(plot->xAxis->range().upper, 52.0);
            QCOMPARE(plot->yAxis->scaleType(), QCPAxis::stLogarithmic);
        }
        QCOMPARE(get<QLabel>("fstart_label")->text(), QStringLiteral("<html>f<sub>1</sub></html>=50 kHz"));
        QCOMPARE(get<QLabel>("fend_label")->text(), QStringLiteral("<html>f<sub>51</sub></html>=5 Hz"));
        // Four decades over 50 steps means each point is the previous one times 10^(-4/50) ≈
        // 0.8318. Only its first five characters are compared, so formatting past that does not
        // matter.
        const QString ratio = QString::number(std::pow(10.0, -4.0 / 50.0), 'g', 6);
        QVERIFY2(get<QLabel>("delta_f")->text().contains(ratio.left(5)), qPrintable(get<QLabel>("delta_f")->text()));
        QVERIFY(get<QLabel>("delta_f")->text().contains(QStringLiteral(" × ")));
        QCOMPARE(get<QCustomPlot>("eis_range_plot")->yAxis->label(), QStringLiteral("Frequeny (Hz)"));
        QCOMPARE(get<QCustomPlot>("eis_export_plot")->yAxis->label(), QStringLiteral("Frequency (Hz)"));
    }

    void mhz_lowers_the_box_to_five()
    {
        // Index 3 is MHz. The box's maximum drops to 5 and the default 50 is clamped to 5.
        get<QComboBox>("comboBox_3")->setCurrentIndex(3);
        QCOMPARE(get<QDoubleSpinBox>("doubleSpinBox_3")->maximum(), 5.0);
        QCOMPARE(get<QDoubleSpinBox>("doubleSpinBox_3")->value(), 5.0);
        get<QComboBox>("comboBox_3")->setCurrentIndex(2);
        // Going back to kHz restores the wider maximum, but the value stays at the clamped 5.
        QCOMPARE(get<QDoubleSpinBox>("doubleSpinBox_3")->maximum(), 999.0);
    }

    void linear_preview()
    {
        get<QRadioButton>("lin_checkbox")->setChecked(true);
        get<QComboBox>("comboBox_3")->setCurrentIndex(1);
        // From 1 Hz to 10 Hz with 10 points, the step is (10 - 1) / (10 - 1) = 1 Hz, so the points
        // are 1, 2, ..., 10.
        get<QDoubleSpinBox>("doubleSpinBox_3")->setValue(1);
        get<QDoubleSpinBox>("doubleSpinBox_4")->setValue(10);
        get<QSpinBox>("spinBox_5")->setValue(10);
        QCPGraph* g = get<QCustomPlot>("eis_export_plot")->graph(0);
        QCOMPARE(g->dataCount(), 10);
        for (int i = 0; i < 10; ++i)
            ONDV_COMPARE_FUZZY(g->data()->at(i)->value, i + 1.0, 1e-12);
        QCOMPARE(get<QLabel>("delta_f")->text(),
                 QStringLiteral("<html>f<sub>n+1</sub></html>=<html>f<sub>n</sub></html> +1 Hz"));
        // The linear choice on this page is mirrored to lin_button on another page, and the range
        // plot's y axis turns linear.
        QVERIFY(get<QRadioButton>("lin_button")->isChecked());
        QCOMPARE(get<QCustomPlot>("eis_range_plot")->yAxis->scaleType(), QCPAxis::stLinear);

        // Equal ends draw nothing new and leave the step text.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^f2<=f1"));
        // With start equal to end, the page prints the ignored debug message. QTest also fails if
        // that message is not printed. The old graph and step text are kept.
        get<QDoubleSpinBox>("doubleSpinBox_4")->setValue(1);
        QCOMPARE(g->dataCount(), 10);
        QVERIFY(get<QLabel>("delta_f")->text().endsWith(QStringLiteral("+1 Hz")));
    }

    void cell_pictures_and_bias_box()
    {
        QVERIFY(get<QSpinBox>("spinBox_6")->isEnabled());
        get<QRadioButton>("radioButton")->setChecked(true);
        QVERIFY(get<QSpinBox>("spinBox_6")->isEnabled());
        // The post-processing page's style sheet switches between the cell-on and cell-off
        // pictures. Only the OFF choice disables the EIS bias box.
        QVERIFY(get<QWidget>("eis_post_processing")->styleSheet().contains("cellon.png"));
        get<QRadioButton>("radioButton_2")->setChecked(true);
        QVERIFY(!get<QSpinBox>("spinBox_6")->isEnabled());
        QVERIFY(get<QWidget>("eis_post_processing")->styleSheet().contains("celloff.png"));
        get<QRadioButton>("radioButton_3")->setChecked(true);
        QVERIFY(get<QWidget>("cv_post_processing")->styleSheet().contains("cellon.png"));
        get<QRadioButton>("radioButton_4")->setChecked(true);
        QVERIFY(get<QWidget>("cv_post_processing")->styleSheet().contains("celloff.png"));
    }

    void dpv_timing_rules()
    {
        // T = 0.01 / 0.05 = 0.2 s; a pulse of 0.3 s pulls the scan rate down.
        get<QDoubleSpinBox>("dpv_t_pulse")->setValue(0.3);
        // 0.01 / 0.3 ≈ 0.0333 is the fastest scan rate whose period still covers the pulse; the
        // box holds it as 0.033.
        QCOMPARE(get<QDoubleSpinBox>("dpv_scan_rate")->value(), 0.033);

        // Half rule only when ticked anew.
        get<QCheckBox>("dpv_t_pulse_check")->setChecked(false);
        QCOMPARE(get<QDoubleSpinBox>("dpv_t_pulse")->value(), 0.3);
        get<QCheckBox>("dpv_t_pulse_check")->setChecked(true);
        // Ticking the box again sets the pulse to half the period T from the current step and scan
        // rate.
        QCOMPARE(get<QDoubleSpinBox>("dpv_t_pulse")->value(), 0.152);  // 0.01 / 0.033 / 2

        // Scan-rate case: a faster scan shortens the pulse to T - 5 ms.
        get<QDoubleSpinBox>("dpv_scan_rate")->setValue(0.1);  // T = 0.1
        // With T = 0.01 / 0.1 = 0.1 s, the pulse of 0.152 s no longer fits, so it becomes 0.1 -
        // 0.005.
        QCOMPARE(get<QDoubleSpinBox>("dpv_t_pulse")->value(), 0.095);

        // Step case.
        get<QDoubleSpinBox>("dpv_t_pulse")->setValue(0.05);
        get<QDoubleSpinBox>("dpv_e_step")->setValue(0.005);  // T = 0.05
        // With T = 0.005 / 0.1 = 0.05 s, a pulse of 0.05 s does not fit either, so it is cut to
        // 0.045.
        QCOMPARE(get<QDoubleSpinBox>("dpv_t_pulse")->value(), 0.045);
        // In the step case only the pulse changes; the scan rate is left as set.
        QCOMPARE(get<QDoubleSpinBox>("dpv_scan_rate")->value(), 0.1);
    }

    void exports()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ondv_test::dialog_script script;
        const QString freq = dir.filePath("freq.png");
        const QString sch = dir.filePath("sch.png");
        // The dialog script answers the save dialogs in order: two file paths, then an empty
        // answer that stands for Cancel.
        script.answers = {dialogs::answer{QMessageBox::NoButton, {freq}, {}},
                          dialogs::answer{QMessageBox::NoButton, {sch}, {}}, dialogs::answer{}};
        get<QPushButton>("export_eis_freq")->click();
        get<QPushButton>("export_eis_sch")->click();
        // The cancelled dialog must write nothing; the final count of two files shows this.
        get<QPushButton>("export_eis_freq")->click();  // cancelled: nothing
        QCOMPARE(script.asked.size(), 3);
        QCOMPARE(script.asked[0].title, QStringLiteral("Save Image"));
        QCOMPARE(script.asked[0].filter, QStringLiteral("PNG (*.png)"));
        QCOMPARE(script.asked[1].filter, QStringLiteral("PNG Files (*.png)"));
        QVERIFY(QImage(freq).width() > 0);
        // The schematic is saved at a fixed pixel size, unlike the frequency plot, which only
        // needs to be non-empty.
        QCOMPARE(QImage(sch).size(), QSize(4763, 3138));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    // ------------------------------------------------------------ hand-over

    void main_window_opens_and_is_enabled_again_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("close button") << "close";
    }
    void main_window_opens_and_is_enabled_again()
    {
        QFETCH(QString, how);
        MainWindow window;
        window.show();
        const double vrms = get<QDoubleSpinBox>(&window, "eis_vrms")->value();
        project_wizard* w = open_wizard(window);
        QVERIFY(w);
        // The wizard has no parent; it is a window of its own beside the MainWindow.
        QVERIFY(!w->parent());
        // The MainWindow stays disabled while the wizard is open.
        QVERIFY(!window.isEnabled());
        get<QDoubleSpinBox>(w, "vrms")->setValue(vrms + 3);
        if (how == "cancel")
            get<QPushButton>(w, "cancel")->click();
        else
            w->close();
        // Cancel and the window's close button must both enable the MainWindow again.
        QVERIFY(window.isEnabled());
        // Values changed in a wizard that is not finished never reach the window's pages.
        QCOMPARE(get<QDoubleSpinBox>(&window, "eis_vrms")->value(), vrms);
    }

    void eis_hand_over_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<int>("start_unit");
        QTest::addColumn<double>("end");
        QTest::addColumn<int>("end_unit");
        QTest::addColumn<double>("start_hz");
        QTest::addColumn<double>("end_hz");
        // The window shows frequencies in Hz: 50 kHz becomes 50000 and 1 mHz becomes 0.001.
        QTest::newRow("50 kHz, 5 Hz") << 50.0 << 2 << 5.0 << 1 << 50000.0 << 5.0;
        QTest::newRow("5 MHz, 1 mHz") << 5.0 << 3 << 1.0 << 0 << 5000000.0 << 0.001;
    }
    void eis_hand_over()
    {
        QFETCH(double, start);
        QFETCH(int, start_unit);
        QFETCH(double, end);
        QFETCH(int, end_unit);
        QFETCH(double, start_hz);
        QFETCH(double, end_hz);
        MainWindow window;
        window.show();
        // The page shown in the window's protocol box is noted here so the test can check that the
        // hand-over leaves it unchanged.
        const int shown = get<QComboBox>(&window, "protocol_box")->currentIndex();
        get<QRadioButton>(&window, "cell_on")->setChecked(true);
        project_wizard* w = open_wizard(window);
        QVERIFY(w);
        get<QComboBox>(w, "comboBox_3")->setCurrentIndex(start_unit);
        get<QDoubleSpinBox>(w, "doubleSpinBox_3")->setValue(start);
        get<QComboBox>(w, "comboBox_4")->setCurrentIndex(end_unit);
        get<QDoubleSpinBox>(w, "doubleSpinBox_4")->setValue(end);
        // The window clamps the handed-over 0.5 to the minimum of its own box.
        get<QDoubleSpinBox>(w, "vrms")->setValue(0.5);
        get<QRadioButton>(w, "lin_checkbox")->setChecked(true);
        // Likewise, 3600 s of quiet time lands on the maximum of the window's box.
        get<QDoubleSpinBox>(w, "doubleSpinBox")->setValue(3600);
        get<QSpinBox>(w, "spinBox_5")->setValue(33);
        // Six clicks to the summary and one for Finish, as in finish_eis_record.
        for (int i = 0; i < 7; ++i)
            get<QPushButton>(w, "next")->click();
        QVERIFY(window.isEnabled());
        QCOMPARE(get<QDoubleSpinBox>(&window, "eis_start_freq")->value(), start_hz);
        QCOMPARE(get<QDoubleSpinBox>(&window, "eis_end_freq")->value(), end_hz);
        QCOMPARE(get<QDoubleSpinBox>(&window, "eis_vrms")->value(),
                 get<QDoubleSpinBox>(&window, "eis_vrms")->minimum());
        QCOMPARE(get<QDoubleSpinBox>(&window, "eis_quiet_time")->value(),
                 get<QDoubleSpinBox>(&window, "eis_quiet_time")->maximum());
        QCOMPARE(get<QSpinBox>(&window, "eis_n_freq")->value(), 33);
        // Index 1 of freq_distribution is the linear spacing chosen in the wizard.
        QCOMPARE(get<QComboBox>(&window, "freq_distribution")->currentIndex(), 1);
        // A wizard OFF shows OFF on the page even where ON was selected.
        QVERIFY(get<QRadioButton>(&window, "cell_off")->isChecked());
        QCOMPARE(get<QComboBox>(&window, "protocol_box")->currentIndex(), shown);
    }

    void cv_hand_over()
    {
        MainWindow window;
        window.show();
        get<QDoubleSpinBox>(&window, "cv_pos_voltage")->setValue(0.6);
        project_wizard* w = open_wizard(window);
        QVERIFY(w);
        get<QComboBox>(w, "comboBox")->setCurrentIndex(1);
        get<QDoubleSpinBox>(w, "cv_init_voltage")->setValue(0.8);
        get<QDoubleSpinBox>(w, "cv_neg_voltage")->setValue(-0.5);
        get<QDoubleSpinBox>(w, "cv_pos_voltage")->setValue(1.0);
        get<QDoubleSpinBox>(w, "cv_scan_rate")->setValue(0.1);
        get<QSpinBox>(w, "cv_number_of_scans")->setValue(3);
        get<QSpinBox>(w, "cv_quiet_time")->setValue(7);
        get<QComboBox>(w, "cv_current_range")->setCurrentIndex(3);
        get<QRadioButton>(w, "radioButton_3")->setChecked(true);
        get<QDoubleSpinBox>(w, "cv_post_bias")->setValue(0.25);
        // Three CV pages and then Finish.
        for (int i = 0; i < 4; ++i)
            get<QPushButton>(w, "next")->click();
        QCOMPARE(get<QDoubleSpinBox>(&window, "cv_init_voltage")->value(), 0.6);
        QCOMPARE(get<QDoubleSpinBox>(&window, "cv_neg_voltage")->value(), -0.5);
        QCOMPARE(get<QDoubleSpinBox>(&window, "cv_pos_voltage")->value(), 1.0);
        QCOMPARE(get<QDoubleSpinBox>(&window, "cv_scan_rate")->value(), 0.1);
        QCOMPARE(get<QSpinBox>(&window, "cv_number_of_scans")->value(), 3);
        QCOMPARE(get<QSpinBox>(&window, "cv_quiet_time")->value(), 7);
        // Current range index 3 in the wizard arrives as the "20 uA" entry, compared by text
        // because the two boxes may order their entries differently.
        QCOMPARE(get<QComboBox>(&window, "cv_current_range")->currentText(), QStringLiteral("20 uA"));
        QVERIFY(get<QRadioButton>(&window, "cell_on")->isChecked());
        QVERIFY(!get<QRadioButton>(&window, "cell_off")->isChecked());
        // Choosing cell ON in the wizard sets the window's cell radio buttons and post bias as
        // well.
        QCOMPARE(get<QDoubleSpinBox>(&window, "post_bias")->value(), 0.25);
        QVERIFY(window.isEnabled());
    }

    void dpv_hand_over_data()
    {
        QTest::addColumn<double>("wait");
        QTest::addColumn<int>("quiet");
        QTest::newRow("0.5 s") << 0.5 << 0;
        QTest::newRow("1000 s") << 1000.0 << 250;
    }
    void dpv_hand_over()
    {
        QFETCH(double, wait);
        QFETCH(int, quiet);
        MainWindow window;
        window.show();
        project_wizard* w = open_wizard(window);
        QVERIFY(w);
        get<QComboBox>(w, "comboBox")->setCurrentIndex(2);
        get<QDoubleSpinBox>(w, "dpv_e_start")->setValue(-0.4);
        get<QDoubleSpinBox>(w, "dpv_e_end")->setValue(0.4);
        get<QDoubleSpinBox>(w, "dpv_e_pulse")->setValue(0.05);
        get<QDoubleSpinBox>(w, "dpv_wait_time")->setValue(wait);
        get<QComboBox>(w, "dpv_current_range")->setCurrentIndex(1);
        for (int i = 0; i < 4; ++i)
            get<QPushButton>(w, "next")->click();
        QCOMPARE(get<QDoubleSpinBox>(&window, "dpv_start")->value(), -0.4);
        QCOMPARE(get<QDoubleSpinBox>(&window, "dpv_end")->value(), 0.4);
        QCOMPARE(get<QDoubleSpinBox>(&window, "dpv_pulse")->value(), 0.05);
        // The wait time reaches the window as an integer quiet time, and each row gives the number
        // it must show.
        QCOMPARE(get<QSpinBox>(&window, "dpv_quiet_time")->value(), quiet);
        QCOMPARE(get<QComboBox>(&window, "dpv_current_range")->currentText(), QStringLiteral("2 mA"));
        // The window's checkBox is ticked by every DPV hand-over, whatever the wizard rows hold.
        QVERIFY(get<QCheckBox>(&window, "checkBox")->isChecked());
        QVERIFY(get<QRadioButton>(&window, "cell_off")->isChecked());
        QVERIFY(window.isEnabled());
    }

    void explaining_technique_leaves_the_pages()
    {
        MainWindow window;
        window.show();
        const double vrms = get<QDoubleSpinBox>(&window, "eis_vrms")->value();
        const double cv_init = get<QDoubleSpinBox>(&window, "cv_init_voltage")->value();
        project_wizard* w = open_wizard(window);
        QVERIFY(w);
        get<QComboBox>(w, "comboBox")->setCurrentIndex(3);
        // Three Amperometry pages and then Finish.
        for (int i = 0; i < 4; ++i)
            get<QPushButton>(w, "next")->click();
        // The wizard hides and the window is enabled again, but no field on the window's pages
        // changes.
        QVERIFY(!w->isVisible());
        QVERIFY(window.isEnabled());
        QCOMPARE(get<QDoubleSpinBox>(&window, "eis_vrms")->value(), vrms);
        QCOMPARE(get<QDoubleSpinBox>(&window, "cv_init_voltage")->value(), cv_init);
    }
};

ONDV_TEST_MAIN(tst_wizard)
#include "tst_wizard.moc"
