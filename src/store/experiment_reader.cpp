#include "store/experiment_reader.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QIODevice>

#include <exception>

#include "store/experiment_file.h"
#include "store/experiment_names.h"
#include "store/smoothing.h"
#include "store/techniques.h"

namespace {

// Reads lines with a cap on their length; the rest of an overlong line is
// skipped. Line ends LF and CR LF are both taken.
class line_reader {
public:
    explicit line_reader(QIODevice& device) : device_(device), buffer_(max_line_length + 2, '\0') {}

    bool next(QByteArray& line)
    {
        line.clear();
        qint64 got = device_.readLine(buffer_.data(), buffer_.size());
        if (got <= 0)
            return false;
        bool complete = buffer_[got - 1] == '\n';
        line = QByteArray(buffer_.constData(), got);
        // Skip the rest of a line that did not fit.
        while (!complete) {
            got = device_.readLine(buffer_.data(), buffer_.size());
            if (got <= 0)
                break;
            complete = buffer_[got - 1] == '\n';
        }
        if (line.size() > max_line_length)
            line.truncate(max_line_length);
        while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r')))
            line.chop(1);
        return true;
    }

private:
    QIODevice& device_;
    QByteArray buffer_;
};

// Field i of a comma-separated line, or an empty view.
QByteArrayView field(QByteArrayView line, int index)
{
    qsizetype start = 0;
    for (int i = 0; i < index; ++i) {
        const qsizetype comma = line.indexOf(',', start);
        if (comma < 0)
            return {};
        start = comma + 1;
    }
    const qsizetype end = line.indexOf(',', start);
    return line.sliced(start, (end < 0 ? line.size() : end) - start);
}

double number(QByteArrayView text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

int column_count(technique_id t)
{
    return t == technique_id::eis ? 5 : 2;
}

bool is_blank(QByteArrayView line)
{
    return line.trimmed().isEmpty();
}

}  // namespace

technique_id technique_from_title(const QString& title)
{
    const technique_row* row = technique_of_file_title(title);
    // An LIA file comes from the autosave only and is not read back.
    if (!row || row->id == technique_id::lia)
        return technique_id::none;
    return row->first.records;
}

parsed_experiment parse_experiment(QIODevice& device)
{
    parsed_experiment result;
    line_reader reader(device);
    QByteArray line;

    if (!reader.next(line))  // device line, any text
        return result;
    if (!reader.next(line))
        return result;
    const technique_id technique = technique_from_title(QString::fromUtf8(line));
    if (technique == technique_id::none)
        return result;
    result.technique = technique;

    if (reader.next(line))
        result.date = QString::fromUtf8(field(line, 1));
    reader.next(line);  // name line: the name comes from the file name

    const int parameter_lines = technique == technique_id::eis ? 2 : 1;
    for (int i = 0; i < parameter_lines; ++i)
        result.parameters.append(reader.next(line) ? number(field(line, 1)) : 0.0);
    reader.next(line);  // the empty line
    reader.next(line);  // the column header

    // EIS rows hold the five values from field 0; the others a row number first.
    const int columns = column_count(technique);
    const int first_field = technique == technique_id::eis ? 0 : 1;
    result.columns = QList<QList<double>>(columns);
    while (reader.next(line)) {
        if (is_blank(line))
            continue;
        for (int c = 0; c < columns; ++c)
            result.columns[c].append(number(field(line, first_field + c)));
    }
    return result;
}

parsed_experiment parse_experiment(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return parse_experiment(buffer);
}

parsed_experiment parse_experiment_file(const QString& path)
{
    const file_guard::contents contents = file_guard::read(path, max_experiment_file_size);
    if (contents.refused != file_guard::refusal::none) {
        parsed_experiment refused;
        refused.refused = contents.refused;
        return refused;
    }
    return parse_experiment(contents.bytes);
}

namespace {

QList<double> column(const parsed_experiment& parsed, int index)
{
    return index < parsed.columns.size() ? parsed.columns.at(index) : QList<double>();
}

double parameter(const parsed_experiment& parsed, int index)
{
    return index < parsed.parameters.size() ? parsed.parameters.at(index) : 0.0;
}

}  // namespace

namespace {

// What each record type takes from its file beyond the date and the name.
void fill(eis_record& r, const parsed_experiment& parsed)
{
    r.bias = parameter(parsed, 0);
    r.amp = parameter(parsed, 1);
    r.frequency = column(parsed, 0);
    r.z_magnitude = column(parsed, 1);
    r.phase = column(parsed, 2);
    r.z_real = column(parsed, 3);
    r.neg_z_imag = column(parsed, 4);
}

// CV and DPV: potential and current, the current smoothed and shown so.
template <class Record>
void fill_voltammetry(Record& r, const parsed_experiment& parsed)
{
    r.scan_rate = parameter(parsed, 0);
    r.potential = column(parsed, 0);
    r.current = column(parsed, 1);
    r.filtered = smooth_current(r.current);
    r.show_filtered = true;
}

void fill(cv_record& r, const parsed_experiment& parsed)
{
    fill_voltammetry(r, parsed);
    // The file keeps no vertex potentials; the first potential, as read,
    // stands for all three (0 for a file without rows).
    const double first = r.potential.isEmpty() ? 0.0 : r.potential.first();
    r.initial_potential = first;
    r.upper_potential = first;
    r.lower_potential = first;
}

void fill(dpv_record& r, const parsed_experiment& parsed) { fill_voltammetry(r, parsed); }

void fill(ampero_record& r, const parsed_experiment& parsed)
{
    r.bias = parameter(parsed, 0);
    r.time = column(parsed, 0);
    r.current = column(parsed, 1);
}

void fill(potentio_record& r, const parsed_experiment& parsed)
{
    r.time = column(parsed, 0);
    r.potential = column(parsed, 1);
    r.is_potentiometry = 1;
}

}  // namespace

loaded_record build_loaded_record(const parsed_experiment& parsed, const QString& name)
{
    loaded_record built;
    with_record_type(parsed.technique, [&]<class Record>(std::type_identity<Record>) {
        Record r;
        r.date = parsed.date;
        r.name = name;
        fill(r, parsed);
        r.saved = true;
        built = std::move(r);
    });
    return built;
}

loaded_record read_experiment_record(
    const QString& path, const std::function<QString(technique_id, const QString& base_name)>& name_for,
    file_guard::refusal* refused)
{
    try {
        const parsed_experiment parsed = parse_experiment_file(path);
        if (refused)
            *refused = parsed.refused;
        if (parsed.technique == technique_id::none)
            return {};
        const QString base_name = QFileInfo(path).completeBaseName();
        return build_loaded_record(parsed, name_for ? name_for(parsed.technique, base_name) : base_name);
    } catch (const std::exception& e) {
        qWarning().noquote() << "could not read the experiment file" << path << ":" << e.what();
    } catch (...) {
        qWarning().noquote() << "could not read the experiment file" << path;
    }
    return {};
}

loaded_record read_experiment_record(const QString& path, QTreeWidgetItem* branch)
{
    return read_experiment_record(path, [branch](technique_id, const QString& base_name) {
        return unique_name(branch, base_name);
    });
}
