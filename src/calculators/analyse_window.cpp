/*
 * Three calculators on one form, each with a compute method and slots that forward to it. A
 * compute reads each input's value and multiplies it by the factor its unit box selects, which
 * takes it to base units. It then calls the matching electrical formula, divides the result by the
 * output unit's factor and writes it to its label as text. Any change to one of a calculator's
 * values or unit boxes, its output unit included, recomputes only that calculator.
 */
#include "calculators/analyse_window.h"

#include <QDebug>

#include "calculators/electrical.h"
#include "widgets/widget_scaling.h"
#include "ui_analyse_window.h"

using namespace electrical;

analyse_window::analyse_window(QWidget* parent) : QWidget(parent), ui(new Ui::analyse_window)
{
    // The form connects the slots by name after it has set its start values,
    // so the result labels keep the form's texts until the first change.
    ui->setupUi(this);
    fit_to_screen_when_shown(this);
}

analyse_window::~analyse_window()
{
    delete ui;
}

void analyse_window::setVisible(bool visible)
{
    // Only a show fits the window to the screen; a hide goes straight to QWidget.
    if (visible)
        fit_before_first_show(this);
    QWidget::setVisible(visible);
}

void analyse_window::calculate_ohms_law()
{
    // Inputs are taken to base units first: 5 with mV selected (index 1, factor 1e-3) becomes
    // 0.005 V.
    const double v = ui->voltage->value() * unit_factor(voltage_units, ui->volt_unit->currentIndex());
    const double i = ui->current->value() * unit_factor(current_units, ui->current_unit->currentIndex());
    // The result in ohm is divided by the chosen unit's factor: 2000 ohm with kOhm selected (index
    // 2, factor 1e3) is shown as 2.
    const double r = ohms_law(v, i) / unit_factor(resistance_units, ui->resistance_unit->currentIndex());
    ui->res_label->setText(format_result(r));
}

void analyse_window::calculate_capacitor_impedance()
{
    const double c = ui->capacitance->value() * unit_factor(capacitance_units, ui->cap_unit->currentIndex());
    const double f = ui->cap_freq->value() * unit_factor(frequency_units, ui->cap_freq_unit->currentIndex());
    // For 1e-6 F at 1000 Hz, x is 1 / (2π · 1000 · 1e-6), about 159.155 ohm, before the output
    // unit is applied.
    const double x = capacitor_reactance(c, f);
    ui->cap_imp->setText(format_result(x / unit_factor(resistance_units, ui->cap_impedance_unit->currentIndex())));
}

void analyse_window::calculate_rc_filter()
{
    const double r = ui->filter_res->value() * unit_factor(resistance_units, ui->filter_res_unit->currentIndex());
    const double c = ui->filter_cap->value() * unit_factor(capacitance_units, ui->filter_cap_unit->currentIndex());
    // For 1e3 ohm and 1e-6 F, fc is 1 / (2π · 1e3 · 1e-6), about 159.155 Hz, before the output
    // unit divides it.
    const double fc = rc_cutoff(r, c);
    const double out_factor = unit_factor(frequency_units, ui->filter_freq_unit->currentIndex());
    qDebug() << r << c << fc << out_factor;
    ui->filter_label->setText(format_result(fc / out_factor));
}

// Each slot ignores its argument and reruns its calculator from the form's current values, so the
// label follows both new inputs and a new output unit.
void analyse_window::on_voltage_valueChanged(double) { calculate_ohms_law(); }
void analyse_window::on_volt_unit_currentIndexChanged(int) { calculate_ohms_law(); }
void analyse_window::on_current_valueChanged(double) { calculate_ohms_law(); }
void analyse_window::on_current_unit_currentIndexChanged(int) { calculate_ohms_law(); }
void analyse_window::on_resistance_unit_currentIndexChanged(int) { calculate_ohms_law(); }
void analyse_window::on_capacitance_valueChanged(double) { calculate_capacitor_impedance(); }
void analyse_window::on_cap_unit_currentIndexChanged(int) { calculate_capacitor_impedance(); }
void analyse_window::on_cap_freq_valueChanged(double) { calculate_capacitor_impedance(); }
void analyse_window::on_cap_freq_unit_currentIndexChanged(int) { calculate_capacitor_impedance(); }
void analyse_window::on_cap_impedance_unit_currentIndexChanged(int) { calculate_capacitor_impedance(); }
void analyse_window::on_filter_cap_valueChanged(double) { calculate_rc_filter(); }
void analyse_window::on_filter_res_valueChanged(double) { calculate_rc_filter(); }
void analyse_window::on_filter_cap_unit_currentIndexChanged(int) { calculate_rc_filter(); }
void analyse_window::on_filter_res_unit_currentIndexChanged(int) { calculate_rc_filter(); }
void analyse_window::on_filter_freq_unit_currentIndexChanged(int) { calculate_rc_filter(); }
