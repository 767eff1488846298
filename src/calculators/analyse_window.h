#pragma once
// The utilities window: Ohm's law, capacitive reactance and RC filter cut-off
// calculators. Each recomputes whenever one of its own values or units
// changes. The main window keeps one hidden instance and shows it on demand.

#include <QWidget>

QT_BEGIN_NAMESPACE
namespace Ui {
class analyse_window;
}
QT_END_NAMESPACE

class analyse_window : public QWidget {
    Q_OBJECT

public:
    explicit analyse_window(QWidget* parent = nullptr);
    ~analyse_window() override;

    // Scales the window for the screen before it first appears.
    void setVisible(bool visible) override;

private slots:
    void on_voltage_valueChanged(double arg1);
    void on_volt_unit_currentIndexChanged(int index);
    void on_current_valueChanged(double arg1);
    void on_current_unit_currentIndexChanged(int index);
    void on_resistance_unit_currentIndexChanged(int index);
    void on_capacitance_valueChanged(double arg1);
    void on_cap_unit_currentIndexChanged(int index);
    void on_cap_freq_valueChanged(double arg1);
    void on_cap_freq_unit_currentIndexChanged(int index);
    void on_cap_impedance_unit_currentIndexChanged(int index);
    void on_filter_cap_valueChanged(double arg1);
    void on_filter_res_valueChanged(double arg1);
    void on_filter_cap_unit_currentIndexChanged(int index);
    void on_filter_res_unit_currentIndexChanged(int index);
    void on_filter_freq_unit_currentIndexChanged(int index);

private:
    void calculate_ohms_law();
    void calculate_capacitor_impedance();
    void calculate_rc_filter();

    Ui::analyse_window* ui;
};
