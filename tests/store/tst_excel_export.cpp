/*
 * Tests the Excel export end to end. Each window test has a window_fixture load experiment files,
 * select tree items and script the save dialog's answer, then triggers the export slot and waits
 * until store_work_in_flight clears. The written .xlsx is read back through a python3 child
 * process running one of the two embedded scripts, each of which prints JSON. read_workbook turns
 * that JSON into sheet values, which check_head, check_headers and check_columns test cell by
 * cell; summarise_workbook is used instead when a sheet holds a million rows. The last slots drive
 * xlsx_document, acceptable_sheet_name and write_excel_workbook directly, without a window.
 */
#include <QtTest>
#include <QtWidgets>

#include "app/working_state.h"
#include "common/real_dialogs.h"
#include "common/test_main.h"
#include "store/background_job.h"
#include "store/excel_export.h"
#include "store/tree_fixture.h"
#include "store/xlsx_document.h"

// Exporting selected experiments to an Excel workbook through the main
// window, read back from the written .xlsx (a zip of XML parts) with the
// Python standard library.

using tree_test::window_fixture;
using tree_test::path_answer;
using tree_test::select_only;

namespace {

// Prints the workbook as JSON: zip integrity, then every sheet in workbook
// order with its name and cells (texts resolved from the shared strings,
// numbers as numbers).
const char* const reader_script = R"PY(
import sys, zipfile, json
import xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
z = zipfile.ZipFile(sys.argv[1])
ok = z.testzip() is None
strings = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall(M + 'si'):
        strings.append(''.join(t.text or '' for t in si.iter(M + 't')))
rels = {r.get('Id'): r.get('Target') for r in ET.fromstring(z.read('xl/_rels/workbook.xml.rels'))}
sheets = []
for s in ET.fromstring(z.read('xl/workbook.xml')).find(M + 'sheets'):
    target = rels[s.get(R + 'id')]
    part = target.lstrip('/') if target.startswith('/') else 'xl/' + target
    cells = {}
    for c in ET.fromstring(z.read(part)).iter(M + 'c'):
        v = c.find(M + 'v')
        t = c.get('t')
        if t == 's':
            cells[c.get('r')] = strings[int(v.text)]
        elif t == 'inlineStr':
            cells[c.get('r')] = ''.join(x.text or '' for x in c.iter(M + 't'))
        elif t == 'str':
            cells[c.get('r')] = v.text or ''
        elif v is not None:
            cells[c.get('r')] = float(v.text)
    sheets.append({'name': s.get('name'), 'cells': cells})
print(json.dumps({'ok': ok, 'sheets': sheets}))
)PY";

// Prints, for a workbook too large to list cell by cell, each sheet's name,
// its cells above row 6 as text, the number of data rows (row 6 on), their
// first and last row numbers, and per column the count and sum of its
// numbers and its first and last value.
const char* const summary_script = R"PY(
import sys, zipfile, json, re
import xml.etree.ElementTree as ET
from xml.sax.saxutils import unescape
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
z = zipfile.ZipFile(sys.argv[1])
strings = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall(M + 'si'):
        strings.append(''.join(t.text or '' for t in si.iter(M + 't')))
rels = {r.get('Id'): r.get('Target') for r in ET.fromstring(z.read('xl/_rels/workbook.xml.rels'))}
# Millions of cells: read with one pattern rather than a tree.
cell = re.compile(r'<c r="([A-Z]+)(\d+)"([^>]*?)(?:/>|>(.*?)</c>)')
value = re.compile(r'<v>([^<]*)</v>')
text = re.compile(r'<t[^>]*>([^<]*)</t>')
out = []
for s in ET.fromstring(z.read('xl/workbook.xml')).find(M + 'sheets'):
    target = rels[s.get(R + 'id')]
    part = target.lstrip('/') if target.startswith('/') else 'xl/' + target
    head = {}
    columns = {}
    first_row = last_row = rows = 0
    for m in cell.finditer(z.read(part).decode('utf-8')):
        column, row, attributes, inner = m.group(1), int(m.group(2)), m.group(3), m.group(4) or ''
        if row < 6:
            if 't="s"' in attributes:
                head[column + str(row)] = strings[int(value.search(inner).group(1))]
            elif 't="inlineStr"' in attributes:
                head[column + str(row)] = unescape(''.join(text.findall(inner)))
            else:
                head[column + str(row)] = float(value.search(inner).group(1))
            continue
        if row != last_row:
            rows += 1
            first_row = first_row or row
            last_row = row
        v = float(value.search(inner).group(1))
        col = columns.setdefault(column, {'count': 0, 'sum': 0.0, 'first': v, 'last': v})
        col['count'] += 1
        col['sum'] += v
        col['last'] = v
    out.append({'name': s.get('name'), 'head': head, 'rows': rows, 'first_row': first_row,
                'last_row': last_row, 'columns': columns})
print(json.dumps(out))
)PY";

// One sheet as reader_script prints it. Cells are keyed by their A1-style reference, and each
// value is a JSON string for text or a double for a number. text() on a number cell gives an empty
// string, and number() on a missing or text cell gives 0, so the checks use has() or
// at().isDouble() wherever absence must be told from zero.
struct sheet {
    QString name;
    QJsonObject cells;

    QJsonValue at(const QString& ref) const { return cells.value(ref); }
    QString text(const QString& ref) const { return cells.value(ref).toString(); }
    double number(const QString& ref) const { return cells.value(ref).toDouble(); }
    bool has(const QString& ref) const { return cells.contains(ref); }
};

// Runs a one-line import of the modules the reader needs. It is true only if python3 starts, exits
// normally within 30 s and returns exit code 0. A missing interpreter makes waitForFinished return
// false.
bool python_available()
{
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import zipfile, xml.etree.ElementTree")});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The sheets of a workbook; fails the test when it cannot be read.
QList<sheet> read_workbook(const QString& path)
{
    // The script goes in as the -c argument and the workbook path follows it, so the script sees
    // the path as sys.argv[1].
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(reader_script), path});
    // On a timeout or a non-zero exit, the script's error output is logged and an empty list is
    // returned; the caller's comparison against the expected sheet names then fails the test.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &error);
    // "ok" is the zip integrity check from the script. testzip returns None only when every
    // member's CRC matches, so a damaged archive also yields an empty list.
    if (error.error != QJsonParseError::NoError || !doc.object().value(QStringLiteral("ok")).toBool())
        return {};
    QList<sheet> sheets;
    for (const QJsonValue& s : doc.object().value(QStringLiteral("sheets")).toArray())
        sheets.append(sheet{s[QStringLiteral("name")].toString(), s[QStringLiteral("cells")].toObject()});
    return sheets;
}

// The summary of every sheet of a large workbook (summary_script).
QJsonArray summarise_workbook(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(summary_script), path});
    // Waits 240 s rather than 30 s, since these workbooks hold over a million rows and the script
    // reads every cell.
    if (!p.waitForFinished(240000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    // Parse errors are not checked here: bad output gives an empty array, which fails the callers'
    // sheets.size() comparisons.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

QStringList names_of(const QList<sheet>& sheets)
{
    QStringList names;
    for (const sheet& s : sheets)
        names.append(s.name);
    return names;
}

// The export command, and the wait until its workbook is written (or its
// failure told): the window writes it on a thread of its own.
void export_excel(window_fixture& f)
{
    // A direct connection calls the slot synchronously by name, so the save dialog it raises is
    // answered from the fixture's script before invokeMethod returns.
    QMetaObject::invokeMethod(f.window.get(), "on_button_export_excel_clicked", Qt::DirectConnection);
    // QTRY polls while running the event loop, which lets the window receive the background job's
    // completion and clear its in-flight flag.
    QTRY_VERIFY_WITH_TIMEOUT(!f.window->store_work_in_flight(), 240000);
}

// Gives an experiment `points` points: times 0, 10, 20, ... ms, currents
// alternating 0.25 and 0.5 mA; returns the sum of the times.
double fill_long_run(ampero_record& r, int points)
{
    QList<double> time, current;
    time.reserve(points);
    current.reserve(points);
    double sum = 0;
    for (int i = 0; i < points; ++i) {
        time.append(i * 10.0);
        current.append(i % 2 ? 0.5 : 0.25);
        sum += i * 10.0;
    }
    r.time = time;
    r.current = current;
    return sum;
}

// Builds an A1-style reference from one letter, so it reaches columns A to Z only; the widest
// sheet tested has five columns.
QString cell(char column, int row) { return QStringLiteral("%1%2").arg(QChar(column)).arg(row); }

// The head of a sheet: instrument, title, export time taken between `before` and `after`.
void check_head(const sheet& s, const QString& device, const QString& title, const QDateTime& before, const QDateTime& after)
{
    QCOMPARE(s.text("A1"), device);
    QCOMPARE(s.text("A2"), title);
    QCOMPARE(s.text("A3"), QStringLiteral("Date:"));
    // The parsed time has whole seconds only, so an export started at 12:00:00.700 is written as
    // 12:00:00, which is earlier than `before`.
    const QDateTime at = QDateTime::fromString(s.text("B3"), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QVERIFY2(at.isValid(), qPrintable(s.text("B3")));
    // That truncation is why the window is widened by one second on each side.
    QVERIFY(at >= before.addSecs(-1) && at <= after.addSecs(1));
}

void check_headers(const sheet& s, const QStringList& headers)
{
    // The column headers sit in row 5, starting at column A.
    for (int c = 0; c < headers.size(); ++c)
        QCOMPARE(s.text(cell(char('A' + c), 5)), headers.at(c));
    // The cell just right of the last expected header must be absent, which rules out an extra
    // column.
    QVERIFY(!s.has(cell(char('A' + headers.size()), 5)));
}

// Data from row 6, one row per value of the first list, nothing below.
void check_columns(const sheet& s, const QList<QList<double>>& columns)
{
    // The row count comes from the first list, and every column is checked over that many rows.
    QVERIFY(!columns.first().isEmpty());
    for (int c = 0; c < columns.size(); ++c) {
        for (int i = 0; i < columns.first().size(); ++i) {
            const QString ref = cell(char('A' + c), 6 + i);
            // Requires a numeric cell, so a number written as text fails here even when its digits
            // match.
            QVERIFY2(s.at(ref).isDouble(), qPrintable(ref));
            ONDV_COMPARE_FUZZY(s.number(ref), columns.at(c).at(i), 1e-15);
        }
        // The cell just below each column's last expected row must be absent, which proves no row
        // was added.
        QVERIFY(!s.has(cell(char('A' + c), 6 + columns.first().size())));
    }
}

}  // namespace

class tst_excel_export : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Called once before any fixture is built.
        tree_test::no_instrument();
        if (!python_available()) {
            // scripts/install-deps.sh installs it: in CI a missing reader is
            // a broken machine, not a reason to leave the workbooks unchecked.
            if (qEnvironmentVariableIsSet("CI"))
                QFAIL("python3 is needed to read the written workbooks");
            // A skip in initTestCase skips every slot of the class.
            QSKIP("python3 is needed to read the written workbooks");
        }
    }
    // The record lists the tests index (ampero_records, cv_records and so on) are reached directly
    // rather than through the fixture, so each slot starts from a reset working state.
    void cleanup() { reset_working_state(); }

    void nothing_without_experiments()
    {
        // No file is loaded, so the command has nothing to export and must raise no dialog at all:
        // no warning and no save dialog.
        window_fixture f;
        export_excel(f);
        QVERIFY(f.script.asked.isEmpty());
    }

    void warns_when_nothing_is_selected()
    {
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        f.tree()->clearSelection();
        // Only the top-level branch is selected, which counts as no experiment.
        amperometry_root_item->setSelected(true);  // a branch alone is no experiment
        export_excel(f);
        QCOMPARE(f.script.asked.size(), 1);
        QCOMPARE(f.script.asked[0].what, dialogs::kind::warning);
        QCOMPARE(f.script.asked[0].title, QStringLiteral("Warning"));
        QCOMPARE(f.script.asked[0].text, QStringLiteral("No experiment is selected."));
        // The warning path also clears the branch's selection.
        QVERIFY(!amperometry_root_item->isSelected());
    }

    void name_without_suffix_gets_xlsx()
    {
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        select_only(f.tree(), {ampero_records[0].item});
        // The chosen path has no suffix; the export adds .xlsx and writes nothing under the bare
        // name.
        f.script.answers = {path_answer(f.dir.filePath("book"))};
        export_excel(f);
        QVERIFY(!QFileInfo::exists(f.dir.filePath("book")));
        QCOMPARE(names_of(read_workbook(f.dir.filePath("book.xlsx"))), QStringList{"Exp1"});
    }

    void cancelled_dialog_writes_nothing()
    {
        window_fixture f;
        f.load("e.ondv", tree_test::eis_file());
        select_only(f.tree(), {eis_records[0].item});
        // Kept so the check below can confirm that cancelling leaves the remembered folder
        // unchanged.
        const QString before = save_dir;
        // An empty path is how a cancelled save dialog is scripted.
        f.script.answers = {path_answer({})};
        export_excel(f);
        QCOMPARE(f.script.asked.size(), 1);
        QCOMPARE(f.script.asked[0].what, dialogs::kind::save_file);
        QCOMPARE(save_dir, before);
        QVERIFY(!QFileInfo::exists(f.dir.filePath("out.xlsx")));
        // Besides the default name, no .xlsx file of any name may appear in the directory.
        QCOMPARE(QDir(f.dir.path()).entryList({"*.xlsx"}, QDir::Files), QStringList());
    }

    void eis_exports_the_first_selected_experiment_only()
    {
        window_fixture f;
        // The argument given to each EIS file is the value that lands in D6, so the sheet shows
        // which experiment was written.
        f.load("e1.ondv", tree_test::eis_file(1500.0));
        f.load("e2.ondv", tree_test::eis_file(7777.0));
        QCOMPARE(eis_records.size(), 2);
        // The item text changes, yet the sheet is still named Exp1: unlike voltammetry, the EIS
        // sheet name does not follow the item text.
        eis_records[0].item->setText(0, QStringLiteral("Shown name"));
        select_only(f.tree(), {eis_records[0].item, eis_records[1].item});
        // Setting save_dir makes the dialog's default path point into the test directory.
        save_dir = f.dir.path();
        const QString path = f.dir.filePath("sub/eis.xlsx");
        // The subfolder has to exist before the export, because a missing folder is reported as an
        // error (see file_that_cannot_be_created_is_reported).
        QVERIFY(QDir(f.dir.path()).mkpath("sub"));
        f.script.answers = {path_answer(path)};
        const QDateTime before = QDateTime::currentDateTime();
        export_excel(f);
        const QDateTime after = QDateTime::currentDateTime();

        QCOMPARE(f.script.asked.size(), 1);
        const dialogs::request& r = f.script.asked[0];
        QCOMPARE(r.what, dialogs::kind::save_file);
        QCOMPARE(r.title, QStringLiteral("Save Excel File"));
        // The default name is the record's own name, not the item's text.
        QCOMPARE(r.text, f.dir.path() + "/" + eis_records[0].name);
        QCOMPARE(r.filter, QStringLiteral("Excel Files (*.xlsx);;All Files (*)"));
        // After a successful choice, save_dir becomes the folder of the chosen file rather than
        // staying at its earlier value.
        QCOMPARE(save_dir, f.dir.filePath("sub"));

        const QList<sheet> sheets = read_workbook(path);
        QCOMPARE(names_of(sheets), QStringList{"Exp1"});
        const sheet& s = sheets[0];
        const QString device = tree_test::widget<QComboBox>(f.window.get(), "device_list")->currentText();
        check_head(s, device, QStringLiteral("Electrochemical Impedance Spectroscopy"), before, after);
        // EIS sheets leave row 4 empty; voltammetry sheets put the scan rate there.
        QVERIFY(!s.has("A4") && !s.has("B4"));
        check_headers(s, {"Frequency", "|Z| (Ohm)", "Angle (Degree)", "Z'(Ohm)", "-Z''(Ohm)"});
        const eis_record& e = eis_records[0];
        check_columns(s, {e.frequency, e.z_magnitude, e.phase, e.z_real, e.neg_z_imag});
        QCOMPARE(s.number("D6"), 1500.0);  // the second experiment's 7777 is not there
        QCOMPARE(s.number("A7"), 100.0);
    }

    void voltammetry_exports_one_sheet_per_selected_experiment()
    {
        window_fixture f;
        f.load("c1.ondv", tree_test::cv_file());
        f.load("c2.ondv", tree_test::cv_file());
        f.load("d.ondv", tree_test::dpv_file());
        QCOMPARE(cv_records.size(), 2);
        QCOMPARE(dpv_records.size(), 1);
        cv_records[0].item->setText(0, QStringLiteral("First scan"));
        cv_records[1].item->setText(0, QStringLiteral("Second scan"));
        dpv_records[0].item->setText(0, QStringLiteral("Pulses"));
        // The first is shown smoothed, the second raw; the smoothed values
        // differ from the raw ones so that the choice shows.
        cv_records[0].show_filtered = true;
        cv_records[1].show_filtered = false;
        QCOMPARE(cv_records[0].filtered.size(), cv_records[0].current.size());
        QVERIFY(cv_records[0].filtered != cv_records[0].current);
        dpv_records[0].show_filtered = false;
        // Filling DPV's filtered list with 99 makes a wrong pick visible, since its switch is off
        // and column B must hold the raw current.
        dpv_records[0].filtered = QList<double>(dpv_records[0].current.size(), 99.0);
        select_only(f.tree(), {cv_records[0].item, cv_records[1].item, dpv_records[0].item});
        const QString path = f.dir.filePath("volt.xlsx");
        f.script.answers = {path_answer(path)};
        const QDateTime before = QDateTime::currentDateTime();
        export_excel(f);
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(f.script.asked.size(), 1);
        // save_dir was not set in this test, so the default folder is the home directory and the
        // default name comes from the first selected record.
        QCOMPARE(f.script.asked[0].text, QDir::homePath() + "/" + cv_records[0].name);

        const QList<sheet> sheets = read_workbook(path);
        // Each selected voltammetry experiment gets its own sheet, named from its item's text.
        QCOMPARE(names_of(sheets), (QStringList{"First scan", "Second scan", "Pulses"}));
        const QString device = tree_test::widget<QComboBox>(f.window.get(), "device_list")->currentText();
        const QStringList headers{"Potential (V)", "Current (mA)"};
        for (int k = 0; k < 2; ++k) {
            const sheet& s = sheets[k];
            check_head(s, device, QStringLiteral("Cyclic Voltammetry"), before, after);
            QCOMPARE(s.text("A4"), QStringLiteral("Scan Rate (mV/s):"));
            // The scan rate is written as a number in B4, beside its label in A4.
            QCOMPARE(s.number("B4"), cv_records[k].scan_rate);
            check_headers(s, headers);
        }
        check_columns(sheets[0], {cv_records[0].potential, cv_records[0].filtered});
        check_columns(sheets[1], {cv_records[1].potential, cv_records[1].current});
        const sheet& d = sheets[2];
        check_head(d, device, QStringLiteral("Differential Pulse Voltammetry"), before, after);
        QCOMPARE(d.text("A4"), QStringLiteral("Scan Rate (mV/s):"));
        QVERIFY(d.at("B4").isDouble());
        QCOMPARE(d.number("B4"), dpv_records[0].scan_rate);
        check_headers(d, headers);
        check_columns(d, {dpv_records[0].potential, dpv_records[0].current});
    }

    void export_follows_the_filtered_switch()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        f.load("d.ondv", tree_test::noisy_dpv_file());
        const cv_record& cv = cv_records[0];
        const dpv_record& dpv = dpv_records[0];
        QVERIFY(cv.show_filtered && dpv.show_filtered);
        QVERIFY(cv.filtered != cv.current && dpv.filtered != dpv.current);
        // Each step flips both switches through the window's own slots. Starting from the loaded
        // state (on), the three steps leave them off, on, off.
        for (int step = 0; step < 3; ++step) {
            for (QTreeWidgetItem* item : {cv.item, dpv.item}) {
                // Each toggle slot is invoked with that record's item current.
                f.tree()->setCurrentItem(item);
                QMetaObject::invokeMethod(f.window.get(), item == cv.item ? "cv_show_filtered" : "dpv_show_filtered",
                                          Qt::DirectConnection);
            }
            const bool on = step == 1;  // loaded on, then off, on, off
            QCOMPARE(cv.show_filtered, on);
            QCOMPARE(dpv.show_filtered, on);
            // The selection is set again after the toggles have moved the current item.
            select_only(f.tree(), {cv.item, dpv.item});
            // Each step writes a new file, so every read sees only that step's export.
            const QString path = f.dir.filePath(QStringLiteral("volt%1.xlsx").arg(step));
            f.script.answers = {path_answer(path)};
            export_excel(f);
            const QList<sheet> sheets = read_workbook(path);
            QCOMPARE(sheets.size(), 2);
            check_columns(sheets[0], {cv.potential, on ? cv.filtered : cv.current});
            check_columns(sheets[1], {dpv.potential, on ? dpv.filtered : dpv.current});
        }
    }

    void amperometry_and_potentiometry_export_one_sheet()
    {
        window_fixture f;
        f.load("a1.ondv", tree_test::ampero_file());
        f.load("a2.ondv", tree_test::ampero_file());
        f.load("p.ondv", tree_test::potentio_file());
        QCOMPARE(ampero_records.size(), 2);
        QCOMPARE(potentio_records.size(), 1);
        const QString device = tree_test::widget<QComboBox>(f.window.get(), "device_list")->currentText();

        // Both amperometry records are selected, yet one sheet comes out, holding
        // ampero_records[0] although it is listed second here; the one exported does not follow
        // the order given to select_only.
        select_only(f.tree(), {ampero_records[1].item, ampero_records[0].item});
        const QString a_path = f.dir.filePath("a.xlsx");
        f.script.answers = {path_answer(a_path)};
        QDateTime before = QDateTime::currentDateTime();
        export_excel(f);
        QDateTime after = QDateTime::currentDateTime();
        QList<sheet> sheets = read_workbook(a_path);
        QCOMPARE(names_of(sheets), QStringList{"Exp1"});
        check_head(sheets[0], device, QStringLiteral("Amperometry"), before, after);
        // Amperometry and potentiometry leave row 4 empty.
        QVERIFY(!sheets[0].has("A4"));
        check_headers(sheets[0], {"Time (ms)", "Current (mA)"});
        check_columns(sheets[0], {ampero_records[0].time, ampero_records[0].current});

        select_only(f.tree(), {potentio_records[0].item});
        const QString p_path = f.dir.filePath("p.xlsx");
        f.script.answers = {path_answer(p_path)};
        before = QDateTime::currentDateTime();
        export_excel(f);
        after = QDateTime::currentDateTime();
        sheets = read_workbook(p_path);
        QCOMPARE(names_of(sheets), QStringList{"Exp1"});
        check_head(sheets[0], device, QStringLiteral("Potentiometry"), before, after);
        QVERIFY(!sheets[0].has("A4"));
        check_headers(sheets[0], {"Time (ms)", "Potential (mV)"});
        check_columns(sheets[0], {potentio_records[0].time, potentio_records[0].potential});
        // The two requests are the two save dialogs; no message follows either export.
        QCOMPARE(f.script.asked.size(), 2);  // no message after either export
    }

    void item_texts_the_format_refuses_still_give_a_sound_workbook()
    {
        window_fixture f;
        for (int k = 0; k < 4; ++k)
            f.load(QStringLiteral("c%1.ondv").arg(k), tree_test::cv_file());
        QCOMPARE(cv_records.size(), 4);
        // Each character a sheet name may not hold becomes '_'. For example, "a/b:c*?[x]\" maps
        // character by character to "a_b_c___x__", eleven characters in all.
        cv_records[0].item->setText(0, QStringLiteral("a/b:c*?[x]\\"));
        // Forty characters are cut to 31, the longest sheet name the format allows.
        cv_records[1].item->setText(0, QString(40, QChar('L')));
        cv_records[2].item->setText(0, QStringLiteral("Same"));
        // Sheet names clash regardless of case, so "same" after "Same" becomes "same (2)".
        cv_records[3].item->setText(0, QStringLiteral("same"));
        select_only(f.tree(), {cv_records[0].item, cv_records[1].item, cv_records[2].item, cv_records[3].item});
        const QString path = f.dir.filePath("names.xlsx");
        f.script.answers = {path_answer(path)};
        export_excel(f);
        QCOMPARE(f.script.asked.size(), 1);  // no error
        const QList<sheet> sheets = read_workbook(path);
        QCOMPARE(names_of(sheets), (QStringList{"a_b_c___x__", QString(31, QChar('L')), "Same", "same (2)"}));
        for (int k = 0; k < 4; ++k) {
            const cv_record& r = cv_records[k];
            // The data still follow each record's own filtered switch, whatever happened to its
            // name.
            check_columns(sheets[k], {r.potential, r.show_filtered ? r.filtered : r.current});
        }
    }

    void file_that_cannot_be_created_is_reported()
    {
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        select_only(f.tree(), {ampero_records[0].item});
        // The folder "missing" is never created, so the file cannot be opened.
        const QString path = f.dir.filePath("missing/a.xlsx");
        f.script.answers = {path_answer(path)};
        export_excel(f);
        QCOMPARE(f.script.asked.size(), 2);
        QCOMPARE(f.script.asked[1].what, dialogs::kind::critical);
        // The second request is the critical message, and its text names the path.
        QVERIFY(f.script.asked[1].text.contains(path));
        QVERIFY(!QFileInfo::exists(path));
    }

    void failed_save_is_reported_as_an_error()
    {
        // Without /dev/full there is nothing to make the save fail, so the test is skipped.
        if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
            QSKIP("no /dev/full on this system");
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        select_only(f.tree(), {ampero_records[0].item});
        // A workbook name that leads to a device that is always full.
        const QString full = f.dir.filePath("full.xlsx");
        // Opening through the link succeeds, but writing to /dev/full fails for lack of space, so
        // the failure happens during the save and not at the open.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), full));
        f.script.answers = {path_answer(full)};
        export_excel(f);
        QCOMPARE(f.script.asked.size(), 2);
        QCOMPARE(f.script.asked[1].what, dialogs::kind::critical);
        QCOMPARE(f.script.asked[1].title, QStringLiteral("Error"));
        // A device is never swapped for a file.
        QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
    }

    // An experiment longer than a sheet's 1,048,571 data rows continues on a
    // second sheet of the same layout; no point is left out.
    void long_experiment_continues_on_a_further_sheet()
    {
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        ampero_record& r = ampero_records[0];
        constexpr int points = 1100000;
        // A sheet has 1,048,576 rows and the head takes five of them, which leaves 1,048,571 for
        // data.
        constexpr int first_sheet = 1048576 - 5;
        QList<double> time, current;
        double time_sum[2] = {0, 0};
        for (int i = 0; i < points; ++i) {
            time.append(i * 10.0);
            current.append(i % 2 ? 0.5 : 0.25);
            // Points with index below first_sheet belong to the first sheet and the rest to the
            // second, so each half's time sum can be compared with its own sheet.
            time_sum[i < first_sheet ? 0 : 1] += i * 10.0;
        }
        r.time = time;
        r.current = current;
        select_only(f.tree(), {r.item});
        const QString path = f.dir.filePath("long.xlsx");
        f.script.answers = {path_answer(path)};
        export_excel(f);
        QCOMPARE(f.script.asked.size(), 1);  // no error

        const QJsonArray sheets = summarise_workbook(path);
        QCOMPARE(sheets.size(), 2);
        const QStringList names{"Exp1", "Exp1 (2)"};
        // That gives 1,048,571 rows on the first sheet and 1,100,000 - 1,048,571 = 51,429 on the
        // second.
        const int rows[2] = {first_sheet, points - first_sheet};
        const QString device = tree_test::widget<QComboBox>(f.window.get(), "device_list")->currentText();
        for (int k = 0; k < 2; ++k) {
            const QJsonObject s = sheets[k].toObject();
            QCOMPARE(s["name"].toString(), names[k]);
            const QJsonObject head = s["head"].toObject();
            QCOMPARE(head["A1"].toString(), device);
            QCOMPARE(head["A2"].toString(), QStringLiteral("Amperometry"));
            QCOMPARE(head["A3"].toString(), QStringLiteral("Date:"));
            QVERIFY(QDateTime::fromString(head["B3"].toString(), "yyyy-MM-dd hh:mm:ss").isValid());
            QCOMPARE(head["A5"].toString(), QStringLiteral("Time (ms)"));
            QCOMPARE(head["B5"].toString(), QStringLiteral("Current (mA)"));
            // Six head cells (A1, A2, A3, B3, A5 and B5) means the continuation sheet repeats the
            // head exactly, with nothing in row 4.
            QCOMPARE(head.size(), 6);
            QCOMPARE(s["rows"].toInt(), rows[k]);
            QCOMPARE(s["first_row"].toInt(), 6);
            // On the first sheet the last row is 5 + 1,048,571 = 1,048,576, the sheet's final row;
            // on the second it is 51,434.
            QCOMPARE(s["last_row"].toInt(), 5 + rows[k]);
            const QJsonObject a = s["columns"]["A"].toObject();
            const QJsonObject b = s["columns"]["B"].toObject();
            QCOMPARE(a["count"].toInt(), rows[k]);
            QCOMPARE(b["count"].toInt(), rows[k]);
            QCOMPARE(a["sum"].toDouble(), time_sum[k]);
            QCOMPARE(s["columns"].toObject().size(), 2);
        }
        // The second sheet takes up at the first point the first could not hold.
        QCOMPARE(sheets[0]["columns"]["A"]["last"].toDouble(), (first_sheet - 1) * 10.0);
        QCOMPARE(sheets[1]["columns"]["A"]["first"].toDouble(), first_sheet * 10.0);
        // first_sheet is odd, so the first current on the second sheet is 0.5.
        QCOMPARE(sheets[1]["columns"]["B"]["first"].toDouble(), first_sheet % 2 ? 0.5 : 0.25);
        QCOMPARE(sheets[1]["columns"]["A"]["last"].toDouble(), (points - 1) * 10.0);
    }

    void voltammetry_sheets_continue_after_their_own_sheet()
    {
        window_fixture f;
        f.load("c1.ondv", tree_test::cv_file());
        f.load("c2.ondv", tree_test::cv_file());
        cv_record& big = cv_records[0];
        big.show_filtered = false;
        // Three points more than one sheet holds, so "Big (2)" receives exactly three rows.
        big.potential = QList<double>(1048571 + 3, 0.5);
        big.current = QList<double>(1048571 + 3, 0.125);
        big.item->setText(0, QStringLiteral("Big"));
        cv_records[1].item->setText(0, QStringLiteral("Small"));
        select_only(f.tree(), {big.item, cv_records[1].item});
        const QString path = f.dir.filePath("volt.xlsx");
        f.script.answers = {path_answer(path)};
        export_excel(f);
        const QJsonArray sheets = summarise_workbook(path);
        QCOMPARE(sheets.size(), 3);
        QCOMPARE(sheets[0]["name"].toString(), QStringLiteral("Big"));
        // The continuation sheet comes straight after its own sheet and before the next
        // experiment's sheet.
        QCOMPARE(sheets[1]["name"].toString(), QStringLiteral("Big (2)"));
        QCOMPARE(sheets[2]["name"].toString(), QStringLiteral("Small"));
        QCOMPARE(sheets[1]["rows"].toInt(), 3);
        // The continuation repeats the voltammetry head, scan rate included.
        QCOMPARE(sheets[1]["head"]["A4"].toString(), QStringLiteral("Scan Rate (mV/s):"));
        QCOMPARE(sheets[1]["head"]["B4"].toDouble(), big.scan_rate);
        QCOMPARE(sheets[1]["columns"]["B"]["sum"].toDouble(), 3 * 0.125);
        // The small experiment keeps all of cv_file's rows on its own single sheet.
        QCOMPARE(sheets[2]["rows"].toInt(), 20);
    }

    // ---- sheet names -------------------------------------------------------

    void acceptable_sheet_names_data()
    {
        // `taken` lists the names added to the document first; `wanted` is the name asked for;
        // `expected` is what acceptable_sheet_name must return.
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringList{} << "Experiment_1" << "Experiment_1";
        QTest::newRow("forbidden characters") << QStringList{} << "[a]:b*c?d/e\\f" << "_a__b_c_d_e_f";
        QTest::newRow("31 kept") << QStringList{} << QString(31, 'x') << QString(31, 'x');
        QTest::newRow("32 cut") << QStringList{} << QString(32, 'x') << QString(31, 'x');
        // An empty name becomes "Sheet".
        QTest::newRow("empty") << QStringList{} << "" << "Sheet";
        // An apostrophe may stand inside a name but not at either end, so the end ones become '_'.
        QTest::newRow("apostrophes at the ends") << QStringList{} << "'quoted'" << "_quoted_";
        QTest::newRow("apostrophe inside") << QStringList{} << "it's" << "it's";
        // "History" is a name Excel reserves, and the comparison ignores case, so "history" gets a
        // suffix.
        QTest::newRow("reserved") << QStringList{} << "history" << "history (2)";
        QTest::newRow("taken, other case") << QStringList{"EXP"} << "exp" << "exp (2)";
        // The suffix counts up past every number already taken.
        QTest::newRow("taken twice") << QStringList{"a", "a (2)"} << "a" << "a (3)";
        // The 40 y's are first cut to 31, which clashes with the taken name. The " (2)" suffix
        // adds four characters, so the base is cut to 27 to keep the total at 31.
        QTest::newRow("long and taken") << QStringList{QString(31, 'y')} << QString(40, 'y')
                                        << QString(27, 'y') + " (2)";
    }

    void acceptable_sheet_names()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, wanted);
        QFETCH(QString, expected);
        xlsx_document doc;
        for (const QString& name : taken)
            QVERIFY(doc.add_sheet(name));
        const QString name = acceptable_sheet_name(doc, wanted);
        QCOMPARE(name, expected);
        // The returned name must be one add_sheet accepts, not just equal to the expected text.
        QVERIFY(doc.add_sheet(name));
    }

    void document_refuses_what_the_format_cannot_hold()
    {
        xlsx_document doc;
        // Rows and columns are numbered from 1, and no cell can be written before a sheet exists.
        QVERIFY(!doc.write(1, 1, 1.0));  // no sheet yet
        QVERIFY(!doc.add_sheet(QStringLiteral("a:b")));
        QVERIFY(!doc.add_sheet(QString(32, 'x')));
        QVERIFY(doc.add_sheet(QStringLiteral("S")));
        // A second sheet named "s" is refused because "S" already exists and names clash
        // regardless of case.
        QVERIFY(!doc.add_sheet(QStringLiteral("s")));
        QVERIFY(!doc.write(0, 1, 1.0));
        QVERIFY(!doc.write(1, 0, 1.0));
        // NaN and infinity have no numeric cell form, so they are refused.
        QVERIFY(!doc.write(1, 1, std::numeric_limits<double>::quiet_NaN()));
        QVERIFY(!doc.write(1, 1, std::numeric_limits<double>::infinity()));
        QVERIFY(doc.write(1, 1, 2.5));
        QVERIFY(doc.write(1, 2, QStringLiteral("text")));
        QTemporaryDir dir;
        const QString path = dir.filePath("doc.xlsx");
        QVERIFY(doc.save_as(path));
        const QList<sheet> sheets = read_workbook(path);
        QCOMPARE(names_of(sheets), QStringList{"S"});
        QCOMPARE(sheets[0].number("A1"), 2.5);
        QCOMPARE(sheets[0].text("B1"), QStringLiteral("text"));
        // Only the two accepted writes reach the file; none of the refused ones left a cell
        // behind.
        QCOMPARE(sheets[0].cells.size(), 2);
        // Finished once saved.
        QVERIFY(!doc.write(2, 1, 1.0));
        // After save_as the document is finished: further writes fail, and so does a second save.
        QVERIFY(!doc.save_as(path));
    }

    // Rows go to the file as they are written, top to bottom: a row above the
    // last one written is refused, a later cell of the same row is taken.
    void rows_are_written_in_order()
    {
        xlsx_document doc;
        QVERIFY(doc.add_sheet(QStringLiteral("S")));
        QVERIFY(doc.write(3, 2, 1.0));
        // An earlier column in the same row is still accepted, and both cells come back in place.
        QVERIFY(doc.write(3, 1, 2.0));
        QVERIFY(!doc.write(2, 1, 3.0));
        // Rows 4 to 6 are skipped and simply stay empty.
        QVERIFY(doc.write(7, 1, QStringLiteral("later")));
        QVERIFY(doc.add_sheet(QStringLiteral("T")));  // a new sheet starts at the top
        QVERIFY(doc.write(1, 1, 4.0));
        QTemporaryDir dir;
        const QString path = dir.filePath("order.xlsx");
        QVERIFY(doc.save_as(path));
        const QList<sheet> sheets = read_workbook(path);
        QCOMPARE(names_of(sheets), (QStringList{"S", "T"}));
        QCOMPARE(sheets[0].number("B3"), 1.0);
        QCOMPARE(sheets[0].number("A3"), 2.0);
        QVERIFY(!sheets[0].has("A2"));
        QCOMPARE(sheets[0].text("A7"), QStringLiteral("later"));
        QCOMPARE(sheets[1].number("A1"), 4.0);
    }

    // ---- the window goes on while a workbook is written ----------------------

    // A long export is written on a thread of its own: the command returns
    // before its workbook exists, and the window's timers run meanwhile.
    void window_handles_events_while_a_long_workbook_is_written()
    {
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        constexpr int points = 300000;
        const double time_sum = fill_long_run(ampero_records[0], points);
        select_only(f.tree(), {ampero_records[0].item});
        const QString path = f.dir.filePath("long.xlsx");
        f.script.answers = {path_answer(path)};
        int ticks = 0;
        QTimer timer;
        // A zero-interval timer fires on every pass of the event loop, so `ticks` counts how often
        // the loop ran.
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();

        QMetaObject::invokeMethod(f.window.get(), "on_button_export_excel_clicked", Qt::DirectConnection);
        // The command has returned, yet the file does not exist yet, which shows the writing
        // happens elsewhere.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(f.window->store_work_in_flight());
        const int ticks_before = ticks;
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->store_work_in_flight(), 240000);
        // The loop kept running while the workbook was written.
        QVERIFY(ticks > ticks_before);
        QCOMPARE(f.script.asked.size(), 1);  // no error

        const QJsonArray sheets = summarise_workbook(path);
        QCOMPARE(sheets.size(), 1);
        QCOMPARE(sheets[0]["rows"].toInt(), points);
        QCOMPARE(sheets[0]["columns"]["A"]["sum"].toDouble(), time_sum);
    }

    // What the workbook holds is what the experiments held when the command
    // was given: removing, renaming or refilling one meanwhile changes
    // nothing in it.
    void export_writes_what_the_command_saw()
    {
        window_fixture f;
        f.load("c1.ondv", tree_test::cv_file());
        f.load("c2.ondv", tree_test::cv_file());
        cv_record& big = cv_records[0];
        constexpr int points = 200000;
        big.show_filtered = false;
        big.potential = QList<double>(points, 0.5);
        big.current = QList<double>(points, 0.125);
        big.item->setText(0, QStringLiteral("Big"));
        cv_records[1].item->setText(0, QStringLiteral("Small"));
        // cv_file loads with show_filtered on, so Small's column B must hold this copy of its
        // filtered values.
        const QList<double> small_current = cv_records[1].filtered;
        select_only(f.tree(), {big.item, cv_records[1].item});
        const QString path = f.dir.filePath("volt.xlsx");
        f.script.answers = {path_answer(path)};

        QMetaObject::invokeMethod(f.window.get(), "on_button_export_excel_clicked", Qt::DirectConnection);
        QVERIFY(f.window->store_work_in_flight());
        // The small one goes, the big one is renamed and measured anew.
        cv_records[0].current.fill(7.0);
        cv_records[0].item->setText(0, QStringLiteral("Renamed"));
        select_only(f.tree(), {cv_records[1].item});
        QMetaObject::invokeMethod(f.window.get(), "on_remove_exp_clicked", Qt::DirectConnection);
        // The removal takes effect at once, while the export is still running.
        QCOMPARE(cv_records.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->store_work_in_flight(), 240000);

        const QJsonArray sheets = summarise_workbook(path);
        QCOMPARE(sheets.size(), 2);
        QCOMPARE(sheets[0]["name"].toString(), QStringLiteral("Big"));
        QCOMPARE(sheets[0]["rows"].toInt(), points);
        // 200000 × 0.125 = 25000 exactly, so the original currents are what was written and not
        // the refill with 7.0.
        QCOMPARE(sheets[0]["columns"]["B"]["sum"].toDouble(), points * 0.125);
        QCOMPARE(sheets[1]["name"].toString(), QStringLiteral("Small"));
        QCOMPARE(sheets[1]["rows"].toInt(), small_current.size());
        QCOMPARE(sheets[1]["columns"]["B"]["first"].toDouble(), small_current.first());
        QCOMPARE(sheets[1]["columns"]["B"]["last"].toDouble(), small_current.last());
    }

    void cancel_leaves_the_file_as_it_was_data()
    {
        QTest::addColumn<bool>("file_before");
        QTest::newRow("no file before") << false;
        QTest::newRow("a workbook before") << true;
    }

    // Cancel in the export's progress stops it: the file at the chosen path
    // stays as it was (or absent), and no error is told.
    void cancel_leaves_the_file_as_it_was()
    {
        QFETCH(bool, file_before);
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        fill_long_run(ampero_records[0], 1000000);
        select_only(f.tree(), {ampero_records[0].item});
        const QString path = f.dir.filePath("book.xlsx");
        // The earlier file's content, which must survive a cancelled export byte for byte.
        const QByteArray old = "an earlier workbook";
        if (file_before)
            tree_test::write_text(path, QString::fromLatin1(old));
        // A zero delay makes the export ask for its progress dialog at once, so the responder can
        // cancel it; the delay is reset before the checks.
        dialogs::set_progress_delay(0);
        QList<dialogs::request> asked;
        // This responder answers every request itself and records each one in `asked`, replacing
        // the fixture's script for this test.
        dialogs::set_responder([&](const dialogs::request& r) {
            asked.append(r);
            dialogs::answer a;
            if (r.what == dialogs::kind::save_file)
                a.paths = {path};
            else if (r.what == dialogs::kind::question)
                a.button = QMessageBox::Yes;  // replace the earlier file
            else if (r.what == dialogs::kind::progress)
                a.button = QMessageBox::Cancel;
            return a;
        });
        QMetaObject::invokeMethod(f.window.get(), "on_button_export_excel_clicked", Qt::DirectConnection);
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->store_work_in_flight(), 240000);
        dialogs::set_progress_delay(-1);

        QList<dialogs::kind> kinds;
        for (const dialogs::request& r : asked)
            kinds.append(r.what);
        QVERIFY(kinds.contains(dialogs::kind::progress));
        QVERIFY(!kinds.contains(dialogs::kind::critical));
        const dialogs::request progress = asked[kinds.indexOf(dialogs::kind::progress)];
        QCOMPARE(progress.title, QStringLiteral("Exporting"));
        // The progress request carries the total row count, one million here, as its second value.
        QCOMPARE(progress.values.value(1), 1000000.0);
        if (file_before) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), old);
        } else {
            QVERIFY(!QFileInfo::exists(path));
        }
        // Nothing of the export is left beside the file either.
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), (file_before ? 1 : 0) + 1);
    }

    // A close while a workbook is written waits for it: the window stays
    // until the workbook is complete, then closes.
    void close_waits_for_the_export()
    {
        window_fixture f;
        f.window->show();
        f.load("a.ondv", tree_test::ampero_file());
        constexpr int points = 300000;
        fill_long_run(ampero_records[0], points);
        select_only(f.tree(), {ampero_records[0].item});
        const QString path = f.dir.filePath("long.xlsx");
        f.script.answers = {path_answer(path)};
        QMetaObject::invokeMethod(f.window.get(), "on_button_export_excel_clicked", Qt::DirectConnection);
        QVERIFY(f.window->store_work_in_flight());
        // While the export runs, close() is refused and returns false, and the window stays
        // visible.
        QVERIFY(!f.window->close());
        QVERIFY(f.window->isVisible());
        // Once the workbook is complete, the window closes by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->isVisible(), 240000);
        QVERIFY(!f.window->store_work_in_flight());
        QCOMPARE(summarise_workbook(path).at(0)["rows"].toInt(), points);
    }

    // A window that goes while a workbook is written stops the export
    // cleanly: no crash, and no file at the chosen path.
    void window_gone_during_an_export_leaves_no_file()
    {
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        fill_long_run(ampero_records[0], 1000000);
        select_only(f.tree(), {ampero_records[0].item});
        const QString path = f.dir.filePath("long.xlsx");
        f.script.answers = {path_answer(path)};
        QMetaObject::invokeMethod(f.window.get(), "on_button_export_excel_clicked", Qt::DirectConnection);
        QVERIFY(f.window->store_work_in_flight());
        // Destroying the window while the job runs must stop the export, leave no file and raise
        // no further dialog.
        f.window.reset();
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(f.script.asked.size(), 1);  // no error
    }

    // The stop of a workbook being written, without a window: the file at
    // the path is left as it was.
    void stopped_workbook_leaves_the_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("book.xlsx");
        tree_test::write_text(path, QStringLiteral("before"));
        // A workbook built without a window: the instrument text plus the sheets of one
        // amperometry record.
        excel_workbook workbook{QStringLiteral("No device connected"), {}};
        ampero_record r;
        fill_long_run(r, 20000);
        workbook.experiments = {excel_sheets_of(r)};
        // The control is sized by the workbook's total row count, the same count it reports from
        // done() once everything is written.
        job_control control(workbook.rows());
        // The stop is asked before writing begins, so write_excel_workbook must return stopped
        // without replacing the file at the path.
        control.ask_to_stop();
        QCOMPARE(write_excel_workbook(workbook, path, &control), excel_outcome::stopped);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("before"));
        // A fresh control writes the same workbook in full over the earlier file.
        job_control go_on(workbook.rows());
        QCOMPARE(write_excel_workbook(workbook, path, &go_on), excel_outcome::written);
        QCOMPARE(go_on.done(), 20000);
        QCOMPARE(summarise_workbook(path).at(0)["rows"].toInt(), 20000);
    }

    // Through the real button, the real save dialog and the real progress
    // dialog: Escape in the progress stops the export, and no file is left.
    void real_progress_dialog_cancels_the_export()
    {
        auto window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTemporaryDir dir;
        {
            // The dialog script lives only for the file drop.
            ondv_test::dialog_script script;
            const QString file = dir.filePath("a.ondv");
            tree_test::write_text(file, tree_test::ampero_file());
            tree_test::drop_files(window.get(), {file});
        }
        QCOMPARE(ampero_records.size(), 1);
        fill_long_run(ampero_records[0], 1000000);
        select_only(ondv_test::child<QTreeWidget>(window.get(), "treeWidget"), {ampero_records[0].item});
        const QString path = dir.filePath("book.xlsx");
        dialogs::set_progress_delay(0);
        // The answerer first accepts the real file dialog with the chosen path, then presses
        // Escape in the real progress dialog.
        ondv_test::modal_answerer answerer({ondv_test::ok_step(path), ondv_test::escape_step()});
        ondv_test::child<QPushButton>(window.get(), "button_export_excel")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->store_work_in_flight(), 240000);
        dialogs::set_progress_delay(-1);
        // Only these two modal dialogs appeared, in this order, with no error after the cancel.
        QCOMPARE(answerer.titles(), (QStringList{"Save Excel File", "Exporting"}));
        QCOMPARE(answerer.kinds(), (QStringList{"QFileDialog", "QProgressDialog"}));
        QVERIFY(!QFileInfo::exists(path));
        // The window is destroyed while the temporary directory still exists.
        window.reset();
    }
};

ONDV_TEST_MAIN(tst_excel_export)
#include "tst_excel_export.moc"
