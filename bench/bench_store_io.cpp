// The experiment store's files in the main window, at sizes a long day in
// the laboratory reaches, timed to what the user sees, each with the
// longest time the main thread's event loop stayed away meanwhile (the
// longest the window could not answer a click or repaint):
//
// - Stop at the end of a 10^6-point amperometry run: the main thread's time
//   in the stop (user's Stop and the instrument's end-of-run frame), and its
//   longest block until the autosave copy is written and handed back,
//   beside the reference of writing the same autosave text the plain way (a
//   QTextStream per number, one write) on the main thread. The autosave
//   file is compared with that text (all but its date line).
// - One drop of 1000 CV files of 1000 rows: until the voltammetry plot is
//   painted with all of them, and the time per file of the first 100 and of
//   the last 100 (with the drop's closing work), beside the reference of
//   reading and building the same 1000 records without the window.
// - The Excel export of a 10^6-row amperometry experiment: until the
//   workbook is written, beside the reference of the same cells written
//   straight through libxlsxwriter, and the export's peak memory above what
//   the program held before it, at 10^5 and 10^6 rows.
// - Loading one long amperometry run of 10^7 points (about 300 MB, written
//   by the program's own writer) by a drop: until its curve is painted,
//   beside the reference of reading the same file whole, splitting its
//   lines and converting its numbers with std::from_chars; and the peak
//   memory the load adds, beside the file's size.
//
// Each figure is printed beside its budget and its reference (median of
// several rounds). Run it on a display with a window manager (Xvfb and
// openbox) to see the window's own painting; offscreen it paints too.
//
//   bench_store_io [stop] [load] [excel] [long] [--rounds N] [--files F]
//                  [--points P]
//   (default: all, N = 7, F = 1000, P = 10^7; a larger F makes a term that
//   grows with the experiments already loaded stand out; the long load runs
//   at most 5 rounds and needs about 1 GB of memory and P * 30 bytes of
//   free space in the temporary folder)

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <time.h>
#include <xlsxwriter.h>

#include "app/form_pages.h"
#include "app/mainwindow.h"
#include "app/working_state.h"
#include "bench_support.h"
#include "instrument/port_rule.h"
#include "setup/settings_file.h"
#include "store/autosave.h"
#include "store/background_writer.h"
#include "store/experiment_file.h"
#include "store/experiment_reader.h"
#include "store/run_kinds.h"
#include "store/store_state.h"
#include "widgets/dialogs.h"

namespace {

void print_figure(const char* what, double figure, const char* unit, double budget, const char* reference_what,
                  double reference)
{
    std::printf("  %-44s %9.1f %s   budget %7.1f %s %-6s   reference (%s) %9.1f %s   ratio %6.2f\n", what, figure,
                unit, budget, unit, figure <= budget ? "met" : "MISSED", reference_what, reference, unit,
                reference > 0 ? figure / reference : 0.0);
    std::fflush(stdout);
}

// ---- stop -------------------------------------------------------------------

// The autosave text as the plain way writes it: a QTextStream, one number at
// a time, with the stream's default C-locale notation.
QByteArray plain_autosave_text(const ampero_record& r, const QString& item_text, const QString& date)
{
    QString text;
    QTextStream out(&text);
    out << "Ondravela VQX-Core\nAmperometry\nDate," << date << '\n' << item_text << '\n';
    out << "Bias," << r.bias << "\n\nTime (s),Current (mA),\n";
    const qsizetype n = std::min(r.time.size(), r.current.size());
    for (qsizetype k = 0; k < n; ++k)
        out << (k + 1) << ',' << r.time.at(k) << ',' << r.current.at(k) << '\n';
    out.flush();
    return text.toUtf8();
}

QByteArray without_date_line(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    if (lines.size() > 2)
        lines.removeAt(2);
    return lines.join('\n');
}

QStringList autosave_files()
{
    return QDir(autosave_folder()).entryList({QStringLiteral("ampero_*")}, QDir::Files);
}

void fill_run(ampero_record& r, int points)
{
    QList<double> time, current;
    time.reserve(points);
    current.reserve(points);
    for (int i = 0; i < points; ++i) {
        // Times in whole ms as the run counts them, currents as the
        // instrument's single-precision values.
        time.append(i);
        current.append(static_cast<double>(static_cast<float>(std::exp(-i * 1e-6) * 0.0123 + (i % 13) * 1e-7)));
    }
    r.time = time;
    r.current = current;
    if (r.curve)
        r.curve->setData(QVector<double>(time.begin(), time.end()), QVector<double>(current.begin(), current.end()));
}

void bench_stop(int rounds)
{
    constexpr int points = 1000000;
    std::printf("Stop at the end of a %d-point amperometry run (%d rounds)\n", points, rounds);
    MainWindow window;
    window.resize(1650, 940);
    window.show();
    auto* start = window.findChild<QPushButton*>(QStringLiteral("button_start"));
    window.findChild<QComboBox*>(QStringLiteral("protocol_box"))->setCurrentIndex(protocol_pages::ampero);

    auto* plot = window.findChild<QCustomPlot*>(QStringLiteral("plot_ampero"));
    std::vector<double> user_stop, instrument_end, reference, background, stop_cpu;
    std::vector<double> painted[2], blocked[2];  // by the user's Stop, by the end-of-run frame
    bool identical = true;
    for (int round = 0; round < rounds; ++round) {
        for (bool by_user : {true, false}) {
            QDir(autosave_folder()).removeRecursively();
            start->setEnabled(true);
            start->click();
            session.run_timer->stop();
            session.redraw_timer->stop();
            ampero_record& r = ampero_records.last();
            fill_run(r, points);
            session.last_frame_kind = run_kinds::ampero;  // as its data frames would have left it
            // The run's curve drawn as the redraw timer left it.
            plot->replot();
            run_until([] { return false; }, 50);
            // What the user sees: the Start button back at its start icon
            // after a Stop; the plot centred once more after the end-of-run
            // frame.
            paint_watch watch(by_user ? static_cast<QWidget*>(start) : plot);
            block_meter meter;
            meter.start();
            const double t0 = bench_clock_ms();
            QElapsedTimer t;
            t.start();
            const double cpu0 = thread_cpu_ms();
            if (by_user)
                start->click();
            else
                QMetaObject::invokeMethod(&window, "processStopCommand", Qt::DirectConnection);
            const double main_ms = t.nsecsElapsed() / 1e6;
            if (by_user)
                stop_cpu.push_back(thread_cpu_ms() - cpu0);
            (by_user ? user_stop : instrument_end).push_back(main_ms);
            // The file is complete once it has its name.
            if (!run_until([] { return !autosave_files().isEmpty(); }, 60000)) {
                std::printf("  no autosave file appeared\n");
                identical = false;
                continue;
            }
            background.push_back(t.nsecsElapsed() / 1e6);
            watch.wait_painted_after(t0, 10000);
            // The writer hands its outcome back too before the meter stops.
            run_until([] { return !file_writer || !file_writer->busy(); }, 60000);
            painted[by_user ? 0 : 1].push_back(watch.first_painted_after(t0) - t0);
            blocked[by_user ? 0 : 1].push_back(meter.longest_ms());
            meter.stop();
            QFile written(autosave_folder() + u'/' + autosave_files().first());
            written.open(QIODevice::ReadOnly);
            const ampero_record& done = ampero_records.last();
            identical = identical
                        && without_date_line(written.readAll())
                               == without_date_line(plain_autosave_text(done, done.item->text(0), QString()));
            // Keep the memory flat: this run's lists are no longer needed.
            ampero_records.last().time.clear();
            ampero_records.last().current.clear();
        }
        // Reference: the same text formatted the plain way and written in one go.
        ampero_record copy = ampero_records.last();
        fill_run(copy, points);
        copy.curve = nullptr;
        QTemporaryDir dir;
        QElapsedTimer t;
        t.start();
        QSaveFile out(dir.filePath(QStringLiteral("plain.ondv")));
        out.open(QIODevice::WriteOnly | QIODevice::Text);
        out.write(plain_autosave_text(copy, QStringLiteral("Experiment"), QStringLiteral("2025-03-01 14:05:09")));
        out.commit();
        reference.push_back(t.nsecsElapsed() / 1e6);
    }
    const double ref = median(reference);
    print_figure("user's Stop, main thread", median(user_stop), "ms", 100, "plain write", ref);
    print_figure("end-of-run frame, main thread (with centring)", median(instrument_end), "ms", 100, "plain write",
                 ref);
    print_figure("user's Stop, longest block until written", median(blocked[0]), "ms", 100, "plain write", ref);
    print_figure("end-of-run frame, longest block until written", median(blocked[1]), "ms", 100, "plain write", ref);
    std::printf("  painted after: user's Stop %.1f ms (the button), end-of-run frame %.1f ms (the plot)\n",
                median(painted[0]), median(painted[1]));
    std::printf("  user's Stop, main-thread CPU time %.1f ms\n", median(stop_cpu));
    std::printf("  until the autosave file is complete: %.1f ms (median; off the main thread where it is below the "
                "main-thread figure)\n",
                median(background));
    std::printf("  autosave file identical to the QTextStream text (date line aside): %s\n",
                identical ? "yes" : "NO");
}

// ---- load -------------------------------------------------------------------

QStringList make_cv_files(const QString& folder, int files, int rows)
{
    QStringList paths;
    for (int f = 0; f < files; ++f) {
        QByteArray text = "Ondravela VQX-Core\nCyclic Voltammetry\nDate,2025-03-01 14:05:09\nname\n"
                          "Scan Rate (mV/s):,100\n\nVolt (mV),Current (mA)\n";
        for (int k = 0; k < rows; ++k) {
            const double e = -0.5 + (k % 500) * 0.002;
            const double i = std::sin(k * 0.01 + f) * 0.05;
            text += QByteArray::number(k + 1) + ',' + QByteArray::number(e, 'g', 6) + ','
                    + QByteArray::number(i, 'g', 6) + '\n';
        }
        const QString path = folder + QStringLiteral("/cv%1.ondv").arg(f, 4, 10, QChar(u'0'));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        paths.append(path);
    }
    return paths;
}

void drop(QWidget* window, const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls.append(QUrl::fromLocalFile(p));
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

// Runs the event loop until the window's store work (a load, an export) has
// ended; false when it had not after `timeout_ms`.
bool wait_for_store_work(const MainWindow& window, int timeout_ms = 300000)
{
    return run_until([&window] { return !window.store_work_in_flight(); }, timeout_ms);
}

// Drops the files and waits until they have joined.
void drop_and_wait(MainWindow* window, const QStringList& paths)
{
    drop(window, paths);
    wait_for_store_work(*window);
}

// When the user sees what a plot shows last: its first paint after its last
// replot, once no replot has come for a while (the settling is not counted:
// the paint's own time is). The plot must have been replotted after
// `since_ms`.
double painted_result(const paint_watch& watch, const double& last_replot, double since_ms)
{
    run_until([&] { return last_replot > since_ms && watch.first_painted_after(last_replot) > 0
                           && bench_clock_ms() - last_replot > 300; },
              120000);
    return watch.first_painted_after(last_replot);
}

// Closing the main window with all it holds, as the user's close and the end
// of the program do: the close event, then the window and its plots go.
double close_window(std::unique_ptr<MainWindow> window)
{
    QCoreApplication::processEvents();  // the replots the drop asked for
    QElapsedTimer t;
    t.start();
    window->close();
    window.reset();
    return t.nsecsElapsed() / 1e6;
}

void bench_load(int rounds, int files)
{
    constexpr int rows = 1000;
    QTemporaryDir dir;
    const QStringList paths = make_cv_files(dir.path(), files, rows);
    std::printf("One drop of %d CV files of %d rows (%d rounds)\n", files, rows, rounds);

    std::vector<double> total, handler, painted, blocked, first, last, closing, close_all, reference;
    for (int round = 0; round < rounds; ++round) {
        {
            auto window_owner = std::make_unique<MainWindow>();
            MainWindow& window = *window_owner;
            window.resize(1650, 940);
            window.show();
            run_until([] { return false; }, 200);  // the first paint
            auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
            auto* plot = window.findChild<QCustomPlot*>(QStringLiteral("plot_volt"));
            // Each file's experiment item enters the tree as it joins: its
            // moment marks the file.
            std::vector<qint64> marks;
            QElapsedTimer clock;
            QObject::connect(tree->model(), &QAbstractItemModel::rowsInserted,
                             [&](const QModelIndex& parent, int, int) {
                                 if (parent.isValid())
                                     marks.push_back(clock.nsecsElapsed());
                             });
            double last_replot = -1;
            QObject::connect(plot, &QCustomPlot::afterReplot, [&last_replot] { last_replot = bench_clock_ms(); });
            paint_watch watch(plot);
            block_meter meter;
            meter.start();
            const double t0 = bench_clock_ms();
            clock.start();
            drop(&window, paths);
            handler.push_back(clock.nsecsElapsed() / 1e6);
            if (!wait_for_store_work(window))
                std::printf("  the drop did not end\n");
            const qint64 end = clock.nsecsElapsed();
            const double shown = painted_result(watch, last_replot, t0);
            blocked.push_back(meter.longest_ms());
            meter.stop();
            if (marks.size() != static_cast<size_t>(files)) {
                std::printf("  %zu of %d files loaded\n", marks.size(), files);
                return;
            }
            total.push_back(end / 1e6);
            painted.push_back(shown - t0);
            first.push_back(marks[99] / 1e6 / 100);
            last.push_back((marks[files - 1] - marks[files - 101]) / 1e6 / 100);
            closing.push_back((end - marks[files - 1]) / 1e6);
            close_all.push_back(close_window(std::move(window_owner)));
        }
        reset_working_state();

        QElapsedTimer t;
        t.start();
        qsizetype loaded = 0;
        for (const QString& p : paths)
            loaded += read_experiment_record(p, nullptr).index() != 0;
        reference.push_back(t.nsecsElapsed() / 1e6);
        if (loaded != files)
            std::printf("  reference read %lld files\n", static_cast<long long>(loaded));
    }
    const double ref = median(reference);
    print_figure("drop until the plot is painted", median(painted), "ms", 1500, "files read alone", ref);
    print_figure("longest main-thread block of the drop", median(blocked), "ms", 100, "files read alone", ref);
    std::printf("  the drop handler returned after %.1f ms; every file had joined after %.1f ms\n", median(handler),
                median(total));
    std::printf("  per file: first 100 %.2f ms, last 100 %.2f ms, ratio %.2f (budget <= 1: linear); read alone "
                "%.2f ms\n",
                median(first), median(last), median(last) / median(first), ref / files);
    std::printf("  the drop's closing work (unit pass and centring, once): %.1f ms\n", median(closing));

    // The close with a tenth of the curves and with none, in as many rounds:
    // what the curves add to a close that grows linearly is, with all of
    // them, ten times what a tenth of them adds.
    std::vector<double> close_tenth, close_empty;
    const QStringList tenth = paths.mid(0, files / 10);
    for (int round = 0; round < std::max(rounds, 5); ++round) {
        for (const QStringList* dropped : {&tenth, static_cast<const QStringList*>(nullptr)}) {
            auto window = std::make_unique<MainWindow>();
            window->resize(1650, 940);
            window->show();
            if (dropped)
                drop_and_wait(window.get(), *dropped);
            (dropped ? close_tenth : close_empty).push_back(close_window(std::move(window)));
            reset_working_state();
        }
    }
    const double empty = median(close_empty);
    const double linear = 10 * median(close_tenth);
    char what[64];
    std::snprintf(what, sizeof what, "close with %d curves", files);
    char reference_what[64];
    std::snprintf(reference_what, sizeof reference_what, "10 x close with %d", files / 10);
    print_figure(what, median(close_all), "ms", linear, reference_what, linear);
    // Above the close of an empty window: the part the curves bring, per
    // curve (the same at both counts when the close grows linearly; what is
    // left of a difference is the freeing of their memory).
    std::printf("  close with %d curves %.1f ms, with none %.1f ms; per curve above none: %d curves %.1f us, %d "
                "curves %.1f us\n",
                files / 10, median(close_tenth), empty, files / 10,
                (median(close_tenth) - empty) * 1000 / (files / 10), files, (median(close_all) - empty) * 1000 / files);
}

// ---- Excel --------------------------------------------------------------------

qint64 status_kb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Peak memory is measured from here on. Memory the program freed before is
// given back first, so the export cannot hide in it.
bool reset_peak()
{
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

QString make_ampero_file(const QString& folder, int rows)
{
    QByteArray text = "Ondravela VQX-Core\nAmperometry\nDate,2025-03-01 14:05:09\na\nBias,100\n\n"
                      "Time (s),Current (mA),\n";
    text.reserve(rows * 24);
    for (int k = 0; k < rows; ++k)
        text += QByteArray::number(k + 1) + ',' + QByteArray::number(k) + ','
                + QByteArray::number(std::exp(-k * 1e-6) * 0.0123 + (k % 13) * 1e-7, 'g', 6) + '\n';
    const QString path = folder + QStringLiteral("/ampero%1.ondv").arg(rows);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

// The same cells written straight through the library in its row-by-row mode.
double library_floor_ms(const QString& path, const ampero_record& r)
{
    QElapsedTimer t;
    t.start();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook* book = workbook_new_opt(name.constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Exp1");
    worksheet_write_string(sheet, 0, 0, "No device connected", nullptr);
    worksheet_write_string(sheet, 1, 0, "Amperometry", nullptr);
    worksheet_write_string(sheet, 2, 0, "Date:", nullptr);
    worksheet_write_string(sheet, 2, 1, "2025-03-01 14:05:09", nullptr);
    worksheet_write_string(sheet, 4, 0, "Time (ms)", nullptr);
    worksheet_write_string(sheet, 4, 1, "Current (mA)", nullptr);
    for (qsizetype i = 0; i < r.current.size(); ++i) {
        worksheet_write_number(sheet, static_cast<lxw_row_t>(5 + i), 0, r.time.at(i), nullptr);
        worksheet_write_number(sheet, static_cast<lxw_row_t>(5 + i), 1, r.current.at(i), nullptr);
    }
    workbook_close(book);
    return t.nsecsElapsed() / 1e6;
}

void bench_excel(int rounds)
{
    std::printf("Excel export of one amperometry experiment (%d rounds at 10^6 rows)\n", rounds);
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("book.xlsx"));
    dialogs::set_responder([&book](const dialogs::request& r) {
        dialogs::answer a;
        if (r.what == dialogs::kind::save_file)
            a.paths = {book};
        a.button = QMessageBox::Ok;
        return a;
    });
    for (int rows : {100000, 1000000}) {
        MainWindow window;
        window.resize(1650, 940);
        window.show();
        drop_and_wait(&window, {make_ampero_file(dir.path(), rows)});
        if (ampero_records.size() != 1 || ampero_records.first().current.size() != rows) {
            std::printf("  the %d-row file did not load\n", rows);
            return;
        }
        auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
        tree->clearSelection();
        ampero_records.first().item->setSelected(true);
        tree->setCurrentItem(ampero_records.first().item, 0, QItemSelectionModel::NoUpdate);

        std::vector<double> times, blocked, cpu, floor;
        qint64 peak_kb = 0;
        const int n = rows == 1000000 ? rounds : 1;
        for (int round = 0; round < n; ++round) {
            QFile::remove(book);
            const bool peak_known = reset_peak();
            const qint64 before_kb = status_kb("VmRSS:");
            block_meter meter;
            meter.start();
            QElapsedTimer t;
            t.start();
            const double cpu0 = thread_cpu_ms();
            QMetaObject::invokeMethod(&window, "on_button_export_excel_clicked", Qt::DirectConnection);
            // Until the workbook is complete and its end handed back to the
            // window (which closes the progress dialog, if it showed).
            wait_for_store_work(window);
            times.push_back(t.nsecsElapsed() / 1e6);
            blocked.push_back(meter.longest_ms());
            meter.stop();
            cpu.push_back(thread_cpu_ms() - cpu0);
            if (peak_known)
                peak_kb = std::max(peak_kb, status_kb("VmHWM:") - before_kb);
            if (!QFile::exists(book))
                std::printf("  no workbook written\n");
            floor.push_back(library_floor_ms(dir.filePath(QStringLiteral("floor.xlsx")), ampero_records.first()));
        }
        if (rows == 1000000) {
            print_figure("export of 10^6 rows", median(times), "ms", 2500, "library alone", median(floor));
            print_figure("longest main-thread block of the export", median(blocked), "ms", 100, "library alone",
                         median(floor));
        } else {
            std::printf("  export of 10^5 rows %.1f ms (library alone %.1f ms), longest block %.1f ms\n",
                        median(times), median(floor), median(blocked));
        }
        std::printf("  (main-thread CPU time of the export %.1f ms)\n", median(cpu));
        std::printf("  peak memory of the export above the program's at %7d rows: %.1f MB\n", rows, peak_kb / 1024.0);
        std::fflush(stdout);
    }
    dialogs::set_responder({});
}

// ---- long file ----------------------------------------------------------------

// The plain reading of an amperometry file: the whole file read, split into
// lines, and the row number, time and current of each data row converted
// with std::from_chars. Returns the rows read.
qsizetype plain_read(const QString& path, std::vector<double>& time, std::vector<double>& current)
{
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f)
        return 0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::string text(static_cast<size_t>(size), '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    text.resize(got);
    const char* p = text.data();
    const char* const end = p + text.size();
    int line = 0;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!eol)
            eol = end;
        if (++line > 7 && eol > p) {
            long row = 0;
            double t = 0, c = 0;
            auto r = std::from_chars(p, eol, row);
            r = std::from_chars(r.ptr + 1, eol, t);
            std::from_chars(r.ptr + 1, eol, c);
            time.push_back(t);
            current.push_back(c);
        }
        p = eol + 1;
    }
    return qsizetype(time.size());
}

void bench_long(int rounds, int points)
{
    rounds = std::min(rounds, 5);
    QTemporaryDir dir;
    const qint64 free_bytes = QStorageInfo(dir.path()).bytesAvailable();
    std::printf("Loading a %d-point amperometry file (%d rounds; %.0f MB free in %s)\n", points, rounds,
                free_bytes / 1e6, qPrintable(dir.path()));
    if (free_bytes < qint64(points) * 40) {
        std::printf("  not enough free space for the file\n");
        return;
    }
    const QString path = dir.filePath(QStringLiteral("long.ondv"));
    {
        ampero_record run;
        run.bias = 100;
        fill_run(run, points);
        const QByteArray text = experiment_file_bytes(run, QStringLiteral("long"), file_layout::one,
                                                      QStringLiteral("2025-03-01 14:05:09"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            std::printf("  the file could not be written\n");
            return;
        }
    }
    malloc_trim(0);
    const double file_mb = QFileInfo(path).size() / 1e6;
    std::printf("  file: %.1f MB, written by the program's own writer\n", file_mb);

    std::vector<double> load_ms, blocked_ms, reference_ms, peak_mb;
    bool whole = true;
    for (int round = 0; round < rounds; ++round) {
        {
            MainWindow window;
            window.resize(1650, 940);
            window.show();
            QCoreApplication::processEvents();
            auto* plot = window.findChild<QCustomPlot*>(QStringLiteral("plot_ampero"));
            double last_replot = -1;
            QObject::connect(plot, &QCustomPlot::afterReplot, [&] {
                if (!ampero_records.isEmpty() && plot->isVisible())
                    last_replot = bench_clock_ms();
            });
            paint_watch watch(plot);
            const bool peak_known = reset_peak();
            const qint64 before_kb = status_kb("VmRSS:");
            block_meter meter;
            meter.start();
            const double t0 = bench_clock_ms();
            drop(&window, {path});
            if (!wait_for_store_work(window)) {
                std::printf("  the load did not end\n");
                return;
            }
            const double shown = painted_result(watch, last_replot, t0);
            if (shown < 0) {
                std::printf("  the curve was not drawn\n");
                return;
            }
            load_ms.push_back(shown - t0);
            blocked_ms.push_back(meter.longest_ms());
            meter.stop();
            if (peak_known)
                peak_mb.push_back((status_kb("VmHWM:") - before_kb) * 1024 / 1e6);
            whole = whole && ampero_records.size() == 1 && ampero_records.first().current.size() == points
                    && ampero_records.first().curve->dataCount() == points;
        }
        reset_working_state();
        malloc_trim(0);

        QElapsedTimer t;
        t.start();
        std::vector<double> time, current;
        const qsizetype rows = plain_read(path, time, current);
        reference_ms.push_back(t.nsecsElapsed() / 1e6);
        if (rows != points)
            std::printf("  the reference read %lld rows\n", static_cast<long long>(rows));
    }
    const double ref = median(reference_ms);
    print_figure("load until the curve is painted", median(load_ms), "ms", 3 * ref, "plain from_chars read", ref);
    print_figure("longest main-thread block of the load", median(blocked_ms), "ms", 100, "plain from_chars read",
                 ref);
    if (!peak_mb.empty()) {
        print_figure("peak memory added by the load", median(peak_mb), "MB", 1.5 * file_mb, "file size", file_mb);
        // The budget holds for every load, not only the median one.
        const auto [least, most] = std::minmax_element(peak_mb.begin(), peak_mb.end());
        std::printf("  peak memory of single rounds: %.2f to %.2f x the file's size (budget 1.5):", *least / file_mb,
                    *most / file_mb);
        for (double mb : peak_mb)
            std::printf(" %.2f", mb / file_mb);
        std::printf("\n");
    }
    std::printf("  every point loaded, in the record and on the curve: %s\n", whole ? "yes" : "NO");
    QFile::remove(path);
}

}  // namespace

int main(int argc, char** argv)
{
    // The autosave copies go to a throw-away Documents folder.
    QTemporaryDir home;
    use_throwaway_home(home);
    qputenv(port_rule::env_variable, "/nonexistent/ttyVQX");
    QApplication app(argc, argv);
    settings_file::use_path(QStringLiteral("/nonexistent/settings.ondvsettings"));

    QStringList parts;
    int rounds = 7;
    int files = 1000;
    int points = 10000000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
            files = std::max(200, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--points") == 0 && i + 1 < argc)
            points = std::max(1000, std::atoi(argv[++i]));
        else
            parts.append(QString::fromLocal8Bit(argv[i]));
    }
    if (parts.isEmpty())
        parts = {QStringLiteral("stop"), QStringLiteral("load"), QStringLiteral("excel"), QStringLiteral("long")};

    std::printf("load average %.1f\n", load_average());
    if (parts.contains(QStringLiteral("stop")))
        bench_stop(rounds);
    reset_working_state();
    if (parts.contains(QStringLiteral("load")))
        bench_load(rounds, files);
    reset_working_state();
    if (parts.contains(QStringLiteral("excel")))
        bench_excel(rounds);
    reset_working_state();
    if (parts.contains(QStringLiteral("long")))
        bench_long(rounds, points);
    std::printf("load average at the end %.1f\n", load_average());
    return 0;
}
