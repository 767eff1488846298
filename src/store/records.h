#pragma once
// The five experiment record types. A record is a plain value held by value in
// its list; the curves belong to their plot and the item to the tree, so a
// record never deletes either (removal does that explicitly).

#include <QList>
#include <QString>

#include <type_traits>

class QCPCurve;
class QTreeWidgetItem;

// A technique the instrument runs, in the order of the selector's pages, and
// so of the catalogue's rows (store/techniques.h). An experiment's record and
// list are those of the technique whose record type it has: EIS, CV, DPV,
// amperometry or potentiometry (an LIA run and the halves of a switch-mode run
// make records of the last two). `none` is no technique: no run, or no
// experiment.
enum class technique_id { eis, cv, dpv, ampero, lia, potentio, switch_mode, none };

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

// The technique whose record type each record type is.
template <class Record>
inline constexpr technique_id record_technique = technique_id::none;
template <>
inline constexpr technique_id record_technique<eis_record> = technique_id::eis;
template <>
inline constexpr technique_id record_technique<cv_record> = technique_id::cv;
template <>
inline constexpr technique_id record_technique<dpv_record> = technique_id::dpv;
template <>
inline constexpr technique_id record_technique<ampero_record> = technique_id::ampero;
template <>
inline constexpr technique_id record_technique<potentio_record> = technique_id::potentio;

// The techniques that have a record list of their own, in the order of
// technique_id (which is the order of record_count and find_experiment).
inline constexpr technique_id record_lists[] = {technique_id::eis, technique_id::cv, technique_id::dpv,
                                                technique_id::ampero, technique_id::potentio};

// Calls f(std::type_identity<Record>{}) with the record type of a technique's
// list and returns true; returns false, calling nothing, for a technique with
// no record type of its own (LIA, switch mode, none). The one place that maps
// a technique onto a record type.
template <class F>
bool with_record_type(technique_id technique, F&& f)
{
    const auto call = [&]<class Record>(std::type_identity<Record> type) {
        if (record_technique<Record> != technique)
            return false;
        f(type);
        return true;
    };
    return call(std::type_identity<eis_record>{}) || call(std::type_identity<cv_record>{})
           || call(std::type_identity<dpv_record>{}) || call(std::type_identity<ampero_record>{})
           || call(std::type_identity<potentio_record>{});
}
