// The Excel export: the selected experiments as a workbook, one sheet per
// voltammetry experiment, or one sheet "Exp1" for the first experiment of the
// other techniques.

#include "app/mainwindow.h"

#include <QDateTime>
#include <QTreeWidgetItem>

#include "app/dialogs.h"
#include "app/working_state.h"
#include "store/experiment_tree.h"
#include "store/xlsx_document.h"
#include "ui_mainwindow.h"

namespace {

constexpr int header_row = 5;
constexpr int first_data_row = 6;

QString export_time_text()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Instrument, technique and export time in rows 1 to 3.
void write_head(xlsx_document& doc, const QString& device, const QString& title)
{
    doc.write(1, 1, device);
    doc.write(2, 1, title);
    doc.write(3, 1, QStringLiteral("Date:"));
    doc.write(3, 2, export_time_text());
}

void write_headers(xlsx_document& doc, const QStringList& headers)
{
    for (int c = 0; c < headers.size(); ++c)
        doc.write(header_row, c + 1, headers.at(c));
}

// `rows` rows from row 6 on; a list shorter than that leaves its cells empty
// rather than reading past its end, and a value the format cannot hold (not
// finite) stays an empty cell.
void write_columns(xlsx_document& doc, qsizetype rows, const QList<const QList<double>*>& columns)
{
    for (qsizetype i = 0; i < rows && first_data_row + i <= xlsx_document::max_rows; ++i)
        for (int c = 0; c < columns.size(); ++c)
            if (i < columns.at(c)->size())
                doc.write(first_data_row + static_cast<int>(i), c + 1, columns.at(c)->at(i));
}

template <class Record>
void write_voltammetry_sheet(xlsx_document& doc, const QString& device, const QString& title, const Record& r)
{
    write_head(doc, device, title);
    doc.write(4, 1, QStringLiteral("Scan Rate (mV/s):"));
    doc.write(4, 2, r.scan_rate);
    write_headers(doc, {QStringLiteral("Potential (V)"), QStringLiteral("Current (mA)")});
    const QList<double>& current = r.show_filtered ? r.filtered : r.current;
    // One row per entry of the stored current, whichever current is shown.
    write_columns(doc, r.current.size(), {&r.potential, &current});
}

// Adds a sheet named after the wanted text as closely as the format allows.
void add_sheet(xlsx_document& doc, const QString& wanted)
{
    doc.add_sheet(acceptable_sheet_name(doc, wanted));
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
    if (!first->parent())
        return;
    const QString branch = first->parent()->text(0);

    // The default file name is the record's own name, not the item's text.
    QString record_name;
    if (branch == QLatin1String("EIS")) {
        if (const eis_record* r = record_of(eis_records, first))
            record_name = r->name;
    } else if (branch == QLatin1String("Voltammetry")) {
        if (const cv_record* r = record_of(cv_records, first))
            record_name = r->name;
        else if (const dpv_record* d = record_of(dpv_records, first))
            record_name = d->name;
    } else if (branch == QLatin1String("Amperometry")) {
        if (const ampero_record* r = record_of(ampero_records, first))
            record_name = r->name;
    } else if (branch == QLatin1String("Potentiometry")) {
        if (const potentio_record* r = record_of(potentio_records, first))
            record_name = r->name;
    } else {
        return;
    }

    const QString path = dialogs::save_file_name(this, QStringLiteral("Save Excel File"), save_dir + u'/' + record_name,
                                                 QStringLiteral("Excel Files (*.xlsx);;All Files (*)"));
    if (path.isEmpty())
        return;
    const qsizetype slash = path.lastIndexOf(u'/');
    save_dir = slash < 0 ? path : path.left(slash);

    const QString device = ui->device_list->currentText();
    xlsx_document doc;
    if (branch == QLatin1String("EIS")) {
        add_sheet(doc, QStringLiteral("Exp1"));
        if (const eis_record* r = record_of(eis_records, first)) {
            write_head(doc, device, QStringLiteral("Electrochemical Impedance Spectroscopy"));
            write_headers(doc, {QStringLiteral("Frequency"), QStringLiteral("|Z| (Ohm)"), QStringLiteral("Angle (Degree)"),
                                QStringLiteral("Z'(Ohm)"), QStringLiteral("-Z''(Ohm)")});
            write_columns(doc, r->frequency.size(), {&r->frequency, &r->z_magnitude, &r->phase, &r->z_real, &r->neg_z_imag});
        }
    } else if (branch == QLatin1String("Voltammetry")) {
        for (QTreeWidgetItem* item : selected) {
            // Items of other branches have no voltammetry record and are left out.
            if (!item->parent() || item->parent()->text(0) != QLatin1String("Voltammetry"))
                continue;
            if (const cv_record* r = record_of(cv_records, item)) {
                add_sheet(doc, item->text(0));
                write_voltammetry_sheet(doc, device, QStringLiteral("Cyclic Voltammetry"), *r);
            } else if (const dpv_record* d = record_of(dpv_records, item)) {
                add_sheet(doc, item->text(0));
                write_voltammetry_sheet(doc, device, QStringLiteral("Differential Pulse Voltammetry"), *d);
            }
        }
    } else if (branch == QLatin1String("Amperometry")) {
        add_sheet(doc, QStringLiteral("Exp1"));
        if (const ampero_record* r = record_of(ampero_records, first)) {
            write_head(doc, device, QStringLiteral("Amperometry"));
            write_headers(doc, {QStringLiteral("Time (ms)"), QStringLiteral("Current (mA)")});
            write_columns(doc, r->current.size(), {&r->time, &r->current});
        }
    } else {
        add_sheet(doc, QStringLiteral("Exp1"));
        if (const potentio_record* r = record_of(potentio_records, first)) {
            write_head(doc, device, QStringLiteral("Potentiometry"));
            write_headers(doc, {QStringLiteral("Time (ms)"), QStringLiteral("Potential (mV)")});
            // The main curve holds one point per stored sample.
            write_columns(doc, r->potential.size(), {&r->time, &r->potential});
        }
    }

    if (!doc.save_as(path))
        dialogs::critical(this, QStringLiteral("Error"), QStringLiteral("The Excel file could not be saved:\n%1").arg(path));
}
