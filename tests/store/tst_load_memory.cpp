// Loading experiment files that do not fit in the memory left: the load is
// refused with the reason, and what was loaded before stays as it was.
//
// Each case runs in a child process of this program under a lowered address
// space limit (RLIMIT_AS): the child loads the same file again and again
// until a load is refused, so the memory runs out at whatever step of the
// load (the reader's lists, the smoothed current, the curves' points, what
// the plots keep beside them) comes at the edge. A crash of the child fails
// the case.
//
// Under an address space limit every new thread costs its whole stack and,
// by default, an allocation arena of its own (64 MB reserved, not used).
// So that the limit measures what the program keeps rather than how many
// cores the machine has, the child runs with one arena and Qt's shared
// thread pool at two threads. (A thread Qt cannot start under such a limit
// leaves its image conversions waiting for ever.)

#include <QtTest>
#include <QtWidgets>

#include <cmath>
#include <cstdio>
#include <sys/resource.h>

#include "common/test_main.h"
#include "store/tree_fixture.h"
#include "widgets/dialogs.h"

namespace {

const char* const child_flag = "--load-until-refused";

// The address space this process holds now, in bytes (0 when unknown).
qint64 address_space()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// A file of `rows` rows of the technique, as the program writes it.
QByteArray file_text(const QString& technique, int rows)
{
    QByteArray text;
    if (technique == "eis") {
        text = "Ondravela VQX-Apex\nElectrochemical Impedance Spectroscopy\nDate,2025-03-01 14:05:09\ne\nbias,0\n"
               "amp,10\n\nFrequency,|Z| (Ohm),Angle (Degree),Z'(Ohm),-Z''(Ohm)\n";
        for (int k = 0; k < rows; ++k)
            text += QByteArray::number(1e5 / (1 + k), 'g', 6) + ",100.5," + QByteArray::number(-k % 90) + ",99.5,"
                    + QByteArray::number(k % 1000 + 0.5, 'g', 6) + '\n';
        return text;
    }
    const bool cv = technique == "cv";
    text = cv ? "Ondravela VQX-Core\nCyclic Voltammetry\nDate,2025-03-01 14:05:09\nc\nScan Rate (mV/s):,100\n\n"
                "Volt (mV),Current (mA)\n"
              : technique == "potentio"
                  ? "Ondravela VQX-Core\nPotentiometry\nDate,2025-03-01 14:05:09\np\nDuration,1\n\n"
                    "Time (s),Potential (mV),\n"
                  : "Ondravela VQX-Apex\nAmperometry\nDate,2025-03-01 14:05:09\na\nBias,100\n\nTime (s),Current (mA),\n";
    for (int k = 0; k < rows; ++k)
        text += QByteArray::number(k + 1) + ',' + QByteArray::number(cv ? std::sin(k * 1e-4) : k * 10.0, 'g', 6) + ','
                + QByteArray::number(0.0123 + (k % 13) * 1e-4, 'g', 6) + '\n';
    return text;
}

// The points every experiment of the tree holds, by its curves and records,
// as one line per experiment.
QStringList experiments_held()
{
    QStringList held;
    for (const eis_record& r : eis_records)
        held << QString("eis %1 %2 %3 %4").arg(r.frequency.size()).arg(r.neg_z_imag.size())
                    .arg(r.nyquist_curve->data()->size()).arg(r.phase_curve->data()->size());
    for (const cv_record& r : cv_records)
        held << QString("cv %1 %2 %3 %4").arg(r.potential.size()).arg(r.current.size()).arg(r.filtered.size())
                    .arg(r.curve->data()->size());
    for (const ampero_record& r : ampero_records)
        held << QString("ampero %1 %2 %3").arg(r.time.size()).arg(r.current.size()).arg(r.curve->data()->size());
    for (const potentio_record& r : potentio_records)
        held << QString("potentio %1 %2 %3 %4").arg(r.time.size()).arg(r.potential.size())
                    .arg(r.curve->data()->size()).arg(r.ampero_curve->data()->size());
    int items = 0;
    for (QTreeWidgetItem* branch : {eis_root_item, voltammetry_root_item, amperometry_root_item, potentiometry_root_item})
        items += branch->childCount();
    held << QString("items %1").arg(items);
    return held;
}

// The child: loads `path` by dropping it onto the window until a load is
// refused, within `budget` bytes of address space beyond what the window
// holds once shown. Prints what it saw, a line each, for the parent:
//   loaded <n>            loads that went through before the refusal
//   refused <message>     the text of the refusal (newlines as " | ")
//   kept                  the experiments loaded before are as they were
//   drawn                 the window was drawn again afterwards
int load_until_refused(int argc, char** argv)
{
    QApplication app(argc, argv);
    tree_test::no_instrument();
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const qint64 budget = QByteArray(argv[3]).toLongLong();

    QString refusal;
    dialogs::set_responder([&refusal](const dialogs::request& r) {
        if (r.what == dialogs::kind::critical)
            refusal = r.text;
        return dialogs::answer{QMessageBox::Ok, {}, {}};
    });
    MainWindow window;
    window.show();
    (void)window.grab();
    QCoreApplication::processEvents();

    const rlimit limit{rlim_t(address_space() + budget), rlim_t(address_space() + budget)};
    if (address_space() == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
        std::printf("no limit\n");
        return 0;
    }
    int loaded = 0;
    bool drawn = true;
    QStringList before;
    while (refusal.isEmpty() && loaded < 1000) {
        before = experiments_held();
        tree_test::drop_files(&window, {path});
        // A long file joins from the event loop, a slice at a time.
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        while (window.store_work_in_flight());
        if (refusal.isEmpty()) {
            ++loaded;
            drawn = !window.grab().isNull() && drawn;  // the new curves are drawn
        }
    }
    std::printf("loaded %d\n", loaded);
    std::printf("refused %s\n", qPrintable(QString(refusal).replace('\n', QStringLiteral(" | "))));
    if (experiments_held() == before)
        std::printf("kept\n");
    else
        std::printf("changed: %s -> %s\n", qPrintable(before.join(", ")), qPrintable(experiments_held().join(", ")));
    std::fflush(stdout);
    drawn = !window.grab().isNull() && drawn;
    std::printf(drawn ? "drawn\n" : "not drawn\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace

class tst_load_memory : public QObject {
    Q_OBJECT

private slots:
    void refused_with_the_reason_data()
    {
        QTest::addColumn<QString>("technique");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("budget_mb");
        QTest::addColumn<bool>("one_fits");  // whether one load of the file fits in the budget
        QTest::newRow("amperometry, loaded until full") << "ampero" << 400000 << 160 << true;
        QTest::newRow("CV, loaded until full") << "cv" << 300000 << 160 << true;
        QTest::newRow("EIS, loaded until full") << "eis" << 200000 << 160 << true;
        QTest::newRow("potentiometry, loaded until full") << "potentio" << 300000 << 160 << true;
        QTest::newRow("amperometry, larger than the memory") << "ampero" << 3000000 << 100 << false;
        QTest::newRow("CV, larger than the memory") << "cv" << 2000000 << 100 << false;
    }

    void refused_with_the_reason()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves more address space than any limit the test could set");
#endif
        QFETCH(QString, technique);
        QFETCH(int, rows);
        QFETCH(int, budget_mb);
        QFETCH(bool, one_fits);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(technique + ".ondv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(file_text(technique, rows)) > 0);
        file.close();

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    test_main::own_command({child_flag, path, QString::number(qint64(budget_mb) * 1024 * 1024)}));
        QVERIFY(child.waitForFinished(240000));
        const QStringList said = QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n');
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable("the child ended by signal or with an error after: " + said.join(" / ")));
        if (said.contains("no limit"))
            QSKIP("the address space limit could not be set here");

        const QString loaded = said.value(0);
        QVERIFY2(loaded.startsWith("loaded "), qPrintable(said.join(" / ")));
        QCOMPARE(loaded.mid(7).toInt() > 0, one_fits);
        QCOMPARE(said.value(1), "refused The experiment could not be loaded: | " + path
                                    + " | There is not enough memory to hold what it contains.");
        QCOMPARE(said.value(2), QStringLiteral("kept"));
        QCOMPARE(said.value(3), QStringLiteral("drawn"));
    }
};

namespace {

int run(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], child_flag) == 0)
        return load_until_refused(argc, argv);
    QApplication app(argc, argv);
    tst_load_memory test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace

ONDV_TEST_OWN_MAIN(tst_load_memory, run)

#include "tst_load_memory.moc"
