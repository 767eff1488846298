/*
 * Fills a plot_info for the tests of the plot settings dialog and of its file. It starts from the
 * dialog defaults, then sets each listed legend, x-axis, y-axis and curve field to a fixed value,
 * so a round trip through the widgets or a file can be compared field by field.
 */
#include "common/plot_records.h"

namespace ondv_test {

plot_info distinct_plot_record(const QFont& legend_font, const QFont& x_title_font, const QFont& y_title_font)
{
    // Any field not assigned below keeps its dialog default.
    plot_info r{plot_info::dialog_defaults};
    r.legend_shown = true;
    // The caller chooses the fonts, so it can pick ones unlike the defaults.
    r.legend_font = legend_font;
    // The number fields mostly take distinct values, such as 21, 31, 57 and 11 to 39. A value that
    // lands in another field's place therefore shows up as a wrong number.
    r.legend_point_size = 21;
    r.legend_style = 3;
    r.legend_frame_width = 4;
    // The colours take consecutive channel triples, (1,2,3) and (4,5,6) through (28,29,30), so no
    // two colours are equal.
    r.legend_frame_color = QColor(1, 2, 3);
    r.legend_label_color = QColor(4, 5, 6);
    r.legend_symbol_auto = false;
    r.legend_symbol_height = 31;
    r.legend_symbol_width = 57;
    r.legend_label_from_curve = true;
    r.legend_symbols_shown = false;
    r.x_shown = false;
    r.x_title_font = x_title_font;
    r.x_title_size = 11;
    r.x_title_style = 1;
    // The fractional sizes 12.5 here and 7.25 for y would show any rounding to whole numbers.
    r.x_tick_label_size = 12.5;
    r.x_grid = true;
    r.x_grid_width = 3;
    r.x_grid_opacity = 44;
    r.x_subgrid = true;
    r.x_subgrid_width = 5;
    r.x_subgrid_opacity = 66;
    r.x_tick_label_color = QColor(7, 8, 9);
    r.x_title_color = QColor(10, 11, 12);
    r.x_ticks = false;
    r.x_tick_length = 13;
    r.x_tick_width = 14;
    r.x_subticks = false;
    r.x_subtick_length = 15;
    r.x_subtick_width = 16;
    r.x_line = false;
    r.x_line_width = 17;
    r.x_line_color = QColor(13, 14, 15);
    r.x_opposite_line = false;
    r.x_opposite_line_width = 18;
    r.x_opposite_line_color = QColor(16, 17, 18);
    r.x_opposite_ticks = true;
    r.x_opposite_tick_length = 19;
    r.x_opposite_tick_width = 20;
    r.x_opposite_subticks = true;
    r.x_opposite_subtick_length = 22;
    r.x_opposite_subtick_width = 23;
    r.y_shown = false;
    r.y_title_font = y_title_font;
    r.y_title_size = 24;
    r.y_title_style = 3;
    r.y_tick_label_size = 7.25;
    r.y_grid = true;
    r.y_grid_width = 25;
    r.y_grid_opacity = 26;
    r.y_subgrid = true;
    r.y_subgrid_width = 27;
    r.y_subgrid_opacity = 28;
    r.y_tick_label_color = QColor(19, 20, 21);
    r.y_title_color = QColor(22, 23, 24);
    r.y_ticks = false;
    r.y_tick_length = 29;
    r.y_tick_width = 30;
    r.y_subticks = false;
    r.y_subtick_length = 32;
    r.y_subtick_width = 33;
    r.y_line = false;
    r.y_line_width = 34;
    r.y_line_color = QColor(25, 26, 27);
    r.y_opposite_line = false;
    r.y_opposite_line_width = 35;
    r.y_opposite_line_color = QColor(28, 29, 30);
    r.y_opposite_ticks = true;
    r.y_opposite_tick_length = 36;
    r.y_opposite_tick_width = 37;
    r.y_opposite_subticks = true;
    r.y_opposite_subtick_length = 38;
    r.y_opposite_subtick_width = 39;
    r.curve_marker_size = 8;
    r.curve_marker_shape = 7;
    r.curve_marker_filled = false;
    r.curve_line_style = 4;
    r.curve_line_width = 6.0;
    return r;
}

}  // namespace ondv_test
