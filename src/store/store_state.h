#pragma once
// The store's working state: the experiments held, the tree branches that
// show them and where files go. Like the rest of the working state it lives
// at file scope for the whole run and is initialised before the application
// object exists; reset_store_state() puts it back (app/working_state.h
// gathers every folder's part).

#include <QList>
#include <QString>

#include "store/records.h"

class QTreeWidgetItem;
class background_writer;

extern background_writer* file_writer;  // writes experiment files off the main thread; null without a window

extern QTreeWidgetItem* eis_root_item;            // "EIS" branch
extern QTreeWidgetItem* voltammetry_root_item;    // "Voltammetry" branch (CV and DPV)
extern QTreeWidgetItem* amperometry_root_item;    // "Amperometry" branch
extern QTreeWidgetItem* potentiometry_root_item;  // "Potentiometry" branch

extern QList<eis_record> eis_records;             // experiments in order of creation
extern QList<cv_record> cv_records;
extern QList<dpv_record> dpv_records;
extern QList<ampero_record> ampero_records;
extern QList<potentio_record> potentio_records;

// The list of a record type.
template <class Record>
QList<Record>& records_of();
template <>
inline QList<eis_record>& records_of<eis_record>() { return eis_records; }
template <>
inline QList<cv_record>& records_of<cv_record>() { return cv_records; }
template <>
inline QList<dpv_record>& records_of<dpv_record>() { return dpv_records; }
template <>
inline QList<ampero_record>& records_of<ampero_record>() { return ampero_records; }
template <>
inline QList<potentio_record>& records_of<potentio_record>() { return potentio_records; }

extern int cv_scan_count;               // scans requested at the CV start
extern int cv_run_record_count;         // CV records the last CV run made: 1 at its start, +1 per added scan

extern int show_all_state;              // state of the tree's show-all toggle

extern QString save_dir;                // start folder of single saves and Excel export
extern QString save_all_dir;            // start folder of the save-all folder dialog
extern QString import_dir;              // start folder of the open-file dialog

// Waits for every file write still pending with `file_writer` and hands
// back their outcomes (experiments marked saved, errors told); nothing
// without a writer.
void finish_file_writes();

// Also forgets the names autosave has claimed.
void reset_store_state();
