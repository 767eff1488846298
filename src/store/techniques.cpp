#include "store/techniques.h"

#include <algorithm>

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

// By technique_id. Potentiometry shares the run class of LIA, and a
// switch-mode run that of amperometry; its autosave is a class of its own.
constexpr technique_row catalogue[] = {
    {technique_id::eis, "Electrochemical Impedance Spectroscopy", "Electrochemical Impedance Spectroscopy",
     protocol_pages::eis, plot_tabs::eis, codes::eis, run_kinds::eis, run_kinds::eis,
     {codes::eis}, 1, eis_part, {}, autosave_eis},
    {technique_id::cv, "Cyclic Voltammetry", "Cyclic Voltammetry", protocol_pages::cv, plot_tabs::voltammetry,
     codes::cv, run_kinds::cv, run_kinds::cv, {codes::cv}, 1,
     {tree_branch::voltammetry, et::cv, "cv"}, {}, autosave_cv},
    {technique_id::dpv, "Differential Pulse Voltammetry", "Differential Pulse Voltammetry", protocol_pages::dpv,
     plot_tabs::voltammetry, codes::dpv, run_kinds::dpv, run_kinds::dpv, {codes::dpv}, 1,
     {tree_branch::voltammetry, et::dpv, "dpv"}, {}, autosave_dpv},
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
