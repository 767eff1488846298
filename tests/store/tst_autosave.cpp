// The autosave copy after a run: folder, file names, which records, and
// silence on failure.

#include <QtTest>
#include <QDirIterator>
#include <QStandardPaths>
#include <QTreeWidgetItem>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/working_state.h"
#include "common/test_main.h"
#include "store/autosave.h"
#include "store/background_writer.h"
#include "store/experiment_file.h"

namespace {

// Reads the whole file as UTF-8 and splits on '\n', so a trailing newline leaves a final empty
// element; an unopenable file gives an empty list, and every value(i) lookup on it then yields an
// empty string instead of failing.
QStringList read_lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n');
}

// The root under which the tests expect the autosave tree, and the folder init() and cleanup()
// wipe before and after each test.
QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Every file below the Documents folder, relative to it.
QStringList all_files()
{
    QStringList files;
    // Hidden and System entries are included so that any stray file left beside an autosave, such
    // as a leftover temporary, shows up in the comparisons.
    QDirIterator it(documents(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(documents()).relativeFilePath(it.next()));
    // Sorted so that tests can compare against a literal list whatever order the directory
    // iterator returns.
    files.sort();
    return files;
}

// Potential and current differ from filtered, so a test can tell which current series reached the
// file: raw current 1 versus filtered 5.
cv_record cv_scan(const QString& name, const QString& date)
{
    cv_record r;
    r.name = name;
    r.date = date;
    r.scan_rate = 100;
    r.potential = {0.1, 0.2};
    r.current = {1, 2};
    r.filtered = {5, 5};
    return r;
}

}  // namespace

// Each slot ending in _data supplies the rows for the data-driven slot of the same name, which
// reads them with QFETCH or QTEST.
class tst_autosave : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void folder_location();
    void file_names_data();
    void file_names();
    void eis_file();
    void cv_scans_newest_first();
    void cv_never_writes_older_runs();
    void cv_single_record_run();
    void dpv_and_ampero();
    void potentio_and_lia();
    void potentio_without_points();
    void switch_mode_writes_both_halves();
    void kinds_without_writer_data();
    void kinds_without_writer();
    void nothing_without_records();
    void says_what_it_wrote_data();
    void says_what_it_wrote();
    void hostile_date_stays_in_folder();
    void unwritable_folder_is_silent();
    void later_copy_replaces_earlier();
    void runs_in_the_same_second_keep_their_own_files_data();
    void runs_in_the_same_second_keep_their_own_files();
    void cv_runs_in_the_same_second();
    void a_file_already_there_is_kept();
    void removed_experiment_passes_no_name_on();
    void copy_is_the_record_as_it_was_at_the_call();
};

void tst_autosave::init()
{
    // Each test starts with an empty Documents tree, so all_files() sees only what that test
    // wrote.
    QDir(documents()).removeRecursively();
}

void tst_autosave::cleanup()
{
    // Clears the global record lists and CV counters the tests fill, then removes the plain file
    // that unwritable_folder_is_silent leaves in place of the folder.
    reset_working_state();
    QFile::remove(documents() + "/Ondravela");
    QDir(documents()).removeRecursively();
}

void tst_autosave::folder_location()
{
    QCOMPARE(autosave_folder(), documents() + "/Ondravela/Autosave");
}

void tst_autosave::file_names_data()
{
    // The rows show the file-name rule: each '.', ':', '/', '\\' and non-ASCII character of the
    // date becomes '_', a space is kept, and "../../x/y\\z" turns into six underscores plus
    // "x_y_z" after the "eis_" separator.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("expected");
    QTest::newRow("eis") << "eis" << "2025-03-01 14:05:09" << ""
                         << "eis_2025-03-01 14_05_09.ondv";
    QTest::newRow("cv newest") << "cv" << "2025-03-01 14:05:09" << "_1"
                               << "cv_2025-03-01 14_05_09_1.ondv";
    QTest::newRow("path separators") << "eis" << "../../x/y\\z" << ""
                                     << "eis_______x_y_z.ondv";
    QTest::newRow("dots and colons") << "lia" << "..:.." << ""
                                     << "lia______.ondv";
    QTest::newRow("non-ASCII") << "ampero" << QString::fromUtf8("2025\xc3\xa9\xe2\x80\xa8") << ""
                               << "ampero_2025__.ondv";
    QTest::newRow("empty date") << "dpv" << "" << ""
                                << "dpv_.ondv";
}

void tst_autosave::file_names()
{
    QFETCH(QString, kind);
    QFETCH(QString, date);
    QFETCH(QString, suffix);
    QFETCH(QString, expected);
    QCOMPARE(autosave_file_name(kind, date, suffix), expected);
}

void tst_autosave::eis_file()
{
    QTreeWidgetItem item(QStringList{"Cell A"});
    eis_record r;
    r.date = "2025-03-01 14:05:09";
    r.name = "Experiment";
    r.item = &item;
    r.frequency = {1000};
    r.z_magnitude = {2};
    r.phase = {-3};
    r.z_real = {4};
    r.neg_z_imag = {5};
    eis_records.append(r);
    autosave_last_run(10);

    const QStringList lines = read_lines(autosave_folder() + "/eis_2025-03-01 14_05_09.ondv");
    QCOMPARE(lines.value(0), QString("Ondravela VQX-Core"));
    QCOMPARE(lines.value(1), QString("Electrochemical Impedance Spectroscopy"));
    QVERIFY(QRegularExpression("^Date,\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$").match(lines.value(2)).hasMatch());
    QCOMPARE(lines.value(3), QString("Cell A"));
    QCOMPARE(lines.value(8), QString("1000,2,-3,4,5"));
    QVERIFY(!eis_records.last().saved);  // autosave never marks saved
}

void tst_autosave::cv_scans_newest_first()
{
    const QString date = "2025-03-01 14:05:09";
    cv_records.append(cv_scan("First", date));
    cv_records.append(cv_scan("Second", date));
    cv_records.append(cv_scan("Third", date));
    cv_scan_count = 3;
    // A run record count of 3 makes all three records part of this run.
    cv_run_record_count = 3;
    autosave_last_run(20);

    QCOMPARE(all_files(), (QStringList{"Ondravela/Autosave/cv_2025-03-01 14_05_09_1.ondv",
                                       "Ondravela/Autosave/cv_2025-03-01 14_05_09_2.ondv",
                                       "Ondravela/Autosave/cv_2025-03-01 14_05_09_3.ondv"}));
    const QString base = autosave_folder() + "/cv_2025-03-01 14_05_09";
    QCOMPARE(read_lines(base + "_1.ondv").value(3), QString("Third"));
    QCOMPARE(read_lines(base + "_2.ondv").value(3), QString("Second"));
    QCOMPARE(read_lines(base + "_3.ondv").value(3), QString("First"));
    const QStringList lines = read_lines(base + "_1.ondv");
    QCOMPARE(lines.value(1), QString("Cyclic Voltammetry"));
    QCOMPARE(lines.value(4), QString("Scan Rate (mV/s):,100"));
    QCOMPARE(lines.value(6), QString("Volt (mV),Current (mA)"));
    // The last field is the raw current 1 and not the filtered 5; the leading field counts rows
    // from 1 in these expectations.
    QCOMPARE(lines.value(7), QString("1,0.1,1"));  // raw current, not the smoothed one
}

void tst_autosave::cv_never_writes_older_runs()
{
    // A run of three requested scans stopped during its second scan: two
    // records of its own, one of an earlier run before them.
    cv_records.append(cv_scan("Earlier run", "2025-02-01 10:00:00"));
    cv_records.append(cv_scan("Scan 1", "2025-03-01 14:05:09"));
    cv_records.append(cv_scan("Scan 2", "2025-03-01 14:05:09"));
    cv_scan_count = 3;
    // Only the last two records belong to the run, so "Earlier run" gets no file although three
    // scans were requested.
    cv_run_record_count = 2;
    autosave_last_run(20);
    QCOMPARE(all_files(), (QStringList{"Ondravela/Autosave/cv_2025-03-01 14_05_09_1.ondv",
                                       "Ondravela/Autosave/cv_2025-03-01 14_05_09_2.ondv"}));

    // Even with a count that overshoots, another date is another run.
    QDir(documents()).removeRecursively();
    // The count now reaches back to "Earlier run", but its date differs from the others, so the
    // expected file count stays at two.
    cv_run_record_count = 3;
    autosave_last_run(20);
    QCOMPARE(all_files().size(), 2);
}

void tst_autosave::cv_single_record_run()
{
    // All scans in one record: three requested, one record made.
    cv_records.append(cv_scan("Loaded", "2025-03-01 14:05:09"));
    cv_records.append(cv_scan("Run", "2025-03-01 14:05:09"));
    cv_scan_count = 3;
    // The run record count, not the requested scan count of 3, decides what is written: only the
    // last record, "Run", and not "Loaded".
    cv_run_record_count = 1;
    autosave_last_run(20);
    QCOMPARE(all_files(), QStringList{"Ondravela/Autosave/cv_2025-03-01 14_05_09_1.ondv"});
    QCOMPARE(read_lines(autosave_folder() + "/cv_2025-03-01 14_05_09_1.ondv").value(3), QString("Run"));
}

void tst_autosave::dpv_and_ampero()
{
    QTreeWidgetItem item(QStringList{"Renamed"});
    dpv_record d;
    d.date = "2025-03-01 14:05:09";
    d.name = "Experiment_2";
    d.item = &item;
    d.scan_rate = 0.05;
    dpv_records.append(d);
    autosave_last_run(30);
    const QStringList dl = read_lines(autosave_folder() + "/dpv_2025-03-01 14_05_09.ondv");
    QCOMPARE(dl.value(1), QString("Differential Pulse Voltammetry"));
    QCOMPARE(dl.value(3), QString("Experiment_2"));  // the record's own name
    QCOMPARE(dl.value(6), QString("Volt (mV),Current (uA)"));

    ampero_record a;
    a.date = "2025-03-01 15:00:00";
    a.name = "Experiment";
    a.item = &item;
    a.bias = 200;
    a.time = {0, 100};
    a.current = {0.5, 0.25};
    ampero_records.append(a);
    // The DPV record is still in its list, but kind 40 selects only the last amperometry record.
    autosave_last_run(40);
    const QStringList al = read_lines(autosave_folder() + "/ampero_2025-03-01 15_00_00.ondv");
    QCOMPARE(al.value(0), QString("Ondravela VQX-Core"));
    QCOMPARE(al.value(3), QString("Renamed"));  // the item's text
    QCOMPARE(al.value(4), QString("Bias,200"));
    QCOMPARE(al.value(6), QString("Time (s),Current (mA),"));
    // The second sample: row 2, time 100, current 0.25.
    QCOMPARE(al.value(8), QString("2,100,0.25"));
}

void tst_autosave::potentio_and_lia()
{
    potentio_record p;
    p.date = "2025-03-01 14:05:09";
    p.name = "Experiment";
    p.time = {0, 100, 200};
    p.potential = {1, 2, 3};
    potentio_records.append(p);
    // Kind 50 writes the last potentiometry record; the Duration line matches the last time value,
    // 200.
    autosave_last_run(50);
    const QStringList pl = read_lines(autosave_folder() + "/potentio_2025-03-01 14_05_09.ondv");
    QCOMPARE(pl.value(1), QString("Potentiometry"));
    QCOMPARE(pl.value(4), QString("Duration,200"));
    QCOMPARE(pl.value(6), QString("Time (ms),Volt (mV),"));

    // QList::append stored a copy, so changing p affects only the second record; with
    // is_potentiometry 0, that record is written under the "lia" prefix and the LIA title.
    p.is_potentiometry = 0;
    p.date = "2025-03-01 16:00:00";
    potentio_records.append(p);
    autosave_last_run(50);
    const QStringList ll = read_lines(autosave_folder() + "/lia_2025-03-01 16_00_00.ondv");
    QCOMPARE(ll.value(1), QString("LIA"));
    QCOMPARE(ll.value(6), QString("Time (ms),Volt (mV),"));
}

void tst_autosave::potentio_without_points()
{
    potentio_record p;
    p.date = "2025-03-01 14:05:09";
    p.name = "Experiment";
    potentio_records.append(p);
    autosave_last_run(50);
    const QStringList lines = read_lines(autosave_folder() + "/potentio_2025-03-01 14_05_09.ondv");
    // With no points, the file ends right after the column header, and the final "" is the empty
    // element after the closing newline; lines.value(2) echoes the date line, whose value is not
    // fixed.
    QCOMPARE(lines, (QStringList{"Ondravela VQX-Core", "Potentiometry", lines.value(2), "Experiment",
                                 "Time (ms),Volt (mV),", ""}));
}

void tst_autosave::switch_mode_writes_both_halves()
{
    ampero_record a;
    a.date = "2025-03-01 14:05:09";
    a.name = "Experiment";
    a.bias = 10;
    ampero_records.append(a);
    potentio_record p;
    p.date = a.date;
    p.name = a.name;
    // Although the flag says LIA, kind 70 is expected to write the file under the "potentio"
    // prefix.
    p.is_potentiometry = 0;  // the potential half is always written as potentiometry
    potentio_records.append(p);
    // Kind 70 writes the last amperometry record and the last potentiometry record, each to its
    // own file with the same date.
    autosave_last_run(70);
    QCOMPARE(all_files(), (QStringList{"Ondravela/Autosave/ampero_2025-03-01 14_05_09.ondv",
                                       "Ondravela/Autosave/potentio_2025-03-01 14_05_09.ondv"}));
}

void tst_autosave::kinds_without_writer_data()
{
    // Rows cover kinds with no writer: 13, 0, an unknown 60, and a negative value; every record
    // list is filled, yet nothing may be written.
    QTest::addColumn<int>("kind");
    QTest::newRow("open-circuit frames") << 13;
    QTest::newRow("none") << 0;
    QTest::newRow("unknown") << 60;
    QTest::newRow("negative") << -1;
}

void tst_autosave::kinds_without_writer()
{
    QFETCH(int, kind);
    eis_records.append(eis_record{});
    cv_records.append(cv_scan("x", "d"));
    cv_scan_count = 1;
    cv_run_record_count = 1;
    dpv_records.append(dpv_record{});
    ampero_records.append(ampero_record{});
    potentio_records.append(potentio_record{});
    autosave_last_run(kind);
    QVERIFY(all_files().isEmpty());
}

void tst_autosave::nothing_without_records()
{
    for (int kind : {10, 20, 30, 40, 50, 70})
        autosave_last_run(kind);
    QVERIFY(all_files().isEmpty());
    // With no records, not even the Autosave folder may be created.
    QVERIFY(!QFileInfo::exists(autosave_folder()));
}

void tst_autosave::says_what_it_wrote_data()
{
    QTest::addColumn<int>("kind");
    // Expected points: EIS 3 frequencies; CV 2 scans × 2 points = 4; DPV 1; amperometry 2; LIA 5;
    // switch mode 2 + 5 = 7; kind 0 none.
    QTest::addColumn<int>("points");
    QTest::addColumn<QStringList>("files");
    const QString date = "_2025-03-01 14_05_09";
    QTest::newRow("EIS") << 10 << 3 << QStringList{"eis" + date + ".ondv"};
    QTest::newRow("CV, two scans") << 20 << 4 << QStringList{"cv" + date + "_1.ondv", "cv" + date + "_2.ondv"};
    QTest::newRow("DPV") << 30 << 1 << QStringList{"dpv" + date + ".ondv"};
    QTest::newRow("amperometry") << 40 << 2 << QStringList{"ampero" + date + ".ondv"};
    QTest::newRow("LIA") << 50 << 5 << QStringList{"lia" + date + ".ondv"};
    QTest::newRow("switch mode") << 70 << 7
                                 << QStringList{"ampero" + date + ".ondv", "potentio" + date + ".ondv"};
    QTest::newRow("no data frame") << 0 << 0 << QStringList{};
}

void tst_autosave::says_what_it_wrote()
{
    // The run end tells the user how many points were kept and where: the
    // autosave reports what it wrote, file by file.
    QFETCH(int, kind);
    const QString date = "2025-03-01 14:05:09";
    eis_record e;
    e.date = date;
    e.frequency = {1, 2, 3};
    eis_records.append(e);
    cv_records.append(cv_scan("Scan 1", date));
    cv_records.append(cv_scan("Scan 2", date));
    cv_scan_count = 2;
    cv_run_record_count = 2;
    dpv_record d;
    d.date = date;
    d.current = {1};
    dpv_records.append(d);
    ampero_record a;
    a.date = date;
    a.current = {1, 2};
    ampero_records.append(a);
    potentio_record p;
    p.date = date;
    p.potential = {1, 2, 3, 4, 5};
    p.is_potentiometry = 0;
    potentio_records.append(p);

    // autosave_last_run returns what it wrote: the total point count and the full paths, in the
    // order listed in each row.
    const autosave_written written = autosave_last_run(kind);
    QTEST(int(written.points), "points");
    QStringList names;
    for (const QString& file : written.files) {
        // The reported paths may use native separators, so each is converted before being checked
        // against autosave_folder().
        QCOMPARE(QFileInfo(QDir::fromNativeSeparators(file)).absolutePath(), autosave_folder());
        QVERIFY2(QFileInfo::exists(QDir::fromNativeSeparators(file)), qPrintable(file));
        names.append(QFileInfo(QDir::fromNativeSeparators(file)).fileName());
    }
    QTEST(names, "files");
}

void tst_autosave::hostile_date_stays_in_folder()
{
    eis_record r;
    r.date = "../../../escape:1/../x";
    eis_records.append(r);
    // Trace: the nine characters of "../../../" become nine underscores after the "eis_"
    // separator, ":1" becomes "_1", and "/../" becomes four underscores, so the name cannot leave
    // the folder.
    autosave_last_run(10);
    const QStringList files = all_files();
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().startsWith("Ondravela/Autosave/eis_"));
    QCOMPARE(QFileInfo(files.first()).fileName(), QString("eis__________escape_1____x.ondv"));
}

void tst_autosave::unwritable_folder_is_silent()
{
    // "Ondravela" is a plain file, so the folder cannot be made.
    QVERIFY(QDir().mkpath(documents()));
    // A plain file named Ondravela occupies the place where the folder would have to be created.
    QFile block(documents() + "/Ondravela");
    QVERIFY(block.open(QIODevice::WriteOnly));
    block.close();
    ampero_records.append(ampero_record{});
    autosave_last_run(40);
    // The failure is silent: no file appears, and the return value is the only sign.
    QCOMPARE(all_files(), QStringList{"Ondravela"});
    QVERIFY(!write_autosave_file("ampero", "d", "", "x\n"));
}

void tst_autosave::later_copy_replaces_earlier()
{
    ampero_record a;
    a.date = "2025-03-01 14:05:09";
    a.time = {0};
    a.current = {1};
    ampero_records.append(a);
    autosave_last_run(40);
    ampero_records.last().time.append(100);
    ampero_records.last().current.append(2);
    // The second call, for the same record with one more sample, replaces the first copy rather
    // than adding a " (2)" file.
    autosave_last_run(40);
    QCOMPARE(all_files().size(), 1);
    QCOMPARE(read_lines(autosave_folder() + "/ampero_2025-03-01 14_05_09.ondv").value(8), QString("2,100,2"));
}

namespace {

// Takes the record by value and returns the filled copy, so it works for any record type that has
// date, name and item fields.
template <class Record>
Record named(Record r, const QString& date, const QString& name, QTreeWidgetItem* item)
{
    r.date = date;
    r.name = name;
    r.item = item;
    return r;
}

}  // namespace

void tst_autosave::runs_in_the_same_second_keep_their_own_files_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("runs");
    QTest::addColumn<bool>("twice");
    // 500 runs check numbering far past one digit; `twice` checks that writing the same run again
    // reuses its own file instead of taking a new number.
    QTest::newRow("500 amperometry runs") << 40 << "ampero" << 500 << false;
    QTest::newRow("eis, each written twice") << 10 << "eis" << 30 << true;
    QTest::newRow("dpv, each written twice") << 30 << "dpv" << 30 << true;
    QTest::newRow("amperometry, each written twice") << 40 << "ampero" << 30 << true;
    QTest::newRow("potentiometry, each written twice") << 50 << "potentio" << 30 << true;
}

void tst_autosave::runs_in_the_same_second_keep_their_own_files()
{
    // Quick runs, all started within one second; when `twice`, each run's
    // stop is answered by the instrument's own end of run, which writes it
    // again.
    QFETCH(int, kind);
    QFETCH(QString, prefix);
    QFETCH(int, runs);
    QFETCH(bool, twice);
    const QString date = "2025-03-01 14:05:09";
    // The items live until the end of the test, so each run keeps a distinct and valid item
    // pointer.
    std::vector<std::unique_ptr<QTreeWidgetItem>> items;
    for (int run = 0; run < runs; ++run) {
        items.push_back(std::make_unique<QTreeWidgetItem>(QStringList{QStringLiteral("Experiment_%1").arg(run)}));
        QTreeWidgetItem* item = items.back().get();
        const QString name = item->text(0);
        // The first value differs per run, so each file's content belongs to its run alone.
        const QList<double> values{double(run), 1.0};
        if (kind == 10) {
            eis_record r;
            r.frequency = r.z_real = r.neg_z_imag = r.z_magnitude = r.phase = values;
            eis_records.append(named(r, date, name, item));
        } else if (kind == 30) {
            dpv_record r;
            r.potential = r.current = values;
            dpv_records.append(named(r, date, name, item));
        } else if (kind == 40) {
            ampero_record r;
            r.time = r.current = values;
            ampero_records.append(named(r, date, name, item));
        } else {
            potentio_record r;
            r.time = r.potential = values;
            potentio_records.append(named(r, date, name, item));
        }
        autosave_last_run(kind);
        if (twice)
            autosave_last_run(kind);
    }
    const QStringList files = QDir(autosave_folder()).entryList(QDir::Files);
    // One file per run: the first takes the plain name, and run n (counting from 0) takes "
    // (n+1)", up to " (runs)".
    QCOMPARE(files.size(), runs);
    const QString plain = prefix + "_2025-03-01 14_05_09";
    QVERIFY(files.contains(plain + ".ondv"));
    QVERIFY(files.contains(plain + " (2).ondv"));
    QVERIFY(files.contains(plain + QStringLiteral(" (%1).ondv").arg(runs)));
    // Each file holds its own run.
    const int name_line = 3;
    QCOMPARE(read_lines(autosave_folder() + "/" + plain + ".ondv").value(name_line), QString("Experiment_0"));
    // Run 22 is the 23rd run, so it owns " (23)".
    QCOMPARE(read_lines(autosave_folder() + "/" + plain + " (23).ondv").value(name_line), QString("Experiment_22"));
}

void tst_autosave::cv_runs_in_the_same_second()
{
    const QString date = "2025-03-01 14:05:09";
    QTreeWidgetItem a1, a2, b1, b2;
    // Each CV run has two records, so each run writes a _1 file and a _2 file.
    cv_scan_count = 2;
    cv_run_record_count = 2;
    cv_records = {cv_scan("A1", date), cv_scan("A2", date)};
    cv_records[0].item = &a1;
    cv_records[1].item = &a2;
    autosave_last_run(20);
    cv_records.append(cv_scan("B1", date));
    cv_records.append(cv_scan("B2", date));
    cv_records[2].item = &b1;
    cv_records[3].item = &b2;
    autosave_last_run(20);
    const QString base = "Ondravela/Autosave/cv_2025-03-01 14_05_09";
    // In the sorted list, " (2).ondv" comes before ".ondv" because a space sorts before a dot; run
    // B numbers after the scan suffix, as "_1 (2)".
    QCOMPARE(all_files(), (QStringList{base + "_1 (2).ondv", base + "_1.ondv", base + "_2 (2).ondv", base + "_2.ondv"}));
    QCOMPARE(read_lines(documents() + "/" + base + "_1.ondv").value(3), QString("A2"));
    QCOMPARE(read_lines(documents() + "/" + base + "_1 (2).ondv").value(3), QString("B2"));
    QCOMPARE(read_lines(documents() + "/" + base + "_2 (2).ondv").value(3), QString("B1"));
    // newest_autosave_file_name is expected to give the highest-numbered existing name for a
    // suffix, and the plain name when no file with that suffix exists, as with _3.
    QCOMPARE(newest_autosave_file_name("cv", date, "_1"), QString("cv_2025-03-01 14_05_09_1 (2).ondv"));
    QCOMPARE(newest_autosave_file_name("cv", date, "_3"), QString("cv_2025-03-01 14_05_09_3.ondv"));
}

void tst_autosave::a_file_already_there_is_kept()
{
    // A file of that name from elsewhere (another session, the user) is
    // never replaced by the copy of a run it does not belong to.
    ampero_record a;
    a.date = "2025-03-01 14:05:09";
    a.name = "Experiment";
    a.time = {0};
    a.current = {1};
    // Creates a file with the plain name before any run has written it.
    QVERIFY(write_autosave_file("ampero", a.date, QString(), "kept\n"));
    ampero_records.append(a);
    autosave_last_run(40);
    // Both calls write the same run, so the second reuses " (2)" and the file that was already
    // there stays "kept".
    autosave_last_run(40);
    QCOMPARE(all_files(), (QStringList{"Ondravela/Autosave/ampero_2025-03-01 14_05_09 (2).ondv",
                                       "Ondravela/Autosave/ampero_2025-03-01 14_05_09.ondv"}));
    QCOMPARE(read_lines(autosave_folder() + "/ampero_2025-03-01 14_05_09.ondv").value(0), QString("kept"));
    // The first data row: row 1, time 0, current 1.
    QCOMPARE(read_lines(autosave_folder() + "/ampero_2025-03-01 14_05_09 (2).ondv").value(7), QString("1,0,1"));
}

void tst_autosave::removed_experiment_passes_no_name_on()
{
    // A new run whose item takes the memory of a removed one is another run.
    auto item = std::make_unique<QTreeWidgetItem>();
    ampero_record r;
    r.time = {0};
    r.current = {1};
    ampero_records.append(named(r, "2025-03-01 14:05:09", "Experiment", item.get()));
    autosave_last_run(40);
    // After the names tied to this item are dropped, the next write with the same item pointer and
    // date counts as another run and gets its own file.
    forget_autosave_names(item.get());
    ampero_records.last().current = {2};
    autosave_last_run(40);
    QCOMPARE(all_files().size(), 2);
}

namespace {

// Holds the writer's thread until opened.
struct gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void pass()
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

}  // namespace

void tst_autosave::copy_is_the_record_as_it_was_at_the_call()
{
    background_writer writer;
    // Autosave writes are expected to go through this global writer when it is set; it is cleared
    // after finish() because the writer is local to the test.
    file_writer = &writer;
    gate g;
    // The first queued job holds the writer's thread, so the autosave write queued next stays
    // pending until g.release().
    writer.queue([&g] { g.pass(); });

    QTreeWidgetItem item(QStringList{"Cell A"});
    ampero_record a;
    a.date = "2025-03-01 14:05:09";
    a.name = "Experiment";
    a.item = &item;
    a.bias = 100;
    for (int i = 0; i < 10000; ++i) {
        a.time.append(i);
        a.current.append(1.0 / (i + 1));
    }
    ampero_records.append(a);
    // The expected bytes are built before the call, from the record, the item text "Cell A" and a
    // placeholder date "D"; the date line is dropped from both sides before comparing.
    const QByteArray expected = experiment_file_bytes(a, "Cell A", file_layout::autosave, "D");
    autosave_last_run(40);
    // The window goes on while the copy waits: it changes the record and the
    // item, which the copy must not see.
    const QString path = autosave_folder() + "/ampero_2025-03-01 14_05_09.ondv";
    // The file must not exist yet, which shows the write is deferred to the held writer thread.
    QVERIFY(!QFileInfo::exists(path));
    // These changes to the record and the item happen after the call and must not appear in the
    // file.
    ampero_records.last().time.append(10000);
    ampero_records.last().current.append(5);
    ampero_records.last().current[0] = 42;
    item.setText(0, "Renamed");
    g.release();
    // Waits until every queued job, the held one included, has run.
    writer.finish();
    file_writer = nullptr;

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = f.readAll().split('\n');
    QList<QByteArray> wanted = expected.split('\n');
    QVERIFY(lines.size() > 2);
    lines.removeAt(2);  // the date line: the moment of writing
    wanted.removeAt(2);
    QCOMPARE(lines, wanted);
}

ONDV_TEST_MAIN(tst_autosave)
#include "tst_autosave.moc"
