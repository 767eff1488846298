#include "run_test_support.h"

#include <QRegularExpression>

#include "instrument/run_frames.h"
#include "run_scripts.h"
#include "store/experiment_file.h"

// Whole runs over a noisy line: the emulated instrument adds stray bytes,
// a reply of another technique or a frame that breaks off, and the program
// must still store every valid frame of the run, in its own experiment, and
// autosave exactly those points.
class tst_line_faults : public QObject {
    Q_OBJECT
private slots:
    void stray_bytes_mid_run();
    void reply_of_another_technique_before_the_end();
    void frame_cut_off_before_stop();
};

namespace {

vqx::emulator_options fast(const vqx::line_faults& faults = {})
{
    vqx::emulator_options options;
    options.time_scale = 0.0;
    options.faults = faults;
    return options;
}

bool run_ended(run_test::fixture& f, const vqx::reply_log& log, int runs)
{
    return log.wait_for_run_end(runs, 30000) &&
           QTest::qWaitFor([&] { return !f.start_button()->isChecked(); }, 10000);
}

float value_of(const QByteArray& frame, int k) { return vqx::reply_values(frame)[k]; }

// The autosave copy from its parameter lines on: the date line is the
// moment of writing, everything after it must be the record's.
QStringList body_of(const QStringList& lines) { return lines.mid(4); }

QStringList autosaved_body(const QString& text) { return body_of(text.split(QLatin1Char('\n'))); }

// The amperometry record holds exactly these frames, in order.
void compare_ampero(const ampero_record& r, const QList<QByteArray>& sent)
{
    QCOMPARE(r.current.size(), sent.size());
    QCOMPARE(r.time.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(r.current.at(i), double(value_of(sent.at(i), 0)));
        QCOMPARE(r.time.at(i), double(value_of(sent.at(i), 1)));
    }
}

}  // namespace

void tst_line_faults::stray_bytes_mid_run()
{
    vqx::line_faults faults;
    faults.stray_after = 3;  // 01 02 03 04 05 after the third point
    run_test::fixture f;
    QVERIFY(f.connect(fast(faults)));
    const auto log = vqx::install_run_scripts(*f.emu);
    f.number("ampero_duration")->setValue(1.0);  // 10 points, 0.1 s apart
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("run ended; 5 received bytes started no frame"));
    f.start(3);
    QVERIFY(run_ended(f, *log, 1));

    const QList<QByteArray> sent = log->frames(reply_code::ampero);
    QCOMPARE(sent.size(), 10);
    QCOMPARE(ampero_records.size(), 1);
    compare_ampero(ampero_records.at(0), sent);
    // No shifted read was taken for the boot loader's identity.
    QCOMPARE(f.combo("device_list")->itemText(0), QString("VQX-Core"));
    QCOMPARE(bootloader_mode, 0);

    const ampero_record& r = ampero_records.at(0);
    const QStringList lines = run_test::file_lines(run_test::autosave_path("ampero", r.date));
    QCOMPARE(body_of(lines),
             autosaved_body(format_experiment(r, r.item->text(0), file_layout::autosave, current_date_text())));
}

void tst_line_faults::reply_of_another_technique_before_the_end()
{
    run_test::fixture f;
    QVERIFY(f.connect(fast()));
    const auto log = vqx::install_run_scripts(*f.emu);

    // An earlier potentiometry experiment, saved by the user.
    f.number("pot_duration")->setValue(1.0);
    f.start(6);
    QVERIFY(run_ended(f, *log, 1));
    QCOMPARE(potentio_records.size(), 1);
    potentio_records[0].saved = true;
    const QList<double> earlier = potentio_records[0].potential;
    QVERIFY(!earlier.isEmpty());
    const QString earlier_autosave = run_test::autosave_path("potentio", potentio_records[0].date);
    QVERIFY(QFile::remove(earlier_autosave));

    // A short CV run. The potentiometry point 999 mV at 5 ms
    // (3c 00 c0 79 44 00 00 a0 40 00 ...) comes right after its last point,
    // just before the end of the run.
    f.number("cv_pos_voltage")->setValue(0.1);
    f.number("cv_neg_voltage")->setValue(-0.1);
    f.number("cv_init_voltage")->setValue(0.0);
    cv_start_values v;
    v.quiet_time = f.whole("cv_quiet_time")->value();
    v.init_voltage = f.number("cv_init_voltage")->value();
    v.pos_voltage = f.number("cv_pos_voltage")->value();
    v.neg_voltage = f.number("cv_neg_voltage")->value();
    v.scan_rate = f.number("cv_scan_rate")->value();
    v.scans = f.whole("cv_number_of_scans")->value();
    vqx::line_faults faults;
    faults.foreign_after = int(vqx::planned_frames(cv_start_frame(v)).size());
    QVERIFY(faults.foreign_after > 100);
    f.emu->set_line_faults(faults);
    log->clear();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("run ended; 17 received bytes started no frame"));
    f.start(1);
    QVERIFY(run_ended(f, *log, 1));

    const QList<QByteArray> sent = log->frames(reply_code::cv);
    QCOMPARE(sent.size(), faults.foreign_after);
    QCOMPARE(cv_records.size(), 1);
    const cv_record& r = cv_records.at(0);
    QCOMPARE(r.current.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i) {
        QCOMPARE(r.current.at(i), double(value_of(sent.at(i), 0)));
        QCOMPARE(r.potential.at(i), double(value_of(sent.at(i), 1) / 1000.0f));
    }
    // The earlier experiment got nothing and is still saved; the run's end
    // wrote the CV run, not the old potentiometry record.
    QCOMPARE(potentio_records.size(), 1);
    QCOMPARE(potentio_records[0].potential, earlier);
    QVERIFY(potentio_records[0].saved);
    QCOMPARE(last_frame_kind, 20);
    QVERIFY(!QFile::exists(earlier_autosave));
    const QStringList lines = run_test::file_lines(run_test::autosave_path("cv", r.date, "_1"));
    QCOMPARE(body_of(lines), autosaved_body(format_experiment(r, file_layout::autosave, current_date_text())));
}

void tst_line_faults::frame_cut_off_before_stop()
{
    vqx::line_faults faults;
    faults.cut_frame = 4;  // the fourth point breaks off after 9 bytes
    faults.cut_to = 9;
    run_test::fixture f;
    QVERIFY(f.connect(fast(faults)));
    const auto log = vqx::install_run_scripts(*f.emu);
    f.number("ampero_duration")->setValue(1.0);
    f.start(3);
    QTRY_COMPARE(ampero_records.last().current.size(), 3);
    QTRY_COMPARE(serial_port->bytesAvailable(), 9);
    f.start_button()->click();  // the user's Stop
    QVERIFY(f.emu->wait_for_command(command_code::stop));
    QCOMPARE(ampero_records.last().current.size(), 3);
    QCOMPARE(serial_port->bytesAvailable(), 9);

    // The next run starts clean: its first point is its own.
    f.emu->set_line_faults({});
    log->clear();
    QTest::failOnWarning(QRegularExpression("started no frame"));
    f.start(3);
    QVERIFY(run_ended(f, *log, 1));
    QCOMPARE(ampero_records.size(), 2);
    const QList<QByteArray> sent = log->frames(reply_code::ampero);
    QCOMPARE(sent.size(), 10);
    compare_ampero(ampero_records.at(1), sent);

    const ampero_record& r = ampero_records.at(1);
    const QStringList lines = run_test::file_lines(run_test::autosave_path("ampero", r.date));
    QCOMPARE(body_of(lines),
             autosaved_body(format_experiment(r, r.item->text(0), file_layout::autosave, current_date_text())));
}

QTEST_MAIN(tst_line_faults)
#include "tst_line_faults.moc"
