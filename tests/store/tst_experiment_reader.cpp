// Reading experiment files back into records, from good and bad input.

#include <QtTest>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <chrono>
#include <cmath>
#include <limits>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "common/test_main.h"
#include "store/experiment_file.h"
#include "store/experiment_reader.h"
#include "store/smoothing.h"

namespace {

const QString header_cv = "Ondravela VQX-Core\nCyclic Voltammetry\nDate,2025-03-01 14:05:09\nExperiment\n"
                          "Scan Rate (mV/s):,100\n\nVolt (mV),Current (uA)\n";

// A field as the reader always took it: Qt's C-locale conversion, 0 for
// what is no number.
double plain_number(const QByteArray& field)
{
    bool ok = false;
    const double value = field.toDouble(&ok);
    return ok ? value : 0.0;
}

bool same_double(double a, double b)
{
    // NaN never equals NaN under ==, so both-NaN is checked on its own. The signbit check
    // separates -0 from +0, which == alone would call equal, so a field "-0" must come back as -0.
    return (qIsNaN(a) && qIsNaN(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// The amperometry rows of a file as the plain way reads them: the whole
// text split into lines, each cut at the line cap, CR dropped, blank lines
// passed over, a row the text ends inside (no LF, no CR) or with fewer than
// three fields skipped with its line number, fields 1 and 2 converted one by
// one.
struct plain_rows {
    // Two empty lists, index 0 for time and 1 for current, the same order parse_experiment gives
    // the amperometry columns in.
    QList<QList<double>> columns{{}, {}};
    // One-based line numbers of skipped rows, in file order.
    QList<qint64> skipped_lines;
};

plain_rows plain_ampero_rows(const QByteArray& bytes)
{
    plain_rows rows;
    // Every piece but the last was followed by an LF. A text ending in LF yields an empty last
    // piece, which the blank check then passes over.
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 7; i < lines.size(); ++i) {
        // A row counts as ended if an LF followed it or it still ends in CR. So a CR LF file cut
        // between the CR and the LF keeps its last row, as one of the cut-short cases requires.
        const bool ended = i + 1 < lines.size() || lines[i].endsWith('\r');
        // The cap is applied before CR stripping and field splitting, so bytes past
        // max_line_length, such as the junk after a long run of blanks, never reach a field.
        QByteArray line = lines[i].left(max_line_length);
        // A loop rather than one chop, so every trailing CR goes, not just the last.
        while (line.endsWith('\r'))
            line.chop(1);
        // Whitespace-only lines, such as "  \r\n", are neither rows nor skipped rows.
        if (line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(',');
        // The unfinished last line is skipped even when it has all three fields; i + 1 turns the
        // zero-based index into the line number.
        if (!ended || fields.size() < 3) {
            rows.skipped_lines.append(i + 1);
            continue;
        }
        // Field 0, the row number, and any field past 2 are ignored; a missing or non-numeric
        // field becomes 0 through plain_number.
        rows.columns[0].append(plain_number(fields.value(1)));
        rows.columns[1].append(plain_number(fields.value(2)));
    }
    return rows;
}

// Same seven-line shape as header_cv, with Bias 100 as its one parameter, which is why the stream
// test expects parameters {100}. The column heading ends with a trailing comma.
const QByteArray header_ampero = "Ondravela VQX-Core\nAmperometry\nDate,2025-03-01 14:05:09\na\nBias,100\n\n"
                                 "Time (s),Current (mA),\n";

}  // namespace

// Each slot writes a file into dir_ or builds bytes in memory, then checks what
// read_experiment_record, parse_experiment, experiment_stream or skipped_rows_message make of it.
class tst_experiment_reader : public QObject {
    Q_OBJECT

private:
    // One temporary directory for the whole test object; QTemporaryDir removes it and its files
    // when the object is destroyed.
    QTemporaryDir dir_;

    // Writes bytes under name in dir_, truncating any earlier file of that name, so tests that
    // reuse a name read only the latest bytes. On an open failure it returns an empty path, which
    // read_experiment_record answers with monostate.
    QString put(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        f.write(bytes);
        return path;
    }

private slots:
    void round_trip_eis_data();
    void round_trip_eis();
    void round_trip_cv_data();
    void round_trip_cv();
    void round_trip_dpv();
    void round_trip_ampero();
    void round_trip_potentio_data();
    void round_trip_potentio();
    void name_from_file_made_unique();
    void not_loaded_data();
    void not_loaded();
    void crlf_line_ends();
    void missing_and_extra_fields();
    void rows_cut_short_are_skipped_data();
    void rows_cut_short_are_skipped();
    void cut_anywhere_in_the_last_row();
    void written_files_read_back_whole_data();
    void written_files_read_back_whole();
    void skipped_rows_are_told_data();
    void skipped_rows_are_told();
    void blank_lines_among_rows_skipped();
    void cv_without_rows();
    void nan_and_inf_kept();
    void huge_line_is_cut();
    void non_utf8_bytes();
    void fifo_does_not_hang();
    void endless_device_is_not_read();
    void folder_is_not_read();
    void numbers_read_as_before_data();
    void numbers_read_as_before();
    void stream_matches_plain_reading_data();
    void stream_matches_plain_reading();
};

void tst_experiment_reader::round_trip_eis_data()
{
    // The layout travels as an int and is cast back to file_layout in the test.
    QTest::addColumn<int>("layout");
    QTest::newRow("one") << int(file_layout::one);
    QTest::newRow("several") << int(file_layout::several);
    QTest::newRow("autosave") << int(file_layout::autosave);
}

void tst_experiment_reader::round_trip_eis()
{
    QFETCH(int, layout);
    eis_record r;
    r.bias = 12.5;
    r.amp = 10;
    r.frequency = {100000, 1000, 0.1};
    r.z_magnitude = {10.5, 125.25, 2345.67};
    r.phase = {-1.5, -45, -89.5};
    r.z_real = {10.49, 88.5, 12.3457};
    r.neg_z_imag = {0.27, 88.6, 2345.6};
    // The "x" passed to the writer is not the name read back; the reader takes the name from the
    // file name.
    const QString path = put("eis.ondv", experiment_file_bytes(r, "x", file_layout(layout), "2025-03-01 14:05:09"));

    const loaded_record loaded = read_experiment_record(path, nullptr);
    QVERIFY(std::holds_alternative<eis_record>(loaded));
    const eis_record& e = std::get<eis_record>(loaded);
    QCOMPARE(e.date, QString("2025-03-01 14:05:09"));
    // "eis.ondv" loses its extension to give the record name.
    QCOMPARE(e.name, QString("eis"));
    QCOMPARE(e.bias, 12.5);
    QCOMPARE(e.amp, 10.0);
    QCOMPARE(e.frequency, r.frequency);
    QCOMPARE(e.z_magnitude, r.z_magnitude);
    QCOMPARE(e.phase, r.phase);
    QCOMPARE(e.z_real, r.z_real);
    QCOMPARE(e.neg_z_imag, r.neg_z_imag);
    // A record read from disk counts as saved and has no tree item or curves attached yet.
    QVERIFY(e.saved);
    QVERIFY(!e.item && !e.nyquist_curve && !e.magnitude_curve && !e.phase_curve);
}

void tst_experiment_reader::round_trip_cv_data()
{
    // CV runs over the same three layouts as EIS.
    round_trip_eis_data();
}

void tst_experiment_reader::round_trip_cv()
{
    QFETCH(int, layout);
    cv_record r;
    // This name is not written into the record that comes back; the reader names it "scan" after
    // the file.
    r.name = "Whatever";
    r.scan_rate = 50;
    r.initial_potential = 200;
    // 120 potentials from -0.5 V in steps of 0.01 and currents cycling through -0.5, -0.25, 0,
    // 0.25, 0.5.
    for (int i = 0; i < 120; ++i) {
        r.potential.append(-0.5 + i * 0.01);
        r.current.append((i % 5) * 0.25 - 0.5);
    }
    const QString path = put("scan.ondv", experiment_file_bytes(r, file_layout(layout), "2025-03-01 14:05:09"));
    const loaded_record loaded = read_experiment_record(path, nullptr);
    QVERIFY(std::holds_alternative<cv_record>(loaded));
    const cv_record& c = std::get<cv_record>(loaded);
    QCOMPARE(c.name, QString("scan"));
    QCOMPARE(c.scan_rate, 50.0);
    // No vertex potentials in the file: all three are the first potential, in V.
    QCOMPARE(c.initial_potential, -0.5);
    QCOMPARE(c.upper_potential, -0.5);
    QCOMPARE(c.lower_potential, -0.5);
    QCOMPARE(c.current, r.current);
    QCOMPARE(c.potential.size(), 120);
    // QCOMPARE on two doubles is fuzzy, so the digits the writer keeps are enough here, while the
    // list comparisons above use exact ==.
    QCOMPARE(c.potential.at(37), -0.5 + 37 * 0.01);
    // The reader fills filtered with the same smooth_signal call for 120 points, and turns the
    // filtered curve on.
    QCOMPARE(c.filtered, smooth_signal(c.current, smoothing_window(120), 3, 1));
    QVERIFY(c.saved);
    QVERIFY(c.show_filtered);
}

void tst_experiment_reader::round_trip_dpv()
{
    dpv_record r;
    r.scan_rate = 0.05;
    r.start_potential = -200;
    r.step_potential = 5;
    r.potential = {-0.2, -0.195, -0.19, -0.185, -0.18, -0.175};
    r.current = {0.001, 0.0015, 0.003, 0.002, 0.0012, 0.001};
    const QString path = put("dpv.run.ondv", experiment_file_bytes(r, file_layout::one, "2025-03-01 14:05:09"));
    const loaded_record loaded = read_experiment_record(path, nullptr);
    QVERIFY(std::holds_alternative<dpv_record>(loaded));
    const dpv_record& d = std::get<dpv_record>(loaded);
    QCOMPARE(d.name, QString("dpv.run"));  // only the last extension goes
    QCOMPARE(d.scan_rate, 0.05);
    // Only the scan rate survives the round trip; the DPV parameters set above come back as 0.
    QCOMPARE(d.start_potential, 0.0);
    QCOMPARE(d.end_potential, 0.0);
    QCOMPARE(d.step_potential, 0.0);
    QCOMPARE(d.pulse_potential, 0.0);
    QCOMPARE(d.step_period, 0.0);
    QCOMPARE(d.pulse_time, 0.0);
    QCOMPARE(d.potential, r.potential);
    QCOMPARE(d.current, r.current);
    // For these six points the filtered list uses a window of 5.
    QCOMPARE(d.filtered, smooth_signal(r.current, 5, 3, 1));
    QVERIFY(d.saved);
    QVERIFY(d.show_filtered);
}

void tst_experiment_reader::round_trip_ampero()
{
    ampero_record r;
    r.bias = -250;
    r.time = {0, 100, 200};
    r.current = {0.5, 0.25, 1e-05};
    // Each pass overwrites amp.ondv through put, so the check reads the layout just written; a
    // failed check returns from the whole test.
    for (file_layout layout : {file_layout::one, file_layout::several, file_layout::autosave}) {
        const QString path = put("amp.ondv", experiment_file_bytes(r, "x", layout, "2025-03-01 14:05:09"));
        const loaded_record loaded = read_experiment_record(path, nullptr);
        QVERIFY(std::holds_alternative<ampero_record>(loaded));
        const ampero_record& a = std::get<ampero_record>(loaded);
        QCOMPARE(a.bias, -250.0);
        QCOMPARE(a.time, r.time);
        QCOMPARE(a.current, r.current);
        QVERIFY(a.saved);
    }
}

void tst_experiment_reader::round_trip_potentio_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("empty");
    QTest::newRow("one") << int(file_layout::one) << false;
    QTest::newRow("autosave") << int(file_layout::autosave) << false;
    QTest::newRow("one, no points") << int(file_layout::one) << true;
    QTest::newRow("autosave, no points") << int(file_layout::autosave) << true;
}

void tst_experiment_reader::round_trip_potentio()
{
    QFETCH(int, layout);
    QFETCH(bool, empty);
    potentio_record r;
    if (!empty) {
        r.time = {0, 100, 200};
        // 123457 has six significant digits, so it survives the writer's six-digit output
        // unchanged.
        r.potential = {12.5, -3, 123457};
    }
    const QString path = put("pot.ondv", experiment_file_bytes(r, "x", file_layout(layout), "2025-03-01 14:05:09"));
    const loaded_record loaded = read_experiment_record(path, nullptr);
    QVERIFY(std::holds_alternative<potentio_record>(loaded));
    const potentio_record& p = std::get<potentio_record>(loaded);
    QCOMPARE(p.time, r.time);
    QCOMPARE(p.potential, r.potential);
    // LIA fields come back as 0 and is_potentiometry as 1 whatever the record held.
    QCOMPARE(p.lia_bias, 0.0);
    QCOMPARE(p.lia_frequency, 0.0);
    QCOMPARE(p.is_potentiometry, 1);
    QVERIFY(p.saved);
}

void tst_experiment_reader::name_from_file_made_unique()
{
    // The children are owned by branch and deleted with it; branch stands for the tree branch
    // whose names a loaded record must not clash with.
    QTreeWidgetItem branch(QStringList{"Voltammetry"});
    new QTreeWidgetItem(&branch, QStringList{"Run 3"});
    new QTreeWidgetItem(&branch, QStringList{"Run 3_1"});
    const QString path = put("Run 3.ondv", header_cv.toUtf8() + "1,0.1,0.2\n");
    // "Run 3" and "Run 3_1" are taken, so the first free suffix is _2.
    const loaded_record first = read_experiment_record(path, &branch);
    QVERIFY(std::holds_alternative<cv_record>(first));
    QCOMPARE(std::get<cv_record>(first).name, QString("Run 3_2"));
    // With "Run 3_2" now in the branch too, reading the same file again gives _3.
    new QTreeWidgetItem(&branch, QStringList{"Run 3_2"});
    QCOMPARE(std::get<cv_record>(read_experiment_record(path, &branch)).name, QString("Run 3_3"));
}

void tst_experiment_reader::not_loaded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each row is a file that must not load: no title, an unknown technique (LIA), a title
    // differing only in case or by a trailing blank, a file with no title line at all, or binary
    // bytes.
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("one line") << QByteArray("Ondravela VQX-Core\n");
    QTest::newRow("LIA autosave") << QByteArray("Ondravela VQX-Core\nLIA\nDate,2025-03-01 14:05:09\nx\n"
                                                "Duration,200\n\nTime (ms),Volt (mV),\n1,0,1\n");
    QTest::newRow("wrong case") << QByteArray("Ondravela VQX-Core\ncyclic voltammetry\nDate,x\n");
    QTest::newRow("title with trailing blank") << QByteArray("Ondravela VQX-Core\nAmperometry \nDate,x\n");
    QTest::newRow("foreign file") << QByteArray("a,b,c\n1,2,3\n4,5,6\n");
    // The explicit length 7 is needed because the literal holds NUL bytes, at which a plain char*
    // constructor would stop.
    QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe\n\x00\n", 7);
}

void tst_experiment_reader::not_loaded()
{
    QFETCH(QByteArray, bytes);
    const QString path = put("bad.ondv", bytes);
    QVERIFY(std::holds_alternative<std::monostate>(read_experiment_record(path, nullptr)));
    // Every data row also checks that a missing file and an empty path give monostate.
    QVERIFY(std::holds_alternative<std::monostate>(read_experiment_record(dir_.filePath("missing.ondv"), nullptr)));
    QVERIFY(std::holds_alternative<std::monostate>(read_experiment_record(QString(), nullptr)));
}

void tst_experiment_reader::crlf_line_ends()
{
    QByteArray text = header_cv.toUtf8() + "1,-0.5,0.25\n2,-0.4,0.5\n";
    // Every LF becomes CR LF, header lines included, so the date and scan rate must come back
    // without a trailing CR.
    text.replace("\n", "\r\n");
    const loaded_record loaded = read_experiment_record(put("crlf.ondv", text), nullptr);
    QVERIFY(std::holds_alternative<cv_record>(loaded));
    const cv_record& c = std::get<cv_record>(loaded);
    QCOMPARE(c.date, QString("2025-03-01 14:05:09"));
    QCOMPARE(c.scan_rate, 100.0);
    QCOMPARE(c.potential, (QList<double>{-0.5, -0.4}));
    QCOMPARE(c.current, (QList<double>{0.25, 0.5}));
}

void tst_experiment_reader::missing_and_extra_fields()
{
    // Lines 3 and 5 without a comma, rows with too few and too many fields,
    // and a field that is no number. A row without every field it needs is
    // left out; a field that is there but no number reads as 0.
    const QByteArray text = "Ondravela VQX-Apex\nAmperometry\nDate\nname\nBias\n\nTime (s),Current (mA),\n"
                            "1,5\n2,10,0.5,99,extra\n3\n4,abc,1e-3\n5,,\n";
    const loaded_record loaded = read_experiment_record(put("fields.ondv", text), nullptr);
    QVERIFY(std::holds_alternative<ampero_record>(loaded));
    const ampero_record& a = std::get<ampero_record>(loaded);
    QCOMPARE(a.date, QString());
    QCOMPARE(a.bias, 0.0);
    QCOMPARE(a.time, (QList<double>{10, 0, 0}));
    QCOMPARE(a.current, (QList<double>{0.5, 0.001, 0}));
    // Skipped lines are not kept in the loaded record, so they are checked through
    // parse_experiment on the same bytes.
    const parsed_experiment parsed = parse_experiment(text);
    QCOMPARE(parsed.skipped.count, 2);
    QCOMPARE(parsed.skipped.lines, (QList<qint64>{8, 10}));

    // A file that ends before its parameter lines gives an empty experiment.
    const loaded_record short_file =
        read_experiment_record(put("short.ondv", "x\nElectrochemical Impedance Spectroscopy\nDate,d\n"), nullptr);
    QVERIFY(std::holds_alternative<eis_record>(short_file));
    QCOMPARE(std::get<eis_record>(short_file).date, QString("d"));
    QVERIFY(std::get<eis_record>(short_file).frequency.isEmpty());

    // An EIS row with fewer than five fields is no point: all five lists
    // stay equally long without it.
    const loaded_record eis = read_experiment_record(
        put("eis_short.ondv",
            "x\nElectrochemical Impedance Spectroscopy\nDate,d\nn\nbias,1\namp,2\n\nh\n10,20\n1,2,3,4,5\n"),
        nullptr);
    const eis_record& e = std::get<eis_record>(eis);
    QCOMPARE(e.frequency, QList<double>{1});
    QCOMPARE(e.z_magnitude, QList<double>{2});
    QCOMPARE(e.phase, QList<double>{3});
    QCOMPARE(e.z_real, QList<double>{4});
    QCOMPARE(e.neg_z_imag, QList<double>{5});
}

void tst_experiment_reader::rows_cut_short_are_skipped_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<double>>("first_column");  // frequency, potential or time
    QTest::addColumn<QList<double>>("last_column");   // -Z'', current
    QTest::addColumn<QList<qint64>>("skipped_lines");

    const QByteArray eis = "Ondravela VQX-Apex\nElectrochemical Impedance Spectroscopy\nDate,2025-03-01 14:05:09\n"
                           "e\nbias,0\namp,10\n\nFrequency,|Z| (Ohm),Angle (Degree),Z'(Ohm),-Z''(Ohm)\n"
                           "100000,100.02,-1.2,99.9,2.1\n79432.8,100.04,-1.5,99.8,2.6\n";
    const QByteArray cv = header_cv.toUtf8() + "1,-0.5,0.00123457\n2,-0.49,0.0012\n";
    QTest::newRow("EIS cut inside a field of its last row")
        << eis + "50118.7,100.06,-" << QList<double>{100000, 79432.8} << QList<double>{2.1, 2.6}
        << QList<qint64>{11};
    QTest::newRow("CV cut after the row number of its last row")
        << cv + "148" << QList<double>{-0.5, -0.49} << QList<double>{0.00123457, 0.0012} << QList<qint64>{10};
    // Every field is there, but the last may have lost digits: 1.23457e-05
    // cut to 1.2 would be a point a hundred thousand times too large.
    QTest::newRow("CV cut inside the last value")
        << cv + "3,-0.48,1.2" << QList<double>{-0.5, -0.49} << QList<double>{0.00123457, 0.0012}
        << QList<qint64>{10};
    QTest::newRow("CR LF file cut between CR and LF keeps its row")
        << QByteArray(cv + "3,-0.48,0.0011\n").replace("\n", "\r\n").chopped(1)
        << QList<double>{-0.5, -0.49, -0.48} << QList<double>{0.00123457, 0.0012, 0.0011} << QList<qint64>{};
    QTest::newRow("rows lacking fields amid whole rows")
        << header_ampero + "1,0\n2,100\n3,200,0.5\n4\n5,400,0.25\n" << QList<double>{200, 400}
        << QList<double>{0.5, 0.25} << QList<qint64>{8, 9, 11};
    QTest::newRow("file written whole") << cv << QList<double>{-0.5, -0.49} << QList<double>{0.00123457, 0.0012}
                                        << QList<qint64>{};
    QTest::newRow("blank last line without a line end")
        << cv + "  " << QList<double>{-0.5, -0.49} << QList<double>{0.00123457, 0.0012} << QList<qint64>{};
}

// A row the file ends inside, or one without every field the technique
// reads, is no point: it is left out and its line is named, and every whole
// row is kept as it was.
void tst_experiment_reader::rows_cut_short_are_skipped()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<double>, first_column);
    QFETCH(QList<double>, last_column);
    QFETCH(QList<qint64>, skipped_lines);
    const parsed_experiment parsed = parse_experiment(text);
    QVERIFY(parsed.technique != technique_id::none);
    QCOMPARE(parsed.columns.first(), first_column);
    QCOMPARE(parsed.columns.last(), last_column);
    // Skipping a row drops it from every column, so all columns stay as long as the first.
    for (const QList<double>& column : parsed.columns)
        QCOMPARE(column.size(), first_column.size());
    QCOMPARE(parsed.skipped.count, skipped_lines.size());
    QCOMPARE(parsed.skipped.lines, skipped_lines);
}

// A file cut short anywhere in its rows gives the whole rows before the cut
// and nothing else, however many bytes of the last row are left.
void tst_experiment_reader::cut_anywhere_in_the_last_row()
{
    eis_record r;
    r.frequency = {100000, 50118.7};
    r.z_magnitude = {100.02, 100.06};
    r.phase = {-1.2, -1.87};
    r.z_real = {99.9, 100.01};
    r.neg_z_imag = {2.1, 3.27};
    const QByteArray whole = experiment_file_bytes(r, "e", file_layout::one, "2025-03-01 14:05:09");
    // Searching back from size - 2 steps over the final LF, so last_row is the index of the first
    // byte of the last row.
    const qsizetype last_row = whole.lastIndexOf('\n', whole.size() - 2) + 1;
    // Cuts run from one byte into the last row up to the byte before its LF; every prefix leaves
    // that row unfinished.
    for (qsizetype cut = last_row + 1; cut < whole.size(); ++cut) {
        const parsed_experiment parsed = parse_experiment(whole.left(cut));
        // Columns 0 and 4 are frequency and -Z''.
        QCOMPARE(parsed.columns[0], QList<double>{100000});
        QCOMPARE(parsed.columns[4], QList<double>{2.1});
        QCOMPARE(parsed.skipped.count, 1);
    }
    const parsed_experiment parsed = parse_experiment(whole);
    QCOMPARE(parsed.columns[0], r.frequency);
    QCOMPARE(parsed.columns[4], r.neg_z_imag);
    QVERIFY(parsed.skipped.empty());
}

void tst_experiment_reader::written_files_read_back_whole_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("points");
    // Three layouts, each with no points and with 2000 points: six rows in all.
    for (const auto& [name, layout] : {std::pair{"one", file_layout::one}, std::pair{"several", file_layout::several},
                                       std::pair{"autosave", file_layout::autosave}}) {
        QTest::newRow(qPrintable(QString("%1, no point").arg(name))) << int(layout) << 0;
        QTest::newRow(qPrintable(QString("%1, 2000 points").arg(name))) << int(layout) << 2000;
    }
}

// Every file the program writes reads back with every row and no row left
// out: written again from what was read, it is the same file byte for byte.
void tst_experiment_reader::written_files_read_back_whole()
{
    QFETCH(int, layout);
    QFETCH(int, points);
    const file_layout l = file_layout(layout);
    const QString date = "2025-03-01 14:05:09";
    // Values of every form the writer makes: exponents, negatives, digits cut
    // to six, zero, nan and inf.
    const auto values = [points](double scale) {
        QList<double> v;
        for (int k = 0; k < points; ++k)
            v.append(k % 97 == 5 ? qQNaN() : k % 89 == 7 ? -qInf() : std::sin(k * 0.37 + scale) * std::pow(10.0, k % 13 - 6) * scale);
        return v;
    };
    // Parses the written bytes, demands no skipped row and points entries per column, then
    // rebuilds a record and writes it again. A failed check returns only from this lambda, so the
    // record types after it are still tried.
    const auto same_file = [&](const QByteArray& written, const auto& rewrite) {
        const parsed_experiment parsed = parse_experiment(written);
        QVERIFY(parsed.skipped.empty());
        for (const QList<double>& column : parsed.columns)
            QCOMPARE(column.size(), points);
        QCOMPARE(rewrite(build_loaded_record(parsed, "x")), written);
    };

    eis_record e;
    e.bias = -12.5;
    e.amp = 10;
    e.frequency = values(1e5);
    e.z_magnitude = values(123.456789);
    e.phase = values(-45);
    e.z_real = values(99.99999);
    e.neg_z_imag = values(1e-5);
    // EIS, amperometry and potentiometry writers take a separate name argument; CV and DPV carry
    // the name in the record.
    same_file(experiment_file_bytes(e, "x", l, date), [&](const loaded_record& r) {
        return experiment_file_bytes(std::get<eis_record>(r), "x", l, date);
    });
    cv_record c;
    c.name = "x";
    c.scan_rate = 0.1;
    c.potential = values(0.6);
    c.current = values(1e-3);
    same_file(experiment_file_bytes(c, l, date),
              [&](const loaded_record& r) { return experiment_file_bytes(std::get<cv_record>(r), l, date); });
    dpv_record d;
    d.name = "x";
    d.scan_rate = 2.5e-5;
    d.potential = values(-0.4);
    d.current = values(7e-6);
    same_file(experiment_file_bytes(d, l, date),
              [&](const loaded_record& r) { return experiment_file_bytes(std::get<dpv_record>(r), l, date); });
    ampero_record a;
    a.bias = 0.25;
    a.time = values(1e6);
    a.current = values(0.0123);
    same_file(experiment_file_bytes(a, "x", l, date), [&](const loaded_record& r) {
        return experiment_file_bytes(std::get<ampero_record>(r), "x", l, date);
    });
    potentio_record p;
    p.time = values(3.6e6);
    p.potential = values(-512.25);
    same_file(experiment_file_bytes(p, "x", l, date), [&](const loaded_record& r) {
        return experiment_file_bytes(std::get<potentio_record>(r), "x", l, date);
    });
}

void tst_experiment_reader::skipped_rows_are_told_data()
{
    QTest::addColumn<QList<int>>("counts");  // rows skipped per file; one file per entry
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << QList<int>{0, 0} << QString();
    QTest::newRow("one row") << QList<int>{0, 1}
                             << "Rows that were cut short or lack a value were not loaded:\n/d/f1.ondv: line 11";
    QTest::newRow("several rows") << QList<int>{3}
                                  << "Rows that were cut short or lack a value were not loaded:\n"
                                     "/d/f0.ondv: 3 rows, lines 11, 12, 13";
    // A file lists at most five line numbers, then "..."; its row count still gives all 7.
    QTest::newRow("more rows than are listed")
        << QList<int>{7, 1}
        << "Rows that were cut short or lack a value were not loaded:\n"
           "/d/f0.ondv: 7 rows, lines 11, 12, 13, 14, 15, ...\n/d/f1.ondv: line 11";
    QList<int> twelve(12, 1);
    // Twelve files with one lost row each, except f3 with none. Of the eleven that lost rows, ten
    // are listed by path and the rest is summed up in a last line.
    twelve[3] = 0;
    QString listed = "Rows that were cut short or lack a value were not loaded:";
    for (int f : {0, 1, 2, 4, 5, 6, 7, 8, 9, 10})
        listed += QString("\n/d/f%1.ondv: line 11").arg(f);
    QTest::newRow("more files than are listed") << twelve << listed + "\nand 1 more file";
}

// One message for a whole load: each file that lost rows on a line with
// how many and which, files without a loss left out.
void tst_experiment_reader::skipped_rows_are_told()
{
    QFETCH(QList<int>, counts);
    QFETCH(QString, message);
    QList<skips_of_file> files;
    // Files with a count of 0 are still passed in; the message must leave them out, and all-zero
    // counts give an empty string.
    for (int f = 0; f < counts.size(); ++f) {
        skipped_rows skipped;
        for (int k = 0; k < counts[f]; ++k)
            skipped.add(11 + k);
        files.append({QString("/d/f%1.ondv").arg(f), skipped});
    }
    QCOMPARE(skipped_rows_message(files), message);
}

void tst_experiment_reader::blank_lines_among_rows_skipped()
{
    // An empty line, a line of blanks ending CR LF and a trailing empty line sit among and after
    // the rows.
    const QByteArray text = header_cv.toUtf8() + "1,-0.5,0.25\n\n   \r\n2,-0.4,0.5\n\n";
    const cv_record c = std::get<cv_record>(read_experiment_record(put("blank.ondv", text), nullptr));
    QCOMPARE(c.potential, (QList<double>{-0.5, -0.4}));
    QCOMPARE(c.current, (QList<double>{0.25, 0.5}));
}

void tst_experiment_reader::cv_without_rows()
{
    const loaded_record loaded = read_experiment_record(put("norows.ondv", header_cv.toUtf8()), nullptr);
    QVERIFY(std::holds_alternative<cv_record>(loaded));
    const cv_record& c = std::get<cv_record>(loaded);
    // With no rows there is no first potential to take, so all three potentials stay 0.
    QCOMPARE(c.initial_potential, 0.0);
    QCOMPARE(c.upper_potential, 0.0);
    QCOMPARE(c.lower_potential, 0.0);
    QVERIFY(c.potential.isEmpty() && c.current.isEmpty() && c.filtered.isEmpty());
    QVERIFY(c.saved);
}

void tst_experiment_reader::nan_and_inf_kept()
{
    ampero_record r;
    r.time = {0, 1, 2};
    r.current = {qQNaN(), qInf(), -qInf()};
    // Any text serves as the date here; only the currents are checked.
    const QString path = put("nan.ondv", experiment_file_bytes(r, "x", file_layout::one, "d"));
    const ampero_record a = std::get<ampero_record>(read_experiment_record(path, nullptr));
    QCOMPARE(a.current.size(), 3);
    // NaN is checked with qIsNaN because no comparison finds NaN equal to itself.
    QVERIFY(qIsNaN(a.current.at(0)));
    QCOMPARE(a.current.at(1), qInf());
    QCOMPARE(a.current.at(2), -qInf());
}

void tst_experiment_reader::huge_line_is_cut()
{
    QByteArray text = header_cv.toUtf8() + "1,0.5,0.25\n";
    text += "2,0.6,0.75" + QByteArray(200000, '9') + "\n";  // a runaway row
    // Row 2 is longer than the cap but still ends in an LF, so it is cut, not skipped; row 3's
    // 300000 x's read as 0; and row 4 after them is read normally.
    text += "3,0.7," + QByteArray(300000, 'x') + "\n";
    text += "4,0.8,1\n";
    const loaded_record loaded = read_experiment_record(put("huge.ondv", text), nullptr);
    QVERIFY(std::holds_alternative<cv_record>(loaded));
    const cv_record& c = std::get<cv_record>(loaded);
    // Row 2's current is not compared: where the cap cuts its run of nines decides the value.
    QCOMPARE(c.potential, (QList<double>{0.5, 0.6, 0.7, 0.8}));
    QCOMPARE(c.current.at(0), 0.25);
    QCOMPARE(c.current.at(2), 0.0);
    QCOMPARE(c.current.at(3), 1.0);

    // A title line past the cap is no title.
    const QByteArray long_title = "x\n" + QByteArray(100000, 'A') + "\nDate,d\n";
    QVERIFY(std::holds_alternative<std::monostate>(read_experiment_record(put("t.ondv", long_title), nullptr)));
}

void tst_experiment_reader::non_utf8_bytes()
{
    // Bytes that are not valid UTF-8 appear in the header, the name, the parameter, the column
    // heading and one field of row 2.
    QByteArray text = "\xff\xfe device\nPotentiometry\nDate,2025\xc3\x28-01\nna\xffme\nDuration,\xfe\n\n\x80\x81\n"
                      "1,0,1\n2,\xff,2\n";
    const loaded_record loaded = read_experiment_record(put("bytes.ondv", text), nullptr);
    QVERIFY(std::holds_alternative<potentio_record>(loaded));
    const potentio_record& p = std::get<potentio_record>(loaded);
    // Row 2's second field is no number and reads as 0; the rows themselves still load.
    QCOMPARE(p.time, (QList<double>{0, 0}));
    QCOMPARE(p.potential, (QList<double>{1, 2}));
    // Only the leading part of the date is checked, since the bytes after it need not convert to
    // text unchanged.
    QVERIFY(p.date.startsWith("2025"));
}

void tst_experiment_reader::fifo_does_not_hang()
{
    const QString path = dir_.filePath("pipe.ondv");
    // A named pipe opened for reading blocks until a writer opens it, so the read runs on its own
    // thread with a ten-second limit.
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    auto result = std::async(std::launch::async, [path] { return read_experiment_record(path, nullptr); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Free the blocked reader before failing.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
        result.wait();
        QFAIL("reading a FIFO blocked");
    }
    QVERIFY(std::holds_alternative<std::monostate>(result.get()));
}

void tst_experiment_reader::endless_device_is_not_read()
{
    // A link named like an experiment file that leads to a device without end.
    const QString path = dir_.filePath("zero.ondv");
    // On Unix QFile::link makes a symbolic link; reading through it would return zero bytes
    // without end.
    QVERIFY(QFile::link("/dev/zero", path));
    QVERIFY(std::holds_alternative<std::monostate>(read_experiment_record(path, nullptr)));
}

void tst_experiment_reader::folder_is_not_read()
{
    // A directory that carries the file extension must also give monostate.
    QVERIFY(QDir(dir_.path()).mkdir("folder.ondv"));
    QVERIFY(std::holds_alternative<std::monostate>(read_experiment_record(dir_.filePath("folder.ondv"), nullptr)));
}

void tst_experiment_reader::numbers_read_as_before_data()
{
    QTest::addColumn<QByteArray>("field");
    for (const char* field : {"0", "2.5", "-2.5", "1e-05", "1.23457e-05", "1e+06", "-0", ".5", "5.", "1000",
                              "0.000123457", " 1.5", "1.5 ", "+1.5", "1,5", "nan", "inf", "-inf", "-nan", "NaN",
                              "infinity", "-infinity", "1e400", "-1e400", "1e-400", "4.9e-324", "1e", "1e+", "-",
                              ".", "", "abc", "1.5abc", "0x10", "1_000", "\xff", "12345678901234567890"})
        QTest::newRow(field[0] ? field : "(empty)") << QByteArray(field);
}

// A field gives the number it always gave, whichever way it is converted.
void tst_experiment_reader::numbers_read_as_before()
{
    QFETCH(QByteArray, field);
    // The field is the time of row 1 and the current of row 2, so both column conversions see it.
    // Even an empty field leaves three fields per row, so both rows load.
    const QByteArray text = header_ampero + "1," + field + ",0\n2,0," + field + "\n";
    const ampero_record a = std::get<ampero_record>(read_experiment_record(put("n.ondv", text), nullptr));
    // A field holding a comma is split by the row: "1,5" makes row 1 "1,1,5,0", whose time is 1,
    // so the expected value is the number before the comma.
    const double expected = plain_number(field.contains(',') ? field.left(field.indexOf(',')) : field);
    QCOMPARE(a.time.size(), 2);
    QVERIFY2(same_double(a.time.at(0), expected), qPrintable(QString::number(a.time.at(0))));
    QVERIFY2(same_double(a.current.at(1), expected), qPrintable(QString::number(a.current.at(1))));
}

void tst_experiment_reader::stream_matches_plain_reading_data()
{
    QTest::addColumn<qint64>("piece");
    QTest::newRow("a byte at a time") << qint64(1);
    QTest::newRow("64 KiB") << qint64(64 * 1024);
    QTest::newRow("2 MiB") << qint64(2 * 1024 * 1024);
    // A piece far larger than the file, so one read takes all of it.
    QTest::newRow("all at once") << std::numeric_limits<qint64>::max() / 4;
}

// Read in pieces, a file of several of the reader's buffers gives what the
// plain reading of the whole text gives, with lines across the buffers'
// edges, CR LF ends, blank lines and runaway lines longer than a buffer; the
// bytes read grow to the file's size.
void tst_experiment_reader::stream_matches_plain_reading()
{
    QFETCH(qint64, piece);
    QByteArray text = header_ampero;
    // 200000 rows, every seventh ending in CR LF. Every thousandth row is followed by an empty
    // line on even thousands and by blanks with CR LF on odd ones.
    for (int k = 0; k < 200000; ++k) {
        text += QByteArray::number(k + 1) + ',' + QByteArray::number(k * 0.5, 'g', 6) + ','
                + QByteArray::number(std::sin(k * 0.001) * 1e-3, 'g', 6) + (k % 7 == 0 ? "\r\n" : "\n");
        if (k % 1000 == 0)
            text += k % 2000 == 0 ? "\n" : "  \r\n";
        if (k == 50000)
            text += "9,1.25," + QByteArray(3 * 1024 * 1024, '7') + "\n";  // longer than a buffer
        if (k == 120000)
            text += "9,2.5,1" + QByteArray(max_line_length, ' ') + "junk\n";  // cut inside its blanks
    }
    text += "200001,1,2";  // the last line has no line end
    const QString path = put("long.ondv", text);

    experiment_stream stream(path);
    // refused() must be none for a plain file before any reading starts.
    QCOMPARE(stream.refused(), file_guard::refusal::none);
    QCOMPARE(stream.size(), text.size());
    qint64 last = 0;
    int pieces = 0;
    // read_on returns true while there is more to read; bytes_read must never fall back or pass
    // the file size.
    while (stream.read_on(piece)) {
        QVERIFY(stream.bytes_read() >= last);
        QVERIFY(stream.bytes_read() <= stream.size());
        last = stream.bytes_read();
        ++pieces;
    }
    QCOMPARE(stream.bytes_read(), stream.size());
    // The floor divides by at least 1 MiB, so even one-byte pieces need only half the file's MiB
    // count of calls. For example, a 12 MiB file must take at least 6 calls.
    if (piece <= 2 * 1024 * 1024)
        QVERIFY(pieces >= text.size() / qMax<qint64>(piece, 1024 * 1024) / 2);
    // take() hands over the parsed result once reading has finished.
    const parsed_experiment parsed = stream.take();
    QCOMPARE(parsed.technique, technique_id::ampero);
    QCOMPARE(parsed.parameters, QList<double>{100});
    // The plain reading of the whole text is the reference for both columns and the skipped lines.
    const plain_rows expected = plain_ampero_rows(text);
    QCOMPARE(parsed.columns.size(), 2);
    QCOMPARE(parsed.columns[0].size(), expected.columns[0].size());
    QCOMPARE(parsed.columns[0], expected.columns[0]);
    QCOMPARE(parsed.columns[1], expected.columns[1]);
    // The last whole row is k = 199999, whose time 99999.5 fits the six digits it was written
    // with.
    QCOMPARE(parsed.columns[0].last(), 199999 * 0.5);
    // The last line, without its line end, is the one row left out.
    QCOMPARE(expected.skipped_lines, QList<qint64>{text.count('\n') + 1});
    QCOMPARE(parsed.skipped.count, 1);
    QCOMPARE(parsed.skipped.lines, expected.skipped_lines);
}

ONDV_TEST_MAIN(tst_experiment_reader)
#include "tst_experiment_reader.moc"
