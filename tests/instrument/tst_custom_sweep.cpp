#include "run_test_support.h"

#include "common/endless_files.h"

#include <QApplication>
#include <QTableWidget>

#include "instrument/run_frames.h"
#include "run_scripts.h"
#include "setup/custom_frequencies.h"
#include "setup/frequency_list.h"

// An EIS run with the "Custom" frequency distribution sweeps exactly the list
// last saved in the frequency-list editor, in its order: its start frame names
// the list's first and last frequency and its count, whatever the page's
// boxes held, and the boxes show those values, not editable, while "Custom" is
// chosen. The editor opens on the saved list. Without a saved list Start is
// refused with a message. A list file that never ends (a named pipe, a link
// to /dev/zero) counts as no list and is passed over with a line in the debug
// log.
class tst_custom_sweep : public QObject {
    Q_OBJECT
private slots:
    void editor_list_is_swept();
    void list_lasts_across_restarts();
    void start_refused_without_a_list();
    void page_shows_the_list_while_custom_data();
    void page_shows_the_list_while_custom();
    void loader_values_stay_after_custom();
    void endless_list_is_no_list_data();
    void endless_list_is_no_list();
};

namespace {

frequency_list* open_editor(run_test::fixture& f)
{
    f.widget<QPushButton>("button_freq_list")->click();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<frequency_list*>(w); e && e->isVisible())
            return e;
    return nullptr;
}

QStringList rows_of(frequency_list* editor)
{
    QStringList out;
    const auto* table = editor->findChild<QTableWidget*>("tableWidget");
    for (int r = 0; r < table->rowCount(); ++r)
        out << table->item(r, 0)->text();
    return out;
}

// Ten frequencies from 1000 Hz down to 10 Hz by the editor's logarithmic
// generator, as its table shows them.
const QStringList ten_texts{"1000", "599.484", "359.381", "215.443", "129.155",
                            "77.426", "46.416", "27.826", "16.681", "10"};

QList<double> ten()
{
    QList<double> out;
    for (const QString& t : ten_texts)
        out << t.toDouble();
    return out;
}

// Generated in the editor and saved; the next editor opens on the same list.
void save_ten_frequencies(run_test::fixture& f)
{
    frequency_list* editor = open_editor(f);
    QVERIFY(editor);
    editor->findChild<QDoubleSpinBox*>("min_freq")->setValue(10);
    editor->findChild<QDoubleSpinBox*>("max_freq")->setValue(1000);
    editor->findChild<QSpinBox*>("samples")->setValue(10);
    editor->findChild<QPushButton*>("pushButton")->click();
    QCOMPARE(rows_of(editor), ten_texts);
    editor->findChild<QPushButton*>("save")->click();
    QVERIFY(!editor->isVisible());
    QVERIFY(f.window->isEnabled());

    frequency_list* again = open_editor(f);
    QVERIFY(again && again != editor);
    QCOMPARE(rows_of(again), ten_texts);
    again->findChild<QPushButton*>("cancel")->click();
    QVERIFY(f.window->isEnabled());
}

QList<QByteArray> frames_of(const vqx::vqx_emulator& emu, unsigned char code)
{
    QList<QByteArray> out;
    for (const QByteArray& frame : emu.command_frames())
        if (static_cast<unsigned char>(frame.at(0)) == code)
            out.append(frame);
    return out;
}

QList<double> as_float32(const QList<double>& list)
{
    QList<double> out;
    for (double f : list)
        out << static_cast<double>(static_cast<float>(f));
    return out;
}

// Starts a Custom EIS run with the page at 100 kHz to 10 Hz in 41 steps and
// checks that the list alone is swept, in its order.
void sweep_and_check(run_test::fixture& f)
{
    const auto log = vqx::install_run_scripts(*f.emu);
    f.combo("freq_distribution")->setCurrentIndex(frequency_distribution::logarithmic);
    f.number("eis_start_freq")->setValue(100000);
    f.number("eis_end_freq")->setValue(10);
    f.whole("eis_n_freq")->setValue(41);
    f.combo("freq_distribution")->setCurrentIndex(frequency_distribution::custom);
    f.start(0);
    QVERIFY(log->wait_for_run_end(1, 30000));
    QTRY_VERIFY(!f.start_button()->isChecked());

    // The start frame names the list, not the page's boxes.
    const QList<QByteArray> starts = frames_of(*f.emu, command_code::eis);
    QCOMPARE(starts.size(), 1);
    QCOMPARE(read_float(starts[0], 5), 1000.0f);
    QCOMPARE(read_float(starts[0], 9), 10.0f);
    QCOMPARE(read_float(starts[0], 13), 10.0f);

    // The first frequency is measured on the start frame, the others asked
    // for one by one, then the list's end.
    QCOMPARE(session.freq_list, ten());
    const QList<QByteArray> asked = frames_of(*f.emu, command_code::next_frequency);
    QCOMPARE(asked.size(), 10);
    for (int k = 1; k < 10; ++k)
        QCOMPARE(asked.at(k - 1), next_frequency_frame(session.freq_list, k));
    QCOMPARE(asked.at(9), make_command_frame(command_code::next_frequency));

    QCOMPARE(eis_records.size(), 1);
    QCOMPARE(eis_records.last().frequency, as_float32(ten()));
    QCOMPARE(f.progress(), 100);
}

}  // namespace

void tst_custom_sweep::editor_list_is_swept()
{
    run_test::fixture f;
    QVERIFY(f.connect(run_test::at_once()));
    save_ten_frequencies(f);
    QCOMPARE(custom_frequencies::read(), ten());
    sweep_and_check(f);
    QVERIFY(f.dialogs.asked.isEmpty());
}

void tst_custom_sweep::list_lasts_across_restarts()
{
    run_test::fixture f;
    QVERIFY(f.connect(run_test::at_once()));
    save_ten_frequencies(f);
    // Closed and started again: the window reads the list from its file.
    f.window.reset();
    f.emu.reset();
    QVERIFY(f.connect(run_test::at_once()));
    sweep_and_check(f);
}

void tst_custom_sweep::start_refused_without_a_list()
{
    run_test::fixture f;
    QVERIFY(f.connect(run_test::at_once()));
    QVERIFY(!QFile::exists(custom_frequencies::path()));
    f.combo("freq_distribution")->setCurrentIndex(2);
    f.start(0);

    QCOMPARE(f.dialogs.asked.size(), 1);
    QCOMPARE(f.dialogs.asked[0].what, dialogs::kind::warning);
    QCOMPARE(f.dialogs.asked[0].title, QString("Warning"));
    QVERIFY(f.dialogs.asked[0].text.contains("Custom"));
    QVERIFY(!f.start_button()->isChecked());
    QVERIFY(f.start_button()->isEnabled());
    QVERIFY(!session.redraw_timer->isActive());
    QVERIFY(eis_records.isEmpty());
    QCOMPARE(f.emu->command_count(command_code::eis), 0);

    // The other distributions start as before.
    f.combo("freq_distribution")->setCurrentIndex(0);
    f.start(0);
    QVERIFY(f.start_button()->isChecked());
    QVERIFY(f.emu->wait_for_command(command_code::eis));
}

void tst_custom_sweep::page_shows_the_list_while_custom_data()
{
    QTest::addColumn<QList<double>>("saved");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("count");
    QTest::newRow("descending") << QList<double>{1000, 500, 100, 10} << 1000.0 << 10.0 << 4;
    QTest::newRow("ascending, by hand") << QList<double>{0.5, 7000, 2000} << 0.5 << 2000.0 << 3;
    QTest::newRow("one frequency") << QList<double>{250} << 250.0 << 250.0 << 1;
    // No list: the boxes keep their values, and Start refuses to run.
    QTest::newRow("no list") << QList<double>{} << 100000.0 << 10.0 << 41;
}

void tst_custom_sweep::page_shows_the_list_while_custom()
{
    QFETCH(QList<double>, saved);
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(int, count);

    run_test::fixture f;
    QVERIFY(f.connect(run_test::at_once()));
    if (!saved.isEmpty())
        QVERIFY(custom_frequencies::write(saved));
    QDoubleSpinBox* start_box = f.number("eis_start_freq");
    QDoubleSpinBox* end_box = f.number("eis_end_freq");
    QSpinBox* count_box = f.whole("eis_n_freq");
    QCOMPARE(start_box->value(), 100000.0);
    QCOMPARE(end_box->value(), 10.0);
    QCOMPARE(count_box->value(), 41);

    f.combo("freq_distribution")->setCurrentIndex(frequency_distribution::custom);
    QCOMPARE(start_box->value(), start);
    QCOMPARE(end_box->value(), end);
    QCOMPARE(count_box->value(), count);
    for (QWidget* box : {static_cast<QWidget*>(start_box), static_cast<QWidget*>(end_box),
                         static_cast<QWidget*>(count_box)})
        QVERIFY(!box->isEnabled());

    // Back to a generated distribution: the page's own values, editable.
    f.combo("freq_distribution")->setCurrentIndex(frequency_distribution::linear);
    QCOMPARE(start_box->value(), 100000.0);
    QCOMPARE(end_box->value(), 10.0);
    QCOMPARE(count_box->value(), 41);
    for (QWidget* box : {static_cast<QWidget*>(start_box), static_cast<QWidget*>(end_box),
                         static_cast<QWidget*>(count_box)})
        QVERIFY(box->isEnabled());
}

void tst_custom_sweep::loader_values_stay_after_custom()
{
    run_test::fixture f;
    QVERIFY(f.connect(run_test::at_once()));
    QVERIFY(custom_frequencies::write({1000, 10}));
    f.combo("freq_distribution")->setCurrentIndex(frequency_distribution::custom);
    QCOMPARE(f.number("eis_start_freq")->value(), 1000.0);

    // A list saved while "Custom" is chosen shows at once.
    frequency_list* editor = open_editor(f);
    QVERIFY(editor);
    editor->findChild<QComboBox*>("comboBox")->setCurrentIndex(0);  // "Logarithmic"
    editor->findChild<QDoubleSpinBox*>("min_freq")->setValue(20);
    editor->findChild<QDoubleSpinBox*>("max_freq")->setValue(2000);
    editor->findChild<QSpinBox*>("samples")->setValue(3);
    editor->findChild<QPushButton*>("pushButton")->click();
    editor->findChild<QPushButton*>("save")->click();
    QCOMPARE(f.number("eis_start_freq")->value(), 2000.0);
    QCOMPARE(f.number("eis_end_freq")->value(), 20.0);
    QCOMPARE(f.whole("eis_n_freq")->value(), 3);

    // Values a loader sets while "Custom" is chosen (as a protocol file sets
    // them before its distribution) are not replaced when it leaves "Custom".
    f.number("eis_start_freq")->setValue(5000);
    f.number("eis_end_freq")->setValue(50);
    f.whole("eis_n_freq")->setValue(7);
    f.combo("freq_distribution")->setCurrentIndex(frequency_distribution::logarithmic);
    QCOMPARE(f.number("eis_start_freq")->value(), 5000.0);
    QCOMPARE(f.number("eis_end_freq")->value(), 50.0);
    QCOMPARE(f.whole("eis_n_freq")->value(), 7);
}

void tst_custom_sweep::endless_list_is_no_list_data()
{
    QTest::addColumn<bool>("pipe");
    QTest::newRow("named pipe") << true;
    QTest::newRow("link to /dev/zero") << false;
}

// Choosing "Custom" and Start both read the list; neither waits on a pipe nor
// runs on through /dev/zero, and Start is refused as without a list.
void tst_custom_sweep::endless_list_is_no_list()
{
    QFETCH(bool, pipe);
    run_test::fixture f;
    QVERIFY(f.connect(run_test::at_once()));
    std::unique_ptr<ondv_test::fifo_trap> fifo;
    if (pipe) {
        fifo = std::make_unique<ondv_test::fifo_trap>(custom_frequencies::path());
        QVERIFY(fifo->made());
    } else {
        QVERIFY(ondv_test::link_to_dev_zero(custom_frequencies::path()));
    }
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^custom frequency list not read: .*custom\\.ondvfreq"));
    QVERIFY(ondv_test::returns_in_time([&] {
        f.combo("freq_distribution")->setCurrentIndex(frequency_distribution::custom);
        f.start(0);
    }));

    QCOMPARE(f.dialogs.asked.size(), 1);
    QCOMPARE(f.dialogs.asked[0].what, dialogs::kind::warning);
    QVERIFY(f.dialogs.asked[0].text.contains("Custom"));
    QVERIFY(!f.start_button()->isChecked());
    QCOMPARE(f.emu->command_count(command_code::eis), 0);
    if (fifo)
        QVERIFY2(!fifo->opened(), "the pipe was opened for reading");
}

QTEST_MAIN(tst_custom_sweep)
#include "tst_custom_sweep.moc"
