#include "store/techniques.h"

#include <algorithm>
#include <limits>

#include "store/autosave.h"

namespace {

using et = technique_id;

constexpr technique_part eis_part{tree_branch::eis, et::eis, "eis"};
constexpr technique_part ampero_part{tree_branch::amperometry, et::ampero, "ampero"};
constexpr technique_part potentio_part{tree_branch::potentiometry, et::potentio, "potentio"};

// The codes of the technique's frames on the line (the one copy of them).
namespace codes = technique_code;

// A lock-in or potentiometry run sends potential frames of every potential
// code; switch mode its current frames besides.
constexpr std::array<unsigned char, 4> potential_replies{codes::lia_ocp, codes::lia, codes::potentio, 0};

// CV sweeps between its initial potential and its two vertices; the
// measured potential of a control loop overshoots a vertex by tens of mV,
// so a point may lie up to 200 mV and a tenth of the span beyond. DPV goes
// from its start to its end potential, a point up to a step and a pulse
// and 100 mV beyond. Only a float read off its place lies farther.
constexpr scan_range cv_scan{.bounds = {1, 2, 3}, .bound_count = 3, .step_mv = 200.0, .step_share = 0.1};
constexpr scan_range dpv_scan{.bounds = {1, 2}, .bound_count = 2, .steps = {3, 4}, .step_count = 2,
                              .step_mv = 100.0};

// By technique_id. Potentiometry shares the run class of LIA, and a
// switch-mode run that of amperometry; its autosave is a class of its own.
constexpr technique_row catalogue[] = {
    {technique_id::eis, "Electrochemical Impedance Spectroscopy", "Electrochemical Impedance Spectroscopy",
     protocol_pages::eis, plot_tabs::eis, codes::eis, run_kinds::eis, run_kinds::eis,
     {codes::eis}, 1, eis_part, {}, autosave_eis},
    {technique_id::cv, "Cyclic Voltammetry", "Cyclic Voltammetry", protocol_pages::cv, plot_tabs::voltammetry,
     codes::cv, run_kinds::cv, run_kinds::cv, {codes::cv}, 1,
     {tree_branch::voltammetry, et::cv, "cv"}, {}, autosave_cv, cv_scan},
    {technique_id::dpv, "Differential Pulse Voltammetry", "Differential Pulse Voltammetry", protocol_pages::dpv,
     plot_tabs::voltammetry, codes::dpv, run_kinds::dpv, run_kinds::dpv, {codes::dpv}, 1,
     {tree_branch::voltammetry, et::dpv, "dpv"}, {}, autosave_dpv, dpv_scan},
    {technique_id::ampero, "Amperometry", "Amperometry", protocol_pages::ampero, plot_tabs::amperometry,
     codes::ampero, run_kinds::ampero, run_kinds::ampero, {codes::ampero}, 1, ampero_part, {}, autosave_ampero},
    {technique_id::lia, "LIA (Potential Mode)", "LIA", protocol_pages::lia, plot_tabs::potentiometry,
     codes::lia, run_kinds::potentio, run_kinds::potentio, potential_replies, 3,
     {tree_branch::potentiometry, et::potentio, "lia"}, {}, autosave_potential_run},
    {technique_id::potentio, "Potentiometry", "Potentiometry", protocol_pages::potentio, plot_tabs::potentiometry,
     codes::potentio, run_kinds::potentio, run_kinds::potentio, potential_replies, 3, potentio_part, {},
     autosave_potential_run},
    {technique_id::switch_mode, "Switch Mode", nullptr, protocol_pages::switch_mode, plot_tabs::amperometry,
     codes::switch_mode, run_kinds::ampero, run_kinds::switch_mode,
     {codes::lia_ocp, codes::lia, codes::potentio, codes::ampero}, 4, ampero_part,
     potentio_part, autosave_switch_run},
};

// By code. An EIS point has a frequency above 0, a |Z| of 0 or more (a
// coating or a dry cell reaches 1e13 ohm and beyond: no upper bound) and a
// phase within a full turn; a new-scan flag is a small count, never below
// 0 (a NaN starts no scan). Potential and timed points carry their value in
// field 1. Nothing is judged of the fields no handler reads (EIS bytes 5-8,
// CV bytes 13-16, DPV, amperometry and potential bytes 9-16).
constexpr double max_scan_flag = 1e6;
constexpr reply_content contents[] = {
    {.code = codes::eis, .finite = {1, 3, 4}, .bounds = {{{4, 0.0, std::numeric_limits<double>::infinity()},
                                                          {3, -360.0, 360.0}}},
     .positive = 1, .asked_frequency = 1, .magnitude = 4},
    {.code = codes::cv, .finite = {1, 2}, .bounds = {{{3, 0.0, max_scan_flag}}}, .potential = 2},
    {.code = codes::dpv, .finite = {1, 2}, .potential = 2},
    {.code = codes::ampero, .finite = {1, 2}, .time = 2, .clock = run_clock::current},
    {.code = codes::lia_ocp, .finite = {1, 2}, .time = 2, .clock = run_clock::potential},
    {.code = codes::lia, .finite = {1, 2}, .time = 2, .clock = run_clock::potential},
    {.code = codes::potentio, .finite = {1, 2}, .time = 2, .clock = run_clock::potential},
};

template <class Match>
const technique_row* first_row(Match match)
{
    const auto* row = std::find_if(std::begin(catalogue), std::end(catalogue), match);
    return row == std::end(catalogue) ? nullptr : row;
}

// The first row that makes records of this list.
const technique_row* maker_of(technique_id records)
{
    return first_row([records](const technique_row& row) { return row.makes(records); });
}

}  // namespace

std::span<const technique_row> technique_catalogue()
{
    return catalogue;
}

const technique_row& technique_of(technique_id id)
{
    // The rows stand in the order of technique_id; none has no row.
    Q_ASSERT(id != technique_id::none);
    return catalogue[static_cast<std::size_t>(id)];
}

const technique_row* technique_of_page(int page)
{
    return first_row([page](const technique_row& row) { return row.page == page; });
}

const technique_row* technique_of_command(int command)
{
    return first_row([command](const technique_row& row) { return row.command == command; });
}

const technique_row* technique_of_file_title(const QString& title)
{
    return first_row([&title](const technique_row& row) {
        return row.file_title && title == QLatin1StringView(row.file_title);
    });
}

const technique_row* technique_of_reply(unsigned char code)
{
    return first_row([code](const technique_row& row) { return row.sends(code); });
}

const reply_content* content_of_reply(unsigned char code)
{
    const auto* row = std::find_if(std::begin(contents), std::end(contents),
                                   [code](const reply_content& c) { return c.code == code; });
    return row == std::end(contents) ? nullptr : row;
}

tree_branch branch_of_records(technique_id records)
{
    const technique_row* row = maker_of(records);
    if (!row)
        return tree_branch::none;
    return row->first.records == records ? row->first.branch : row->second.branch;
}

plot_tabs::index plot_tab_of_records(technique_id records)
{
    const technique_row* row = maker_of(records);
    return row ? row->plot_tab : plot_tabs::eis;
}

int frame_kind_of_reply(unsigned char code)
{
    const technique_row* row = technique_of_reply(code);
    return row ? row->run_kind : run_kinds::none;
}
