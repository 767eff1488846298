#pragma once
// Reading and writing one parameter-page widget as file text. The settings
// and protocol tables name widgets by object name; both the writer and the
// reader of a file walk the same table, so the two cannot drift apart.
//
// Values are set through the widget's own setter (setValue, setCurrentIndex,
// setChecked) with its signals live: the box clamps and rounds the value and
// the page interlocks run in the order in which a file lists the widgets.

#include <QString>

#include <initializer_list>
#include <span>
#include <type_traits>
#include <variant>

class QObject;
class QWidget;

namespace page_values {

// The number a page widget shows: a spin box's value, a combo box's current
// index; 0 for any other widget.
double number_of(const QWidget* w);
// Whether a page widget (a check box, a radio button) is ticked; false for
// any other widget.
bool is_ticked(const QWidget* w);

// One member of a technique's start values and the page widget it is read from.
template <class Values>
struct start_value {
    std::variant<double Values::*, int Values::*, bool Values::*> member;
    const QWidget* widget;
};

// One member of the start values read from its widget: ticked or not, or
// the widget's number converted as an assignment converts it. Nothing for a
// member that is none (std::monostate).
template <class Values, class Member>
void read_member(Values& v, Member member, const QWidget* widget)
{
    if constexpr (std::is_same_v<Member, bool Values::*>)
        v.*member = is_ticked(widget);
    else if constexpr (std::is_same_v<Member, double Values::*>)
        v.*member = number_of(widget);
    else if constexpr (std::is_same_v<Member, int Values::*>)
        v.*member = static_cast<int>(number_of(widget));
}

// A technique's start values as its page shows them now: each member listed
// from its widget, every other member at its default.
template <class Values>
Values read_start_values(std::initializer_list<start_value<Values>> values)
{
    Values v;
    for (const start_value<Values>& value : values)
        std::visit([&v, &value](auto member) { read_member(v, member, value.widget); }, value.member);
    return v;
}

// How a value is written.
enum class written {
    real,         // double box value, 6 significant digits
    integer,      // integer box value
    index,        // combo box current index
    check_digit,  // "1" / "0"
    check_word,   // "True" / "False"
    item_text,    // combo box current item text
};

// How a value is read back.
enum class read_as {
    real,           // double
    integer,        // 32-bit integer in base 10
    truncated,      // double truncated toward zero
    check_nonzero,  // checked when the integer is not 0
    check_true,     // checked exactly when the text is "True"
    distribution,   // "Logarithmic" -> index 0, any other text -> index 1
};

struct field {
    const char* widget;  // object name on the main window's form
    written out;
    read_as in;
};

// The value of the named widget below root as file text; "0" (and a debug
// message) when root has no such widget.
QString text_of(const QObject* root, const field& f);

// A value written in place of what a widget shows: the EIS page keeps its
// own sweep while its boxes show the "Custom" list.
struct replaced_value {
    const char* widget;  // object name, as in the tables
    double value;        // written as the field writes its widget's value
};

// text_of(), or the value in `instead` that names the field's widget.
QString text_of(const QObject* root, const field& f, std::span<const replaced_value> instead);

// Converts text as the field says and hands it to the named widget's setter.
// A missing widget is skipped.
void apply(QObject* root, const field& f, const QString& text);

}  // namespace page_values
