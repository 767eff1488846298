#pragma once
// The magnified insets of the main plots.

class QCustomPlot;

namespace Ui {
class MainWindow;
}

namespace plots {

// Fills the inset plot with the visible curves of the main plot, sharing
// their data, and shows the region spanned by (x1, y1) and (x2, y2).
void fill_inset(QCustomPlot* inset, QCustomPlot* plot, double x1, double y1, double x2, double y2);

// Brings the inset of the current plot tab in line with its magnifier frame.
// Does nothing on the analysis tab.
void update_inset(Ui::MainWindow* ui);

}  // namespace plots
