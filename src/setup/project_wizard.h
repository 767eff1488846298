#pragma once
// The experiment wizard: a top-level window that walks the user through one
// technique's parameters page by page. For EIS, CV and DPV, Finish hands the
// values to the main window's parameter pages as one record; for the other
// techniques the pages only explain the parameters.

#include <QWidget>

#include "setup/exp_selections.h"

class QCloseEvent;
class QCustomPlot;

QT_BEGIN_NAMESPACE
namespace Ui {
class project_wizard;
}
QT_END_NAMESPACE

class project_wizard : public QWidget {
    Q_OBJECT

public:
    explicit project_wizard(QWidget* parent = nullptr);
    ~project_wizard() override;

signals:
    void widgetClosed();
    void exp_data(exp_selections sel);
    void exp_data_cv(exp_selections_cv sel);
    void exp_data_dpv(exp_selections_dpv sel);

private slots:
    // Navigation.
    void on_next_clicked();
    void on_back_clicked();
    void on_cancel_clicked();
    void on_pages_currentChanged(int index);

    // EIS pages.
    void on_vrms_valueChanged(double arg1);
    void on_ocp_checkBox_stateChanged(int arg1);
    void on_vdc_spinbox_valueChanged(int arg1);
    void on_comboBox_3_currentIndexChanged(int index);
    void on_comboBox_4_currentIndexChanged(int index);
    void on_doubleSpinBox_3_valueChanged(double arg1);
    void on_doubleSpinBox_4_valueChanged(double arg1);
    void on_spinBox_5_valueChanged(int arg1);
    void on_log_checkbox_toggled(bool checked);
    void on_log_button_toggled(bool checked);
    void on_radioButton_toggled(bool checked);
    void on_radioButton_2_toggled(bool checked);
    void on_radioButton_3_toggled(bool checked);

    // DPV timing rules.
    void on_dpv_scan_rate_valueChanged(double arg1);
    void on_dpv_t_pulse_valueChanged(double arg1);
    void on_dpv_e_step_valueChanged(double arg1);

    // Picture exports of the EIS summary.
    void on_export_eis_freq_clicked();
    void on_export_eis_sch_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Connected by hand: QCheckBox has checkStateChanged only from Qt 6.7 on.
    void on_dpv_t_pulse_check_checkStateChanged(Qt::CheckState state);

    // The chosen technique's pages after the welcome page.
    QList<QWidget*> sequence() const;
    void finish();

    void update_frequency_preview();
    void plot_linear_distribution(double f1, double f2, int n);
    void plot_log_distribution(double f1, double f2, int n);
    void set_frequency_maxima(int changed_list);
    void show_distribution(QCustomPlot* plot, const QVector<double>& numbers, const QVector<double>& freqs, int n,
                           bool log_scale);

    Ui::project_wizard* ui = nullptr;
    exp_selections selections;
    exp_selections_cv selections_cv;
    exp_selections_dpv selections_dpv;
};
