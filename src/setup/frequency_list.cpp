/*
 * Implements the frequency-list editor window. On construction the table shows the saved list or a
 * generated logarithmic one. fill_table and show_saved_list both pass their row texts to
 * show_rows, which rebuilds the table and syncs the row and frequency boxes. Generating, editing,
 * inserting and deleting rows all run with the table's signals blocked, so the cellChanged and
 * currentItemChanged slots see only user edits and selections. Any change by hand switches the
 * combo box to index 2, which disables Calculate. Save validates every row, writes the list and
 * closes the window, and closeEvent emits widgetClosed on every close.
 */
#include "setup/frequency_list.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QHeaderView>
#include <QLocale>
#include <QSignalBlocker>
#include <QTableWidgetItem>
#include <algorithm>
#include <cmath>

#include "setup/custom_frequencies.h"
#include "setup/setup_state.h"
#include "widgets/dialogs.h"
#include "widgets/widget_scaling.h"
#include "ui_frequency_list.h"

namespace {

// A generated value as shown in the table: three decimals, at most six
// significant digits.
QString list_text(double v)
{
    // The value is rounded to three decimals and then cut to six significant digits: 1234.56789
    // becomes 1234.568 and then "1234.57".
    return QString::number(std::round(v * 1000.0) / 1000.0, 'g', 6);
}

}  // namespace

frequency_list::frequency_list(QWidget* parent) : QWidget(parent), ui(new Ui::frequency_list)
{
    ui->setupUi(this);
    {
        // The list last saved, else the initial one.
        const QSignalBlocker block(ui->tableWidget);
        // The signal blocker above keeps this first fill from reaching the cellChanged and
        // currentItemChanged slots.
        const QList<double> saved = custom_frequencies::read();
        if (saved.isEmpty())
            generateLogarithmicSamples(5, 50000, 100);
        else
            show_saved_list(saved);
    }
    ui->tableWidget->setEditTriggers(QAbstractItemView::DoubleClicked);
    ui->tableWidget->horizontalHeader()->hide();
    ui->tableWidget->setColumnWidth(0, ui->tableWidget->width());
    fit_to_screen(this);
}

frequency_list::~frequency_list()
{
    delete ui;
}

void frequency_list::closeEvent(QCloseEvent* event)
{
    // Every close, whether from Save, Cancel or the window frame, passes through here, so the main
    // window is always told.
    emit widgetClosed();
    event->accept();
}

void frequency_list::generateLogarithmicSamples(double f1, double f2, int numSamples)
{
    // Invalid input leaves the table as it was and only writes a debug line.
    if (f1 <= 0 || f2 <= 0 || numSamples < 1) {
        qDebug() << "Invalid input parameters.";
        return;
    }
    const double a = std::log(f1);
    // d is ln(f2/f1). For 5 Hz to 50 kHz over 100 points, each step multiplies by 10^(4/99), about
    // 1.0975. When f1 > f2 the list descends.
    const double d = std::log(f2) - a;
    QList<double> values;
    values.reserve(numSamples);
    if (numSamples == 1) {
        // One value: the start frequency, rather than the 0/0 of the formula.
        values.append(f1);
    } else {
        for (int i = 0; i < numSamples; ++i)
            values.append(std::exp(double(i) / double(numSamples - 1) * d + a));
    }
    fill_table(values, true);
}

void frequency_list::generateLinearSamples(double f1, double f2, int numSamples)
{
    if (numSamples < 2) {
        qDebug() << "Number of samples must be greater than 1.";
        return;
    }
    // The linear list needs f1 strictly below f2. For example, 1 to 10 Hz in 4 points gives a step
    // of 3: 1, 4, 7, 10.
    if (f1 >= f2) {
        qDebug() << "f2<=f1";
        return;
    }
    const double step = (f2 - f1) / (numSamples - 1);
    QList<double> values;
    values.reserve(numSamples);
    for (int i = 0; i < numSamples; ++i)
        values.append(i * step + f1);
    fill_table(values, false);
}

void frequency_list::fill_table(const QList<double>& values, bool log_values)
{
    QStringList texts;
    texts.reserve(values.size());
    for (double v : values) {
        texts.append(list_text(v));
        // Only logarithmic lists are echoed to the debug log; this has no effect on the table.
        if (log_values)
            qDebug().noquote() << texts.last();
    }
    // Highest frequency first for an ascending input.
    std::reverse(texts.begin(), texts.end());
    show_rows(texts);
}

void frequency_list::show_saved_list(const QList<double>& frequencies)
{
    // Each as the shortest text that reads back as the saved number, so
    // saving again keeps the list as it is.
    QStringList texts;
    texts.reserve(frequencies.size());
    for (double f : frequencies)
        texts.append(QString::number(f, 'g', QLocale::FloatingPointShortest));
    show_rows(texts);
    ui->samples->setValue(static_cast<int>(frequencies.size()));
    // The list is no longer the generator's: Calculate would replace it.
    ui->comboBox->setCurrentIndex(2);
}

void frequency_list::show_rows(const QStringList& texts)
{
    QTableWidget* table = ui->tableWidget;
    // clear() removes the items and setRowCount(0) removes the rows, so no row from the previous
    // list is left.
    table->clear();
    table->setRowCount(0);
    for (const QString& text : texts) {
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, new QTableWidgetItem(text));
    }

    const int count = table->rowCount();
    ui->extra_row->setMaximum(count);
    ui->delete_row_box->setMaximum(count);
    if (count > 0) {
        // The first row is taken as the maximum and the last as the minimum, which holds for the
        // descending lists fill_table produces. With an empty list both boxes keep their values.
        ui->max_freq->setValue(table->item(0, 0)->text().toDouble());
        ui->min_freq->setValue(table->item(count - 1, 0)->text().toDouble());
    }
}

void frequency_list::on_save_clicked()
{
    // Saved as shown, top row first: the list "Custom" runs sweep, in this
    // order.
    QList<double> frequencies;
    const QTableWidget* table = ui->tableWidget;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, 0);
        // A row without an item counts as no frequency, just like unreadable text.
        const std::optional<double> f = item ? custom_frequencies::frequency_of(item->text()) : std::nullopt;
        if (!f) {
            dialogs::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("Row %1 holds no frequency above 0 Hz.").arg(row + 1));
            return;
        }
        frequencies.append(*f);
    }
    // An empty table is refused here, because read() would treat an empty file as no saved list.
    if (frequencies.isEmpty()) {
        dialogs::warning(this, QStringLiteral("Warning"), QStringLiteral("The list holds no frequency."));
        return;
    }
    if (!custom_frequencies::write(frequencies)) {
        dialogs::critical(this, QStringLiteral("Error"),
                          QStringLiteral("The frequency list could not be saved to ")
                              + QDir::toNativeSeparators(custom_frequencies::path()) + u'.');
        // On a failed write the editor stays open, so the list is not lost.
        return;
    }
    close();
}

void frequency_list::on_cancel_clicked()
{
    close();
}

void frequency_list::on_tableWidget_cellDoubleClicked(int row, int column)
{
    const QTableWidgetItem* item = ui->tableWidget->item(row, column);
    // The text before editing is remembered so that cellChanged can restore it if the edit is
    // rejected. A cell without an item remembers 0.
    previous_cell_value = item ? item->text().toDouble() : 0.0;
}

void frequency_list::on_tableWidget_cellChanged(int row, int column)
{
    QTableWidgetItem* item = ui->tableWidget->item(row, column);
    if (!item)
        return;
    const QString text = item->text();
    bool ok = false;
    text.toDouble(&ok);

    // Blocking the table's signals keeps the setText below from re-entering this slot.
    const QSignalBlocker block(ui->tableWidget);
    if (!text.isEmpty() && ok)
        ui->comboBox->setCurrentIndex(2);
    else
        item->setText(QString::number(previous_cell_value, 'g', 6));
}

void frequency_list::on_pushButton_clicked()
{
    const int kind = ui->comboBox->currentIndex();
    // Index 0 generates a logarithmic list and 1 a linear one; any other index leaves the table
    // untouched.
    if (kind != 0 && kind != 1)
        return;
    const QSignalBlocker block(ui->tableWidget);
    if (kind == 0)
        generateLogarithmicSamples(ui->min_freq->value(), ui->max_freq->value(), ui->samples->value());
    else
        generateLinearSamples(ui->min_freq->value(), ui->max_freq->value(), ui->samples->value());
}

void frequency_list::on_pushButton_2_clicked()
{
    QTableWidget* table = ui->tableWidget;
    // extra_row is 1-based. A value of 3 copies the third row's text into a new row inserted at
    // index 2, which pushes the original down. A value of 0 gives n = -1 and inserts "1" at the
    // top.
    int n = ui->extra_row->value() - 1;
    QString text = QStringLiteral("1");
    if (n >= 0) {
        const QTableWidgetItem* source = table->item(n, 0);
        text = source ? source->text() : QString();
    } else {
        n = 0;
    }

    const QSignalBlocker block(table);
    table->insertRow(n);
    table->setItem(n, 0, new QTableWidgetItem(text));
    ui->extra_row->setMaximum(table->rowCount());
    ui->delete_row_box->setMaximum(table->rowCount());
    // After an insert at the top, both boxes point at the first row.
    if (n == 0) {
        ui->extra_row->setValue(1);
        ui->delete_row_box->setValue(1);
    }
    ui->comboBox->setCurrentIndex(2);
}

void frequency_list::on_button_delete_clicked()
{
    QTableWidget* table = ui->tableWidget;
    const QSignalBlocker block(table);
    // delete_row_box is 1-based, so value 1 removes the top row.
    table->removeRow(ui->delete_row_box->value() - 1);
    ui->delete_row_box->setMaximum(table->rowCount());
    ui->extra_row->setMaximum(table->rowCount());
    ui->comboBox->setCurrentIndex(2);
}

void frequency_list::on_tableWidget_currentItemChanged(QTableWidgetItem* current, QTableWidgetItem* previous)
{
    Q_UNUSED(previous);
    if (!current)
        return;
    // Both row boxes follow the selected row, counted from 1.
    const int number = current->row() + 1;
    ui->delete_row_box->setValue(number);
    ui->extra_row->setValue(number);
}

void frequency_list::on_comboBox_currentIndexChanged(int index)
{
    // Index 2 marks a hand-edited list, which Calculate must not overwrite.
    ui->pushButton->setEnabled(index != 2);
}
