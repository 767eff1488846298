// The end of a run, by the user's Stop or by the instrument's end-of-run
// frame, and the run timer that counts down a timed run.

#include "app/mainwindow.h"

#include <QDebug>
#include <QSerialPort>
#include <QTimer>

#include "app/working_state.h"
#include "instrument/frames.h"
#include "instrument/run_frames.h"
#include "instrument/run_kinds.h"
#include "store/autosave.h"
#include "ui_mainwindow.h"

namespace {

// A switch-mode run fills two records; every other run is saved by the kind
// of the data it received last.
int autosave_kind() { return run_command == command_code::switch_mode ? run_kinds::switch_mode : last_frame_kind; }

// Once per run: how many received bytes could not start a frame of it.
void log_dropped_bytes()
{
    if (dropped_reply_bytes > 0)
        qWarning() << "run ended;" << dropped_reply_bytes << "received bytes started no frame and were dropped";
    dropped_reply_bytes = 0;
}

}  // namespace

// What both ends of a run do: no more ticks, the frames since the last tick
// on the results line, and the autosave copy.
void MainWindow::finish_run()
{
    redraw_timer->stop();
    run_timer->stop();
    log_dropped_bytes();
    show_results_line();
    autosave_last_run(autosave_kind());
}

void MainWindow::stop_run()
{
    show_start_icon(false);
    if (serial_port && serial_port->isOpen())
        serial_port->write(make_control_frame(command_code::stop));
    finish_run();
    // Left where the user looks: no re-centring.
}

void MainWindow::processStopCommand()
{
    end_run_by_instrument(true);
}

void MainWindow::end_run_by_instrument(bool run_completed)
{
    // A timed run the instrument has finished is complete, even when the
    // run timer's last tick has not come yet. An end-of-run frame that
    // answers the user's Stop finds no run and leaves the display as the
    // Stop left it; EIS progress follows its points.
    const bool timed_run_done = run_completed && run_active() && run_kind != run_kinds::eis;

    // Unchecked without the click signal, so no stop frame goes back.
    ui->button_start->blockSignals(true);
    ui->button_start->setChecked(false);
    show_start_icon(false);
    ui->button_start->blockSignals(false);
    finish_run();
    if (timed_run_done) {
        ui->progressBar->setValue(100);
        ui->progress_time->setText(remaining_time_text(0));
    }
    if (run_command != command_code::switch_mode)
        on_center_plot_clicked();
}

void MainWindow::update_exp_time()
{
    on_center_plot_clicked();
    ++elapsed_seconds;
    if (run_kind != run_kinds::eis)
        ui->progressBar->setValue(run_progress(elapsed_seconds, run_seconds));
    // The count stops at the expected length, also for runs shorter than a
    // second, and the label never goes below zero.
    if (elapsed_seconds >= run_seconds) {
        ui->progress_time->setText(QStringLiteral("-00:00:00"));
        run_timer->stop();
        return;
    }
    ui->progress_time->setText(remaining_time_text(static_cast<double>(run_seconds) - elapsed_seconds));
}

void MainWindow::show_remaining_time(double seconds)
{
    ui->progress_time->setText(remaining_time_text(seconds));
}
