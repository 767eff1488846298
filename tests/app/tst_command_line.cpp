/*
 * Tests turning command-line arguments into experiment file paths, and loading those files the way
 * a drop of the same files loads them. The data-driven test resolves each argument list against
 * the fixed working folder "/home/lab/runs". The load test first drops two files on one fixture's
 * window and records what the tree and record lists hold. It then resets the working state and
 * opens the same files through open_after_first_paint on a fresh fixture. The result must match
 * the drop's, with no file read before the window is shown.
 */
#include <QtTest>
#include <QtWidgets>

#include "../store/tree_fixture.h"
#include "app/command_line.h"
#include "common/test_main.h"

// Experiment files named on the command line (a double-click on one in the
// file manager) load as a drop of the same files loads them, once the window
// is on the screen.
class tst_command_line : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tree_test::no_instrument(); }
    void init() { reset_working_state(); }

    void files_among_the_arguments_data();
    void files_among_the_arguments();
    void named_files_load_as_a_drop_loads_them();
};

void tst_command_line::files_among_the_arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files");
    const QString program = QStringLiteral("/usr/bin/ondravela-studio");
    QTest::newRow("none") << QStringList{program} << QStringList{};
    QTest::newRow("absolute paths, in order")
        << QStringList{program, "/data/b.ondv", "/data/a.ondv"} << QStringList{"/data/b.ondv", "/data/a.ondv"};
    // The relative paths resolve against the folder passed at the call below, so "../old/run
    // 2.ondv" gives "/home/lab/old/run 2.ondv".
    QTest::newRow("relative to the working folder")
        << QStringList{program, "run.ondv", "../old/run 2.ondv"}
        << QStringList{"/home/lab/runs/run.ondv", "/home/lab/old/run 2.ondv"};
    // The "%20" of the URL is decoded to a space in the path.
    QTest::newRow("a file URL") << QStringList{program, "file:///home/lab/EIS%20cell.ondv"}
                                << QStringList{"/home/lab/EIS cell.ondv"};
    QTest::newRow("a URL of another scheme") << QStringList{program, "https://example.org/a.ondv"}
                                             << QStringList{};
    // "--verbose" and "-x" are dropped; only "a.ondv" is kept and resolved.
    QTest::newRow("options are no files") << QStringList{program, "--verbose", "-x", "a.ondv"}
                                          << QStringList{"/home/lab/runs/a.ondv"};
    // The "--" itself is dropped, and "-odd.ondv" after it counts as a file despite its dash.
    QTest::newRow("after --, every argument is a file")
        << QStringList{program, "--", "-odd.ondv"} << QStringList{"/home/lab/runs/-odd.ondv"};
    QTest::newRow("empty arguments") << QStringList{program, "", "a.ondv"} << QStringList{"/home/lab/runs/a.ondv"};
}

void tst_command_line::files_among_the_arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, files);
    QCOMPARE(experiment_files_of(arguments, QStringLiteral("/home/lab/runs")), files);
}

namespace {

// What a load leaves: each branch's experiments with their point counts.
QStringList loaded(QTreeWidget* tree)
{
    // Lists each experiment as "branch/experiment", then the point counts of the last EIS and CV
    // records, so two loads compare equal only when both the tree and the latest data match.
    QStringList out;
    for (int b = 0; b < tree->topLevelItemCount(); ++b) {
        QTreeWidgetItem* branch = tree->topLevelItem(b);
        for (int i = 0; i < branch->childCount(); ++i)
            out << branch->text(0) + QLatin1Char('/') + branch->child(i)->text(0);
    }
    out << QStringLiteral("EIS points %1").arg(eis_records.isEmpty() ? 0 : eis_records.last().frequency.size());
    out << QStringLiteral("CV points %1").arg(cv_records.isEmpty() ? 0 : cv_records.last().current.size());
    return out;
}

}  // namespace

void tst_command_line::named_files_load_as_a_drop_loads_them()
{
    QTemporaryDir dir;
    const QStringList paths{dir.filePath("eis.ondv"), dir.filePath("cv.ondv")};
    tree_test::write_text(paths[0], tree_test::eis_file());
    tree_test::write_text(paths[1], tree_test::cv_file());
    QStringList by_drop;
    {
        tree_test::window_fixture f;
        QVERIFY(tree_test::drop_files(f.window.get(), paths));
        by_drop = loaded(f.tree());
        QCOMPARE(eis_records.size(), 1);
        QCOMPARE(cv_records.size(), 1);
        QCOMPARE(f.script.asked.size(), 0);
    }
    // The drop's fixture is gone by now, and the records are cleared, so the counts of 1 below
    // come from the command-line load alone.
    reset_working_state();
    tree_test::window_fixture f;
    const QStringList arguments{QStringLiteral("ondravela-studio"), paths[0], paths[1]};
    open_after_first_paint(*f.window, experiment_files_of(arguments, QDir::currentPath()));
    // Nothing is read before the window is on the screen.
    QCoreApplication::processEvents();
    // Events were processed but the window is not shown yet, so an empty list shows the load is
    // waiting for the first paint.
    QVERIFY(eis_records.isEmpty());
    f.window->show();
    // The load follows the first paint, so the count is polled rather than checked once.
    QTRY_COMPARE(cv_records.size(), 1);
    QCOMPARE(eis_records.size(), 1);
    QCOMPARE(loaded(f.tree()), by_drop);
    QCOMPARE(f.script.asked.size(), 0);
}

ONDV_TEST_MAIN(tst_command_line)
#include "tst_command_line.moc"
