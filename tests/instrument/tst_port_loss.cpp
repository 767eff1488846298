#include "run_test_support.h"

#include <QMessageBox>
#include <QSignalSpy>

#include <ctime>

#include "run_scripts.h"

// The instrument's line goes dead under the program (the cable pulled, the
// instrument switched off): the emulator closes its side of the terminal.
// The program must close the port once, show the instrument as gone, end a
// run in progress with its points kept and autosaved, and not spin on the
// dead port.
class tst_port_loss : public QObject {
    Q_OBJECT
private slots:
    void dead_line_mid_run_data();
    void dead_line_mid_run();
    void dead_line_while_idle();
    void dead_line_told_in_a_real_message_box();
};

namespace {

double process_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU time the whole process (program and emulator thread) spends while the
// event loop runs for one second. An idle program needs a few milliseconds;
// a loop on a dead port takes all of a core, several times this bound.
constexpr double idle_cpu_bound = 0.25;

double cpu_over_one_second()
{
    const double before = process_cpu_seconds();
    QTest::qWait(1000);  // a measuring window, not a wait for a condition
    return process_cpu_seconds() - before;
}

int points_of_newest(int technique)
{
    if (technique == 0)
        return eis_records.isEmpty() ? 0 : int(eis_records.last().frequency.size());
    return cv_records.isEmpty() ? 0 : int(cv_records.last().current.size());
}

}  // namespace

void tst_port_loss::dead_line_mid_run_data()
{
    QTest::addColumn<int>("technique");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("kind");
    QTest::newRow("EIS") << 0 << int(reply_code::eis) << "eis";
    QTest::newRow("CV") << 1 << int(reply_code::cv) << "cv";
}

void tst_port_loss::dead_line_mid_run()
{
    QFETCH(int, technique);
    QFETCH(int, code);
    QFETCH(QString, kind);

    run_test::fixture f;
    vqx::emulator_options options;
    options.time_scale = 1.0;  // real time: the run is far from its end
    options.unplug = vqx::unplug_mode::hang_up;
    QVERIFY(f.connect(options));
    const auto log = vqx::install_run_scripts(*f.emu);
    f.start(technique);
    QVERIFY(log->wait_for(static_cast<unsigned char>(code), 3, 30000));
    QTRY_VERIFY(points_of_newest(technique) >= 3);

    QSignalSpy port_errors(session.serial_port, &QSerialPort::errorOccurred);
    f.emu->unplug();
    QTRY_VERIFY(!port_errors.isEmpty());
    // A user who sees the run still going presses Stop.
    if (f.start_button()->isEnabled() && f.start_button()->isChecked())
        f.start_button()->click();

    const double cpu = cpu_over_one_second();
    QVERIFY2(cpu < idle_cpu_bound, qPrintable(QString("%1 s of CPU time in one second").arg(cpu)));

    // The link is shown as lost and the run has ended.
    QVERIFY(!session.serial_port->isOpen());
    QVERIFY(!f.start_button()->isEnabled());
    QVERIFY(!f.start_button()->isChecked());
    QCOMPARE(f.combo("device_list")->itemText(0), QString("No device connected"));
    QCOMPARE(session.device_info, QStringList(4, QStringLiteral("Not connected")));
    QVERIFY(!session.run_timer->isActive());
    QVERIFY(!session.redraw_timer->isActive());

    // Its points stay in the tree and in the autosave copy.
    const int points = points_of_newest(technique);
    QVERIFY(points >= 3);
    QString date;
    QTreeWidgetItem* item = nullptr;
    QString suffix;
    if (technique == 0) {
        date = eis_records.last().date;
        item = eis_records.last().item;
    } else {
        date = cv_records.last().date;
        item = cv_records.last().item;
        suffix = QStringLiteral("_1");
    }
    QVERIFY(item && item->treeWidget());
    const QString autosaved = run_test::autosave_path(kind, date, suffix);
    const QStringList lines = run_test::file_lines(autosaved);
    QVERIFY2(!lines.isEmpty(), "no autosave copy");
    QVERIFY(lines.size() >= 4 + points);

    // The user is told once what was kept, and where.
    QTRY_COMPARE(f.dialogs.asked.size(), 1);
    QCOMPARE(f.dialogs.asked[0].what, dialogs::kind::critical);
    QCOMPARE(f.dialogs.asked[0].title, QStringLiteral("Error"));
    QCOMPARE(f.dialogs.asked[0].text,
             QStringLiteral("The connection to the instrument was lost during the run. The run stopped; %1 points "
                            "were kept and autosaved as %2.")
                 .arg(points)
                 .arg(QDir::toNativeSeparators(autosaved)));
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "check_usb_devices"));
    // A second box would be queued at once: the events run, nothing comes.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(f.dialogs.asked.size(), 1);
}

void tst_port_loss::dead_line_while_idle()
{
    run_test::fixture f;
    vqx::emulator_options options;
    options.unplug = vqx::unplug_mode::hang_up;
    QVERIFY(f.connect(options));

    QSignalSpy port_errors(session.serial_port, &QSerialPort::errorOccurred);
    f.emu->unplug();
    QTRY_VERIFY(!port_errors.isEmpty());
    QTRY_VERIFY(!session.serial_port->isOpen());
    QVERIFY(!f.start_button()->isEnabled());
    QVERIFY(!f.start_button()->isChecked());
    QCOMPARE(f.combo("device_list")->itemText(0), QString("No device connected"));
    const double cpu = cpu_over_one_second();
    QVERIFY2(cpu < idle_cpu_bound, qPrintable(QString("%1 s of CPU time in one second").arg(cpu)));
    // No run, so nothing to autosave and nothing to tell.
    QVERIFY(QDir(autosave_folder()).entryList(QDir::Files).isEmpty());
    QVERIFY(f.dialogs.asked.isEmpty());
}

void tst_port_loss::dead_line_told_in_a_real_message_box()
{
    run_test::fixture f;
    vqx::emulator_options options;
    options.time_scale = 1.0;
    options.unplug = vqx::unplug_mode::hang_up;
    QVERIFY(f.connect(options));
    const auto log = vqx::install_run_scripts(*f.emu);
    f.start(1);  // CV
    QVERIFY(log->wait_for(reply_code::cv, 3, 30000));
    QTRY_VERIFY(points_of_newest(1) >= 3);

    // The real box this time, closed by the user's Enter once it shows.
    dialogs::set_responder({});
    QStringList shown;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown.append(box->windowTitle() + QStringLiteral(": ") + box->text());
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    closer.start(20);
    f.emu->unplug();
    QTRY_COMPARE(shown.size(), 1);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    closer.stop();
    const int points = points_of_newest(1);
    const QString autosaved =
        run_test::autosave_path(QStringLiteral("cv"), cv_records.last().date, QStringLiteral("_1"));
    QCOMPARE(shown.at(0), QStringLiteral("Error: The connection to the instrument was lost during the run. The run "
                                         "stopped; %1 points were kept and autosaved as %2.")
                              .arg(points)
                              .arg(QDir::toNativeSeparators(autosaved)));
    QVERIFY(!f.start_button()->isChecked());
    QVERIFY(!run_test::file_lines(autosaved).isEmpty());
}

QTEST_MAIN(tst_port_loss)
#include "tst_port_loss.moc"
