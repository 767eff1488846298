#pragma once
// The appearance of a plot: legend, the x axis pair (bottom and top), the y
// axis pair (left and right) and the way curves are drawn. A plain value that
// is copied whenever it crosses between the main window and the plot settings
// dialog, so it is registered with the meta-type system as "plot_info".
//
// One type serves both the main window and the dialog. They differ only in
// their start values: default construction gives the main window's set, the
// dialog_defaults tag gives the dialog's (marker shape 3, line width 1.0).

#include <QColor>
#include <QFont>
#include <QMetaType>

struct plot_info {
    struct dialog_defaults_t {
        explicit dialog_defaults_t() = default;
    };
    static constexpr dialog_defaults_t dialog_defaults{};

    plot_info() = default;
    explicit plot_info(dialog_defaults_t)
    {
        curve_marker_shape = 3;
        curve_line_width = 1.0;
    }

    // Legend group.
    bool legend_shown = false;
    QFont legend_font{QStringLiteral("CMU Sans Serif")};  // only the family counts
    int legend_point_size = 16;
    int legend_style = 0;                 // 0 Normal, 1 Italic, 2 Bold, 3 Bold Italic
    int legend_frame_width = 2;           // 0 no border; n >= 1 a pen of width n - 1
    QColor legend_frame_color{QStringLiteral("black")};
    QColor legend_label_color{QStringLiteral("black")};
    bool legend_symbol_auto = true;       // the dialog derives the icon size from the point size
    int legend_symbol_height = 27;
    int legend_symbol_width = 49;
    bool legend_label_from_curve = false; // entry text in its curve's pen colour
    bool legend_symbols_shown = true;     // false: icons of size 0 x 0

    // X group: bottom axis, and the top axis as its opposite.
    bool x_shown = true;
    QFont x_title_font{QStringLiteral("CMU Sans Serif")};
    int x_title_size = 18;
    int x_title_style = 2;
    double x_tick_label_size = 16.0;      // whole part used
    bool x_grid = false;
    int x_grid_width = 1;
    int x_grid_opacity = 38;              // alpha given to the grid colour
    bool x_subgrid = false;
    int x_subgrid_width = 1;
    int x_subgrid_opacity = 99;
    QColor x_tick_label_color{QStringLiteral("black")};
    QColor x_title_color{QStringLiteral("black")};
    bool x_ticks = true;
    int x_tick_length = 9;                // drawn into the plot area only
    int x_tick_width = 2;
    bool x_subticks = true;
    int x_subtick_length = 0;
    int x_subtick_width = 0;
    bool x_line = true;
    int x_line_width = 2;
    QColor x_line_color{QStringLiteral("black")};
    bool x_opposite_line = true;
    int x_opposite_line_width = 2;
    QColor x_opposite_line_color{QStringLiteral("black")};
    bool x_opposite_ticks = false;
    int x_opposite_tick_length = 0;
    int x_opposite_tick_width = 0;
    bool x_opposite_subticks = false;
    int x_opposite_subtick_length = 0;
    int x_opposite_subtick_width = 0;

    // Y group: left axis, and the right axis as its opposite.
    bool y_shown = true;
    QFont y_title_font{QStringLiteral("CMU Sans Serif")};
    int y_title_size = 18;
    int y_title_style = 2;
    double y_tick_label_size = 16.0;
    bool y_grid = false;
    int y_grid_width = 1;
    int y_grid_opacity = 38;
    bool y_subgrid = false;
    int y_subgrid_width = 1;
    int y_subgrid_opacity = 99;
    QColor y_tick_label_color{QStringLiteral("black")};
    QColor y_title_color{QStringLiteral("black")};
    bool y_ticks = true;
    int y_tick_length = 9;
    int y_tick_width = 2;
    bool y_subticks = true;
    int y_subtick_length = 0;
    int y_subtick_width = 0;
    bool y_line = true;
    int y_line_width = 2;
    QColor y_line_color{QStringLiteral("black")};
    bool y_opposite_line = true;
    int y_opposite_line_width = 2;
    QColor y_opposite_line_color{QStringLiteral("black")};
    bool y_opposite_ticks = false;
    int y_opposite_tick_length = 0;
    int y_opposite_tick_width = 0;
    bool y_opposite_subticks = false;
    int y_opposite_subtick_length = 0;
    int y_opposite_subtick_width = 0;

    // Curve group.
    int curve_marker_size = 0;
    int curve_marker_shape = 0;           // index into marker_shapes
    bool curve_marker_filled = true;
    int curve_line_style = 1;             // numbered as Qt::PenStyle
    double curve_line_width = 2.0;        // whole part used
};

Q_DECLARE_METATYPE(plot_info)

// Registers the record under the name "plot_info" so connections made by
// signature can carry it. Safe to call more than once.
void register_plot_info_type();

// Style index of a legend or axis title font: odd is italic, 2 and above bold
// (weight 700), otherwise weight 400.
void apply_font_style(QFont& font, int style_index);
