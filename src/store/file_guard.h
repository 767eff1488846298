#pragma once
// The one way the program reads a file of its own (experiments, protocols,
// the settings file, plot settings, the custom frequency list): only a
// regular file. A named pipe, a device (a link to /dev/zero), a socket or a
// folder is refused before it is opened, so that reading never waits for a
// writer that does not come nor runs on through data without end. The small
// formats are read whole, and only up to a size they can have; no more than
// that limit is ever read, even from a file that grows while it is read.
// Experiment files have no such limit (a long run writes a long file, and
// every file the program writes must load again): they are opened here and
// read in a stream, so only memory bounds them.

#include <QByteArray>
#include <QString>

class QFile;
class QWidget;

namespace file_guard {

enum class refusal {
    none,
    missing,      // no such file (or an empty path)
    not_regular,  // a pipe, device, socket or folder
    too_large,    // beyond the format's size limit
    unreadable,   // a regular file that cannot be opened or read
    no_memory,    // what the file holds does not fit in the memory left
};

// Whether the file at `path` may be read, from its file-system entry alone
// (links followed); nothing is opened.
refusal check(const QString& path, qint64 max_bytes);

struct contents {
    QByteArray bytes;
    refusal refused = refusal::none;
};

// The whole file, when check() allows it and it still is a regular file of
// at most `max_bytes` once open; otherwise no bytes and the reason.
contents read(const QString& path, qint64 max_bytes);

// Opens the regular file at `path` for reading, whatever its size, for a
// reader that takes it in pieces; `file` stays closed and the reason is
// returned when it is refused.
refusal open(QFile& file, const QString& path);

// Whether the user is told about a refusal of a file they chose: a file that
// is not there or cannot be opened stays silent, as every failure to read a
// file does; a refusal of what is there is said.
bool is_reported(refusal r);

// The sentence that says why a file was refused.
QString reason(refusal r, qint64 max_bytes);

// The text of the "Error" box for a file the user chose: `head` (what could
// not be done), the path and the reason, one per line; empty when the
// refusal is not reported (is_reported).
QString message(const QString& head, const QString& path, refusal r, qint64 max_bytes);

// Shows that text in an "Error" box over `parent` (through the dialog seam)
// when the refusal is reported; nothing otherwise.
void report(QWidget* parent, const QString& head, const QString& path, refusal r, qint64 max_bytes);

// Logs a refusal of a file the program reads on its own, which no one chose
// and so no box reports (debug log only). A missing file is not logged: the
// program has not written one yet.
void log_refusal(const QString& what, const QString& path, refusal r);

}  // namespace file_guard
