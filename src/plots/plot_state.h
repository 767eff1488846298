#pragma once
// The plots' working state: curve colours and markers, the plots' styles and
// the dragging of a magnifier frame. Like the rest of the working state it
// lives at file scope for the whole run and is initialised before the
// application object exists; reset_plot_state() puts it back
// (app/working_state.h gathers every folder's part).

#include <QColor>
#include <QList>
#include <QPoint>

#include <qcustomplot.h>

#include "styling/plot_info.h"

extern int eis_curve_count;             // colour counters, one per technique list
extern int cv_curve_count;
extern int dpv_curve_count;
extern int ampero_curve_count;
extern int potentio_curve_count;

extern const QList<QColor> default_plot_palette;  // the 15 default curve colours

extern bool secondary_axis_shown;       // plot_ampero shows its right potential axis
extern const QList<QCPScatterStyle::ScatterShape> marker_shapes;  // marker style index -> shape

extern bool frame_dragging;             // an inset or magnifier frame is being dragged
extern QPoint frame_drag_offset;        // press point minus the dragged frame's corner

extern plot_info main_plot_style;       // voltammetry, amperometry, potentiometry plots and new non-EIS curves
extern plot_info eis_plot_style;        // the three EIS plots and new EIS curves

void reset_plot_state();
