#include <QtTest>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

#include "common/test_main.h"
#include "store/atomic_file.h"

// The program's one file writer: a file is replaced whole or not at all.
class tst_atomic_file : public QObject {
    Q_OBJECT
private slots:
    void text_and_bytes_replace_the_file();
    void failure_in_a_small_buffered_write_keeps_the_old_file_data();
    void failure_in_a_small_buffered_write_keeps_the_old_file();
    void targets_that_are_no_regular_file_are_refused();
};

namespace {

QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `write` with the process's file-size limit at `limit` bytes, so that
// writing beyond it fails as on a full disk.
template <class Write>
bool with_size_limit(rlim_t limit, Write write)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    if (getrlimit(RLIMIT_FSIZE, &old_limit) != 0)
        return true;
    rlimit small = old_limit;
    small.rlim_cur = limit;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0)
        return true;
    const bool written = write();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    return written;
}

}  // namespace

void tst_atomic_file::text_and_bytes_replace_the_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a file");
    QVERIFY(write_text_file(path, QString(5000, QChar('o'))));
    QVERIFY(write_text_file(path, QString::fromUtf8("short \u03bc\n")));
    QCOMPARE(bytes_of(path), QByteArray("short \xce\xbc\n"));
    const QByteArray binary = QByteArray::fromHex("504b0304000a0d0a1aff");
    QVERIFY(write_binary_file(path, binary));
    QCOMPARE(bytes_of(path), binary);
    QVERIFY(write_binary_file(path, QByteArray()));
    QCOMPARE(QFileInfo(path).size(), 0);
}

void tst_atomic_file::failure_in_a_small_buffered_write_keeps_the_old_file_data()
{
    QTest::addColumn<bool>("text");
    QTest::newRow("text") << true;
    QTest::newRow("bytes") << false;
}

void tst_atomic_file::failure_in_a_small_buffered_write_keeps_the_old_file()
{
    // A few KiB stay in the writer's buffer until the end, so the failure
    // shows only when the buffer goes out: the file must not be replaced by
    // what little reached the disk.
    QFETCH(bool, text);
    QTemporaryDir dir;
    const QString path = dir.filePath("kept");
    QVERIFY(write_text_file(path, "previous\n"));
    const QByteArray content(3000, 'n');
    const bool written = with_size_limit(1024, [&] {
        return text ? write_text_file(path, QString::fromLatin1(content)) : write_binary_file(path, content);
    });
    QVERIFY(!written);
    QCOMPARE(bytes_of(path), QByteArray("previous\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept"});
}

void tst_atomic_file::targets_that_are_no_regular_file_are_refused()
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe");
    QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    QVERIFY(!write_text_file(pipe, "x\n"));
    QVERIFY(!QFileInfo(pipe).isFile());
    QVERIFY(QFileInfo(pipe).exists());
    QVERIFY(!write_binary_file(dir.path(), "x"));
    QVERIFY(!write_text_file(dir.filePath("missing/x"), "x\n"));
    QVERIFY(!write_text_file(QString(), "x\n"));
}

ONDV_TEST_GUILESS_MAIN(tst_atomic_file)
#include "tst_atomic_file.moc"
