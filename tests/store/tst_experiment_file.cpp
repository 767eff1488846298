// The experiment file in every layout, and writing it to disk.

#include <QtTest>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <csignal>
#include <sys/resource.h>

#include "store/experiment_file.h"

namespace {

// Every formatted text in these tests gets this date, so the output can be compared byte for byte
// with the fixture files. Only write_replaces_file uses the clock.
const QString fixed_date = "2025-03-01 14:05:09";

// Reads the expected text from layouts/<name>.ondv under ONDV_TEST_DATA_DIR. If the file can't be
// opened, it returns a marker naming the fixture rather than an empty string, so the compare fails
// with a readable message and empty output can't match by accident.
QString fixture(const QString& name)
{
    QFile f(QString(ONDV_TEST_DATA_DIR) + "/layouts/" + name + ".ondv");
    if (!f.open(QIODevice::ReadOnly))
        return "<missing fixture " + name + ">";
    return QString::fromUtf8(f.readAll());
}

// Three points whose values differ widely in size or have long fractions, such as 2345678,
// -89.99999 and 1e6, so the fixtures also pin down the number text.
eis_record sample_eis()
{
    eis_record r;
    r.date = "2024-01-01 00:00:00";
    r.name = "Experiment";
    r.bias = 10;
    r.amp = 5;
    r.frequency = {100000, 1000, 0.1};
    r.z_magnitude = {10.5, 125.25, 2345678};
    r.phase = {-1.5, -45, -89.99999};
    r.z_real = {10.49, 88.5, 2.3456789};
    r.neg_z_imag = {0.27, 88.6, 1e6};
    return r;
}

cv_record sample_cv()
{
    cv_record r;
    r.name = "Experiment_1";
    r.scan_rate = 100;
    r.potential = {-0.5, 0, 0.5};
    r.current = {0.00001, 2.5, -0.001234567};
    r.filtered = {9, 9, 9};  // the file always holds the raw current
    r.show_filtered = true;
    return r;
}

dpv_record sample_dpv()
{
    dpv_record r;
    r.name = "Experiment";
    r.scan_rate = 0.05;
    r.potential = {-0.2, -0.195};
    r.current = {0.001, 0.0015};
    r.filtered = {7, 7};
    return r;
}

ampero_record sample_ampero()
{
    ampero_record r;
    r.name = "Experiment";
    r.bias = -250;
    r.time = {0, 100, 200};
    r.current = {0.5, 0.25, 0.00001};
    return r;
}

// With empty true, time and potential stay empty lists, so the record has no points; the
// potentio_empty_* and lia_empty_autosave rows use this.
potentio_record sample_potentio(bool empty)
{
    potentio_record r;
    r.name = "Experiment";
    if (!empty) {
        r.time = {0, 100, 200};
        r.potential = {12.5, -3, 1234567};
    }
    return r;
}

// Picks the sample record and format_experiment call for the technique text. The eis, ampero and
// potentio calls pass a display name; the cv and dpv calls pass none, and the cv case in
// name_line_breaks_become_blanks shows the name line then comes from the record. Any other text,
// here only lia, falls to the last call with the trailing true flag.
QString format_sample(const QString& technique, file_layout layout, bool empty)
{
    if (technique == "eis")
        return format_experiment(sample_eis(), "Cell A", layout, fixed_date);
    if (technique == "cv")
        return format_experiment(sample_cv(), layout, fixed_date);
    if (technique == "dpv")
        return format_experiment(sample_dpv(), layout, fixed_date);
    if (technique == "ampero")
        return format_experiment(sample_ampero(), "Amp run", layout, fixed_date);
    if (technique == "potentio")
        return format_experiment(sample_potentio(empty), "Pot run", layout, fixed_date);
    return format_experiment(sample_potentio(empty), "Pot run", layout, fixed_date, true);
}

}  // namespace

class tst_experiment_file : public QObject {
    Q_OBJECT

private slots:
    void layouts_data();
    void layouts();
    void lia_record_saved_by_hand_is_potentiometry();
    void number_format_data();
    void number_format();
    void name_line_breaks_become_blanks();
    void name_with_comma_unchanged();
    void rows_stop_at_shorter_list();
    void csv_header_and_rows();
    void date_text_pattern();
    void write_replaces_file();
    void write_to_missing_folder_fails();
    void write_failure_after_open_keeps_old_file();
};

void tst_experiment_file::layouts_data()
{
    // Each row pairs one technique and layout with the fixture of the same name; cv with autosave,
    // for example, becomes row and fixture cv_autosave. The layout travels as an int and is cast
    // back to file_layout in layouts().
    QTest::addColumn<QString>("technique");
    QTest::addColumn<int>("layout");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("fixture_name");
    const QList<QPair<file_layout, QString>> layouts{
        {file_layout::one, "one"}, {file_layout::several, "several"}, {file_layout::autosave, "autosave"}};
    for (const QString t : {"eis", "cv", "dpv", "ampero", "potentio"}) {
        for (const auto& l : layouts) {
            const QString name = t + "_" + l.second;
            QTest::newRow(qPrintable(name)) << t << int(l.first) << false << name;
        }
    }
    for (const auto& l : layouts) {
        const QString name = "potentio_empty_" + l.second;
        QTest::newRow(qPrintable(name)) << "potentio" << int(l.first) << true << name;
    }
    QTest::newRow("lia_autosave") << "lia" << int(file_layout::autosave) << false << "lia_autosave";
    QTest::newRow("lia_empty_autosave") << "lia" << int(file_layout::autosave) << true << "lia_empty_autosave";
}

void tst_experiment_file::layouts()
{
    QFETCH(QString, technique);
    QFETCH(int, layout);
    QFETCH(bool, empty);
    QFETCH(QString, fixture_name);
    QCOMPARE(format_sample(technique, file_layout(layout), empty), fixture(fixture_name));
}

// The trailing true flag with is_potentiometry set to 0 must give exactly the text of the plain
// potentiometry record in layout one.
void tst_experiment_file::lia_record_saved_by_hand_is_potentiometry()
{
    potentio_record r = sample_potentio(false);
    r.is_potentiometry = 0;
    QCOMPARE(format_experiment(r, "Pot run", file_layout::one, fixed_date, true), fixture("potentio_one"));
}

// Each value goes into the Bias line and must read as the text beside it, the same texts C's %g
// gives. For example, 2.3456789 becomes 2.34568, 0.00001 becomes 1e-05 and 1e6 becomes 1e+06,
// while 1000 stays 1000; NaN and the infinities are lower case.
void tst_experiment_file::number_format_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("2.5") << 2.5 << "2.5";
    QTest::newRow("0.00001") << 0.00001 << "1e-05";
    QTest::newRow("2.3456789") << 2.3456789 << "2.34568";
    QTest::newRow("1000") << 1000.0 << "1000";
    QTest::newRow("1e6") << 1e6 << "1e+06";
    QTest::newRow("0.5") << 0.5 << "0.5";
    QTest::newRow("1.23457e-05") << 1.2345678e-5 << "1.23457e-05";
    QTest::newRow("-0.25") << -0.25 << "-0.25";
    QTest::newRow("nan") << qQNaN() << "nan";
    QTest::newRow("inf") << qInf() << "inf";
    QTest::newRow("-inf") << -qInf() << "-inf";
}

void tst_experiment_file::number_format()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    ampero_record r;
    r.bias = value;
    // Only the bias is set. In layout one, the ampero text's line at index 4 is the Bias line,
    // right after the name at index 3.
    const QStringList lines = format_experiment(r, "x", file_layout::one, fixed_date).split('\n');
    // QStringList::value returns an empty string past the end, so a text with too few lines fails
    // the compare instead of reading out of range.
    QCOMPARE(lines.value(4), "Bias," + text);
}

void tst_experiment_file::name_line_breaks_become_blanks()
{
    ampero_record r = sample_ampero();
    // Each \r and each \n turns into one blank, so \r\n gives two: Bad\r\nName\nX becomes Bad
    // Name X. The Bias line staying at index 4 shows the name added no lines.
    const QStringList lines = format_experiment(r, "Bad\r\nName\nX", file_layout::one, fixed_date).split('\n');
    QCOMPARE(lines.value(3), QString("Bad  Name X"));
    QCOMPARE(lines.value(4), QString("Bias,-250"));

    cv_record cv = sample_cv();
    cv.name = "Line\rBreak";
    // The cv call takes no name argument, so the record's own name is the one cleaned; a lone \r
    // also becomes one blank in the autosave layout.
    QCOMPARE(format_experiment(cv, file_layout::autosave, fixed_date).split('\n').value(3), QString("Line Break"));

    const QStringList autosave =
        format_experiment(sample_ampero(), "a\nb", file_layout::autosave, fixed_date).split('\n');
    QCOMPARE(autosave.value(3), QString("a b"));
    QCOMPARE(autosave.value(4), QString("Bias,-250"));
}

void tst_experiment_file::name_with_comma_unchanged()
{
    // The comma is kept and the name is not quoted, though the other lines use commas between
    // fields.
    const QStringList lines = format_experiment(sample_ampero(), "a,b", file_layout::one, fixed_date).split('\n');
    QCOMPARE(lines.value(3), QString("a,b"));
}

void tst_experiment_file::rows_stop_at_shorter_list()
{
    // An unmatched value must add no row: the longer time list, and then the longer frequency
    // list, give the same text as the sample's own fixture.
    ampero_record r = sample_ampero();
    r.time.append(300);  // one more time than currents
    QCOMPARE(format_experiment(r, "Amp run", file_layout::one, fixed_date), fixture("ampero_one"));

    eis_record e = sample_eis();
    e.frequency.append(0.01);
    QCOMPARE(format_experiment(e, "Cell A", file_layout::one, fixed_date), fixture("eis_one"));
}

void tst_experiment_file::csv_header_and_rows()
{
    // The autosave file's head, then rows "k,x,y" as far as the shorter
    // list goes; none when one list is empty.
    cv_record r;
    r.name = "Experiment";
    r.scan_rate = 100;
    r.potential = {1.5, 2};
    r.current = {3, 4, 5};
    const QString head("Ondravela VQX-Core\nCyclic Voltammetry\nDate,2025-03-01 14:05:09\nExperiment\n"
                       "Scan Rate (mV/s):,100\n\nVolt (mV),Current (mA)\n");
    // Rows count from 1. Potentials 1.5 and 2 with currents 3, 4 and 5 give 1,1.5,3 and 2,2,4, and
    // current 5 has no partner.
    QCOMPARE(format_experiment(r, file_layout::autosave, fixed_date), head + "1,1.5,3\n2,2,4\n");
    r.potential.clear();
    r.current = {1};
    QCOMPARE(format_experiment(r, file_layout::autosave, fixed_date), head);
}

void tst_experiment_file::date_text_pattern()
{
    const QRegularExpression pattern("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$");
    QVERIFY(pattern.match(current_date_text()).hasMatch());
}

void tst_experiment_file::write_replaces_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Cell A.ondv");
    // A file already exists at the path, so the read-back below checks that the second write
    // replaces its contents rather than failing or appending.
    QVERIFY(write_text_file(path, "old text that is longer\n"));
    const QString text = format_experiment(sample_eis(), "Cell A", file_layout::one, current_date_text());
    QVERIFY(write_text_file(path, text));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), text);
    // The clock's time is unknown in advance, so only the form of the date line at index 2 is
    // checked.
    const QString date_line = text.split('\n').value(2);
    QVERIFY(QRegularExpression("^Date,\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$").match(date_line).hasMatch());
}

void tst_experiment_file::write_to_missing_folder_fails()
{
    QTemporaryDir dir;
    // Three paths that can't be written: parent folders that don't exist, an empty path, and the
    // temporary folder itself.
    QVERIFY(!write_text_file(dir.filePath("no/such/folder/x.ondv"), "x\n"));
    QVERIFY(!write_text_file(QString(), "x\n"));
    QVERIFY(!write_text_file(dir.path(), "x\n"));  // a folder
}

void tst_experiment_file::write_failure_after_open_keeps_old_file()
{
    // A file-size limit makes the writes fail after the file opened, as a
    // full disk does.
    QTemporaryDir dir;
    const QString path = dir.filePath("big.ondv");
    QVERIFY(write_text_file(path, "previous\n"));

    // Going past RLIMIT_FSIZE sends SIGXFSZ, whose default action ends the process. With the
    // signal ignored, the write call fails with EFBIG instead, and write_text_file can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old_limit) == 0);
    rlimit small = old_limit;
    // Only the soft limit drops, to 4096 bytes, so the process can raise it back below without
    // privileges. The 5000 extra points make the text far larger than this.
    small.rlim_cur = 4096;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    cv_record r = sample_cv();
    for (int i = 0; i < 5000; ++i) {
        r.potential.append(i * 0.001);
        r.current.append(i * 0.5);
    }
    const bool written = write_text_file(path, format_experiment(r, file_layout::one, fixed_date));
    // The limit goes back before the check, since a failing QVERIFY returns from the function at
    // once and would leave later tests under the small limit.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    QVERIFY(!written);

    QFile f(path);
    // The target still holds its earlier bytes, so a write that fails midway must leave the old
    // file untouched.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("previous\n"));
}

QTEST_MAIN(tst_experiment_file)
#include "tst_experiment_file.moc"
