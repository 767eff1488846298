// A soak of the serial link: many seeded runs of every technique through the
// real main window (offscreen), its real serial port on the emulated
// instrument's pseudo-terminal, the replies delivered as a USB serial adapter
// delivers them, by every instrument the frames allow (the emulator's
// variants). Each run's stored records (and its autosave copy) are compared
// with the emulator's log of what it really sent.
//
// Five modes, each with the adapter's chunks and pauses:
//   usb     no fault;
//   stray   one stray byte after every 25th frame: 0xFF, the run's reply
//           code or a random byte (by seed);
//   byte    one byte of one frame dropped or one byte added (by seed);
//   cut     one frame breaks off; by seed the run goes on or falls silent;
//   flip    one to three bits of one frame flipped.
// (--modes plain: no adapter and no fault, a check of the soak itself.)
//
// A fault hits a frame when its bytes fall inside the frame's own; a stray
// byte, or a byte added in front of a frame's code or behind its last byte,
// falls between two frames and hits neither, but both are its neighbours,
// as are the frames on each side of a hit frame.
//
// Printed per variant, per mode (summed over the techniques):
//   runs        runs made
//   sent        points sent (an EIS point asked twice counts once)
//   lost        points sent and not stored, whatever the reason
//   hit         of those, the frames a fault hit
//   nbr         of those, the neighbours of a fault
//   beyond      the rest: lost beyond the hit frame and its neighbours
//   invented    points stored that no frame sent: built from the bytes of
//               two frames, of no frame, or read as another kind
//   dup         points stored more often than sent
//   hit-alt     runs that stored the hit frame with altered values (its own
//               code, every read field from its own bytes)
//   early       runs the program ended before the instrument had sent all
//   missed      runs whose end of run was sent but that did not end
//   stop        runs the soak ended with Stop (after --stop-after of
//               silence, or --grace after a sweep that ends without an
//               end-of-run frame)
//   msgs        message boxes shown while the instrument behaved (runs that
//               did not fall silent)
//   autosave    records whose autosave copy is missing or differs, and copies
//               in the folder that are no record of the run (a run that kept
//               no point leaves none: it has nothing to copy)
//   hung        runs that did not end even after Stop
// and then every run that missed a target, with its seed and frames.
//
//   bench_link_soak [N] [--workers W] [--variants default,slow,...|all]
//                   [--modes usb,stray,byte,cut,flip]
//                   [--techniques eis,cv,dpv,ampero,lia,potentio,switch]
//                   [--scale F] [--stop-after S] [--grace S] [--first-seed K]
//                   [--examples K] [--minutes M] [--verbose] [--simulated]
//
// --simulated plays the same instrument (the emulator's own run scripts,
// variants, line faults and adapter pacing) on a simulated clock, straight
// into the link as the window drives it, without window, port or real
// time: the whole table at 300 runs a cell takes minutes rather than a day.
// The pseudo-terminal soak stays the one that runs the real serial port,
// the window's handlers and the autosave.
//
// N runs per technique, variant and mode (default 10), spread over W
// processes (default 3). The runs go seed by seed, each seed through every
// variant, mode and technique; with --minutes M no process starts a run
// after M minutes, and the tables count the runs made. The emulator's time scale F (default 0.25)
// shortens the runs, except for the slow instrument, which plays in real
// time (it is slow against the program's own clocks) a shorter sweep and
// amperometry run. The soak presses Stop once the line has been silent S
// seconds (default 6) with the run still going.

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
#include <QRegularExpression>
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
#include <utility>

#include "app/form_pages.h"
#include "app/mainwindow.h"
#include "app/working_state.h"
#include "bench_support.h"
#include "instrument/frames.h"
#include "instrument/port_rule.h"
#include "instrument/reply_link.h"
#include "instrument/run_frames.h"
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
    int page;            // protocol_box index
    unsigned char code;  // the run's own data reply code
    int points;          // data frames of the run as set up below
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

// An EIS sweep with no waiting time and no open-circuit measurement.
void eis_page(MainWindow& w, double from_hz, double to_hz, int points)
{
    widget<QCheckBox>(w, "eis_ocp_checkbox")->setChecked(false);
    no_wait(w, "eis_quiet_time");
    set(w, "eis_start_freq", from_hz);
    set(w, "eis_end_freq", to_hz);
    widget<QSpinBox>(w, "eis_n_freq")->setValue(points);
}

// Short runs of about a hundred points, no waiting time; and, for the slow
// instrument that plays in real time, a sweep and a run it ends in seconds.
const std::array<technique, 9>& techniques()
{
    static const std::array<technique, 9> list{{
        // The EIS page's own sweep.
        {"eis", protocol_pages::eis, reply_code::eis, 41, [](MainWindow& w) { eis_page(w, 100000.0, 10.0, 41); }},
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
        // Six points from 1 kHz to 5 Hz: 10 s of measuring at a tenth of the
        // pace, 6 s of them for the last point.
        {"eis6", protocol_pages::eis, reply_code::eis, 6, [](MainWindow& w) { eis_page(w, 1000.0, 5.0, 6); }},
        // Twenty points over 0.2 s: 2 s at a tenth of the pace.
        {"ampero20", protocol_pages::ampero, reply_code::ampero, 20,
         [](MainWindow& w) { timed_page(w, "ampero_quiet_time", "ampero_duration", 0.2, "ampero_duration_2", 0.01); }},
    }};
    return list;
}

int technique_index(const QString& name)
{
    for (int t = 0; t < int(techniques().size()); ++t) {
        if (name == QLatin1String(techniques()[t].name))
            return t;
    }
    return -1;
}

// The instruments soaked, and the techniques whose frames each changes.
struct soaked_variant {
    QString name;
    QStringList techniques;
    QStringList modes;  // empty: every mode
};

const QStringList timed{"cv", "dpv", "ampero", "lia", "potentio", "switch"};
const QStringList every_technique = QStringList{"eis"} + timed;

const QList<soaked_variant>& soaked_variants()
{
    static const QList<soaked_variant> list{
        {"default", every_technique, {}},
        {"generated-frequency", {"eis"}, {}},
        {"unread-counters", every_technique, {}},
        {"end-status", every_technique, {}},
        {"end-all-ff", every_technique, {}},
        {"no-sweep-end", {"eis"}, {}},
        {"slow", {"eis6", "ampero20"}, {}},
        {"overshoot", {"cv"}, {}},
        {"segment-clocks", {"lia", "switch"}, {}},
        {"uptime-clock", {"ampero", "lia", "potentio", "switch"}, {}},
        {"bursts", timed, {}},
        {"high-impedance", {"eis", "cv", "dpv", "ampero", "switch"}, {}},
        // Only a Stop gets the answer, and the soak presses Stop only for silent runs.
        {"stop-answered", every_technique, {"cut"}},
    };
    return list;
}

const soaked_variant* soaked(const QString& name)
{
    for (const soaked_variant& v : soaked_variants()) {
        if (v.name == name)
            return &v;
    }
    return nullptr;
}

const QStringList all_modes{"usb", "stray", "byte", "cut", "flip"};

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

// Each technique and mode draws its own faults and pacing from the run's
// seed, the same for every variant.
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
    } else if (mode == "flip") {
        f.flip_frame = 1 + d.below(t.points);
        const int bits = 1 + d.below(3);
        while (f.flip_bits.size() < bits) {
            const int bit = d.below(reply_frame_size * 8);
            if (!f.flip_bits.contains(bit))
                f.flip_bits << bit;
        }
    }
    return f;
}

// ---- points, as the records keep them ----

enum class kind { eis, volt, current, potential };

struct point {
    kind k;
    double a, b;
    bool operator<(const point& o) const { return std::tie(k, a, b) < std::tie(o.k, o.a, o.b); }
    bool operator==(const point& o) const { return k == o.k && a == o.a && b == o.b; }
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

// The bytes of a data frame that its handler reads (the code included).
bool read_byte(unsigned char code, qsizetype at)
{
    if (at == 0)
        return true;
    switch (code) {
    case reply_code::eis: return (at >= 1 && at <= 4) || (at >= 9 && at <= 16);
    case reply_code::cv: return at >= 1 && at <= 12;
    default: return at >= 1 && at <= 8;
    }
}

QString text_of(const point& p)
{
    static const char* const names[] = {"eis", "volt", "current", "potential"};
    return QStringLiteral("%1 %2 %3").arg(names[int(p.k)]).arg(p.a, 0, 'g', 9).arg(p.b, 0, 'g', 9);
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
        bodies.append(body(QString::fromUtf8(experiment_file_bytes(r, text_of(r.item), file_layout::autosave, date))));
    }
    for (qsizetype i = before.cv; i < cv_records.size(); ++i) {
        const cv_record& r = cv_records[i];
        for (qsizetype j = 0; j < r.current.size(); ++j)
            points.append({kind::volt, r.current[j], r.potential.value(j)});
        bodies.append(body(QString::fromUtf8(experiment_file_bytes(r, file_layout::autosave, date))));
    }
    for (qsizetype i = before.dpv; i < dpv_records.size(); ++i) {
        const dpv_record& r = dpv_records[i];
        for (qsizetype j = 0; j < r.current.size(); ++j)
            points.append({kind::volt, r.current[j], r.potential.value(j)});
        bodies.append(body(QString::fromUtf8(experiment_file_bytes(r, file_layout::autosave, date))));
    }
    for (qsizetype i = before.ampero; i < ampero_records.size(); ++i) {
        const ampero_record& r = ampero_records[i];
        for (qsizetype j = 0; j < r.current.size(); ++j)
            points.append({kind::current, r.current[j], r.time.value(j)});
        bodies.append(body(QString::fromUtf8(experiment_file_bytes(r, text_of(r.item), file_layout::autosave, date))));
    }
    for (qsizetype i = before.potentio; i < potentio_records.size(); ++i) {
        const potentio_record& r = potentio_records[i];
        for (qsizetype j = 0; j < r.potential.size(); ++j)
            points.append({kind::potential, r.potential[j], r.time.value(j)});
        bodies.append(body(QString::fromUtf8(experiment_file_bytes(r, text_of(r.item), file_layout::autosave, date))));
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
    long long runs = 0, sent = 0, lost = 0, hit_lost = 0, neighbour_lost = 0, beyond = 0, invented = 0,
              duplicated = 0, hit_altered = 0, early = 0, missed = 0, stopped = 0, messages = 0, autosave = 0,
              hung = 0;
    std::array<long long*, 15> fields()
    {
        return {&runs, &sent, &lost, &hit_lost, &neighbour_lost, &beyond, &invented, &duplicated, &hit_altered,
                &early, &missed, &stopped, &messages, &autosave, &hung};
    }
    void add(tally o)
    {
        auto mine = fields();
        auto theirs = o.fields();
        for (std::size_t i = 0; i < mine.size(); ++i)
            *mine[i] += *theirs[i];
    }
    QString line()
    {
        QStringList out;
        for (long long* f : fields())
            out << QString::number(*f);
        return out.join(QLatin1Char(' '));
    }
    static tally parse(const QStringList& f)
    {
        tally t;
        auto mine = t.fields();
        for (std::size_t i = 0; i < mine.size() && qsizetype(i) < f.size(); ++i)
            *mine[i] = f[qsizetype(i)].toLongLong();
        return t;
    }
};

// Where the bytes on the line came from: the frame whose own bytes they
// are, or -1 for bytes of no frame (stray, added between frames, foreign).
struct line_map {
    QByteArray bytes;
    QList<int> owner;
    QList<qsizetype> own_start;  // per frame: where its own bytes begin on the line

    explicit line_map(const vqx::sent_run& run)
    {
        for (int i = 0; i < run.frames.size(); ++i) {
            const vqx::sent_frame& f = run.frames[i];
            own_start << bytes.size() + f.own_at;
            for (qsizetype k = 0; k < f.line.size(); ++k)
                owner << (k >= f.own_at && k < f.own_at + f.own_size ? i : -1);
            bytes += f.line;
        }
        bytes += run.end_frame;
        for (qsizetype k = 0; k < run.end_frame.size(); ++k)
            owner << -2;
    }

    // A stored point that no frame sent is the hit frame `h` stored altered
    // when some 17 bytes on the line give it that begin with h's own code
    // and whose read fields are all h's own bytes; otherwise it is invented.
    bool altered_hit(const point& p, int h) const
    {
        if (h < 0 || h >= own_start.size())
            return false;
        const qsizetype at = own_start[h];
        if (at + reply_frame_size > bytes.size() || owner.value(at) != h)
            return false;
        const QByteArray window = bytes.mid(at, reply_frame_size);
        const auto q = point_of_frame(window);
        if (!q || !(*q == p))
            return false;
        const auto code = static_cast<unsigned char>(window.at(0));
        for (qsizetype k = 0; k < reply_frame_size; ++k) {
            if (read_byte(code, k) && owner.value(at + k) != h)
                return false;
        }
        return true;
    }
};

// Frame numbers as runs ("3, 7-9, 12 (a neighbour)").
QString ranges_of(const QList<std::pair<int, bool>>& frames)
{
    QStringList out;
    for (qsizetype i = 0; i < frames.size();) {
        qsizetype j = i;
        while (j + 1 < frames.size() && frames[j + 1].first == frames[j].first + 1
               && frames[j + 1].second == frames[i].second)
            ++j;
        QString run = QString::number(frames[i].first);
        if (j > i)
            run += QLatin1Char('-') + QString::number(frames[j].first);
        if (frames[i].second)
            run += QStringLiteral(" (next to a fault)");
        out << run;
        i = j + 1;
    }
    return out.join(QStringLiteral(", "));
}

struct comparison {
    tally t;
    QStringList notes;  // what went wrong, frame by frame
};

// The comparison of what one run sent with what the program kept.
comparison compare(const vqx::sent_run& sent, const QList<point>& stored)
{
    comparison out;
    tally& t = out.t;
    const QList<vqx::sent_frame>& frames = sent.frames;
    // The frames a fault hit and the neighbours of a fault.
    QSet<int> hit, neighbour;
    for (int i = 0; i < frames.size(); ++i) {
        if (frames[i].hit()) {
            hit.insert(i);
            neighbour.insert(i - 1);
            neighbour.insert(i + 1);
        }
        if (!frames[i].after.isEmpty()) {
            neighbour.insert(i);
            neighbour.insert(i + 1);
        }
        if (!frames[i].before.isEmpty()) {
            neighbour.insert(i - 1);
            neighbour.insert(i);
        }
    }
    // Each point sent, with the frames that sent it (an EIS point asked
    // twice is sent twice; it is still one point).
    std::map<point, QList<int>> sent_points;
    QList<point> order;
    for (int i = 0; i < frames.size(); ++i) {
        const auto p = point_of_frame(frames[i].frame);
        if (!p)
            continue;
        auto& at = sent_points[*p];
        if (at.isEmpty() || p->k != kind::eis)
            order.append(*p);
        at.append(i);
    }
    std::map<point, int> remaining;
    for (const point& p : order)
        ++remaining[p];
    t.sent = order.size();
    QList<point> unmatched, doubled;
    for (const point& p : stored) {
        auto it = remaining.find(p);
        if (it != remaining.end() && it->second > 0)
            --it->second;
        else if (sent_points.count(p))
            doubled.append(p);
        else
            unmatched.append(p);
    }
    QList<int> missing_hits;
    QList<std::pair<int, bool>> beyond_frames;  // frame numbers lost but not hit, and whether a neighbour
    std::set<point> counted;
    for (const point& p : order) {
        if (counted.count(p))
            continue;
        counted.insert(p);
        const int missing = remaining[p];
        if (missing == 0)
            continue;
        const QList<int>& at = sent_points[p];
        t.lost += missing;
        const bool is_hit = std::any_of(at.begin(), at.end(), [&hit](int i) { return hit.contains(i); });
        const bool next_to = std::any_of(at.begin(), at.end(), [&neighbour](int i) { return neighbour.contains(i); });
        if (is_hit) {
            t.hit_lost += missing;
            for (int i : at) {
                if (hit.contains(i))
                    missing_hits << i;
            }
        } else if (next_to) {
            t.neighbour_lost += missing;
        } else {
            t.beyond += missing;
        }
        if (!is_hit)
            beyond_frames << std::make_pair(at.first() + 1, next_to);
    }
    if (!beyond_frames.isEmpty())
        out.notes << QStringLiteral("lost frame%1 %2")
                         .arg(beyond_frames.size() > 1 ? "s" : "")
                         .arg(ranges_of(beyond_frames));
    const line_map line(sent);
    // A stored point that is a missing hit frame with its bits flipped
    // counts as that frame stored altered; the frame is then no longer
    // missing. Gives the frame's number, or 0.
    const auto take_altered_hit = [&](const point& p) {
        const auto h = std::find_if(missing_hits.begin(), missing_hits.end(),
                                    [&](int i) { return line.altered_hit(p, i); });
        if (h == missing_hits.end())
            return 0;
        const int frame = *h + 1;
        missing_hits.erase(h);
        t.hit_altered = 1;
        return frame;
    };
    // A point stored once more than sent may be the hit frame, its bits
    // flipped into another point's values.
    for (const point& p : doubled) {
        if (const int h = take_altered_hit(p))
            out.notes << QStringLiteral("hit frame %1 stored altered as %2, a point also sent").arg(h).arg(text_of(p));
        else
            ++t.duplicated;
    }
    if (t.duplicated)
        out.notes << QStringLiteral("%1 points stored twice").arg(t.duplicated);
    for (const point& p : unmatched) {
        if (const int h = take_altered_hit(p)) {
            out.notes << QStringLiteral("hit frame %1 stored altered as %2").arg(h).arg(text_of(p));
        } else {
            ++t.invented;
            out.notes << QStringLiteral("invented %1").arg(text_of(p));
        }
    }
    return out;
}

// What the log tells of a run's faults, for a note.
QString faults_of(const vqx::sent_run& sent)
{
    QStringList out;
    for (int i = 0; i < sent.frames.size(); ++i) {
        const vqx::sent_frame& f = sent.frames[i];
        if (!f.before.isEmpty())
            out << QStringLiteral("before %1: %2").arg(i + 1).arg(f.before);
        if (f.hit())
            out << QStringLiteral("%1: %2").arg(i + 1).arg(f.fault);
        if (!f.after.isEmpty())
            out << QStringLiteral("after %1: %2").arg(i + 1).arg(f.after);
    }
    return out.join(QStringLiteral("; "));
}

// What the line carried for the frames around each fault, a frame a line
// (1-based, as the notes count them), for a run that missed a target.
void print_line_near_faults(const vqx::sent_run& sent)
{
    for (qsizetype i = 0; i < sent.frames.size(); ++i) {
        const vqx::sent_frame& f = sent.frames[i];
        if (!f.hit() && f.before.isEmpty() && f.after.isEmpty())
            continue;
        for (qsizetype k = std::max<qsizetype>(0, i - 2); k < std::min(sent.frames.size(), i + 3); ++k)
            std::fprintf(stderr, "  frame %lld: %s\n", (long long)(k + 1),
                         sent.frames[k].line.toHex(' ').constData());
    }
}

struct run_result {
    tally t;
    QStringList notes;
};

class soak_worker {
public:
    soak_worker(double scale, int stop_after_ms, int grace_ms, bool verbose)
        : scale(scale), stop_after_ms(stop_after_ms), grace_ms(grace_ms), verbose(verbose)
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
            message_texts << r.title + QStringLiteral(": ") + r.text.left(160).simplified();
            return dialogs::answer{};
        });
    }

    ~soak_worker()
    {
        window.reset();
        dialogs::set_responder({});
        emu->stop();
    }

    run_result run(const QString& variant_name, const technique& t, const QString& mode, std::uint64_t seed)
    {
        if (!window || runs_in_window >= 25)
            fresh_window();
        ++runs_in_window;
        const vqx::instrument_variant variant = *vqx::variant_named(variant_name);
        emu->set_variant(variant);
        // The slow instrument is slow against the program's real clocks.
        emu->set_time_scale(variant.slowness > 1.0 ? 1.0 : scale);
        emu->set_line_faults(faults_for(mode, t, seed));
        emu->set_usb_delivery({mode != "plain", run_seed(mode, t, seed) + 1});
        emu->clear_sent_runs();
        // A run the program left unfinished may still be listed; this one comes after it.
        const qsizetype runs_before = emu->sent_runs().size();
        widget<QComboBox>(*window, "protocol_box")->setCurrentIndex(t.page);
        t.set_up(*window);
        const record_counts before = counts_now();
        take_autosaves();
        message_texts.clear();

        auto* start = widget<QPushButton>(*window, "button_start");
        bool ended = false, stop_pressed = false, early = false;
        auto this_run = [&]() -> std::optional<vqx::sent_run> {
            const QList<vqx::sent_run> runs = emu->sent_runs();
            if (runs.size() > runs_before)
                return runs[runs_before];
            return std::nullopt;
        };
        // The window unchecks Start quietly at the end of a run: watched
        // every millisecond, the end is seen before much more can arrive.
        auto check_end = [&] {
            if (ended || start->isChecked())
                return ended;
            ended = true;
            if (stop_pressed)
                return true;
            if (const auto r = this_run())
                early = !r->cut_off && (r->done_at < 0 || emu->bytes_delivered() < r->done_at);
            return true;
        };
        start->click();
        if (!start->isChecked()) {
            std::fprintf(stderr, "bench_link_soak: %s did not start\n", t.name);
            std::exit(2);
        }

        // Wait for the run's end; Stop when the line has been silent too
        // long, or a while after a sweep that ends without an end of run.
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
                bool all_sent_without_end = false;
                if (const auto r = this_run())
                    all_sent_without_end = !r->end_sent && r->done_at >= 0 && now >= r->done_at;
                const int wait = all_sent_without_end ? grace_ms : stop_after_ms;
                if (!stop_pressed && quiet.elapsed() > wait) {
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
        // After Stop the program takes the frames still on their way for a
        // short grace and saves the run then: wait for the copies.
        if (stop_pressed)
            run_until([&] { return copies_written(before); }, 5000, 10);

        run_result out;
        const auto sent = this_run();
        if (!sent) {
            out.t.runs = 1;
            out.t.hung = 1;
            out.notes << QStringLiteral("the run never started");
            return out;
        }
        QList<point> stored;
        QList<QStringList> bodies;
        stored_since(before, stored, bodies);
        comparison c = compare(*sent, stored);
        out.t = c.t;
        out.notes = c.notes;
        tally& tl = out.t;
        tl.runs = 1;
        tl.early = early ? 1 : 0;
        tl.stopped = stop_pressed ? 1 : 0;
        tl.missed = stop_pressed && sent->end_sent ? 1 : 0;
        tl.hung = hung ? 1 : 0;
        // A run whose instrument fell silent is told so; any other message is one too many.
        tl.messages = sent->cut_off ? 0 : message_texts.size();
        if (early)
            out.notes << (sent->done_at < 0 ? QStringLiteral("ended before the instrument had sent all")
                                             : QStringLiteral("ended early, %1 of %2 bytes in")
                                                   .arg(emu->bytes_delivered())
                                                   .arg(sent->done_at));
        if (tl.missed)
            out.notes << QStringLiteral("the end of run was sent but the run went on until Stop");
        if (hung)
            out.notes << QStringLiteral("the run did not end after Stop");
        for (const QString& m : message_texts)
            out.notes << QStringLiteral("message %1").arg(m);
        const QList<saved_copy> saved = take_autosaves();
        // A run that kept no point has nothing to copy: its empty experiment
        // gets no file, and no earlier run's copy may be written in its stead.
        if (stored.isEmpty())
            bodies.clear();
        for (const saved_copy& copy : saved) {
            if (bodies.contains(copy.body))
                continue;
            ++tl.autosave;
            out.notes << QStringLiteral("autosave %1 (%2 lines) is no record of the run")
                             .arg(copy.name)
                             .arg(copy.body.size());
        }
        for (qsizetype i = 0; i < bodies.size(); ++i) {
            const QStringList& b = bodies[i];
            if (std::any_of(saved.begin(), saved.end(), [&b](const saved_copy& copy) { return copy.body == b; }))
                continue;
            ++tl.autosave;
            // The body holds the parameter lines, the empty line and the header before the rows.
            QString note = QStringLiteral("autosave of record %1 of the run (%2 lines)").arg(i + 1).arg(b.size());
            if (saved.isEmpty())
                note += QStringLiteral(": no copy in the folder");
            for (const saved_copy& copy : saved)
                note += QStringLiteral("; %1 (%2 lines): %3")
                            .arg(copy.name)
                            .arg(copy.body.size())
                            .arg(first_difference(b, copy.body));
            out.notes << note;
        }
        if (!out.notes.isEmpty()) {
            const QString faults = faults_of(*sent);
            out.notes.prepend(QStringLiteral("sent %1 frames%2%3%4, stored %5 points")
                                  .arg(sent->frames.size())
                                  .arg(sent->end_sent ? " + end" : "")
                                  .arg(sent->cut_off ? " then silence" : "")
                                  .arg(faults.isEmpty() ? QString() : " [" + faults + "]")
                                  .arg(stored.size()));
        }
        if (hung)
            fresh_window();
        if (verbose) {
            std::fprintf(stderr, "%s %s %s seed %llu: %s %s\n", qPrintable(variant_name), t.name, qPrintable(mode),
                         (unsigned long long)seed, qPrintable(tl.line()), qPrintable(out.notes.join(" | ")));
            if (!out.notes.isEmpty())
                print_line_near_faults(*sent);
        }
        return out;
    }

private:
    // Whether every record of the run that holds a point has a file in the
    // autosave folder.
    static bool copies_written(const record_counts& before)
    {
        QList<point> points;
        QList<QStringList> bodies;
        stored_since(before, points, bodies);
        if (points.isEmpty())
            return true;
        finish_file_writes();
        return QDir(autosave_folder()).entryList(QDir::Files).size() >= bodies.size();
    }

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
    int grace_ms;
    bool verbose;
    std::unique_ptr<vqx::vqx_emulator> emu;
    std::shared_ptr<vqx::reply_log> log;
    std::unique_ptr<MainWindow> window;
    int runs_in_window = 0;
    QStringList message_texts;
};

// ---- the same runs on a simulated clock ----

// What the window's start of a technique gives the link: its start frame,
// an EIS sweep's frequencies and a timed run's expected length (ms), from
// the page values the window soak sets.
struct simulated_start {
    QByteArray frame;
    QList<double> freqs;
    double run_ms = 0.0;
};

simulated_start start_of(const technique& t)
{
    const QString name = QString::fromLatin1(t.name);
    auto eis = [](double from_hz, double to_hz, int points) {
        eis_start_values v;
        v.ocp = false;
        v.quiet_time = 0.0;
        v.start_freq = from_hz;
        v.end_freq = to_hz;
        v.n_freq = points;
        return simulated_start{eis_start_frame(v), sweep_frequencies(v.start_freq, v.end_freq, v.n_freq, v.distribution),
                               0.0};
    };
    if (name == "eis")
        return eis(100000.0, 10.0, 41);
    if (name == "eis6")
        return eis(1000.0, 5.0, 6);
    if (name == "cv") {
        cv_start_values v;
        v.quiet_time = 0;
        v.init_voltage = -0.55;
        v.pos_voltage = -0.5;
        v.neg_voltage = -0.6;
        v.scan_rate = 0.1;
        v.scans = 1;
        return {cv_start_frame(v), {}, cv_run_length(v) * 1000.0};
    }
    if (name == "dpv") {
        dpv_start_values v;
        v.quiet_time = 0;
        v.start = -0.1;
        v.end = 0.1;
        v.step = 0.002;
        v.scan_rate = 0.1;
        v.pulse_time = 0.01;
        return {dpv_start_frame(v), {}, dpv_run_length(v) * 1000.0};
    }
    if (name == "ampero" || name == "ampero20") {
        ampero_start_values v;
        v.quiet_time = 0.0;
        v.duration = name == "ampero" ? 1.0 : 0.2;
        v.interval = 0.01;
        return {ampero_start_frame(v), {}, ampero_run_length(v) * 1000.0};
    }
    if (name == "lia") {
        lia_start_values v;
        v.quiet_time = 0.0;
        v.run = 1.0;
        v.interval = 0.01;
        return {lia_start_frame(v), {}, lia_run_length(v) * 1000.0};
    }
    if (name == "potentio") {
        potentio_start_values v;
        v.quiet_time = 0.0;
        v.duration = 1.0;
        v.sampling_rate = 100.0;
        return {potentio_start_frame(v), {}, potentio_run_length(v) * 1000.0};
    }
    switch_start_values v;
    v.quiet_time = 0.0;
    v.potential_duration = 0.25;
    v.current_duration = 0.25;
    v.potential_interval = 0.01;
    v.current_interval = 0.01;
    v.repeat = 2;
    return {switch_start_frame(v), {}, switch_run_length(v) * 1000.0};
}

// One run of the emulated instrument on a simulated clock, its bytes cut
// and paced by the same adapter model, fed to the link as the window feeds
// it, and every report acted on as the window acts on it: data frames
// stored, the next EIS frequency asked for, the stop frame written on a
// finished sweep, Stop pressed after the same silences. A run of minutes
// takes a millisecond or so, and the instrument's time runs at its own
// pace (scale 1). The window's autosave copies are not part of it.
run_result simulated_run(const QString& variant_name, const technique& t, const QString& mode, std::uint64_t seed,
                         int stop_after_ms, int grace_ms, bool verbose)
{
    vqx::emulator_options options;
    options.simulated_clock = true;
    options.time_scale = 1.0;
    options.variant = *vqx::variant_named(variant_name);
    options.faults = faults_for(mode, t, seed);
    options.usb = {mode != "plain", run_seed(mode, t, seed) + 1};
    vqx::vqx_emulator emu(options);
    const auto log = vqx::install_run_scripts(emu);
    log->set_keep_frames(false);

    const simulated_start s = start_of(t);
    reply_link link;
    QList<point> stored;
    bool ended = false, early = false, stop_pressed = false, hung = false;
    int messages = 0;
    auto sent_run = [&emu]() -> std::optional<vqx::sent_run> {
        const QList<vqx::sent_run> runs = emu.sent_runs();
        return runs.isEmpty() ? std::nullopt : std::optional<vqx::sent_run>(runs.first());
    };
    auto end_here = [&](bool by_instrument) {
        ended = true;
        link.end_run();
        if (!by_instrument || stop_pressed)
            return;
        if (const auto r = sent_run())
            early = !r->cut_off && (r->done_at < 0 || emu.bytes_delivered() < r->done_at);
    };
    auto dispatch = [&] {
        for (int guard = 0; guard < 100000; ++guard) {
            const link_report r = link.next({true, false});
            switch (r.what) {
            case link_report::kind::none: return;
            case link_report::kind::send: emu.host_send(r.bytes); break;
            case link_report::kind::silent:
                ++messages;
                end_here(true);
                break;
            case link_report::kind::complete:
                emu.host_send(make_control_frame(command_code::stop));
                end_here(true);
                break;
            case link_report::kind::stopped: end_here(false); break;
            case link_report::kind::frame: {
                const auto code = static_cast<unsigned char>(r.bytes.at(0));
                if (route_of(code) == reply_route::end_of_run) {
                    if (link.run_active())
                        end_here(true);
                    break;
                }
                if (ended || !link.run_active())
                    break;
                if (verbose)
                    std::fprintf(stderr, "  taken %s\n", r.bytes.toHex(' ').constData());
                if (const auto p = point_of_frame(r.bytes))
                    stored.append(*p);
                if (code == reply_code::eis && link.running())
                    emu.host_send(next_frequency_frame(s.freqs, link.sweep_position()));
                break;
            }
            }
        }
        std::fprintf(stderr, "bench_link_soak: the link never stops reporting\n");
        std::exit(2);
    };

    link.start_run(s.frame, s.freqs, s.run_ms, 0);
    dispatch();
    double now = 0.0, last_byte = 0.0;
    const double limit_ms = 3.0 * 3600 * 1000;
    while (!ended && now < limit_ms) {
        // The next thing to happen: the instrument's, the link's deadline,
        // or the user's Stop after a silence.
        std::optional<double> next = emu.next_event_ms();
        if (const auto d = link.next_deadline())
            next = next ? std::min(*next, double(*d)) : double(*d);
        const auto r = sent_run();
        const bool all_sent_without_end = r && !r->end_sent && r->done_at >= 0 && emu.bytes_delivered() >= r->done_at;
        const double user = last_byte + (stop_pressed ? 5000.0 : all_sent_without_end ? grace_ms : stop_after_ms) + 1;
        next = next ? std::min(*next, user) : user;
        now = std::max(now, *next);
        const QByteArray bytes = emu.advance_to(now);
        const auto at = qint64(std::ceil(now));
        if (const auto d = link.next_deadline(); d && *d <= at) {
            link.elapse(at);
            dispatch();
        }
        if (!bytes.isEmpty() && !ended) {
            last_byte = now;
            link.receive(bytes, at);
            dispatch();
        }
        if (ended || now < user || !bytes.isEmpty())
            continue;
        if (stop_pressed) {
            hung = true;
            break;
        }
        stop_pressed = true;
        last_byte = now;
        emu.host_send(make_control_frame(command_code::stop));
        link.stop_run(at);
        dispatch();
    }

    run_result out;
    const auto sent = sent_run();
    if (!sent) {
        out.t.runs = 1;
        out.t.hung = 1;
        out.notes << QStringLiteral("the run never started");
        return out;
    }
    comparison c = compare(*sent, stored);
    out.t = c.t;
    out.notes = c.notes;
    tally& tl = out.t;
    tl.runs = 1;
    tl.early = early ? 1 : 0;
    tl.stopped = stop_pressed ? 1 : 0;
    tl.missed = stop_pressed && sent->end_sent ? 1 : 0;
    tl.hung = hung || !ended ? 1 : 0;
    tl.messages = sent->cut_off ? 0 : messages;
    if (early)
        out.notes << QStringLiteral("ended early");
    if (tl.missed)
        out.notes << QStringLiteral("the end of run was sent but the run went on until Stop");
    if (tl.hung)
        out.notes << QStringLiteral("the run did not end after Stop");
    if (tl.messages)
        out.notes << QStringLiteral("the run ended as silent");
    if (!out.notes.isEmpty()) {
        const QString faults = faults_of(*sent);
        out.notes.prepend(QStringLiteral("sent %1 frames%2%3%4, stored %5 points")
                              .arg(sent->frames.size())
                              .arg(sent->end_sent ? " + end" : "")
                              .arg(sent->cut_off ? " then silence" : "")
                              .arg(faults.isEmpty() ? QString() : " [" + faults + "]")
                              .arg(stored.size()));
        if (verbose)
            print_line_near_faults(*sent);
    }
    return out;
}

struct job {
    QString variant;
    QString mode;
    int technique;
    std::uint64_t seed;
};

QList<job> jobs_of(int n, const QStringList& variants, const QStringList& modes, const QStringList& techs,
                   std::uint64_t first_seed)
{
    QList<job> out;
    for (int i = 0; i < n; ++i) {
        for (const QString& v : variants) {
            const soaked_variant* sv = soaked(v);
            for (const QString& m : modes) {
                if (sv && !sv->modes.isEmpty() && !sv->modes.contains(m))
                    continue;
                for (const QString& t : sv ? sv->techniques : every_technique) {
                    // --techniques eis also picks the slow instrument's short sweep.
                    QString base = t;
                    base.remove(QRegularExpression("[0-9]+$"));
                    if (techs.contains(base))
                        out.append({v, m, technique_index(t), first_seed + std::uint64_t(i)});
                }
            }
        }
    }
    return out;
}

// What each mode must meet.
QString targets_of(const QString& mode)
{
    if (mode == "usb" || mode == "plain")
        return QStringLiteral("0 lost, invented, dup, early, missed, msgs, autosave, hung");
    QString out = QStringLiteral("0 beyond, invented, dup, early, missed, msgs, autosave, hung; hit-alt <= 1 %");
    if (mode == "flip")
        out += QStringLiteral(" but for flips inside a value, which no check can see");
    return out;
}

void print_header(const char* first)
{
    std::printf("%-22s %6s %7s %6s %5s %5s %6s %8s %5s %12s %5s %6s %5s %5s %8s %5s\n", first, "runs", "sent",
                "lost", "hit", "nbr", "beyond", "invented", "dup", "hit-alt", "early", "missed", "stop", "msgs",
                "autosave", "hung");
}

void print_row(const QString& key, tally t)
{
    const double share = t.runs ? 100.0 * double(t.hit_altered) / double(t.runs) : 0.0;
    const QString alt = QStringLiteral("%1 (%2%)").arg(t.hit_altered).arg(share, 0, 'f', 1);
    std::printf("%-22s %6lld %7lld %6lld %5lld %5lld %6lld %8lld %5lld %12s %5lld %6lld %5lld %5lld %8lld %5lld\n",
                qPrintable(key), t.runs, t.sent, t.lost, t.hit_lost, t.neighbour_lost, t.beyond, t.invented,
                t.duplicated, qPrintable(alt), t.early, t.missed, t.stopped, t.messages, t.autosave, t.hung);
}

// Whether a run misses a target of its mode (a fault mode's hit frame
// stored altered counts here, so that the run is shown).
bool misses(const QString& mode, const tally& t)
{
    const bool clean = mode == "usb" || mode == "plain";
    return t.invented || t.duplicated || t.early || t.missed || t.messages || t.autosave || t.hung || t.beyond
           || (clean && t.lost) || (mode != "flip" && t.hit_altered);
}

// Whether the runs of a mode, summed, meet its targets.
bool meets(const QString& mode, const tally& t)
{
    const bool clean = mode == "usb" || mode == "plain";
    if (t.invented || t.duplicated || t.early || t.missed || t.messages || t.autosave || t.hung || t.beyond)
        return false;
    if (clean)
        return !t.lost && !t.hit_altered;
    return mode == "flip" || t.hit_altered * 100 <= t.runs;
}

}  // namespace

int main(int argc, char** argv)
{
    window_bench_app bench(argc, argv);
    QApplication& app = bench.application();

    int n = 10, workers = 3, worker = -1, stop_after_s = 6, grace_s = 5, examples = 5, minutes = 0;
    double scale = 0.25;
    std::uint64_t first_seed = 1;
    bool verbose = false, simulated = false;
    QStringList modes = all_modes;
    QStringList techs = every_technique;
    QStringList variants{"default"};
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
        } else if (a == "--grace") {
            grace_s = std::max(1, next.toInt());
            ++i;
        } else if (a == "--first-seed") {
            first_seed = next.toULongLong();
            ++i;
        } else if (a == "--minutes") {
            minutes = std::max(0, next.toInt());
            ++i;
        } else if (a == "--examples") {
            examples = std::max(0, next.toInt());
            ++i;
        } else if (a == "--modes") {
            modes = next.split(',');
            ++i;
        } else if (a == "--techniques") {
            techs = next.split(',');
            ++i;
        } else if (a == "--variants") {
            variants.clear();
            for (const QString& v : next.split(',')) {
                if (v == "all") {
                    for (const soaked_variant& s : soaked_variants())
                        variants << s.name;
                } else if (vqx::variant_named(v)) {
                    variants << v;
                } else {
                    std::fprintf(stderr, "bench_link_soak: no variant %s\n", qPrintable(v));
                    return 2;
                }
            }
            ++i;
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--simulated") {
            simulated = true;
        } else {
            n = std::max(1, a.toInt());
        }
    }
    const QList<job> jobs = jobs_of(n, variants, modes, techs, first_seed);

    if (worker >= 0) {
        // The link's own notes of every frame it drops would bury the tables.
        if (!verbose)
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type != QtDebugMsg)
                    std::fprintf(stderr, "%s\n", qPrintable(text));
            });
        // One share of the jobs; a line per run on stdout, and its notes.
        std::unique_ptr<soak_worker> soak;
        if (!simulated)
            soak = std::make_unique<soak_worker>(scale, stop_after_s * 1000, grace_s * 1000, verbose);
        QElapsedTimer worked;
        worked.start();
        for (qsizetype i = worker; i < jobs.size(); i += workers) {
            if (minutes > 0 && worked.elapsed() >= qint64(minutes) * 60000)
                break;
            const job& j = jobs[i];
            const technique& t = techniques()[j.technique];
            run_result r = simulated ? simulated_run(j.variant, t, j.mode, j.seed, stop_after_s * 1000,
                                                     grace_s * 1000, verbose)
                                     : soak->run(j.variant, t, j.mode, j.seed);
            const QString head = QStringLiteral("%1 %2 %3 %4").arg(j.variant, j.mode, t.name).arg(j.seed);
            if (misses(j.mode, r.t))
                std::printf("note %s %s\n", qPrintable(head), qPrintable(r.notes.join(QStringLiteral(" | "))));
            std::printf("run %s %s\n", qPrintable(head), qPrintable(r.t.line()));
            std::fflush(stdout);
        }
        return 0;
    }

    std::printf("load average %.1f; %d runs per technique, variant and mode, %lld runs in %d processes; %s, "
                "Stop after %d s of silence or %d s after a sweep without an end; USB delivery in every mode but "
                "plain\n",
                load_average(), n, (long long)jobs.size(), workers,
                simulated ? "the link alone on a simulated clock (no autosave column)"
                          : qPrintable(QStringLiteral("the window on a pseudo-terminal, time scale %1 (the slow "
                                                      "instrument 1)")
                                           .arg(scale)),
                stop_after_s, grace_s);
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    QList<QProcess*> procs;
    QMap<QString, tally> by_mode, by_technique;
    QMap<QString, QStringList> notes;  // by variant and mode: a line per run that missed a target
    long long done = 0;
    auto read_lines = [&](QProcess* p) {
        while (p->canReadLine()) {
            const QString line = QString::fromLatin1(p->readLine()).trimmed();
            const QStringList f = line.split(' ');
            if (f.size() < 6)
                continue;
            const QString key = f[1] + "/" + f[2];
            if (f[0] == "note") {
                notes[key] << QStringLiteral("%1 seed %2: %3").arg(f[3], f[4], line.section(' ', 5));
                continue;
            }
            if (f[0] != "run")
                continue;
            const tally t = tally::parse(f.mid(5));
            by_mode[key].add(t);
            by_technique[key + "/" + f[3]].add(t);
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

    std::printf("\n%lld runs in %.0f s%s\n", done, clock.elapsed() / 1000.0,
                done < jobs.size() ? qPrintable(QStringLiteral(" (%1 planned; --minutes %2 ended the rest)")
                                                    .arg(jobs.size())
                                                    .arg(minutes))
                                   : "");
    for (const QString& v : variants) {
        std::printf("\nvariant %s\n", qPrintable(v));
        print_header("mode");
        for (const QString& m : modes) {
            if (by_mode.contains(v + "/" + m))
                print_row(m, by_mode[v + "/" + m]);
        }
        for (const QString& m : modes) {
            const QString key = v + "/" + m;
            if (by_mode.contains(key))
                std::printf("  %-6s %s: %s\n", qPrintable(m), meets(m, by_mode[key]) ? "met" : "MISSED",
                            qPrintable(targets_of(m)));
        }
        for (const QString& m : modes) {
            const QString key = v + "/" + m;
            bool header = false;
            for (const technique& t : techniques()) {
                const auto row = by_technique.constFind(key + "/" + t.name);
                if (row == by_technique.constEnd() || !misses(m, *row))
                    continue;
                if (!header) {
                    std::printf("  %s, by technique:\n", qPrintable(m));
                    header = true;
                }
                print_row(QStringLiteral("  ") + t.name, *row);
            }
            const QStringList& runs = notes.value(key);
            for (qsizetype i = 0; i < runs.size() && i < examples; ++i)
                std::printf("    %s\n", qPrintable(runs[i]));
            if (runs.size() > examples)
                std::printf("    ... and %lld runs more\n", (long long)(runs.size() - examples));
        }
    }
    return done == jobs.size() || minutes > 0 ? 0 : 1;
}
