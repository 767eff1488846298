#pragma once
// Plain rules of the experiment tree and of the commands that act on its
// items: the check-indicator style text, the colours of loaded curves, the
// file names of a save of several experiments, and finding the record an
// item shows.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class QTreeWidgetItem;

// The text kept at Qt::UserRole of an experiment's item: it names the curve
// colour of the check indicator, checked and unchecked.
QString indicator_style_sheet(const QColor& colour);

// The colour an indicator text names (the first "border: 2px solid #rrggbb"),
// or an invalid colour when it names none.
QColor indicator_colour(const QString& sheet);

// The colour of the n-th loaded curve of a technique: the palette's entries
// 0 to 13, then a golden-ratio walk around the hue circle summed in single
// precision (hue 0, n times + 0.618034 keeping the fraction), saturation and
// value 0.8. Loaded curves use one palette entry fewer than a run's curves.
QColor loaded_curve_colour(quint32 n, const QList<QColor>& palette);

// A tree item's text as the name part of a file in a chosen folder: path
// separators, NUL and line breaks become '_', so no text reaches outside
// the folder or splits the name.
QString file_name_part(const QString& item_text);

// The files of one save of several experiments, one per item text in the
// order given: folder + "/" + the text made safe + ".ondv". Texts that would
// name the same file get "_1", "_2", ... before the suffix, as unique_name
// does, so no experiment of the save overwrites another.
QStringList several_file_paths(const QString& folder, const QStringList& item_texts);

// The record of a list whose item is `item` (the last such record), or null.
template <class Record>
Record* record_of(QList<Record>& records, const QTreeWidgetItem* item)
{
    if (!item)
        return nullptr;
    for (qsizetype i = records.size() - 1; i >= 0; --i)
        if (records[i].item == item)
            return &records[i];
    return nullptr;
}
