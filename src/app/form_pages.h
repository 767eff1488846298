#pragma once
// Indexes of the main form's tabs and stacked pages, in the order the form
// defines them.

// plot_tab
namespace plot_tabs {
enum index : int { eis, voltammetry, amperometry, potentiometry, analysis };
}

// eis_window: the EIS tab shows either view.
namespace eis_views {
enum index : int { bode, nyquist };
}

// units_widget: the unit boxes of each plot.
namespace unit_pages {
enum index : int { nyquist, bode, voltammetry, amperometry, potentiometry };
}

// protocol_box and the parameter pages of protocol_widget it selects.
namespace protocol_pages {
enum index : int { eis, cv, dpv, ampero, lia, lia_current, potentio, switch_mode };
}
