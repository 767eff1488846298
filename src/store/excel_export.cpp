#include "store/excel_export.h"

#include <algorithm>

#include "store/background_job.h"
#include "store/experiment_file.h"
#include "store/xlsx_document.h"

namespace {

constexpr int header_row = 5;
constexpr int first_data_row = 6;

// The data rows one sheet holds below its head.
constexpr qsizetype rows_per_sheet = xlsx_document::max_rows - first_data_row + 1;

// How many rows go between two looks at the job's control: a few
// milliseconds of writing.
constexpr qsizetype rows_between_looks = 8192;

// Instrument, technique and the moment of writing in rows 1 to 3, the scan
// rate of a voltammetry experiment in row 4, the headers in row 5.
void write_head(xlsx_document& doc, const QString& device, const excel_experiment& e)
{
    doc.write(1, 1, device);
    doc.write(2, 1, e.title);
    doc.write(3, 1, QStringLiteral("Date:"));
    doc.write(3, 2, current_date_text());
    if (e.scan_rate) {
        doc.write(4, 1, QStringLiteral("Scan Rate (mV/s):"));
        doc.write(4, 2, *e.scan_rate);
    }
    for (int c = 0; c < e.headers.size(); ++c)
        doc.write(header_row, c + 1, e.headers.at(c));
}

// One experiment's sheets. The rows one sheet cannot hold continue on the
// next sheet, named after the first and laid out the same way, so no point
// is left out. A column shorter than the rows leaves its cells empty rather
// than reading past its end, and a value the format cannot hold (not finite)
// stays an empty cell. False when the job was asked to stop.
bool write_experiment(xlsx_document& doc, const QString& device, const excel_experiment& e, qsizetype& rows_done,
                      job_control* control)
{
    qsizetype first = 0;
    do {
        doc.add_sheet(acceptable_sheet_name(doc, e.sheet_name));
        write_head(doc, device, e);
        const qsizetype n = std::min(e.rows - first, rows_per_sheet);
        for (qsizetype i = 0; i < n; ++i) {
            if (control && i % rows_between_looks == 0) {
                if (control->stop_asked())
                    return false;
                control->set_done(rows_done + i);
            }
            for (int c = 0; c < e.columns.size(); ++c)
                if (first + i < e.columns.at(c).size())
                    doc.write(first_data_row + static_cast<int>(i), c + 1, e.columns.at(c).at(first + i));
        }
        first += n;
        rows_done += n;
    } while (first < e.rows);
    return true;
}

template <class Record>
excel_experiment voltammetry_sheets(const Record& r, const QString& sheet_name, const QString& title)
{
    // One row per entry of the stored current, whichever current is shown.
    return excel_experiment{sheet_name,
                            title,
                            r.scan_rate,
                            {QStringLiteral("Potential (V)"), QStringLiteral("Current (mA)")},
                            r.current.size(),
                            {r.potential, r.show_filtered ? r.filtered : r.current}};
}

// A timed record: the time beside its one measured column, a row for each
// measured value.
excel_experiment timed_sheets(const QString& title, const QString& header, const QList<double>& time,
                              const QList<double>& values)
{
    return excel_experiment{QStringLiteral("Exp1"), title, std::nullopt, {QStringLiteral("Time (ms)"), header},
                            values.size(), {time, values}};
}

}  // namespace

qsizetype excel_workbook::rows() const
{
    qsizetype n = 0;
    for (const excel_experiment& e : experiments)
        n += e.rows;
    return n;
}

excel_experiment excel_sheets_of(const cv_record& r, const QString& sheet_name)
{
    return voltammetry_sheets(r, sheet_name, title_cv);
}

excel_experiment excel_sheets_of(const dpv_record& r, const QString& sheet_name)
{
    return voltammetry_sheets(r, sheet_name, title_dpv);
}

excel_experiment excel_sheets_of(const eis_record& r)
{
    return excel_experiment{QStringLiteral("Exp1"),
                            title_eis,
                            std::nullopt,
                            {QStringLiteral("Frequency"), QStringLiteral("|Z| (Ohm)"), QStringLiteral("Angle (Degree)"),
                             QStringLiteral("Z'(Ohm)"), QStringLiteral("-Z''(Ohm)")},
                            r.frequency.size(),
                            {r.frequency, r.z_magnitude, r.phase, r.z_real, r.neg_z_imag}};
}

excel_experiment excel_sheets_of(const ampero_record& r)
{
    return timed_sheets(title_ampero, QStringLiteral("Current (mA)"), r.time, r.current);
}

excel_experiment excel_sheets_of(const potentio_record& r)
{
    // The main curve holds one point per stored sample.
    return timed_sheets(title_potentio, QStringLiteral("Potential (mV)"), r.time, r.potential);
}

excel_outcome write_excel_workbook(const excel_workbook& workbook, const QString& path, job_control* control)
{
    xlsx_document doc;
    qsizetype rows_done = 0;
    for (const excel_experiment& e : workbook.experiments)
        if (!write_experiment(doc, workbook.device, e, rows_done, control))
            return excel_outcome::stopped;
    if (workbook.experiments.isEmpty())
        doc.add_sheet(QStringLiteral("Exp1"));
    if (control)
        control->set_done(rows_done);
    // The library compresses the workbook now, which it does without a word
    // of how far it is; a stop asked meanwhile still keeps the file as it was.
    const bool finished = doc.finish();
    if (control && control->stop_asked())
        return excel_outcome::stopped;
    return finished && doc.save_as(path) ? excel_outcome::written : excel_outcome::failed;
}
