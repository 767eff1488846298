#include "app/working_state.h"

#include <QDir>

#include "instrument/frames.h"
#include "store/autosave.h"
#include "store/background_writer.h"

QSerialPort* serial_port = nullptr;
QTimer* run_timer = nullptr;
QTimer* redraw_timer = nullptr;
QTimer* quiet_line_timer = nullptr;
reply_stream received_replies;
bool firmware_reads_port = false;
background_writer* file_writer = nullptr;

int run_command = 0;
int run_kind = 0;
int last_frame_kind = 0;
int run_seconds = 0;
int elapsed_seconds = 0;
int bootloader_mode = 0;
bool device_info_asked = false;
qint64 dropped_reply_bytes = 0;
int strays_since_eis_point = 0;
QList<double> freq_list;
int freq_pos = 0;
int cv_scan_count = 0;
int cv_run_record_count = 0;
bool cv_single_plot_flag = false;

namespace {
const QStringList no_device_info(4, QStringLiteral("Not connected"));
}

QStringList device_info = no_device_info;
bool freq_list_open = false;

QTreeWidgetItem* eis_root_item = nullptr;
QTreeWidgetItem* voltammetry_root_item = nullptr;
QTreeWidgetItem* amperometry_root_item = nullptr;
QTreeWidgetItem* potentiometry_root_item = nullptr;

QList<eis_record> eis_records;
QList<cv_record> cv_records;
QList<dpv_record> dpv_records;
QList<ampero_record> ampero_records;
QList<potentio_record> potentio_records;

int eis_curve_count = 0;
int cv_curve_count = 0;
int dpv_curve_count = 0;
int ampero_curve_count = 0;
int potentio_curve_count = 0;

const QList<QColor> default_plot_palette = {
    QColor("#0000ff"), QColor("#ff0000"), QColor("#00ff00"), QColor("#ff00ff"), QColor("#00ffff"),
    QColor("#ff8000"), QColor("#800080"), QColor("#808000"), QColor("#cccccc"), QColor("#333333"),
    QColor("#b3b3ff"), QColor("#ffb3b3"), QColor("#b3ffb3"), QColor("#ffb3ff"), QColor("#b3ffff"),
};

bool secondary_axis_shown = false;
int show_all_state = 1;
const QList<QCPScatterStyle::ScatterShape> marker_shapes = {
    QCPScatterStyle::ssNone,   QCPScatterStyle::ssCross,   QCPScatterStyle::ssPlus,
    QCPScatterStyle::ssCircle, QCPScatterStyle::ssDisc,    QCPScatterStyle::ssSquare,
    QCPScatterStyle::ssDiamond, QCPScatterStyle::ssStar,   QCPScatterStyle::ssTriangle,
    QCPScatterStyle::ssTriangleInverted,
};

// The home folder is the first start folder of every file dialog.
QString save_dir = QDir::homePath();
QString save_all_dir = QDir::homePath();
QString protocols_dir = QDir::homePath();

bool frame_dragging = false;
QPoint frame_drag_offset;

plot_info main_plot_style;
plot_info eis_plot_style;

void finish_file_writes()
{
    if (file_writer)
        file_writer->finish();
}

void reset_working_state()
{
    serial_port = nullptr;
    run_timer = nullptr;
    redraw_timer = nullptr;
    quiet_line_timer = nullptr;
    received_replies.clear();
    firmware_reads_port = false;
    file_writer = nullptr;
    run_command = run_kind = last_frame_kind = run_seconds = elapsed_seconds = 0;
    bootloader_mode = 0;
    device_info_asked = false;
    dropped_reply_bytes = 0;
    strays_since_eis_point = 0;
    freq_list.clear();
    freq_pos = 0;
    cv_scan_count = cv_run_record_count = 0;
    cv_single_plot_flag = false;
    device_info = no_device_info;
    freq_list_open = false;
    eis_root_item = voltammetry_root_item = amperometry_root_item = potentiometry_root_item = nullptr;
    eis_records.clear();
    cv_records.clear();
    dpv_records.clear();
    ampero_records.clear();
    potentio_records.clear();
    forget_autosave_names();
    eis_curve_count = cv_curve_count = dpv_curve_count = ampero_curve_count = potentio_curve_count = 0;
    secondary_axis_shown = false;
    show_all_state = 1;
    save_dir = save_all_dir = protocols_dir = QDir::homePath();
    frame_dragging = false;
    frame_drag_offset = QPoint();
    main_plot_style = plot_info();
    eis_plot_style = plot_info();
}
