// A soak of the serial link: many seeded runs of every technique through the
// real main window (offscreen), its real serial port on the emulated
// instrument's pseudo-terminal, the replies delivered as a USB serial adapter
// delivers them. Each run's stored records (and its autosave copy) are
// compared with the emulator's log of what it really sent.
//
// Four modes, each with the adapter's chunks and pauses:
//   usb     no fault;
//   stray   one stray byte after every 25th frame: 0xFF, the run's reply
//           code or a random byte (by seed);
//   byte    one byte of one frame dropped or one byte added (by seed);
//   cut     one frame breaks off; by seed the run goes on or falls silent.
// (--modes plain: no adapter and no fault, a check of the soak itself.)
//
// Printed per mode (summed over the techniques) and per technique and mode:
//   runs        runs made
//   invented    points stored that were never sent (but a hit frame's)
//   dup         points stored more often than sent
//   lost        points sent, not stored, not a frame a fault hit
//   lost-adj    of those, the frames next to one a fault hit
//   early       runs the program ended before the instrument's end of run
//   missed      runs whose end of run was sent but that did not end
//   stop        runs the soak ended with Stop (after --stop-after of silence)
//   hit-alt     runs that stored the frame a fault hit with altered values
//   autosave    records whose autosave copy is missing or differs, and copies
//               in the folder that are no record of the run (a run that kept
//               no point leaves none: it has nothing to copy)
//   msgs        message boxes shown
//
//   bench_link_soak [N] [--workers W] [--modes usb,stray,byte,cut]
//                   [--techniques eis,cv,dpv,ampero,lia,potentio,switch]
//                   [--scale F] [--stop-after S] [--first-seed K] [--verbose]
//
// N runs per technique and mode (default 10), spread over W processes
// (default 3). The emulator's time scale F (default 0.25) shortens the runs;
// the soak presses Stop once the line has been silent S seconds (default 6)
// with the run still going.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "app/form_pages.h"
#include "app/mainwindow.h"
#include "app/working_state.h"
#include "bench_support.h"
#include "instrument/frames.h"
#include "instrument/port_rule.h"
#include "run_scripts.h"
#include "setup/settings_file.h"
#include "store/autosave.h"
#include "store/experiment_file.h"
#include "store/store_state.h"
#include "vqx_emulator.h"
#include "widgets/dialogs.h"

namespace {

// ---- what is soaked ----

struct technique {
    const char* name;
    int page;             // protocol_box index
    unsigned char code;   // the run's own data reply code
    int points;           // data frames of the run as set up below
    std::function<void(MainWindow&)> set_up;
};

template <class T>
T* widget(MainWindow& w, const char* name)
{
    T* found = w.findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        std::fprintf(stderr, "bench_link_soak: no widget %s\n", name);
        std::exit(2);
    }
    return found;
}

void set(MainWindow& w, const char* name, double value) { widget<QDoubleSpinBox>(w, name)->setValue(value); }

// Some pages count their waiting time in whole seconds.
void no_wait(MainWindow& w, const char* name)
{
    if (auto* whole = w.findChild<QSpinBox*>(QString::fromLatin1(name)))
        whole->setValue(0);
    else
        set(w, name, 0.0);
}

// A timed page with no waiting time: its run length and its interval.
void timed_page(MainWindow& w, const char* quiet, const char* length, double length_value, const char* interval,
                double interval_value)
{
    no_wait(w, quiet);
    set(w, length, length_value);
    set(w, interval, interval_value);
}

// Short runs of about a hundred points, no waiting time.
const std::array<technique, 7>& techniques()
{
    static const std::array<technique, 7> list{{
        {"eis", protocol_pages::eis, reply_code::eis, 41,
         [](MainWindow& w) {
             widget<QCheckBox>(w, "eis_ocp_checkbox")->setChecked(false);
             no_wait(w, "eis_quiet_time");
         }},
        // Around -0.6 V, where a CV frame holds its own code inside.
        {"cv", protocol_pages::cv, reply_code::cv, 151,
         [](MainWindow& w) {
             no_wait(w, "cv_quiet_time");
             set(w, "cv_init_voltage", -0.55);
             set(w, "cv_pos_voltage", -0.5);
             set(w, "cv_neg_voltage", -0.6);
             set(w, "cv_scan_rate", 0.1);
             widget<QSpinBox>(w, "cv_number_of_scans")->setValue(1);
         }},
        {"dpv", protocol_pages::dpv, reply_code::dpv, 101,
         [](MainWindow& w) {
             no_wait(w, "dpv_quiet_time");
             set(w, "dpv_start", -0.1);
             set(w, "dpv_end", 0.1);
             set(w, "dpv_step", 0.002);
             set(w, "dpv_scan_rate", 0.1);
             set(w, "dpv_pulse_time", 0.01);
         }},
        {"ampero", protocol_pages::ampero, reply_code::ampero, 100,
         [](MainWindow& w) { timed_page(w, "ampero_quiet_time", "ampero_duration", 1.0, "ampero_duration_2", 0.01); }},
        {"lia", protocol_pages::lia, reply_code::lia, 101,
         [](MainWindow& w) { timed_page(w, "lia_quiet_time", "lia_run", 1.0, "lia_interval", 0.01); }},
        {"potentio", protocol_pages::potentio, reply_code::potentio, 100,
         [](MainWindow& w) { timed_page(w, "pot_quiet_time", "pot_duration", 1.0, "pot_interval", 100.0); }},
        {"switch", protocol_pages::switch_mode, reply_code::potentio, 100,
         [](MainWindow& w) {
             no_wait(w, "switch_quiet_time");
             set(w, "switch_potential_duration", 0.25);
             set(w, "switch_current_duration", 0.25);
             set(w, "switch_potential_interval", 0.01);
             set(w, "switch_current_interval", 0.01);
             widget<QSpinBox>(w, "switch_repeat")->setValue(2);
         }},
    }};
    return list;
}

const QStringList all_modes{"usb", "stray", "byte", "cut"};

// splitmix64: a run's faults from its seed, the same on every machine.
struct draw {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return int(next() % std::uint64_t(n)); }
};

// A byte a faulty line might carry: the end-of-run code, the run's own code
// or any byte.
char nasty_byte(draw& d, unsigned char run_code)
{
    switch (d.below(3)) {
    case 0: return char(0xFF);
    case 1: return char(run_code);
    default: return char(d.below(256));
    }
}

// Each technique and mode draws its own faults and pacing from the run's seed.
std::uint64_t run_seed(const QString& mode, const technique& t, std::uint64_t seed)
{
    draw d{seed};
    return d.next() ^ (std::uint64_t(t.page) << 56) ^ (std::uint64_t(all_modes.indexOf(mode) + 1) << 48);
}

vqx::line_faults faults_for(const QString& mode, const technique& t, std::uint64_t seed)
{
    draw d{run_seed(mode, t, seed)};
    vqx::line_faults f;
    if (mode == "stray") {
        f.stray_every = 25;
        f.stray_bytes = QByteArray(1, nasty_byte(d, t.code));
    } else if (mode == "byte") {
        const int frame = 1 + d.below(t.points);
        if (d.below(2) == 0) {
            f.lose_byte_frame = frame;
            f.lose_byte_at = d.below(17);
        } else {
            f.add_byte_frame = frame;
            f.add_byte_at = d.below(18);
            f.added_byte = nasty_byte(d, t.code);
        }
    } else if (mode == "cut") {
        f.cut_frame = 1 + d.below(t.points);
        f.cut_to = 1 + d.below(16);
        f.cut_resumes = seed % 2 == 0;
    }
    return f;
}

// ---- points, as the records keep them ----

enum class kind { eis, volt, current, potential };

struct point {
    kind k;
    double a, b;
    bool operator<(const point& o) const
    {
        return std::tie(k, a, b) < std::tie(o.k, o.a, o.b);
    }
};

std::optional<point> point_of_frame(const QByteArray& frame)
{
    const auto v = vqx::reply_values(frame);
    switch (static_cast<unsigned char>(frame.at(0))) {
    case reply_code::eis: return point{kind::eis, double(v[0]), double(v[3])};
    case reply_code::cv:
    case reply_code::dpv: return point{kind::volt, double(v[0]), double(v[1] / 1000.0f)};
    case reply_code::ampero: return point{kind::current, double(v[0]), double(v[1])};
    case reply_code::lia_ocp:
    case reply_code::lia:
    case reply_code::potentio: return point{kind::potential, double(v[0]), double(v[1])};
    default: return std::nullopt;
    }
}

struct record_counts {
    qsizetype eis = 0, cv = 0, dpv = 0, ampero = 0, potentio = 0;
};

record_counts counts_now()
{
    return {eis_records.size(), cv_records.size(), dpv_records.size(), ampero_records.size(),
            potentio_records.size()};
}

// The points of the records made since `before`, and the bodies their
// autosave copies should have (from the parameter lines on).
void stored_since(const record_counts& before, QList<point>& points, QList<QStringList>& bodies)
{
    const QString date = current_date_text();
    auto body = [](const QString& text) { return text.split(QLatin1Char('\n')).mid(4); };
    auto text_of = [](QTreeWidgetItem* item) { return item ? item->text(0) : QString(); };
    for (qsizetype i = before.eis; i < eis_records.size(); ++i) {
        const eis_record& r = eis_records[i];
        for (qsizetype j = 0; j < r.frequency.size(); ++j)
            points.append({kind::eis, r.frequency[j], r.z_magnitude.value(j)});
        bodies.append(body(format_experiment(r, text_of(r.item), file_layout::autosave, date)));
    }
    for (qsizetype i = before.cv; i < cv_records.size(); ++i) {
        const cv_record& r = cv_records[i];
        for (qsizetype j = 0; j < r.current.size(); ++j)
            points.append({kind::volt, r.current[j], r.potential.value(j)});
        bodies.append(body(format_experiment(r, file_layout::autosave, date)));
    }
    for (qsizetype i = before.dpv; i < dpv_records.size(); ++i) {
        const dpv_record& r = dpv_records[i];
        for (qsizetype j = 0; j < r.current.size(); ++j)
            points.append({kind::volt, r.current[j], r.potential.value(j)});
        bodies.append(body(format_experiment(r, file_layout::autosave, date)));
    }
    for (qsizetype i = before.ampero; i < ampero_records.size(); ++i) {
        const ampero_record& r = ampero_records[i];
        for (qsizetype j = 0; j < r.current.size(); ++j)
            points.append({kind::current, r.current[j], r.time.value(j)});
        bodies.append(body(format_experiment(r, text_of(r.item), file_layout::autosave, date)));
    }
    for (qsizetype i = before.potentio; i < potentio_records.size(); ++i) {
        const potentio_record& r = potentio_records[i];
        for (qsizetype j = 0; j < r.potential.size(); ++j)
            points.append({kind::potential, r.potential[j], r.time.value(j)});
        bodies.append(body(format_experiment(r, text_of(r.item), file_layout::autosave, date)));
    }
}

// An autosave copy found in the folder: its file name and its lines from
// the parameter lines on.
struct saved_copy {
    QString name;
    QStringList body;
};

// The autosave copies in the folder; the files are removed, so that the next
// run's are alone there.
QList<saved_copy> take_autosaves()
{
    finish_file_writes();
    QList<saved_copy> out;
    QDir dir(autosave_folder());
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files)) {
        QFile f(info.filePath());
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            out.append({info.fileName(), QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')).mid(4)});
        f.close();
        QFile::remove(info.filePath());
    }
    return out;
}

// Where a copy parts from the record: the first differing line (numbered as
// in the file) as the record has it and as the copy has it.
QString first_difference(const QStringList& want, const QStringList& got)
{
    const qsizetype n = std::max(want.size(), got.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (want.value(i) != got.value(i) || i >= want.size() || i >= got.size())
            return QStringLiteral("line %1: record \"%2\", copy \"%3\"")
                .arg(i + 5)
                .arg(i < want.size() ? want[i] : QStringLiteral("(end)"))
                .arg(i < got.size() ? got[i] : QStringLiteral("(end)"));
    }
    return QStringLiteral("no difference");
}

// ---- one run ----

struct tally {
    long long runs = 0, invented = 0, duplicated = 0, lost = 0, lost_adjacent = 0, early = 0, missed = 0,
              stopped = 0, hit_altered = 0, autosave = 0, messages = 0, hung = 0;
    void add(const tally& o)
    {
        runs += o.runs;
        invented += o.invented;
        duplicated += o.duplicated;
        lost += o.lost;
        lost_adjacent += o.lost_adjacent;
        early += o.early;
        missed += o.missed;
        stopped += o.stopped;
        hit_altered += o.hit_altered;
        autosave += o.autosave;
        messages += o.messages;
        hung += o.hung;
    }
    QString line() const
    {
        return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12")
            .arg(runs).arg(invented).arg(duplicated).arg(lost).arg(lost_adjacent).arg(early).arg(missed)
            .arg(stopped).arg(hit_altered).arg(autosave).arg(messages).arg(hung);
    }
    static tally parse(const QStringList& f)
    {
        tally t;
        long long* fields[] = {&t.runs, &t.invented, &t.duplicated, &t.lost, &t.lost_adjacent, &t.early,
                               &t.missed, &t.stopped, &t.hit_altered, &t.autosave, &t.messages, &t.hung};
        for (int i = 0; i < 12 && i < f.size(); ++i)
            *fields[i] = f[i].toLongLong();
        return t;
    }
};

// The comparison of what one run sent with what the program kept.
tally compare(const vqx::sent_run& sent, const QList<point>& stored)
{
    tally t;
    std::map<point, int> remaining;  // sent points not yet found among the stored ones
    std::map<point, int> ever;
    QList<std::optional<point>> by_frame;
    QSet<int> hit;
    for (int i = 0; i < sent.frames.size(); ++i) {
        const auto p = point_of_frame(sent.frames[i].frame);
        by_frame.append(p);
        if (!sent.frames[i].fault.isEmpty())
            hit.insert(i);
        if (!p)
            continue;
        // An EIS point asked twice is sent twice; it is still one point.
        if (p->k == kind::eis && ever.count(*p))
            continue;
        ++remaining[*p];
        ++ever[*p];
    }
    int unmatched = 0;
    for (const point& p : stored) {
        auto it = remaining.find(p);
        if (it != remaining.end() && it->second > 0)
            --it->second;
        else if (ever.count(p))
            ++t.duplicated;
        else
            ++unmatched;
    }
    int hits_missing = 0;
    std::set<point> counted;
    for (int i = 0; i < by_frame.size(); ++i) {
        if (!by_frame[i])
            continue;
        const point p = *by_frame[i];
        auto it = remaining.find(p);
        if (it == remaining.end() || it->second == 0 || counted.count(p))
            continue;
        counted.insert(p);
        if (hit.contains(i)) {
            ++hits_missing;
            continue;
        }
        const int missing = it->second;
        t.lost += missing;
        if (hit.contains(i - 1) || hit.contains(i + 1))
            t.lost_adjacent += missing;
    }
    // A point matching nothing sent, while a frame a fault hit is missing, is
    // taken for that frame with altered values; any other is invented.
    const int altered = std::min(unmatched, hits_missing);
    t.hit_altered = altered > 0 ? 1 : 0;
    t.invented = unmatched - altered;
    return t;
}

class soak_worker {
public:
    soak_worker(double scale, int stop_after_ms, bool verbose)
        : scale(scale), stop_after_ms(stop_after_ms), verbose(verbose)
    {
        vqx::emulator_options options;
        options.time_scale = scale;
        options.usb.on = true;
        emu = std::make_unique<vqx::vqx_emulator>(options);
        log = vqx::install_run_scripts(*emu);
        log->set_keep_frames(false);
        QString error;
        if (!emu->start(&error)) {
            std::fprintf(stderr, "bench_link_soak: emulator: %s\n", qPrintable(error));
            std::exit(2);
        }
        qputenv(port_rule::env_variable, emu->port_path().toLocal8Bit());
        dialogs::set_responder([this](const dialogs::request& r) {
            ++messages;
            if (this->verbose)
                std::fprintf(stderr, "  message: %s: %s\n", qPrintable(r.title), qPrintable(r.text.left(200)));
            return dialogs::answer{};
        });
    }

    ~soak_worker()
    {
        window.reset();
        dialogs::set_responder({});
        emu->stop();
    }

    tally run(const technique& t, const QString& mode, std::uint64_t seed)
    {
        if (!window || runs_in_window >= 25)
            fresh_window();
        ++runs_in_window;
        emu->set_line_faults(faults_for(mode, t, seed));
        emu->set_usb_delivery({mode != "plain", run_seed(mode, t, seed) + 1});
        emu->clear_sent_runs();
        // A run the program left unfinished may still be listed; this one comes after it.
        const qsizetype runs_before = emu->sent_runs().size();
        widget<QComboBox>(*window, "protocol_box")->setCurrentIndex(t.page);
        t.set_up(*window);
        const record_counts before = counts_now();
        take_autosaves();
        messages = 0;

        auto* start = widget<QPushButton>(*window, "button_start");
        bool ended = false, stop_pressed = false, early = false;
        // The window unchecks Start quietly at the end of a run: watched
        // every millisecond, the end is seen before much more can arrive.
        auto check_end = [&] {
            if (ended || start->isChecked())
                return ended;
            ended = true;
            if (stop_pressed)
                return true;
            const QList<vqx::sent_run> runs = emu->sent_runs();
            if (runs.size() > runs_before) {
                const vqx::sent_run& r = runs[runs_before];
                early = !r.cut_off && (!r.end_sent || emu->bytes_delivered() < r.end_at);
            }
            return true;
        };
        start->click();
        if (!start->isChecked()) {
            std::fprintf(stderr, "bench_link_soak: %s did not start\n", t.name);
            std::exit(2);
        }

        // Wait for the run's end; Stop when the line has been silent too long.
        QElapsedTimer quiet;
        quiet.start();
        qint64 seen = emu->bytes_delivered();
        bool hung = false;
        run_until(
            [&] {
                if (check_end())
                    return true;
                const qint64 now = emu->bytes_delivered();
                if (now != seen || now != emu->bytes_queued()) {
                    seen = now;
                    quiet.restart();
                }
                if (!stop_pressed && quiet.elapsed() > stop_after_ms) {
                    stop_pressed = true;
                    start->click();
                    quiet.restart();
                } else if (stop_pressed && quiet.elapsed() > 5000) {
                    hung = true;
                    return true;
                }
                return false;
            },
            24 * 3600 * 1000, 1);

        // Let the instrument's rest of the run drain, so that it cannot leak
        // into the next one.
        QElapsedTimer drain;
        drain.start();
        qint64 last = -1;
        run_until(
            [&] {
                const qint64 now = emu->bytes_delivered();
                if (now != last) {
                    last = now;
                    drain.restart();
                }
                return now == emu->bytes_queued() && (!emu->run_active() || drain.elapsed() > 300);
            },
            10000, 2);
        run_until([] { return false; }, 20);

        const QList<vqx::sent_run> runs = emu->sent_runs();
        tally out;
        if (runs.size() <= runs_before) {
            out.runs = 1;
            out.hung = 1;
            return out;
        }
        const vqx::sent_run& sent = runs[runs_before];
        QList<point> stored;
        QList<QStringList> bodies;
        stored_since(before, stored, bodies);
        out = compare(sent, stored);
        out.runs = 1;
        out.early = early ? 1 : 0;
        out.stopped = stop_pressed ? 1 : 0;
        out.missed = stop_pressed && sent.end_sent ? 1 : 0;
        out.messages = messages;
        out.hung = hung ? 1 : 0;
        const QList<saved_copy> saved = take_autosaves();
        QStringList autosave_notes;
        // A run that kept no point has nothing to copy: its empty experiment
        // gets no file, and no earlier run's copy may be written in its stead.
        if (stored.isEmpty())
            bodies.clear();
        for (const saved_copy& c : saved) {
            if (bodies.contains(c.body))
                continue;
            ++out.autosave;
            autosave_notes << QStringLiteral("%1 (%2 lines) is no record of the run").arg(c.name).arg(c.body.size());
        }
        for (qsizetype i = 0; i < bodies.size(); ++i) {
            const QStringList& b = bodies[i];
            if (std::any_of(saved.begin(), saved.end(), [&b](const saved_copy& c) { return c.body == b; }))
                continue;
            ++out.autosave;
            // The body holds the parameter lines, the empty line and the header before the rows.
            QString note = QStringLiteral("record %1 of the run (%2 lines)").arg(i + 1).arg(b.size());
            if (saved.isEmpty())
                note += QStringLiteral(": no copy in the folder");
            for (const saved_copy& c : saved) {
                note += QStringLiteral("; %1 (%2 lines): %3")
                            .arg(c.name)
                            .arg(c.body.size())
                            .arg(first_difference(b, c.body));
            }
            autosave_notes << note;
        }
        if (hung)
            fresh_window();
        if (verbose) {
            QStringList faults;
            for (int i = 0; i < sent.frames.size(); ++i) {
                if (!sent.frames[i].fault.isEmpty())
                    faults << QStringLiteral("%1: %2").arg(i + 1).arg(sent.frames[i].fault);
            }
            std::fprintf(stderr, "%s %s seed %llu: sent %lld frames%s%s, stored %lld points [%s] -> %s\n",
                         t.name, qPrintable(mode), (unsigned long long)seed, (long long)sent.frames.size(),
                         sent.end_sent ? " + end" : "", sent.cut_off ? " then silence" : "",
                         (long long)stored.size(), qPrintable(faults.join("; ")), qPrintable(out.line()));
            for (const QString& note : autosave_notes)
                std::fprintf(stderr, "  autosave: %s\n", qPrintable(note));
        }
        return out;
    }

private:
    void fresh_window()
    {
        window.reset();
        reset_working_state();
        window = std::make_unique<MainWindow>();
        auto* start = widget<QPushButton>(*window, "button_start");
        if (!run_until([&] { return start->isEnabled(); }, 10000)) {
            std::fprintf(stderr, "bench_link_soak: the instrument was not found\n");
            std::exit(2);
        }
        runs_in_window = 0;
    }

    double scale;
    int stop_after_ms;
    bool verbose;
    std::unique_ptr<vqx::vqx_emulator> emu;
    std::shared_ptr<vqx::reply_log> log;
    std::unique_ptr<MainWindow> window;
    int runs_in_window = 0;
    int messages = 0;
};

struct job {
    QString mode;
    int technique;
    std::uint64_t seed;
};

QList<job> jobs_of(int n, const QStringList& modes, const QList<int>& techs, std::uint64_t first_seed)
{
    QList<job> out;
    for (int i = 0; i < n; ++i) {
        for (const QString& m : modes) {
            for (int t : techs)
                out.append({m, t, first_seed + std::uint64_t(i)});
        }
    }
    return out;
}

void print_table(const QMap<QString, tally>& rows, const QStringList& order)
{
    std::printf("%-16s %6s %9s %6s %6s %8s %6s %7s %5s %7s %8s %5s %5s\n", "mode", "runs", "invented", "dup",
                "lost", "lost-adj", "early", "missed", "stop", "hit-alt", "autosave", "msgs", "hung");
    for (const QString& key : order) {
        if (!rows.contains(key))
            continue;
        const tally& t = rows[key];
        std::printf("%-16s %6lld %9lld %6lld %6lld %8lld %6lld %7lld %5lld %7lld %8lld %5lld %5lld\n",
                    qPrintable(key), t.runs, t.invented, t.duplicated, t.lost, t.lost_adjacent, t.early, t.missed,
                    t.stopped, t.hit_altered, t.autosave, t.messages, t.hung);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    window_bench_app bench(argc, argv);
    QApplication& app = bench.application();

    int n = 10, workers = 3, worker = -1, stop_after_s = 6;
    double scale = 0.25;
    std::uint64_t first_seed = 1;
    bool verbose = false;
    QStringList modes = all_modes;
    QList<int> techs;
    for (int i = 0; i < int(techniques().size()); ++i)
        techs << i;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString next = args.value(i + 1);
        if (a == "--workers") {
            workers = std::max(1, next.toInt());
            ++i;
        } else if (a == "--worker") {
            worker = next.toInt();
            ++i;
        } else if (a == "--scale") {
            scale = next.toDouble();
            ++i;
        } else if (a == "--stop-after") {
            stop_after_s = std::max(1, next.toInt());
            ++i;
        } else if (a == "--first-seed") {
            first_seed = next.toULongLong();
            ++i;
        } else if (a == "--modes") {
            modes = next.split(',');
            ++i;
        } else if (a == "--techniques") {
            techs.clear();
            for (const QString& name : next.split(',')) {
                for (int t = 0; t < int(techniques().size()); ++t) {
                    if (name == QLatin1String(techniques()[t].name))
                        techs << t;
                }
            }
            ++i;
        } else if (a == "--verbose") {
            verbose = true;
        } else {
            n = std::max(1, a.toInt());
        }
    }
    const QList<job> jobs = jobs_of(n, modes, techs, first_seed);

    if (worker >= 0) {
        // One share of the jobs; a line per run on stdout.
        soak_worker soak(scale, stop_after_s * 1000, verbose);
        for (qsizetype i = worker; i < jobs.size(); i += workers) {
            const job& j = jobs[i];
            const tally t = soak.run(techniques()[j.technique], j.mode, j.seed);
            std::printf("run %s %s %llu %s\n", qPrintable(j.mode), techniques()[j.technique].name,
                        (unsigned long long)j.seed, qPrintable(t.line()));
            std::fflush(stdout);
        }
        return 0;
    }

    std::printf("load average %.1f; %d runs per technique and mode, %lld runs in %d processes; time scale %g, "
                "Stop after %d s of silence; USB delivery in every mode but plain\n",
                load_average(), n, (long long)jobs.size(), workers, scale, stop_after_s);
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    QList<QProcess*> procs;
    QMap<QString, tally> by_mode, by_pair;
    long long done = 0;
    auto read_lines = [&](QProcess* p) {
        while (p->canReadLine()) {
            const QStringList f = QString::fromLatin1(p->readLine()).trimmed().split(' ');
            if (f.size() < 5 || f[0] != "run")
                continue;
            const tally t = tally::parse(f.mid(4));
            by_mode[f[1]].add(t);
            by_pair[f[1] + "/" + f[2]].add(t);
            if (++done % 50 == 0) {
                std::printf("  %lld of %lld runs, %.0f s\n", done, (long long)jobs.size(), clock.elapsed() / 1000.0);
                std::fflush(stdout);
            }
        }
    };
    for (int w = 0; w < workers; ++w) {
        auto* p = new QProcess(&app);
        QStringList wargs = args;
        wargs << "--worker" << QString::number(w) << "--workers" << QString::number(workers);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(p, &QProcess::readyReadStandardOutput, p, [&read_lines, p] { read_lines(p); });
        p->start(QCoreApplication::applicationFilePath(), wargs);
        procs << p;
    }
    run_until(
        [&] {
            for (QProcess* p : procs) {
                if (p->state() != QProcess::NotRunning)
                    return false;
            }
            return true;
        },
        24 * 3600 * 1000, 50);
    for (QProcess* p : procs)
        read_lines(p);

    std::printf("\n%lld runs in %.0f s\n\n", done, clock.elapsed() / 1000.0);
    print_table(by_mode, modes);
    std::printf("\n");
    QStringList pairs;
    for (const QString& m : modes) {
        for (int t : techs)
            pairs << m + "/" + techniques()[t].name;
    }
    print_table(by_pair, pairs);
    return done == jobs.size() ? 0 : 1;
}
