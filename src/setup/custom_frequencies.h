#pragma once
// The "Custom" frequency list of EIS runs: the frequencies (Hz) the user last
// saved in the frequency-list editor, in the editor's order. It is kept in
// "custom.ondvfreq" beside the settings file, so it lasts across restarts:
// one frequency per line, C locale, nothing else.

#include <QList>
#include <QString>
#include <optional>

namespace custom_frequencies {

// The largest list file read: far more frequencies than any sweep takes.
inline constexpr qint64 max_file_size = 1024 * 1024;

// The file written, beside the settings file (settings_file::write_path_of).
QString path();
// The file read (settings_file::read_path_of): the one written, or while
// there is none, one beside a read-only executable.
QString read_path();

// The file's text: each frequency with nine significant digits, enough to
// bring back the float the instrument is sent, each followed by a line end.
QString text(const QList<double>& frequencies);

// The frequency a text names (C locale, blanks around it ignored) when it is
// a finite frequency above 0 Hz.
std::optional<double> frequency_of(const QString& text);

// The frequencies of a file's text. Empty lines are skipped; a text with a
// line that is not a finite frequency above 0 Hz is no list at all (empty),
// so a damaged file never starts a sweep of wrong frequencies.
QList<double> parse(const QString& text);

// The list last saved; empty when there is none or it cannot be read. A
// file the file guard refuses (a pipe, a device, a file beyond
// max_file_size) counts as none, with a line in the debug log: it is read at
// Start, not chosen by the user.
QList<double> read();
// Replaces the saved list; false (and the old file whole) when it cannot be
// written.
bool write(const QList<double>& frequencies);

}  // namespace custom_frequencies
