/*
 * Tests saving experiments, loading them back by import and by drag and drop, and opening the
 * autosave folder, all through the main window's slots. Dialogs are normally answered by
 * window_fixture's script: f.script.answers is used in order and f.script.asked records each
 * request, while two tests drive the real Qt dialogs through modal_answerer. Files are written by
 * the background writer (file_writer), so tests either wait with finish_file_writes or hold the
 * writer thread with writer_gate to see the window while a write is pending. plots_of and
 * experiments_look take snapshots of the plots and the tree, so a drop of many files can be
 * compared with the same files dropped one at a time in a fresh fixture after reset_working_state.
 */
#include <QtTest>
#include <QtWidgets>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/form_pages.h"
#include "common/real_dialogs.h"
#include "app/working_state.h"
#include "instrument/run_state.h"
#include "plots/plot_state.h"
#include "plots/plot_units.h"
#include "store/autosave.h"
#include "store/background_writer.h"
#include "store/experiment_file.h"
#include "store/experiment_tree.h"
#include "store/run_kinds.h"
#include "store/tree_fixture.h"
#include "common/real_dialogs.h"

// Saving experiments from the tree (one through the save dialog, several into
// a folder), loading them back by import and by dropping files, and opening
// the autosave folder.

using tree_test::window_fixture;
using tree_test::make_unsaved;
using tree_test::path_answer;
using tree_test::select_only;

namespace {

// Splits on '\n' only, so text ending in a newline gives an empty last element; callers use
// value(n), which gives an empty string past the end instead of failing on a short file.
QStringList lines_of(const QString& path)
{
    return tree_test::read_text(path).split('\n');
}

// Lists only files, hidden ones included and without . and .., sorted by name, so the tests write
// their expected lists in that sorted order.
QStringList files_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Hue of the n-th loaded curve past the palette: n steps of the golden
// ratio's fraction around the circle, in single precision.
QColor hue_colour(int n)
{
    // h is wrapped into [0, 1) after every step, as fromHsvF needs; for example n = 2 gives
    // 0.618034 + 0.618034 = 1.236068, wrapped to 0.236068.
    float h = 0.0f;
    for (int i = 0; i < n; ++i) {
        h += 0.618034f;
        h = h - std::floor(h);
    }
    // Saturation and value are fixed at 0.8 and alpha at 1, so only the hue depends on n.
    return QColor::fromHsvF(h, 0.8f, 0.8f, 1.0f);
}


// Holds the window's writer thread until opened, so a test sees the window
// while a write is pending. Waits for a condition, never for a time.
class writer_gate {
public:
    // The constructor queues a task that blocks the writer thread until open() is called; the
    // tests below rely on writes queued after the gate not running before it opens.
    writer_gate()
    {
        file_writer->queue([this] {
            std::unique_lock lock(mutex_);
            // The predicate form covers spurious wakeups and the case where open() ran before the
            // wait began.
            opened_.wait(lock, [this] { return open_; });
        });
    }
    // Opening again in the destructor releases the writer thread even when a test returns early on
    // a failed check before calling open(); a second open() only sets the flag again.
    ~writer_gate() { open(); }
    void open()
    {
        std::lock_guard lock(mutex_);
        // The flag is set under the mutex, so the waiting task cannot check it and go to sleep
        // between the set and the notify.
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    // Goes from false to true once and is never reset, so a gate can hold only one task.
    bool open_ = false;
};

// What the plots show: per plot its axis labels and every curve's points,
// and the current plot tab.
struct plots_state {
    // -1 until plots_of fills in the current tab index.
    int tab = -1;
    QStringList labels;
    // One point list per plottable, every plot's in main_plots order, so curves that move between
    // plots or change order make the snapshots differ.
    QList<QList<QPair<double, double>>> curves;
    // The defaulted comparison compares the tab, the labels and the curves member by member.
    bool operator==(const plots_state&) const = default;
};

// The fixed order in which plots_of and experiments_look walk the plots.
const char* const main_plots[] = {"plot_eis", "plot_amp", "plot_phase", "plot_volt", "plot_ampero", "plot_potentio"};

plots_state plots_of(window_fixture& f)
{
    plots_state s;
    s.tab = tree_test::widget<QTabWidget>(f.window.get(), "plot_tab")->currentIndex();
    for (const char* name : main_plots) {
        QCustomPlot* plot = f.plot(name);
        // Three labels per plot, so six plots give eighteen entries, and a unit rewrite on any
        // axis shows up.
        s.labels << plot->xAxis->label() << plot->yAxis->label() << plot->yAxis2->label();
        for (int i = 0; i < plot->plottableCount(); ++i) {
            QList<QPair<double, double>> points;
            // A plottable that is not a QCPCurve adds an empty point list, so it still counts in
            // the number of curves.
            if (auto* curve = qobject_cast<QCPCurve*>(plot->plottable(i)))
                for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
                    points.append({it->key, it->value});
            s.curves.append(points);
        }
    }
    return s;
}

QList<QCPRange> ranges_of(QCustomPlot* plot)
{
    // The ranges of x, y and the right y axis, so centring can be checked by comparing the lists
    // before and after.
    return {plot->xAxis->range(), plot->yAxis->range(), plot->yAxis2->range()};
}

// A mix of every technique in an order that switches tabs back and forth,
// with units other than the start ones.
QStringList mixed_files(window_fixture& f)
{
    // Each unit box is moved off its current index: to the last entry when at 0, otherwise to 0,
    // so a box at 0 with three entries ends at 2.
    for (const char* box : {"volta_x_unit", "volta_y_unit", "ampero_x_unit", "ampero_y_unit", "potentio_x_unit",
                            "potentio_y_unit"}) {
        auto* combo = tree_test::widget<QComboBox>(f.window.get(), box);
        combo->setCurrentIndex(combo->currentIndex() == 0 ? combo->count() - 1 : 0);
    }
    // Eight files alternating between techniques, so the tab would switch back and forth if each
    // file switched it; c2.ondv holds a DPV text, which is why the drop test expects one CV and
    // two DPV records.
    const QList<std::pair<const char*, QString>> files{
        {"c1.ondv", tree_test::cv_file()},          {"a1.ondv", tree_test::ampero_file()},
        {"e1.ondv", tree_test::eis_file(1200)},     {"p1.ondv", tree_test::potentio_file()},
        {"c2.ondv", tree_test::noisy_dpv_file()},   {"d1.ondv", tree_test::dpv_file()},
        {"a2.ondv", tree_test::ampero_file()},      {"e2.ondv", tree_test::eis_file(900)},
    };
    QStringList paths;
    for (const auto& [name, text] : files) {
        // The files live in f.dir, the fixture's folder, and the paths come back in list order,
        // which is the drop order.
        paths.append(f.dir.filePath(QString::fromLatin1(name)));
        tree_test::write_text(paths.last(), text);
    }
    return paths;
}

// What the experiments look like, line by line: each branch's items with
// their indicator colours, each main plot's curves with their colours, and
// its legend entry by entry (curve name and text colour) with its rows and
// icon size.
QStringList experiments_look(window_fixture& f)
{
    QStringList look;
    // The four branches in a fixed order, each child shown with its text and the indicator style
    // sheet kept in its UserRole data.
    for (QTreeWidgetItem* branch : {eis_root_item, voltammetry_root_item, amperometry_root_item, potentiometry_root_item})
        for (int i = 0; i < branch->childCount(); ++i)
            look << branch->text(0) + ": " + branch->child(i)->text(0) + ' '
                        + branch->child(i)->data(0, Qt::UserRole).toString();
    for (const char* name : main_plots) {
        QCustomPlot* plot = f.plot(name);
        for (int i = 0; i < plot->plottableCount(); ++i)
            look << QString("%1 curve %2 %3").arg(name, plot->plottable(i)->name(), plot->plottable(i)->pen().color().name());
        QCPLegend* legend = plot->legend;
        for (int i = 0; i < legend->elementCount(); ++i) {
            auto* entry = qobject_cast<QCPPlottableLegendItem*>(legend->elementAt(i));
            look << QString("%1 legend %2 %3")
                        .arg(name, entry ? entry->plottable()->name() : QStringLiteral("(empty)"),
                             entry ? entry->textColor().name() : QString());
        }
        // The row count and the icon size are included, so a legend laid out differently also
        // makes the lists differ.
        look << QString("%1 legend of %2 rows, icons %3x%4")
                    .arg(name)
                    .arg(legend->rowCount())
                    .arg(legend->iconSize().width())
                    .arg(legend->iconSize().height());
    }
    return look;
}

}  // namespace

// QTest runs each private slot as a test; each _data slot supplies rows to the test of the same
// name.
class tst_save_load : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test function.
    void initTestCase() { tree_test::no_instrument(); }
    // Runs after each test function and data row, so the global record lists, counters and folders
    // start fresh.
    void cleanup() { reset_working_state(); }

    // ---- save one ----------------------------------------------------------

    void save_one_cancelled_writes_nothing()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        // The record starts unsaved with an italic item, as the checks after the cancel show.
        make_unsaved(cv_records[0]);
        QTemporaryDir out;
        // save_dir is set so the check can see the dialog start at save_dir joined with the
        // record's name, "c" from c.ondv.
        save_dir = out.path();
        select_only(f.tree(), {cv_records[0].item});
        f.script.asked.clear();
        // An empty answer stands for pressing Cancel in the save dialog.
        f.script.answers = {dialogs::answer{}};

        // The slot is called by name, with no button click.
        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
        finish_file_writes();  // the files are written off the main thread

        QCOMPARE(f.script.asked.size(), 1);
        const dialogs::request r = f.script.asked.first();
        QCOMPARE(r.what, dialogs::kind::save_file);
        QCOMPARE(r.title, QStringLiteral("Save Experiments"));
        QCOMPARE(r.text, out.path() + "/c");
        QCOMPARE(r.filter, QStringLiteral("ONDV Files (*.ondv)"));
        QVERIFY(files_in(out.path()).isEmpty());
        // A cancel leaves save_dir as it was and writes no file.
        QCOMPARE(save_dir, out.path());
        QVERIFY(!cv_records[0].saved);
        QVERIFY(cv_records[0].item->font(0).italic());
    }

    void save_one_marks_saved_and_upright()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        make_unsaved(cv_records[0]);
        cv_records[0].item->setText(0, QStringLiteral("Renamed"));
        QTemporaryDir out;
        const QString target = out.filePath("chosen.ondv");
        select_only(f.tree(), {cv_records[0].item});
        f.script.answers = {path_answer(target)};

        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
        finish_file_writes();  // the files are written off the main thread

        const QStringList lines = lines_of(target);
        // Lines are checked by index: the first two header lines, the name at 3, the column header
        // at 6 and the first data row at 7.
        QCOMPARE(lines.value(0), QStringLiteral("Ondravela VQX-Core"));
        QCOMPARE(lines.value(1), QStringLiteral("Cyclic Voltammetry"));
        QCOMPARE(lines.value(3), QStringLiteral("c"));  // the record's own name
        QCOMPARE(lines.value(6), QStringLiteral("Volt (mV),Current (uA)"));
        QCOMPARE(lines.value(7), QStringLiteral("1,0.01,0.1"));
        QVERIFY(cv_records[0].saved);
        QVERIFY(!cv_records[0].item->font(0).italic());
        // A successful save remembers the folder of the chosen file in save_dir.
        QCOMPARE(save_dir, out.path());
    }

    void save_one_appends_the_suffix()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        make_unsaved(cv_records[0]);
        QTemporaryDir out;
        select_only(f.tree(), {cv_records[0].item});
        // The chosen path has no suffix; the save appends ".ondv", and exactly one file of that
        // name appears.
        f.script.answers = {path_answer(out.filePath("chosen"))};

        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
        finish_file_writes();  // the files are written off the main thread

        QCOMPARE(files_in(out.path()), QStringList{"chosen.ondv"});
        QCOMPARE(lines_of(out.filePath("chosen.ondv")).value(1), QStringLiteral("Cyclic Voltammetry"));
        QVERIFY(cv_records[0].saved);
    }

    void save_one_that_fails_stays_unsaved()
    {
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        make_unsaved(ampero_records[0]);
        QTemporaryDir out;
        // The folders along the path do not exist, so the write fails with ENOENT.
        const QString target = out.filePath("missing/folder/x.ondv");
        select_only(f.tree(), {ampero_records[0].item});
        f.script.answers = {path_answer(target)};

        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
        finish_file_writes();  // the files are written off the main thread

        QVERIFY(!QFile::exists(target));
        QVERIFY(!ampero_records[0].saved);
        QVERIFY(ampero_records[0].item->font(0).italic());
        // Said in a box that names the file and the system's reason, not only
        // by the italic font.
        QCOMPARE(f.script.asked.size(), 2);
        QCOMPARE(f.script.asked[1].what, dialogs::kind::critical);
        QCOMPARE(f.script.asked[1].title, QStringLiteral("Error"));
        // Index 0 is the save dialog and index 1 the error box, whose text is the fixed line, the
        // full path, then the system's strerror text, one per line.
        QCOMPARE(f.script.asked[1].text, QStringLiteral("The experiment could not be saved:\n") + target + u'\n' +
                                             QString::fromLocal8Bit(std::strerror(ENOENT)));
    }

    void save_several_names_the_files_that_failed()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        f.load("a.ondv", tree_test::ampero_file());
        make_unsaved(cv_records[0]);
        make_unsaved(ampero_records[0]);
        // No file system takes a name of 300 characters.
        ampero_records[0].item->setText(0, QString(300, QChar('n')));
        QTemporaryDir out;
        select_only(f.tree(), {cv_records[0].item, ampero_records[0].item});
        // With two experiments selected, the answer is a folder and each experiment is written
        // into it under its own name.
        f.script.answers = {path_answer(out.path())};

        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
        finish_file_writes();  // the files are written off the main thread

        // The save is partial: the CV file is written and marked saved, while the amperometry one
        // stays unsaved and italic.
        QCOMPARE(files_in(out.path()), QStringList{"c.ondv"});
        QVERIFY(cv_records[0].saved);
        QVERIFY(!ampero_records[0].saved);
        QVERIFY(ampero_records[0].item->font(0).italic());
        QCOMPARE(f.script.asked.size(), 2);
        QCOMPARE(f.script.asked[1].what, dialogs::kind::critical);
        // The name shortened in the middle, so the line fits a box; the
        // system's reason below it.
        const QStringList lines = f.script.asked[1].text.split(u'\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("The experiment could not be saved:"));
        // The 300-character name is cut to its first 20 and last 14 characters around an ellipsis
        // (U+2026), then ".ondv" follows, so the error line stays short.
        QCOMPARE(lines[1], out.path() + u'/' + QString(20, QChar('n')) + QChar(0x2026) + QString(14, QChar('n')) + ".ondv");
        QCOMPARE(lines[2], QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));
    }

    // The same through the real folder chooser and the real message box: the
    // box names the file and the reason, and shows every word whole.
    void failed_save_in_a_real_message_box()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        f.load("a.ondv", tree_test::ampero_file());
        make_unsaved(cv_records[0]);
        make_unsaved(ampero_records[0]);
        ampero_records[0].item->setText(0, QString(300, QChar('n')));
        QTemporaryDir out;
        select_only(f.tree(), {cv_records[0].item, ampero_records[0].item});
        // With no responder set, the window uses the real Qt dialogs, which modal_answerer
        // answers.
        dialogs::set_responder({});
        f.window->show();
        // The window must be on screen before the modal dialogs it parents are shown.
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));

        // Two steps: accept the folder chooser with the folder path, then accept the error box.
        ondv_test::modal_answerer answerer({ondv_test::ok_step(out.path()), ondv_test::ok_step()});
        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
        finish_file_writes();
        // QTRY waits, because the error box is shown only after the write has finished and its
        // result has come back through the event loop.
        QTRY_COMPARE(answerer.answered(), 2);
        QCOMPARE(answerer.titles().value(1), QStringLiteral("Error"));
        const QString text = answerer.texts().value(1);
        QVERIFY2(text.startsWith(QStringLiteral("The experiment could not be saved:\n")), qPrintable(text));
        QVERIFY2(text.endsWith(u'\n' + QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))), qPrintable(text));
        QVERIFY2(answerer.faults().isEmpty(), qPrintable(answerer.faults().join(u'\n')));
        QCOMPARE(files_in(out.path()), QStringList{"c.ondv"});
    }

    void save_without_selection_warns_and_without_records_does_nothing()
    {
        window_fixture f;
        // With no records loaded, the slot returns without asking anything.
        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
        finish_file_writes();  // the files are written off the main thread
        QVERIFY(f.script.asked.isEmpty());

        f.load("a.ondv", tree_test::ampero_file());
        // Only the branch row is selected, so the slot warns that nothing is selected and
        // deselects that row.
        amperometry_root_item->setSelected(true);  // a branch row does not count
        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
        finish_file_writes();  // the files are written off the main thread
        QCOMPARE(f.script.asked.size(), 1);
        QCOMPARE(f.script.asked.first().what, dialogs::kind::warning);
        QCOMPARE(f.script.asked.first().title, QStringLiteral("Warning"));
        QCOMPARE(f.script.asked.first().text, QStringLiteral("No experiment is selected."));
        QVERIFY(!amperometry_root_item->isSelected());
    }

    // ---- written off the main thread ----------------------------------------

    // The save command returns at once; the experiment counts as saved when
    // its file is complete, told through the event loop.
    void save_does_not_hold_the_window()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        make_unsaved(cv_records[0]);
        QTemporaryDir out;
        const QString target = out.filePath("held.ondv");
        select_only(f.tree(), {cv_records[0].item});
        f.script.answers = {path_answer(target)};
        // The gate is set up before the save, so the save's write queues behind it and stays
        // pending.
        writer_gate gate;

        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");

        // The slot has returned, yet the file does not exist and the record is still unsaved and
        // italic.
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!cv_records[0].saved);
        QVERIFY(cv_records[0].item->font(0).italic());
        // What the window does meanwhile is not in the file.
        cv_records[0].current[0] = 99;
        cv_records[0].item->setText(0, QStringLiteral("Renamed"));
        // Opening the gate lets the write run; the saved flag is set later, through the event
        // loop, hence QTRY.
        gate.open();
        QTRY_VERIFY(cv_records[0].saved);
        QVERIFY(!cv_records[0].item->font(0).italic());
        // The first data row still holds the values from the moment of the save, not the 99
        // written afterwards.
        QCOMPARE(lines_of(target).value(7), QStringLiteral("1,0.01,0.1"));
        // A successful write asks nothing beyond the save dialog.
        QCOMPARE(f.script.asked.size(), 1);
    }

    void failed_save_is_told_when_the_write_is_done()
    {
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        make_unsaved(ampero_records[0]);
        QTemporaryDir out;
        const QString target = out.filePath("missing/x.ondv");
        select_only(f.tree(), {ampero_records[0].item});
        f.script.answers = {path_answer(target)};
        writer_gate gate;

        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");

        QCOMPARE(f.script.asked.size(), 1);  // not yet
        gate.open();
        // The error box appears only after the gate opens and the failed write reports back.
        QTRY_COMPARE(f.script.asked.size(), 2);
        QCOMPARE(f.script.asked[1].what, dialogs::kind::critical);
        QCOMPARE(f.script.asked[1].text, QStringLiteral("The experiment could not be saved:\n") + target + u'\n' +
                                             QString::fromLocal8Bit(std::strerror(ENOENT)));
        QVERIFY(!ampero_records[0].saved);
    }

    // A close while a save is being written waits for it: the experiment is
    // saved by the time the unsaved experiments are counted, so no question.
    void close_waits_for_a_pending_save()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        make_unsaved(cv_records[0]);
        QTemporaryDir out;
        const QString target = out.filePath("at_close.ondv");
        select_only(f.tree(), {cv_records[0].item});
        f.script.answers = {path_answer(target)};
        // The window is shown so that close() acts as on a visible window.
        f.window->show();
        // The writer is held until the close waits for it.
        background_writer* writer = file_writer;
        // This task spins until the writer reports finishing, so the save stays pending until the
        // close starts waiting for it; the 60-second deadline keeps a stuck wait from hanging the
        // test run.
        writer->queue([writer] {
            QDeadlineTimer limit(60000);
            while (!writer->finishing() && !limit.hasExpired())
                std::this_thread::yield();
        });
        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
        QVERIFY(!QFileInfo::exists(target));

        // close() returns true: the close was accepted.
        QVERIFY(f.window->close());

        // No unsaved-experiments question was asked, because the record was already saved by the
        // time the close checked.
        QCOMPARE(f.script.asked.size(), 1);  // the save dialog only
        QVERIFY(cv_records[0].saved);
        QCOMPARE(lines_of(target).value(1), QStringLiteral("Cyclic Voltammetry"));
    }

    // A run's Stop hands the autosave copy to the writer and returns; the copy
    // is the run as it was at the Stop.
    void stop_does_not_wait_for_the_autosave_copy()
    {
        // The folder is removed first, so only files from this test are found in it.
        QDir(autosave_folder()).removeRecursively();
        window_fixture f;
        tree_test::widget<QComboBox>(f.window.get(), "protocol_box")->setCurrentIndex(protocol_pages::ampero);
        auto* start = tree_test::widget<QPushButton>(f.window.get(), "button_start");
        // Start is enabled and clicked for real, so the window's own start path makes a new
        // amperometry record.
        start->setEnabled(true);
        start->click();
        QVERIFY(start->isChecked());
        ampero_record& r = ampero_records.last();
        // 50000 points make the copy large enough for the test to see Stop return before it is
        // written.
        for (int i = 0; i < 50000; ++i) {
            r.time.append(i);
            r.current.append(1.0 / (i + 3));
        }
        // The kind of the last frame is set as a run's frames would set it, so Stop knows which
        // technique to autosave.
        session.last_frame_kind = run_kinds::ampero;
        // The expected bytes are built from the record as it stands before Stop, to check later
        // that the copy holds exactly that state.
        const QByteArray expected = experiment_file_bytes(r, r.item->text(0), file_layout::autosave, "D");
        // The gate keeps the writer from writing the copy until the checks just after Stop have
        // run.
        writer_gate gate;

        start->click();  // Stop

        QVERIFY(!start->isChecked());
        const QString path = autosave_folder() + u'/' + autosave_file_name("ampero", r.date, QString());
        QVERIFY(!QFileInfo::exists(path));
        // The record is changed after Stop; the file must not show it, because the copy was taken
        // at Stop.
        ampero_records.last().current[0] = -1;  // the window goes on
        gate.open();
        finish_file_writes();
        QList<QByteArray> lines = tree_test::read_text(path).toUtf8().split('\n');
        QList<QByteArray> wanted = expected.split('\n');
        QVERIFY(lines.size() > 3);
        lines.removeAt(2);  // the date line: the moment of writing
        wanted.removeAt(2);
        QVERIFY(lines == wanted);
    }

    // Quick runs through Start and Stop: runs started in the same second
    // keep a copy each.
    void quick_runs_keep_an_autosave_copy_each()
    {
        QDir(autosave_folder()).removeRecursively();
        window_fixture f;
        tree_test::widget<QComboBox>(f.window.get(), "protocol_box")->setCurrentIndex(protocol_pages::ampero);
        auto* start = tree_test::widget<QPushButton>(f.window.get(), "button_start");
        QSet<QString> dates;
        int runs = 0;
        // Until two runs have started in the same second.
        while (dates.size() == runs && runs < 200) {
            start->setEnabled(true);
            start->click();
            // Each run gets two points, with the run's number as its last current.
            ampero_records.last().time = {0, 100};
            ampero_records.last().current = {0.5, double(runs)};
            session.last_frame_kind = run_kinds::ampero;
            start->click();
            dates.insert(ampero_records.last().date);
            ++runs;
        }
        QVERIFY(dates.size() < runs);
        finish_file_writes();
        const QStringList files = files_in(autosave_folder());
        // One file per run, even for runs whose dates are equal.
        QCOMPARE(files.size(), runs);
        QSet<QString> names;
        for (const QString& file : files)
            names.insert(lines_of(autosave_folder() + u'/' + file).value(3));
        QCOMPARE(names.size(), runs);  // each file holds its own run
    }

    // Removing an experiment whose save is pending lets the save finish
    // first, on the experiment it was for.
    void remove_waits_for_a_pending_save()
    {
        window_fixture f;
        f.load("a1.ondv", tree_test::ampero_file());
        f.load("a2.ondv", tree_test::ampero_file());
        make_unsaved(ampero_records[0]);
        make_unsaved(ampero_records[1]);
        QTemporaryDir out;
        select_only(f.tree(), {ampero_records[0].item});
        f.script.answers = {path_answer(out.filePath("first.ondv"))};
        // The gate keeps the save of the first record pending while the removal is asked for.
        writer_gate gate;
        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
        // The helper thread opens the gate once the writer reports finishing, or after 60 seconds
        // at most, so the removal's wait for the pending save cannot block the test forever.
        std::thread opener([&gate, writer = file_writer] {
            QDeadlineTimer limit(60000);
            while (!writer->finishing() && !limit.hasExpired())
                std::this_thread::yield();
            gate.open();
        });
        // Called on the main thread; it returns only after the pending save has been written.
        QMetaObject::invokeMethod(f.window.get(), "on_remove_exp_clicked");
        // Joined before the checks, so the gate is surely open and the helper thread done.
        opener.join();
        QCOMPARE(ampero_records.size(), 1);
        // After the removal, index 0 holds the second record, which was never saved and must not
        // be marked by the first record's save.
        QVERIFY(!ampero_records[0].saved);  // the other experiment was not marked
        QVERIFY(QFileInfo::exists(out.filePath("first.ondv")));
    }

    // ---- save several ------------------------------------------------------

    void save_several_names_files_after_item_texts()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        f.load("p.ondv", tree_test::potentio_file());
        make_unsaved(cv_records[0]);
        make_unsaved(potentio_records[0]);
        cv_records[0].item->setText(0, QStringLiteral("Scan A"));
        potentio_records[0].item->setText(0, QStringLiteral("Drift"));
        QTemporaryDir out;
        select_only(f.tree(), {cv_records[0].item, potentio_records[0].item});
        // With more than one experiment selected, the answer is a folder.
        f.script.answers = {path_answer(out.path())};

        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
        finish_file_writes();  // the files are written off the main thread

        QCOMPARE(f.script.asked.size(), 1);
        // For several experiments the request is a folder chooser that starts in the home folder.
        QCOMPARE(f.script.asked.first().what, dialogs::kind::directory);
        QCOMPARE(f.script.asked.first().title, QStringLiteral("Select File"));
        QCOMPARE(f.script.asked.first().text, QDir::homePath());
        // Files are named after the item texts, not the record names, and listed sorted.
        QCOMPARE(files_in(out.path()), (QStringList{"Drift.ondv", "Scan A.ondv"}));
        const QStringList cv = lines_of(out.filePath("Scan A.ondv"));
        QCOMPARE(cv.value(0), QStringLiteral("Ondravela VQX-Apex"));
        QCOMPARE(cv.value(3), QStringLiteral("c"));
        QCOMPARE(cv.value(6), QStringLiteral("Volt (mV),Current (mA)"));
        const QStringList p = lines_of(out.filePath("Drift.ondv"));
        QCOMPARE(p.value(3), QStringLiteral("Drift"));
        QCOMPARE(p.value(4), QStringLiteral("Duration,200"));
        QCOMPARE(p.value(6), QStringLiteral("Time (s),Potential (mV),"));
        QVERIFY(cv_records[0].saved);
        QVERIFY(potentio_records[0].saved);
        QVERIFY(!cv_records[0].item->font(0).italic());
        QVERIFY(!potentio_records[0].item->font(0).italic());
        // The chosen folder is remembered in save_all_dir.
        QCOMPARE(save_all_dir, out.path());
    }

    void save_several_cancelled_keeps_folder()
    {
        window_fixture f;
        f.load("c.ondv", tree_test::cv_file());
        f.load("a.ondv", tree_test::ampero_file());
        make_unsaved(cv_records[0]);
        select_only(f.tree(), {cv_records[0].item, ampero_records[0].item});
        f.script.answers = {dialogs::answer{}};
        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
        finish_file_writes();  // the files are written off the main thread
        // A cancelled folder chooser leaves save_all_dir at the home folder and marks nothing
        // saved.
        QCOMPARE(save_all_dir, QDir::homePath());
        QVERIFY(!cv_records[0].saved);
    }

    void save_several_keeps_hostile_names_inside_the_folder()
    {
        window_fixture f;
        f.load("a.ondv", tree_test::ampero_file());
        f.load("p.ondv", tree_test::potentio_file());
        QTemporaryDir root;
        // Two nested folders, so a name that climbs out would land in out or in root, which are
        // checked to stay empty.
        QVERIFY(QDir(root.path()).mkpath("out/sub"));
        const QString folder = root.filePath("out/sub");
        ampero_records[0].item->setText(0, QStringLiteral("../../escaped"));
        // The text holds a backslash, CR, LF and a NUL character.
        potentio_records[0].item->setText(0, QString::fromUtf8("a\\b\r\nc") + QChar(0) + "d");
        select_only(f.tree(), {ampero_records[0].item, potentio_records[0].item});
        f.script.answers = {path_answer(folder)};

        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
        finish_file_writes();  // the files are written off the main thread

        // Each '/' in "../../escaped" becomes '_', giving ".._.._escaped"; "a\b" with CR, LF and
        // NUL becomes a_b__c_d.
        QCOMPARE(files_in(folder), (QStringList{".._.._escaped.ondv", "a_b__c_d.ondv"}));
        QCOMPARE(files_in(root.path()), QStringList{});
        QCOMPARE(files_in(root.filePath("out")), QStringList{});
        QVERIFY(ampero_records[0].saved);
        QVERIFY(potentio_records[0].saved);
    }

    // Nine experiments of equal names: nine files, each experiment in its own,
    // each marked saved. Names that become equal only once made safe for the
    // file system are told apart the same way.
    void save_several_equal_names_get_files_of_their_own()
    {
        window_fixture f;
        // Three rounds of EIS, CV and amperometry loads give nine records, three per technique.
        for (int i = 0; i < 3; ++i) {
            f.load(QString("e%1.ondv").arg(i), tree_test::eis_file(1000.0 + i));
            f.load(QString("c%1.ondv").arg(i), tree_test::cv_file());
            f.load(QString("a%1.ondv").arg(i), tree_test::ampero_file());
        }
        QList<QTreeWidgetItem*> items;
        for (int i = 0; i < 3; ++i) {
            // items holds the records in the order EIS, CV, amperometry within each round.
            items << eis_records[i].item << cv_records[i].item << ampero_records[i].item;
            make_unsaved(eis_records[i]);
            make_unsaved(cv_records[i]);
            make_unsaved(ampero_records[i]);
        }
        for (QTreeWidgetItem* item : items)
            item->setText(0, QStringLiteral("Same"));
        // items[7] and items[8] (the third CV and third amperometry records) become Sa/me and
        // Sa_me, which are equal once the slash becomes an underscore.
        items[7]->setText(0, QStringLiteral("Sa/me"));
        items[8]->setText(0, QStringLiteral("Sa_me"));
        QTemporaryDir out;
        select_only(f.tree(), items);
        f.script.answers = {path_answer(out.path())};

        QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
        finish_file_writes();  // the files are written off the main thread

        // The tree reports the selection in its own order, which decides
        // who gets which suffix.
        const QStringList files = files_in(out.path());
        // Seven texts "Same" give Same and Same_1 to Same_6; the two that become Sa_me give Sa_me
        // and Sa_me_1, nine files in all.
        QCOMPARE(files, (QStringList{"Sa_me.ondv", "Sa_me_1.ondv", "Same.ondv", "Same_1.ondv", "Same_2.ondv",
                                     "Same_3.ondv", "Same_4.ondv", "Same_5.ondv", "Same_6.ondv"}));
        // Every technique's experiments are all on disk.
        int eis = 0, cv = 0, ampero = 0;
        for (const QString& name : files) {
            const QString title = lines_of(out.filePath(name)).value(1);
            // Each comparison adds 1 when true, so the counts tell how many files hold each
            // technique.
            eis += title == QStringLiteral("Electrochemical Impedance Spectroscopy");
            cv += title == QStringLiteral("Cyclic Voltammetry");
            ampero += title == QStringLiteral("Amperometry");
        }
        QCOMPARE(eis, 3);
        QCOMPARE(cv, 3);
        QCOMPARE(ampero, 3);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(eis_records[i].saved);
            QVERIFY(cv_records[i].saved);
            QVERIFY(ampero_records[i].saved);
        }
        for (QTreeWidgetItem* item : items)
            QVERIFY(!item->font(0).italic());
    }

    void several_file_paths_table_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("distinct") << QStringList{"a", "b"} << QStringList{"a", "b"};
        QTest::newRow("equal") << QStringList{"a", "a", "a"} << QStringList{"a", "a_1", "a_2"};
        // a_1 is taken by the second text, so the third "a" skips to a_2.
        QTest::newRow("suffix taken") << QStringList{"a", "a_1", "a"} << QStringList{"a", "a_1", "a_2"};
        // The third text a_1 meets the a_1 already handed to the second "a", so it becomes a_1_1:
        // names handed out earlier win.
        QTest::newRow("suffix taken later") << QStringList{"a", "a", "a_1"} << QStringList{"a", "a_1", "a_1_1"};
        // x/y becomes x_y, which the second text then needs, so that one gets x_y_1.
        QTest::newRow("equal once safe") << QStringList{"x/y", "x_y"} << QStringList{"x_y", "x_y_1"};
    }

    void several_file_paths_table()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, names);
        QStringList expected;
        for (const QString& n : names)
            expected << "/f/" + n + ".ondv";
        // several_file_paths is called directly, without a window, and gives paths in the order of
        // the texts.
        QCOMPARE(several_file_paths("/f", texts), expected);
    }

    void file_name_part_replaces_separators_and_breaks()
    {
        // Slash, backslash, CR and LF each become '_'.
        QCOMPARE(file_name_part(QStringLiteral("a/b\\c\rd\ne")), QStringLiteral("a_b_c_d_e"));
        QCOMPARE(file_name_part(QString(QChar(0))), QStringLiteral("_"));
        // Spaces, commas and non-ASCII characters are kept as they are.
        QCOMPARE(file_name_part(QStringLiteral("Run 3, 25 °C")), QStringLiteral("Run 3, 25 °C"));
        QCOMPARE(several_file_paths("/tmp/x", {"../y"}), QStringList{"/tmp/x/.._y.ondv"});
    }

    // ---- load --------------------------------------------------------------

    void cv_loaded_from_the_eis_tab_switches_to_voltammetry()
    {
        window_fixture f;
        auto* tabs = tree_test::widget<QTabWidget>(f.window.get(), "plot_tab");
        // The plot tabs start at index 0; a CV load moves them to index 1.
        QCOMPARE(tabs->currentIndex(), 0);
        f.load("c.ondv", tree_test::cv_file());
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(cv_records.size(), 1);
        const cv_record& r = cv_records.first();
        QVERIFY(r.saved);
        QVERIFY(r.show_filtered);
        QCOMPARE(r.item->checkState(0), Qt::Checked);
        QVERIFY(!r.item->font(0).italic());
        // Loaded items are editable, so they can be renamed in the tree.
        QVERIFY(r.item->flags() & Qt::ItemIsEditable);
        QCOMPARE(r.item->parent(), voltammetry_root_item);
        QVERIFY(!voltammetry_root_item->isHidden());
        QVERIFY(voltammetry_root_item->isExpanded());
        // Stored as read; the curve shows the smoothed current in the units shown.
        QCOMPARE(r.potential.value(1), 0.02);
        auto* y_unit = tree_test::widget<QComboBox>(f.window.get(), "volta_y_unit");
        auto* x_unit = tree_test::widget<QComboBox>(f.window.get(), "volta_x_unit");
        QCOMPARE(r.curve->data()->size(), r.filtered.size());
        auto it = r.curve->data()->constBegin() + 3;
        // The curve's value at point 3 is the smoothed current converted to the unit index in
        // volta_y_unit, and its key is the potential converted by volta_x_unit.
        QCOMPARE(it->value, plots::shown_value(plots::unit_box::volta_y, y_unit->currentIndex(), r.filtered.at(3)));
        QCOMPARE(it->key, plots::shown_value(plots::unit_box::volta_x, x_unit->currentIndex(), r.potential.at(3)));
    }

    void eis_loaded_keeps_the_tab()
    {
        window_fixture f;
        auto* tabs = tree_test::widget<QTabWidget>(f.window.get(), "plot_tab");
        tabs->setCurrentIndex(1);
        f.load("e.ondv", tree_test::eis_file());
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(eis_records.size(), 1);
        QCOMPARE(eis_records[0].bias, 5.0);
        QCOMPARE(eis_records[0].amp, 10.0);
        QCOMPARE(eis_records[0].date, QStringLiteral("2025-03-01 14:05:09"));
        // A load of a CV or amperometry file switches tabs, while this EIS load leaves index 1 as
        // it was.
        QCOMPARE(eis_curve_count, 1);  // three curves, one colour step
    }

    void loaded_names_are_unique_in_the_branch()
    {
        window_fixture f;
        f.load("Run 3.ondv", tree_test::cv_file());
        f.load("Run 3.ondv", tree_test::dpv_file());  // the branch holds CV and DPV alike
        QCOMPARE(voltammetry_root_item->child(0)->text(0), QStringLiteral("Run 3"));
        // The second "Run 3" in the branch gets _1, even though it is DPV and the first is CV.
        QCOMPARE(voltammetry_root_item->child(1)->text(0), QStringLiteral("Run 3_1"));
        f.load("Run 3.ondv", tree_test::cv_file());
        // The suffix goes into the record name, the item text and the curve name alike: Run 3_2,
        // then Run 3_3.
        QCOMPARE(cv_records.last().name, QStringLiteral("Run 3_2"));
        QCOMPARE(cv_records.last().item->text(0), QStringLiteral("Run 3_2"));
        QCOMPARE(cv_records.last().curve->name(), QStringLiteral("Run 3_2"));
        f.load("Run 3.ondv", tree_test::cv_file());
        QCOMPARE(cv_records.last().name, QStringLiteral("Run 3_3"));
        f.load("a.b.ondv", tree_test::ampero_file());
        // Only the last suffix is dropped from a.b.ondv, so the name keeps its inner dot.
        QCOMPARE(ampero_records.last().name, QStringLiteral("a.b"));
    }

    void loaded_colours_follow_the_reader_rule_data()
    {
        QTest::addColumn<int>("counter");
        QTest::addColumn<QColor>("colour");
        // Counters 0 and 13 give fixed colours, while 14 and 20 give hue_colour of the counter.
        QTest::newRow("0") << 0 << QColor("#0000ff");
        QTest::newRow("13") << 13 << QColor("#ffb3ff");
        QTest::newRow("14") << 14 << hue_colour(14);
        QTest::newRow("20") << 20 << hue_colour(20);
    }

    void loaded_colours_follow_the_reader_rule()
    {
        QFETCH(int, counter);
        QFETCH(QColor, colour);
        window_fixture f;
        // The counter is set before the load; the load uses it and raises it by one.
        cv_curve_count = counter;
        f.load("c.ondv", tree_test::cv_file());
        QCOMPARE(cv_curve_count, counter + 1);
        const QColor pen = cv_records[0].curve->pen().color();
        QCOMPARE(pen, colour);
        if (counter == 14)
            QVERIFY(pen != QColor("#b3ffff"));  // a run's fifteenth curve takes the palette's last colour
        const QString c = colour.name();
        // The item's style sheet names the curve colour three times: the checked background and
        // both borders.
        QCOMPARE(cv_records[0].item->data(0, Qt::UserRole).toString(),
                 "QTreeView::indicator:checked { background-color: " + c + "; border: 2px solid " + c +
                     "; }QTreeView::indicator:unchecked { background-color: #ffffff;  border: 2px solid " + c + ";}");
    }

    void nyquist_in_kohm_draws_the_stored_ohms_scaled()
    {
        window_fixture f;
        tree_test::widget<QComboBox>(f.window.get(), "nyquist_x_unit")->setCurrentIndex(2);  // kOhm
        f.load("e.ondv", tree_test::eis_file(1500));
        QCOMPARE(eis_records[0].z_real.first(), 1500.0);
        QCPCurve* nyquist = eis_records[0].nyquist_curve;
        // A stored value of 1500 ohm is drawn as 1.5 once the x unit is kOhm.
        QCOMPARE(nyquist->data()->constBegin()->key, 1.5);
        QCOMPARE(nyquist->data()->constBegin()->value, 500.0);  // the y unit stays ohm
    }

    void potentiometry_second_curve_follows_the_amperometry_time_unit()
    {
        window_fixture f;
        auto* ampero_x = tree_test::widget<QComboBox>(f.window.get(), "ampero_x_unit");
        const potentio_record* r = nullptr;
        f.load("p.ondv", tree_test::potentio_file());
        r = &potentio_records.first();
        // The third point's key is the stored 200 converted to the unit selected in ampero_x_unit.
        auto it = r->ampero_curve->data()->constBegin() + 2;
        QCOMPARE(it->key, plots::shown_value(plots::unit_box::ampero_x, ampero_x->currentIndex(), 200.0));
        QCOMPARE(it->value, 7.0);  // mV on the right axis
    }

    void files_that_are_not_experiments_load_nothing_data()
    {
        QTest::addColumn<QString>("text");
        // Three texts that give no experiment at all; each must leave every record list and branch
        // empty.
        QTest::newRow("LIA copy") << QStringLiteral("Ondravela VQX-Core\nLIA\nDate,x\nn\nDuration,1\n\nh\n1,0,1\n");
        QTest::newRow("empty") << QString();
        QTest::newRow("foreign") << QStringLiteral("hello\nworld\n");
    }

    void files_that_are_not_experiments_load_nothing()
    {
        QFETCH(QString, text);
        window_fixture f;
        f.load("x.ondv", text);
        QVERIFY(eis_records.isEmpty() && cv_records.isEmpty() && dpv_records.isEmpty() && ampero_records.isEmpty() &&
                potentio_records.isEmpty());
        // The tree's first four top-level items are the branches, and none of them may have
        // children.
        QCOMPARE(f.tree()->topLevelItem(0)->childCount() + f.tree()->topLevelItem(1)->childCount() +
                     f.tree()->topLevelItem(2)->childCount() + f.tree()->topLevelItem(3)->childCount(),
                 0);
    }

    void import_loads_the_chosen_file_and_remembers_its_folder()
    {
        window_fixture f;
        const QString path = f.dir.filePath("imp.ondv");
        tree_test::write_text(path, tree_test::ampero_file());
        // The second answer is empty and cancels the second import.
        f.script.answers = {path_answer(path), dialogs::answer{}};

        QMetaObject::invokeMethod(f.window.get(), "on_button_import_clicked");
        // A clean file asks nothing beyond the open dialog.
        QCOMPARE(f.script.asked.size(), 1);
        QCOMPARE(f.script.asked[0].what, dialogs::kind::open_file);
        QCOMPARE(f.script.asked[0].title, QStringLiteral("Open File"));
        QCOMPARE(f.script.asked[0].filter, QStringLiteral("ONDV File (*.ondv)"));
        QCOMPARE(ampero_records.size(), 1);
        QCOMPARE(ampero_records[0].name, QStringLiteral("imp"));
        // The record takes its name from the file name, and the tab moves to index 2.
        QCOMPARE(tree_test::widget<QTabWidget>(f.window.get(), "plot_tab")->currentIndex(), 2);

        QMetaObject::invokeMethod(f.window.get(), "on_button_import_clicked");  // cancelled
        QCOMPARE(f.script.asked.size(), 2);
        // The next import starts in the folder of the file imported before.
        QCOMPARE(f.script.asked[1].text, QFileInfo(path).absolutePath());
        QCOMPARE(ampero_records.size(), 1);
    }

    void import_during_a_run_loads_nothing()
    {
        window_fixture f;
        const QString path = f.dir.filePath("imp.ondv");
        tree_test::write_text(path, tree_test::ampero_file());
        tree_test::widget<QPushButton>(f.window.get(), "button_start")->setChecked(true);
        // A run is started on the link, so the import must refuse to load.
        session.instrument_link.start_run(make_command_frame(command_code::ampero), {}, 0.0, link_clock_ms());
        f.script.answers = {path_answer(path)};
        QMetaObject::invokeMethod(f.window.get(), "on_button_import_clicked");
        QCOMPARE(f.script.asked.size(), 1);  // the dialog is still shown
        QVERIFY(ampero_records.isEmpty());
        QVERIFY(amperometry_root_item->isHidden());
    }

    // The import of a file cut short inside its last row, through the real
    // button, file dialog and message box: its whole rows load, and the row
    // cut short is named in a warning.
    void import_of_a_file_cut_short_warns_through_the_real_dialogs()
    {
        // This test makes its own MainWindow without window_fixture, so no script answers the
        // dialogs and the real ones appear.
        tree_test::no_instrument();
        auto window = std::make_unique<MainWindow>();
        QTemporaryDir dir;
        const QString path = dir.filePath("cut.ondv");
        // A fourth row is appended with no newline and its last field cut short.
        tree_test::write_text(path, tree_test::ampero_file() + "4,300,0.");
        {
            ondv_test::modal_answerer answerer({ondv_test::ok_step(path), ondv_test::ok_step()});
            tree_test::widget<QPushButton>(window.get(), "button_import")->click();
            // The answerer records each dialog's title and class name in order: the file dialog,
            // then the warning.
            QCOMPARE(answerer.titles(), (QStringList{"Open File", "Warning"}));
            QCOMPARE(answerer.kinds(), (QStringList{"QFileDialog", "QMessageBox"}));
        }
        QCOMPARE(ampero_records.size(), 1);
        // Only the three whole rows load.
        QCOMPARE(ampero_records[0].time, (QList<double>{0, 100, 200}));
        QCOMPARE(ampero_records[0].current, (QList<double>{0.5, 0.6, 0.7}));
        // The window is destroyed before the shared state is reset.
        window.reset();
        reset_working_state();
    }

    // A load tells once what it left out: one warning for a drop, naming each
    // file whose rows were cut short or lack a field, with the lines; its
    // whole rows load. Files that lost nothing are not named, and a load of
    // only such files says nothing.
    void rows_left_out_are_told_once_per_load()
    {
        window_fixture f;
        const QString a = f.dir.filePath("a.ondv"), c = f.dir.filePath("c.ondv"), e = f.dir.filePath("e.ondv");
        tree_test::write_text(a, tree_test::ampero_file() + "4,300\n5,400,0.8\n6");
        tree_test::write_text(c, tree_test::cv_file());
        tree_test::write_text(e, tree_test::eis_file() + "50118.7,100.06,-");
        QVERIFY(tree_test::drop_files(f.window.get(), {a, c, e}));

        QCOMPARE(f.script.asked.size(), 1);
        QCOMPARE(f.script.asked[0].what, dialogs::kind::warning);
        QCOMPARE(f.script.asked[0].title, QStringLiteral("Warning"));
        QCOMPARE(f.script.asked[0].text, "Rows that were cut short or lack a value were not loaded:\n" + a
                                             + ": 2 rows, lines 11, 13\n" + e + ": line 11");
        QCOMPARE(ampero_records.size(), 1);
        QCOMPARE(ampero_records[0].time, (QList<double>{0, 100, 200, 400}));
        QCOMPARE(ampero_records[0].curve->data()->size(), 4);
        QCOMPARE(eis_records.size(), 1);
        QCOMPARE(eis_records[0].frequency, (QList<double>{1000, 100}));
        QCOMPARE(eis_records[0].nyquist_curve->data()->size(), 2);
        QCOMPARE(cv_records.size(), 1);

        // A drop of a file that lost nothing asks nothing, so the count stays at 1.
        QVERIFY(tree_test::drop_files(f.window.get(), {c}));
        QCOMPARE(f.script.asked.size(), 1);
    }

    // ---- drag and drop -----------------------------------------------------

    // A drop of many files reads each file on its own and does the work that
    // depends on every experiment once: the tab switches at most once per
    // tab, the curves end as loading the files one at a time leaves them, and
    // every plot the drop touched is centred over all it shows.
    void one_drop_of_many_files_ends_as_loading_them_one_by_one()
    {
        // First pass: the files are dropped one at a time and the snapshot of that pass is kept.
        plots_state one_by_one;
        {
            window_fixture f;
            for (const QString& path : mixed_files(f))
                QVERIFY(tree_test::drop_files(f.window.get(), {path}));
            one_by_one = plots_of(f);
        }
        // The shared state is reset between the passes, so counters and names restart the same
        // way.
        reset_working_state();

        window_fixture f;
        const QStringList paths = mixed_files(f);
        auto* tabs = tree_test::widget<QTabWidget>(f.window.get(), "plot_tab");
        QSignalSpy switches(tabs, &QTabWidget::currentChanged);
        QVERIFY(tree_test::drop_files(f.window.get(), paths));
        QVERIFY(switches.count() <= 3);  // once per tab at most; a switch per file would be 7
        // Eight files give two EIS, one CV, two DPV, two amperometry and one potentiometry record.
        QCOMPARE(eis_records.size(), 2);
        QCOMPARE(cv_records.size(), 1);
        QCOMPARE(dpv_records.size(), 2);
        QCOMPARE(ampero_records.size(), 2);
        QCOMPARE(potentio_records.size(), 1);
        const plots_state dropped = plots_of(f);
        QCOMPARE(dropped.tab, one_by_one.tab);
        QCOMPARE(dropped.labels, one_by_one.labels);
        QCOMPARE(dropped.curves, one_by_one.curves);

        // For each of these three plots, centring right after the drop must not move any axis
        // range, which shows the drop already centred them.
        for (const auto& [name, tab] : {std::pair{"plot_volt", plot_tabs::voltammetry},
                                        std::pair{"plot_ampero", plot_tabs::amperometry},
                                        std::pair{"plot_potentio", plot_tabs::potentiometry}}) {
            QCustomPlot* plot = f.plot(name);
            tabs->setCurrentIndex(tab);
            const QList<QCPRange> after_drop = ranges_of(plot);
            QMetaObject::invokeMethod(f.window.get(), "on_center_plot_clicked");
            QVERIFY2(ranges_of(plot) == after_drop, name);
        }
    }

    // A big drop names, colours and labels its experiments as loading its
    // files one at a time does: names made unique against the experiments
    // already there and those the drop brought before (the same file twice,
    // CV and DPV sharing a branch), colours past the palette, and the legend
    // entries in order with their text colours, whether these come from the
    // curves or from the stored label colour.
    void a_big_drop_names_colours_and_labels_as_one_by_one_data()
    {
        QTest::addColumn<bool>("from_curve");
        QTest::newRow("labels in the curves' colours") << true;
        QTest::newRow("labels in one colour") << false;
    }
    void a_big_drop_names_colours_and_labels_as_one_by_one()
    {
        QFETCH(bool, from_curve);
        const QList<QString> texts{tree_test::cv_file(), tree_test::dpv_file(), tree_test::ampero_file(),
                                   tree_test::potentio_file(), tree_test::eis_file()};
        const QStringList bases{"Run", "Run_1", "Scan"};
        // Both passes use the same preparation, so they start from equal settings, counters and
        // files.
        const auto prepare = [&](window_fixture& f) {
            main_plot_style.legend_label_from_curve = from_curve;
            main_plot_style.legend_label_color = QColor(10, 20, 30);
            main_plot_style.legend_symbols_shown = false;
            cv_curve_count = 12;  // the drop runs past the palette
            // A CV record named "Run" is already loaded, so names in the drop collide with it.
            f.load("Run.ondv", tree_test::cv_file());
            // Every folder holds each base name once, in one technique.
            QStringList paths;
            // folder = k % 5 picks the text (CV, DPV, amperometry, potentiometry, EIS) and (k / 5)
            // % 3 picks Run, Run_1 or Scan; k and k + 15 give the same path, so 15 files are each
            // dropped three times.
            for (int k = 0; k < 45; ++k) {
                const int folder = k % 5;
                QDir(f.dir.path()).mkpath(QString::number(folder));
                paths.append(f.dir.filePath(QString("%1/%2.ondv").arg(folder).arg(bases.at((k / 5) % 3))));
                tree_test::write_text(paths.last(), texts.at(folder));
            }
            return paths;
        };

        QStringList one_by_one;
        {
            window_fixture f;
            for (const QString& path : prepare(f))
                QVERIFY(tree_test::drop_files(f.window.get(), {path}));
            one_by_one = experiments_look(f);
        }
        reset_working_state();

        window_fixture f;
        QVERIFY(tree_test::drop_files(f.window.get(), prepare(f)));
        // 1 preloaded record plus 9 from folder 0 (CV) and 9 from folder 1 (DPV) gives 19.
        QCOMPARE(cv_records.size() + dpv_records.size(), 19);
        // The first dropped Run (CV, k = 0) takes Run_1, and the next (DPV, k = 1) takes Run_2.
        QCOMPARE(voltammetry_root_item->child(1)->text(0), QStringLiteral("Run_1"));
        QCOMPARE(voltammetry_root_item->child(2)->text(0), QStringLiteral("Run_2"));
        QCOMPARE(experiments_look(f), one_by_one);
    }

    void drop_stops_at_the_first_other_file()
    {
        window_fixture f;
        const QString a = f.dir.filePath("a.ondv"), b = f.dir.filePath("b.txt"), c = f.dir.filePath("c.ondv");
        tree_test::write_text(a, tree_test::ampero_file());
        tree_test::write_text(b, tree_test::ampero_file());
        tree_test::write_text(c, tree_test::ampero_file());
        // The second file has another suffix, so the drop stops there and the third is not loaded.
        tree_test::drop_files(f.window.get(), {a, b, c});
        QCOMPARE(ampero_records.size(), 1);
        QCOMPARE(ampero_records[0].name, QStringLiteral("a"));
    }

    void drop_takes_every_experiment_file_and_upper_case_suffixes()
    {
        window_fixture f;
        // The suffix is matched without regard to case, and the name keeps the file's own case.
        const QString a = f.dir.filePath("A.ONDV"), c = f.dir.filePath("c.Ondv");
        tree_test::write_text(a, tree_test::ampero_file());
        tree_test::write_text(c, tree_test::potentio_file());
        tree_test::drop_files(f.window.get(), {a, c});
        QCOMPARE(ampero_records.size(), 1);
        QCOMPARE(ampero_records[0].name, QStringLiteral("A"));
        QCOMPARE(potentio_records.size(), 1);
    }

    void a_drop_of_three_files_replots_each_plot_once()
    {
        window_fixture f;
        QStringList paths;
        // Three files of three techniques, each of which loads onto different plots.
        for (const auto& [name, text] : {std::pair{"c.ondv", tree_test::cv_file()},
                                         std::pair{"a.ondv", tree_test::ampero_file()},
                                         std::pair{"p.ondv", tree_test::potentio_file()}}) {
            paths.append(f.dir.filePath(name));
            tree_test::write_text(paths.last(), text);
        }
        QCoreApplication::processEvents();  // replots the window's start asked for
        const QStringList names{"plot_eis", "plot_amp", "plot_phase", "plot_volt", "plot_ampero", "plot_potentio"};
        QList<std::shared_ptr<QSignalSpy>> spies;
        for (const QString& n : names)
            spies.append(std::make_shared<QSignalSpy>(f.plot(qPrintable(n)), &QCustomPlot::afterReplot));

        QVERIFY(tree_test::drop_files(f.window.get(), paths));
        QCOMPARE(cv_records.size(), 1);
        QCOMPARE(ampero_records.size(), 1);
        QCOMPARE(potentio_records.size(), 1);
        // Curves, tree items, tab switches, unit rewrites and centrings all
        // ask for replots; once the event loop has run, each plot was drawn
        // exactly once.
        QTRY_VERIFY(std::all_of(spies.cbegin(), spies.cend(), [](const auto& spy) { return spy->count() > 0; }));
        QCoreApplication::processEvents();
        for (int i = 0; i < spies.size(); ++i)
            QVERIFY2(spies[i]->count() == 1,
                     qPrintable(QString("%1: %2 replots").arg(names[i]).arg(spies[i]->count())));
    }

    void drag_enter_accepts_by_the_first_file_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("accepted");
        // Acceptance depends on the first URL's suffix only, matched without regard to case; a
        // file named ondv has no suffix.
        QTest::newRow("ondv") << QStringList{"/x/a.ondv"} << true;
        QTest::newRow("upper case") << QStringList{"/x/A.ONDV"} << true;
        QTest::newRow("first other") << QStringList{"/x/b.txt", "/x/a.ondv"} << false;
        QTest::newRow("first ondv") << QStringList{"/x/a.ondv", "/x/b.txt"} << true;
        QTest::newRow("no suffix") << QStringList{"/x/ondv"} << false;
    }

    void drag_enter_accepts_by_the_first_file()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, accepted);
        window_fixture f;
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : files)
            urls.append(QUrl::fromLocalFile(p));
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // The event starts out rejected, so any acceptance must come from the window.
        enter.setAccepted(false);
        QCoreApplication::sendEvent(f.window.get(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);

        // Plain text with no URLs must be rejected, even when the text looks like a file name.
        QMimeData text;
        text.setText("a.ondv");
        QDragEnterEvent plain(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        plain.setAccepted(false);
        QCoreApplication::sendEvent(f.window.get(), &plain);
        QVERIFY(!plain.isAccepted());
    }

    void drop_during_a_run_loads_nothing()
    {
        window_fixture f;
        const QString a = f.dir.filePath("a.ondv");
        tree_test::write_text(a, tree_test::ampero_file());
        tree_test::widget<QPushButton>(f.window.get(), "button_start")->setChecked(true);
        session.instrument_link.start_run(make_command_frame(command_code::ampero), {}, 0.0, link_clock_ms());
        // While the run lasts, the drop loads nothing.
        tree_test::drop_files(f.window.get(), {a});
        QVERIFY(ampero_records.isEmpty());
        tree_test::widget<QPushButton>(f.window.get(), "button_start")->setChecked(false);
        session.instrument_link.end_run();
        // After the run has ended, the same file loads.
        tree_test::drop_files(f.window.get(), {a});
        QCOMPARE(ampero_records.size(), 1);
    }

    // ---- autosave folder ---------------------------------------------------

    void backup_button_opens_the_autosave_folder()
    {
        window_fixture f;
        // A home of its own, so the folder is surely made here and nowhere else.
        QTemporaryDir home;
        const QByteArray old_home = qgetenv("HOME");
        const QByteArray old_config = qgetenv("XDG_CONFIG_HOME");
        // HOME and XDG_CONFIG_HOME are pointed at the temporary folder, so QStandardPaths places
        // the documents folder there.
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Ondravela/Autosave";
        // Computed while the overrides hold, before they are undone.
        const bool inside = folder.startsWith(home.path());
        tree_test::widget<QPushButton>(f.window.get(), "button_backup")->click();
        // The environment is restored right after the click, before any check could return early
        // and leave it changed for later tests.
        qputenv("HOME", old_home);
        if (old_config.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", old_config);
        QVERIFY(inside);
        // The click must have created the folder.
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(f.script.asked.size(), 1);
        QCOMPARE(f.script.asked.first().what, dialogs::kind::open_url);
        // The only request is to open the folder as a local-file URL.
        QCOMPARE(QUrl(f.script.asked.first().text), QUrl::fromLocalFile(folder));
    }
};

QTEST_MAIN(tst_save_load)
#include "tst_save_load.moc"
