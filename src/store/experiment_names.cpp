/*
 * Names come from the column-0 texts of a branch's children, gathered by child_names. The two
 * templates then return either the base or the first free base_N, given a test of whether a name
 * is taken. unique_name, branch_names and scan_name differ only in how that test looks names up.
 * The rest maps a tree item to its record through find_experiment.
 */
#include "store/experiment_names.h"

#include <QTreeWidgetItem>

#include "store/experiment_tree.h"

namespace {

// A null branch gives an empty list, so every name is free.
QStringList child_names(QTreeWidgetItem* branch)
{
    QStringList taken;
    if (branch) {
        const int count = branch->childCount();
        for (int i = 0; i < count; ++i)
            taken.append(branch->child(i)->text(0));
    }
    return taken;
}

// The first of base_1, base_2, ... that is not taken.
template <class Taken>
QString first_free_numbered(const Taken& is_taken, const QString& base)
{
    QString candidate;
    int n = 1;
    // Numbers start at 1 and grow until one is free: with base "Run" and "Run_1" taken, "Run_2"
    // comes next.
    do
        candidate = base + "_" + QString::number(n++);
    while (is_taken(candidate));
    return candidate;
}

// `base` itself when it is not taken, else the first free numbered name.
template <class Taken>
QString first_free_name(const Taken& is_taken, const QString& base)
{
    return is_taken(base) ? first_free_numbered(is_taken, base) : base;
}

}  // namespace

QString unique_name(QTreeWidgetItem* branch, const QString& base) { return unique_name(child_names(branch), base); }

QString unique_name(const QStringList& taken, const QString& base, Qt::CaseSensitivity cs)
{
    return first_free_name([&](const QString& name) { return taken.contains(name, cs); }, base);
}

branch_names::branch_names(QTreeWidgetItem* branch)
{
    const QStringList names = child_names(branch);
    // The set compares case-sensitively, as the list overload does by default.
    taken_ = QSet<QString>(names.cbegin(), names.cend());
}

QString branch_names::unique_name(const QString& base) const
{
    return first_free_name([this](const QString& name) { return taken_.contains(name); }, base);
}

void branch_names::add(const QString& name) { taken_.insert(name); }

QString scan_name(QTreeWidgetItem* branch, const QString& previous)
{
    const QStringList taken = child_names(branch);
    const auto is_taken = [&taken](const QString& name) { return taken.contains(name); };
    // Unlike unique_name, a taken name does not get a number itself; the numbers go on Experiment
    // instead.
    return is_taken(previous) ? first_free_numbered(is_taken, QStringLiteral("Experiment")) : previous;
}

int experiment_index(QTreeWidgetItem* item)
{
    const experiment_record found = find_experiment(item);
    if (!found)
        return 0;
    const int index = static_cast<int>(found.index);
    // A DPV record at index 3 gives 1027.
    return found.technique() == technique_id::dpv ? dpv_index_offset + index : index;
}

namespace {

QList<QCPCurve*> record_curves(const eis_record& r) { return {r.nyquist_curve, r.magnitude_curve, r.phase_curve}; }
QList<QCPCurve*> record_curves(const potentio_record& r) { return {r.curve, r.ampero_curve}; }
template <class Record>
QList<QCPCurve*> record_curves(const Record& r)
{
    return {r.curve};
}

}  // namespace

QList<QCPCurve*> experiment_curves(const QTreeWidgetItem* item)
{
    QList<QCPCurve*> curves;
    with_record(find_experiment(item), [&curves](const auto& r) { curves = record_curves(r); });
    // This drops the curves a record does not have, so a potentiometry record without its
    // amperometry-plot curve gives one entry.
    curves.removeAll(nullptr);
    return curves;
}
