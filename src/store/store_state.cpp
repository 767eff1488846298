/*
 * Defines the store's file-scope state with its starting values and the two functions that act on
 * it. reset_store_state returns every variable defined here to the value it starts with (null
 * pointers, empty lists, zero counts, show-all 1, the home folder) and also drops the names
 * autosave has claimed. finish_file_writes drains the writer only while one is set.
 */
#include "store/store_state.h"

#include <QDir>

#include "store/autosave.h"
#include "store/background_writer.h"

background_writer* file_writer = nullptr;

QTreeWidgetItem* eis_root_item = nullptr;
QTreeWidgetItem* voltammetry_root_item = nullptr;
QTreeWidgetItem* amperometry_root_item = nullptr;
QTreeWidgetItem* potentiometry_root_item = nullptr;

QList<eis_record> eis_records;
QList<cv_record> cv_records;
QList<dpv_record> dpv_records;
QList<ampero_record> ampero_records;
QList<potentio_record> potentio_records;

int cv_scan_count = 0;
int cv_run_record_count = 0;

int show_all_state = 1;

// The home folder is the first start folder of every file dialog.
QString save_dir = QDir::homePath();
QString save_all_dir = QDir::homePath();
QString import_dir = QDir::homePath();

void finish_file_writes()
{
    if (file_writer)
        file_writer->finish();
}

void reset_store_state()
{
    // Only the pointer is cleared here; the writer object itself is neither finished nor deleted
    // by this function.
    file_writer = nullptr;
    eis_root_item = voltammetry_root_item = amperometry_root_item = potentiometry_root_item = nullptr;
    eis_records.clear();
    cv_records.clear();
    dpv_records.clear();
    ampero_records.clear();
    potentio_records.clear();
    forget_autosave_names();
    cv_scan_count = cv_run_record_count = 0;
    show_all_state = 1;
    save_dir = save_all_dir = import_dir = QDir::homePath();
}
