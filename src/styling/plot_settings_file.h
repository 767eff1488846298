#pragma once
// The plot-settings file (".ondvplt"): three header lines, then the 79 values
// of a plot appearance record, one per line, in a fixed order without keys.
// Plain functions over plain data; the dialog only asks for file names and
// hands records in and out.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "store/file_guard.h"
#include "styling/plot_info.h"

namespace plot_settings_file {

inline constexpr int value_count = 79;
inline constexpr int header_line_count = 3;
inline constexpr int line_count = header_line_count + value_count;
// The largest plot-settings file read: 82 short lines, with room to spare.
inline constexpr qint64 max_file_size = 64 * 1024;

QString device_line();   // "Ondravela VQX-Apex"
QString title_line();    // "Plot Settings"

// The widget whose value stands on value line k (1 to 79), as the dialog
// names it; empty outside that range.
QString value_widget(int k);

// The 82 lines of a file holding `values`, written at `when`. The dialog's
// marker size box moves in half steps while the record keeps only the whole
// part, so the size written is `marker_size` as the box shows it.
QStringList format_lines(const plot_info& values, double marker_size, const QDateTime& when);
inline QStringList format_lines(const plot_info& values, const QDateTime& when)
{
    return format_lines(values, values.curve_marker_size, when);
}

// Reads the lines of a file over `base`. Gives nothing when the lines do not
// make a complete file: a wrong first or second line (compared whole), fewer
// than 82 lines, or a colour line without three comma-separated parts. Each
// value is converted as its line prescribes; text that is no number gives 0,
// and style, marker-shape and line-style indexes are brought into the range
// of their choices so that no unknown index reaches a plot.
std::optional<plot_info> parse_lines(const QStringList& lines, const plot_info& base);

// Reads a file from disk through the file guard. Nothing when it cannot be
// opened, is refused by the guard (a pipe, a device, a file beyond
// max_file_size; the reason goes to `refused` when that is given), is no
// complete file (above) or has a line longer than any a plot-settings file
// holds.
std::optional<plot_info> read_file(const QString& path, const plot_info& base,
                                   file_guard::refusal* refused = nullptr);

// Writes the file as one step: an existing file is replaced only when the
// whole new content was written. False when it could not be written.
bool write_file(const QString& path, const plot_info& values, double marker_size, const QDateTime& when);

}  // namespace plot_settings_file
