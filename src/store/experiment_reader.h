#pragma once
// Reading experiment files back: a parser that gives what a file holds, and
// the building of the record a loaded experiment becomes. Attaching curves and
// a tree item to the record is the caller's work.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <variant>

#include "store/file_guard.h"
#include "store/records.h"

class QIODevice;
class QTreeWidgetItem;

// What one experiment file holds. `columns` are the data columns the technique
// reads, in file order: EIS frequency, |Z|, phase, Z', -Z''; CV and DPV
// potential, current; amperometry time, current; potentiometry time,
// potential. All columns have one value per data row.
struct parsed_experiment {
    technique_id technique = technique_id::none;
    QString date;              // field 1 of the "Date," line
    QList<double> parameters;  // field 1 of each parameter line (two for EIS, else one)
    QList<QList<double>> columns;
    // Why a file was not read at all (parse_experiment_file), else none.
    file_guard::refusal refused = file_guard::refusal::none;
};

// Lines longer than this are cut; no line of a real file comes near it.
inline constexpr qsizetype max_line_length = 64 * 1024;

// The largest experiment file read: some four million rows of the widest
// technique (EIS), far beyond any run, while its reading still fits in memory.
inline constexpr qint64 max_experiment_file_size = 256 * 1024 * 1024;

// The technique a title line names, or none ("LIA" included: it is not read).
technique_id technique_from_title(const QString& title);

// Parses an open device. A device whose second line is no known title gives
// technique none. Blank lines among the data rows are skipped; missing
// fields and fields that are not numbers read as 0; "nan" and "inf" stay.
parsed_experiment parse_experiment(QIODevice& device);
parsed_experiment parse_experiment(const QByteArray& bytes);

// Parses the file at `path` through the file guard; technique none, with the
// reason in `refused`, when the guard refuses it (a pipe, a device, a file
// beyond max_experiment_file_size) or it cannot be opened. Never blocks on a
// pipe nor runs on through a device.
parsed_experiment parse_experiment_file(const QString& path);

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
loaded_record read_experiment_record(
    const QString& path, const std::function<QString(technique_id, const QString& base_name)>& name_for,
    file_guard::refusal* refused = nullptr);

// The same with one branch for every technique: the base name made unique
// in `branch` (which may be null) by unique_name.
loaded_record read_experiment_record(const QString& path, QTreeWidgetItem* branch);
