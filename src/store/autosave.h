#pragma once
// The copy of every finished run in Documents/Ondravela/Autosave, written in
// the autosave layout of the experiment file. Autosave changes nothing in the
// program (no saved flag, no font) and reports no failure.

#include <QString>

// Documents + "/Ondravela/Autosave".
QString autosave_folder();

// kind + "_" + date + suffix + ".ondv". The date of a loaded record comes from
// its file, so besides ':' -> '_' every character outside [0-9A-Za-z _-]
// becomes '_': no date text can lead the write out of the folder.
QString autosave_file_name(const QString& kind, const QString& date, const QString& suffix);

// Writes one autosave file, creating the folder when missing; false when it
// could not be written (callers stay silent about it).
bool write_autosave_file(const QString& kind, const QString& date, const QString& suffix, const QString& text);

// Writes the newest finished experiment by the kind of the last data frame
// (a run_kinds value): EIS, CV, DPV, amperometry, potentiometry or LIA (by the
// last record's flag), or the current and potential halves of a switch-mode
// run; any other kind nothing.
void autosave_last_run(int kind);

// The per-technique writers; each does nothing when its list is empty.
void autosave_eis();
// The records the finished CV run made (its first scan and every scan it
// added), newest first as "_1", "_2", ...; never records of earlier runs.
void autosave_cv();
void autosave_dpv();
void autosave_ampero();
void autosave_potentio(bool is_potentiometry);
