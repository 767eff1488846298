// The end of a run, by the user's Stop or by the instrument's end-of-run
// frame, and the run timer that counts down a timed run.

#include "app/mainwindow.h"

#include <QDebug>
#include <QDir>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>

#include "app/working_state.h"
#include "instrument/frames.h"
#include "instrument/run_frames.h"
#include "store/autosave.h"
#include "store/run_kinds.h"
#include "widgets/dialogs.h"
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

// The points a run kept and the autosave files its end wrote them to,
// chosen by the same kind as the autosave itself.
struct kept_points {
    qsizetype count = 0;
    QStringList files;
};

kept_points kept_by_run(int kind)
{
    kept_points kept;
    // A run that received no data frame kept nothing; the kind of the last
    // data frame, and the newest record of that kind, are an earlier run's.
    if (instrument_link.run_data_frames() == 0)
        return kept;
    auto keep = [&kept](const QString& word, const QString& date, qsizetype points, const QString& suffix) {
        kept.count += points;
        kept.files.append(
            QDir::toNativeSeparators(autosave_folder() + QLatin1Char('/') + newest_autosave_file_name(word, date, suffix)));
    };
    switch (kind) {
    case run_kinds::eis:
        if (!eis_records.isEmpty())
            keep(QStringLiteral("eis"), eis_records.last().date, eis_records.last().frequency.size(), QString());
        break;
    case run_kinds::cv: {
        // Each scan of the run is a record of its own, newest first as _1, _2, ...
        if (cv_records.isEmpty())
            break;
        const QString date = cv_records.last().date;
        const qsizetype count = std::min({qsizetype(cv_scan_count), qsizetype(std::max(cv_run_record_count, 1)),
                                          cv_records.size()});
        for (qsizetype i = 1; i <= count && cv_records.at(cv_records.size() - i).date == date; ++i)
            keep(QStringLiteral("cv"), date, cv_records.at(cv_records.size() - i).current.size(),
                 QStringLiteral("_") + QString::number(i));
        break;
    }
    case run_kinds::dpv:
        if (!dpv_records.isEmpty())
            keep(QStringLiteral("dpv"), dpv_records.last().date, dpv_records.last().current.size(), QString());
        break;
    case run_kinds::switch_mode:
    case run_kinds::ampero:
        if (!ampero_records.isEmpty())
            keep(QStringLiteral("ampero"), ampero_records.last().date, ampero_records.last().current.size(), QString());
        if (kind == run_kinds::ampero)
            break;
        [[fallthrough]];
    case run_kinds::potentio:
        if (!potentio_records.isEmpty()) {
            const potentio_record& r = potentio_records.last();
            const bool potentiometry = kind == run_kinds::switch_mode || r.is_potentiometry == 1;
            keep(potentiometry ? QStringLiteral("potentio") : QStringLiteral("lia"), r.date, r.potential.size(),
                 QString());
        }
        break;
    default:
        break;
    }
    return kept;
}

// What the user is told when the instrument is lost in mid-run, or has
// stopped answering.
QString run_lost_text(const kept_points& kept, const QString& lost)
{
    if (kept.count == 0 || kept.files.isEmpty())
        return lost + QStringLiteral("The run stopped before any point arrived; nothing was autosaved.");
    const QString points = kept.count == 1 ? QStringLiteral("1 point was kept")
                                           : QString::number(kept.count) + QStringLiteral(" points were kept");
    return lost + QStringLiteral("The run stopped; ") + points + QStringLiteral(" and autosaved as ")
           + kept.files.join(QStringLiteral(", ")) + QLatin1Char('.');
}

}  // namespace

void MainWindow::end_run_of_lost_instrument()
{
    end_run_by_instrument(false);
    clear_run_progress();
    // Asked after the run's end has given its autosave copies their names.
    const kept_points kept = kept_by_run(autosave_kind());
    // Told once, after the slot that noticed the loss has returned: the box's
    // own event loop must not run inside the serial port's signal.
    QTimer::singleShot(0, this, [this, text = run_lost_text(kept, QStringLiteral(
                                     "The connection to the instrument was lost during the run. "))] {
        dialogs::critical(this, QStringLiteral("Error"), text);
    });
}

void MainWindow::end_run_of_silent_instrument()
{
    // No healthy run stays silent this long: the instrument will not end
    // it, so the run ends here as a lost line's does, and no stop frame
    // goes out (the instrument may yet be mid-reset).
    qWarning() << "the instrument stopped answering; the run ends";
    end_run_by_instrument(false);
    clear_run_progress();
    const kept_points kept = kept_by_run(autosave_kind());
    QTimer::singleShot(0, this, [this, text = run_lost_text(kept, QStringLiteral(
                                     "The instrument stopped answering during the run. "))] {
        dialogs::critical(this, QStringLiteral("Error"), text);
    });
}

void MainWindow::clear_run_progress()
{
    ui->progressBar->setValue(0);
    ui->progress_time->setText(remaining_time_text(0));
}

// What both ends of a run do: no more ticks, the frames since the last tick
// on the results line, and the autosave copy.
void MainWindow::finish_run()
{
    instrument_link.end_run();
    const qint64 damaged = instrument_link.take_damaged_frames();
    if (damaged > 0)
        qDebug() << "run ended;" << damaged << "received frames were damaged and dropped";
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
    // The run is over: the bar and its time read as when no run is going,
    // as after a lost line. Left where the user looks: no re-centring.
    clear_run_progress();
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
