/*
 * Each test first writes a file on the small file system while it still has room, then calls
 * fill() to use up the last byte, then writes over that file again and compares the bytes before
 * and after. initTestCase mounts a 64 KiB tmpfs on a temporary folder and points HOME there, so
 * that paths built from the home folder land on it too. cleanup deletes the filler and resets the
 * working state, so the next test again has room for its first write. cleanupTestCase unmounts the
 * tmpfs.
 */
#include <QtTest>
#include <QtWidgets>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/mount.h>
#include <unistd.h>

#include "app/working_state.h"
#include "common/test_main.h"
#include "setup/protocol_file.h"
#include "setup/settings_file.h"
#include "store/atomic_file.h"
#include "store/autosave.h"
#include "store/tree_fixture.h"
#include "store/xlsx_document.h"
#include "styling/plot_settings_file.h"

// Every file the program writes, written over an existing file on a full
// file system (a small tmpfs of its own, filled up): each write reports
// failure, the old file stays as it was and no experiment counts as saved.
// Mounting needs root, as in CI; elsewhere the test says why it skips.

using tree_test::make_unsaved;
using tree_test::path_answer;
using tree_test::select_only;
using tree_test::window_fixture;

using write_fn = std::function<bool(const QString& path, QObject* root)>;
// Registers write_fn as a metatype so that plain_writers_data can hold it in a QTest data column.
Q_DECLARE_METATYPE(write_fn)

namespace {

// A file that cannot be opened reads as empty, so callers first check that the old content is not
// empty before comparing.
QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace

class tst_full_disk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void plain_writers_data();
    void plain_writers();
    void save_one_experiment();
    void save_several_experiments();
    void autosave_after_a_run();
    void excel_export();

private:
    // Every file a test writes goes through this, so that it lands on the mounted tmpfs.
    QString disk(const QString& name) const { return mount_point.filePath(name); }
    // Fills the file system up to its last byte.
    void fill();

    QTemporaryDir mount_point;
    // Set only after mount succeeds, so cleanupTestCase unmounts only what this test mounted.
    bool mounted = false;
};

void tst_full_disk::initTestCase()
{
    tree_test::no_instrument();
    if (geteuid() != 0)
        QSKIP(qPrintable(QStringLiteral("mounting a small file system to fill needs root; this runs as uid %1")
                             .arg(geteuid())));
    QVERIFY(mount_point.isValid());
    const QByteArray where = QFile::encodeName(mount_point.path());
    // At 64 KiB, fill() needs only a few writes; nosuid and nodev keep the root-made mount from
    // granting more than a plain folder.
    if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        QSKIP(qPrintable(QStringLiteral("mounting a 64 KiB tmpfs was refused: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    mounted = true;
    // The Documents folder (autosave, protocols) on the small file system too.
    qputenv("HOME", where);
    // Config paths are moved to the tmpfs as well, so no write escapes to the real home of root.
    qputenv("XDG_CONFIG_HOME", where + "/.config");
    // Checks that the autosave folder follows HOME; otherwise autosave_after_a_run would write to
    // a disk that is not full.
    QVERIFY(autosave_folder().startsWith(mount_point.path()));
}

void tst_full_disk::cleanup()
{
    // Without this, the next test could not write its first file, since the disk would still be
    // full.
    QFile::remove(disk("filler"));
    reset_working_state();
}

void tst_full_disk::cleanupTestCase()
{
    // A lazy detach succeeds even if a file on the mount is still open, so the run can end.
    if (mounted && ::umount2(QFile::encodeName(mount_point.path()).constData(), MNT_DETACH) != 0)
        qWarning() << "could not unmount" << mount_point.path() << std::strerror(errno);
    mounted = false;
}

void tst_full_disk::fill()
{
    QFile filler(disk("filler"));
    // Unbuffered makes each write reach the file system at once, so the first write that fails
    // stops the loop.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    // When less than a block is left, a 4096-byte write fails; single bytes then take up the rest.
    // For example, with 5000 bytes free, one block goes in and then 904 single bytes.
    while (filler.write("x", 1) == 1) {
    }
    filler.close();
    // Not one more byte fits.
    QFile probe(disk("probe"));
    QVERIFY(probe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QCOMPARE(probe.write("x", 1), qint64(-1));
    probe.close();
    QFile::remove(disk("probe"));
}

void tst_full_disk::plain_writers_data()
{
    QTest::addColumn<write_fn>("write");
    // Every row has the same signature; writers that need no widgets ignore root.
    QTest::newRow("plot settings") << write_fn([](const QString& path, QObject*) {
        return plot_settings_file::write_file(path, plot_info{}, 16.0, QDateTime::currentDateTime());
    });
    QTest::newRow("protocol") << write_fn([](const QString& path, QObject* root) {
        return protocol_file::write(path, protocol_file::techniques[0], root, QDateTime::currentDateTime());
    });
    QTest::newRow("settings") << write_fn([](const QString& path, QObject* root) {
        return settings_file::write(path, root);
    });
    QTest::newRow("one experiment's text") << write_fn([](const QString& path, QObject*) {
        return write_text_file(path, QString(2000, QChar('e')));
    });
}

void tst_full_disk::plain_writers()
{
    QFETCH(write_fn, write);
    window_fixture f;
    const QString path = disk("old file");
    // The first write, made before fill(), must succeed, or there is no old file to keep.
    QVERIFY(write(path, f.window.get()));
    const QByteArray old = bytes_of(path);
    QVERIFY(!old.isEmpty());
    fill();
    QVERIFY(!write(path, f.window.get()));
    QCOMPARE(bytes_of(path), old);
}

void tst_full_disk::save_one_experiment()
{
    window_fixture f;
    f.load("a.ondv", tree_test::ampero_file());
    make_unsaved(ampero_records[0]);
    const QString target = disk("a.ondv");
    put(target, "an earlier experiment\n");
    fill();
    select_only(f.tree(), {ampero_records[0].item});
    f.script.answers = {path_answer(target)};

    // The answer script supplies the target path to the file chooser. asked[0] is therefore that
    // chooser and asked[1] the error box.
    QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
    finish_file_writes();  // the files are written off the main thread

    QCOMPARE(bytes_of(target), QByteArray("an earlier experiment\n"));
    QVERIFY(!ampero_records[0].saved);
    // Italic text in the tree marks an experiment that is still unsaved.
    QVERIFY(ampero_records[0].item->font(0).italic());
    QCOMPARE(f.script.asked.size(), 2);
    QCOMPARE(f.script.asked[1].what, dialogs::kind::critical);
    QVERIFY(f.script.asked[1].text.contains(target));
}

void tst_full_disk::save_several_experiments()
{
    window_fixture f;
    f.load("c.ondv", tree_test::cv_file());
    f.load("p.ondv", tree_test::potentio_file());
    make_unsaved(cv_records[0]);
    make_unsaved(potentio_records[0]);
    // The tree names become the file names, first.ondv and second.ondv, inside the folder given as
    // the answer.
    cv_records[0].item->setText(0, QStringLiteral("first"));
    potentio_records[0].item->setText(0, QStringLiteral("second"));
    put(disk("first.ondv"), "earlier first\n");
    put(disk("second.ondv"), "earlier second\n");
    fill();
    select_only(f.tree(), {cv_records[0].item, potentio_records[0].item});
    // When several experiments are saved, a folder is asked for rather than a file name.
    f.script.answers = {path_answer(mount_point.path())};

    QMetaObject::invokeMethod(f.window.get(), "on_button_save_exp_clicked");
    finish_file_writes();  // the files are written off the main thread

    QCOMPARE(bytes_of(disk("first.ondv")), QByteArray("earlier first\n"));
    QCOMPARE(bytes_of(disk("second.ondv")), QByteArray("earlier second\n"));
    QVERIFY(!cv_records[0].saved);
    QVERIFY(!potentio_records[0].saved);
    QVERIFY(cv_records[0].item->font(0).italic());
    QVERIFY(potentio_records[0].item->font(0).italic());
    QCOMPARE(f.script.asked.size(), 2);
    QCOMPARE(f.script.asked[1].what, dialogs::kind::critical);
    QVERIFY(f.script.asked[1].text.contains(disk("first.ondv")));
    QVERIFY(f.script.asked[1].text.contains(disk("second.ondv")));
}

void tst_full_disk::autosave_after_a_run()
{
    window_fixture f;
    f.load("a.ondv", tree_test::ampero_file());
    const ampero_record& r = ampero_records[0];
    // The earlier copy is written while there is room; the same date and name make the later
    // autosave aim at this path.
    QVERIFY(write_autosave_file("ampero", r.date, QString(), "an earlier copy\n"));
    const QString path = autosave_folder() + u'/' + autosave_file_name("ampero", r.date, QString());
    fill();
    QVERIFY(!write_autosave_file("ampero", r.date, QString(), QString(2000, QChar('a'))));
    // The run's own autosave also meets the full disk, and it must leave the earlier copy as it
    // was.
    autosave_last_run(40);
    QCOMPARE(bytes_of(path), QByteArray("an earlier copy\n"));
    QVERIFY(f.script.asked.isEmpty());  // the autosave stays silent
}

void tst_full_disk::excel_export()
{
    window_fixture f;
    f.load("a.ondv", tree_test::ampero_file());
    const QString target = disk("book.xlsx");
    xlsx_document earlier;
    earlier.add_sheet(QStringLiteral("Earlier"));
    earlier.write(1, 1, QStringLiteral("kept"));
    // A real workbook is used as the old file, so a partly written export would show as changed
    // bytes.
    QVERIFY(earlier.save_as(target));
    const QByteArray old = bytes_of(target);
    QVERIFY(!old.isEmpty());
    fill();
    select_only(f.tree(), {ampero_records[0].item});
    f.script.answers = {path_answer(target)};

    QMetaObject::invokeMethod(f.window.get(), "on_button_export_excel_clicked");
    // The export runs as store work, so the test waits until none is in flight before it reads the
    // target.
    QTRY_VERIFY(!f.window->store_work_in_flight());

    QCOMPARE(bytes_of(target), old);
    QCOMPARE(f.script.asked.size(), 2);
    QCOMPARE(f.script.asked[1].what, dialogs::kind::critical);
    QVERIFY(f.script.asked[1].text.contains(target));
}

ONDV_TEST_MAIN(tst_full_disk)
#include "tst_full_disk.moc"
