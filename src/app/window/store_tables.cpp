// The analysis tab: one experiment's numbers in a table, chosen in the data
// list, and Ctrl+C copying a table's selection as tab-separated text.

#include "app/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QTableWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <climits>

#include "app/working_state.h"
#include "ui_mainwindow.h"

namespace {

void clear_table(QTableWidget* table)
{
    table->clear();  // items and header items
    table->setRowCount(0);
}

void set_headers(QTableWidget* table, const QStringList& headers)
{
    for (int c = 0; c < headers.size(); ++c)
        table->setHorizontalHeaderItem(c, new QTableWidgetItem(headers.at(c)));
}

QTableWidgetItem* value_item(double value)
{
    auto* item = new QTableWidgetItem(QString::number(value, 'g', 6));
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// One row per entry of the first column; a shorter column leaves its cell
// empty rather than reading past its end.
void fill_rows(QTableWidget* table, const QList<const QList<double>*>& columns, qsizetype rows)
{
    for (qsizetype r = 0; r < rows; ++r) {
        const int row = table->rowCount();
        table->insertRow(row);
        for (int c = 0; c < columns.size(); ++c)
            if (r < columns.at(c)->size())
                table->setItem(row, c, value_item(columns.at(c)->at(r)));
    }
}

// The selection of a table as text: its bounding box row by row, a tab
// between fields, a line feed between rows; unselected cells inside the box
// are empty fields, so the pasted columns stay aligned.
void copy_selection(QTableWidget* table)
{
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    if (selected.isEmpty())
        return;
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
    for (const QTableWidgetItem* item : selected) {
        top = std::min(top, item->row());
        bottom = std::max(bottom, item->row());
        left = std::min(left, item->column());
        right = std::max(right, item->column());
    }
    QString text;
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) {
            const QTableWidgetItem* cell = table->item(r, c);
            if (cell && cell->isSelected())
                text += cell->data(Qt::DisplayRole).toString();
            if (c < right)
                text += QLatin1Char('\t');
        }
        if (r < bottom)
            text += QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
}

const QStringList eis_headers{QStringLiteral("Frequency (Hz)"), QStringLiteral("|Z| (Ohm)"),
                              QStringLiteral("Angle (°)"), QStringLiteral("Real (Ohm)"),
                              QStringLiteral("-Imag (Ohm)")};

}  // namespace

void MainWindow::on_combo_data_list_currentIndexChanged(int index)
{
    QTableWidget* eis = ui->tableWidget;
    QTableWidget* volt = ui->tableWidget_cv;
    QTableWidget* ampero = ui->tableWidget_ampero;
    QTableWidget* potentio = ui->tableWidget_potentio;
    const QList<QTableWidget*> tables{eis, volt, ampero, potentio};
    for (QTableWidget* t : tables)
        clear_table(t);

    // Only the table of the record's kind is shown, with the record's columns.
    auto show = [&tables](QTableWidget* table, const QStringList& headers,
                          const QList<const QList<double>*>& columns, qsizetype rows) {
        for (QTableWidget* t : tables)
            t->setVisible(t == table);
        set_headers(table, headers);
        fill_rows(table, columns, rows);
        return table;
    };

    if (eis_records.isEmpty() && cv_records.isEmpty() && dpv_records.isEmpty() && ampero_records.isEmpty() &&
        potentio_records.isEmpty()) {
        show(eis, eis_headers, {}, 0);
        return;
    }
    if (index < 0)
        return;

    // CV and DPV records share the voltammetry table: the potential and the
    // current as the curve shows it.
    auto show_volt = [&](const auto& r) {
        return show(volt, {QStringLiteral("Potential (V)"), QStringLiteral("Current (mA)")},
                    {&r.potential, r.show_filtered ? &r.filtered : &r.current}, r.current.size());
    };

    qsizetype i = index;
    QTableWidget* shown = nullptr;
    if (i < eis_records.size()) {
        const eis_record& r = eis_records.at(i);
        shown = show(eis, eis_headers, {&r.frequency, &r.z_magnitude, &r.phase, &r.z_real, &r.neg_z_imag},
                     r.z_magnitude.size());
    } else if ((i -= eis_records.size()) < cv_records.size()) {
        shown = show_volt(cv_records.at(i));
    } else if ((i -= cv_records.size()) < dpv_records.size()) {
        shown = show_volt(dpv_records.at(i));
    } else if ((i -= dpv_records.size()) < ampero_records.size()) {
        const ampero_record& r = ampero_records.at(i);
        // The time is kept in milliseconds; the column shows it as stored.
        shown = show(ampero, {QStringLiteral("Time (s)"), QStringLiteral("Current (mA)")}, {&r.time, &r.current},
                     r.current.size());
    } else if ((i -= ampero_records.size()) < potentio_records.size()) {
        const potentio_record& r = potentio_records.at(i);
        shown = show(potentio, {QStringLiteral("Time (ms)"), QStringLiteral("Potential (mV)")},
                     {&r.time, &r.potential}, r.time.size());
    }
    if (shown)
        shown->resizeColumnsToContents();
}

void MainWindow::on_copySelection() { copy_selection(ui->tableWidget); }
void MainWindow::on_copySelection2() { copy_selection(ui->tableWidget_cv); }
void MainWindow::on_copySelection3() { copy_selection(ui->tableWidget_ampero); }
void MainWindow::on_copySelection4() { copy_selection(ui->tableWidget_potentio); }

void MainWindow::install_copy_shortcuts()
{
    const QList<std::pair<QTableWidget*, void (MainWindow::*)()>> tables{
        {ui->tableWidget, &MainWindow::on_copySelection},
        {ui->tableWidget_cv, &MainWindow::on_copySelection2},
        {ui->tableWidget_ampero, &MainWindow::on_copySelection3},
        {ui->tableWidget_potentio, &MainWindow::on_copySelection4},
    };
    for (const auto& [table, slot] : tables) {
        auto* copy = new QAction(this);
        copy->setShortcut(QKeySequence::Copy);
        // Only while the table has the focus, so the four do not clash.
        copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        table->addAction(copy);
        connect(copy, &QAction::triggered, this, slot);
        table->installEventFilter(this);
    }
}
