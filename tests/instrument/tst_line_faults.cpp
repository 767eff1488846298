#include "run_test_support.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include "app/form_pages.h"
#include "instrument/run_frames.h"
#include "run_scripts.h"
#include "store/experiment_file.h"

Q_DECLARE_METATYPE(vqx::line_faults)

// Whole runs over a noisy line: the emulated instrument adds stray bytes,
// loses or adds a byte in a frame, sends a reply of another technique or a
// frame that breaks off, and the program must still store every valid frame
// of the run, in its own experiment, end the run at the instrument's end of
// run and autosave exactly those points.
class tst_line_faults : public QObject {
    Q_OBJECT
private slots:
    void stray_bytes_mid_run();
    void reply_of_another_technique_before_the_end();
    void frame_cut_off_before_stop();
    void noisy_run_data();
    void noisy_run();
    void broken_frame_then_a_pause();
    void silent_instrument_ends_the_run_data();
    void silent_instrument_ends_the_run();
    void silent_before_any_point_names_no_earlier_run();
    void run_without_points_leaves_earlier_copies_alone_data();
    void run_without_points_leaves_earlier_copies_alone();
    void soak_through_the_terminal();
};

namespace {

// How long a test waits for a silent run to be ended: the watchdog waits far
// longer than any setting of the run explains (an EIS sweep at least 30 s
// after the last byte), so a wait of its own length would race it.
constexpr int silence_wait_ms = 90000;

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

// A short run of each technique: few points, all sent at once.
void set_short_run(run_test::fixture& f, int page)
{
    switch (page) {
    case protocol_pages::cv:  // 0 V up to 0.05 V, down to -0.05 V and back: 200 points
        f.number("cv_init_voltage")->setValue(0.0);
        f.number("cv_pos_voltage")->setValue(0.05);
        f.number("cv_neg_voltage")->setValue(-0.05);
        break;
    case protocol_pages::dpv:  // -0.1 V to 0.1 V by 10 mV: 21 points
        f.number("dpv_start")->setValue(-0.1);
        f.number("dpv_end")->setValue(0.1);
        break;
    case protocol_pages::ampero: f.number("ampero_duration")->setValue(1.0); break;  // 10 points
    case protocol_pages::lia: f.number("lia_run")->setValue(1.0); break;             // 1 + 10 points
    case protocol_pages::potentio: f.number("pot_duration")->setValue(1.0); break;   // 10 points
    case protocol_pages::switch_mode:                                                 // 2 x (3 + 3) points
        f.number("switch_potential_duration")->setValue(0.3);
        f.number("switch_current_duration")->setValue(0.3);
        f.whole("switch_repeat")->setValue(2);
        break;
    default: break;  // EIS: 41 frequencies
    }
}

// A point as the records keep it: the EIS frequency and |Z|, a
// voltammetry current and potential (V), an amperometry current and time,
// or a potential and its time.
using point = QPair<double, double>;
enum class point_kind { eis, voltammetry, current, potential };

point_kind kind_of(unsigned char code)
{
    switch (route_of(code)) {
    case reply_route::eis: return point_kind::eis;
    case reply_route::cv:
    case reply_route::dpv: return point_kind::voltammetry;
    case reply_route::ampero: return point_kind::current;
    default: return point_kind::potential;
    }
}

point point_of(const QByteArray& frame)
{
    const auto v = vqx::reply_values(frame);
    switch (kind_of(static_cast<unsigned char>(frame.at(0)))) {
    case point_kind::eis: return {v[0], v[3]};
    case point_kind::voltammetry: return {v[0], v[1] / 1000.0f};
    default: return {v[0], v[1]};
    }
}

template <class Record>
QList<point> pairs(const QList<Record>& records, QList<double> Record::*first, QList<double> Record::*second)
{
    QList<point> out;
    if (records.isEmpty())
        return out;
    const Record& r = records.last();
    for (qsizetype i = 0; i < (r.*first).size(); ++i)
        out.append({(r.*first).at(i), (r.*second).at(i)});
    return out;
}

// What the run's newest records hold, by kind of point.
QList<point> stored(point_kind kind)
{
    switch (kind) {
    case point_kind::eis: return pairs(eis_records, &eis_record::frequency, &eis_record::z_magnitude);
    case point_kind::voltammetry:
        return cv_records.isEmpty() ? pairs(dpv_records, &dpv_record::current, &dpv_record::potential)
                                    : pairs(cv_records, &cv_record::current, &cv_record::potential);
    case point_kind::current: return pairs(ampero_records, &ampero_record::current, &ampero_record::time);
    case point_kind::potential: return pairs(potentio_records, &potentio_record::potential, &potentio_record::time);
    }
    return {};
}

// The points of the frames a run sent, but for the one the fault hit (index
// `hit`, -1 for none), by kind.
QMap<point_kind, QList<point>> sent_but(const QList<QByteArray>& frames, qsizetype hit)
{
    QMap<point_kind, QList<point>> out;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const auto code = static_cast<unsigned char>(frames[i].at(0));
        if (code == reply_code::end_of_run || i == hit)
            continue;
        out[kind_of(code)].append(point_of(frames[i]));
    }
    return out;
}

// Every point sent is stored in order, but the one the fault hit, which is
// either missing or stored in its place with a byte shifted.
bool keeps_all_but_the_hit(const QList<point>& kept, const QList<point>& expected, qsizetype hit_at)
{
    if (kept == expected)
        return true;
    if (kept.size() != expected.size() + 1 || hit_at < 0 || hit_at > expected.size())
        return false;
    QList<point> without = kept;
    without.removeAt(hit_at);
    return without == expected;
}

// The same when the frame just before a slip in the alignment may also be
// missing (it could be that frame with a byte added): `suspect_at` is its
// place in `expected`, -1 when the fault leaves no frame suspect. If kept,
// it is kept exactly as sent.
bool keeps_all_but_the_hit_and_suspect(const QList<point>& kept, const QList<point>& expected, qsizetype hit_at,
                                       qsizetype suspect_at)
{
    if (keeps_all_but_the_hit(kept, expected, hit_at))
        return true;
    if (suspect_at < 0 || suspect_at >= expected.size())
        return false;
    QList<point> without = expected;
    without.removeAt(suspect_at);
    return keeps_all_but_the_hit(kept, without, hit_at > suspect_at ? hit_at - 1 : hit_at);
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
    QCOMPARE(session.bootloader_mode, 0);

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
    QCOMPARE(session.last_frame_kind, 20);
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
    // The beginning of the fourth waits for a rest that never comes.
    QTRY_COMPARE(session.instrument_link.pending(), 9);
    f.start_button()->click();  // the user's Stop
    QVERIFY(f.emu->wait_for_command(command_code::stop));
    QCOMPARE(ampero_records.last().current.size(), 3);
    QCOMPARE(session.instrument_link.pending(), 9);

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

void tst_line_faults::noisy_run_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<vqx::line_faults>("faults");
    QTest::addColumn<int>("hit");             // the frame the fault hits (1 is the first), 0 for none
    // The frame just before a slip in the alignment (a byte more or less):
    // it may be dropped as suspect, for its bytes and the slip could be that
    // frame with a byte added. 0 for none.
    QTest::addColumn<int>("suspect");

    struct technique {
        const char* name;
        int page;
        unsigned char code;
        unsigned char other;  // a data code of another technique
    };
    const technique techniques[] = {
        {"EIS", protocol_pages::eis, reply_code::eis, reply_code::cv},
        {"CV", protocol_pages::cv, reply_code::cv, reply_code::eis},
        {"DPV", protocol_pages::dpv, reply_code::dpv, reply_code::cv},
        {"amperometry", protocol_pages::ampero, reply_code::ampero, reply_code::potentio},
        {"LIA", protocol_pages::lia, reply_code::lia, reply_code::ampero},
        {"potentiometry", protocol_pages::potentio, reply_code::potentio, reply_code::dpv},
        {"switch mode", protocol_pages::switch_mode, reply_code::ampero, reply_code::cv},
    };
    for (const technique& t : techniques) {
        auto row = [&](const char* fault, const vqx::line_faults& faults, int hit, int suspect) {
            QTest::newRow(qPrintable(QString("%1, %2").arg(t.name, fault))) << t.page << faults << hit << suspect;
        };
        vqx::line_faults f;
        f.stray_after = 3;
        f.stray_bytes = QByteArray::fromHex("ff");
        row("stray 0xFF", f, 0, 3);
        f.stray_bytes = QByteArray(1, char(t.code));
        row("stray run code", f, 0, 3);
        f = {};
        f.lose_byte_frame = 4;
        f.lose_byte_at = 6;
        row("lost byte", f, 4, 3);
        f.lose_byte_at = 0;
        row("lost code byte", f, 4, 3);
        f = {};
        f.add_byte_frame = 4;
        f.add_byte_at = 3;
        f.added_byte = char(0xFF);
        row("0xFF added in a frame", f, 4, 3);
        f = {};
        // A whole frame is no slip: nothing but itself is dropped.
        f.foreign_after = 3;
        f.foreign_reply = vqx::foreign_reply_holding(0x01, t.code);
        row("foreign 0x01 frame", f, 0, 0);
        f.foreign_reply = vqx::foreign_reply_holding(0x6F, t.code);
        row("foreign 0x6F frame", f, 0, 0);
        f.foreign_reply = vqx::foreign_reply_holding(t.other, t.code);
        row("frame of another technique", f, 0, 0);
    }
}

void tst_line_faults::noisy_run()
{
    QFETCH(int, page);
    QFETCH(vqx::line_faults, faults);
    QFETCH(int, hit);
    QFETCH(int, suspect);
    run_test::fixture f;
    QVERIFY(f.connect(fast(faults)));
    const auto log = vqx::install_run_scripts(*f.emu);
    set_short_run(f, page);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("run ended; \\d+ received bytes"));
    f.start(page);
    // The run ends by the instrument's own end of run.
    QVERIFY(run_ended(f, *log, 1));
    QCOMPARE(log->count(reply_code::end_of_run), 1);

    // The frames as sent, in order, the end of run last.
    const QList<QByteArray> sent = log->frames();
    QVERIFY(sent.size() > 5);
    QCOMPARE(static_cast<unsigned char>(sent.last().at(0)), reply_code::end_of_run);
    const auto expected = sent_but(sent, hit - 1);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QList<point> kept = stored(it.key());
        // Where the hit frame's point stands among the points of its kind.
        qsizetype hit_at = -1;
        if (hit > 0 && kind_of(static_cast<unsigned char>(sent[hit - 1].at(0))) == it.key()) {
            hit_at = 0;
            for (int i = 0; i < hit - 1; ++i)
                hit_at += kind_of(static_cast<unsigned char>(sent[i].at(0))) == it.key() ? 1 : 0;
        }
        // Where the suspect frame's point stands among the expected points.
        qsizetype suspect_at = -1;
        if (suspect > 0 && kind_of(static_cast<unsigned char>(sent[suspect - 1].at(0))) == it.key()) {
            suspect_at = 0;
            for (int i = 0; i < suspect - 1; ++i)
                suspect_at += i != hit - 1 && kind_of(static_cast<unsigned char>(sent[i].at(0))) == it.key() ? 1 : 0;
        }
        QVERIFY2(keeps_all_but_the_hit_and_suspect(kept, it.value(), hit_at, suspect_at),
                 qPrintable(QString("%1 of %2 points kept").arg(kept.size()).arg(it.value().size())));
    }
    if (page == protocol_pages::eis) {
        // A point that broke is asked for again: the sweep is whole.
        QCOMPARE(eis_records.last().frequency.size(), 41);
    }
    // No shifted read was taken for the boot loader's identity.
    QCOMPARE(f.combo("device_list")->itemText(0), QString("VQX-Core"));
    QCOMPARE(session.bootloader_mode, 0);
}

void tst_line_faults::broken_frame_then_a_pause()
{
    // The fourth point breaks off; the instrument goes on with the fifth
    // after its interval (20 ms here), so the line falls quiet in between.
    vqx::line_faults faults;
    faults.cut_frame = 4;
    faults.cut_to = 9;
    faults.cut_resumes = true;
    vqx::emulator_options options = fast(faults);
    options.time_scale = 0.2;
    run_test::fixture f;
    QVERIFY(f.connect(options));
    const auto log = vqx::install_run_scripts(*f.emu);
    f.number("ampero_duration")->setValue(1.0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("run ended; 9 received bytes"));
    f.start(protocol_pages::ampero);
    QVERIFY(run_ended(f, *log, 1));
    QList<QByteArray> sent = log->frames(reply_code::ampero);
    QCOMPARE(sent.size(), 10);
    sent.removeAt(3);
    QCOMPARE(ampero_records.size(), 1);
    compare_ampero(ampero_records.at(0), sent);
}

// Runs through the pseudo-terminal, each with one byte lost or added at a
// random place of a random frame (seeded): none may end early, and none may
// lose a point but the one its fault hit and the one just before it.
void tst_line_faults::soak_through_the_terminal()
{
    QRandomGenerator rng(715);
    run_test::fixture f;
    QVERIFY(f.connect(fast()));
    const auto log = vqx::install_run_scripts(*f.emu);
    set_short_run(f, protocol_pages::ampero);
    set_short_run(f, protocol_pages::potentio);
    int ended_early = 0;
    int lost_beyond_hit = 0;
    constexpr int runs = 40;
    for (int n = 0; n < runs; ++n) {
        const int page = n % 2 ? protocol_pages::potentio : protocol_pages::ampero;
        vqx::line_faults faults;
        const int frame = 1 + rng.bounded(10);
        const int offset = rng.bounded(reply_frame_size);
        if (rng.bounded(2)) {
            faults.lose_byte_frame = frame;
            faults.lose_byte_at = offset;
        } else {
            faults.add_byte_frame = frame;
            faults.add_byte_at = offset;
            faults.added_byte = char(rng.bounded(256));
        }
        f.emu->set_line_faults(faults);
        log->clear();
        f.start(page);
        QVERIFY(run_ended(f, *log, 1));
        const QList<QByteArray> sent = log->frames();
        const auto expected = sent_but(sent, frame - 1);
        const point_kind kind = page == protocol_pages::ampero ? point_kind::current : point_kind::potential;
        const QList<point> kept = stored(kind);
        // The frame just before a slip may be dropped as suspect, no other.
        if (!keeps_all_but_the_hit_and_suspect(kept, expected.value(kind), frame - 1, frame - 2)) {
            ++lost_beyond_hit;
            // Fewer points than the run's but the hit, and its last among
            // them missing: the run ended before it.
            if (kept.size() < expected.value(kind).size() && !expected.value(kind).isEmpty()
                && !kept.contains(expected.value(kind).last()))
                ++ended_early;
        }
    }
    qInfo() << runs << "runs:" << ended_early << "ended early," << lost_beyond_hit << "lost points but the hit";
    QCOMPARE(ended_early, 0);
    QCOMPARE(lost_beyond_hit, 0);
}

void tst_line_faults::silent_instrument_ends_the_run_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("cut_frame");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("kept");
    QTest::newRow("EIS") << int(protocol_pages::eis) << 3 << QString("eis") << 2;
    QTest::newRow("amperometry") << int(protocol_pages::ampero) << 4 << QString("ampero") << 3;
}

void tst_line_faults::silent_instrument_ends_the_run()
{
    // A frame breaks off and the instrument says nothing more: the run ends
    // with a word once no healthy run could still be waiting, Start is
    // released and the progress shows nothing left running.
    QFETCH(int, page);
    QFETCH(int, cut_frame);
    QFETCH(QString, kind);
    QFETCH(int, kept);
    vqx::line_faults faults;
    faults.cut_frame = cut_frame;
    faults.cut_to = 9;
    run_test::fixture f;
    QVERIFY(f.connect(fast(faults)));
    const auto log = vqx::install_run_scripts(*f.emu);
    reply_link::timing short_waits;
    short_waits.eis_margin_ms = 300;
    short_waits.timed_end_margin_ms = 500;
    short_waits.end_silence_ms = 300;
    session.instrument_link.set_timing(short_waits);
    set_short_run(f, page);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the instrument stopped answering"));
    f.start(page);
    QTRY_VERIFY_WITH_TIMEOUT(!f.start_button()->isChecked(), silence_wait_ms);
    QTRY_COMPARE(f.dialogs.asked.size(), 1);
    QCOMPARE(f.dialogs.asked[0].what, dialogs::kind::critical);
    QCOMPARE(f.dialogs.asked[0].title, QStringLiteral("Error"));
    const QString date = page == protocol_pages::eis ? eis_records.last().date : ampero_records.last().date;
    QCOMPARE(f.dialogs.asked[0].text,
             QStringLiteral("The instrument stopped answering during the run. The run stopped; %1 points were kept "
                            "and autosaved as %2.")
                 .arg(kept)
                 .arg(QDir::toNativeSeparators(run_test::autosave_path(kind, date))));
    QCOMPARE(f.widget<QProgressBar>("progressBar")->value(), 0);
    QCOMPARE(f.widget<QLabel>("progress_time")->text(), QStringLiteral("-00:00:00"));
    QVERIFY(!session.instrument_link.run_active());
}

void tst_line_faults::silent_before_any_point_names_no_earlier_run()
{
    // An amperometry run ends well; the EIS run after it is cut in its first
    // point and falls silent. Nothing of the EIS run was kept, and the
    // message does not name the amperometry run's points as its own.
    run_test::fixture f;
    QVERIFY(f.connect(fast()));
    const auto log = vqx::install_run_scripts(*f.emu);
    reply_link::timing short_waits;
    short_waits.eis_margin_ms = 300;
    session.instrument_link.set_timing(short_waits);
    set_short_run(f, protocol_pages::ampero);
    f.start(protocol_pages::ampero);
    QTRY_VERIFY_WITH_TIMEOUT(!f.start_button()->isChecked(), silence_wait_ms);
    QVERIFY(!ampero_records.isEmpty() && !ampero_records.last().current.isEmpty());
    QVERIFY(f.dialogs.asked.isEmpty());

    vqx::line_faults faults;
    faults.cut_frame = 1;
    faults.cut_to = 9;
    f.emu->set_line_faults(faults);
    set_short_run(f, protocol_pages::eis);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the instrument stopped answering"));
    f.start(protocol_pages::eis);
    QTRY_VERIFY_WITH_TIMEOUT(!f.start_button()->isChecked(), silence_wait_ms);
    QTRY_COMPARE(f.dialogs.asked.size(), 1);
    QCOMPARE(f.dialogs.asked[0].text, QStringLiteral("The instrument stopped answering during the run. The run stopped "
                                                     "before any point arrived; nothing was autosaved."));
}

void tst_line_faults::run_without_points_leaves_earlier_copies_alone_data()
{
    QTest::addColumn<bool>("user_stops");
    QTest::newRow("the instrument falls silent") << false;
    QTest::newRow("the user stops") << true;
}

void tst_line_faults::run_without_points_leaves_earlier_copies_alone()
{
    // An amperometry run ends well and the user clears the autosave folder.
    // The EIS run after it is cut in its first point and never answers
    // again; it ends by the silence or by Stop. It received nothing to copy,
    // and the amperometry run's copy must not come back: the autosave folder
    // stays empty.
    QFETCH(bool, user_stops);
    run_test::fixture f;
    QVERIFY(f.connect(fast()));
    const auto log = vqx::install_run_scripts(*f.emu);
    reply_link::timing waits;
    // With Stop to come, the silence must not end the run first.
    waits.eis_margin_ms = user_stops ? 3600 * 1000 : 300;
    session.instrument_link.set_timing(waits);
    set_short_run(f, protocol_pages::ampero);
    f.start(protocol_pages::ampero);
    QTRY_VERIFY_WITH_TIMEOUT(!f.start_button()->isChecked(), silence_wait_ms);
    QVERIFY(!ampero_records.isEmpty() && !ampero_records.last().current.isEmpty());
    QVERIFY(QFile::remove(run_test::autosave_path("ampero", ampero_records.last().date)));
    QCOMPARE(QDir(autosave_folder()).entryList(QDir::Files), QStringList());

    vqx::line_faults faults;
    faults.cut_frame = 1;
    faults.cut_to = 9;
    f.emu->set_line_faults(faults);
    f.emu->clear_sent_runs();
    set_short_run(f, protocol_pages::eis);
    if (!user_stops)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the instrument stopped answering"));
    f.start(protocol_pages::eis);
    QVERIFY(f.start_button()->isChecked());
    if (user_stops) {
        // Stop once the broken frame is out and nothing more will come.
        QTRY_VERIFY_WITH_TIMEOUT(!f.emu->sent_runs().isEmpty() && f.emu->sent_runs().last().cut_off
                                     && f.emu->bytes_delivered() == f.emu->bytes_queued(),
                                 10000);
        f.start_button()->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!f.start_button()->isChecked(), silence_wait_ms);
    QCOMPARE(eis_records.size(), 1);
    QVERIFY(eis_records.last().frequency.isEmpty());
    QCOMPARE(session.instrument_link.run_data_frames(), 0);
    if (!user_stops)
        QTRY_COMPARE(f.dialogs.asked.size(), 1);
    finish_file_writes();
    QCOMPARE(QDir(autosave_folder()).entryList(QDir::Files), QStringList());
}

QTEST_MAIN(tst_line_faults)
#include "tst_line_faults.moc"
