#pragma once
// The copy of every finished run in Documents/Ondravela/Autosave, written in
// the autosave layout of the experiment file. Autosave changes nothing in the
// program (no saved flag, no font) and reports no failure. With the window's
// writer in place (`file_writer`) the copies are written off the main thread
// from a snapshot taken at the call; without it, at once.
//
// Each run keeps a file of its own: runs started in the same second would
// share the plain name, so a name already in the folder or given to another
// run gets " (2)", " (3)", ... before ".ondv". A later copy of the same run
// (a Stop and then the instrument's own end of run) replaces its file.

#include <QString>
#include <QStringList>

class QTreeWidgetItem;

// What an autosave wrote: the points of the records it copied and the
// files (whole paths, in the platform's form) they went to, in the order
// written.
struct autosave_written {
    qsizetype points = 0;
    QStringList files;
};

// Documents + "/Ondravela/Autosave".
QString autosave_folder();

// kind + "_" + date + suffix + ".ondv". The date of a loaded record comes from
// its file, so besides ':' -> '_' every character outside [0-9A-Za-z _-]
// becomes '_': no date text can lead the write out of the folder.
QString autosave_file_name(const QString& kind, const QString& date, const QString& suffix);

// The file name the newest run's copy made under this kind, date and suffix
// went to: autosave_file_name(kind, date, suffix), or that name with " (n)"
// when it was taken; the plain name when no copy was made under it.
QString newest_autosave_file_name(const QString& kind, const QString& date, const QString& suffix);

// Writes one autosave file under the plain name, creating the folder when
// missing; false when it could not be written (callers stay silent about it).
bool write_autosave_file(const QString& kind, const QString& date, const QString& suffix, const QString& text);

// The names given to the runs of an experiment item (it is being removed:
// its names must not pass to a run that gets the item's memory), or to every
// run (the working state starts afresh).
void forget_autosave_names(const QTreeWidgetItem* item);
void forget_autosave_names();

// Writes the newest finished experiment by the kind of the last data frame
// (a run_kinds value): EIS, CV, DPV, amperometry, potentiometry or LIA (by the
// last record's flag), or the current and potential halves of a switch-mode
// run; any other kind nothing.
autosave_written autosave_last_run(int kind);

// The per-technique writers; each does nothing when its list is empty.
autosave_written autosave_eis();
// The records the finished CV run made (its first scan and every scan it
// added), newest first as "_1", "_2", ...; never records of earlier runs.
autosave_written autosave_cv();
autosave_written autosave_dpv();
autosave_written autosave_ampero();
autosave_written autosave_potentio(bool is_potentiometry);
// A potential run's records: LIA or potentiometry by the newest record's flag.
autosave_written autosave_potential_run();
// Both halves of a switch-mode run: its current, then its potential.
autosave_written autosave_switch_run();
