#pragma once
// The five experiment record types. A record is a plain value held by value in
// its list; the curves belong to their plot and the item to the tree, so a
// record never deletes either (removal does that explicitly).

#include <QList>
#include <QString>

class QCPCurve;
class QTreeWidgetItem;

// The technique of an experiment: which record type and list it lives in.
enum class experiment_technique { none, eis, cv, dpv, ampero, potentio };

struct eis_record {
    QString date;               // start date-time, "yyyy-MM-dd hh:mm:ss"
    QString name;               // name given at creation; renaming the item leaves it
    double amp = 0.0;           // AC amplitude, mV
    double bias = 0.0;          // DC bias, mV
    QList<double> frequency;    // Hz
    QList<double> z_real;       // ohm
    QList<double> neg_z_imag;   // ohm, the negated imaginary part
    QList<double> z_magnitude;  // ohm
    QList<double> phase;        // degrees
    QCPCurve* nyquist_curve = nullptr;
    QCPCurve* magnitude_curve = nullptr;
    QCPCurve* phase_curve = nullptr;
    bool saved = false;
    QTreeWidgetItem* item = nullptr;
};

struct cv_record {
    QString date;
    QString name;
    double initial_potential = 0.0;  // mV
    double upper_potential = 0.0;    // mV
    double lower_potential = 0.0;    // mV
    double scan_rate = 0.0;          // mV/s
    QList<double> current;           // mA
    QList<double> potential;         // V
    QList<double> filtered;          // mA, smoothed current
    QCPCurve* curve = nullptr;
    bool saved = false;
    bool show_filtered = false;
    QTreeWidgetItem* item = nullptr;
};

// Note the field order: item comes before show_filtered here.
struct dpv_record {
    QString date;
    QString name;
    double start_potential = 0.0;  // mV
    double end_potential = 0.0;    // mV
    double step_potential = 0.0;   // mV
    double pulse_potential = 0.0;  // mV
    double step_period = 0.0;      // ms
    double pulse_time = 0.0;       // ms
    double scan_rate = 0.0;        // V/s as entered (unlike the CV record's mV/s)
    QList<double> current;         // mA
    QList<double> potential;       // V
    QList<double> filtered;        // mA
    QCPCurve* curve = nullptr;
    bool saved = false;
    QTreeWidgetItem* item = nullptr;
    bool show_filtered = false;
};

struct ampero_record {
    QString date;
    QString name;
    double bias = 0.0;        // mV; 10.0 for the current half of a switch-mode run
    QList<double> time;       // ms
    QList<double> current;    // mA
    QCPCurve* curve = nullptr;
    bool saved = false;
    QTreeWidgetItem* item = nullptr;
};

struct potentio_record {
    QString date;
    QString name;
    double lia_bias = 0.0;       // mV; 0 unless LIA
    double lia_frequency = 0.0;  // Hz; 0 unless LIA
    QList<double> time;          // ms
    QList<double> potential;     // mV
    QCPCurve* curve = nullptr;
    QCPCurve* ampero_curve = nullptr;  // right axis of plot_ampero; null for LIA
    bool saved = false;
    QTreeWidgetItem* item = nullptr;
    int is_potentiometry = 1;    // 0 for LIA records
};
