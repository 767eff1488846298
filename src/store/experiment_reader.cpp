#include "store/experiment_reader.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <charconv>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <new>

#include "store/experiment_file.h"
#include "store/experiment_names.h"
#include "store/sized_list.h"
#include "store/smoothing.h"
#include "store/techniques.h"

// Hands out the lines of a device one at a time from a buffer it refills in
// pieces, so that no more than a piece of the text is held at once. Line
// ends LF and CR LF are both taken; a line longer than max_line_length is cut
// there and the rest of it skipped.
class experiment_stream::line_source {
public:
    explicit line_source(QIODevice& device) : device_(device), buffer_(piece_size, Qt::Uninitialized) {}

    // The next line, valid until the next call; false at the end of input.
    bool next(QByteArrayView& line)
    {
        for (;;) {
            const char* from = buffer_.constData() + begin_;
            if (const auto* end = static_cast<const char*>(std::memchr(from, '\n', size_t(end_ - begin_)))) {
                const qsizetype length = end - from;
                begin_ += length + 1;
                line = trimmed_end(QByteArrayView(from, length));
                ++line_number_;
                ended_ = true;
                return true;
            }
            if (at_end_) {
                if (begin_ == end_)
                    return false;
                // The last line has no line feed. Its CR, when it has one,
                // was written as the first half of a CR LF line end.
                const QByteArrayView last(from, end_ - begin_);
                ended_ = last.endsWith('\r');
                line = trimmed_end(last);
                begin_ = end_;
                ++line_number_;
                return true;
            }
            if (begin_ == 0 && end_ == buffer_.size()) {
                // A whole piece without a line end: the line is kept up to
                // the cap, the rest of it up to its end is passed over.
                cut_line_ = QByteArray(buffer_.constData(), max_line_length);
                ended_ = skip_rest_of_line();
                line = trimmed_end(cut_line_);
                ++line_number_;
                return true;
            }
            fill();
        }
    }

    qint64 bytes_read() const { return bytes_read_; }
    // The bytes of the input up to the end of the line next() gave last.
    qint64 bytes_taken() const { return bytes_read_ - (end_ - begin_); }
    // The number of the line next() gave last, from 1.
    qint64 line_number() const { return line_number_; }
    // Whether that line had its line end: false when the input ends inside it.
    bool ended() const { return ended_; }

private:
    // Larger than the longest line kept, so a line within the cap always
    // fits whole.
    static constexpr qsizetype piece_size = 1024 * 1024;
    static_assert(piece_size > max_line_length + 2);

    static QByteArrayView trimmed_end(QByteArrayView line)
    {
        if (line.size() > max_line_length)
            line = line.first(max_line_length);
        while (!line.isEmpty() && line.back() == '\r')
            line.chop(1);
        return line;
    }

    // Moves what is left to the front and reads on behind it.
    void fill()
    {
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.constData() + begin_, size_t(end_ - begin_));
            end_ -= begin_;
            begin_ = 0;
        }
        const qint64 got = device_.read(buffer_.data() + end_, buffer_.size() - end_);
        if (got <= 0) {
            at_end_ = true;
            return;
        }
        end_ += got;
        bytes_read_ += got;
    }

    // False when the input ends before the line does.
    bool skip_rest_of_line()
    {
        for (;;) {
            begin_ = end_ = 0;
            fill();
            if (at_end_)
                return false;
            if (const auto* end = static_cast<const char*>(std::memchr(buffer_.constData(), '\n', size_t(end_)))) {
                begin_ = end - buffer_.constData() + 1;
                return true;
            }
        }
    }

    QIODevice& device_;
    QByteArray buffer_;
    QByteArray cut_line_;
    qsizetype begin_ = 0;  // the unread part of the buffer
    qsizetype end_ = 0;
    qint64 bytes_read_ = 0;
    qint64 line_number_ = 0;
    bool ended_ = false;
    bool at_end_ = false;
};

namespace {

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

// The program writes its numbers as plain decimals, which std::from_chars
// takes quickly; anything else (blanks around a number, a '+', nan, inf, a
// number out of range, no number at all) is read as it always was.
double number(QByteArrayView text)
{
    if (!text.isEmpty()) {
        const char* p = text.data();
        const char* end = p + text.size();
        const char* digits = *p == '-' ? p + 1 : p;
        if (digits < end && ((*digits >= '0' && *digits <= '9') || *digits == '.')) {
            double value = 0;
            const std::from_chars_result read = std::from_chars(p, end, value);
            if (read.ec == std::errc() && read.ptr == end)
                return value;
        }
    }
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

experiment_stream::experiment_stream(QIODevice& device)
    : lines_(std::make_unique<line_source>(device)), size_(device.isSequential() ? 0 : device.size() - device.pos())
{
}

experiment_stream::experiment_stream(const QString& path)
{
    auto file = std::make_unique<QFile>();
    refused_ = file_guard::open(*file, path);
    if (refused_ != file_guard::refusal::none) {
        done_ = true;
        return;
    }
    size_ = file->size();
    lines_ = std::make_unique<line_source>(*file);
    owned_ = std::move(file);
}

experiment_stream::~experiment_stream() = default;

bool experiment_stream::read_on(qint64 bytes)
{
    if (done_)
        return false;
    try {
        if (!head_read_)
            read_head();
        if (!done_ && !read_lines(lines_->bytes_read() + bytes))
            done_ = true;
    } catch (const std::bad_alloc&) {
        // The values do not fit: what was read is let go, and the data
        // already held stays as it was.
        parsed_ = parsed_experiment();
        refused_ = file_guard::refusal::no_memory;
        done_ = true;
    }
    bytes_read_ = lines_->bytes_read();
    if (done_)
        owned_.reset();  // the file is closed as soon as it is read
    return !done_;
}

void experiment_stream::read_head()
{
    head_read_ = true;
    QByteArrayView line;
    if (!lines_->next(line) || !lines_->next(line)) {  // device line, any text; then the title
        done_ = true;
        return;
    }
    const technique_id technique = technique_from_title(QString::fromUtf8(line));
    if (technique == technique_id::none) {
        done_ = true;
        return;
    }
    parsed_.technique = technique;

    if (lines_->next(line))
        parsed_.date = QString::fromUtf8(field(line, 1));
    lines_->next(line);  // name line: the name comes from the file name

    const int parameter_lines = technique == technique_id::eis ? 2 : 1;
    for (int i = 0; i < parameter_lines; ++i)
        parsed_.parameters.append(lines_->next(line) ? number(field(line, 1)) : 0.0);
    lines_->next(line);  // the empty line
    lines_->next(line);  // the column header
    parsed_.columns = sized_list<QList<double>>(column_count(technique));
    rows_begin_ = lines_->bytes_taken();
}

void experiment_stream::reserve_rows()
{
    // Rows enough to tell their length; a short file grows as it reads.
    constexpr qsizetype sample_rows = 4096;
    if (reserved_ || parsed_.columns.isEmpty() || parsed_.columns.at(0).size() < sample_rows)
        return;
    reserved_ = true;
    const qint64 taken = lines_->bytes_taken() - rows_begin_;
    if (size_ <= 0 || taken <= 0)
        return;
    // A long run's later rows are longer (more digits in the row number),
    // so this is rather more than the file holds; the room beyond the rows
    // is never touched, and the lists do not grow and move again and again
    // under a load of millions of rows.
    const double per_row = double(taken) / double(parsed_.columns.at(0).size());
    const double expected = double(size_ - rows_begin_) / per_row * 1.02 + 64;
    if (!(expected < double(std::numeric_limits<qsizetype>::max() / 16)))
        return;
    try {
        for (QList<double>& c : parsed_.columns)
            c.reserve(static_cast<qsizetype>(expected));
    } catch (const std::bad_alloc&) {
        // No room in one piece: the lists grow as they fill, as without it.
    }
}

bool experiment_stream::read_lines(qint64 until)
{
    // Stops once the input is read up to `until`; the lines of the last
    // piece still in the buffer are taken at the next call.
    QByteArrayView line;
    while (lines_->next(line)) {
        if (!is_blank(line) && !read_row(line, lines_->ended()))
            parsed_.skipped.add(lines_->line_number());
        if (lines_->bytes_read() >= until) {
            reserve_rows();
            return true;
        }
    }
    return false;
}

parsed_experiment experiment_stream::take()
{
    done_ = true;
    owned_.reset();
    return std::move(parsed_);
}

parsed_experiment experiment_stream::read_all()
{
    while (read_on(std::numeric_limits<qint64>::max() / 2)) {
    }
    return take();
}

bool experiment_stream::read_row(QByteArrayView line, bool ended)
{
    // A row the file ends inside is cut short: its last value may have lost
    // digits (1.23457e-05 cut to 1.2), so none of it is a point.
    if (!ended)
        return false;
    // EIS rows hold the five values from field 0; the others a row number
    // first. Every field the technique reads must be there: a row without
    // one is no point, whereas a field that is there but is no number reads
    // as 0, as it always did.
    const qsizetype columns = parsed_.columns.size();
    const qsizetype first_field = parsed_.technique == technique_id::eis ? 0 : 1;
    QByteArrayView fields[5];
    Q_ASSERT(columns <= qsizetype(std::size(fields)));
    const char* start = line.data();
    const char* const end = start + line.size();
    for (qsizetype index = 0; index < first_field + columns; ++index) {
        if (!start)
            return false;
        const auto* comma = static_cast<const char*>(std::memchr(start, ',', size_t(end - start)));
        if (index >= first_field)
            fields[index - first_field] = QByteArrayView(start, comma ? comma : end);
        start = comma ? comma + 1 : nullptr;
    }
    for (qsizetype c = 0; c < columns; ++c)
        parsed_.columns[c].append(number(fields[c]));
    return true;
}

void skipped_rows::add(qint64 line)
{
    if (lines.size() < max_listed)
        lines.append(line);
    ++count;
}

QString skipped_rows_message(const QList<skips_of_file>& files)
{
    QStringList lines;
    qsizetype unlisted = 0;
    for (const auto& [path, skipped] : files) {
        if (skipped.empty())
            continue;
        if (lines.size() == max_listed_files) {
            ++unlisted;
            continue;
        }
        QStringList numbers;
        for (qint64 line : skipped.lines)
            numbers.append(QString::number(line));
        if (skipped.count > skipped.lines.size())
            numbers.append(QStringLiteral("..."));
        const QString listed = numbers.join(u", ");
        const QString where = skipped.count == 1 ? QStringLiteral("line ") + listed
                                                 : QStringLiteral("%1 rows, lines %2").arg(skipped.count).arg(listed);
        lines.append(QDir::toNativeSeparators(path) + QStringLiteral(": ") + where);
    }
    if (lines.isEmpty())
        return {};
    if (unlisted > 0)
        lines.append(unlisted == 1 ? QStringLiteral("and 1 more file")
                                   : QStringLiteral("and %1 more files").arg(unlisted));
    return QStringLiteral("Rows that were cut short or lack a value were not loaded:\n") + lines.join(u'\n');
}

parsed_experiment parse_experiment(QIODevice& device)
{
    experiment_stream stream(device);
    return stream.read_all();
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
    experiment_stream stream(path);
    parsed_experiment parsed = stream.read_all();
    parsed.refused = stream.refused();
    return parsed;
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

loaded_record record_of_file(const parsed_experiment& parsed, const QString& path, const name_rule& name_for,
                             file_guard::refusal* refused)
{
    if (parsed.technique == technique_id::none)
        return {};
    try {
        const QString base_name = QFileInfo(path).completeBaseName();
        return build_loaded_record(parsed, name_for ? name_for(parsed.technique, base_name) : base_name);
    } catch (const std::bad_alloc&) {
        if (refused)
            *refused = file_guard::refusal::no_memory;
        qWarning().noquote() << "could not read the experiment file" << path << ": not enough memory";
    } catch (const std::exception& e) {
        qWarning().noquote() << "could not read the experiment file" << path << ":" << e.what();
    } catch (...) {
        qWarning().noquote() << "could not read the experiment file" << path;
    }
    return {};
}

loaded_record read_experiment_record(const QString& path, const name_rule& name_for, file_guard::refusal* refused)
{
    try {
        const parsed_experiment parsed = parse_experiment_file(path);
        if (refused)
            *refused = parsed.refused;
        return record_of_file(parsed, path, name_for, refused);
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
