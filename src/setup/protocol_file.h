#pragma once
// Protocol files (".ondvprt"): the parameters of one technique page, so that
// the same measurement can be set up again later.
//
//   Ondravela
//   <technique title>
//   Date,yyyy-MM-dd hh:mm:ss
//   <label><value>          one line per parameter, in a fixed order
//
// Values are read by position; the labels are not compared.

#include <QDateTime>
#include <QString>
#include <array>
#include <span>

#include "setup/page_values.h"
#include "store/file_guard.h"

class QObject;
class QTextStream;

namespace protocol_file {

struct row {
    const char* label;  // written in front of the value, colon included
    page_values::field value;
};

struct technique {
    const char* title;        // equal to the technique selector's item text
    int selector_index;       // index of protocol_box that shows its page
    const char* file_stem;    // suggested file name in the save dialog
    std::span<const row> rows;
    bool line_end_after_last;  // EIS files end without one
};

// The largest protocol file read: a few dozen short lines, with room to spare
// for a file an editor has touched.
inline constexpr qint64 max_file_size = 64 * 1024;

// EIS, CV, DPV, amperometry, potentiometry: the order in which titles are matched.
extern const std::array<technique, 5> techniques;

// The technique with exactly this title (case-sensitive), or null.
const technique* find_technique(const QString& title);

// The file's text, with the values of `instead` written in place of what
// their widgets show.
QString text(const technique& t, const QObject* root, const QDateTime& when,
             std::span<const page_values::replaced_value> instead = {});
// Replaces the file only once the whole text is written; false (and the old
// file untouched) when it cannot be written.
bool write(const QString& file, const technique& t, const QObject* root, const QDateTime& when,
           std::span<const page_values::replaced_value> instead = {});

enum class read_result {
    not_opened,     // nothing changed
    bad_header,     // first line is not "Ondravela": nothing changed
    unknown_title,  // nothing changed, not even the selector
    stopped_early,  // a parameter line was missing or had no ':'; the values before it are set
    complete,
};

// Selects the technique named on line 2 and sets its page from the
// parameter lines. A line without ':' or the end of the file ends the
// reading there; the values already read stay.
read_result read(QTextStream& in, QObject* root);
// Reads the file through the file guard; a file it refuses (a pipe, a device,
// a file beyond max_file_size) is not_opened, with the reason in `refused`
// when that is given.
read_result read(const QString& file, QObject* root, file_guard::refusal* refused = nullptr);

}  // namespace protocol_file
