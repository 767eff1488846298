#pragma once
// Naming and finding experiments: the name a new experiment gets in its tree
// branch, and the position of an experiment item in its technique's list.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>

class QCPCurve;

// The base name when no child of the branch shows it, else base_1, base_2, ...
// the first that no child shows. Every child is compared again after each
// change, and the suffix always goes on the base. A null branch has no children.
QString unique_name(QTreeWidgetItem* branch, const QString& base);
// The same rule over a list of names already taken.
QString unique_name(const QStringList& taken, const QString& base, Qt::CaseSensitivity cs = Qt::CaseSensitive);

// The names the children of a branch show, taken once, for naming many new
// experiments of one branch in a row: each name is then found by a lookup
// instead of a walk over every child, so the thousandth file of a drop is
// named as quickly as the first.
class branch_names {
public:
    explicit branch_names(QTreeWidgetItem* branch);
    // What unique_name(branch, base) gives, as long as the branch has changed
    // only by children named through add().
    QString unique_name(const QString& base) const;
    // A child of this name has joined the branch.
    void add(const QString& name);

private:
    QSet<QString> taken_;
};

// The name of a CV run's next scan in `branch` (which may be null): the
// scan that just ended's name while no child carries it, else the first of
// Experiment_1, Experiment_2, ... that no child carries.
QString scan_name(QTreeWidgetItem* branch, const QString& previous);

// Position of the experiment shown by an item in its technique's list (see
// find_experiment). Voltammetry items of DPV records give 1024 plus their
// position, so callers read values above 1023 as DPV. An item no record
// refers to (or one without a branch) gives 0.
int experiment_index(QTreeWidgetItem* item);

// Offset that marks a DPV position in the results of experiment_index.
inline constexpr int dpv_index_offset = 1024;

// The curves of the experiment an item shows (see find_experiment), its
// first curve first: Nyquist, |Z|
// and phase for EIS; the one curve of a voltammetry or amperometry record;
// a potentiometry record's curve, then its curve on the amperometry plot's
// right axis when it has one. Empty for a branch row, an item no record
// shows, or null.
QList<QCPCurve*> experiment_curves(const QTreeWidgetItem* item);

// The text an experiment shows in the tree: its item's column-0 text, or its
// creation name when it has no item yet.
template <class Record>
QString display_name(const Record& record)
{
    return record.item ? record.item->text(0) : record.name;
}
