// The Excel export: the selected experiments as a workbook, one sheet per
// voltammetry experiment, or one sheet "Exp1" for the first experiment of the
// other techniques. An experiment longer than a sheet continues on further
// sheets of the same layout.

#include "app/mainwindow.h"

#include <QTreeWidgetItem>

#include <functional>

#include "app/working_state.h"
#include "store/experiment_file.h"
#include "store/experiment_tree.h"
#include "store/xlsx_document.h"
#include "widgets/dialogs.h"
#include "ui_mainwindow.h"

namespace {

constexpr int header_row = 5;
constexpr int first_data_row = 6;

// Instrument, technique and export time in rows 1 to 3.
void write_head(xlsx_document& doc, const QString& device, const QString& title)
{
    doc.write(1, 1, device);
    doc.write(2, 1, title);
    doc.write(3, 1, QStringLiteral("Date:"));
    doc.write(3, 2, current_date_text());
}

void write_headers(xlsx_document& doc, const QStringList& headers)
{
    for (int c = 0; c < headers.size(); ++c)
        doc.write(header_row, c + 1, headers.at(c));
}

// The data rows one sheet holds below its head.
constexpr qsizetype rows_per_sheet = xlsx_document::max_rows - first_data_row + 1;

// One experiment's sheets: each gets the head (`write_head_rows`, rows 1 to
// 5) and then `rows` rows of the columns from row 6 on. The rows one sheet
// cannot hold continue on the next sheet, named after the first with " (2)",
// " (3)", ... and laid out the same way, so no point is left out. A list
// shorter than `rows` leaves its cells empty rather than reading past its
// end, and a value the format cannot hold (not finite) stays an empty cell.
void write_experiment_sheets(xlsx_document& doc, const QString& sheet_name,
                             const std::function<void()>& write_head_rows, qsizetype rows,
                             const QList<const QList<double>*>& columns)
{
    qsizetype first = 0;
    do {
        doc.add_sheet(acceptable_sheet_name(doc, sheet_name));
        write_head_rows();
        const qsizetype n = std::min(rows - first, rows_per_sheet);
        for (qsizetype i = 0; i < n; ++i)
            for (int c = 0; c < columns.size(); ++c)
                if (first + i < columns.at(c)->size())
                    doc.write(first_data_row + static_cast<int>(i), c + 1, columns.at(c)->at(first + i));
        first += n;
    } while (first < rows);
}

template <class Record>
void write_voltammetry_sheets(xlsx_document& doc, const QString& sheet_name, const QString& device,
                              const QString& title, const Record& r)
{
    const QList<double>& current = r.show_filtered ? r.filtered : r.current;
    // One row per entry of the stored current, whichever current is shown.
    write_experiment_sheets(
        doc, sheet_name,
        [&] {
            write_head(doc, device, title);
            doc.write(4, 1, QStringLiteral("Scan Rate (mV/s):"));
            doc.write(4, 2, r.scan_rate);
            write_headers(doc, {QStringLiteral("Potential (V)"), QStringLiteral("Current (mA)")});
        },
        r.current.size(), {&r.potential, &current});
}

// The sheets of an EIS, amperometry or potentiometry experiment: "Exp1" and
// its continuations.
void write_single_sheets(xlsx_document& doc, const QString& device, const QString& title, const QStringList& headers,
                         qsizetype rows, const QList<const QList<double>*>& columns)
{
    write_experiment_sheets(
        doc, QStringLiteral("Exp1"),
        [&] {
            write_head(doc, device, title);
            write_headers(doc, headers);
        },
        rows, columns);
}

}  // namespace

void MainWindow::on_button_export_excel_clicked()
{
    if (eis_records.isEmpty() && cv_records.isEmpty() && dpv_records.isEmpty() && ampero_records.isEmpty() &&
        potentio_records.isEmpty())
        return;

    for (QTreeWidgetItem* branch : {eis_root_item, voltammetry_root_item, amperometry_root_item, potentiometry_root_item})
        if (branch && branch->isSelected())
            branch->setSelected(false);

    const QList<QTreeWidgetItem*> selected = ui->treeWidget->selectedItems();
    if (selected.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Warning"), QStringLiteral("No experiment is selected."));
        return;
    }

    QTreeWidgetItem* first = selected.first();
    const tree_branch branch = branch_of(first);
    if (branch == tree_branch::none)
        return;

    // The default file name is the record's own name, not the item's text.
    const experiment_record found = find_experiment(first);
    QString record_name;
    with_record(found, [&record_name](const auto& r) { record_name = r.name; });

    const QString path = dialogs::save_file_name(this, QStringLiteral("Save Excel File"), save_dir + u'/' + record_name,
                                                 QStringLiteral("Excel Files (*.xlsx);;All Files (*)"));
    if (path.isEmpty())
        return;
    const qsizetype slash = path.lastIndexOf(u'/');
    save_dir = slash < 0 ? path : path.left(slash);

    const QString device = ui->device_list->currentText();
    xlsx_document doc;
    if (branch == tree_branch::voltammetry) {
        for (QTreeWidgetItem* item : selected) {
            // Items of other branches have no voltammetry record and are left out.
            if (branch_of(item) != tree_branch::voltammetry)
                continue;
            const experiment_record v = find_experiment(item);
            if (const cv_record* r = v.get<cv_record>())
                write_voltammetry_sheets(doc, item->text(0), device, title_cv, *r);
            else if (const dpv_record* d = v.get<dpv_record>())
                write_voltammetry_sheets(doc, item->text(0), device, title_dpv, *d);
        }
    } else if (const eis_record* r = found.get<eis_record>()) {
        write_single_sheets(doc, device, title_eis,
                            {QStringLiteral("Frequency"), QStringLiteral("|Z| (Ohm)"), QStringLiteral("Angle (Degree)"),
                             QStringLiteral("Z'(Ohm)"), QStringLiteral("-Z''(Ohm)")},
                            r->frequency.size(), {&r->frequency, &r->z_magnitude, &r->phase, &r->z_real, &r->neg_z_imag});
    } else if (const ampero_record* r = found.get<ampero_record>()) {
        write_single_sheets(doc, device, title_ampero, {QStringLiteral("Time (ms)"), QStringLiteral("Current (mA)")},
                            r->current.size(), {&r->time, &r->current});
    } else if (const potentio_record* r = found.get<potentio_record>()) {
        // The main curve holds one point per stored sample.
        write_single_sheets(doc, device, title_potentio, {QStringLiteral("Time (ms)"), QStringLiteral("Potential (mV)")},
                            r->potential.size(), {&r->time, &r->potential});
    } else {
        doc.add_sheet(QStringLiteral("Exp1"));
    }

    if (!doc.save_as(path))
        dialogs::critical(this, QStringLiteral("Error"), QStringLiteral("The Excel file could not be saved:\n%1").arg(path));
}
