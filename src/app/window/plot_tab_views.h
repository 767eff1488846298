#pragma once
// What each tab of plot_tab shows: its plot, the magnifier over it and the
// page of unit boxes, read from one table instead of a ladder per slot.

#include "plots/plot_units.h"

class QComboBox;
class QCustomPlot;
class QFrame;

namespace Ui {
class MainWindow;
}

struct plot_tab_view {
    QCustomPlot* plot = nullptr;   // the plot on view; the EIS tab's by its view (Nyquist or Bode)
    QCustomPlot* framed = nullptr; // the plot the magnifier frame lies over
    QFrame* frame = nullptr;       // the magnifier frame
    QCustomPlot* inset = nullptr;  // the plot that shows the framed region
    int unit_page = -1;            // the page of units_widget with its unit boxes
};

// The view of a tab; all null (and unit page -1) for the analysis tab and any
// other index.
plot_tab_view view_of_tab(const Ui::MainWindow* ui, int tab);

// The form's unit box of a unit.
QComboBox* unit_combo(const Ui::MainWindow* ui, plots::unit_box box);
