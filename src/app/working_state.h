#pragma once
// The program's working state. It lives at file scope for the whole run, is
// initialised before the application object exists, and is shared by the
// main window's slots in every subsystem folder.

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <qcustomplot.h>

#include "store/records.h"
#include "styling/plot_info.h"

class QSerialPort;
class QTimer;
class reply_stream;
class QTreeWidgetItem;
class background_writer;

extern QSerialPort* serial_port;        // the only link to the instrument
extern QTimer* run_timer;               // progress of a timed run (1000 ms while running)
extern QTimer* redraw_timer;            // re-centres and replots during a run (100 ms)
extern QTimer* quiet_line_timer;        // single shot: the line has been quiet since the last reply byte
extern reply_stream received_replies;   // reply bytes read from the port and not yet cut into frames
extern bool firmware_reads_port;        // a firmware upload reads the boot loader's answers itself
extern background_writer* file_writer;  // writes experiment files off the main thread; null without a window

extern int run_command;                 // command code of the run in progress
extern int run_kind;                    // technique class of the run in progress
extern int last_frame_kind;             // kind of the last data frame received
extern int run_seconds;                 // expected length of a timed run, whole seconds
extern int elapsed_seconds;             // seconds counted since a timed run started
extern int bootloader_mode;             // last device-information frame came from the boot loader
extern bool device_info_asked;          // a device-information request has had no answer yet
extern qint64 dropped_reply_bytes;      // bytes of the running run that were no frame it could use
extern int strays_since_eis_point;      // stray bytes since the last point of the running EIS sweep
extern QList<double> freq_list;         // frequencies (Hz) of the running EIS sweep
extern int freq_pos;                    // index in freq_list of the next frequency to request
extern int cv_scan_count;               // scans requested at the CV start
extern int cv_run_record_count;         // CV records the last CV run made: 1 at its start, +1 per added scan
extern bool cv_single_plot_flag;        // all scans of the running CV go into one record

extern QStringList device_info;         // serial text, model, firmware, hardware; "Not connected" x4
extern bool freq_list_open;             // a frequency-list editor is open

extern QTreeWidgetItem* eis_root_item;            // "EIS" branch
extern QTreeWidgetItem* voltammetry_root_item;    // "Voltammetry" branch (CV and DPV)
extern QTreeWidgetItem* amperometry_root_item;    // "Amperometry" branch
extern QTreeWidgetItem* potentiometry_root_item;  // "Potentiometry" branch

extern QList<eis_record> eis_records;             // experiments in order of creation
extern QList<cv_record> cv_records;
extern QList<dpv_record> dpv_records;
extern QList<ampero_record> ampero_records;
extern QList<potentio_record> potentio_records;

extern int eis_curve_count;             // colour counters, one per technique list
extern int cv_curve_count;
extern int dpv_curve_count;
extern int ampero_curve_count;
extern int potentio_curve_count;

extern const QList<QColor> default_plot_palette;  // the 15 default curve colours

extern bool secondary_axis_shown;       // plot_ampero shows its right potential axis
extern int show_all_state;              // state of the tree's show-all toggle
extern const QList<QCPScatterStyle::ScatterShape> marker_shapes;  // marker style index -> shape

extern QString save_dir;                // start folder of single saves and Excel export
extern QString save_all_dir;            // start folder of the save-all folder dialog
extern QString protocols_dir;           // start folder of the protocol-file dialogs

extern bool frame_dragging;             // an inset or magnifier frame is being dragged
extern QPoint frame_drag_offset;        // press point minus the dragged frame's corner

extern plot_info main_plot_style;       // voltammetry, amperometry, potentiometry plots and new non-EIS curves
extern plot_info eis_plot_style;        // the three EIS plots and new EIS curves

// Waits for every file write still pending with `file_writer` and hands
// back their outcomes (experiments marked saved, errors told); nothing
// without a writer.
void finish_file_writes();

// Every variable above back to its start value. The main window's
// destructor calls it: the port, timers, tree items and curves the state
// points to were the window's and are gone with it.
void reset_working_state();
