/*
 * Builds each technique's protocol rows at compile time from the shared page field tables, keeping
 * only fields that carry a protocol label. Writing produces a header line, the technique title and
 * a date line, then one labelled value per row. Reading checks the header and the title, moves the
 * technique selector, skips the date line, and applies each line's text after its first colon to
 * the matching widget in row order. Files are read through the file guard into an in-memory
 * buffer, so size and file-type refusals stop reading before any widget changes.
 */
#include "setup/protocol_file.h"

#include <QBuffer>
#include <QComboBox>
#include <QTextStream>

#include "setup/page_fields.h"
#include "store/atomic_file.h"
#include "store/experiment_file.h"

namespace protocol_file {

using page_values::read_as;
using page_values::written;

namespace {

// The fields of a page the protocol file keeps, in the page's order.
template <const auto& page>
constexpr auto protocol_rows()
{
    // A first pass counts the labelled fields so the array size is a compile-time constant; the
    // second pass copies them in page order.
    constexpr std::size_t count = [] {
        std::size_t n = 0;
        for (const auto& f : page)
            n += f.protocol_label ? 1 : 0;
        return n;
    }();
    std::array<row, count> rows{};
    std::size_t n = 0;
    for (const auto& f : page)
        if (f.protocol_label)
            rows[n++] = {f.protocol_label, {f.widget, f.protocol.out, f.protocol.in}};
    return rows;
}

constexpr auto eis_rows = protocol_rows<page_fields::eis>();
constexpr auto cv_rows = protocol_rows<page_fields::cv>();
constexpr auto dpv_rows = protocol_rows<page_fields::dpv>();
constexpr auto ampero_rows = protocol_rows<page_fields::ampero>();
constexpr auto potentio_rows = protocol_rows<page_fields::potentio>();

}  // namespace

// selector_index is the protocol_box index, not the position in this array; potentiometry is 6.
// Only EIS omits the final line end.
const std::array<technique, 5> techniques = {{
    {"Electrochemical Impedance Spectroscopy", 0, "eis", eis_rows, false},
    {"Cyclic Voltammetry", 1, "cv", cv_rows, true},
    {"Differential Pulse Voltammetry", 2, "dpv", dpv_rows, true},
    {"Amperometry", 3, "amperometry", ampero_rows, true},
    {"Potentiometry", 6, "potentiometry", potentio_rows, true},
}};

const technique* find_technique(const QString& title)
{
    for (const technique& t : techniques)
        if (title == QLatin1String(t.title))
            return &t;
    return nullptr;
}

QString text(const technique& t, const QObject* root, const QDateTime& when,
             std::span<const page_values::replaced_value> instead)
{
    QString out = QStringLiteral("Ondravela\n") + QLatin1String(t.title) + QLatin1Char('\n') +
                  QStringLiteral("Date,") + when.toString(date_format) +
                  QLatin1Char('\n');
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        const row& r = t.rows[i];
        out += QLatin1String(r.label) + page_values::text_of(root, r.value, instead);
        // A line break separates the rows; one follows the last row only when the technique asks
        // for it.
        if (i + 1 < t.rows.size() || t.line_end_after_last)
            out += QLatin1Char('\n');
    }
    return out;
}

bool write(const QString& file, const technique& t, const QObject* root, const QDateTime& when,
           std::span<const page_values::replaced_value> instead)
{
    return write_text_file(file, text(t, root, when, instead));
}

read_result read(QTextStream& in, QObject* root)
{
    if (in.readLine() != QLatin1String("Ondravela"))
        return read_result::bad_header;
    const technique* t = find_technique(in.readLine());
    if (!t)
        return read_result::unknown_title;

    // Selecting the technique shows its page at once, before any value arrives.
    if (auto* selector = root ? root->findChild<QComboBox*>(QStringLiteral("protocol_box")) : nullptr)
        selector->setCurrentIndex(t->selector_index);

    // The date line is read and discarded; its content is not checked.
    in.readLine();  // the "Date," line

    for (const row& r : t->rows) {
        if (in.atEnd())
            return read_result::stopped_early;
        const QString line = in.readLine();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return read_result::stopped_early;
        // Only the text after the first colon is applied, so "Label:12.5" gives "12.5", and
        // further colons stay part of the value.
        page_values::apply(root, r.value, line.mid(colon + 1));
    }
    // Lines after the last row are ignored.
    return read_result::complete;
}

read_result read(const QString& file, QObject* root, file_guard::refusal* refused)
{
    file_guard::contents contents = file_guard::read(file, max_file_size);
    // The caller's refusal is set even when there is none, so a value left from an earlier call
    // never remains.
    if (refused)
        *refused = contents.refused;
    if (contents.refused != file_guard::refusal::none)  // a cancelled dialog gives no path
        return read_result::not_opened;
    QBuffer buffer(&contents.bytes);
    // Text mode turns CRLF line ends into plain line feeds before the lines are split.
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&buffer);
    return read(in, root);
}

}  // namespace protocol_file
