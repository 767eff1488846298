#include "setup/protocol_file.h"

#include <QBuffer>
#include <QComboBox>
#include <QTextStream>

#include "store/atomic_file.h"
#include "store/experiment_file.h"

namespace protocol_file {

using page_values::read_as;
using page_values::written;

namespace {

const row eis_rows[] = {
    {"Start frequency:", {"eis_start_freq", written::real, read_as::real}},
    {"Final frequency:", {"eis_end_freq", written::real, read_as::real}},
    {"Number of frequencies:", {"eis_n_freq", written::integer, read_as::integer}},
    {"Frequency distribution:", {"freq_distribution", written::item_text, read_as::distribution}},
    {"VAC(mV):", {"eis_vrms", written::real, read_as::real}},
    {"VDC(mV):", {"eis_vdc", written::real, read_as::real}},
    {"vs OCP:", {"eis_ocp_checkbox", written::check_word, read_as::check_true}},
    {"OCP time:", {"eis_ocp_time", written::real, read_as::real}},
    {"Mode:", {"eis_mode", written::index, read_as::integer}},
    {"Wait time(s):", {"eis_quiet_time", written::real, read_as::real}},
};

const row cv_rows[] = {
    {"E start(V):", {"cv_init_voltage", written::real, read_as::real}},
    {"E vertex lower(V):", {"cv_neg_voltage", written::real, read_as::real}},
    {"E vertex upper(V):", {"cv_pos_voltage", written::real, read_as::real}},
    {"Scan rate(V/s):", {"cv_scan_rate", written::real, read_as::real}},
    {"Number of scans:", {"cv_number_of_scans", written::integer, read_as::integer}},
    {"Single plot:", {"cv_single_plot", written::check_word, read_as::check_true}},
    {"Current range:", {"cv_current_range", written::index, read_as::integer}},
    {"Wait time(s):", {"cv_quiet_time", written::integer, read_as::truncated}},
};

const row dpv_rows[] = {
    {"E start(V):", {"dpv_start", written::real, read_as::real}},
    {"E end(V):", {"dpv_end", written::real, read_as::real}},
    {"E step(V):", {"dpv_step", written::real, read_as::real}},
    {"E pulse(V):", {"dpv_pulse", written::real, read_as::real}},
    {"t pulse(s):", {"dpv_pulse_time", written::real, read_as::real}},
    {"t pulse/2:", {"checkBox", written::check_word, read_as::check_true}},
    {"Scan rate(V/s):", {"dpv_scan_rate", written::real, read_as::real}},
    {"Current range:", {"dpv_current_range", written::index, read_as::integer}},
    {"Wait time(s):", {"dpv_quiet_time", written::integer, read_as::truncated}},
};

const row ampero_rows[] = {
    {"E DC(V):", {"ampero_potential", written::real, read_as::real}},
    {"t run(s):", {"ampero_duration", written::real, read_as::real}},
    {"t interval(s):", {"ampero_duration_2", written::real, read_as::real}},
    {"Current range:", {"ampero_current_range", written::index, read_as::integer}},
    {"Wait time(s):", {"ampero_quiet_time", written::real, read_as::real}},
};

const row potentio_rows[] = {
    {"Duration (s):", {"pot_duration", written::real, read_as::real}},
    {"Sampling rate(SPS):", {"pot_interval", written::real, read_as::real}},
    // Written from a box without decimals, read back as an integer.
    {"Wait time(s):", {"pot_quiet_time", written::real, read_as::integer}},
    {"Gain:", {"pot_gain", written::index, read_as::integer}},
    {"Average:", {"pot_average", written::index, read_as::integer}},
};

}  // namespace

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

    in.readLine();  // the "Date," line

    for (const row& r : t->rows) {
        if (in.atEnd())
            return read_result::stopped_early;
        const QString line = in.readLine();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return read_result::stopped_early;
        page_values::apply(root, r.value, line.mid(colon + 1));
    }
    return read_result::complete;
}

read_result read(const QString& file, QObject* root, file_guard::refusal* refused)
{
    file_guard::contents contents = file_guard::read(file, max_file_size);
    if (refused)
        *refused = contents.refused;
    if (contents.refused != file_guard::refusal::none)  // a cancelled dialog gives no path
        return read_result::not_opened;
    QBuffer buffer(&contents.bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&buffer);
    return read(in, root);
}

}  // namespace protocol_file
