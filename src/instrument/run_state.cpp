#include "instrument/run_state.h"

#include <QElapsedTimer>

QSerialPort* serial_port = nullptr;
QTimer* run_timer = nullptr;
QTimer* redraw_timer = nullptr;
QTimer* link_timer = nullptr;
reply_link instrument_link;
bool firmware_reads_port = false;

int run_command = 0;
int run_kind = 0;
int last_frame_kind = 0;
int run_seconds = 0;
int elapsed_seconds = 0;
int bootloader_mode = 0;
bool device_info_asked = false;
QString port_failure_told;
qint64 dropped_reply_bytes = 0;
QList<double> freq_list;
int freq_pos = 0;
bool cv_single_plot_flag = false;

namespace {
const QStringList no_device_info(4, QStringLiteral("Not connected"));
}

QStringList device_info = no_device_info;

live_smoothing volt_smoothing;
results_values newest_results;

bool firmware_completion_shown = false;
bool firmware_cancel_asked = false;

void reset_run_state()
{
    serial_port = nullptr;
    run_timer = nullptr;
    redraw_timer = nullptr;
    link_timer = nullptr;
    instrument_link = reply_link{};
    firmware_reads_port = false;
    run_command = run_kind = last_frame_kind = run_seconds = elapsed_seconds = 0;
    bootloader_mode = 0;
    device_info_asked = false;
    port_failure_told.clear();
    dropped_reply_bytes = 0;
    freq_list.clear();
    freq_pos = 0;
    cv_single_plot_flag = false;
    device_info = no_device_info;
    volt_smoothing.reset();
    newest_results = results_values{};
    firmware_completion_shown = false;
    firmware_cancel_asked = false;
}

qint64 link_clock_ms()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}
