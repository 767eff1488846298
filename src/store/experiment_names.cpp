#include "store/experiment_names.h"

#include <QTreeWidgetItem>

#include "store/experiment_tree.h"

QString unique_name(QTreeWidgetItem* branch, const QString& base)
{
    QStringList taken;
    if (branch) {
        const int count = branch->childCount();
        for (int i = 0; i < count; ++i)
            taken.append(branch->child(i)->text(0));
    }
    return unique_name(taken, base);
}

QString unique_name(const QStringList& taken, const QString& base, Qt::CaseSensitivity cs)
{
    QString candidate = base;
    int n = 1;
    while (taken.contains(candidate, cs))
        candidate = base + "_" + QString::number(n++);
    return candidate;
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
