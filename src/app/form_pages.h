#pragma once
// Indexes of the main form's tabs and stacked pages, in the order the form
// defines them.

// plot_tab (plot_tabs) and protocol_box (protocol_pages): the technique
// catalogue's, which says which technique each one shows.
#include "store/techniques.h"

// eis_window: the EIS tab shows either view.
namespace eis_views {
enum index : int { bode, nyquist };
}

// units_widget: the unit boxes of each plot.
namespace unit_pages {
enum index : int { nyquist, bode, voltammetry, amperometry, potentiometry };
}
