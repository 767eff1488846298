#pragma once
// The program's working state. Each part is declared once, in the folder of
// its data: the run in instrument/, the experiments and the tree in store/,
// curve colours, markers and plot styles in plots/, the protocol files and
// the frequency-list editor in setup/. It lives at file scope for the whole
// run and is initialised before the application object exists. The main
// window's slots include this header for all of it.

#include "instrument/run_state.h"
#include "plots/plot_state.h"
#include "setup/setup_state.h"
#include "store/store_state.h"

// Every variable of the working state back to its start value, the plot
// settings dialog's start folders with it. The main window's destructor calls
// it: the port, timers, tree items and curves the state points to were the
// window's and are gone with it.
void reset_working_state();
