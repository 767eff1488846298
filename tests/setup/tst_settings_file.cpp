/*
 * Tests the main window's settings file: where it is kept, what an accepted close writes, and how
 * a new window reads it back in line order. initTestCase points settings_file at a file in a
 * temporary folder and init deletes it, so each test starts from the form defaults unless it
 * writes its own file. Tests build that file from the 40-line defaults fixture with chosen lines
 * replaced, construct a MainWindow, and check widget values or the written lines. read_only_folder
 * gives the location tests a folder this process cannot write in; where one cannot be had they
 * skip. Tests that redirect settings_file restore the temporary path when they finish.
 */
#include "common/test_main.h"
#include "common/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

#include "app/mainwindow.h"
#include "app/working_state.h"
#include "instrument/run_frames.h"
#include "setup/custom_frequencies.h"
#include "setup/protocol_file.h"
#include "setup/settings_file.h"

// A folder the test process cannot write in, holding the given files. The
// mode bits bind a user but not root, so for root a file system is mounted
// on it, filled and made read-only; why_not says why neither could be had.
struct read_only_folder {
    // Mount point of the tmpfs, kept only for root; non-empty tells the destructor to unmount
    // rather than restore the mode.
    QByteArray mounted;
    QString folder;
    // Empty when the folder is ready; otherwise the reason, which callers pass to QSKIP.
    QString why_not;
    void make(const QString& where_to, const QMap<QString, QByteArray>& files = {})
    {
        folder = where_to;
        const QByteArray where = QFile::encodeName(folder);
        // errno is read when the lambda runs, so it must be called right after the failing mount,
        // before any other call can change errno.
        const auto refused = [this](const char* what) {
            why_not = QStringLiteral("%1 a tmpfs was refused: %2")
                          .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        };
        if (geteuid() == 0) {
            const unsigned long flags = MS_NOSUID | MS_NODEV;
            // A 16 KiB tmpfs is enough for the small files the tests place here; nosuid and nodev
            // are kept again on the remount below.
            if (::mount("tmpfs", where.constData(), "tmpfs", flags, "size=16k") != 0)
                return refused("mounting");
            mounted = where;
        }
        for (auto it = files.begin(); it != files.end(); ++it) {
            QFile f(QDir(folder).filePath(it.key()));
            // A short write counts as failure as well as a failed open, so the folder never holds
            // a truncated file.
            if (!f.open(QIODevice::WriteOnly) || f.write(it.value()) != it.value().size()) {
                why_not = QStringLiteral("%1 could not be written").arg(f.fileName());
                return;
            }
        }
        if (!mounted.isEmpty()) {
            // The files are written while the tmpfs is still writable; only then is it remounted
            // read-only.
            if (::mount("tmpfs", where.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                        "size=16k") != 0)
                return refused("making read-only");
        } else {
            // Owner read and execute only: the folder can still be listed and its files opened,
            // but nothing can be created in it.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        // Neither step is trusted alone: if the process can still write here, the caller skips
        // instead of testing a writable folder.
        if (QFileInfo(folder).isWritable())
            why_not = QStringLiteral("this process can write in %1 whatever its mode").arg(folder);
    }
    // Runs before the enclosing QTemporaryDir is removed, because the tests declare the guard
    // after it; the detached unmount or restored write bit lets that removal succeed.
    ~read_only_folder()
    {
        if (!mounted.isEmpty())
            ::umount2(mounted.constData(), MNT_DETACH);
        else if (!folder.isEmpty())
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

// The settings file: written on an accepted close, read as the constructor's
// last step, one value per line.
class tst_settings_file : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The settings file inside dir that every test reads and writes through
    // settings_file::use_path.
    QString path;

    static QByteArray read_all(const QString& file)
    {
        QFile f(file);
        // A file that cannot be opened reads as empty bytes, so comparisons against a missing file
        // fail on content rather than crash.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write_all(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        // Truncate so a shorter text fully replaces what an earlier test left.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The form defaults: 40 lines, each ending in a newline, so splitting gives 41 parts with an
    // empty last one.
    static QByteArray fixture() { return read_all(QStringLiteral(ONDV_TEST_DATA_DIR "/settings_defaults.ondvsettings")); }

    template <class T>
    static T* get(MainWindow& w, const char* name)
    {
        return ondv_test::child<T>(&w, name);
    }
    static double value(MainWindow& w, const char* name) { return get<QDoubleSpinBox>(w, name)->value(); }

    // The fixture with some of its lines (1-based) replaced.
    static QByteArray fixture_with(const QMap<int, QByteArray>& lines)
    {
        // Keys run from 1 to 40; part 41 is the empty text after the last newline and is kept, so
        // the join still ends in a newline. For example, {{6, "20"}} changes only the sixth line.
        QList<QByteArray> all = fixture().split('\n');
        for (auto it = lines.begin(); it != lines.end(); ++it)
            all[it.key() - 1] = it.value();
        return all.join('\n');
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        path = dir.filePath("settings.ondvsettings");
        // Redirect before any MainWindow is built, since the constructor reads the file as its
        // last step.
        settings_file::use_path(path);
        QCOMPARE(fixture().count('\n'), 40);
    }
    // A file left by an earlier test would otherwise set the next window's widgets.
    void init() { QFile::remove(path); }
    // An empty path gives back the default location, as the next test shows.
    void cleanupTestCase() { settings_file::use_path({}); }

    void lives_beside_the_executable()
    {
        // Clearing the override shows the default path; the temporary path is set again
        // afterwards.
        settings_file::use_path({});
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("settings.ondvsettings");
        QCOMPARE(settings_file::path(), beside);
        settings_file::use_path(path);
    }

    // Beside the executable where the program may write there, else in the
    // user's configuration folder, which the first close creates.
    void location_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("writable executable folder") << true;
        QTest::newRow("read-only executable folder") << false;
    }
    void location()
    {
        QFETCH(bool, writable);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString bin = root.filePath("bin");
        const QString config = root.filePath("config/ondravela-studio");
        QVERIFY(QDir().mkpath(bin));
        // Declared after root so it is destroyed first, while the folder still exists.
        read_only_folder guard;
        if (!writable) {
            guard.make(bin);
            if (!guard.why_not.isEmpty())
                QSKIP(qPrintable(guard.why_not));
        }
        const QString expected = QDir(writable ? bin : config).filePath("settings.ondvsettings");
        // write_path_for picks the first folder when it can write there, else the second, and
        // creates the second only when it is chosen.
        QCOMPARE(settings_file::write_path_for("settings.ondvsettings", bin, config), expected);
        QCOMPARE(QFileInfo(config).isDir(), !writable);  // created when chosen

        // Written there by a close, in the same format, and read back.
        settings_file::use_path(settings_file::write_path_for("settings.ondvsettings", bin, config));
        // Restores the temporary path even when a check below returns early.
        const auto back = qScopeGuard([this] { settings_file::use_path(path); });
        QByteArray written;
        {
            MainWindow w;
            get<QDoubleSpinBox>(w, "eis_vrms")->setValue(20);
            QVERIFY(w.close());
            // text gives the same bytes the close writes, so the file on disk can be compared with
            // it.
            written = settings_file::text(&w).toUtf8();
        }
        QCOMPARE(read_all(expected), written);
        // In the read-only case nothing may appear beside the executable.
        QCOMPARE(QFile::exists(QDir(bin).filePath("settings.ondvsettings")), writable);
        {
            MainWindow again;
            // A fresh window reads the value from the same path the close wrote.
            QCOMPARE(value(again, "eis_vrms"), 20.0);
        }
    }

    // An installed copy whose folder is read-only may bring its settings
    // file and "Custom" list beside the executable: while the user's
    // configuration folder has no file of its own, those are read. The first
    // close, and the editor's Save, write into the configuration folder,
    // whose files are read from then on.
    void files_beside_a_read_only_executable_are_read()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString bin = root.filePath("bin");
        const QString config = root.filePath("config/ondravela-studio");
        QVERIFY(QDir().mkpath(bin));
        read_only_folder guard;
        guard.make(bin, {{"settings.ondvsettings", fixture_with({{6, "20"}})}, {"custom.ondvfreq", "1000\n100\n10\n"}});
        if (!guard.why_not.isEmpty())
            QSKIP(qPrintable(guard.why_not));
        settings_file::use_path({});
        // With the override cleared, the folders given here decide both where files are read and
        // where they are written.
        settings_file::use_folders(bin, config);
        const auto back = qScopeGuard([this] {
            settings_file::use_folders({}, {});
            settings_file::use_path(path);
        });

        // The configuration folder has no settings file yet, so the one beside the executable is
        // read.
        QCOMPARE(settings_file::read_path(), QDir(bin).filePath("settings.ondvsettings"));
        QCOMPARE(custom_frequencies::read(), (QList<double>{1000, 100, 10}));
        {
            MainWindow w;
            QCOMPARE(value(w, "eis_vrms"), 20.0);
            get<QDoubleSpinBox>(w, "eis_vrms")->setValue(30);
            // The close cannot write into the read-only folder, so it writes the configuration
            // folder's own file.
            QVERIFY(w.close());
        }
        const QString own = QDir(config).filePath("settings.ondvsettings");
        QVERIFY(QFile::exists(own));
        // Now that the configuration folder has a file, it is read instead of the one beside the
        // executable.
        QCOMPARE(settings_file::read_path(), own);
        {
            MainWindow again;
            QCOMPARE(value(again, "eis_vrms"), 30.0);
        }
        // The list is saved beside the settings and replaces the three frequencies read from the
        // read-only folder.
        QVERIFY(custom_frequencies::write({5, 1}));
        QCOMPARE(custom_frequencies::path(), QDir(config).filePath("custom.ondvfreq"));
        QCOMPARE(custom_frequencies::read(), (QList<double>{5, 1}));
    }

    // Under "Custom" the boxes show the saved list; the file keeps the
    // page's own sweep, which the next start gives back when another
    // distribution is chosen.
    void custom_keeps_the_pages_own_sweep_data()
    {
        QTest::addColumn<int>("distribution");
        QTest::newRow("Custom at the close") << int(frequency_distribution::custom);
        QTest::newRow("Linear at the close") << int(frequency_distribution::linear);
    }
    void custom_keeps_the_pages_own_sweep()
    {
        QFETCH(int, distribution);
        // Seven values from 1000 down to 10, three per decade; choosing Custom shows its first,
        // last and count in the boxes.
        const QList<double> seven{1000, 464.159, 215.443, 100, 46.4159, 21.5443, 10};
        QVERIFY(custom_frequencies::write(seven));
        // The list outlives the window, so it is deleted after the test to keep later windows from
        // reading it.
        const auto remove_list = qScopeGuard([] { QFile::remove(custom_frequencies::path()); });
        {
            MainWindow w;
            get<QDoubleSpinBox>(w, "eis_start_freq")->setValue(100000);
            get<QDoubleSpinBox>(w, "eis_end_freq")->setValue(0.5);
            get<QSpinBox>(w, "eis_n_freq")->setValue(61);
            get<QComboBox>(w, "freq_distribution")->setCurrentIndex(frequency_distribution::custom);
            // The boxes now show the list, 1000 to 10 with 7 points, not the 100000, 0.5 and 61
            // just set.
            QCOMPARE(value(w, "eis_start_freq"), 1000.0);
            QCOMPARE(value(w, "eis_end_freq"), 10.0);
            QCOMPARE(get<QSpinBox>(w, "eis_n_freq")->value(), 7);
            get<QComboBox>(w, "freq_distribution")->setCurrentIndex(distribution);
            QVERIFY(w.close());
        }
        const QList<QByteArray> lines = read_all(path).split('\n');
        QCOMPARE(lines.size(), 41);
        QCOMPARE(lines[1], "100000");
        QCOMPARE(lines[2], "0.5");
        QCOMPARE(lines[3], "61");
        QCOMPARE(lines[4], QByteArray::number(distribution));

        MainWindow again;
        auto* box = get<QComboBox>(again, "freq_distribution");
        QCOMPARE(box->currentIndex(), distribution);
        if (distribution == frequency_distribution::custom) {
            QCOMPARE(value(again, "eis_start_freq"), 1000.0);
            QCOMPARE(get<QSpinBox>(again, "eis_n_freq")->value(), 7);
        }
        // Leaving Custom gives back the stored sweep, even when the window started under Custom
        // and showed the list.
        box->setCurrentIndex(frequency_distribution::logarithmic);
        QCOMPARE(value(again, "eis_start_freq"), 100000.0);
        QCOMPARE(value(again, "eis_end_freq"), 0.5);
        QCOMPARE(get<QSpinBox>(again, "eis_n_freq")->value(), 61);
    }

    // The tables find their widgets by object name: each must name exactly one.
    void every_table_widget_is_unique()
    {
        MainWindow w;
        // protocol_box is checked together with every widget the settings rows and technique rows
        // name.
        QStringList names{"protocol_box"};
        for (const auto& f : settings_file::rows)
            names.append(f.widget);
        for (const auto& t : protocol_file::techniques)
            for (const auto& r : t.rows)
                names.append(r.value.widget);
        for (const QString& name : names)
            QVERIFY2(w.findChildren<QWidget*>(name).size() == 1, qPrintable(name));
    }

    void first_close_writes_the_form_defaults()
    {
        MainWindow w;
        QVERIFY(!QFile::exists(path));
        QVERIFY(w.close());
        // The defaults fixture is exactly what an untouched form writes.
        QCOMPARE(read_all(path), fixture());
    }

    void refused_close_writes_nothing()
    {
        MainWindow w;
        // An unsaved record makes the close ask first; it is cleared below so later windows start
        // without it.
        eis_records.append(eis_record{});  // one unsaved experiment
        {
            ondv_test::dialog_script script;
            script.answers.append(dialogs::answer{QMessageBox::No, {}, {}});
            // Answering No refuses the close after one question, and no file appears.
            QVERIFY(!w.close());
            QCOMPARE(script.asked.size(), 1);
        }
        QVERIFY(!QFile::exists(path));
        {
            ondv_test::dialog_script script;
            script.answers.append(dialogs::answer{QMessageBox::Yes, {}, {}});
            // Answering Yes lets the close go ahead and write the defaults.
            QVERIFY(w.close());
        }
        eis_records.clear();
        QCOMPARE(read_all(path), fixture());
    }

    void start_reads_what_the_last_close_wrote()
    {
        {
            MainWindow w;
            get<QComboBox>(w, "protocol_box")->setCurrentIndex(2);
            get<QDoubleSpinBox>(w, "eis_start_freq")->setValue(5000000);
            get<QDoubleSpinBox>(w, "ampero_duration")->setValue(36000.99);
            get<QSpinBox>(w, "cv_number_of_scans")->setValue(3);
            get<QCheckBox>(w, "cv_single_plot")->setChecked(true);
            get<QDoubleSpinBox>(w, "dpv_step")->setValue(0.02);
            get<QComboBox>(w, "pot_average")->setCurrentIndex(3);
            QVERIFY(w.close());
        }
        const QList<QByteArray> lines = read_all(path).split('\n');
        QCOMPARE(lines.size(), 41);
        QCOMPARE(lines[0], "2");
        // Doubles are written with six significant digits: 5000000 becomes 5e+06 and 36000.99
        // becomes 36001.
        QCOMPARE(lines[1], "5e+06");
        QCOMPARE(lines[31], "36001");  // 6 significant digits
        QCOMPARE(lines[15], "3");
        QCOMPARE(lines[16], "1");
        QCOMPARE(lines[22], "0.02");
        QCOMPARE(lines[39], "3");

        MainWindow again;
        QCOMPARE(get<QComboBox>(again, "protocol_box")->currentIndex(), 2);
        // Setting the protocol index also turns the stacked page to the same index.
        QCOMPARE(get<QStackedWidget>(again, "protocol_widget")->currentIndex(), 2);
        QCOMPARE(value(again, "eis_start_freq"), 5000000.0);
        // 36001 read back is above the box's maximum, so the box clamps it to 36000.99.
        QCOMPARE(value(again, "ampero_duration"), 36000.99);  // 36001 clamped by the box
        QCOMPARE(get<QSpinBox>(again, "cv_number_of_scans")->value(), 3);
        QVERIFY(get<QCheckBox>(again, "cv_single_plot")->isChecked());
        QVERIFY(get<QCheckBox>(again, "cv_single_plot")->isEnabled());
        QCOMPARE(value(again, "dpv_step"), 0.02);
        QCOMPARE(get<QComboBox>(again, "pot_average")->currentIndex(), 3);
    }

    void load_order_caps_potentials()
    {
        write_all(path, fixture_with({{12, "0.8"}, {13, "-0.5"}, {14, "1"}, {21, "1.5"}, {22, "1.8"}}));
        MainWindow w;
        QCOMPARE(value(w, "cv_init_voltage"), 0.6);  // capped by the upper vertex's default
        QCOMPARE(value(w, "cv_neg_voltage"), -0.5);
        QCOMPARE(value(w, "cv_pos_voltage"), 1.0);
        QCOMPARE(value(w, "dpv_start"), 1.0);  // capped by E end's default
        QCOMPARE(value(w, "dpv_end"), 1.8);
    }

    void lower_vertex_at_its_default_caps_nothing()
    {
        write_all(path, fixture_with({{12, "0.8"}, {14, "1"}}));
        MainWindow w;
        QCOMPARE(value(w, "cv_init_voltage"), 0.8);
    }

    void dpv_rules_run_as_lines_arrive()
    {
        // Step 0.002 V at 0.05 V/s leaves 40 ms per step. The stored pulse
        // time (line 25) slows the scan to fit again, the tick (line 26)
        // halves that period, and the stored scan rate (line 27) comes last:
        // half of 40 ms.
        write_all(path, fixture_with({{23, "0.002"}, {26, "1"}}));
        MainWindow w;
        QVERIFY(get<QCheckBox>(w, "checkBox")->isChecked());
        QCOMPARE(value(w, "dpv_pulse_time"), 0.02);
    }

    void vs_ocp_from_the_file_leaves_ocp_time_enabled()
    {
        write_all(path, fixture_with({{8, "0"}}));
        MainWindow w;
        QVERIFY(!get<QCheckBox>(w, "eis_ocp_checkbox")->isChecked());
        QVERIFY(get<QWidget>(w, "eis_ocp_time")->isEnabled());
        QVERIFY(get<QWidget>(w, "label_25")->isEnabled());
    }

    void read_forms_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("widget");
        // One double column covers every kind of widget: a box's value, a combo's index, or 1 or 0
        // for a check box.
        QTest::addColumn<double>("expected");  // value, index, or 1/0 for a check box

        QTest::newRow("scans truncated") << 16 << QByteArray("2.7") << "cv_number_of_scans" << 2.0;
        QTest::newRow("frequencies not an integer") << 4 << QByteArray("2.7") << "eis_n_freq" << 1.0;
        QTest::newRow("wait time truncated") << 19 << QByteArray("7.9") << "cv_quiet_time" << 7.0;
        QTest::newRow("check 2") << 17 << QByteArray("2") << "cv_single_plot" << 1.0;
        // Check boxes take a number, so a word reads as unchecked while 2 reads as checked.
        QTest::newRow("check true") << 20 << QByteArray("true") << "cv_enable_filter" << 0.0;
        QTest::newRow("check 0") << 8 << QByteArray("0") << "eis_ocp_checkbox" << 0.0;
        QTest::newRow("double rounded by its box") << 6 << QByteArray("12.3456") << "eis_vrms" << 12.35;
        QTest::newRow("double clamped by its box") << 2 << QByteArray("9e9") << "eis_start_freq" << 5000000.0;
        QTest::newRow("word is 0, clamped") << 37 << QByteArray("ten") << "pot_interval" << 1.0;
        // Only a decimal point is taken, so 1,5 reads as 0.
        QTest::newRow("decimal comma is 0") << 7 << QByteArray("1,5") << "eis_vdc" << 0.0;
        QTest::newRow("combo index") << 10 << QByteArray("3") << "eis_mode" << 3.0;
        // An index past the end leaves the combo with no current item, index -1.
        QTest::newRow("combo index outside the list") << 10 << QByteArray("9") << "eis_mode" << -1.0;
        QTest::newRow("distribution index") << 5 << QByteArray("2") << "freq_distribution" << 2.0;
    }
    void read_forms()
    {
        QFETCH(int, line);
        QFETCH(QByteArray, text);
        QFETCH(QString, widget);
        QFETCH(double, expected);
        // Only the chosen line differs from the defaults, so any change shows up in the one widget
        // under test.
        write_all(path, fixture_with({{line, text}}));
        MainWindow w;
        QWidget* target = w.findChild<QWidget*>(widget);
        QVERIFY(target);
        double actual = 0;
        // QDoubleSpinBox and QSpinBox are tried separately because neither derives from the other.
        if (auto* d = qobject_cast<QDoubleSpinBox*>(target))
            actual = d->value();
        else if (auto* s = qobject_cast<QSpinBox*>(target))
            actual = s->value();
        else if (auto* c = qobject_cast<QComboBox*>(target))
            actual = c->currentIndex();
        else if (auto* b = qobject_cast<QCheckBox*>(target))
            actual = b->isChecked() ? 1 : 0;
        QCOMPARE(actual, expected);
    }

    void short_file_sets_only_its_lines()
    {
        QByteArray eleven = "3\n1000\n100\n21\n1\n10\n-5\n0\n2\n0\n4\n";
        write_all(path, eleven);
        MainWindow w;
        QCOMPARE(get<QComboBox>(w, "protocol_box")->currentIndex(), 3);
        QCOMPARE(get<QStackedWidget>(w, "protocol_widget")->currentIndex(), 3);
        QCOMPARE(value(w, "eis_start_freq"), 1000.0);
        QCOMPARE(get<QSpinBox>(w, "eis_n_freq")->value(), 21);
        QCOMPARE(value(w, "eis_quiet_time"), 4.0);
        // Every later line still holds its form default.
        const QList<QByteArray> now = settings_file::text(&w).toUtf8().split('\n');
        const QList<QByteArray> defaults = fixture().split('\n');
        // From part 12 on, which includes the empty part after the last newline, the text matches
        // the defaults fixture.
        QCOMPARE(now.mid(11), defaults.mid(11));
        QCOMPARE(now.mid(0, 11), eleven.split('\n').mid(0, 11));
    }

    void empty_or_missing_file_changes_nothing()
    {
        {
            MainWindow w;  // no file at all
            QCOMPARE(settings_file::text(&w).toUtf8(), fixture());
        }
        // An empty file is handled like a missing one: the form keeps its defaults.
        write_all(path, {});
        MainWindow w;
        QCOMPARE(settings_file::text(&w).toUtf8(), fixture());
    }

    void crlf_reads_the_same()
    {
        const QByteArray lf = fixture_with({{1, "6"}, {3, "0.5"}, {16, "4"}, {32, "20"}, {33, "2.5"}, {40, "2"}});
        QByteArray crlf = lf;
        // Every line ending becomes CR LF, including the last.
        crlf.replace("\n", "\r\n");
        write_all(path, lf);
        QString from_lf;
        {
            MainWindow w;
            from_lf = settings_file::text(&w);
        }
        write_all(path, crlf);
        MainWindow w;
        QCOMPARE(settings_file::text(&w), from_lf);
        // The values round-trip exactly, so the text written back equals the LF file byte for
        // byte.
        QCOMPARE(from_lf.toUtf8(), lf);
    }

    void lines_after_the_fortieth_are_ignored()
    {
        // Two extra lines, one not a number, leave both the form and the written text unchanged.
        write_all(path, fixture() + "7\nnonsense\n");
        MainWindow w;
        QCOMPARE(settings_file::text(&w).toUtf8(), fixture());
    }

    void unwritable_file_is_left_alone()
    {
        // A folder where the file should be: opening it for writing fails.
        const QString folder = dir.filePath("as_folder");
        QVERIFY(QDir().mkpath(folder));
        MainWindow w;
        // Writing to a folder's path fails, write returns false, and the folder is left as it was.
        QVERIFY(!settings_file::write(folder, &w));
        QVERIFY(QFileInfo(folder).isDir());
    }
};

// The generated moc file is included here because the Q_OBJECT class is declared in this source
// file.
ONDV_TEST_MAIN(tst_settings_file)
#include "tst_settings_file.moc"
