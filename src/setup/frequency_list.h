#pragma once
// The EIS frequency-list editor: a top-level tool window in which the user
// generates a logarithmic or linear list of frequencies (Hz) and edits it by
// hand. "Save" keeps the list as the one "Custom" EIS runs sweep (see
// custom_frequencies.h), and the next editor opens on it; its only link to the
// main window is widgetClosed(), which re-enables the main window.

#include <QList>
#include <QStringList>
#include <QWidget>

class QCloseEvent;
class QTableWidgetItem;

QT_BEGIN_NAMESPACE
namespace Ui {
class frequency_list;
}
QT_END_NAMESPACE

class frequency_list : public QWidget {
    Q_OBJECT

public:
    explicit frequency_list(QWidget* parent = nullptr);
    ~frequency_list() override;

signals:
    void widgetClosed();

public slots:
    void generateLogarithmicSamples(double f1, double f2, int numSamples);

private slots:
    void on_save_clicked();
    void on_cancel_clicked();
    void on_tableWidget_cellDoubleClicked(int row, int column);
    void on_tableWidget_cellChanged(int row, int column);
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_button_delete_clicked();
    void on_tableWidget_currentItemChanged(QTableWidgetItem* current, QTableWidgetItem* previous);
    void on_comboBox_currentIndexChanged(int index);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void generateLinearSamples(double f1, double f2, int numSamples);
    // Replaces the table with the values, highest frequency first for an
    // ascending input, and updates the row boxes and the frequency boxes.
    void fill_table(const QList<double>& values, bool log_values);
    // The list last saved, in its order, as a "Custom" list.
    void show_saved_list(const QList<double>& frequencies);
    // The table's rows from top to bottom; the row boxes reach the last row,
    // the maximum and minimum boxes show the first and the last.
    void show_rows(const QStringList& texts);

    Ui::frequency_list* ui = nullptr;
};
