/*
 * Tests saving and loading one technique page as a protocol file through the side panel's save and
 * load buttons. Each file dialog is answered by an ondv_test::dialog_script, which also records
 * what was asked. Each test gets a fresh MainWindow and an absent settings path, so pages start at
 * their defaults. protocols_dir, the folder the dialogs start in, is not reset by init, so tests
 * read it before they compare. Saved files are checked against reference files and read back into
 * a new window, and hand-written files test the header, title, value order, number forms,
 * malformed lines and the order in which loaded values run the page rules.
 */
#include "common/test_main.h"
#include "common/test_support.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/mainwindow.h"
#include "app/working_state.h"
#include "setup/custom_frequencies.h"
#include "setup/protocol_file.h"
#include "setup/settings_file.h"

// Protocol files: one technique page saved and loaded through the two
// buttons of the side panel, with the file dialogs answered by a script.
class tst_protocol_file : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;

    template <class T>
    T* get(const char* name)
    {
        return ondv_test::child<T>(window.get(), name);
    }
    QComboBox* selector() { return get<QComboBox>("protocol_box"); }
    double value(const char* name) { return get<QDoubleSpinBox>(name)->value(); }

    // Returns an empty array when the file cannot be opened, so a missing file compares as empty
    // content.
    static QByteArray read_all(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Truncates the file so nothing remains from an earlier row that used the same name.
    static void write_all(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // Saves the selected page to file through the button.
    QList<dialogs::request> save(const QString& file)
    {
        // Queues one answer whose file name goes to the save dialog. Every dialog shown while the
        // script lives is recorded in asked, which is returned. An empty file name acts as a
        // cancel.
        ondv_test::dialog_script script;
        script.answers.append(dialogs::answer{QMessageBox::NoButton, {file}, {}});
        get<QAbstractButton>("save_protocol")->click();
        return script.asked;
    }
    QList<dialogs::request> load(const QString& file)
    {
        ondv_test::dialog_script script;
        script.answers.append(dialogs::answer{QMessageBox::NoButton, {file}, {}});
        get<QAbstractButton>("load_protocol")->click();
        return script.asked;
    }
    // Everything a protocol or settings file can hold, for comparing whole states.
    QString page_state()
    {
        // Passes a null QDateTime so the date part is the same on every call. Two snapshots then
        // differ only in values, and because every technique is included, changes on pages other
        // than the selected one show too.
        QString all = settings_file::text(window.get());
        for (const auto& t : protocol_file::techniques)
            all += protocol_file::text(t, window.get(), QDateTime());
        return all;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        settings_file::use_path(dir.filePath("absent.ondvsettings"));
    }
    void init() { window = std::make_unique<MainWindow>(); }
    void cleanup() { window.reset(); }
    void cleanupTestCase() { settings_file::use_path({}); }

    void default_files_data()
    {
        // Indices are the selector positions of the five techniques that have protocol files. stem
        // names both the proposed file and the reference file.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("stem");
        QTest::newRow("EIS") << 0 << "eis";
        QTest::newRow("CV") << 1 << "cv";
        QTest::newRow("DPV") << 2 << "dpv";
        QTest::newRow("amperometry") << 3 << "amperometry";
        QTest::newRow("potentiometry") << 6 << "potentiometry";
    }
    void default_files()
    {
        QFETCH(int, index);
        QFETCH(QString, stem);
        selector()->setCurrentIndex(index);
        // protocols_dir is read before saving. The proposed name is that folder plus "/" plus the
        // stem, and a successful save moves the folder to where the file went.
        const QString before = protocols_dir;
        const QString file = dir.filePath(stem + ".ondvprt");
        const QList<dialogs::request> asked = save(file);

        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].what, dialogs::kind::save_file);
        QCOMPARE(asked[0].title, QString("Save Protocol"));
        QCOMPARE(asked[0].text, before + "/" + stem);
        QCOMPARE(asked[0].filter, QString("ONDVPRT Files (*.ondvprt)"));
        QCOMPARE(protocols_dir, dir.path());

        // Splitting on newlines turns a trailing line end into an empty last element, so equal
        // counts also check how the file ends.
        const QList<QByteArray> lines = read_all(file).split('\n');
        const QList<QByteArray> expected =
            read_all(QString(ONDV_TEST_DATA_DIR "/%1_defaults.ondvprt").arg(stem)).split('\n');
        QCOMPARE(lines.size(), expected.size());  // also: whether the last line has a line end
        for (int i = 0; i < lines.size(); ++i) {
            // The third line holds the save time and is checked only for its form. Every other
            // line must match the reference byte for byte.
            if (i == 2)
                QVERIFY2(QRegularExpression("^Date,\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                             .match(QString::fromUtf8(lines[i])).hasMatch(),
                         lines[i].constData());
            else
                QCOMPARE(lines[i], expected[i]);
        }
    }

    // A name typed without ".ondvprt" gets it, so the open dialog, which
    // shows only such files, finds the protocol again.
    void name_typed_without_suffix_gets_it()
    {
        selector()->setCurrentIndex(1);
        get<QDoubleSpinBox>("cv_scan_rate")->setValue(0.123);
        save(dir.filePath("proto1"));
        QVERIFY(!QFile::exists(dir.filePath("proto1")));
        QVERIFY(QFile::exists(dir.filePath("proto1.ondvprt")));
        get<QDoubleSpinBox>("cv_scan_rate")->setValue(0.05);
        load(dir.filePath("proto1.ondvprt"));
        QCOMPARE(value("cv_scan_rate"), 0.123);
    }

    void eis_file_ends_without_line_end()
    {
        const QString file = dir.filePath("eis_end.ondvprt");
        save(file);
        // EIS is the page selected at start, and its file ends on the wait time with no trailing
        // newline.
        QVERIFY(read_all(file).endsWith("Wait time(s):0"));
    }

    void no_protocol_for_lock_in_and_switch_mode_data()
    {
        // The two lock-in modes and switch mode have no protocol. For them the button opens no
        // dialog and writes no file.
        QTest::addColumn<int>("index");
        QTest::newRow("LIA potential") << 4;
        QTest::newRow("LIA current") << 5;
        QTest::newRow("switch mode") << 7;
    }
    void no_protocol_for_lock_in_and_switch_mode()
    {
        QFETCH(int, index);
        selector()->setCurrentIndex(index);
        const QString file = dir.filePath("none.ondvprt");
        QVERIFY(save(file).isEmpty());
        QVERIFY(!QFile::exists(file));
    }

    void title_selects_the_technique_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("EIS") << 0;
        QTest::newRow("CV") << 1;
        QTest::newRow("DPV") << 2;
        QTest::newRow("amperometry") << 3;
        QTest::newRow("potentiometry") << 6;
    }
    void title_selects_the_technique()
    {
        QFETCH(int, index);
        selector()->setCurrentIndex(index);
        const QString file = dir.filePath(QString("title%1.ondvprt").arg(index));
        save(file);
        // The selector is moved to switch mode after saving, so the page the load ends on must
        // come from the file's title.
        selector()->setCurrentIndex(7);

        // Loading proposes the current folder and, unlike saving, leaves it unchanged.
        const QString start = protocols_dir;
        const QList<dialogs::request> asked = load(file);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].what, dialogs::kind::open_file);
        QCOMPARE(asked[0].title, QString("Open Protocol"));
        QCOMPARE(asked[0].text, start);
        QCOMPARE(asked[0].filter, QString("ONDV File (*.ondvprt)"));
        QCOMPARE(protocols_dir, start);  // opening does not move it

        QCOMPARE(selector()->currentIndex(), index);
        QCOMPARE(get<QStackedWidget>("protocol_widget")->currentIndex(), index);
    }

    // Non-default values of one page survive a save in one window and a load
    // in a fresh one.
    void round_trip_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("EIS") << 0
                             << QStringList{"eis_start_freq", "eis_end_freq", "eis_n_freq", "freq_distribution",
                                            "eis_vrms", "eis_vdc", "eis_ocp_checkbox", "eis_ocp_time", "eis_mode",
                                            "eis_quiet_time"}
                             << QList<double>{0.5, 1234.567, 17, 1, 12.34, -1499.5, 0, 12.5, 3, 7.5};
        QTest::newRow("CV") << 1
                            << QStringList{"cv_init_voltage", "cv_neg_voltage", "cv_pos_voltage", "cv_scan_rate",
                                           "cv_number_of_scans", "cv_single_plot", "cv_current_range",
                                           "cv_quiet_time"}
                            << QList<double>{0.5, -0.3, 0.8, 0.123, 5, 1, 4, 999};
        QTest::newRow("DPV") << 2
                             << QStringList{"dpv_start", "dpv_end", "dpv_step", "dpv_pulse", "dpv_pulse_time",
                                            "checkBox", "dpv_scan_rate", "dpv_current_range", "dpv_quiet_time"}
                             << QList<double>{-0.5, 0.7, 0.02, -0.05, 0.05, 0, 0.1, 5, 250};
        // With the half rule ticked last, the pulse becomes 0.03 / 0.1 / 2 = 0.15 s before saving,
        // and that derived value must come back.
        QTest::newRow("DPV, half rule") << 2
                                        << QStringList{"dpv_step", "dpv_scan_rate", "checkBox"}
                                        << QList<double>{0.03, 0.1, 1};
        // A 0.25 s interval set after a 36000.99 s run leaves the run alone, as any shorter
        // interval does.
        QTest::newRow("amperometry") << 3
                                     << QStringList{"ampero_potential", "ampero_duration", "ampero_duration_2",
                                                    "ampero_current_range", "ampero_quiet_time"}
                                     << QList<double>{-1.23456, 36000.99, 0.25, 2, 99.99};
        QTest::newRow("potentiometry") << 6
                                       << QStringList{"pot_duration", "pot_interval", "pot_quiet_time", "pot_gain",
                                                      "pot_average"}
                                       << QList<double>{600000, 999.9, 600, 5, 3};
    }
    void round_trip()
    {
        QFETCH(int, index);
        QFETCH(QStringList, names);
        QFETCH(QList<double>, values);

        selector()->setCurrentIndex(index);
        // Each value is applied by widget type: spin boxes as given or truncated to int, combo
        // boxes as an index, and check boxes as ticked when nonzero.
        for (int i = 0; i < names.size(); ++i) {
            QWidget* w = window->findChild<QWidget*>(names[i]);
            QVERIFY2(w, qPrintable(names[i]));
            if (auto* d = qobject_cast<QDoubleSpinBox*>(w))
                d->setValue(values[i]);
            else if (auto* s = qobject_cast<QSpinBox*>(w))
                s->setValue(static_cast<int>(values[i]));
            else if (auto* c = qobject_cast<QComboBox*>(w))
                c->setCurrentIndex(static_cast<int>(values[i]));
            else if (auto* b = qobject_cast<QCheckBox*>(w))
                b->setChecked(values[i] != 0);
        }
        // The snapshot taken before saving is the reference. The new window must reach the same
        // state from its defaults and the file alone.
        const QString saved_state = page_state();
        const QString file = dir.filePath("round_trip.ondvprt");
        save(file);

        // Replacing the window destroys the old one, so only the file carries its state over.
        window = std::make_unique<MainWindow>();
        // A different page is selected so the load has to switch to the saved one.
        selector()->setCurrentIndex(index == 0 ? 1 : 0);
        load(file);
        QCOMPARE(page_state(), saved_state);
    }

    void custom_distribution_loads_as_linear()
    {
        // Index 2 is Custom. It is saved under that name but loads back as index 1, Linear.
        get<QComboBox>("freq_distribution")->setCurrentIndex(2);
        const QString file = dir.filePath("custom.ondvprt");
        save(file);
        QVERIFY(read_all(file).contains("\nFrequency distribution:Custom\n"));
        window = std::make_unique<MainWindow>();
        load(file);
        QCOMPARE(get<QComboBox>("freq_distribution")->currentIndex(), 1);
    }

    // Under "Custom" the boxes show the saved list; the protocol keeps the
    // page's own sweep, as the settings file does, and it comes back with
    // "Linear" selected.
    void custom_keeps_the_pages_own_sweep()
    {
        // Writes a seven-entry list to the custom frequency file. The guard removes that file when
        // the test ends, whether it passes or fails.
        QVERIFY(custom_frequencies::write({1000, 464.159, 215.443, 100, 46.4159, 21.5443, 10}));
        const auto remove_list = qScopeGuard([] { QFile::remove(custom_frequencies::path()); });
        get<QDoubleSpinBox>("eis_start_freq")->setValue(50000);
        get<QDoubleSpinBox>("eis_end_freq")->setValue(0.5);
        get<QSpinBox>("eis_n_freq")->setValue(61);
        get<QComboBox>("freq_distribution")->setCurrentIndex(2);
        // Under Custom the boxes show the list's first frequency and its length, 1000 and 7, while
        // the sweep typed before stays behind them.
        QCOMPARE(value("eis_start_freq"), 1000.0);
        QCOMPARE(get<QSpinBox>("eis_n_freq")->value(), 7);
        const QString file = dir.filePath("custom_sweep.ondvprt");
        save(file);
        // The file holds the typed sweep, not the list being shown.
        QVERIFY(read_all(file).contains("\nStart frequency:50000\nFinal frequency:0.5\nNumber of frequencies:61\n"
                                        "Frequency distribution:Custom\n"));

        window = std::make_unique<MainWindow>();
        load(file);
        QCOMPARE(get<QComboBox>("freq_distribution")->currentIndex(), 1);
        QCOMPARE(value("eis_start_freq"), 50000.0);
        QCOMPARE(value("eis_end_freq"), 0.5);
        QCOMPARE(get<QSpinBox>("eis_n_freq")->value(), 61);
    }

    void header_must_be_exact_data()
    {
        // Each header differs from the exact "Ondravela" line, by case, by a trailing blank, by
        // extra text, or by being empty.
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("lower case") << QByteArray("ondravela");
        QTest::newRow("trailing blank") << QByteArray("Ondravela ");
        QTest::newRow("experiment file header") << QByteArray("Ondravela VQX-Core");
        QTest::newRow("empty") << QByteArray("");
    }
    void header_must_be_exact()
    {
        QFETCH(QByteArray, header);
        const QString file = dir.filePath("header.ondvprt");
        // After the header the file is a valid CV protocol, so only the header can make the load
        // fail.
        write_all(file, header + "\nCyclic Voltammetry\nDate,2026-01-01 00:00:00\nE start(V):0.3\n");
        // Page 4 has no protocol. Selecting it means a load that took the file would visibly
        // switch to CV.
        selector()->setCurrentIndex(4);
        const QString before = page_state();
        load(file);
        QCOMPARE(selector()->currentIndex(), 4);
        QCOMPARE(page_state(), before);
    }

    void unknown_title_changes_nothing()
    {
        const QString file = dir.filePath("title.ondvprt");
        // The title must match exactly, so a lower-case title is refused.
        write_all(file, "Ondravela\ncyclic voltammetry\nDate,2026-01-01 00:00:00\nE start(V):0.3\n");
        selector()->setCurrentIndex(4);
        const QString before = page_state();
        load(file);
        QCOMPARE(selector()->currentIndex(), 4);
        QCOMPARE(page_state(), before);

        // The title of a technique without protocols is refused too, and the page stays where it
        // was.
        write_all(file, "Ondravela\nLIA (Potential Mode)\nDate,2026-01-01 00:00:00\n");
        selector()->setCurrentIndex(0);
        load(file);
        QCOMPARE(selector()->currentIndex(), 0);
    }

    void values_are_taken_by_position()
    {
        const QString file = dir.filePath("labels.ondvprt");
        // Labels are not checked, the third line need not be a date, and a line with an empty
        // label still carries a value. The five values go to the amperometry fields in file order.
        write_all(file,
                  "Ondravela\nAmperometry\nnot a date\nfirst:0.25\nsecond:20\nthird:2\n:3\nWait time(s):4.5\n");
        load(file);
        QCOMPARE(selector()->currentIndex(), 3);
        QCOMPARE(value("ampero_potential"), 0.25);
        QCOMPARE(value("ampero_duration"), 20.0);
        QCOMPARE(value("ampero_duration_2"), 2.0);
        QCOMPARE(get<QComboBox>("ampero_current_range")->currentIndex(), 3);
        QCOMPARE(value("ampero_quiet_time"), 4.5);
    }

    void read_forms_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<double>("expected");
        // These lines fill the first four CV values, so each row's extra lines reach the field
        // that row tests.
        const QByteArray cv = "Ondravela\nCyclic Voltammetry\nDate,x\nE start(V):0\nE vertex lower(V):-0.6\n"
                              "E vertex upper(V):0.6\nScan rate(V/s):0.05\n";
        // 7.9 loads as 7, because the wait time is taken as a whole number.
        QTest::newRow("CV wait time truncated")
            << cv + "Number of scans:1\nSingle plot:False\nCurrent range:0\nWait time(s):7.9\n" << "cv_quiet_time"
            << 7.0;
        // 2.7 does not load as a count, and the box shows 1.
        QTest::newRow("scans not an integer")
            << cv + "Number of scans:2.7\n" << "cv_number_of_scans" << 1.0;
        // Only the exact word True ticks a box. "true" leaves it unticked.
        QTest::newRow("check true only as True")
            << cv + "Number of scans:2\nSingle plot:true\n" << "cv_single_plot" << 0.0;
        QTest::newRow("check True")
            << cv + "Number of scans:2\nSingle plot:True\n" << "cv_single_plot" << 1.0;
        // "1" is not True either. The EIS box, ticked at start, ends unticked.
        QTest::newRow("check 1 is not True")
            << QByteArray("Ondravela\nElectrochemical Impedance Spectroscopy\nDate,x\nStart frequency:1\n"
                          "Final frequency:1\nNumber of frequencies:1\nFrequency distribution:Logarithmic\n"
                          "VAC(mV):1\nVDC(mV):1\nvs OCP:1\n")
            << "eis_ocp_checkbox" << 0.0;
        // Distribution names are case sensitive, and an unknown one selects index 1, Linear.
        QTest::newRow("unknown distribution is linear")
            << QByteArray("Ondravela\nElectrochemical Impedance Spectroscopy\nDate,x\nStart frequency:1\n"
                          "Final frequency:1\nNumber of frequencies:1\nFrequency distribution:logarithmic\n")
            << "freq_distribution" << 1.0;
        // Potentiometry's wait time reads 1.5 as 0, while 15 loads as given.
        QTest::newRow("potentiometry wait is an integer")
            << QByteArray("Ondravela\nPotentiometry\nDate,x\nDuration (s):30\nSampling rate(SPS):10\nWait time(s):1.5\n")
            << "pot_quiet_time" << 0.0;
        QTest::newRow("potentiometry wait integer")
            << QByteArray("Ondravela\nPotentiometry\nDate,x\nDuration (s):30\nSampling rate(SPS):10\nWait time(s):15\n")
            << "pot_quiet_time" << 15.0;
        // An empty value reads as 0, which the field's minimum raises to 1.
        QTest::newRow("empty value is 0, clamped")
            << QByteArray("Ondravela\nPotentiometry\nDate,x\nDuration (s):\n") << "pot_duration" << 1.0;
        // CR LF line ends are accepted, and 45.5 is read without the carriage return.
        QTest::newRow("CR LF")
            << QByteArray("Ondravela\r\nPotentiometry\r\nDate,x\r\nDuration (s):45.5\r\n") << "pot_duration" << 45.5;
    }
    void read_forms()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, widget);
        QFETCH(double, expected);
        const QString file = dir.filePath("forms.ondvprt");
        write_all(file, content);
        get<QCheckBox>("cv_single_plot")->setChecked(true);  // so that "unchecked" is a change
        load(file);
        QWidget* target = window->findChild<QWidget*>(widget);
        QVERIFY(target);
        // The target is read according to its widget type, with a check box as 1 or 0, so one
        // double column covers every row.
        double actual = 0;
        if (auto* d = qobject_cast<QDoubleSpinBox*>(target))
            actual = d->value();
        else if (auto* s = qobject_cast<QSpinBox*>(target))
            actual = s->value();
        else if (auto* c = qobject_cast<QComboBox*>(target))
            actual = c->currentIndex();
        else if (auto* b = qobject_cast<QCheckBox*>(target))
            actual = b->isChecked() ? 1 : 0;
        QCOMPARE(actual, expected);
    }

    // A line without ':' or an early end stops the reading; what came before stays.
    void malformed_lines_stop_the_reading_data()
    {
        QTest::addColumn<QByteArray>("content");
        // values_read counts how many of the five amperometry values came from the file before
        // reading stopped.
        QTest::addColumn<int>("values_read");
        const QByteArray head = "Ondravela\nAmperometry\nDate,2026-01-01 00:00:00\n";
        // The third value has no colon, so only the first two load.
        QTest::newRow("no colon") << head + "E DC(V):0.25\nt run(s):20\nt interval(s) 2\nCurrent range:3\n" << 2;
        // A blank line after the first value stops reading there.
        QTest::newRow("blank line") << head + "E DC(V):0.25\n\nt interval(s):2\n" << 1;
        // A file that ends without a line end still gives its last value.
        QTest::newRow("ends after two values") << head + "E DC(V):0.25\nt run(s):20" << 2;
        QTest::newRow("ends after the date") << head << 0;
        // Without even a date line no value loads, yet the title still switches the page to
        // amperometry.
        QTest::newRow("ends without a date") << QByteArray("Ondravela\nAmperometry") << 0;
        QTest::newRow("all five") << head + "E DC(V):0.25\nt run(s):20\nt interval(s):2\nCurrent range:3\nWait:4" << 5;
    }
    void malformed_lines_stop_the_reading()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, values_read);
        const QString file = dir.filePath("malformed.ondvprt");
        write_all(file, content);
        load(file);
        QCOMPARE(selector()->currentIndex(), 3);
        // The values in file order, next to the fresh window's values that unread fields keep.
        const QList<double> loaded{0.25, 20, 2, 3, 4};
        const QList<double> defaults{0.5, 10, 0.1, 0, 0};
        const QList<double> now{value("ampero_potential"), value("ampero_duration"), value("ampero_duration_2"),
                                double(get<QComboBox>("ampero_current_range")->currentIndex()),
                                value("ampero_quiet_time")};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(now[i], i < values_read ? loaded[i] : defaults[i]);
    }

    void load_runs_the_interlocks_in_file_order()
    {
        const QString file = dir.filePath("order.ondvprt");
        // The lower vertex arrives while the upper one still holds 0.6 V.
        write_all(file, "Ondravela\nCyclic Voltammetry\nDate,x\nE start(V):0.9\nE vertex lower(V):0.8\n"
                        "E vertex upper(V):1.2\n");
        // Each value runs the rules as it is set, in file order. E start 0.9 is clamped to the
        // default upper vertex of 0.6, the lower vertex 0.8 is also clamped to 0.6, and the later
        // upper vertex of 1.2 moves neither of them back.
        load(file);
        QCOMPARE(value("cv_init_voltage"), 0.6);
        QCOMPARE(value("cv_neg_voltage"), 0.6);
        QCOMPARE(value("cv_pos_voltage"), 1.2);

        // "vs OCP" from a file leaves the OCP time enabled.
        write_all(file, "Ondravela\nElectrochemical Impedance Spectroscopy\nDate,x\nStart frequency:1\n"
                        "Final frequency:1\nNumber of frequencies:1\nFrequency distribution:Linear\nVAC(mV):1\n"
                        "VDC(mV):1\nvs OCP:False\nOCP time:5\nMode:2\nWait time(s):1");
        // "vs OCP:False" is applied without a click, so the OCP time stays enabled and still loads
        // its 5 s.
        load(file);
        QVERIFY(!get<QCheckBox>("eis_ocp_checkbox")->isChecked());
        QVERIFY(get<QWidget>("eis_ocp_time")->isEnabled());
        QCOMPARE(value("eis_ocp_time"), 5.0);
        QCOMPARE(get<QComboBox>("eis_mode")->currentIndex(), 2);
    }

    void cancelled_save_empties_the_start_folder()
    {
        {
            ondv_test::dialog_script script;  // answers every dialog with a cancel
            get<QAbstractButton>("save_protocol")->click();
            QCOMPARE(script.asked.size(), 1);
        }
        // A cancelled save clears protocols_dir. The next save then proposes "/" plus the stem,
        // and the open dialog proposes an empty folder.
        QCOMPARE(protocols_dir, QString());
        QCOMPARE(save(QString()).value(0).text, QString("/eis"));
        QCOMPARE(load(QString()).value(0).text, QString());
        selector()->setCurrentIndex(3);
        QCOMPARE(save(QString()).value(0).text, QString("/amperometry"));
    }

    void failed_save_is_reported()
    {
        selector()->setCurrentIndex(0);
        const QString file = dir.filePath("missing-folder/eis.ondvprt");
        // Saving into a folder that does not exist brings a second, critical dialog whose text
        // ends with the path, and no file is written.
        const QList<dialogs::request> asked = save(file);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(1).what, dialogs::kind::critical);
        QCOMPARE(asked.at(1).title, QString("Error"));
        QVERIFY(asked.at(1).text.endsWith(file));
        QVERIFY(!QFileInfo::exists(file));
        // A good path asks nothing more than its file name.
        QCOMPARE(save(dir.filePath("eis.ondvprt")).size(), 1);
    }

    void cancelled_load_changes_nothing()
    {
        // Page 5 has no protocol, yet the load button still opens the dialog. The cancelled answer
        // leaves the page, the values and the folder unchanged.
        selector()->setCurrentIndex(5);
        const QString before = page_state();
        const QString start = protocols_dir;
        QCOMPARE(load(QString()).size(), 1);
        QCOMPARE(selector()->currentIndex(), 5);
        QCOMPARE(page_state(), before);
        QCOMPARE(protocols_dir, start);
    }

    void path_without_slash_is_taken_whole()
    {
        const QString old_current = QDir::currentPath();
        // The current directory is moved into the temporary folder so the bare relative name is
        // written there. It is restored before any check can end the test early.
        QDir::setCurrent(dir.path());
        save("bare.ondvprt");
        QDir::setCurrent(old_current);
        // With no slash in the path, the whole path becomes the remembered folder.
        QCOMPARE(protocols_dir, QString("bare.ondvprt"));
        QVERIFY(QFile::exists(dir.filePath("bare.ondvprt")));
    }
};

ONDV_TEST_MAIN(tst_protocol_file)
#include "tst_protocol_file.moc"
