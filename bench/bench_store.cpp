// Speed of the experiment store: reading a large experiment file into its
// record, and smoothing a live voltammetry run point by point.
//
// Prints the figures; budgets: reading 100,000 rows well under 0.5 s, and the
// live smoothing linear in the run length (the last thousand points cost no
// more than twice the first thousand).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <variant>

#include "store/experiment_file.h"
#include "store/experiment_reader.h"
#include "store/smoothing.h"

namespace {

double read_file_seconds(const QString& path, int repeats, qsizetype& rows)
{
    double best = 1e9;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        const loaded_record record = read_experiment_record(path, nullptr);
        const double s = timer.nsecsElapsed() * 1e-9;
        rows = std::holds_alternative<cv_record>(record) ? std::get<cv_record>(record).current.size() : -1;
        best = std::min(best, s);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int points = 100000;

    // A CV file of 100,000 rows, read and built into its record (with the
    // smoothing of the whole current list).
    QTemporaryDir dir;
    cv_record source;
    source.name = "Bench";
    source.scan_rate = 100;
    for (int i = 0; i < points; ++i) {
        source.potential.append(-0.8 + 1.6 * (i % 2000) / 2000.0);
        source.current.append(std::sin(i * 0.003) * 0.12345 + (i % 7) * 1e-4);
    }
    const QString path = dir.filePath("bench.ondv");
    if (!write_text_file(path, QString::fromUtf8(experiment_file_bytes(source, file_layout::one, current_date_text())))) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return 1;
    }
    qsizetype rows = 0;
    const double read_s = read_file_seconds(path, 5, rows);
    std::printf("read + build %lld-row CV file: %.1f ms (best of 5; budget well under 500 ms)\n",
                static_cast<long long>(rows), read_s * 1e3);

    // A live run: every point is appended and the smoothed list brought up
    // to date by the live handlers' smoother. The run is repeated and each
    // thousand's best time kept, so other work on the machine counts less.
    constexpr int runs = 5;
    QList<double> best(points / 1000, 1e9);
    double best_total = 1e9;
    for (int run = 0; run < runs; ++run) {
        QList<double> current;
        QList<double> filtered;
        live_smoothing live;
        QElapsedTimer total;
        total.start();
        QElapsedTimer block;
        block.start();
        for (int i = 0; i < points; ++i) {
            current.append(std::sin(i * 0.003) * 0.12345 + (i % 7) * 1e-4);
            live.update(current, filtered);
            if ((i + 1) % 1000 == 0) {
                best[i / 1000] = std::min(best[i / 1000], block.nsecsElapsed() * 1e-6);
                block.restart();
            }
        }
        best_total = std::min(best_total, total.nsecsElapsed() * 1e-6);
        if (filtered != smooth_current(current)) {
            std::fprintf(stderr, "incremental smoothing differs from the full recomputation\n");
            return 1;
        }
    }
    // The first thousand include the window changes at 50, 200, 500 and
    // 1000 points; the last thousand run at the largest window.
    std::printf("live smoothing of %d points: %.1f ms total; first thousand %.3f ms, last thousand %.3f ms "
                "(ratio %.2f; budget <= 2; best of %d)\n",
                points, best_total, best.first(), best.last(), best.last() / best.first(), runs);
    return 0;
}
