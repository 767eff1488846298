// The guard every reader of the program's files goes through, and the
// readers themselves on files that never end: a named pipe no one writes and
// a link to /dev/zero are refused without being opened, a file beyond its
// format's size is refused (experiment files have no size limit: every file
// a run writes loads again), and where the user chose the file an "Error"
// box says why.

#include <QtTest>
#include <QtWidgets>

#include <limits>

#include "app/working_state.h"
#include "common/endless_files.h"
#include "common/test_main.h"
#include "setup/custom_frequencies.h"
#include "setup/protocol_file.h"
#include "setup/settings_file.h"
#include "store/experiment_reader.h"
#include "store/file_guard.h"
#include "store/tree_fixture.h"
#include "styling/plot_settings.h"
#include "styling/plot_settings_file.h"

using file_guard::refusal;
using ondv_test::fifo_trap;

Q_DECLARE_METATYPE(file_guard::refusal)

namespace {

enum class entry_kind { regular, fifo, dev_zero_link, folder, missing, dangling_link, link_to_regular };

// The readers of the program, each on a file at `path`; true when it read
// nothing from it.
enum class reader { protocol, settings, plot_settings, custom_list, experiment };

const char* reader_name(reader r)
{
    switch (r) {
    case reader::protocol: return "protocol";
    case reader::settings: return "settings";
    case reader::plot_settings: return "plot settings";
    case reader::custom_list: return "custom list";
    case reader::experiment: return "experiment";
    }
    return "";
}

// The file name each reader is given: the custom list and the settings file
// have fixed names beside each other.
QString file_name(reader r)
{
    switch (r) {
    case reader::protocol: return "p.ondvprt";
    case reader::settings: return "settings.ondvsettings";
    case reader::plot_settings: return "look.ondvplt";
    case reader::custom_list: return "custom.ondvfreq";
    case reader::experiment: return "e.ondv";
    }
    return {};
}

// The path of the reader's file in `dir`, with the settings file (and so the
// custom list beside it) pointed into `dir` too.
QString file_in(const QTemporaryDir& dir, reader r)
{
    settings_file::use_path(dir.filePath("settings.ondvsettings"));
    return dir.filePath(file_name(r));
}

// The size limit of the reader's format; experiment files have none.
qint64 size_limit(reader r)
{
    switch (r) {
    case reader::protocol: return protocol_file::max_file_size;
    case reader::settings: return settings_file::max_file_size;
    case reader::plot_settings: return plot_settings_file::max_file_size;
    case reader::custom_list: return custom_frequencies::max_file_size;
    case reader::experiment: break;
    }
    return 0;
}

// The fixed cap experiment files once had: an amperometry run of nine
// million points (two and a half hours at 1000 points/s) is beyond it.
constexpr qint64 former_experiment_cap = 256 * 1024 * 1024;

// A file of the reader's format that reads well, padded with blank lines to
// `size` bytes (blank lines are allowed at the end of every format).
QByteArray good_file(reader r, qint64 size)
{
    QByteArray text;
    switch (r) {
    case reader::protocol: text = "Ondravela\nAmperometry\nDate,2025-03-01 14:05:09\nBias (mV):250\n"; break;
    case reader::settings: text = "3\n"; break;
    case reader::plot_settings: {
        plot_info look;
        text = plot_settings_file::format_lines(look, QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9)))
                   .join('\n')
                   .toUtf8()
               + '\n';
        break;
    }
    case reader::custom_list: text = "100\n10\n"; break;
    case reader::experiment:
        text = "Ondravela VQX-Apex\nAmperometry\nDate,2025-03-01 14:05:09\na\nBias,100\n\nTime (s),Current (mA),\n"
               "1,0,0.5\n";
        break;
    }
    if (size > text.size())
        text.append(QByteArray(size - text.size(), '\n'));
    return text;
}

// Runs the reader on `path` and says whether it took anything from it.
bool reads_something(reader r, const QString& path)
{
    switch (r) {
    case reader::protocol: return protocol_file::read(path, nullptr) != protocol_file::read_result::not_opened;
    case reader::settings: {
        QWidget root;
        auto* box = new QComboBox(&root);
        box->setObjectName("protocol_box");
        box->addItems({"a", "b", "c", "d"});
        settings_file::read(path, &root);
        return box->currentIndex() != 0;
    }
    case reader::plot_settings: return plot_settings_file::read_file(path, plot_info{}).has_value();
    case reader::custom_list: return !custom_frequencies::read().isEmpty();
    case reader::experiment: return parse_experiment_file(path).technique != technique_id::none;
    }
    return false;
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A file of the reader's format of `size` bytes. An experiment file is
// padded with a hole (zero bytes that take no disk), the others with blank
// lines.
void write_file_of_size(reader r, const QString& path, qint64 size)
{
    if (r != reader::experiment) {
        write_bytes(path, good_file(r, size));
        return;
    }
    write_bytes(path, good_file(r, 0));
    QFile f(path);
    if (!f.resize(size))
        qFatal("cannot resize %s", qPrintable(path));
}

}  // namespace

class tst_file_guard : public QObject {
    Q_OBJECT

    QString saved_settings_path;

private slots:
    void initTestCase()
    {
        tree_test::no_instrument();
        saved_settings_path = settings_file::path();
    }

    void cleanup() { settings_file::use_path(saved_settings_path); }

    void guard_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<file_guard::refusal>("expected");
        const auto kind = [](entry_kind k) { return static_cast<int>(k); };
        QTest::newRow("regular, below the limit") << kind(entry_kind::regular) << qint64(10) << qint64(100) << refusal::none;
        QTest::newRow("regular, empty") << kind(entry_kind::regular) << qint64(0) << qint64(100) << refusal::none;
        QTest::newRow("regular, at the limit") << kind(entry_kind::regular) << qint64(100) << qint64(100) << refusal::none;
        QTest::newRow("regular, one byte over") << kind(entry_kind::regular) << qint64(101) << qint64(100)
                                                << refusal::too_large;
        QTest::newRow("link to a regular file") << kind(entry_kind::link_to_regular) << qint64(10) << qint64(100)
                                                << refusal::none;
        QTest::newRow("named pipe") << kind(entry_kind::fifo) << qint64(0) << qint64(100) << refusal::not_regular;
        QTest::newRow("link to /dev/zero") << kind(entry_kind::dev_zero_link) << qint64(0) << qint64(100)
                                           << refusal::not_regular;
        QTest::newRow("folder") << kind(entry_kind::folder) << qint64(0) << qint64(100) << refusal::not_regular;
        QTest::newRow("missing") << kind(entry_kind::missing) << qint64(0) << qint64(100) << refusal::missing;
        QTest::newRow("dangling link") << kind(entry_kind::dangling_link) << qint64(0) << qint64(100)
                                       << refusal::missing;
    }

    void guard()
    {
        QFETCH(int, kind);
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QFETCH(file_guard::refusal, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("f");
        const QByteArray bytes(size, 'x');
        std::unique_ptr<fifo_trap> fifo;
        switch (static_cast<entry_kind>(kind)) {
        case entry_kind::regular: write_bytes(path, bytes); break;
        case entry_kind::link_to_regular:
            write_bytes(dir.filePath("target"), bytes);
            QVERIFY(QFile::link(dir.filePath("target"), path));
            break;
        case entry_kind::fifo:
            fifo = std::make_unique<fifo_trap>(path);
            QVERIFY(fifo->made());
            break;
        case entry_kind::dev_zero_link: QVERIFY(ondv_test::link_to_dev_zero(path)); break;
        case entry_kind::folder: QVERIFY(QDir(dir.path()).mkdir("f")); break;
        case entry_kind::missing: break;
        case entry_kind::dangling_link: QVERIFY(QFile::link(dir.filePath("nothing"), path)); break;
        }

        QCOMPARE(file_guard::check(path, limit), expected);
        file_guard::contents read;
        QVERIFY(ondv_test::returns_in_time([&] { read = file_guard::read(path, limit); }));
        QCOMPARE(read.refused, expected);
        QCOMPARE(read.bytes, expected == refusal::none ? bytes : QByteArray());
        if (fifo)
            QVERIFY(!fifo->opened());
    }

    void empty_path_is_missing() { QCOMPARE(file_guard::read(QString(), 10).refused, refusal::missing); }

    void readers_on_endless_files_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("pipe");
        for (reader r : {reader::protocol, reader::settings, reader::plot_settings, reader::custom_list,
                         reader::experiment}) {
            QTest::addRow("%s, named pipe", reader_name(r)) << static_cast<int>(r) << true;
            QTest::addRow("%s, link to /dev/zero", reader_name(r)) << static_cast<int>(r) << false;
        }
    }

    // Every reader returns at once from a pipe or /dev/zero, having read
    // nothing and without opening the pipe.
    void readers_on_endless_files()
    {
        QFETCH(int, which);
        QFETCH(bool, pipe);
        const reader r = static_cast<reader>(which);
        QTemporaryDir dir;
        const QString path = file_in(dir, r);
        std::unique_ptr<fifo_trap> fifo;
        if (pipe) {
            fifo = std::make_unique<fifo_trap>(path);
            QVERIFY(fifo->made());
        } else {
            QVERIFY(ondv_test::link_to_dev_zero(path));
        }
        bool got = true;
        QVERIFY(ondv_test::returns_in_time([&] { got = reads_something(r, path); }));
        QVERIFY(!got);
        if (fifo)
            QVERIFY2(!fifo->opened(), "the pipe was opened for reading");
    }

    void readers_size_limits_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<qint64>("extra");
        QTest::addColumn<bool>("read");
        for (reader r : {reader::protocol, reader::settings, reader::plot_settings, reader::custom_list}) {
            QTest::addRow("%s, at its limit", reader_name(r)) << static_cast<int>(r) << qint64(0) << true;
            QTest::addRow("%s, one byte over", reader_name(r)) << static_cast<int>(r) << qint64(1) << false;
        }
    }

    // A file of the format is read up to its size limit and refused beyond.
    void readers_size_limits()
    {
        QFETCH(int, which);
        QFETCH(qint64, extra);
        QFETCH(bool, read);
        const reader r = static_cast<reader>(which);
        QTemporaryDir dir;
        const QString path = file_in(dir, r);
        write_file_of_size(r, path, size_limit(r) + extra);
        QCOMPARE(reads_something(r, path), read);
    }

    void limits_fit_their_formats()
    {
        // Far above any file the program writes, far below what would strain
        // the memory: ten times the editor's longest generated list at its
        // widest lines, and an experiment of four million points, still load.
        QVERIFY(protocol_file::max_file_size >= 16 * 1024);
        QVERIFY(settings_file::max_file_size >= 16 * 1024);
        QVERIFY(plot_settings_file::max_file_size >= 16 * 1024);
        QVERIFY(custom_frequencies::max_file_size >= 10 * 1000 * 20);
    }

    void experiment_files_have_no_size_limit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("one byte beyond the former cap") << former_experiment_cap + 1;
        QTest::newRow("beyond 2^31 bytes") << (qint64(1) << 31) + 1;
    }

    // An experiment file is read whatever its length, in a stream: the
    // file's hole (zero bytes on no disk) is one runaway line, cut, passed
    // over to the file's end without the file being held, and left out as
    // a row the file ends inside.
    void experiment_files_have_no_size_limit()
    {
        QFETCH(qint64, size);
        QTemporaryDir dir;
        const QString path = dir.filePath("long.ondv");
        write_file_of_size(reader::experiment, path, size);
        QCOMPARE(file_guard::check(path, std::numeric_limits<qint64>::max()), refusal::none);
        const parsed_experiment parsed = parse_experiment_file(path);
        QCOMPARE(parsed.refused, refusal::none);
        QCOMPARE(parsed.technique, technique_id::ampero);
        QCOMPARE(parsed.columns.value(0), QList<double>{0});
        QCOMPARE(parsed.columns.value(1), QList<double>{0.5});
        QCOMPARE(parsed.skipped.lines, QList<qint64>{9});
    }

    void chosen_files_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        const QStringList kinds{"named pipe", "link to /dev/zero", "too large"};
        for (const QString& kind : kinds) {
            QTest::addRow("Load Protocol, %s", qPrintable(kind)) << "protocol" << kind << "The protocol could not be loaded:";
            QTest::addRow("plot settings Load, %s", qPrintable(kind)) << "plot settings" << kind
                                                                      << "The plot settings could not be loaded:";
            if (kind == "too large")
                continue;  // an experiment file never is (long_experiment_files_load)
            QTest::addRow("Import, %s", qPrintable(kind)) << "import" << kind << "The experiment could not be loaded:";
            QTest::addRow("drop, %s", qPrintable(kind)) << "drop" << kind << "The experiment could not be loaded:";
        }
    }

    // Where the user chose the file, the refusal is said in an "Error" box
    // that names the file, and nothing changes.
    void chosen_files()
    {
        QFETCH(QString, command);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        tree_test::window_fixture f;
        const QString suffix = command == "protocol" ? "ondvprt" : command == "plot settings" ? "ondvplt" : "ondv";
        const QString path = f.dir.filePath("chosen." + suffix);
        std::unique_ptr<fifo_trap> fifo;
        if (kind == "named pipe") {
            fifo = std::make_unique<fifo_trap>(path);
            QVERIFY(fifo->made());
        } else if (kind == "link to /dev/zero") {
            QVERIFY(ondv_test::link_to_dev_zero(path));
        } else {
            const reader r = command == "protocol"        ? reader::protocol
                             : command == "plot settings" ? reader::plot_settings
                                                          : reader::experiment;
            write_file_of_size(r, path, size_limit(r) + 1);
        }
        auto* selector = f.window->findChild<QComboBox*>("protocol_box");
        QVERIFY(selector);
        const int technique = selector->currentIndex();

        f.script.asked.clear();
        f.script.answers = {ondv_test::path_answer(path)};
        bool dropped = true;
        QVERIFY(ondv_test::returns_in_time([&] {
            if (command == "protocol") {
                tree_test::widget<QPushButton>(f.window.get(), "load_protocol")->click();
            } else if (command == "plot settings") {
                plot_settings dialog;
                dialog.findChild<QPushButton*>("load")->click();
            } else if (command == "import") {
                tree_test::widget<QPushButton>(f.window.get(), "button_import")->click();
            } else {
                dropped = tree_test::drop_files(f.window.get(), {path});
            }
        }));
        QVERIFY(dropped);

        const int chooser = command == "drop" ? 0 : 1;  // a drop asks no file name
        QCOMPARE(f.script.asked.size(), chooser + 1);
        const dialogs::request& box = f.script.asked.last();
        QCOMPARE(box.what, dialogs::kind::critical);
        QCOMPARE(box.title, QString("Error"));
        QVERIFY2(box.text.startsWith(text + '\n' + path + '\n'), qPrintable(box.text));
        QCOMPARE(selector->currentIndex(), technique);
        QCOMPARE(eis_records.size() + cv_records.size() + dpv_records.size() + ampero_records.size()
                     + potentio_records.size(),
                 0);
        if (fifo)
            QVERIFY2(!fifo->opened(), "the pipe was opened for reading");
    }

    void long_experiment_files_load_data()
    {
        QTest::addColumn<bool>("import");
        QTest::newRow("Import") << true;
        QTest::newRow("drop") << false;
    }

    // A file beyond the former cap, chosen by Import or dropped, becomes an
    // experiment with no "Error" box; the row its hole makes is named as
    // left out.
    void long_experiment_files_load()
    {
        QFETCH(bool, import);
        tree_test::window_fixture f;
        const QString path = f.dir.filePath("long.ondv");
        write_file_of_size(reader::experiment, path, former_experiment_cap + 1);
        f.script.asked.clear();
        f.script.answers = {ondv_test::path_answer(path)};
        bool dropped = true;
        QVERIFY(ondv_test::returns_in_time([&] {
            if (import)
                tree_test::widget<QPushButton>(f.window.get(), "button_import")->click();
            else
                dropped = tree_test::drop_files(f.window.get(), {path});
        }));
        QVERIFY(dropped);
        // A long file joins from the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->store_work_in_flight(), 60000);
        QCOMPARE(f.script.asked.size(), import ? 2 : 1);  // the file chooser, the warning, no "Error" box
        QCOMPARE(f.script.asked.last().what, dialogs::kind::warning);
        QCOMPARE(f.script.asked.last().text,
                 "Rows that were cut short or lack a value were not loaded:\n" + path + ": line 9");
        QCOMPARE(ampero_records.size(), 1);
        QCOMPARE(ampero_records.first().name, QString("long"));
        QCOMPARE(ampero_records.first().current, QList<double>{0.5});
    }

    void settings_at_start_up_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("named pipe") << true;
        QTest::newRow("link to /dev/zero") << false;
    }

    // The settings file is read at start-up without anyone choosing it: a
    // pipe or a device there is passed over with a line in the debug log,
    // and no box.
    void settings_at_start_up()
    {
        QFETCH(bool, pipe);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ondvsettings");
        settings_file::use_path(path);
        std::unique_ptr<fifo_trap> fifo;
        if (pipe) {
            fifo = std::make_unique<fifo_trap>(path);
            QVERIFY(fifo->made());
        } else {
            QVERIFY(ondv_test::link_to_dev_zero(path));
        }
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^settings file not read: .*settings\\.ondvsettings"));
        ondv_test::dialog_script script;
        std::unique_ptr<MainWindow> window;
        QVERIFY(ondv_test::returns_in_time([&] { window = std::make_unique<MainWindow>(); }));
        QVERIFY(script.asked.isEmpty());
        if (fifo)
            QVERIFY2(!fifo->opened(), "the pipe was opened for reading");
    }
};

ONDV_TEST_MAIN(tst_file_guard)
#include "tst_file_guard.moc"
