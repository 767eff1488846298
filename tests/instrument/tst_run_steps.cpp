/*
 * Drives the main window through run_test::fixture against an emulated instrument and checks each
 * stage of a run. It covers the start frame each technique page builds and the records, tree items
 * and timers a start sets up. It also covers refused runs, live points shown in the units picked
 * in the plot boxes, which reply codes a running technique accepts, and both ways a run ends.
 * Techniques are picked by index: 0 EIS, 1 CV, 2 DPV, 3 amperometry, 4 LIA potential mode, 5 LIA
 * current mode, 6 potentiometry, 7 switch mode. Each test calls connect() before start(), feeds
 * reply frames from make_reply_frame through inject, and reads the command frames the emulator
 * recorded. Checks such as eis_records.size() == 1 after one start expect every fixture to begin
 * with empty record lists and a fresh session.
 */
#include "run_test_support.h"

#include <QIcon>

#include <cmath>
#include <functional>

#include "common/real_dialogs.h"
#include "instrument/run_frames.h"

// Run start, live data and run end of the main window against the emulated
// instrument, with the reply frames written by the test: the start frames the
// pages produce, the run state and timers, the units of live points, which
// replies a run takes, and both ways a run ends.
class tst_run_steps : public QObject {
    Q_OBJECT
private slots:
    void start_frames_from_the_pages_data();
    void start_frames_from_the_pages();
    void eis_start_state();
    void timed_start_state_data();
    void timed_start_state();
    void switch_mode_length_comes_from_its_own_page();
    void run_clock_counts_down_and_stops();
    void run_shorter_than_a_second();
    void lia_current_mode_starts_nothing();
    void runs_that_measure_nothing_are_refused_data();
    void runs_that_measure_nothing_are_refused();
    void refusal_in_a_real_message_box();
    void live_points_in_shown_units_data();
    void live_points_in_shown_units();
    void unit_change_during_a_run();
    void eis_results_line();
    void replies_only_for_the_running_technique_data();
    void replies_only_for_the_running_technique();
    void eis_sweep_of_one_frequency();
    void cv_new_scan_rule();
    void user_stop_mid_run();
    void instrument_end_recentres_data();
    void instrument_end_recentres();
    void progress_at_the_run_end_data();
    void progress_at_the_run_end();
    void results_line_is_never_selected();
    void results_line_once_per_redraw_tick();
    void no_log_line_per_frame();
};

namespace {

using setup_fn = std::function<void(run_test::fixture&)>;

// Accepts hex written with spaces between the bytes, so the long frame tables stay readable; the
// spaces are stripped before fromHex.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Renders an icon at 65x65 so two icons can be compared as images; 65x65 is also the icon size
// expected on the start button.
QImage icon_image(const QIcon& icon) { return icon.pixmap(QSize(65, 65)).toImage(); }
// Loads an icon from the Qt resource path and renders it the same way, so it can be compared with
// the button's current icon.
QImage resource_icon(const char* path) { return icon_image(QIcon(QString::fromLatin1(path))); }

// qobject_cast yields null when the plottable at that index is not a QCPCurve, so callers can
// QVERIFY the result before they use it.
QCPCurve* only_curve(QCustomPlot* plot, int index = 0) { return qobject_cast<QCPCurve*>(plot->plottable(index)); }

// constEnd() - 1 needs at least one point in the curve; callers check the data size first.
const QCPCurveData& last_point(const QCPCurve* curve) { return *(curve->data()->constEnd() - 1); }

// Filled only while collect_debug_lines is installed as the message handler, and cleared before
// each burst in no_log_line_per_frame.
QStringList debug_lines;
// Counts only QtDebugMsg messages and does not pass anything on to the previous handler, so debug
// output is swallowed while it is installed.
void collect_debug_lines(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg)
        debug_lines.append(text);
}


}  // namespace

// The metatype declaration lets a std::function be stored in a QTest data column and read back
// with QFETCH.
Q_DECLARE_METATYPE(setup_fn)

void tst_run_steps::start_frames_from_the_pages_data()
{
    // Columns: the technique index, a setup run on the pages before Start, the start frame the
    // emulator must receive, and the plot tab the window must switch to.
    QTest::addColumn<int>("technique");
    QTest::addColumn<setup_fn>("setup");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("tab");

    // Used by rows that keep the page defaults.
    const setup_fn none = [](run_test::fixture&) {};
    // The EIS start frame with the page defaults. The next two rows copy it and replace only the
    // bytes one setting owns, so any other byte that changes makes the comparison fail.
    const QByteArray eis = hex("0A 00 00 00 00 00 50 C3 47 00 00 20 41 00 00 24 42 00 00 48 42 00 00 00 00 00 00 80 3F "
                               "00 00 80 43 00 00 40 40 00 00 00 00");
    QTest::newRow("EIS") << 0 << none << eis << 0;
    // Unticking vs OCP must zero the four bytes from offset 33 and nothing else.
    QByteArray no_ocp = eis;
    no_ocp.replace(33, 4, QByteArray(4, '\0'));
    QTest::newRow("EIS, vs OCP unticked")
        << 0 << setup_fn([](run_test::fixture& f) { f.check("eis_ocp_checkbox")->setChecked(false); }) << no_ocp << 0;
    // Choosing mode index 3 must rewrite the eight bytes from offset 25 and leave the rest
    // unchanged.
    QByteArray fastest = eis;
    fastest.replace(25, 8, hex("00 00 40 40 00 00 40 42"));
    QTest::newRow("EIS, Fastest")
        << 0 << setup_fn([](run_test::fixture& f) { f.combo("eis_mode")->setCurrentIndex(3); }) << fastest << 0;
    // The first byte of each start frame is the run command that timed_start_state checks (0x14 is
    // 20 for CV). CV and DPV both draw on tab 1.
    QTest::newRow("CV") << 1 << none
                        << hex("14 00 00 80 3F 00 00 16 C4 00 00 16 44 00 00 16 C4 00 00 48 42 00 00 00 00 00 00 80 3F "
                               "00 00 00 00 00 00 00 00 00 00 00 00")
                        << 1;
    QTest::newRow("DPV") << 2 << none
                         << hex("1E 00 00 80 3F 00 00 7A C4 00 00 7A 44 00 00 20 41 00 00 20 41 00 00 C8 42 00 00 48 "
                                "43 00 00 00 00 00 00 00 00 00 00 00 00")
                         << 1;
    // Amperometry and switch mode share tab 2; LIA and potentiometry share tab 3.
    QTest::newRow("amperometry")
        << 3 << none
        << hex("28 00 00 00 00 00 00 FA 43 00 00 C8 42 00 40 1C 46 00 00 00 00 00 00 00 00 00 00 FA 43 00 00 00 00 00 "
               "00 00 00 00 00 00 00")
        << 2;
    QTest::newRow("LIA, potential mode")
        << 4 << none
        << hex("32 00 00 00 00 00 00 00 00 00 00 C8 42 00 40 1C 46 00 00 7A 44 00 00 C8 42 00 00 00 00 00 00 00 00 00 "
               "00 00 00 00 00 00 00")
        << 3;
    QTest::newRow("potentiometry")
        << 6 << none
        << hex("3C 00 00 80 3F 00 00 20 41 00 60 EA 46 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
               "00 00 00 00 00 00 00")
        << 3;
    // Compared with the previous row, gain index 2 changes only the four bytes from offset 13.
    QTest::newRow("potentiometry, 16x")
        << 6 << setup_fn([](run_test::fixture& f) { f.combo("pot_gain")->setCurrentIndex(2); })
        << hex("3C 00 00 80 3F 00 00 20 41 00 60 EA 46 00 00 80 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
               "00 00 00 00 00 00 00")
        << 3;
    QTest::newRow("switch mode")
        << 7 << none
        << hex("46 00 00 00 00 00 00 80 3F 00 00 00 00 00 00 C8 42 00 40 1C 46 00 00 00 00 00 00 C8 42 00 40 1C 46 00 "
               "00 00 00 00 00 00 00")
        << 2;
    // Compared with the previous switch-mode row, gain index 2 changes only the four bytes from
    // offset 9.
    QTest::newRow("switch mode, 16x")
        << 7 << setup_fn([](run_test::fixture& f) { f.combo("switch_potential_gain")->setCurrentIndex(2); })
        << hex("46 00 00 00 00 00 00 80 3F 00 00 00 40 00 00 C8 42 00 40 1C 46 00 00 00 00 00 00 C8 42 00 40 1C 46 00 "
               "00 00 00 00 00 00 00")
        << 2;
}

// One Start must send exactly one frame, switch the plot tab, start a 100 ms redraw timer and show
// the stop icon. A second press must stop the run instead of starting another.
void tst_run_steps::start_frames_from_the_pages()
{
    QFETCH(int, technique);
    QFETCH(setup_fn, setup);
    QFETCH(QByteArray, expected);
    QFETCH(int, tab);

    run_test::fixture f;
    QVERIFY(f.connect());
    setup(f);
    f.start(technique);
    // The start button is checkable; while it stays checked, a run is in progress.
    QVERIFY(f.start_button()->isChecked());
    QVERIFY(f.emu->wait_for_frames(1));
    QCOMPARE(f.emu->command_frames().size(), 1);
    // Both sides are compared as spaced hex, so a failure prints the two frames byte by byte.
    QCOMPARE(f.emu->command_frames().at(0).toHex(' '), expected.toHex(' '));
    QCOMPARE(f.plot_tab(), tab);
    QVERIFY(session.redraw_timer->isActive());
    QCOMPARE(session.redraw_timer->interval(), 100);
    QCOMPARE(icon_image(f.start_button()->icon()), resource_icon(":/new/prefix1/stop.png"));

    // Pressed again: the stop frame, never a second run.
    f.start_button()->click();
    QVERIFY(!f.start_button()->isChecked());
    // Waits until the emulator has seen the stop code; the stop frame is 41 bytes of 0xff, the
    // same length as a start frame.
    QVERIFY(f.emu->wait_for_command(command_code::stop));
    QCOMPARE(f.emu->command_frames().size(), 2);
    QCOMPARE(f.emu->command_frames().at(1), QByteArray(41, '\xff'));
}

// EIS has no countdown: the run timer stays off and progress follows the frequency points instead.
void tst_run_steps::eis_start_state()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    f.start(0);
    QCOMPARE(f.remaining(), QString("00:00:00"));
    QCOMPARE(f.progress(), 0);
    QVERIFY(!session.run_timer->isActive());
    QCOMPARE(session.run_command, 10);
    QCOMPARE(session.run_kind, 10);
    QCOMPARE(session.freq_pos, 0);
    // The sweep list must equal what sweep_frequencies gives for the EIS page's default values.
    QCOMPARE(session.freq_list, sweep_frequencies(100000, 10, 41, 0));

    // The record is made at Start, before any point arrives: it starts unsaved, with no
    // frequencies, and its date must parse in the given format.
    QCOMPARE(eis_records.size(), 1);
    const eis_record& r = eis_records.at(0);
    QCOMPARE(r.name, QString("Experiment"));
    QCOMPARE(r.amp, 50.0);
    QCOMPARE(r.bias, 0.0);
    QVERIFY(!r.saved);
    QVERIFY(r.frequency.isEmpty());
    QCOMPARE(QDateTime::fromString(r.date, "yyyy-MM-dd hh:mm:ss").isValid(), true);
    // Each EIS record carries three curves, one on each EIS plot, all drawn with the first palette
    // colour and named after the record.
    QVERIFY(r.nyquist_curve && r.magnitude_curve && r.phase_curve);
    QCOMPARE(r.nyquist_curve->parentPlot(), f.plot("plot_eis"));
    QCOMPARE(r.magnitude_curve->parentPlot(), f.plot("plot_amp"));
    QCOMPARE(r.phase_curve->parentPlot(), f.plot("plot_phase"));
    for (const QCPCurve* c : {r.nyquist_curve, r.magnitude_curve, r.phase_curve}) {
        QCOMPARE(c->pen().color(), QColor("#0000ff"));
        QCOMPARE(c->name(), QString("Experiment"));
    }
    QCOMPARE(eis_curve_count, 1);

    // Italic text on the tree item goes with an unsaved record; user_stop_mid_run checks the same
    // pairing after an autosave.
    QVERIFY(!eis_root_item->isHidden());
    QVERIFY(eis_root_item->isExpanded());
    QCOMPARE(eis_root_item->childCount(), 1);
    QTreeWidgetItem* item = r.item;
    QCOMPARE(item->parent(), eis_root_item);
    QCOMPARE(item->text(0), QString("Experiment"));
    QVERIFY(run_test::is_italic(item));
    QCOMPARE(item->checkState(0), Qt::Checked);
    QVERIFY(item->flags() & Qt::ItemIsEditable);
    // The item's UserRole data holds a style sheet that paints its check indicator in the curve
    // colour.
    QCOMPARE(item->data(0, Qt::UserRole).toString(),
             QString("QTreeView::indicator:checked { background-color: #0000ff; border: 2px solid #0000ff; "
                     "}QTreeView::indicator:unchecked { background-color: #ffffff;  border: 2px solid #0000ff;}"));

    // The next run: the next name and the next colour.
    f.start_button()->click();
    // The click stops the first run, so this Start begins a second one. It gets the _1 suffix and
    // the next palette colour, and it is still unsaved.
    f.start(0);
    QCOMPARE(eis_records.size(), 2);
    QCOMPARE(eis_records.at(1).name, QString("Experiment_1"));
    QCOMPARE(eis_records.at(1).item->text(0), QString("Experiment_1"));
    QCOMPARE(eis_records.at(1).nyquist_curve->pen().color(), QColor("#ff0000"));
    QVERIFY(run_test::is_italic(eis_records.at(1).item));
}

void tst_run_steps::timed_start_state_data()
{
    // Columns: technique, the expected run command and run kind, the run length in whole seconds,
    // the countdown text, and the tree branch the experiment goes under.
    QTest::addColumn<int>("technique");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("branch");

    QTest::newRow("CV") << 1 << 20 << 20 << 49 << "-00:00:49" << "Voltammetry";
    QTest::newRow("DPV") << 2 << 30 << 30 << 41 << "-00:00:41" << "Voltammetry";
    QTest::newRow("amperometry") << 3 << 40 << 40 << 10 << "-00:00:10" << "Amperometry";
    QTest::newRow("LIA") << 4 << 50 << 50 << 10 << "-00:00:10" << "Potentiometry";
    // The command and the kind can differ: potentiometry runs with command 60 but kind 50, the
    // same kind as LIA; switch mode uses command 70 with kind 40, the kind of amperometry.
    QTest::newRow("potentiometry") << 6 << 60 << 50 << 31 << "-00:00:31" << "Potentiometry";
    QTest::newRow("switch mode") << 7 << 70 << 40 << 20 << "-00:00:20" << "Amperometry";
}

// A timed start must reset elapsed_seconds, show the full length as a negative countdown, and
// start a one-second run timer next to the redraw timer.
void tst_run_steps::timed_start_state()
{
    QFETCH(int, technique);
    QFETCH(int, command);
    QFETCH(int, kind);
    QFETCH(int, seconds);
    QFETCH(QString, label);
    QFETCH(QString, branch);

    run_test::fixture f;
    QVERIFY(f.connect());
    session.elapsed_seconds = 17;  // whatever a previous run left
    f.start(technique);
    QCOMPARE(session.run_command, command);
    QCOMPARE(session.run_kind, kind);
    QCOMPARE(session.run_seconds, seconds);
    QCOMPARE(session.elapsed_seconds, 0);
    QCOMPARE(f.remaining(), label);
    QCOMPARE(f.progress(), 0);
    QVERIFY(session.run_timer->isActive());
    QCOMPARE(session.run_timer->interval(), 1000);
    QVERIFY(session.redraw_timer->isActive());

    // Picks the tree root for the row's branch name; every branch other than the first two falls
    // to potentiometry.
    QTreeWidgetItem* root = branch == "Voltammetry"     ? voltammetry_root_item
                            : branch == "Amperometry"   ? amperometry_root_item
                                                        : potentiometry_root_item;
    QCOMPARE(root->text(0), branch);
    QVERIFY(!root->isHidden());
    QCOMPARE(root->childCount(), 1);
    QCOMPARE(root->child(0)->text(0), QString("Experiment"));
    QVERIFY(run_test::is_italic(root->child(0)));
    QCOMPARE(root->child(0)->checkState(0), Qt::Checked);
    // Switch mode leaves the branches' expansion alone.
    QCOMPARE(root->isExpanded(), technique != 7);

    // Switch mode makes one amperometry and one potentiometry record. The potential curve sits on
    // the ampero plot's right axis, which is shown for this mode.
    if (technique == 7) {
        QCOMPARE(ampero_records.size(), 1);
        QCOMPARE(potentio_records.size(), 1);
        QCOMPARE(ampero_records.at(0).bias, 10.0);
        QCOMPARE(potentio_records.at(0).name, QString("Experiment"));
        QCOMPARE(potentio_records.at(0).is_potentiometry, 1);
        QVERIFY(potentio_records.at(0).ampero_curve);
        QCOMPARE(potentio_records.at(0).ampero_curve->valueAxis(), f.plot("plot_ampero")->yAxis2);
        QCOMPARE(potentio_records.at(0).item->parent(), potentiometry_root_item);
        QVERIFY(secondary_axis_shown);
    }
    // LIA is stored as a potentiometry record flagged 0, with no right-axis curve, and keeps the
    // LIA frequency from its page.
    if (technique == 4) {
        QCOMPARE(potentio_records.at(0).is_potentiometry, 0);
        QCOMPARE(potentio_records.at(0).ampero_curve, nullptr);
        QCOMPARE(potentio_records.at(0).lia_frequency, 1000.0);
    }
    // Potentiometry also gets a curve on the ampero plot's right axis, but with that axis hidden
    // the curve is invisible and left out of the legend.
    if (technique == 6) {
        QCOMPARE(potentio_records.at(0).is_potentiometry, 1);
        const QCPCurve* right = potentio_records.at(0).ampero_curve;
        QVERIFY(right);
        QCOMPARE(right->valueAxis(), f.plot("plot_ampero")->yAxis2);
        QCOMPARE(right->name(), QString("Experiment"));
        // The right axis is hidden, and so is the curve on it.
        QVERIFY(!secondary_axis_shown);
        QVERIFY(!right->visible());
        QVERIFY(!f.plot("plot_ampero")->legend->hasItemWithPlottable(right));
    }
    if (technique == 1) {
        QCOMPARE(cv_scan_count, 1);
        QCOMPARE(cv_run_record_count, 1);
        QCOMPARE(cv_records.at(0).upper_potential, 600.0);
        QCOMPARE(cv_records.at(0).scan_rate, 50.0);
        QVERIFY(cv_records.at(0).show_filtered);
    }
    if (technique == 2) {
        // The step period is compared with a tolerance of 1e-12, since it is a computed double and
        // may not be exactly 200.
        ONDV_COMPARE_FUZZY(dpv_records.at(0).step_period, 200.0, 1e-12);
        QCOMPARE(dpv_records.at(0).scan_rate, 0.05);
    }
}

// The amperometry page is given 100 s and 7 s so that a length taken from it could not match the
// 12 s expected from the switch page.
void tst_run_steps::switch_mode_length_comes_from_its_own_page()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    f.number("ampero_duration")->setValue(100);
    f.number("ampero_quiet_time")->setValue(7);
    f.number("switch_quiet_time")->setValue(5);
    f.whole("switch_repeat")->setValue(3);
    f.number("switch_current_duration")->setValue(2);
    f.number("switch_potential_duration")->setValue(0.5);
    f.start(7);
    QCOMPARE(session.run_seconds, 12);
    QCOMPARE(f.remaining(), QString("-00:00:12"));
}

// With a 2 s run, each update_exp_time call counts one second. The first gives 1 of 2, so 50 %
// with -00:00:01 left; the second reaches 100 % and stops the run timer, while the run and the
// redraw timer go on.
void tst_run_steps::run_clock_counts_down_and_stops()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    f.number("ampero_duration")->setValue(2);
    f.start(3);
    QCOMPARE(session.run_seconds, 2);
    QVERIFY(f.invoke("update_exp_time"));
    QCOMPARE(f.progress(), 50);
    QCOMPARE(f.remaining(), QString("-00:00:01"));
    QVERIFY(session.run_timer->isActive());
    QVERIFY(f.invoke("update_exp_time"));
    QCOMPARE(f.progress(), 100);
    QCOMPARE(f.remaining(), QString("-00:00:00"));
    QVERIFY(!session.run_timer->isActive());
    // The run itself goes on until it is stopped or ends.
    QVERIFY(f.start_button()->isChecked());
    QVERIFY(session.redraw_timer->isActive());
    // A late tick shows neither more than 100 nor a negative time.
    QVERIFY(f.invoke("update_exp_time"));
    QCOMPARE(f.progress(), 100);
    QCOMPARE(f.remaining(), QString("-00:00:00"));
}

// A 0.5 s length becomes run_seconds 0. The first tick still shows 100 %, stops the timer and
// counts elapsed_seconds up to 1.
void tst_run_steps::run_shorter_than_a_second()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    f.number("ampero_duration")->setValue(0.5);
    f.start(3);
    QCOMPARE(session.run_seconds, 0);
    QCOMPARE(f.remaining(), QString("-00:00:00"));
    QVERIFY(f.invoke("update_exp_time"));
    QCOMPARE(f.progress(), 100);
    QCOMPARE(f.remaining(), QString("-00:00:00"));
    QVERIFY(!session.run_timer->isActive());
    QCOMPARE(session.elapsed_seconds, 1);
}

// Current-mode LIA is refused on every attempt. Each refusal warns through the fixture's dialogs,
// writes nothing to the port, starts no timer, makes no record and restores the start icon at
// 65x65.
void tst_run_steps::lia_current_mode_starts_nothing()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    for (int attempt = 0; attempt < 2; ++attempt) {
        f.start(5);
        QVERIFY(!f.start_button()->isChecked());
        QCOMPARE(session.serial_port->bytesToWrite(), 0);
        QCOMPARE(icon_image(f.start_button()->icon()), resource_icon(":/new/prefix1/start_2.png"));
        QCOMPARE(f.start_button()->iconSize(), QSize(65, 65));
        QVERIFY(!session.run_timer->isActive());
        QVERIFY(!session.redraw_timer->isActive());
        QCOMPARE(session.run_command, 0);
        QVERIFY(potentio_records.isEmpty());
        // The user reads why.
        QCOMPARE(f.dialogs.asked.size(), attempt + 1);
        QCOMPARE(f.dialogs.asked.last().what, dialogs::kind::warning);
        QVERIFY(f.dialogs.asked.last().text.contains("LIA (Potential Mode)"));
    }
    // Nothing reached the instrument: the next run's start frame is the first frame.
    f.start(3);
    QVERIFY(f.emu->wait_for_frames(1));
    QCOMPARE(static_cast<unsigned char>(f.emu->command_frames().at(0).at(0)), command_code::ampero);
}

// A run whose page gives it nothing to measure is refused at Start with the
// reason: nothing reaches the instrument, no experiment is made and the
// button is ready for the next start.
void tst_run_steps::runs_that_measure_nothing_are_refused_data()
{
    QTest::addColumn<int>("technique");
    QTest::addColumn<setup_fn>("setup");
    QTest::addColumn<QString>("reason");

    // The reasons are matched as substrings, so the potentials and times in them must appear with
    // exactly three decimals.
    QTest::newRow("CV of no width") << 1 << setup_fn([](run_test::fixture& f) {
        f.number("cv_pos_voltage")->setValue(0.25);
        f.number("cv_neg_voltage")->setValue(0.25);
        f.number("cv_init_voltage")->setValue(0.25);
    }) << "E start, E vertex lower and E vertex upper are all 0.250 V";
    QTest::newRow("DPV of no width") << 2 << setup_fn([](run_test::fixture& f) {
        f.number("dpv_start")->setValue(0.4);
        f.number("dpv_end")->setValue(0.4);
    }) << "E start and E end are both 0.400 V";
    QTest::newRow("LIA shorter than its interval") << 4 << setup_fn([](run_test::fixture& f) {
        f.number("lia_run")->setValue(1.0);
        f.number("lia_interval")->setValue(2.0);
    }) << "t interval (2.000 s) is longer than t run (1.000 s)";
    // Only the current half of switch mode is made too short; the refusal text names that half.
    QTest::newRow("switch mode's current half shorter than its interval") << 7 << setup_fn([](run_test::fixture& f) {
        f.number("switch_current_duration")->setValue(0.5);
        f.number("switch_current_interval")->setValue(1.0);
    }) << "Current Mode: t interval (1.000 s) is longer than t run (0.500 s)";
}

void tst_run_steps::runs_that_measure_nothing_are_refused()
{
    QFETCH(int, technique);
    QFETCH(setup_fn, setup);
    QFETCH(QString, reason);
    run_test::fixture f;
    QVERIFY(f.connect());
    f.combo("protocol_box")->setCurrentIndex(technique);
    setup(f);
    f.start(technique);
    QVERIFY(!f.start_button()->isChecked());
    QCOMPARE(icon_image(f.start_button()->icon()), resource_icon(":/new/prefix1/start_2.png"));
    QCOMPARE(session.serial_port->bytesToWrite(), 0);
    QVERIFY(!session.redraw_timer->isActive());
    QVERIFY(!session.run_timer->isActive());
    QCOMPARE(session.run_command, 0);
    // No record list may gain an entry from a refused start.
    QVERIFY(cv_records.isEmpty() && dpv_records.isEmpty() && potentio_records.isEmpty() && ampero_records.isEmpty());
    QCOMPARE(f.dialogs.asked.size(), 1);
    QCOMPARE(f.dialogs.asked.first().what, dialogs::kind::warning);
    // On failure, QVERIFY2 prints the full warning text, so a changed wording can be seen at once.
    QVERIFY2(f.dialogs.asked.first().text.contains(reason), qPrintable(f.dialogs.asked.first().text));
    // The next start, with the page set right, runs.
    f.start(3);
    QVERIFY(f.emu->wait_for_frames(1));
    QCOMPARE(static_cast<unsigned char>(f.emu->command_frames().at(0).at(0)), command_code::ampero);
}

// An empty responder lets the warning appear as a real modal message box, which the modal_answerer
// closes with one OK step. The block ends the answerer before the button and the port are checked.
void tst_run_steps::refusal_in_a_real_message_box()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    dialogs::set_responder({});
    {
        ondv_test::modal_answerer answerer({ondv_test::ok_step()});
        f.start(5);
        QCOMPARE(answerer.titles(), QStringList{"Warning"});
        QVERIFY2(answerer.texts().value(0).contains("\"LIA (Potential Mode)\""), qPrintable(answerer.texts().value(0)));
        QVERIFY2(answerer.faults().isEmpty(), qPrintable(answerer.faults().join(u'\n')));
    }
    QVERIFY(!f.start_button()->isChecked());
    QCOMPARE(session.serial_port->bytesToWrite(), 0);
}

// Columns: technique, the unit choices made before Start, one reply frame, the plot it must land
// on, the expected point in shown units, and the expected results line (empty means the line is
// not checked).
void tst_run_steps::live_points_in_shown_units_data()
{
    QTest::addColumn<int>("technique");
    QTest::addColumn<setup_fn>("units");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("plot");
    QTest::addColumn<double>("key");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("line");

    // The double taken from the float 0.0123f carries the same rounding as the value in the frame,
    // which the 1e-12 tolerance below depends on.
    const double current = 0.0123f;
    // The record holds mA and ms. Seconds turn 1500 ms into 1.5, and uA turn 0.0123 mA into 12.3
    // (times 1e3).
    QTest::newRow("amperometry in s and uA")
        << 3 << setup_fn([](run_test::fixture& f) {
               f.combo("ampero_x_unit")->setCurrentIndex(1);
               f.combo("ampero_y_unit")->setCurrentIndex(2);
           })
        << make_reply_frame(40, 0.0123f, 1500.0f) << "plot_ampero" << 1.5 << current * 1e3
        << QString::fromUtf8("Current = 12.300000 \u03bcA \u2502 Time = 1.500 s");
    QTest::newRow("amperometry in the units shown at start")
        << 3 << setup_fn([](run_test::fixture&) {}) << make_reply_frame(40, 0.0123f, 1500.0f) << "plot_ampero"
        << 1.5 << current << QString::fromUtf8("Current = 0.012300 mA \u2502 Time = 1.500 s");
    // In A the current is 0.0123 × 1e-3, about 1.23e-5; the results line prints six decimals,
    // 0.000012.
    QTest::newRow("amperometry in ms and A")
        << 3 << setup_fn([](run_test::fixture& f) {
               f.combo("ampero_x_unit")->setCurrentIndex(0);
               f.combo("ampero_y_unit")->setCurrentIndex(4);
           })
        << make_reply_frame(40, 0.0123f, 1500.0f) << "plot_ampero" << 1500.0 << current * 1e-3
        << QString::fromUtf8("Current = 0.000012 A \u2502 Time = 1500.000 ms");
    // CV potentials arrive as 250 and are stored divided by 1000 (0.25), so mV shows 250 and V
    // shows 0.25.
    QTest::newRow("CV in mV and uA")
        << 1 << setup_fn([](run_test::fixture& f) {
               f.combo("volta_x_unit")->setCurrentIndex(0);
               f.combo("volta_y_unit")->setCurrentIndex(2);
           })
        << make_reply_frame(20, 0.0123f, 250.0f) << "plot_volt" << 250.0 << current * 1e3
        << QString::fromUtf8("Current = 12.300000 \u03bcA \u2502 Potential = 250.000 mV");
    QTest::newRow("CV in V and uA")
        << 1 << setup_fn([](run_test::fixture& f) { f.combo("volta_y_unit")->setCurrentIndex(2); })
        << make_reply_frame(20, 0.0123f, 250.0f) << "plot_volt" << 0.25 << current * 1e3
        << QString::fromUtf8("Current = 12.300000 \u03bcA \u2502 Potential = 0.250 V");
    // 0.015625 is exact in float, so 0.015625 mA shows exactly as 15625 nA.
    QTest::newRow("DPV in mV and nA")
        << 2 << setup_fn([](run_test::fixture& f) {
               f.combo("volta_x_unit")->setCurrentIndex(0);
               f.combo("volta_y_unit")->setCurrentIndex(1);
           })
        << make_reply_frame(30, 0.015625f, -250.0f) << "plot_volt" << -250.0 << 15625.0
        << QString::fromUtf8("Current = 15625.000000 nA \u2502 Potential = -250.000 mV");
    // Potentiometry stores 12.5 as it arrives; the V box shows 0.0125, and the LIA row with uV
    // shows 12500.
    QTest::newRow("potentiometry in s and V")
        << 6 << setup_fn([](run_test::fixture& f) {
               f.combo("potentio_x_unit")->setCurrentIndex(1);
               f.combo("potentio_y_unit")->setCurrentIndex(2);
           })
        << make_reply_frame(60, 12.5f, 1500.0f) << "plot_potentio" << 1.5 << 0.0125
        << QString::fromUtf8("Volt = 0.012500 V \u2502 Time = 1.500 s");
    QTest::newRow("LIA in ms and uV")
        << 4 << setup_fn([](run_test::fixture& f) {
               f.combo("potentio_x_unit")->setCurrentIndex(0);
               f.combo("potentio_y_unit")->setCurrentIndex(0);
           })
        << make_reply_frame(50, 12.5f, 1500.0f) << "plot_potentio" << 1500.0 << 12500.0
        << QString::fromUtf8("Volt = 12500.000000 \u03bcV \u2502 Time = 1500.000 ms");
    // The frame gives frequency 1000, phase -90 and |Z| 1000. The Nyquist x is |Z|·cos(phase),
    // about 6e-14 rather than 0, divided by 1000 for kOhm. The y is 1000 Ω, shown as 1.0 kOhm.
    QTest::newRow("EIS Nyquist in kOhm")
        << 0 << setup_fn([](run_test::fixture& f) {
               f.combo("nyquist_x_unit")->setCurrentIndex(2);
               f.combo("nyquist_y_unit")->setCurrentIndex(2);
               // The point answers the frequency the sweep asks first.
               f.number("eis_start_freq")->setValue(1000);
           })
        << make_reply_frame(10, 1000.0f, 0.0f, -90.0f, 1000.0f) << "plot_eis"
        << 1000.0 * std::cos(-M_PI / 2) / 1000.0 << 1.0
        << QString::fromUtf8("\u0192 = 1000.000 Hz \u2502 |Z| = 1000.000 \u03a9 \u2502 \u03c6 = -90.000\u00b0 \u2502 "
                             "R = 0.000 \u03a9 \u2502 X = 1000.000 \u03a9");
    // On the Bode plot 2000 Hz shows as 2.0 kHz and |Z| 500 as 0.5 kOhm; the empty line skips the
    // results check.
    QTest::newRow("EIS Bode in kHz and kOhm")
        << 0 << setup_fn([](run_test::fixture& f) {
               f.combo("bode_x_unit")->setCurrentIndex(1);
               f.combo("bode_y_unit")->setCurrentIndex(2);
               f.number("eis_start_freq")->setValue(2000);
           })
        << make_reply_frame(10, 2000.0f, 0.0f, -45.0f, 500.0f) << "plot_amp" << 2.0 << 0.5 << QString();
}

// A single injected frame must put one point on the plot's first curve in the shown units. The
// results line only changes at the next redraw tick, so it is polled.
void tst_run_steps::live_points_in_shown_units()
{
    QFETCH(int, technique);
    QFETCH(setup_fn, units);
    QFETCH(QByteArray, frame);
    QFETCH(QString, plot);
    QFETCH(double, key);
    QFETCH(double, value);
    QFETCH(QString, line);

    run_test::fixture f;
    QVERIFY(f.connect());
    units(f);
    f.start(technique);
    QVERIFY(f.inject(frame));

    QCustomPlot* p = f.plot(plot.toLatin1().constData());
    QCPCurve* curve = only_curve(p);
    QVERIFY(curve);
    QCOMPARE(curve->data()->size(), 1);
    ONDV_COMPARE_FUZZY(last_point(curve).key, key, 1e-12);
    ONDV_COMPARE_FUZZY(last_point(curve).value, value, 1e-12);
    if (!line.isEmpty())
        QTRY_COMPARE(f.results_line(), line);  // written by the next redraw tick

    // The records keep their stored units whatever the boxes show.
    const float v1 = read_float(frame, 1);
    const float v2 = read_float(frame, 5);
    switch (technique) {
    case 1:
        QCOMPARE(cv_records.last().current, QList<double>{v1});
        QCOMPARE(cv_records.last().potential, QList<double>{v2 / 1000.0f});
        QCOMPARE(cv_records.last().filtered, QList<double>{v1});
        break;
    case 2:
        QCOMPARE(dpv_records.last().current, QList<double>{v1});
        QCOMPARE(dpv_records.last().potential, QList<double>{v2 / 1000.0f});
        break;
    case 3:
        QCOMPARE(ampero_records.last().current, QList<double>{v1});
        QCOMPARE(ampero_records.last().time, QList<double>{v2});
        break;
    case 4:
    case 6:
        QCOMPARE(potentio_records.last().potential, QList<double>{v1});
        QCOMPARE(potentio_records.last().time, QList<double>{v2});
        break;
    case 0:
        QCOMPARE(eis_records.last().frequency, QList<double>{v1});
        QCOMPARE(eis_records.last().z_magnitude, QList<double>{read_float(frame, 13)});
        QCOMPARE(eis_records.last().phase, QList<double>{read_float(frame, 9)});
        break;
    default:
        break;
    }
}

void tst_run_steps::unit_change_during_a_run()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    f.start(3);
    f.combo("ampero_x_unit")->setCurrentIndex(0);  // ms
    QVERIFY(f.inject(make_reply_frame(40, 0.5f, 1000.0f)));
    QCOMPARE(ampero_records.last().curve->data()->at(0)->key, 1000.0);
    f.combo("ampero_x_unit")->setCurrentIndex(1);  // s: the unit box rebuilds the curve
    QVERIFY(f.inject(make_reply_frame(40, 0.25f, 2000.0f)));
    const QCPCurve* curve = ampero_records.last().curve;
    QCOMPARE(curve->data()->size(), 2);
    QCOMPARE(curve->data()->at(0)->key, 1.0);
    QCOMPARE(curve->data()->at(1)->key, 2.0);
    QCOMPARE(ampero_records.last().time, (QList<double>{1000.0, 2000.0}));

    // The potential half of a run on the right axis follows the time unit too.
    f.start_button()->click();
    f.start(7);
    QVERIFY(f.inject(make_reply_frame(60, 7.0f, 3000.0f)));
    const QCPCurve* right = potentio_records.last().ampero_curve;
    QCOMPARE(right->data()->size(), 1);
    QCOMPARE(right->data()->at(0)->key, 3.0);
    QCOMPARE(right->data()->at(0)->value, 7.0);
    const QCPCurve* gaps = ampero_records.last().curve;
    QCOMPARE(gaps->data()->size(), 1);
    QCOMPARE(gaps->data()->at(0)->key, 3.0);
    QVERIFY(std::isnan(gaps->data()->at(0)->value));
}

// Phase -90 gives R = |Z|·cos(phase), a tiny non-zero value that prints as 0.000, and -X = 1000.
// One point of 41 shows as progress 2, and the next frequency is then requested from the emulator.
void tst_run_steps::eis_results_line()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    f.number("eis_start_freq")->setValue(1000);  // the frequency the point answers
    f.start(0);
    QVERIFY(f.inject(make_reply_frame(10, 1000.0f, 0.0f, -90.0f, 1000.0f)));
    QTRY_COMPARE(f.results_line(),
             QString::fromUtf8("\u0192 = 1000.000 Hz \u2502 |Z| = 1000.000 \u03a9 \u2502 \u03c6 = -90.000\u00b0 \u2502 "
                               "R = 0.000 \u03a9 \u2502 X = 1000.000 \u03a9"));
    const eis_record& r = eis_records.last();
    QCOMPARE(r.neg_z_imag, QList<double>{1000.0});
    QVERIFY(std::fabs(r.z_real.at(0)) < 1e-12 && r.z_real.at(0) != 0.0);
    QCOMPARE(session.last_frame_kind, 10);
    QCOMPARE(session.freq_pos, 1);
    QCOMPARE(f.progress(), 2);  // 1 of 41
    QVERIFY(f.emu->wait_for_command(command_code::next_frequency));
    QCOMPARE(f.emu->command_frames().last(), next_frequency_frame(session.freq_list, 1));
}

void tst_run_steps::replies_only_for_the_running_technique_data()
{
    // Reply codes by the row names: 10 EIS, 20 CV, 30 DPV, 40 amperometry, 50 LIA, 60
    // potentiometry, 13 open-circuit. taken tells whether the running technique stores the point.
    QTest::addColumn<int>("technique");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("taken");

    QTest::newRow("EIS run, EIS point") << 0 << 10 << true;
    QTest::newRow("EIS run, CV point") << 0 << 20 << false;
    QTest::newRow("EIS run, DPV point") << 0 << 30 << false;
    QTest::newRow("EIS run, amperometry point") << 0 << 40 << false;
    QTest::newRow("CV run, CV point") << 1 << 20 << true;
    QTest::newRow("CV run, EIS point") << 1 << 10 << false;
    QTest::newRow("CV run, DPV point") << 1 << 30 << false;
    QTest::newRow("DPV run, DPV point") << 2 << 30 << true;
    QTest::newRow("DPV run, CV point") << 2 << 20 << false;
    QTest::newRow("amperometry run, amperometry point") << 3 << 40 << true;
    QTest::newRow("amperometry run, EIS point") << 3 << 10 << false;
    QTest::newRow("LIA run, amperometry point") << 4 << 40 << false;
    QTest::newRow("potentiometry run, CV point") << 6 << 20 << false;
    QTest::newRow("switch mode, amperometry point") << 7 << 40 << true;
    QTest::newRow("switch mode, DPV point") << 7 << 30 << false;
    // Potential frames only while a potential is measured: otherwise they
    // would land in the newest potentiometry record, an older experiment.
    QTest::newRow("CV run, potentiometry point") << 1 << 60 << false;
    QTest::newRow("EIS run, open-circuit point") << 0 << 13 << false;
    QTest::newRow("amperometry run, LIA point") << 3 << 50 << false;
    QTest::newRow("DPV run, open-circuit point") << 2 << 13 << false;
    QTest::newRow("LIA run, open-circuit point") << 4 << 13 << true;
    QTest::newRow("LIA run, LIA point") << 4 << 50 << true;
    QTest::newRow("potentiometry run, potentiometry point") << 6 << 60 << true;
    QTest::newRow("potentiometry run, open-circuit point") << 6 << 13 << true;
    QTest::newRow("switch mode, potentiometry point") << 7 << 60 << true;
}

// Runs and stops techniques 0, 1, 2, 3 and 6 first, so every record list already holds an older
// experiment that a wrongly taken point could land in.
void tst_run_steps::replies_only_for_the_running_technique()
{
    QFETCH(int, technique);
    QFETCH(int, code);
    QFETCH(bool, taken);

    run_test::fixture f;
    QVERIFY(f.connect());
    // An experiment of every technique from an earlier run.
    for (int earlier : {0, 1, 2, 3, 6}) {
        f.start(earlier);
        f.start_button()->click();
    }
    f.start(technique);
    // The earlier runs' frames and frame kind are cleared, so only the injected reply shows in the
    // counts below.
    f.emu->clear_frames();
    session.last_frame_kind = 0;
    const int freq_pos_before = session.freq_pos;

    // The point lands in the newest record of its list.
    auto newest_points = [&](int c) -> qsizetype {
        switch (c) {
        case 10: return eis_records.last().frequency.size();
        case 20: return cv_records.last().current.size();
        case 30: return dpv_records.last().current.size();
        case 40: return ampero_records.last().current.size();
        default: return potentio_records.last().potential.size();
        }
    };

    // An EIS point of an EIS run answers the frequency asked first; a point
    // of another run's kind is dropped whatever it holds.
    const float v1 = code == 10 && technique == 0 ? static_cast<float>(f.number("eis_start_freq")->value()) : 1.0f;
    QVERIFY(f.inject(make_reply_frame(static_cast<unsigned char>(code), v1, 100.0f, 0.0f, 100.0f)));
    QCOMPARE(newest_points(code), taken ? 1 : 0);
    // Open-circuit (13) and potentiometry (60) points are recorded with last_frame_kind 50; every
    // other taken code keeps its own value.
    const int kind = code == 13 || code == 60 ? 50 : code;
    QCOMPARE(session.last_frame_kind, taken ? kind : 0);
    QVERIFY(f.start_button()->isChecked());
    // Only an EIS point of an EIS run asks for the next frequency.
    if (code == 10) {
        QCOMPARE(session.freq_pos, taken ? freq_pos_before + 1 : freq_pos_before);
        if (taken)
            QVERIFY(f.emu->wait_for_command(command_code::next_frequency));
    }
    // A dropped point, and any point that is not EIS, must send no next_frequency request.
    QCOMPARE(f.emu->command_count(command_code::next_frequency), (code == 10 && taken) ? 1 : 0);
    // Earlier experiments never receive the points of a later run.
    for (const eis_record& r : eis_records.mid(0, eis_records.size() - 1))
        QVERIFY(r.frequency.isEmpty());
    for (const cv_record& r : cv_records.mid(0, cv_records.size() - 1))
        QVERIFY(r.current.isEmpty());
    for (const potentio_record& r : potentio_records.mid(0, potentio_records.size() - 1))
        QVERIFY(r.potential.isEmpty());
}

// With a one-entry sweep, the first point completes it: progress reaches 100. The request that
// follows is the bare command frame from make_command_frame, not a next_frequency_frame.
void tst_run_steps::eis_sweep_of_one_frequency()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    f.whole("eis_n_freq")->setValue(1);
    f.number("eis_start_freq")->setValue(1000);
    f.start(0);
    QCOMPARE(session.freq_list, QList<double>{1000.0});
    QVERIFY(f.inject(make_reply_frame(10, 1000.0f, 0.0f, -10.0f, 50.0f)));
    QCOMPARE(f.progress(), 100);
    QVERIFY(f.emu->wait_for_command(command_code::next_frequency));
    QCOMPARE(f.emu->command_frames().last(), make_command_frame(command_code::next_frequency));
}

void tst_run_steps::cv_new_scan_rule()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    f.start(1);
    // Someone else's experiment already carries the second scan's first choice.
    voltammetry_root_item->addChild(new QTreeWidgetItem(QStringList("Experiment_1")));
    const float nan = std::nanf("");
    // A NaN in the third field of the second frame does not start a new scan: both points stay in
    // the first record.
    QVERIFY(f.inject(make_reply_frame(20, 1.0f, 100.0f, 0.5f) + make_reply_frame(20, 2.0f, 200.0f, nan)));
    QCOMPARE(cv_records.size(), 1);
    QCOMPARE(cv_records.last().current, (QList<double>{1.0, 2.0}));

    // Setting the count to 14 pushes the new scan past the palette, so its colour comes from the
    // hue walk, checked in HSV with tolerances.
    cv_curve_count = 14;
    QVERIFY(f.inject(make_reply_frame(20, 3.0f, 300.0f, 0.51f)));
    QCOMPARE(cv_records.size(), 2);
    QCOMPARE(cv_run_record_count, 2);
    QCOMPARE(cv_records.at(0).current, (QList<double>{1.0, 2.0}));
    const cv_record& scan = cv_records.at(1);
    QCOMPARE(scan.current, QList<double>{3.0});  // the flagged point starts the new scan
    QCOMPARE(scan.name, QString("Experiment_2"));
    QCOMPARE(scan.item->text(0), QString("Experiment_2"));
    QCOMPARE(scan.item->parent(), voltammetry_root_item);
    QVERIFY(run_test::is_italic(scan.item));
    QCOMPARE(scan.item->checkState(0), Qt::Checked);
    QVERIFY(scan.show_filtered);
    QCOMPARE(cv_curve_count, 15);
    // Past the palette's first 14 entries the scan colours walk the hue circle.
    const QColor colour = scan.curve->pen().color();
    QVERIFY(std::fabs(colour.hsvHueF() - 0.652476) < 2e-3);
    QVERIFY(std::fabs(colour.hsvSaturationF() - 0.8) < 1e-2);
    QVERIFY(std::fabs(colour.valueF() - 0.8) < 1e-2);
    QVERIFY(scan.item->data(0, Qt::UserRole).toString().contains(colour.name()));
    QCOMPARE(scan.curve->name(), QString("Experiment_2"));
}

// A user Stop stops both timers, sends exactly one 41-byte stop frame, and leaves the x range
// where the user set it.
void tst_run_steps::user_stop_mid_run()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    f.start(3);
    QVERIFY(f.inject(make_reply_frame(40, 1.0f, 100.0f) + make_reply_frame(40, 2.0f, 200.0f)));
    QCOMPARE(ampero_records.last().current.size(), 2);
    QCPAxis* x = f.plot("plot_ampero")->xAxis;
    x->setRange(-777, -555);

    f.start_button()->click();  // stop
    QVERIFY(!f.start_button()->isChecked());
    QVERIFY(!session.run_timer->isActive());
    QVERIFY(!session.redraw_timer->isActive());
    QCOMPARE(x->range(), QCPRange(-777, -555));  // left where the user looks
    QCOMPARE(icon_image(f.start_button()->icon()), resource_icon(":/new/prefix1/start_2.png"));
    QVERIFY(f.emu->wait_for_command(command_code::stop));
    QCOMPARE(f.emu->command_frames().last(), QByteArray(41, '\xff'));
    QCOMPARE(f.emu->command_count(command_code::stop), 1);

    // The frames on their way at Stop are taken until the grace after Stop
    // ends; the run is autosaved then.
    QTRY_VERIFY_WITH_TIMEOUT(!session.instrument_link.run_active(), 10000);
    const ampero_record& r = ampero_records.last();
    const QStringList lines = run_test::file_lines(run_test::autosave_path("ampero", r.date));
    QVERIFY(lines.size() > 6);
    QCOMPARE(lines.at(0), QString("Ondravela VQX-Core"));
    QCOMPARE(lines.at(1), QString("Amperometry"));
    QVERIFY(lines.at(2).startsWith("Date,"));
    QCOMPARE(lines.at(3), QString("Experiment"));
    // The autosave is a copy: the experiment stays unsaved.
    QVERIFY(!r.saved);
    QVERIFY(run_test::is_italic(r.item));

    // Frames still on their way after the stop are dropped.
    QSignalSpy arrived(session.serial_port, &QSerialPort::readyRead);
    f.emu->send_raw(make_reply_frame(40, 3.0f, 300.0f));
    // When the spy sees readyRead, the window's own receive slot has already run, so the unchanged
    // count of 2 shows the late frame was dropped.
    QVERIFY(arrived.wait(3000));  // the receive loop, connected first, has run
    QCOMPARE(ampero_records.last().current.size(), 2);
}

void tst_run_steps::instrument_end_recentres_data()
{
    QTest::addColumn<int>("technique");
    QTest::addColumn<bool>("recentred");
    QTest::newRow("amperometry") << 3 << true;
    QTest::newRow("switch mode") << 7 << false;
}

// An end-of-run frame ends the run from the instrument side: no click on the button and no stop
// frame sent back. The redraw timer is stopped first, so only the end itself could re-centre the x
// axis.
void tst_run_steps::instrument_end_recentres()
{
    QFETCH(int, technique);
    QFETCH(bool, recentred);

    run_test::fixture f;
    QVERIFY(f.connect());
    f.start(technique);
    // Switch mode: a potential point between two current points.
    const QByteArray between = technique == 7 ? make_reply_frame(60, 5.0f, 150.0f) : QByteArray();
    QVERIFY(f.inject(make_reply_frame(40, 1.0f, 100.0f) + between + make_reply_frame(40, 2.0f, 200.0f)));
    QVERIFY(session.run_timer->isActive());
    // Nothing else may re-centre from here on.
    session.redraw_timer->stop();
    QCPAxis* x = f.plot("plot_ampero")->xAxis;
    x->setRange(-777, -555);

    const QSignalSpy clicked(f.start_button(), &QPushButton::clicked);
    QVERIFY(f.inject(make_reply_frame(reply_code::end_of_run)));
    QVERIFY(!f.start_button()->isChecked());
    QCOMPARE(icon_image(f.start_button()->icon()), resource_icon(":/new/prefix1/start_2.png"));
    QVERIFY(!session.run_timer->isActive());
    QVERIFY(!session.redraw_timer->isActive());
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(f.emu->command_count(command_code::stop), 0);  // nothing goes back
    // The points lie at 100 ms and 200 ms, shown as 0.1 s and 0.2 s. Re-centring adds a small
    // margin on each side, hence the open bounds.
    if (recentred) {  // the points lie at 0.1 s and 0.2 s
        QVERIFY(x->range().lower > 0.09 && x->range().lower < 0.1);
        QVERIFY(x->range().upper > 0.2 && x->range().upper < 0.21);
    } else {
        QCOMPARE(x->range(), QCPRange(-777, -555));
    }

    const ampero_record& a = ampero_records.last();
    QCOMPARE(a.current, (QList<double>{1.0, 2.0}));
    QVERIFY(QFile::exists(run_test::autosave_path("ampero", a.date)));
    if (technique == 7) {
        QCOMPARE(potentio_records.last().potential, QList<double>{5.0});
        QVERIFY(QFile::exists(run_test::autosave_path("potentio", potentio_records.last().date)));
        // The potential interval shows as a gap in the current line.
        QCOMPARE(a.curve->data()->size(), 3);
        QVERIFY(std::isnan(a.curve->data()->at(1)->value));
        QCOMPARE(a.curve->data()->at(1)->key, 0.15);
    }
}

namespace {
// The three orders in which a run can end for the progress check: the instrument's end alone, a
// user Stop alone, or a Stop followed by the instrument's end.
enum class run_end { instrument, user_stop, user_stop_then_instrument };
}
Q_DECLARE_METATYPE(run_end)

void tst_run_steps::progress_at_the_run_end_data()
{
    QTest::addColumn<int>("technique");
    QTest::addColumn<run_end>("end");
    QTest::addColumn<bool>("complete");
    QTest::newRow("CV ended by the instrument") << 1 << run_end::instrument << true;
    QTest::newRow("amperometry ended by the instrument") << 3 << run_end::instrument << true;
    QTest::newRow("switch mode ended by the instrument") << 7 << run_end::instrument << true;
    QTest::newRow("CV stopped by the user") << 1 << run_end::user_stop << false;
    QTest::newRow("stopped by the user, then the instrument's end")
        << 1 << run_end::user_stop_then_instrument << false;
    // EIS progress follows its points, and its time is not counted down.
    QTest::newRow("EIS ended by the instrument") << 0 << run_end::instrument << false;
}

// The instrument ends a timed run when it has done it, whatever the run
// timer has counted by then: the display shows the run complete. A user's
// Stop clears it, as a lost line does, and an end-of-run frame that answers
// the Stop leaves it cleared.
void tst_run_steps::progress_at_the_run_end()
{
    // Two ticks leave a timed run partway, for example 2 of 49 s for CV. A Stop clears the display
    // to 0 and -00:00:00; only an end from the instrument that is not preceded by a Stop shows
    // 100.
    QFETCH(int, technique);
    QFETCH(run_end, end);
    QFETCH(bool, complete);

    run_test::fixture f;
    QVERIFY(f.connect());
    f.start(technique);
    if (technique != 0) {
        QVERIFY(f.invoke("update_exp_time"));
        QVERIFY(f.invoke("update_exp_time"));
        QVERIFY(f.progress() < 100);
        QVERIFY(f.remaining() != QString("-00:00:00"));
    }
    int progress = f.progress();
    QString remaining = f.remaining();

    if (end != run_end::instrument) {
        // EIS progress is still 0 here, since no point has arrived, and is accepted as it is.
        QVERIFY(progress > 0 || technique == 0);
        f.start_button()->click();  // stop
        QVERIFY(!f.start_button()->isChecked());
        progress = 0;
        remaining = QStringLiteral("-00:00:00");
        QCOMPARE(f.progress(), progress);
        QCOMPARE(f.remaining(), remaining);
    }
    if (end != run_end::user_stop)
        QVERIFY(f.inject(make_reply_frame(reply_code::end_of_run)));
    QVERIFY(!f.start_button()->isChecked());
    if (complete) {
        progress = 100;
        remaining = QStringLiteral("-00:00:00");
    }
    QCOMPARE(f.progress(), progress);
    QCOMPARE(f.remaining(), remaining);
}

// Clicking the results line calls the slot directly, which must clear the selection the test set
// on it.
void tst_run_steps::results_line_is_never_selected()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    auto* bar = f.widget<QListWidget>("results_bar");
    QListWidgetItem* line = bar->item(0);
    line->setSelected(true);
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "on_results_bar_itemClicked", Q_ARG(QListWidgetItem*, line)));
    QVERIFY(!line->isSelected());
}

// Fifty frames arrive with the redraw timer stopped: the values are stored, but the list model
// emits no dataChanged. Only redraw_all writes the line, showing the last frame, 0.5 mA at 5000 ms
// = 5.000 s, and a second redraw with no new frame writes nothing.
void tst_run_steps::results_line_once_per_redraw_tick()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    f.start(3);
    session.redraw_timer->stop();  // the test plays the ticks
    auto* bar = f.widget<QListWidget>("results_bar");
    const QString before = f.results_line();
    QSignalSpy writes(bar->model(), &QAbstractItemModel::dataChanged);

    QByteArray burst;
    for (int i = 1; i <= 50; ++i)
        burst += make_reply_frame(40, 0.01f * i, 100.0f * i);
    QVERIFY(f.inject(burst));
    QCOMPARE(ampero_records.last().current.size(), 50);
    QCOMPARE(writes.count(), 0);  // the frames only note their values
    QCOMPARE(f.results_line(), before);

    QVERIFY(f.invoke("redraw_all"));
    QCOMPARE(writes.count(), 1);
    QCOMPARE(f.results_line(), QString::fromUtf8("Current = 0.500000 mA \u2502 Time = 5.000 s"));
    QVERIFY(f.invoke("redraw_all"));
    QCOMPARE(writes.count(), 1);  // no frame since: nothing written

    // The frames after the last tick reach the line when the run ends: once
    // the frames on their way at Stop have come.
    QVERIFY(f.inject(make_reply_frame(40, 0.75f, 5100.0f)));
    f.start_button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.results_line(), QString::fromUtf8("Current = 0.750000 mA \u2502 Time = 5.100 s"),
                              10000);
}

void tst_run_steps::no_log_line_per_frame()
{
    run_test::fixture f;
    QVERIFY(f.connect());
    f.start(6);
    // The handler is installed only around inject and the previous one restored after. The lambda
    // returns -1 if inject fails, so a failed injection cannot pass as a count.
    auto lines_for = [&f](int frames) {
        QByteArray burst;
        for (int i = 0; i < frames; ++i)
            burst += make_reply_frame(60, 1.0f + i, 10.0f * i);
        debug_lines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect_debug_lines);
        const bool handled = f.inject(burst);
        qInstallMessageHandler(previous);
        return handled ? debug_lines.size() : -1;
    };
    const int one = lines_for(1);
    QVERIFY(one >= 0);
    // One frame and 200 frames must log the same number of debug lines. The record ends with 201
    // points, 1 from the first burst and 200 from the second.
    QCOMPARE(lines_for(200), one);  // whatever else is logged, not a line per frame
    QCOMPARE(potentio_records.last().potential.size(), 201);
}

// The moc include is needed because the Q_OBJECT test class is declared in this .cpp file.
QTEST_MAIN(tst_run_steps)
#include "tst_run_steps.moc"
