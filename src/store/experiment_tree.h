#pragma once
// Plain rules of the experiment tree and of the commands that act on its
// items: the check-indicator style text, the colours of loaded curves, the
// file names of a save of several experiments, the branches of the tree and
// finding the record an experiment item shows.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <type_traits>
#include <variant>

#include "store/records.h"
#include "store/techniques.h"

class QTreeWidgetItem;

// The text kept at Qt::UserRole of an experiment's item: it names the curve
// colour of the check indicator, checked and unchecked.
QString indicator_style_sheet(const QColor& colour);

// The item of an experiment, before it goes into the tree: its name,
// editable in place, and italic while the experiment is unsaved (a run's new
// one; a loaded one is saved).
QTreeWidgetItem* new_experiment_item(const QString& name, bool unsaved);

// Checks an experiment's item (its curves are shown) and gives its check box
// the colour of its curves.
void check_experiment_item(QTreeWidgetItem* item, const QColor& colour);

// The colour an indicator text names (the first "border: 2px solid #rrggbb"),
// or an invalid colour when it names none.
QColor indicator_colour(const QString& sheet);

// A tree item's text as the name part of a file in a chosen folder: path
// separators, NUL and line breaks become '_', so no text reaches outside
// the folder or splits the name.
QString file_name_part(const QString& item_text);

// The files of one save of several experiments, one per item text in the
// order given: folder + "/" + the text made safe + ".ondv". Texts that would
// name the same file get "_1", "_2", ... before the suffix, as unique_name
// does, so no experiment of the save overwrites another.
QStringList several_file_paths(const QString& folder, const QStringList& item_texts);

// The text of a branch's row: "EIS", "Voltammetry", "Amperometry",
// "Potentiometry"; empty for none.
QString branch_text(tree_branch branch);

// The branch an experiment item sits in, read from its parent's text; none
// for a branch row, an item under no known branch, or null.
tree_branch branch_of(const QTreeWidgetItem* item);

// The top-level item of a branch (null for none).
QTreeWidgetItem* branch_item(tree_branch branch);

// How many records the list of a technique holds (0 for none).
qsizetype record_count(technique_id technique);
// How many records the lists of a branch hold together (0 for none).
qsizetype record_count(tree_branch branch);

// The position of the newest record of a list whose item is `item`, or -1.
template <class Record>
qsizetype last_position_of(const QList<Record>& records, const QTreeWidgetItem* item)
{
    for (qsizetype i = records.size() - 1; i >= 0; --i)
        if (records.at(i).item == item)
            return i;
    return -1;
}

// The record an experiment item shows, and where it stands in its list.
struct experiment_record {
    std::variant<std::monostate, eis_record*, cv_record*, dpv_record*, ampero_record*, potentio_record*> record;
    qsizetype index = -1;  // position in its technique's list

    explicit operator bool() const { return index >= 0; }
    technique_id technique() const
    {
        return std::visit(
            [](auto held) {
                if constexpr (std::is_pointer_v<decltype(held)>)
                    return record_technique<std::remove_pointer_t<decltype(held)>>;
                else
                    return technique_id::none;
            },
            record);
    }

    // The record when it is of this type, else null.
    template <class Record>
    Record* get() const
    {
        Record* const* r = std::get_if<Record*>(&record);
        return r ? *r : nullptr;
    }
};

// The record an experiment item shows, looked for in the lists of its
// branch; the newest record of the list whose item it is. A voltammetry item
// is looked for among the CV records, then the DPV records. Nothing for null,
// a branch row, or an item that no record shows (one already removed).
experiment_record find_experiment(const QTreeWidgetItem* item);

// Calls `f` with the found record (of whichever type), when there is one.
template <class F>
void with_record(const experiment_record& found, F&& f)
{
    std::visit(
        [&f](auto r) {
            if constexpr (!std::is_same_v<decltype(r), std::monostate>)
                f(*r);
        },
        found.record);
}
