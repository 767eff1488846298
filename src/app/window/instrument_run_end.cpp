// The end of a run, by the user's Stop or by the instrument's end-of-run
// frame, and the run timer that counts down a timed run.

#include "app/mainwindow.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <QTimer>

#include "app/working_state.h"
#include "instrument/frames.h"
#include "instrument/run_frames.h"
#include "store/autosave.h"
#include "store/run_kinds.h"
#include "store/store_state.h"
#include "widgets/dialogs.h"
#include "ui_mainwindow.h"

namespace {

// A switch-mode run fills two records; every other run is saved by the kind
// of the data it received last. A run that received none (the kind is reset
// at its start) has nothing to copy: kind 0 writes nothing.
int autosave_kind()
{
    if (session.last_frame_kind == 0)
        return 0;
    return session.run_command == command_code::switch_mode ? run_kinds::switch_mode : session.last_frame_kind;
}

// Once per run: how many received bytes could not start a frame of it.
void log_dropped_bytes()
{
    if (session.dropped_reply_bytes > 0)
        qWarning() << "run ended;" << session.dropped_reply_bytes << "received bytes started no frame and were dropped";
    session.dropped_reply_bytes = 0;
}

// What the user is told when the instrument is lost in mid-run, or has
// stopped answering. Only the copies that reached their files are named.
QString run_lost_text(const autosave_written& kept, const QString& lost)
{
    if (kept.points == 0)
        return lost + QStringLiteral("The run stopped before any point arrived; nothing was autosaved.");
    finish_file_writes();
    QStringList written;
    for (const QString& file : kept.files)
        if (QFileInfo::exists(QDir::fromNativeSeparators(file)))
            written.append(file);
    const QString points = kept.points == 1 ? QStringLiteral("1 point was kept")
                                            : QString::number(kept.points) + QStringLiteral(" points were kept");
    if (written.isEmpty())
        return lost + QStringLiteral("The run stopped; ") + points
               + QStringLiteral(", but its autosave copy could not be written.");
    return lost + QStringLiteral("The run stopped; ") + points + QStringLiteral(" and autosaved as ")
           + written.join(QStringLiteral(", ")) + QLatin1Char('.');
}

}  // namespace

void MainWindow::end_run_of_lost_instrument()
{
    end_run_without_instrument(QStringLiteral("The connection to the instrument was lost during the run. "));
}

void MainWindow::end_run_of_silent_instrument()
{
    // No healthy run stays silent this long: the instrument will not end
    // it, so the run ends here as a lost line's does, and no stop frame
    // goes out (the instrument may yet be mid-reset).
    qWarning() << "the instrument stopped answering; the run ends";
    end_run_without_instrument(QStringLiteral("The instrument stopped answering during the run. "));
}

void MainWindow::end_run_without_instrument(const QString& what_happened)
{
    const autosave_written kept = end_run_by_instrument(false);
    clear_run_progress();
    // Told once, after the slot that noticed the end has returned: the box's
    // own event loop must not run inside the serial port's signal.
    QTimer::singleShot(0, this, [this, kept, what_happened] {
        dialogs::critical(this, QStringLiteral("Error"), run_lost_text(kept, what_happened));
    });
}

void MainWindow::clear_run_progress()
{
    ui->progressBar->setValue(0);
    ui->progress_time->setText(remaining_time_text(0));
}

// What both ends of a run do: no more ticks, the frames since the last tick
// on the results line, and the autosave copy.
autosave_written MainWindow::finish_run()
{
    const qint64 damaged = session.end();
    if (damaged > 0)
        qDebug() << "run ended;" << damaged << "received frames were damaged and dropped";
    session.redraw_timer->stop();
    session.run_timer->stop();
    log_dropped_bytes();
    show_results_line();
    return autosave_last_run(autosave_kind());
}

void MainWindow::stop_run()
{
    show_start_icon(false);
    // The points the instrument measured before it read the stop frame are
    // still on their way: the run takes them until its end of run or a
    // short grace, and is saved then (end_stopped_run). Without a line
    // nothing more can come: the run is saved now.
    const bool line_open = session.stop();
    session.redraw_timer->stop();
    session.run_timer->stop();
    // The run is over: the bar and its time read as when no run is going,
    // as after a lost line. Left where the user looks: no re-centring.
    clear_run_progress();
    if (line_open && session.run_on())
        dispatch_replies();
    else
        finish_run();
}

void MainWindow::end_stopped_run()
{
    finish_run();
    // The points that came after Stop are drawn where the user left the
    // plot: no re-centring after a Stop.
    if (QCustomPlot* plot = current_plot())
        plot->replot();
}

void MainWindow::end_complete_sweep()
{
    session.write(make_control_frame(command_code::stop));
    end_run_by_instrument(true);
}

void MainWindow::processStopCommand()
{
    end_run_by_instrument(true);
}

autosave_written MainWindow::end_run_by_instrument(bool run_completed)
{
    // A timed run the instrument has finished is complete, even when the
    // run timer's last tick has not come yet. An end-of-run frame that
    // answers the user's Stop finds no run and leaves the display as the
    // Stop left it; EIS progress follows its points.
    const bool timed_run_done = run_completed && session.instrument_link.running() && session.run_kind != run_kinds::eis;

    // Unchecked without the click signal, so no stop frame goes back.
    ui->button_start->blockSignals(true);
    ui->button_start->setChecked(false);
    show_start_icon(false);
    ui->button_start->blockSignals(false);
    const autosave_written kept = finish_run();
    if (timed_run_done) {
        ui->progressBar->setValue(100);
        ui->progress_time->setText(remaining_time_text(0));
    }
    if (session.run_command != command_code::switch_mode)
        on_center_plot_clicked();
    return kept;
}

void MainWindow::update_exp_time()
{
    on_center_plot_clicked();
    ++session.elapsed_seconds;
    if (session.run_kind != run_kinds::eis)
        ui->progressBar->setValue(run_progress(session.elapsed_seconds, session.run_seconds));
    // The count stops at the expected length, also for runs shorter than a
    // second, and the label never goes below zero.
    if (session.elapsed_seconds >= session.run_seconds) {
        ui->progress_time->setText(QStringLiteral("-00:00:00"));
        session.run_timer->stop();
        return;
    }
    ui->progress_time->setText(remaining_time_text(static_cast<double>(session.run_seconds) - session.elapsed_seconds));
}

void MainWindow::show_remaining_time(double seconds)
{
    ui->progress_time->setText(remaining_time_text(seconds));
}
