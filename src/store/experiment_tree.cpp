/*
 * Builds and reads the tree items of experiments and ties them to the stored record lists. An
 * item's curve colour lives as style-sheet text at Qt::UserRole: indicator_style_sheet writes it
 * and indicator_colour reads it back. One table pairs each branch with its label and the global
 * pointer to its top-level item, and branch_of matches a parent's text against those labels.
 * record_count and find_experiment walk record_lists, keep the techniques whose records belong to
 * the wanted branch, and reach each list through with_record_type and records_of.
 */
#include "store/experiment_tree.h"

#include <QRegularExpression>

#include <QTreeWidgetItem>

#include "store/experiment_names.h"
#include "store/store_state.h"

QString indicator_style_sheet(const QColor& colour)
{
    // The same colour goes into both the checked and the unchecked rule, so indicator_colour finds
    // it in whichever rule comes first.
    const QString c = colour.name(QColor::HexRgb);  // "#rrggbb", lower case
    return QStringLiteral("QTreeView::indicator:checked { background-color: ") + c +
           QStringLiteral("; border: 2px solid ") + c +
           QStringLiteral("; }QTreeView::indicator:unchecked { background-color: #ffffff;  border: 2px solid ") + c +
           QStringLiteral(";}");
}

QColor indicator_colour(const QString& sheet)
{
    // Static, so the pattern is built once. match() takes the first border rule, which in text
    // from indicator_style_sheet is the checked one.
    static const QRegularExpression border(QStringLiteral("border:\\s*2px\\s+solid\\s+(#[0-9a-fA-F]{6})"));
    const QRegularExpressionMatch m = border.match(sheet);
    // A default QColor is invalid, which is how callers tell that the text names no colour.
    if (!m.hasMatch())
        return {};
    return QColor(m.captured(1));
}

QTreeWidgetItem* new_experiment_item(const QString& name, bool unsaved)
{
    auto* item = new QTreeWidgetItem();
    item->setText(0, name);
    // The editable flag is added to the default flags, so the item stays enabled and selectable
    // while it can be renamed in place.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    if (unsaved) {
        QFont font = item->font(0);
        font.setItalic(true);
        item->setFont(0, font);
    }
    return item;
}

void check_experiment_item(QTreeWidgetItem* item, const QColor& colour)
{
    item->setCheckState(0, Qt::Checked);
    item->setData(0, Qt::UserRole, indicator_style_sheet(colour));
}

QString file_name_part(const QString& item_text)
{
    QString name = item_text;
    // Each character of the copy is replaced in place, so the length stays the same: "a/b\nc"
    // becomes "a_b_c".
    for (QChar& ch : name) {
        if (ch == u'/' || ch == u'\\' || ch == QChar(0) || ch == u'\r' || ch == u'\n')
            ch = u'_';
    }
    return name;
}

QStringList several_file_paths(const QString& folder, const QStringList& item_texts)
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    // On these systems "Run" and "run" name the same file, so unique_name must treat them as
    // duplicates.
    const Qt::CaseSensitivity file_names = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity file_names = Qt::CaseSensitive;
#endif
    QStringList names;
    QStringList paths;
    for (const QString& text : item_texts) {
        // Each text is made unique against the names already chosen in this save: for example,
        // "a", "a", "A" give a, a_1 and (case-insensitive) a_2.
        names.append(unique_name(names, file_name_part(text), file_names));
        paths.append(folder + u'/' + names.last() + QStringLiteral(".ondv"));
    }
    return paths;
}

namespace {

// The four branches: the text of each top-level item and where the item is
// kept.
struct branch_row {
    tree_branch branch;
    const char* text;
    QTreeWidgetItem** item;
};

// branch_of tests the rows in this order, and each text must equal its top-level item's text
// exactly.
const branch_row branches[] = {
    {tree_branch::eis, "EIS", &eis_root_item},
    {tree_branch::voltammetry, "Voltammetry", &voltammetry_root_item},
    {tree_branch::amperometry, "Amperometry", &amperometry_root_item},
    {tree_branch::potentiometry, "Potentiometry", &potentiometry_root_item},
};

// Null for none or for any branch missing from the table, which callers turn into an empty text or
// a null item.
const branch_row* row_of(tree_branch branch)
{
    for (const branch_row& row : branches)
        if (row.branch == branch)
            return &row;
    return nullptr;
}

}  // namespace

QString branch_text(tree_branch branch)
{
    const branch_row* row = row_of(branch);
    return row ? QString::fromLatin1(row->text) : QString();
}

tree_branch branch_of(const QTreeWidgetItem* item)
{
    // A branch row has no parent, so it reads as none rather than as its own branch.
    if (!item || !item->parent())
        return tree_branch::none;
    const QString text = item->parent()->text(0);
    for (const branch_row& row : branches)
        if (text == QLatin1StringView(row.text))
            return row.branch;
    return tree_branch::none;
}

QTreeWidgetItem* branch_item(tree_branch branch)
{
    const branch_row* row = row_of(branch);
    // The pointer is read at call time, so this gives the current root item, or null before it is
    // made.
    return row ? *row->item : nullptr;
}

namespace {

// Calls `f` with the list of a technique's records; nothing for a technique
// without a list of its own.
template <class F>
void with_list(technique_id technique, F&& f)
{
    with_record_type(technique, [&f]<class Record>(std::type_identity<Record>) { f(records_of<Record>()); });
}

template <class Record>
experiment_record found_in(QList<Record>& records, const QTreeWidgetItem* item)
{
    experiment_record found;
    // The scan runs from the end, so if several records share the item, the newest one is found.
    found.index = last_position_of(records, item);
    if (found.index >= 0)
        found.record = &records[found.index];
    return found;
}

}  // namespace

qsizetype record_count(technique_id technique)
{
    qsizetype count = 0;
    // count stays 0 when the technique has no list and the lambda is never called.
    with_list(technique, [&count](const auto& records) { count = records.size(); });
    return count;
}

qsizetype record_count(tree_branch branch)
{
    qsizetype count = 0;
    for (technique_id technique : record_lists) {
        // Checking none first keeps none at 0 even when some technique's records map to none.
        if (branch != tree_branch::none && branch_of_records(technique) == branch)
            count += record_count(technique);
    }
    return count;
}

experiment_record find_experiment(const QTreeWidgetItem* item)
{
    // A voltammetry item is looked for among the CV records first: the lists
    // of a branch in the order of technique_id.
    const tree_branch branch = branch_of(item);
    for (technique_id technique : record_lists) {
        if (branch == tree_branch::none || branch_of_records(technique) != branch)
            continue;
        experiment_record found;
        // When the lambda is not called, found keeps index -1 and tests false, so the loop goes on
        // to the next list.
        with_list(technique, [&](auto& records) { found = found_in(records, item); });
        if (found)
            return found;
    }
    return {};
}
