/*
 * Checks the stored custom frequency list: the name and folder of its file next to the settings
 * file, the text a write produces, what reading it back returns, how parse treats good and bad
 * text, and that a failed write leaves the earlier file in place. The settings path is moved into
 * a temporary folder for the whole run. Each test deletes the list file afterwards, so the next
 * test starts with none saved.
 */
#include <QtTest>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/test_main.h"
#include "setup/custom_frequencies.h"
#include "setup/settings_file.h"

// The saved "Custom" frequency list: its file beside the settings file, its
// text, and what a damaged file gives.
class tst_custom_frequencies : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() { settings_file::use_path(dir.filePath("settings.ondvsettings")); }
    void cleanupTestCase() { settings_file::use_path({}); }
    // none_saved depends on this removal, since a list left by an earlier test would otherwise be
    // read.
    void cleanup() { QFile::remove(custom_frequencies::path()); }

    void file_beside_the_settings_file()
    {
        QCOMPARE(QFileInfo(custom_frequencies::path()).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        QCOMPARE(QFileInfo(custom_frequencies::path()).fileName(), QString("custom.ondvfreq"));
    }

    void written_and_read_back()
    {
        // The editor's texts, its float32 neighbour and a value typed by hand.
        const QList<double> list{50000, 45558.1, 0.003, 1234567.0, double(79432.796875f), 7e3};
        QVERIFY(custom_frequencies::write(list));
        const QList<double> back = custom_frequencies::read();
        QCOMPARE(back.size(), list.size());
        // What goes to the instrument, a float, comes back exactly.
        for (qsizetype i = 0; i < list.size(); ++i)
            QCOMPARE(float(back.at(i)), float(list.at(i)));
        // Beyond the float check, 50000 and 45558.1 come back as the very same doubles, so the
        // written text keeps enough digits for these values.
        QCOMPARE(back.first(), 50000.0);
        QCOMPARE(back.at(1), 45558.1);
        QFile file(custom_frequencies::path());
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        // One value per line with a line end after the last; whole numbers lose their decimal
        // part, the float neighbour is cut to 79432.7969 and 7e3 is written as 7000.
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QString("50000\n45558.1\n0.003\n1234567\n79432.7969\n7000\n"));
    }

    void none_saved() { QVERIFY(custom_frequencies::read().isEmpty()); }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<double>>("expected");
        QTest::newRow("lines") << "100\n10\n1\n" << QList<double>{100, 10, 1};
        QTest::newRow("no last line end") << "100\n10" << QList<double>{100, 10};
        // Spaces around a value, blank lines and the CR of CR LF are skipped rather than read as
        // bad lines.
        QTest::newRow("CR LF and blanks") << " 100 \r\n\r\n10\r\n" << QList<double>{100, 10};
        QTest::newRow("exponent") << "1e+06\n5e-03\n" << QList<double>{1e6, 0.005};
        QTest::newRow("empty") << "" << QList<double>{};
        // One bad line spoils the whole list rather than shifting the sweep.
        QTest::newRow("text") << "100\nten\n1\n" << QList<double>{};
        // Only values above 0 count, so zero and negatives empty the list just as text does.
        QTest::newRow("zero") << "100\n0\n" << QList<double>{};
        QTest::newRow("negative") << "-100\n" << QList<double>{};
        // A comma is not taken as a decimal separator.
        QTest::newRow("decimal comma") << "100,5\n" << QList<double>{};
        QTest::newRow("infinite") << "inf\n" << QList<double>{};
        QTest::newRow("not a number") << "nan\n" << QList<double>{};
        QTest::newRow("binary") << QString::fromLatin1("\x01\x02\xff", 3) << QList<double>{};
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QList<double>, expected);
        QCOMPARE(custom_frequencies::parse(text), expected);
    }

    void unwritable_folder_keeps_the_old_list()
    {
        QVERIFY(custom_frequencies::write({10, 1}));
        QTemporaryDir other;
        // The settings now sit under folders that do not exist, so the list file beside them
        // cannot be written and write returns false.
        settings_file::use_path(other.filePath("missing/folder/settings.ondvsettings"));
        QVERIFY(!custom_frequencies::write({5}));
        settings_file::use_path(dir.filePath("settings.ondvsettings"));
        // After pointing back, the list from before the failed write is still read.
        QCOMPARE(custom_frequencies::read(), (QList<double>{10, 1}));
    }
};

ONDV_TEST_MAIN(tst_custom_frequencies)
#include "tst_custom_frequencies.moc"
