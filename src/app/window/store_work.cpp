// The store's work in flight in the main window, seen as a whole: whether
// any goes on, its progress shown when a close waits for it, and what has
// ended dropped.

#include "app/window/store_work.h"

bool MainWindow::store_work::busy() const
{
    for (const auto& task : exports)
        if (!task->ended())
            return true;
    return (load && !load->ended()) || !waiting_loads.isEmpty();
}

void MainWindow::store_work::show_progress_now()
{
    for (const auto& task : exports)
        task->show_progress_now();
    if (load)
        load->show_progress_now();
}

bool MainWindow::store_work_in_flight() const
{
    return store_jobs && store_jobs->busy();
}

void MainWindow::store_work_ended()
{
    if (!store_jobs)
        return;
    store_jobs->exports.remove_if([](const std::unique_ptr<excel_export_task>& task) { return task->ended(); });
    if (store_jobs->load && store_jobs->load->ended()) {
        store_jobs->load.reset();
        // The loads asked for meanwhile follow, unless a run has begun.
        if (run_active())
            store_jobs->waiting_loads.clear();
        else if (!store_jobs->waiting_loads.isEmpty())
            load_experiment_files(store_jobs->waiting_loads.takeFirst());
    }
    if (store_jobs->close_when_done && !store_jobs->busy()) {
        store_jobs->close_when_done = false;
        close();
    }
}
