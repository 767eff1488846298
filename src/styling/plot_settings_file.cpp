#include "styling/plot_settings_file.h"

#include <QBuffer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "store/atomic_file.h"
#include "store/experiment_file.h"

namespace plot_settings_file {
namespace {

// How a value line is read back (how it is written follows from the field's
// type). The readers of a few lines differ from their twins of the other axis
// (x title style, x sub-grid width, y visible flag); files written by earlier
// versions rely on that, so it is kept.
enum class reader {
    number,       // decimal number; an int field keeps its whole part
    integer,      // decimal integer only; anything else is 0
    flag,         // as integer, true when not 0
    number_flag,  // as number, true when not 0
    real,         // decimal number kept as a double
    colour,       // "r,g,b"
    family,       // the whole line is a font family
};

using field_ref = std::variant<int plot_info::*, bool plot_info::*, double plot_info::*, QColor plot_info::*,
                               QFont plot_info::*>;

struct value_spec {
    const char* widget;
    field_ref field;
    reader read;
    int index_max = -1;  // choices 0..index_max of a combo box, or -1 for a plain value
};

using r = reader;
using pi = plot_info;

// Value k of the file is entry k - 1.
const value_spec values[value_count] = {
    {"legend_border_size", &pi::legend_frame_width, r::number},
    {"legend_size", &pi::legend_point_size, r::number},
    {"legend_frame_pick", &pi::legend_frame_color, r::colour},
    {"legend_label_pick", &pi::legend_label_color, r::colour},
    {"legend_font_combobox", &pi::legend_font, r::family},
    {"legend_icon", &pi::legend_symbol_auto, r::flag},
    {"legend_icon_height", &pi::legend_symbol_height, r::number},
    {"legend_icon_width", &pi::legend_symbol_width, r::number},
    {"legend_line_visible", &pi::legend_symbols_shown, r::flag},
    {"legend_font_style", &pi::legend_style, r::integer, 3},
    {"legend_visible_checkbox", &pi::legend_shown, r::flag},
    {"radioButton", &pi::legend_label_from_curve, r::flag},
    {"xaxis_visible", &pi::x_shown, r::flag},
    {"xaxis_font", &pi::x_title_font, r::family},
    {"xaxis_size", &pi::x_title_size, r::number},
    {"xaxis_style", &pi::x_title_style, r::number, 3},
    {"xaxis_border_size", &pi::x_tick_label_size, r::real},
    {"x_tick_label_pick", &pi::x_tick_label_color, r::colour},
    {"x_title_pick", &pi::x_title_color, r::colour},
    {"x_line_pick", &pi::x_line_color, r::colour},
    {"x_opposite_line_pick", &pi::x_opposite_line_color, r::colour},
    {"x2_baseline_size", &pi::x_opposite_line_width, r::number},
    {"x2_baseline", &pi::x_opposite_line, r::flag},
    {"x2_tick", &pi::x_opposite_ticks, r::flag},
    {"x2_tick_size", &pi::x_opposite_tick_length, r::number},
    {"x2_tick_width", &pi::x_opposite_tick_width, r::number},
    {"x2_subtick", &pi::x_opposite_subticks, r::flag},
    {"x2_subtick_size", &pi::x_opposite_subtick_length, r::number},
    {"x2_subtick_width", &pi::x_opposite_subtick_width, r::number},
    {"xaxis_baseline_size", &pi::x_line_width, r::number},
    {"xaxis_baseline", &pi::x_line, r::flag},
    {"xaxis_grid_visible", &pi::x_grid, r::flag},
    {"xaxis_grid_size", &pi::x_grid_width, r::number},
    {"xaxis_grid_opacity", &pi::x_grid_opacity, r::number},
    {"xaxis_subgrid_visible", &pi::x_subgrid, r::flag},
    {"xaxis_subgrid_size", &pi::x_subgrid_width, r::integer},
    {"xaxis_subgrid_opacity", &pi::x_subgrid_opacity, r::number},
    {"xaxis_tick", &pi::x_ticks, r::flag},
    {"xaxis_tick_size", &pi::x_tick_length, r::number},
    {"xaxis_tick_width", &pi::x_tick_width, r::number},
    {"xaxis_subtick", &pi::x_subticks, r::flag},
    {"xaxis_subtick_size", &pi::x_subtick_length, r::number},
    {"xaxis_subtick_width", &pi::x_subtick_width, r::number},
    {"yaxis_visible", &pi::y_shown, r::number_flag},
    {"yaxis_font", &pi::y_title_font, r::family},
    {"yaxis_size", &pi::y_title_size, r::number},
    {"yaxis_style", &pi::y_title_style, r::integer, 3},
    {"yaxis_border_size", &pi::y_tick_label_size, r::real},
    {"y_tick_label_pick", &pi::y_tick_label_color, r::colour},
    {"y_title_pick", &pi::y_title_color, r::colour},
    {"y_line_pick", &pi::y_line_color, r::colour},
    {"y_opposite_line_pick", &pi::y_opposite_line_color, r::colour},
    {"y2_baseline_size", &pi::y_opposite_line_width, r::number},
    {"y2_baseline", &pi::y_opposite_line, r::flag},
    {"y2_tick", &pi::y_opposite_ticks, r::flag},
    {"y2_tick_size", &pi::y_opposite_tick_length, r::number},
    {"y2_tick_width", &pi::y_opposite_tick_width, r::number},
    {"y2_subtick", &pi::y_opposite_subticks, r::flag},
    {"y2_subtick_size", &pi::y_opposite_subtick_length, r::number},
    {"y2_subtick_width", &pi::y_opposite_subtick_width, r::number},
    {"yaxis_baseline_size", &pi::y_line_width, r::number},
    {"yaxis_baseline", &pi::y_line, r::flag},
    {"yaxis_grid_visible", &pi::y_grid, r::flag},
    {"yaxis_grid_size", &pi::y_grid_width, r::number},
    {"yaxis_grid_opacity", &pi::y_grid_opacity, r::number},
    {"yaxis_subgrid_visible", &pi::y_subgrid, r::flag},
    {"yaxis_subgrid_size", &pi::y_subgrid_width, r::number},
    {"yaxis_subgrid_opacity", &pi::y_subgrid_opacity, r::number},
    {"yaxis_tick", &pi::y_ticks, r::flag},
    {"yaxis_tick_size", &pi::y_tick_length, r::number},
    {"yaxis_tick_width", &pi::y_tick_width, r::number},
    {"yaxis_subtick", &pi::y_subticks, r::flag},
    {"yaxis_subtick_size", &pi::y_subtick_length, r::number},
    {"yaxis_subtick_width", &pi::y_subtick_width, r::number},
    {"marker_fill", &pi::curve_marker_filled, r::flag},
    {"marker_size", &pi::curve_marker_size, r::number},
    {"marker_style", &pi::curve_marker_shape, r::integer, 9},
    {"marker_line_size", &pi::curve_line_width, r::real},
    {"marker_line_style", &pi::curve_line_style, r::integer, 5},
};

constexpr int marker_size_value = 76;

// A number line; text that is no number, and infinities or NaN (which no
// widget can hold), give 0.
double read_number(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// An integer line: fractions, other text and integers beyond the int range give 0.
int read_integer(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : 0;
}

// The whole part of a number, kept inside the int range so that huge values
// in a file cannot overflow the conversion.
int whole_part(double v)
{
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(std::clamp(v, lo, hi)));
}

QString format_number(double v) { return QString::number(v, 'g', 6); }

QString format_colour(const QColor& c)
{
    return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Stores one value line into the record; false when the line cannot be read
// at all (a colour line without its three parts).
bool read_value(const value_spec& entry, const QString& line, plot_info& record)
{
    switch (entry.read) {
    case reader::number:
    case reader::integer: {
        int v = entry.read == reader::number ? whole_part(read_number(line)) : read_integer(line);
        if (entry.index_max >= 0)
            v = std::clamp(v, 0, entry.index_max);
        record.*std::get<int plot_info::*>(entry.field) = v;
        return true;
    }
    case reader::flag:
        record.*std::get<bool plot_info::*>(entry.field) = read_integer(line) != 0;
        return true;
    case reader::number_flag:
        record.*std::get<bool plot_info::*>(entry.field) = read_number(line) != 0.0;
        return true;
    case reader::real:
        record.*std::get<double plot_info::*>(entry.field) = read_number(line);
        return true;
    case reader::colour: {
        const QStringList parts = line.split(QLatin1Char(','));
        if (parts.size() < 3)
            return false;
        int rgb[3];
        for (int i = 0; i < 3; ++i)
            rgb[i] = std::clamp(read_integer(parts[i]), 0, 255);
        record.*std::get<QColor plot_info::*>(entry.field) = QColor(rgb[0], rgb[1], rgb[2]);
        return true;
    }
    case reader::family: {
        // Set as one family: the font's own constructor would split the name at commas.
        QFont font;
        font.setFamilies({line});
        record.*std::get<QFont plot_info::*>(entry.field) = font;
        return true;
    }
    }
    return false;
}

QString write_value(const value_spec& entry, const plot_info& record)
{
    return std::visit(
        [&record](auto member) -> QString {
            const auto& v = record.*member;
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("1") : QStringLiteral("0");
            else if constexpr (std::is_same_v<T, int>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return format_number(v);
            else if constexpr (std::is_same_v<T, QColor>)
                return format_colour(v);
            else
                return v.family();
        },
        entry.field);
}

// No line of a plot-settings file comes near this; a longer one means the
// chosen file is something else, and reading stops there.
constexpr qint64 longest_line = 64 * 1024;

}  // namespace

QString device_line() { return QStringLiteral("Ondravela VQX-Apex"); }
QString title_line() { return QStringLiteral("Plot Settings"); }

QString value_widget(int k)
{
    if (k < 1 || k > value_count)
        return {};
    return QString::fromLatin1(values[k - 1].widget);
}

QStringList format_lines(const plot_info& record, double marker_size, const QDateTime& when)
{
    QStringList lines;
    lines.reserve(line_count);
    lines << device_line() << title_line()
          << QStringLiteral("Date,") + when.toString(date_format);
    for (int k = 1; k <= value_count; ++k) {
        if (k == marker_size_value)
            lines << format_number(marker_size);
        else
            lines << write_value(values[k - 1], record);
    }
    return lines;
}

std::optional<plot_info> parse_lines(const QStringList& lines, const plot_info& base)
{
    if (lines.size() < line_count)
        return std::nullopt;
    if (lines[0] != device_line() || lines[1] != title_line())
        return std::nullopt;
    plot_info record = base;
    for (int k = 1; k <= value_count; ++k) {
        if (!read_value(values[k - 1], lines[header_line_count + k - 1], record))
            return std::nullopt;
    }
    return record;
}

std::optional<plot_info> read_file(const QString& path, const plot_info& base, file_guard::refusal* refused)
{
    file_guard::contents contents = file_guard::read(path, max_file_size);
    if (refused)
        *refused = contents.refused;
    if (contents.refused != file_guard::refusal::none)
        return std::nullopt;
    QBuffer file(&contents.bytes);
    file.open(QIODevice::ReadOnly);
    QStringList lines;
    while (lines.size() < line_count && !file.atEnd()) {
        QByteArray line = file.readLine(longest_line + 1);
        if (line.isEmpty())
            break;  // a read error; the missing lines refuse the file below
        if (line.endsWith('\n'))
            line.chop(1);
        else if (line.size() > longest_line)
            return std::nullopt;
        if (line.endsWith('\r'))
            line.chop(1);
        if (lines.isEmpty() && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);  // a byte-order mark left by an editor
        lines << QString::fromUtf8(line);
    }
    return parse_lines(lines, base);
}

bool write_file(const QString& path, const plot_info& record, double marker_size, const QDateTime& when)
{
    return write_text_file(path, format_lines(record, marker_size, when).join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

}  // namespace plot_settings_file
