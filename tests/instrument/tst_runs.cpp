/*
 * Runs whole measurements of each technique against the emulated instrument and checks that the
 * stored records, curves, tree items and autosave files hold exactly the reply frames the emulator
 * logged. Each test builds a run_test::fixture, connects it to the emulator, installs the run
 * scripts to get a reply log, and starts a technique by its number through the fixture. run_ended
 * must succeed before any record is compared, because it waits for both the emulator's run end and
 * the idle window. The anonymous-namespace helpers read values from raw frames, from the
 * emulator's sent log and from an autosave file's data rows. The record lists and `session` are
 * shared globals read after each run.
 */
#include "run_test_support.h"

#include <QIcon>

#include <array>
#include <cmath>

#include "instrument/run_frames.h"
#include "run_scripts.h"
#include "store/experiment_file.h"
#include "store/smoothing.h"

// Whole runs of every technique, from Start to the autosave, against the
// emulated instrument playing its run scripts: what the program stores must
// be what the instrument sent, value for value.
class tst_runs : public QObject {
    Q_OBJECT
private slots:
    void eis_run_at_the_defaults();
    void timed_runs_data();
    void timed_runs();
    void cv_scans_become_experiments_data();
    void cv_scans_become_experiments();
    void switch_mode_fills_both_halves();
    void user_stop_mid_run();
    void run_goes_on_behind_a_tool_window_data();
    void run_goes_on_behind_a_tool_window();
    void stop_keeps_what_was_sent_data();
    void stop_keeps_what_was_sent();
};

namespace {

// Waits until the instrument has ended the run and the window is idle again.
bool run_ended(run_test::fixture& f, const vqx::reply_log& log, int runs)
{
    // Both waits must succeed: first the log's count of ended runs must reach `runs` within 30 s,
    // then the Start button must uncheck within 10 s. The && skips the second wait when the first
    // times out.
    return log.wait_for_run_end(runs, 30000) &&
           QTest::qWaitFor([&] { return !f.start_button()->isChecked(); }, 10000);
}

// Returns the k-th float that vqx::reply_values decodes from a reply frame; the tests compare
// these floats, widened to double, with the stored values.
float value_of(const QByteArray& frame, int k) { return vqx::reply_values(frame)[k]; }

// The four values of every frame of this code the emulator's sent log holds
// in front of its "stopped" line, in order; `stopped` tells whether the line
// was there.
QList<std::array<float, 4>> sent_before_stop(const QString& path, unsigned char code, bool& stopped)
{
    QList<std::array<float, 4>> values;
    // Stays false when the log has no "stopped" line, so the caller can tell that the instrument
    // never read a stop.
    stopped = false;
    // Reading ends at the first "stopped" line, so frames the instrument sent after it read the
    // stop are not counted.
    for (const QString& line : run_test::file_lines(path)) {
        if (line == QLatin1String("stopped")) {
            stopped = true;
            break;
        }
        const QStringList fields = line.split(QLatin1Char(' '));
        // A frame line is space-separated: "frame" first, the reply code as an integer in the
        // third field, then the four values. Lines with fewer than seven fields, of another kind
        // or with another code are skipped.
        if (fields.size() < 7 || fields[0] != QLatin1String("frame") || fields[2].toInt() != code)
            continue;
        values.append({fields[3].toFloat(), fields[4].toFloat(), fields[5].toFloat(), fields[6].toFloat()});
    }
    return values;
}

// The numbers of the autosave file's data rows, below the line that starts
// with the column header.
QList<QList<double>> file_rows(const QStringList& lines, const QString& header)
{
    QList<QList<double>> rows;
    qsizetype i = 0;
    // Skips to the header line. With no header, i reaches the end and the loop below yields no
    // rows.
    while (i < lines.size() && !lines[i].startsWith(header))
        ++i;
    // Starts on the line after the header and stops at the first blank line or the end of the
    // file.
    for (++i; i < lines.size() && !lines[i].trimmed().isEmpty(); ++i) {
        QList<double> row;
        for (const QString& field : lines[i].split(QLatin1Char(',')))
            if (!field.trimmed().isEmpty())
                row.append(field.toDouble());
        rows.append(row);
    }
    return rows;
}

// The file keeps six significant digits.
bool near(double file_value, double value)
{
    // The bound is 1e-5 relative to the expected value. For example, 0.0123456789 written as
    // 0.0123457 is off by 2.1e-9 and may be off by up to 1.2e-7. The 1e-30 floor means an expected
    // 0 needs a file value of practically 0.
    return std::abs(file_value - value) <= 1e-5 * std::max(std::abs(value), 1e-30);
}

}  // namespace

void tst_runs::eis_run_at_the_defaults()
{
    run_test::fixture f;
    QVERIFY(f.connect(run_test::at_once()));
    const auto log = vqx::install_run_scripts(*f.emu);
    // Technique 0 is EIS, which must show plot tab 0.
    f.start(0);
    QCOMPARE(f.plot_tab(), 0);
    QVERIFY(run_ended(f, *log, 1));

    // One start frame, 40 requests for the next frequency, then the request
    // without a frequency that ends the sweep.
    QCOMPARE(f.emu->command_count(command_code::eis), 1);
    // 40 of these requests carry a frequency and the last one is bare, which makes 41.
    QCOMPARE(f.emu->command_count(command_code::next_frequency), 41);
    QList<QByteArray> requests;
    for (const QByteArray& frame : f.emu->command_frames())
        if (static_cast<unsigned char>(frame.at(0)) == command_code::next_frequency)
            requests.append(frame);
    QCOMPARE(session.freq_list.size(), 41);
    // Request k must equal the frame built from freq_list entry k, so entry 0 never goes out in a
    // next-frequency request.
    for (int k = 1; k <= 40; ++k)
        QCOMPARE(requests.at(k - 1), next_frequency_frame(session.freq_list, k));
    QCOMPARE(requests.at(40), make_command_frame(command_code::next_frequency));

    // The record holds exactly what the instrument sent.
    const QList<QByteArray> sent = log->frames(reply_code::eis);
    QCOMPARE(sent.size(), 41);
    QCOMPARE(eis_records.size(), 1);
    const eis_record& r = eis_records.at(0);
    QCOMPARE(r.frequency.size(), 41);
    for (int i = 0; i < sent.size(); ++i) {
        const double fr = value_of(sent.at(i), 0);
        const double phase = value_of(sent.at(i), 2);
        const double m = value_of(sent.at(i), 3);
        // Converts degrees to radians. For example, m = 100 at -45° gives z_real 70.71 and
        // neg_z_imag 70.71.
        const double phi = 3.141592653589793 * phase / 180.0;
        // The comparisons are exact: the record must hold each float the instrument sent, widened
        // to double, with no rounding in between.
        QCOMPARE(r.frequency.at(i), fr);
        QCOMPARE(r.phase.at(i), phase);
        QCOMPARE(r.z_magnitude.at(i), m);
        QCOMPARE(r.z_real.at(i), m * std::cos(phi));
        QCOMPARE(r.neg_z_imag.at(i), -(m * std::sin(phi)));
    }
    QCOMPARE(r.nyquist_curve->data()->size(), 41);
    QCOMPARE(r.magnitude_curve->data()->size(), 41);
    QCOMPARE(r.phase_curve->data()->size(), 41);
    QCOMPARE(session.freq_pos, 41);
    QCOMPARE(f.progress(), 100);
    QCOMPARE(session.last_frame_kind, 10);
    QVERIFY(f.results_line().startsWith(QString::fromUtf8("\u0192 = ")));

    // A run that ends on its own stops both timers and never sends a stop command.
    QVERIFY(!f.start_button()->isChecked());
    QVERIFY(!session.run_timer->isActive());
    QVERIFY(!session.redraw_timer->isActive());
    QCOMPARE(f.emu->command_count(command_code::stop), 0);

    const QStringList lines = run_test::file_lines(run_test::autosave_path("eis", r.date));
    // The file has four header lines (product, title, date, experiment name) and then at least one
    // line per point.
    QVERIFY(lines.size() >= 4 + 41);
    QCOMPARE(lines.at(0), QString("Ondravela VQX-Core"));
    QCOMPARE(lines.at(1), title_eis);
    QCOMPARE(lines.at(2).left(5), QString("Date,"));
    QCOMPARE(lines.at(3), QString("Experiment"));
    // The record still counts as unsaved, with an italic tree item, even though the autosave file
    // exists.
    QVERIFY(!r.saved);
    QVERIFY(run_test::is_italic(r.item));
}

void tst_runs::timed_runs_data()
{
    // Each row gives the number passed to f.start, the plot tab that must show, the name of the
    // tree branch and the kind part of the autosave file name. LIA and potentiometry both fill
    // potentio_records.
    QTest::addColumn<int>("technique");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("autosave_kind");

    QTest::newRow("CV") << 1 << 1 << "Voltammetry" << "cv";
    QTest::newRow("DPV") << 2 << 1 << "Voltammetry" << "dpv";
    QTest::newRow("amperometry") << 3 << 2 << "Amperometry" << "ampero";
    QTest::newRow("LIA") << 4 << 3 << "Potentiometry" << "lia";
    QTest::newRow("potentiometry") << 6 << 3 << "Potentiometry" << "potentio";
}

void tst_runs::timed_runs()
{
    QFETCH(int, technique);
    QFETCH(int, tab);
    QFETCH(QString, branch);
    QFETCH(QString, autosave_kind);

    run_test::fixture f;
    QVERIFY(f.connect(run_test::at_once()));
    const auto log = vqx::install_run_scripts(*f.emu);
    f.combo("ampero_x_unit")->setCurrentIndex(0);  // ms, as the records keep it

    // Two runs in one fixture: the second must be named Experiment_1, and the branch's child count
    // must equal the run number.
    for (int run = 1; run <= 2; ++run) {
        // Clearing the log means frames() and the count of ended runs cover only this run, so
        // run_ended waits for 1 each time.
        log->clear();
        f.start(technique);
        QCOMPARE(f.plot_tab(), tab);
        QVERIFY(run_ended(f, *log, 1));
        QVERIFY(!session.run_timer->isActive());
        QVERIFY(!session.redraw_timer->isActive());
        const QString name = run == 1 ? QString("Experiment") : QString("Experiment_1");

        QString date;
        QTreeWidgetItem* item = nullptr;
        const QCPCurve* curve = nullptr;
        QList<double> xs, ys;          // stored values
        QList<double> sent_x, sent_y;  // what the instrument sent, in stored units
        // With `volts`, the millivolt field is divided by 1000 in float before it is widened to
        // double. This matches the stored potential bit for bit, which the exact QCOMPARE needs.
        auto sent = [&](unsigned char code, int xi, int yi, bool volts) {
            for (const QByteArray& frame : log->frames(code)) {
                sent_x.append(volts ? double(value_of(frame, xi) / 1000.0f) : double(value_of(frame, xi)));
                sent_y.append(value_of(frame, yi));
            }
        };
        switch (technique) {
        case 1: {
            const cv_record& r = cv_records.last();
            date = r.date, item = r.item, curve = r.curve, xs = r.potential, ys = r.current;
            sent(reply_code::cv, 1, 0, true);
            // The smoothed copy must be exactly smooth_current applied to the stored currents.
            QCOMPARE(r.filtered, smooth_current(r.current));
            break;
        }
        case 2: {
            const dpv_record& r = dpv_records.last();
            date = r.date, item = r.item, curve = r.curve, xs = r.potential, ys = r.current;
            sent(reply_code::dpv, 1, 0, true);
            QCOMPARE(r.filtered, smooth_current(r.current));
            break;
        }
        case 3: {
            const ampero_record& r = ampero_records.last();
            date = r.date, item = r.item, curve = r.curve, xs = r.time, ys = r.current;
            sent(reply_code::ampero, 1, 0, false);
            break;
        }
        default: {
            const potentio_record& r = potentio_records.last();
            date = r.date, item = r.item, curve = r.curve, xs = r.time, ys = r.potential;
            // The open-circuit reading of a lock-in run comes first.
            for (const QByteArray& frame : log->frames()) {
                const unsigned char code = static_cast<unsigned char>(frame.at(0));
                if (code == reply_code::lia_ocp || code == reply_code::lia || code == reply_code::potentio) {
                    sent_x.append(value_of(frame, 1));
                    sent_y.append(value_of(frame, 0));
                }
            }
            // The same record type holds both techniques; the flag is 1 only for technique 6.
            QCOMPARE(r.is_potentiometry, technique == 6 ? 1 : 0);
            break;
        }
        }
        // Without this check, an empty record would pass against an empty sent list.
        QVERIFY(!sent_x.isEmpty());
        QCOMPARE(xs, sent_x);
        QCOMPARE(ys, sent_y);
        QCOMPARE(curve->data()->size(), xs.size());

        QCOMPARE(item->text(0), name);
        QCOMPARE(item->parent()->text(0), branch);
        QCOMPARE(item->parent()->childCount(), run);
        QVERIFY(run_test::is_italic(item));
        QCOMPARE(item->checkState(0), Qt::Checked);

        // A CV autosave name ends with the scan number counted down, which is "_1" for a one-scan
        // run.
        const QString suffix = technique == 1 ? QString("_1") : QString();
        const QStringList lines = run_test::file_lines(run_test::autosave_path(autosave_kind, date, suffix));
        // The file must have more than four header lines plus one per point, which leaves room for
        // the column header row.
        QVERIFY2(lines.size() > 4 + xs.size(), qPrintable(run_test::autosave_path(autosave_kind, date, suffix)));
        QCOMPARE(lines.at(0), QString("Ondravela VQX-Core"));
        QCOMPARE(lines.at(3), name);
    }
}

void tst_runs::cv_scans_become_experiments_data()
{
    QTest::addColumn<bool>("single_plot");
    QTest::newRow("one experiment per scan") << false;
    QTest::newRow("single plot") << true;
}

void tst_runs::cv_scans_become_experiments()
{
    QFETCH(bool, single_plot);

    run_test::fixture f;
    QVERIFY(f.connect(run_test::at_once()));
    const auto log = vqx::install_run_scripts(*f.emu);
    // Three scans. With single plot they must stay in one record; otherwise each scan becomes its
    // own experiment.
    f.whole("cv_number_of_scans")->setValue(3);
    f.check("cv_single_plot")->setChecked(single_plot);
    f.start(1);
    QCOMPARE(cv_scan_count, 3);
    QCOMPARE(session.cv_single_plot_flag, single_plot);
    QVERIFY(run_ended(f, *log, 1));

    const QList<QByteArray> sent = log->frames(reply_code::cv);
    const int records = single_plot ? 1 : 3;
    QCOMPARE(cv_records.size(), records);
    QCOMPARE(cv_run_record_count, records);
    QCOMPARE(voltammetry_root_item->childCount(), records);

    // Every point in order, each scan starting at its flagged point.
    int next = 0;
    const QStringList names{"Experiment", "Experiment_1", "Experiment_2"};
    const QStringList colours{"#0000ff", "#ff0000", "#00ff00"};
    for (int s = 0; s < records; ++s) {
        const cv_record& r = cv_records.at(s);
        QCOMPARE(r.name, names.at(s));
        QCOMPARE(r.item->text(0), names.at(s));
        QCOMPARE(r.item->parent(), voltammetry_root_item);
        QVERIFY(run_test::is_italic(r.item));
        QCOMPARE(r.item->checkState(0), Qt::Checked);
        QCOMPARE(r.curve->pen().color(), QColor(colours.at(s)));
        QCOMPARE(r.curve->name(), names.at(s));
        QCOMPARE(r.date, cv_records.at(0).date);
        if (s > 0) {
            QVERIFY(r.show_filtered);
            // A later scan starts at a frame whose field 2 is above 0.5.
            QVERIFY(value_of(sent.at(next), 2) > 0.5f);
            // Each later scan starts from the first scan's lower potential.
            QCOMPARE(r.initial_potential, cv_records.at(0).lower_potential);
            QVERIFY(r.item->data(0, Qt::UserRole).toString().contains(colours.at(s)));
        }
        for (int i = 0; i < r.current.size(); ++i, ++next) {
            QCOMPARE(r.current.at(i), double(value_of(sent.at(next), 0)));
            QCOMPARE(r.potential.at(i), double(value_of(sent.at(next), 1) / 1000.0f));
        }
        QCOMPARE(r.filtered, smooth_current(r.current));
        QCOMPARE(r.curve->data()->size(), r.current.size());
        // The suffixes count down: with three records, scans 0, 1 and 2 get "_3", "_2" and "_1"; a
        // single-plot record gets "_1".
        QVERIFY(QFile::exists(run_test::autosave_path("cv", r.date, "_" + QString::number(records - s))));
    }
    // Together the records account for every CV frame sent.
    QCOMPARE(next, sent.size());
    if (!single_plot)
        QCOMPARE(cv_curve_count, 3);
}

void tst_runs::switch_mode_fills_both_halves()
{
    run_test::fixture f;
    QVERIFY(f.connect(run_test::at_once()));
    const auto log = vqx::install_run_scripts(*f.emu);
    // With these settings the scripts must give 20 current frames and 10 potential frames, all in
    // one experiment split into two records with the same name and date.
    f.whole("switch_repeat")->setValue(2);
    f.number("switch_current_duration")->setValue(1);
    f.number("switch_potential_duration")->setValue(0.5);
    f.combo("ampero_x_unit")->setCurrentIndex(0);  // ms
    // Technique 7 shows on the amperometry tab with the secondary axis on.
    f.start(7);
    QCOMPARE(f.plot_tab(), 2);
    QVERIFY(secondary_axis_shown);
    QVERIFY(run_ended(f, *log, 1));

    const QList<QByteArray> currents = log->frames(reply_code::ampero);
    const QList<QByteArray> potentials = log->frames(reply_code::potentio);
    QCOMPARE(currents.size(), 20);
    QCOMPARE(potentials.size(), 10);
    QCOMPARE(ampero_records.size(), 1);
    QCOMPARE(potentio_records.size(), 1);
    const ampero_record& a = ampero_records.at(0);
    const potentio_record& p = potentio_records.at(0);
    QCOMPARE(a.name, p.name);
    QCOMPARE(a.date, p.date);
    for (int i = 0; i < currents.size(); ++i) {
        QCOMPARE(a.current.at(i), double(value_of(currents.at(i), 0)));
        QCOMPARE(a.time.at(i), double(value_of(currents.at(i), 1)));
    }
    for (int i = 0; i < potentials.size(); ++i) {
        QCOMPARE(p.potential.at(i), double(value_of(potentials.at(i), 0)));
        QCOMPARE(p.time.at(i), double(value_of(potentials.at(i), 1)));
    }
    QCOMPARE(a.current.size(), currents.size());
    QCOMPARE(p.potential.size(), potentials.size());

    // The current line has a gap at the time of every potential point.
    QCOMPARE(a.curve->data()->size(), currents.size() + potentials.size());
    QList<double> gap_keys;
    for (auto it = a.curve->data()->constBegin(); it != a.curve->data()->constEnd(); ++it)
        if (std::isnan(it->value))
            gap_keys.append(it->key);
    QCOMPARE(gap_keys, p.time);
    QCOMPARE(p.curve->data()->size(), potentials.size());
    // The potentiometry record also keeps a visible curve with one point per potential frame for
    // the amperometry plot.
    QCOMPARE(p.ampero_curve->data()->size(), potentials.size());
    QVERIFY(p.ampero_curve->visible());

    QVERIFY(QFile::exists(run_test::autosave_path("ampero", a.date)));
    QVERIFY(QFile::exists(run_test::autosave_path("potentio", p.date)));
}

void tst_runs::user_stop_mid_run()
{
    run_test::fixture f;
    vqx::emulator_options options;
    options.time_scale = 1.0;  // a real-time run of 10 s, stopped early
    QVERIFY(f.connect(options));
    const auto log = vqx::install_run_scripts(*f.emu);
    f.start(3);
    QVERIFY(log->wait_for(reply_code::ampero, 3));
    QTRY_VERIFY(ampero_records.last().current.size() >= 3);
    QCPAxis* x = f.plot("plot_ampero")->xAxis;
    // The axis is set to an unusual range so that any rescale by Stop or by the autosave would
    // show.
    x->setRange(-7, -5);

    // Clicking the checked Start button stops the run; both timers must stop right away, before
    // the instrument answers.
    f.start_button()->click();
    QVERIFY(!session.run_timer->isActive());
    QVERIFY(!session.redraw_timer->isActive());
    QCOMPARE(x->range(), QCPRange(-7, -5));
    QVERIFY(f.emu->wait_for_command(command_code::stop));
    QCOMPARE(f.emu->command_frames().last(), QByteArray(41, '\xff'));
    // The run must count as stopped, not as ended.
    QTRY_COMPARE(log->runs_stopped(), 1);
    QCOMPARE(log->runs_ended(), 0);

    // The frames on their way at Stop are still taken, until the grace
    // after Stop ends; the run is autosaved then, the plot left in place.
    QTRY_VERIFY_WITH_TIMEOUT(!session.instrument_link.run_active(), 10000);
    QCOMPARE(x->range(), QCPRange(-7, -5));
    const ampero_record& r = ampero_records.last();
    QVERIFY(r.current.size() < 100);
    const QStringList lines = run_test::file_lines(run_test::autosave_path("ampero", r.date));
    QVERIFY(lines.size() > 4 + 3);
    QCOMPARE(lines.at(1), title_ampero);
    QCOMPARE(lines.at(3), QString("Experiment"));
}

void tst_runs::run_goes_on_behind_a_tool_window_data()
{
    QTest::addColumn<QString>("opener");
    QTest::newRow("frequency list") << "on_button_freq_list_clicked";
    QTest::newRow("wizard") << "on_button_wizard_clicked";
}

// The frequency-list editor and the wizard disable the main window while
// they are open, Start with it; a run started before goes on all the same
// and keeps every point the instrument sends meanwhile.
void tst_runs::run_goes_on_behind_a_tool_window()
{
    QFETCH(QString, opener);
    run_test::fixture f;
    vqx::emulator_options options;
    options.time_scale = 1.0;  // a real-time amperometry run of 10 s
    QVERIFY(f.connect(options));
    const auto log = vqx::install_run_scripts(*f.emu);
    f.start(3);
    QVERIFY(log->wait_for(reply_code::ampero, 3));
    // The tool window is opened by invoking its slot by name, and Start must then be disabled.
    QVERIFY(f.invoke(qPrintable(opener)));
    QVERIFY(!f.start_button()->isEnabled());
    // If the run has already ended, the test cannot show that it went on behind the window.
    if (log->runs_ended() > 0)
        QSKIP("the run ended before the tool window was open");

    QVERIFY(run_ended(f, *log, 1));
    // The run finished while the tool window still kept the main window disabled.
    QVERIFY(!f.window->isEnabled());
    const ampero_record& r = ampero_records.last();
    QList<double> sent;
    for (const QByteArray& frame : log->frames(reply_code::ampero))
        sent.append(value_of(frame, 1));
    QVERIFY(sent.size() > 3);
    // No time point the instrument sent is missing or changed.
    QCOMPARE(r.time, sent);
}

void tst_runs::stop_keeps_what_was_sent_data()
{
    QTest::addColumn<int>("technique");
    QTest::addColumn<int>("seed");
    QTest::newRow("EIS") << 0 << 5;
    QTest::newRow("CV") << 1 << 11;
    QTest::newRow("amperometry") << 3 << 7;
}

// A run stopped by the user in the middle, the replies coming through a USB
// adapter: every point the instrument sent before it read the stop frame,
// some of them still in the adapter or on their way, ends up in the record
// and in the autosave copy.
void tst_runs::stop_keeps_what_was_sent()
{
    QFETCH(int, technique);
    QFETCH(int, seed);

    run_test::fixture f;
    QTemporaryDir dir;
    vqx::emulator_options options;
    options.time_scale = 1.0;  // real time, so that the run is still going at Stop
    // Each data row passes its own seed to the emulator's USB adapter option.
    options.usb = {true, std::uint64_t(seed)};
    // The sent log lives in the temporary directory, so sent_before_stop can read it after the
    // run.
    options.sent_log_path = dir.filePath("sent.log");
    QVERIFY(f.connect(options));
    const auto log = vqx::install_run_scripts(*f.emu);
    f.combo("ampero_x_unit")->setCurrentIndex(0);  // ms, as the records keep it

    // The points stored so far, and what the stored points are made of.
    const auto stored = [technique]() -> qsizetype {
        switch (technique) {
        case 0: return eis_records.isEmpty() ? 0 : eis_records.last().frequency.size();
        case 1: return cv_records.isEmpty() ? 0 : cv_records.last().current.size();
        default: return ampero_records.isEmpty() ? 0 : ampero_records.last().current.size();
        }
    };
    const unsigned char code = technique == 0 ? reply_code::eis : technique == 1 ? reply_code::cv : reply_code::ampero;

    // Stop once some points are stored and the instrument has sent one the
    // program has not read yet.
    f.start(technique);
    // Stop is clicked only when at least 5 points are stored and the log holds more frames than
    // are stored, so at least one sent point is still unread at Stop.
    QVERIFY(QTest::qWaitFor([&] { return stored() >= 5 && log->frames(code).size() > stored(); }, 20000));
    const qsizetype stored_at_stop = stored();
    f.start_button()->click();
    QVERIFY(!f.start_button()->isChecked());
    QTRY_COMPARE(log->runs_stopped(), 1);
    // Only after the link leaves the run are the late frames all taken and the autosave written.
    QTRY_VERIFY_WITH_TIMEOUT(!session.instrument_link.run_active(), 10000);

    bool stopped = false;
    const QList<std::array<float, 4>> sent = sent_before_stop(options.sent_log_path, code, stopped);
    QVERIFY(stopped);
    // Unless more points were sent than were stored at Stop, the test would not show that late
    // points are kept.
    QVERIFY(sent.size() > stored_at_stop);

    // The stored points, field by field, as the program reads them.
    QList<QList<double>> expected;
    QString date, kind, suffix, header;
    int first = 1;  // the column of the first value: rows of time and potential start with their number
    switch (technique) {
    case 0: {
        const eis_record& r = eis_records.last();
        date = r.date, kind = "eis", header = "Frequency,", first = 0;
        QCOMPARE(r.frequency.size(), sent.size());
        for (qsizetype i = 0; i < sent.size(); ++i) {
            QCOMPARE(r.frequency.at(i), double(sent[i][0]));
            QCOMPARE(r.phase.at(i), double(sent[i][2]));
            QCOMPARE(r.z_magnitude.at(i), double(sent[i][3]));
            // EIS file rows hold frequency, magnitude and phase in that order, whereas the frame
            // holds them in fields 0, 3 and 2, and the rows have no leading row number.
            expected.append({double(sent[i][0]), double(sent[i][3]), double(sent[i][2])});
        }
        break;
    }
    case 1: {
        const cv_record& r = cv_records.last();
        date = r.date, kind = "cv", suffix = "_1", header = "Volt (mV),";
        QCOMPARE(r.current.size(), sent.size());
        for (qsizetype i = 0; i < sent.size(); ++i) {
            QCOMPARE(r.current.at(i), double(sent[i][0]));
            QCOMPARE(r.potential.at(i), double(sent[i][1] / 1000.0f));
            // The expected potential is divided in float exactly as the record stores it, then
            // compared with the file at six digits.
            expected.append({double(sent[i][1] / 1000.0f), double(sent[i][0])});
        }
        break;
    }
    default: {
        const ampero_record& r = ampero_records.last();
        date = r.date, kind = "ampero", header = "Time (s),";
        QCOMPARE(r.current.size(), sent.size());
        for (qsizetype i = 0; i < sent.size(); ++i) {
            QCOMPARE(r.current.at(i), double(sent[i][0]));
            QCOMPARE(r.time.at(i), double(sent[i][1]));
            expected.append({double(sent[i][1]), double(sent[i][0])});
        }
        break;
    }
    }

    const QString path = run_test::autosave_path(kind, date, suffix);
    const QList<QList<double>> rows = file_rows(run_test::file_lines(path), header);
    // The file must have exactly one row per point sent before the stop; on a mismatch the message
    // gives the path and both counts.
    QVERIFY2(rows.size() == expected.size(),
             qPrintable(QString("%1: %2 rows, %3 sent").arg(path).arg(rows.size()).arg(expected.size())));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QVERIFY(rows[i].size() >= first + expected[i].size());
        if (first == 1)
            QCOMPARE(rows[i][0], double(i + 1));
        for (qsizetype k = 0; k < expected[i].size(); ++k)
            QVERIFY2(near(rows[i][first + k], expected[i][k]), qPrintable(QString("row %1 column %2: %3, sent %4")
                                                                              .arg(i + 1)
                                                                              .arg(first + k + 1)
                                                                              .arg(rows[i][first + k])
                                                                              .arg(expected[i][k])));
    }
}

QTEST_MAIN(tst_runs)
#include "tst_runs.moc"
