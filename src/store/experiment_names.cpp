#include "store/experiment_names.h"

#include <QTreeWidgetItem>

#include "store/experiment_tree.h"

namespace {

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

// The first of base_1, base_2, ... not in `taken`.
QString first_free_numbered(const QStringList& taken, const QString& base, Qt::CaseSensitivity cs)
{
    QString candidate;
    int n = 1;
    do
        candidate = base + "_" + QString::number(n++);
    while (taken.contains(candidate, cs));
    return candidate;
}

}  // namespace

QString unique_name(QTreeWidgetItem* branch, const QString& base) { return unique_name(child_names(branch), base); }

QString unique_name(const QStringList& taken, const QString& base, Qt::CaseSensitivity cs)
{
    return taken.contains(base, cs) ? first_free_numbered(taken, base, cs) : base;
}

QString scan_name(QTreeWidgetItem* branch, const QString& previous)
{
    const QStringList taken = child_names(branch);
    return taken.contains(previous) ? first_free_numbered(taken, QStringLiteral("Experiment"), Qt::CaseSensitive)
                                    : previous;
}

int experiment_index(QTreeWidgetItem* item)
{
    const experiment_record found = find_experiment(item);
    if (!found)
        return 0;
    const int index = static_cast<int>(found.index);
    return found.technique() == experiment_technique::dpv ? dpv_index_offset + index : index;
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
    curves.removeAll(nullptr);
    return curves;
}
