// Loading long experiment files in the window: the files are read piece by
// piece with a progress dialog that offers Cancel, the window keeps handling
// its events meanwhile (the load goes on in slices from the event loop), and
// Cancel leaves the tree, the records and the colour counters as they were.

#include <QtTest>
#include <QtWidgets>

#include <cmath>

#include "common/real_dialogs.h"
#include "instrument/frames.h"
#include "instrument/run_state.h"
#include "plots/plot_units.h"
#include "store/tree_fixture.h"
#include "widgets/dialogs.h"

namespace {

// An amperometry file of `rows` rows as the program writes it.
QByteArray ampero_text(int rows)
{
    QByteArray text = "Ondravela VQX-Apex\nAmperometry\nDate,2025-03-01 14:05:09\na\nBias,100\n\n"
                      "Time (s),Current (mA),\n";
    text.reserve(rows * 28);
    for (int k = 0; k < rows; ++k)
        text += QByteArray::number(k + 1) + ',' + QByteArray::number(k) + ','
                + QByteArray::number(std::exp(-k * 1e-6) * 0.0123 + (k % 13) * 1e-7, 'g', 6) + '\n';
    return text;
}

QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// `count` CV files of `rows` rows each, named cv0000.ondv, cv0001.ondv, ...
QStringList cv_files(const QTemporaryDir& dir, int count, int rows)
{
    QByteArray text = "Ondravela VQX-Core\nCyclic Voltammetry\nDate,2025-03-01 14:05:09\nname\n"
                      "Scan Rate (mV/s):,100\n\nVolt (mV),Current (mA)\n";
    for (int k = 0; k < rows; ++k)
        text += QByteArray::number(k + 1) + ',' + QByteArray::number(-0.5 + (k % 500) * 0.002, 'g', 6) + ','
                + QByteArray::number(std::sin(k * 0.01) * 0.05, 'g', 6) + '\n';
    QStringList paths;
    for (int f = 0; f < count; ++f)
        paths.append(write_file(dir, QStringLiteral("cv%1.ondv").arg(f, 4, 10, QChar(u'0')), text));
    return paths;
}

// Enough files that reading them alone takes many slices of a load (about
// 10 MB).
constexpr int many_files = 500;
constexpr int many_rows = 800;

QString file_name(int f)
{
    return QStringLiteral("cv%1").arg(f, 4, 10, QChar(u'0'));
}

// The names the voltammetry branch shows, in order.
QStringList voltammetry_names()
{
    QStringList names;
    for (int c = 0; c < voltammetry_root_item->childCount(); ++c)
        names.append(voltammetry_root_item->child(c)->text(0));
    return names;
}

// Rows enough for a file of several pieces of a load (about 6 MB).
constexpr int long_rows = 250000;

// What a load may change: the experiments of every branch, the records, the
// colour counters and which branches show.
struct tree_state {
    QStringList items;
    QList<qsizetype> records;
    QList<int> counters;
    QList<bool> hidden;

    static tree_state of(QTreeWidget* tree)
    {
        tree_state s;
        for (int b = 0; b < tree->topLevelItemCount(); ++b) {
            QTreeWidgetItem* branch = tree->topLevelItem(b);
            s.hidden.append(branch->isHidden());
            for (int c = 0; c < branch->childCount(); ++c)
                s.items.append(branch->text(0) + '/' + branch->child(c)->text(0));
        }
        s.records = {eis_records.size(), cv_records.size(), dpv_records.size(), ampero_records.size(),
                     potentio_records.size()};
        s.counters = {eis_curve_count, cv_curve_count, dpv_curve_count, ampero_curve_count, potentio_curve_count};
        return s;
    }
    bool operator==(const tree_state&) const = default;
};

// The progress requests among those a script was asked.
QList<dialogs::request> progress_requests(const QList<dialogs::request>& asked)
{
    QList<dialogs::request> out;
    for (const dialogs::request& r : asked)
        if (r.what == dialogs::kind::progress)
            out.append(r);
    return out;
}

}  // namespace

// When a progress request is answered with Cancel.
enum class cancel_when { first_request, in_second_file, all_read, never };

class tst_long_load : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { tree_test::no_instrument(); }
    void cleanup() { dialogs::set_progress_delay(-1); }

    void cancel_leaves_the_tree_data()
    {
        QTest::addColumn<bool>("import");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("when");
        const auto w = [](cancel_when c) { return static_cast<int>(c); };
        QTest::newRow("Import, Cancel at the first piece") << true << 1 << w(cancel_when::first_request);
        QTest::newRow("Import, Cancel once the file is read") << true << 1 << w(cancel_when::all_read);
        QTest::newRow("drop, Cancel at the first piece") << false << 1 << w(cancel_when::first_request);
        QTest::newRow("drop of three files, Cancel in the second") << false << 3 << w(cancel_when::in_second_file);
        QTest::newRow("drop of three files, Cancel once all are read") << false << 3 << w(cancel_when::all_read);
    }

    // Cancel, whenever it comes, leaves the tree, the records and the colour
    // counters as they were, with the experiments loaded before; loading
    // the same files without Cancel then loads them whole. The progress
    // requests count up to the files' whole size.
    void cancel_leaves_the_tree()
    {
        QFETCH(bool, import);
        QFETCH(int, files);
        QFETCH(int, when);
        tree_test::window_fixture f;
        f.load("before.ondv", tree_test::cv_file());
        f.load("before.ondv", tree_test::ampero_file());
        QCOMPARE(ampero_records.size(), 1);
        const tree_state before = tree_state::of(f.tree());

        QStringList paths;
        qint64 first_size = 0;
        qint64 total = 0;
        for (int i = 0; i < files; ++i) {
            const QByteArray text = ampero_text(long_rows);
            paths.append(write_file(f.dir, QString("long%1.ondv").arg(i), text));
            if (i == 0)
                first_size = text.size();
            total += text.size();
        }
        dialogs::set_progress_delay(0);

        auto load = [&](cancel_when cancel) {
            QList<dialogs::request> asked;
            dialogs::set_responder([&](const dialogs::request& r) {
                asked.append(r);
                dialogs::answer a;
                if (r.what == dialogs::kind::open_file) {
                    a.paths = paths;
                } else if (r.what == dialogs::kind::progress) {
                    const double done = r.values.value(0);
                    const bool now = (cancel == cancel_when::first_request)
                                     || (cancel == cancel_when::in_second_file && done > first_size
                                         && done < 2 * first_size)
                                     || (cancel == cancel_when::all_read && done == total);
                    if (now)
                        a.button = QMessageBox::Cancel;
                }
                return a;
            });
            if (import)
                tree_test::widget<QPushButton>(f.window.get(), "button_import")->click();
            else
                tree_test::drop_files(f.window.get(), paths);
            // Checked by the caller: what the load left.
            static_cast<void>(QTest::qWaitFor([&] { return !f.window->store_work_in_flight(); }, 60000));
            return asked;
        };

        const QList<dialogs::request> asked = progress_requests(load(static_cast<cancel_when>(when)));
        QVERIFY(!asked.isEmpty());
        QCOMPARE(asked.first().title, QString("Loading"));
        QCOMPARE(asked.first().values.value(1), double(total));
        QVERIFY(tree_state::of(f.tree()) == before);
        QCOMPARE(ampero_records.size(), 1);

        const QList<dialogs::request> whole = progress_requests(load(cancel_when::never));
        QVERIFY(whole.size() >= 2);
        for (qsizetype i = 1; i < whole.size(); ++i)
            QVERIFY(whole[i].values.value(0) >= whole[i - 1].values.value(0));
        QCOMPARE(whole.last().values.value(0), double(total));
        QCOMPARE(ampero_records.size(), 1 + files);
        for (int i = 0; i < files; ++i) {
            QCOMPARE(ampero_records[1 + i].current.size(), long_rows);
            QCOMPARE(ampero_records[1 + i].name, QString("long%1").arg(i));
            QCOMPARE(ampero_records[1 + i].curve->dataCount(), long_rows);
        }
        QCOMPARE(ampero_curve_count, before.counters[3] + files);
    }

    // While a long file is read the window's events are handled (timers
    // fire, so the window repaints too), before any dialog shows.
    void window_handles_events_while_reading()
    {
        tree_test::window_fixture f;
        const QString path = write_file(f.dir, "long.ondv", ampero_text(long_rows));
        bool reading = false;
        int ticks_while_reading = 0;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (reading)
                ++ticks_while_reading;
        });
        timer.start();
        reading = true;
        QVERIFY(tree_test::drop_files(f.window.get(), {path}));
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->store_work_in_flight(), 60000);
        reading = false;
        QVERIFY(ticks_while_reading > 0);
        QCOMPARE(ampero_records.size(), 1);
        QVERIFY(progress_requests(f.script.asked).isEmpty());  // no test asked for it: no request
    }

    // Through the real Import button, the real file dialog and the real
    // progress dialog: Escape in the progress dialog cancels the load.
    void real_progress_dialog_cancels()
    {
        std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTemporaryDir dir;
        // Long enough that reading it outlasts the few milliseconds in which
        // the dialog is answered.
        const QString path = write_file(dir, "long.ondv", ampero_text(4 * long_rows));
        const tree_state before = tree_state::of(ondv_test::child<QTreeWidget>(window.get(), "treeWidget"));
        dialogs::set_progress_delay(0);
        ondv_test::modal_answerer answerer({ondv_test::ok_step(path), ondv_test::escape_step()});
        ondv_test::child<QPushButton>(window.get(), "button_import")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->store_work_in_flight(), 60000);
        QCOMPARE(answerer.titles(), (QStringList{"Open File", "Loading"}));
        QCOMPARE(answerer.kinds(), (QStringList{"QFileDialog", "QProgressDialog"}));
        QVERIFY(tree_state::of(ondv_test::child<QTreeWidget>(window.get(), "treeWidget")) == before);
        QVERIFY(ampero_records.isEmpty());
        window.reset();
        reset_working_state();
    }

    // ---- many files: the load goes on while the window answers ------------

    // A drop of many files returns at once; the experiments join from the
    // event loop, in the order of the files, while the window handles its
    // events, and the voltammetry tab shows them at the end.
    void drop_of_many_files_goes_on_in_slices()
    {
        tree_test::window_fixture f;
        const QStringList paths = cv_files(f.dir, many_files, many_rows);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();

        QVERIFY(tree_test::drop_files(f.window.get(), paths));
        QVERIFY(f.window->store_work_in_flight());
        QVERIFY(cv_records.size() < many_files);
        const int ticks_at_drop = ticks;
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->store_work_in_flight(), 120000);
        QVERIFY(ticks > ticks_at_drop);
        QCOMPARE(cv_records.size(), many_files);
        for (int i = 0; i < many_files; ++i) {
            QCOMPARE(cv_records[i].name, file_name(i));
            QCOMPARE(cv_records[i].curve->dataCount(), many_rows);
        }
        QCOMPARE(cv_curve_count, many_files);
        QCOMPARE(tree_test::widget<QTabWidget>(f.window.get(), "plot_tab")->currentIndex(), 1);
    }

    // Experiments renamed or removed while a load goes on: the load goes on
    // with what the tree holds then, and every name in the branch stays its
    // own.
    void tree_changed_during_a_load()
    {
        tree_test::window_fixture f;
        f.load("before.ondv", tree_test::cv_file());
        QCOMPARE(cv_records.size(), 1);
        const QStringList paths = cv_files(f.dir, many_files, many_rows);
        // Five experiments go once the tenth file has joined.
        int joined = 0;
        QObject::connect(f.tree()->model(), &QAbstractItemModel::rowsInserted, f.window.get(),
                         [&](const QModelIndex& parent, int, int) {
                             if (parent.isValid() && ++joined == 10)
                                 QTimer::singleShot(0, f.window.get(), [&] {
                                     f.tree()->clearSelection();
                                     for (int i = 1; i <= 5; ++i)
                                         cv_records[i].item->setSelected(true);
                                     QMetaObject::invokeMethod(f.window.get(), "on_remove_exp_clicked",
                                                               Qt::DirectConnection);
                                 });
                         });
        QVERIFY(tree_test::drop_files(f.window.get(), paths));
        QVERIFY(f.window->store_work_in_flight());
        // The name the last file will ask for is taken before it joins.
        cv_records[0].item->setText(0, file_name(many_files - 1));
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->store_work_in_flight(), 120000);

        QCOMPARE(cv_records.size(), 1 + many_files - 5);
        const QStringList names = voltammetry_names();
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        QCOMPARE(cv_records.last().name, file_name(many_files - 1) + QStringLiteral("_1"));
        QCOMPARE(cv_records.last().item->text(0), cv_records.last().name);
        QCOMPARE(cv_records[1].name, file_name(5));
    }

    void run_started_during_a_load_ends_it_data()
    {
        QTest::addColumn<bool>("while_reading");
        QTest::newRow("while the files are read") << true;
        QTest::newRow("while they join") << false;
    }

    // A run that begins while files are loaded ends the load: nothing joins
    // the lists after it, so the run's experiment stays the newest; files
    // still being read join not at all.
    void run_started_during_a_load_ends_it()
    {
        QFETCH(bool, while_reading);
        tree_test::window_fixture f;
        const QStringList paths = cv_files(f.dir, many_files, many_rows);
        auto* start = tree_test::widget<QPushButton>(f.window.get(), "button_start");
        const auto start_run = [&] {
            {
                const QSignalBlocker block(start);
                start->setEnabled(true);
                start->setChecked(true);
            }
            session.instrument_link.start_run(make_command_frame(command_code::cv), {}, 0.0, link_clock_ms());
            cv_records.append(cv_record{});  // the run's own experiment
            cv_records.last().name = QStringLiteral("Experiment");
        };
        if (!while_reading)
            QObject::connect(f.tree()->model(), &QAbstractItemModel::rowsInserted, f.window.get(),
                             [&, joined = 0](const QModelIndex& parent, int, int) mutable {
                                 if (parent.isValid() && ++joined == 10)
                                     QTimer::singleShot(0, f.window.get(), start_run);
                             });
        QVERIFY(tree_test::drop_files(f.window.get(), paths));
        QVERIFY(f.window->store_work_in_flight());
        if (while_reading)
            start_run();
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->store_work_in_flight(), 120000);
        QCOMPARE(cv_records.last().name, QStringLiteral("Experiment"));
        if (while_reading)
            QCOMPARE(cv_records.size(), 1);
        {
            const QSignalBlocker block(start);
            start->setChecked(false);
        }
        session.instrument_link.end_run();
    }

    void loaded_curves_first_drawn_centred_data()
    {
        QTest::addColumn<int>("rows");  // 0: a short file of the technique
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QByteArray>("plot_name");
        QTest::addColumn<int>("x_box");
        QTest::addColumn<int>("y_box");
        using plots::unit_box;
        QTest::newRow("long amperometry, read in slices")
            << long_rows << QString() << int(plot_tabs::amperometry) << QByteArray("plot_ampero")
            << int(unit_box::ampero_x) << int(unit_box::ampero_y);
        QTest::newRow("short amperometry") << 0 << tree_test::ampero_file() << int(plot_tabs::amperometry)
                                           << QByteArray("plot_ampero") << int(unit_box::ampero_x)
                                           << int(unit_box::ampero_y);
        QTest::newRow("CV") << 0 << tree_test::cv_file() << int(plot_tabs::voltammetry) << QByteArray("plot_volt")
                            << int(unit_box::volta_x) << int(unit_box::volta_y);
        QTest::newRow("potentiometry") << 0 << tree_test::potentio_file() << int(plot_tabs::potentiometry)
                                       << QByteArray("plot_potentio") << int(unit_box::potentio_x)
                                       << int(unit_box::potentio_y);
    }

    // Experiments loaded while another tab shows: their tab comes forward
    // with their curves already centred in its first drawing (a long run
    // drawn first at the old ranges keeps the window busy with millions of
    // points far outside them), in the units its boxes show and with the
    // axes labelled in those units.
    void loaded_curves_first_drawn_centred()
    {
        QFETCH(int, rows);
        QFETCH(QString, text);
        QFETCH(int, tab);
        QFETCH(QByteArray, plot_name);
        QFETCH(int, x_box);
        QFETCH(int, y_box);
        tree_test::window_fixture f;
        f.window->show();
        auto* tabs = tree_test::widget<QTabWidget>(f.window.get(), "plot_tab");
        tabs->setCurrentIndex(plot_tabs::eis);
        const char* box_names[] = {"nyquist_x_unit", "nyquist_y_unit", "bode_x_unit", "bode_y_unit",
                                   "volta_x_unit",   "volta_y_unit",   "ampero_x_unit", "ampero_y_unit",
                                   "potentio_x_unit", "potentio_y_unit"};
        auto* x_unit = tree_test::widget<QComboBox>(f.window.get(), box_names[x_box]);
        auto* y_unit = tree_test::widget<QComboBox>(f.window.get(), box_names[y_box]);
        // Units other than those the boxes start with.
        x_unit->setCurrentIndex((x_unit->currentIndex() + 1) % x_unit->count());
        y_unit->setCurrentIndex((y_unit->currentIndex() + 1) % y_unit->count());
        QCustomPlot* plot = f.plot(plot_name.constData());
        QList<QCPRange> first;  // the x and y ranges of the first drawing with the curves
        QObject::connect(plot, &QCustomPlot::afterReplot, plot, [&] {
            if (first.isEmpty() && plot->isVisible() && plot->plottableCount() > 0)
                first = {plot->xAxis->range(), plot->yAxis->range()};
        });
        const QString path = rows > 0 ? write_file(f.dir, "long.ondv", ampero_text(rows))
                                      : write_file(f.dir, "short.ondv", text.toUtf8());
        QVERIFY(tree_test::drop_files(f.window.get(), {path}));
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->store_work_in_flight(), 120000);
        QCOMPARE(tabs->currentIndex(), tab);
        QTRY_VERIFY(!first.isEmpty());
        QCOMPARE(first.at(0), plot->xAxis->range());
        QCOMPARE(first.at(1), plot->yAxis->range());
        const auto x = static_cast<plots::unit_box>(x_box);
        const auto y = static_cast<plots::unit_box>(y_box);
        QCOMPARE(plot->xAxis->label(), plots::axis_label(x, x_unit->currentText()));
        QCOMPARE(plot->yAxis->label(), plots::axis_label(y, y_unit->currentText()));
        QCPCurve* curve = nullptr;
        QList<double> keys, values;
        if (tab == plot_tabs::amperometry) {
            curve = ampero_records.first().curve;
            keys = ampero_records.first().time;
            values = ampero_records.first().current;
        } else if (tab == plot_tabs::voltammetry) {
            curve = cv_records.first().curve;
            keys = cv_records.first().potential;
            values = cv_records.first().filtered;
        } else {
            curve = potentio_records.first().curve;
            keys = potentio_records.first().time;
            values = potentio_records.first().potential;
        }
        QVERIFY(curve);
        QCOMPARE(curve->parentPlot(), plot);
        QVERIFY(curve->dataCount() >= 3);
        const QCPCurveData& last = *(curve->data()->constEnd() - 1);
        QCOMPARE(last.key, plots::shown_value(x, x_unit->currentIndex(), keys.last()));
        QCOMPARE(last.value, plots::shown_value(y, y_unit->currentIndex(), values.last()));
    }

    // A second drop while a load goes on follows it: both load whole, in
    // the order they were dropped.
    void drop_during_a_load_follows_it()
    {
        tree_test::window_fixture f;
        const QStringList paths = cv_files(f.dir, many_files, many_rows);
        QVERIFY(tree_test::drop_files(f.window.get(), paths));
        QVERIFY(f.window->store_work_in_flight());
        const QString later = write_file(f.dir, "later.ondv", tree_test::cv_file().toUtf8());
        QVERIFY(tree_test::drop_files(f.window.get(), {later}));
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->store_work_in_flight(), 120000);
        QCOMPARE(cv_records.size(), many_files + 1);
        QCOMPARE(cv_records.last().name, QStringLiteral("later"));
    }

    // A close while files are loaded waits for them: the window stays until
    // every experiment has joined, then closes.
    void close_waits_for_the_load()
    {
        tree_test::window_fixture f;
        f.window->show();
        const QStringList paths = cv_files(f.dir, many_files, many_rows);
        QVERIFY(tree_test::drop_files(f.window.get(), paths));
        QVERIFY(f.window->store_work_in_flight());
        QVERIFY(!f.window->close());
        QVERIFY(f.window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->isVisible(), 120000);
        QCOMPARE(cv_records.size(), many_files);
    }

    // A window that goes while files are loaded takes the load with it,
    // without a crash.
    void window_gone_during_a_load()
    {
        tree_test::window_fixture f;
        const QStringList paths = cv_files(f.dir, many_files, many_rows);
        QVERIFY(tree_test::drop_files(f.window.get(), paths));
        QTRY_VERIFY_WITH_TIMEOUT(cv_records.size() > 10, 120000);
        f.window.reset();
        QVERIFY(cv_records.isEmpty());
    }
};

QTEST_MAIN(tst_long_load)
#include "tst_long_load.moc"
