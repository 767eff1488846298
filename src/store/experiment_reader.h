#pragma once
// Reading experiment files back: a parser that gives what a file holds, and
// the building of the record a loaded experiment becomes. Attaching curves and
// a tree item to the record is the caller's work.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include "store/file_guard.h"
#include "store/records.h"

class QIODevice;
class QTreeWidgetItem;

// The data rows of a file that were not loaded: a row the file ends inside
// (cut short, it has lost its line end and perhaps digits of its last
// value) and a row without every field its technique reads.
struct skipped_rows {
    static constexpr qsizetype max_listed = 5;
    qint64 count = 0;
    QList<qint64> lines;  // the line numbers (from 1) of the first max_listed

    void add(qint64 line);
    bool empty() const { return count == 0; }
};

// What one experiment file holds. `columns` are the data columns the technique
// reads, in file order: EIS frequency, |Z|, phase, Z', -Z''; CV and DPV
// potential, current; amperometry time, current; potentiometry time,
// potential. All columns have one value per data row loaded.
struct parsed_experiment {
    technique_id technique = technique_id::none;
    QString date;              // field 1 of the "Date," line
    QList<double> parameters;  // field 1 of each parameter line (two for EIS, else one)
    QList<QList<double>> columns;
    skipped_rows skipped;
    // Why a file was not read at all (parse_experiment_file), else none.
    file_guard::refusal refused = file_guard::refusal::none;
};

// Lines longer than this are cut; no line of a real file comes near it.
inline constexpr qsizetype max_line_length = 64 * 1024;

// The technique a title line names, or none ("LIA" included: it is not read).
technique_id technique_from_title(const QString& title);

// Reads an experiment file, or an open device, a piece at a time, so that a
// long run's file is never held whole: memory grows with the values read (a
// double per column and row), not with the text. A caller reads on piece by
// piece to show progress or stop; read_all() takes it in one go.
class experiment_stream {
public:
    // Reads a device that the caller keeps open while the stream lives.
    explicit experiment_stream(QIODevice& device);
    // Opens the file at `path` through the file guard, whatever its length;
    // refused() says why it was not opened.
    explicit experiment_stream(const QString& path);
    ~experiment_stream();
    experiment_stream(const experiment_stream&) = delete;
    experiment_stream& operator=(const experiment_stream&) = delete;

    // Why nothing is read: the guard refused the file, or its values did not
    // fit in memory (no_memory; what was read so far is let go).
    file_guard::refusal refused() const { return refused_; }
    // The bytes of the input (0 when its size is not known) and those read.
    qint64 size() const { return size_; }
    qint64 bytes_read() const { return bytes_read_; }
    // Reads on for about `bytes` more bytes of the input; true while there
    // is more to read.
    bool read_on(qint64 bytes);
    // Reads to the end and gives what the input holds.
    parsed_experiment read_all();
    // What was read so far; the stream is spent.
    parsed_experiment take();

private:
    class line_source;
    bool read_lines(qint64 until);
    void read_head();
    // Takes a data row; false when it is no point (skipped_rows).
    bool read_row(QByteArrayView line, bool ended);
    // Once some rows are read, makes room in the columns for the rows the
    // rest of the file holds at their length.
    void reserve_rows();

    std::unique_ptr<QIODevice> owned_;
    std::unique_ptr<line_source> lines_;
    parsed_experiment parsed_;
    file_guard::refusal refused_ = file_guard::refusal::none;
    qint64 size_ = 0;
    qint64 bytes_read_ = 0;
    qint64 rows_begin_ = 0;  // where the data rows begin in the input
    bool reserved_ = false;
    bool head_read_ = false;
    bool done_ = false;
};

// Parses an open device. A device whose second line is no known title gives
// technique none. Blank lines among the data rows are passed over; a row
// cut short or lacking a field is left out and counted in `skipped`; fields
// that are not numbers read as 0; "nan" and "inf" stay.
parsed_experiment parse_experiment(QIODevice& device);
parsed_experiment parse_experiment(const QByteArray& bytes);

// Parses the file at `path` through the file guard; technique none, with the
// reason in `refused`, when the guard refuses it (a pipe, a device, a
// folder), it cannot be opened or its values do not fit in memory. Never
// blocks on a pipe nor runs on through a device.
parsed_experiment parse_experiment_file(const QString& path);

// What the user is told about the rows a load left out: a line per file that
// lost rows (its path, how many and which lines), the first
// max_listed_files of them and the number of the others. Empty when no
// file lost a row.
using skips_of_file = std::pair<QString, skipped_rows>;
inline constexpr qsizetype max_listed_files = 10;
QString skipped_rows_message(const QList<skips_of_file>& files);

using loaded_record =
    std::variant<std::monostate, eis_record, cv_record, dpv_record, ampero_record, potentio_record>;

// The record a loaded experiment becomes: the date from the file, the given
// name, the stored values as read, the smoothed current for CV and DPV, saved
// and (for voltammetry) showing the smoothed current. A CV file without rows
// has its start potentials 0. Curves and item stay null.
loaded_record build_loaded_record(const parsed_experiment& parsed, const QString& name);

// Reads the file at `path` and builds its record, named by `name_for` from
// the file's technique and the file's base name (the file name without its
// folder and last extension); `name_for` is asked only for a file that was
// read. Monostate when the file is not an experiment file or could not be
// read, which is logged. Why the file guard refused the file goes to
// `refused` when given. Throws nothing.
using name_rule = std::function<QString(technique_id, const QString& base_name)>;
loaded_record read_experiment_record(const QString& path, const name_rule& name_for,
                                     file_guard::refusal* refused = nullptr);

// The record of what a stream read from the file at `path`, named as
// read_experiment_record names it. Monostate when it is no experiment or its
// record does not fit in memory (then no_memory goes to `refused`). Throws
// nothing.
loaded_record record_of_file(const parsed_experiment& parsed, const QString& path, const name_rule& name_for,
                             file_guard::refusal* refused = nullptr);

// The same with one branch for every technique: the base name made unique
// in `branch` (which may be null) by unique_name.
loaded_record read_experiment_record(const QString& path, QTreeWidgetItem* branch);
