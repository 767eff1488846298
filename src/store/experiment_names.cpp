#include "store/experiment_names.h"

#include <QTreeWidgetItem>

#include "app/working_state.h"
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

namespace {

// The last position whose record refers to the item, or -1.
template <class Record>
int last_position_of(const QList<Record>& records, const QTreeWidgetItem* item)
{
    int found = -1;
    for (int i = 0; i < records.size(); ++i) {
        if (records.at(i).item == item)
            found = i;
    }
    return found;
}

}  // namespace

int experiment_index(QTreeWidgetItem* item)
{
    if (!item || !item->parent())
        return 0;
    const QString branch = item->parent()->text(0);
    int found = -1;
    if (branch == QLatin1String("EIS")) {
        found = last_position_of(eis_records, item);
    } else if (branch == QLatin1String("Voltammetry")) {
        found = last_position_of(cv_records, item);
        const int dpv = last_position_of(dpv_records, item);
        if (dpv >= 0)
            found = dpv_index_offset + dpv;
    } else if (branch == QLatin1String("Amperometry")) {
        found = last_position_of(ampero_records, item);
    } else {
        found = last_position_of(potentio_records, item);
    }
    return found < 0 ? 0 : found;
}

QList<QCPCurve*> experiment_curves(const QTreeWidgetItem* item)
{
    QList<QCPCurve*> curves;
    if (!item || !item->parent())
        return curves;
    const QString branch = item->parent()->text(0);
    if (branch == QLatin1String("EIS")) {
        if (const eis_record* r = record_of(eis_records, item))
            curves = {r->nyquist_curve, r->magnitude_curve, r->phase_curve};
    } else if (branch == QLatin1String("Voltammetry")) {
        // An item belongs to one list; the newest record that shows it counts.
        if (const cv_record* r = record_of(cv_records, item))
            curves = {r->curve};
        else if (const dpv_record* d = record_of(dpv_records, item))
            curves = {d->curve};
    } else if (branch == QLatin1String("Amperometry")) {
        if (const ampero_record* r = record_of(ampero_records, item))
            curves = {r->curve};
    } else if (branch == QLatin1String("Potentiometry")) {
        if (const potentio_record* r = record_of(potentio_records, item))
            curves = {r->curve, r->ampero_curve};
    }
    curves.removeAll(nullptr);
    return curves;
}
