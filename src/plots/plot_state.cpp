/*
 * Defines the plots' working state with its start values: the per-technique colour counters, the
 * palette of 15 colours, the marker shapes, the secondary-axis and frame-drag flags and the two
 * plot styles. reset_plot_state returns every variable that can change to those same values.
 */
#include "plots/plot_state.h"

int eis_curve_count = 0;
int cv_curve_count = 0;
int dpv_curve_count = 0;
int ampero_curve_count = 0;
int potentio_curve_count = 0;

const QList<QColor> default_plot_palette = {
    QColor("#0000ff"), QColor("#ff0000"), QColor("#00ff00"), QColor("#ff00ff"), QColor("#00ffff"),
    QColor("#ff8000"), QColor("#800080"), QColor("#808000"), QColor("#cccccc"), QColor("#333333"),
    QColor("#b3b3ff"), QColor("#ffb3b3"), QColor("#b3ffb3"), QColor("#ffb3ff"), QColor("#b3ffff"),
};

bool secondary_axis_shown = false;
// Index 0 is ssNone, so marker style 0 draws no marker at all.
const QList<QCPScatterStyle::ScatterShape> marker_shapes = {
    QCPScatterStyle::ssNone,   QCPScatterStyle::ssCross,   QCPScatterStyle::ssPlus,
    QCPScatterStyle::ssCircle, QCPScatterStyle::ssDisc,    QCPScatterStyle::ssSquare,
    QCPScatterStyle::ssDiamond, QCPScatterStyle::ssStar,   QCPScatterStyle::ssTriangle,
    QCPScatterStyle::ssTriangleInverted,
};

bool frame_dragging = false;
QPoint frame_drag_offset;

plot_info main_plot_style;
plot_info eis_plot_style;

void reset_plot_state()
{
    eis_curve_count = cv_curve_count = dpv_curve_count = ampero_curve_count = potentio_curve_count = 0;
    secondary_axis_shown = false;
    frame_dragging = false;
    frame_drag_offset = QPoint();
    // Assigning fresh plot_info objects restores whatever a default-constructed plot_info holds.
    main_plot_style = plot_info();
    eis_plot_style = plot_info();
}
