#pragma once
// The Excel export as plain data and its writing. The window hands over what
// the workbook will hold, taken from the records at the moment of the
// command (a snapshot whose lists are shared with the records, not copied);
// the workbook is then written from that alone, so it may be written on
// another thread while the user goes on removing, renaming or recording
// experiments.
//
// Each sheet: the instrument in A1, the technique title in A2, "Date:" and
// the moment that sheet is written in A3 and B3, for voltammetry "Scan Rate
// (mV/s):" and the scan rate in A4 and B4, the column headers in row 5 and
// the data from row 6. An experiment longer than a sheet continues on
// further sheets of the same layout, named after the first with " (2)",
// " (3)", ...

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "store/records.h"

class job_control;

// One experiment as its sheets show it.
struct excel_experiment {
    QString sheet_name;  // wanted; made acceptable to the workbook when written
    QString title;       // the technique title in A2
    std::optional<double> scan_rate;  // the head's row 4, voltammetry only
    QStringList headers;
    qsizetype rows = 0;  // data rows; a shorter column leaves its cells empty
    QList<QList<double>> columns;
};

// What one export writes: the instrument's text for A1 and the experiments,
// one after the other.
struct excel_workbook {
    QString device;
    QList<excel_experiment> experiments;

    // Data rows of every experiment: the measure of an export's progress.
    qsizetype rows() const;
};

// The sheets of a CV or DPV experiment, named `sheet_name` (the item's
// text): potential and the current as shown (smoothed when the record shows
// it so), one row per stored current.
excel_experiment excel_sheets_of(const cv_record& r, const QString& sheet_name);
excel_experiment excel_sheets_of(const dpv_record& r, const QString& sheet_name);
// The sheet "Exp1" of an EIS, amperometry or potentiometry experiment.
excel_experiment excel_sheets_of(const eis_record& r);
excel_experiment excel_sheets_of(const ampero_record& r);
excel_experiment excel_sheets_of(const potentio_record& r);

enum class excel_outcome { written, failed, stopped };

// Writes the workbook to `path` (a workbook without experiments gets one
// empty sheet "Exp1"). `control` gets the data rows written so far (all of
// them while the library compresses the workbook at the end) and is asked
// now and then whether to stop: a stopped export leaves the file at `path`
// as it was, and so does a failed one. Without `control` it runs to the
// end.
excel_outcome write_excel_workbook(const excel_workbook& workbook, const QString& path,
                                   job_control* control = nullptr);
