#pragma once
// The store's work that goes on while the main window handles its events:
// Excel exports, each on a thread of its own, and the load of experiment
// files, in slices from the event loop. The window keeps it in one place, so
// that its close can wait for it and its end can stop what is still in
// flight.

#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <list>
#include <memory>

#include "app/mainwindow.h"
#include "store/background_job.h"
#include "store/excel_export.h"
#include "widgets/dialogs.h"

// One Excel export in flight: the workbook written on its own thread from
// the snapshot it was handed, with its progress and Cancel. A failure is told
// once the export has ended; a stopped export leaves the file as it was.
class excel_export_task {
public:
    // `on_end` follows, from the event loop, once the export has ended and
    // its failure, if any, has been told.
    excel_export_task(QWidget* window, excel_workbook workbook, const QString& path, std::function<void()> on_end);
    excel_export_task(const excel_export_task&) = delete;
    excel_export_task& operator=(const excel_export_task&) = delete;

    bool ended() const { return ended_; }
    // Someone waits for the export (the window's close): its progress shows.
    void show_progress_now();

private:
    void follow();
    void end();

    QPointer<QWidget> window_;
    std::function<void()> on_end_;
    QString path_;
    excel_workbook workbook_;
    excel_outcome outcome_ = excel_outcome::failed;  // written by the job's thread
    bool ended_ = false;
    dialogs::progress progress_;
    QTimer follower_;
    background_job job_;  // last: the thread goes first and no longer writes the outcome
};

// The load of experiment files, in slices from the event loop
// (store_load.cpp).
class MainWindow::file_load {
public:
    file_load(MainWindow* window, const QStringList& paths);
    ~file_load();
    file_load(const file_load&) = delete;
    file_load& operator=(const file_load&) = delete;

    // Runs the first slice now, the others from the event loop; a load of a
    // few small files runs whole now.
    void start();
    bool ended() const;
    // Someone waits for the load (the window's close): its progress shows
    // while the files are read.
    void show_progress_now();

private:
    struct state;
    std::unique_ptr<state> s;
};

struct MainWindow::store_work {
    std::list<std::unique_ptr<excel_export_task>> exports;
    std::unique_ptr<file_load> load;  // the load going on, or the last one
    QList<QStringList> waiting_loads;  // drops and imports made meanwhile, in order
    // The window closes once the work has ended (a close came meanwhile).
    bool close_when_done = false;

    bool busy() const;
    // Shows the progress of everything in flight at once.
    void show_progress_now();
};
