/*
 * Builds an experiment file's text as UTF-8 bytes. head_text gives the four opening lines and
 * start_text turns them into a buffer reserved for the rows. Each overload then adds label,value
 * parameter lines, the empty line, a fixed column header and the rows through number_text. The
 * layout picks only the device line, the title and the header texts, while the numbers are written
 * the same way in every layout. format_experiment decodes those same bytes into a QString.
 */
#include "store/experiment_file.h"

#include <QDateTime>

#include "store/number_text.h"

namespace {

const QString device_apex = QStringLiteral("Ondravela VQX-Apex");
const QString device_core = QStringLiteral("Ondravela VQX-Core");

// Lines 1 to 4 of any layout.
QString head_text(const QString& device, const QString& title, const QString& name, const QString& date)
{
    // The name goes through name_line_text, so a break in it cannot add lines; the date text goes
    // in as given.
    return device + u'\n' + title + u'\n' + QStringLiteral("Date,") + date + u'\n' + name_line_text(name) + u'\n';
}

// A label, a comma, a value and the line end.
void append_parameter(QByteArray& out, const char* label, double value)
{
    out += label;
    out += ',';
    out += number_text::from_double(value);
    out += '\n';
}

// The header part (lines 1 to 4 and what follows up to the rows) and the
// rows; rows of short files are few, so the text is only sized up front for
// the rows.
QByteArray start_text(const QString& head, qsizetype rows, qsizetype row_length)
{
    QByteArray text = head.toUtf8();
    // The 128 bytes cover the parameter lines and the header. For example, 1000 rows of 28 bytes
    // reserve the head's size plus 28128. This is only a reservation, so longer rows simply grow
    // the array.
    text.reserve(text.size() + 128 + rows * row_length);
    return text;
}

// CV and DPV share all but the device line and header of some layouts.
QByteArray voltammetry_bytes(const QString& title, const QString& name, double scan_rate,
                             const QList<double>& potential, const QList<double>& current, const QString& device,
                             const char* header, const QString& date)
{
    QByteArray text = start_text(head_text(device, title, name, date), std::min(potential.size(), current.size()), 28);
    append_parameter(text, "Scan Rate (mV/s):", scan_rate);
    text += '\n';
    text += header;
    text += '\n';
    number_text::append_rows(text, potential, current);
    return text;
}

}  // namespace

QString current_date_text()
{
    return QDateTime::currentDateTime().toString(date_format);
}

QString name_line_text(const QString& name)
{
    QString line = name;
    // Each CR and each LF becomes one blank, so a CR LF inside a name turns into two blanks:
    // "a\r\nb" gives "a  b".
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QByteArray experiment_file_bytes(const eis_record& record, const QString& item_text, file_layout layout,
                                 const QString& date)
{
    // EIS and amperometry heads use the second device text only for the autosave, and the first
    // device text for both save commands.
    const QString head = head_text(layout == file_layout::autosave ? device_core : device_apex, title_eis, item_text,
                                   date);
    QByteArray text = start_text(head, record.frequency.size(), 50);
    append_parameter(text, "bias", record.bias);
    append_parameter(text, "amp", record.amp);
    text += "\nFrequency,|Z| (Ohm),Angle (Degree),Z'(Ohm),-Z''(Ohm)\n";
    number_text::append_columns(
        text, {&record.frequency, &record.z_magnitude, &record.phase, &record.z_real, &record.neg_z_imag});
    return text;
}

QByteArray experiment_file_bytes(const cv_record& record, file_layout layout, const QString& date)
{
    // For CV and DPV the choice runs the other way: only the save of several experiments writes
    // the first device text.
    const QString device = layout == file_layout::several ? device_apex : device_core;
    // Only the header text changes here. The one-experiment save labels the current uA and the
    // other layouts label it mA, while the values are written unchanged.
    const char* header = layout == file_layout::one ? "Volt (mV),Current (uA)" : "Volt (mV),Current (mA)";
    return voltammetry_bytes(title_cv, record.name, record.scan_rate, record.potential, record.current, device, header,
                             date);
}

QByteArray experiment_file_bytes(const dpv_record& record, file_layout layout, const QString& date)
{
    const QString device = layout == file_layout::several ? device_apex : device_core;
    return voltammetry_bytes(title_dpv, record.name, record.scan_rate, record.potential, record.current, device,
                             "Volt (mV),Current (uA)", date);
}

QByteArray experiment_file_bytes(const ampero_record& record, const QString& item_text, file_layout layout,
                                 const QString& date)
{
    const QString head = head_text(layout == file_layout::autosave ? device_core : device_apex, title_ampero,
                                   item_text, date);
    QByteArray text = start_text(head, std::min(record.time.size(), record.current.size()), 28);
    append_parameter(text, "Bias", record.bias);
    text += "\nTime (s),Current (mA),\n";
    number_text::append_rows(text, record.time, record.current);
    return text;
}

QByteArray experiment_file_bytes(const potentio_record& record, const QString& item_text, file_layout layout,
                                 const QString& date, bool lia)
{
    const bool autosave = layout == file_layout::autosave;
    // Potentiometry always writes the second device text, and the LIA title needs both the
    // autosave layout and lia.
    const QString head = head_text(device_core, (autosave && lia) ? title_lia : title_potentio, item_text, date);
    QByteArray text = start_text(head, std::min(record.time.size(), record.potential.size()), 28);
    if (!record.time.isEmpty()) {
        // The duration is the last time value, so times 0, 0.5 and 1.2 give the line
        // "Duration,1.2".
        append_parameter(text, "Duration", record.time.last());
        text += '\n';
    } else if (!autosave) {
        text += '\n';  // the save command keeps the empty line without a duration
    }
    // The autosave labels time in ms and the potential as Volt, while the save commands use s and
    // Potential.
    text += autosave ? "Time (ms),Volt (mV),\n" : "Time (s),Potential (mV),\n";
    number_text::append_rows(text, record.time, record.potential);
    return text;
}

// Decoding the bytes from experiment_file_bytes keeps the string's content the same as the written
// file's.
QString format_experiment(const eis_record& record, const QString& item_text, file_layout layout, const QString& date)
{
    return QString::fromUtf8(experiment_file_bytes(record, item_text, layout, date));
}

QString format_experiment(const cv_record& record, file_layout layout, const QString& date)
{
    return QString::fromUtf8(experiment_file_bytes(record, layout, date));
}

QString format_experiment(const dpv_record& record, file_layout layout, const QString& date)
{
    return QString::fromUtf8(experiment_file_bytes(record, layout, date));
}

QString format_experiment(const ampero_record& record, const QString& item_text, file_layout layout,
                          const QString& date)
{
    return QString::fromUtf8(experiment_file_bytes(record, item_text, layout, date));
}

QString format_experiment(const potentio_record& record, const QString& item_text, file_layout layout,
                          const QString& date, bool lia)
{
    return QString::fromUtf8(experiment_file_bytes(record, item_text, layout, date, lia));
}
