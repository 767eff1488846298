/*
 * Resets each part of the working state in turn, then both plot settings folders to the home
 * folder.
 */
#include "app/working_state.h"

#include <QDir>

#include "styling/plot_settings.h"

void reset_working_state()
{
    reset_run_state();
    reset_store_state();
    reset_plot_state();
    reset_setup_state();
    plot_settings_save_dir = plot_settings_load_dir = QDir::homePath();
}
