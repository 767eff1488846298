#pragma once
// Each technique page's fields, listed once: the widget (by its object name
// on the main window's form), the member of the technique's start values it
// gives, and how the settings file and the protocol file write and read it.
// A field a file leaves out has no form for it there; a field the run start
// does not read has no member. The settings file, the protocol files and the
// run start all walk these lists, in the order the files keep.

#include <QObject>
#include <QWidget>

#include <optional>
#include <span>
#include <type_traits>
#include <variant>

#include "instrument/run_frames.h"
#include "setup/page_values.h"

namespace page_fields {

// How one file writes a field and reads it back.
struct file_form {
    page_values::written out;
    page_values::read_as in;
};

// The forms the files use.
inline constexpr file_form real{page_values::written::real, page_values::read_as::real};
inline constexpr file_form whole{page_values::written::integer, page_values::read_as::integer};
inline constexpr file_form whole_truncated{page_values::written::integer, page_values::read_as::truncated};
inline constexpr file_form real_read_whole{page_values::written::real, page_values::read_as::integer};
inline constexpr file_form index{page_values::written::index, page_values::read_as::integer};
inline constexpr file_form check_digit{page_values::written::check_digit, page_values::read_as::check_nonzero};
inline constexpr file_form check_word{page_values::written::check_word, page_values::read_as::check_true};
inline constexpr file_form distribution_text{page_values::written::item_text, page_values::read_as::distribution};

template <class Values>
using member = std::variant<std::monostate, double Values::*, int Values::*, bool Values::*>;

template <class Values>
struct page_field {
    const char* widget;
    member<Values> start{};                // none: the run start does not read it
    std::optional<file_form> settings{};   // none: the settings file leaves it out
    const char* protocol_label = nullptr;  // its protocol line's label; none: the protocol file leaves it out
    file_form protocol{};
};

using eis_page = eis_start_values;
inline constexpr page_field<eis_page> eis[] = {
    {"eis_start_freq", &eis_page::start_freq, real, "Start frequency:", real},
    {"eis_end_freq", &eis_page::end_freq, real, "Final frequency:", real},
    {"eis_n_freq", &eis_page::n_freq, whole, "Number of frequencies:", whole},
    {"freq_distribution", &eis_page::distribution, index, "Frequency distribution:", distribution_text},
    {"eis_vrms", &eis_page::vrms, real, "VAC(mV):", real},
    {"eis_vdc", &eis_page::vdc, real, "VDC(mV):", real},
    {"eis_ocp_checkbox", &eis_page::ocp, check_digit, "vs OCP:", check_word},
    {"eis_ocp_time", &eis_page::ocp_time, real, "OCP time:", real},
    {"eis_mode", &eis_page::mode_index, index, "Mode:", index},
    {"eis_quiet_time", &eis_page::quiet_time, real, "Wait time(s):", real},
};

// E start, then the lower vertex, then the upper one.
using cv_page = cv_start_values;
inline constexpr page_field<cv_page> cv[] = {
    {"cv_init_voltage", &cv_page::init_voltage, real, "E start(V):", real},
    {"cv_neg_voltage", &cv_page::neg_voltage, real, "E vertex lower(V):", real},
    {"cv_pos_voltage", &cv_page::pos_voltage, real, "E vertex upper(V):", real},
    {"cv_scan_rate", &cv_page::scan_rate, real, "Scan rate(V/s):", real},
    {"cv_number_of_scans", &cv_page::scans, whole_truncated, "Number of scans:", whole},
    {"cv_single_plot", &cv_page::single_plot, check_digit, "Single plot:", check_word},
    {"cv_current_range", &cv_page::current_range, index, "Current range:", index},
    {"cv_quiet_time", &cv_page::quiet_time, whole_truncated, "Wait time(s):", whole_truncated},
    {"cv_enable_filter", {}, check_digit},
};

using dpv_page = dpv_start_values;
inline constexpr page_field<dpv_page> dpv[] = {
    {"dpv_start", &dpv_page::start, real, "E start(V):", real},
    {"dpv_end", &dpv_page::end, real, "E end(V):", real},
    {"dpv_step", &dpv_page::step, real, "E step(V):", real},
    {"dpv_pulse", &dpv_page::pulse, real, "E pulse(V):", real},
    {"dpv_pulse_time", &dpv_page::pulse_time, real, "t pulse(s):", real},
    {"checkBox", {}, check_digit, "t pulse/2:", check_word},
    {"dpv_scan_rate", &dpv_page::scan_rate, real, "Scan rate(V/s):", real},
    {"dpv_current_range", &dpv_page::current_range, index, "Current range:", index},
    {"dpv_quiet_time", &dpv_page::quiet_time, whole_truncated, "Wait time(s):", whole_truncated},
    {"dpv_enable_filter", {}, check_digit},
};

using ampero_page = ampero_start_values;
inline constexpr page_field<ampero_page> ampero[] = {
    {"ampero_potential", &ampero_page::potential, real, "E DC(V):", real},
    {"ampero_duration", &ampero_page::duration, real, "t run(s):", real},
    {"ampero_duration_2", &ampero_page::interval, real, "t interval(s):", real},
    {"ampero_current_range", &ampero_page::current_range, index, "Current range:", index},
    {"ampero_quiet_time", &ampero_page::quiet_time, real, "Wait time(s):", real},
    {"checkBox_3", &ampero_page::demo},
    {"ampero_demo_amp", &ampero_page::demo_amp},
};

using potentio_page = potentio_start_values;
inline constexpr page_field<potentio_page> potentio[] = {
    {"pot_duration", &potentio_page::duration, real, "Duration (s):", real},
    {"pot_interval", &potentio_page::sampling_rate, real, "Sampling rate(SPS):", real},
    // Written from a box without decimals, read back as an integer.
    {"pot_quiet_time", &potentio_page::quiet_time, real, "Wait time(s):", real_read_whole},
    {"pot_gain", &potentio_page::gain_index, index, "Gain:", index},
    {"pot_average", &potentio_page::average_index, index, "Average:", index},
};

// The lock-in and switch-mode pages have no files.
using lia_page = lia_start_values;
inline constexpr page_field<lia_page> lia[] = {
    {"lia_quiet_time", &lia_page::quiet_time}, {"lia_bias", &lia_page::bias}, {"lia_interval", &lia_page::interval},
    {"lia_run", &lia_page::run},               {"lia_freq", &lia_page::freq}, {"lia_ac", &lia_page::ac},
};

using switch_page = switch_start_values;
inline constexpr page_field<switch_page> switch_mode[] = {
    {"switch_quiet_time", &switch_page::quiet_time},
    {"switch_repeat", &switch_page::repeat},
    {"switch_potential_gain", &switch_page::potential_gain},
    {"switch_potential_interval", &switch_page::potential_interval},
    {"switch_potential_duration", &switch_page::potential_duration},
    {"switch_current_range", &switch_page::current_range},
    {"switch_current_interval", &switch_page::current_interval},
    {"switch_current_duration", &switch_page::current_duration},
    {"switch_current_bias", &switch_page::current_bias},
    {"switch_initial_mode", &switch_page::initial_mode},
};

// A technique's start values as its page below `root` shows them now: each
// member read from its field's widget (a number converted as an assignment
// converts it), every other member, and one whose widget is missing, at its
// default.
template <class Values>
Values start_values(const QObject* root, std::span<const page_field<Values>> page)
{
    Values v;
    for (const page_field<Values>& f : page) {
        const QWidget* widget = root->findChild<QWidget*>(QString::fromLatin1(f.widget));
        if (!widget)
            continue;
        std::visit([&v, widget](auto member) { page_values::read_member(v, member, widget); }, f.start);
    }
    return v;
}

}  // namespace page_fields
