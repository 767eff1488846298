#pragma once
// The catalogue of techniques: one row per technique the instrument runs,
// holding every name and number by which a part of the program knows it (the
// selector's text, the parameter page, the plot tab, the command and reply
// codes, the run's class, the tree branch and record list of each experiment
// it makes, the title of its files and the autosave prefix). Code that maps
// one of these onto another reads the row instead of a switch of its own. A new technique also needs its codes, its
// page's fields (setup/page_fields.h), start frame, run length, reply decoder, store step (instrument/run_points.cpp)
// and record type, and its start in the window.

#include "store/records.h"
#include "store/run_kinds.h"

#include <QString>

#include <algorithm>
#include <array>
#include <span>

struct autosave_written;  // store/autosave.h

// The tabs of plot_tab, in the order the form defines them.
namespace plot_tabs {
enum index : int { eis, voltammetry, amperometry, potentiometry, analysis };
}

// protocol_box and the parameter pages of protocol_widget it selects.
namespace protocol_pages {
enum index : int { eis, cv, dpv, ampero, lia, lia_current, potentio, switch_mode };
}

// The four branches of the experiment tree. CV and DPV experiments share
// the voltammetry branch.
enum class tree_branch { none, eis, voltammetry, amperometry, potentiometry };

// One experiment a run makes: the branch of its tree item, the list of its
// record and the kind its autosave file name begins with.
struct technique_part {
    tree_branch branch = tree_branch::none;
    technique_id records = technique_id::none;
    const char* autosave_prefix = nullptr;

    explicit operator bool() const { return records != technique_id::none; }
};

// The potentials a voltammetry run sweeps, read from its start frame: from
// the lowest to the highest of some parameters (mV). A point may lie beyond
// them by a step: the sizes of some other parameters (mV), a fixed amount
// and a share of the span.
struct scan_range {
    std::array<int, 3> bounds{};  // start-frame parameters (index k at byte 1 + 4k) ...
    int bound_count = 0;          // ... the first bound_count of them; 0: no range
    std::array<int, 2> steps{};
    int step_count = 0;
    double step_mv = 0.0;
    double step_share = 0.0;
};

struct technique_row {
    technique_id id;
    const char* name;            // the item of protocol_box
    const char* file_title;      // line 2 of its experiment files; null: its parts' own
    protocol_pages::index page;  // the page of protocol_widget with its parameters
    plot_tabs::index plot_tab;   // the tab shown while it runs
    unsigned char command;       // code of its start frame (command_code), and its run_command
    int run_kind;                // run_kinds class of the run (run_kind)
    int autosave_kind;           // what autosave_last_run is given at its end
    std::array<unsigned char, 4> replies;  // the data frames the run sends (reply_code) ...
    int reply_count;                       // ... the first reply_count of them
    technique_part first;        // the experiment the run makes
    technique_part second;       // a second one (switch mode's potential part)
    autosave_written (*autosave)();  // writes the autosave of its records at the end of a run
    scan_range scan = {};        // where its points' potentials lie

    std::span<const unsigned char> reply_codes() const
    {
        return {replies.data(), static_cast<std::size_t>(reply_count)};
    }
    bool sends(unsigned char reply) const
    {
        const auto codes = reply_codes();
        return std::find(codes.begin(), codes.end(), reply) != codes.end();
    }
    bool makes(technique_id records) const
    {
        return records != technique_id::none && (first.records == records || second.records == records);
    }
};

// The clock of a timed run's data frames: a switch-mode run keeps one for
// its current frames and one for its potential frames.
enum class run_clock { none, current, potential, count };

// What the fields of a data frame that its handler reads can hold when an
// instrument sends them; the fields nobody reads are the instrument's own
// and never judged. Fields are numbered 1 to 4 (field n at byte 4n - 3); 0
// is no field.
struct reply_content {
    unsigned char code = 0;
    std::array<int, 3> finite{};  // fields that are never NaN or infinite
    // A field that can only lie within [low, high] (a NaN passes).
    struct bounded {
        int field = 0;
        double low = 0.0, high = 0.0;
    };
    std::array<bounded, 2> bounds{};
    int positive = 0;         // a field above 0
    int asked_frequency = 0;  // the frequency (Hz) of the request the point answers
    int magnitude = 0;        // |Z| (ohm) of an impedance point
    int potential = 0;        // mV, near the scan range of the run that sends it
    int time = 0;             // ms on the run's clock: never below 0, nor far beyond the run's length
    run_clock clock = run_clock::none;
};

// Every row, in the order of technique_id.
std::span<const technique_row> technique_catalogue();

const technique_row& technique_of(technique_id id);
// The technique a page of protocol_box starts; null for the current-mode
// lock-in page (no run of its own) and for any other index.
const technique_row* technique_of_page(int page);
// The technique whose start frame has this code; null for any other.
const technique_row* technique_of_command(int command);
// The technique whose experiment files carry this title on line 2; null for
// any other text.
const technique_row* technique_of_file_title(const QString& title);
// The first technique among whose data frames this reply code is; null for a
// code that is no data frame.
const technique_row* technique_of_reply(unsigned char code);

// The content rules of a data frame of this code; null for a code that is no
// data frame.
const reply_content* content_of_reply(unsigned char code);

// The branch in which the records of a list have their items.
tree_branch branch_of_records(technique_id records);
// The tab of plot_tab that shows the records of a list.
plot_tabs::index plot_tab_of_records(technique_id records);
// The class of the last data frame (last_frame_kind) after a data frame of
// this code: the run class of the technique the code belongs to, run_kinds::none
// for a code that is no data frame.
int frame_kind_of_reply(unsigned char code);
