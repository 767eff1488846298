#include "run_test_support.h"

#include "common/endless_files.h"

#include <QApplication>
#include <QTableWidget>

#include "instrument/run_frames.h"
#include "run_scripts.h"
#include "setup/custom_frequencies.h"
#include "setup/frequency_list.h"

// An EIS run with the "Custom" frequency distribution sweeps the list last
// saved in the frequency-list editor, after the start frequency; without a
// saved list Start is refused with a message. A list file that never ends
// (a named pipe) counts as no list and is passed over with a line in the
// debug log.
class tst_custom_sweep : public QObject {
    Q_OBJECT
private slots:
    void editor_list_is_swept();
    void list_lasts_across_restarts();
    void start_refused_without_a_list();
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

// Five frequencies by the editor's logarithmic generator, then saved.
void save_five_frequencies(run_test::fixture& f)
{
    frequency_list* editor = open_editor(f);
    QVERIFY(editor);
    editor->findChild<QDoubleSpinBox*>("min_freq")->setValue(10);
    editor->findChild<QDoubleSpinBox*>("max_freq")->setValue(100000);
    editor->findChild<QSpinBox*>("samples")->setValue(5);
    editor->findChild<QPushButton*>("pushButton")->click();
    QCOMPARE(editor->findChild<QTableWidget*>("tableWidget")->rowCount(), 5);
    editor->findChild<QPushButton*>("save")->click();
    QVERIFY(!editor->isVisible());
    QVERIFY(f.window->isEnabled());
}

const QList<double> five{100000, 10000, 1000, 100, 10};

QList<QByteArray> requests(const vqx::vqx_emulator& emu)
{
    QList<QByteArray> out;
    for (const QByteArray& frame : emu.command_frames())
        if (static_cast<unsigned char>(frame.at(0)) == command_code::next_frequency)
            out.append(frame);
    return out;
}

// Starts a Custom EIS run from 50 kHz and checks it sweeps 50 kHz, then the list.
void sweep_and_check(run_test::fixture& f)
{
    const auto log = vqx::install_run_scripts(*f.emu);
    f.number("eis_start_freq")->setValue(50000);
    f.combo("freq_distribution")->setCurrentIndex(2);
    f.start(0);
    QVERIFY(log->wait_for_run_end(1, 30000));
    QTRY_VERIFY(!f.start_button()->isChecked());

    QCOMPARE(freq_list, (QList<double>{50000} + five));
    QCOMPARE(eis_records.size(), 1);
    QCOMPARE(eis_records.last().frequency, (QList<double>{50000} + five));
    const QList<QByteArray> asked = requests(*f.emu);
    QCOMPARE(asked.size(), 6);
    for (int k = 1; k <= 5; ++k)
        QCOMPARE(asked.at(k - 1), next_frequency_frame(freq_list, k));
    QCOMPARE(asked.at(5), make_command_frame(command_code::next_frequency));
    QCOMPARE(f.progress(), 100);
}

}  // namespace

void tst_custom_sweep::editor_list_is_swept()
{
    run_test::fixture f;
    QVERIFY(f.connect(run_test::at_once()));
    save_five_frequencies(f);
    QCOMPARE(custom_frequencies::read(), five);
    sweep_and_check(f);
    QVERIFY(f.dialogs.asked.isEmpty());
}

void tst_custom_sweep::list_lasts_across_restarts()
{
    run_test::fixture f;
    QVERIFY(f.connect(run_test::at_once()));
    save_five_frequencies(f);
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
    QVERIFY(!redraw_timer->isActive());
    QVERIFY(eis_records.isEmpty());
    QCOMPARE(f.emu->command_count(command_code::eis), 0);

    // The other distributions start as before.
    f.combo("freq_distribution")->setCurrentIndex(0);
    f.start(0);
    QVERIFY(f.start_button()->isChecked());
    QVERIFY(f.emu->wait_for_command(command_code::eis));
}

// /dev/zero is tried on the list's reader itself (tests/store/tst_file_guard),
// where a reader that runs on through it cannot take the window along.
void tst_custom_sweep::endless_list_is_no_list()
{
    run_test::fixture f;
    QVERIFY(f.connect(run_test::at_once()));
    ondv_test::fifo_trap fifo(custom_frequencies::path());
    QVERIFY(fifo.made());
    f.combo("freq_distribution")->setCurrentIndex(2);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^custom frequency list not read: .*custom\\.ondvfreq"));
    f.start(0);

    QCOMPARE(f.dialogs.asked.size(), 1);
    QCOMPARE(f.dialogs.asked[0].what, dialogs::kind::warning);
    QVERIFY(f.dialogs.asked[0].text.contains("Custom"));
    QVERIFY(!f.start_button()->isChecked());
    QCOMPARE(f.emu->command_count(command_code::eis), 0);
    QVERIFY2(!fifo.opened(), "the pipe was opened for reading");
}

QTEST_MAIN(tst_custom_sweep)
#include "tst_custom_sweep.moc"
