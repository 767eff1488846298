/*
 * Turns a plot_info settings record into QCustomPlot styling: the legend's visibility, font,
 * frame, icon size and label colours, and, for the x and y groups, the axes' visibility, title and
 * tick label fonts, ticks, sub-ticks, grid and sub-grid pens and base lines. apply_plot_info uses
 * a macro to gather each group's prefixed fields into an axis_group, so one routine styles both
 * main axes. It then styles xAxis2 and yAxis2 from the same groups through their opposite_ fields.
 * Curves take their look through look_of and style_curve, and record_grid_style writes grid
 * choices back into the settings.
 */
#include "plots/plot_appearance.h"

#include <QSet>

#include <qcustomplot.h>

namespace plots {

namespace {

QPen line_pen(const QColor& colour, int width)
{
    // Square caps and bevel joins for the axis base lines; the width is in pixels.
    return QPen(QBrush(colour), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

void set_tick_label_size(QCPAxis* axis, double size)
{
    QFont f = axis->tickLabelFont();
    // Truncates rather than rounds: 10.7 gives 10 points, and 0.5 gives 0, which keeps the font's
    // current size.
    const int points = static_cast<int>(size);
    if (points > 0)  // QFont refuses sizes below 1 with a warning
        f.setPointSize(points);
    axis->setTickLabelFont(f);
}

// Takes the pen by value so the axis's current colour and style are kept and only the width
// changes.
QPen with_width(QPen pen, int width)
{
    pen.setWidth(width);
    return pen;
}

// The fields of one axis group, so the x and y groups share one routine.
struct axis_group {
    // ONDV_AXIS_GROUP fills this struct by position, so the field order here must match the
    // macro's list exactly.
    bool shown;
    QFont title_font;
    int title_size;
    int title_style;
    double tick_label_size;
    bool grid;
    int grid_width;
    int grid_opacity;
    bool subgrid;
    int subgrid_width;
    int subgrid_opacity;
    QColor tick_label_color;
    QColor title_color;
    bool ticks;
    int tick_length;
    int tick_width;
    bool subticks;
    int subtick_length;
    int subtick_width;
    bool line;
    int line_width;
    QColor line_color;
    bool opposite_line;
    int opposite_line_width;
    QColor opposite_line_color;
    bool opposite_ticks;
    int opposite_tick_length;
    int opposite_tick_width;
    bool opposite_subticks;
    int opposite_subtick_length;
    int opposite_subtick_width;
};

// Builds an axis_group from the plot_info `s` in scope by pasting the prefix p (x_ or y_) before
// each field name; a field added to axis_group must be added here in the same place.
#define ONDV_AXIS_GROUP(p)                                                                                  \
    axis_group                                                                                              \
    {                                                                                                       \
        s.p##shown, s.p##title_font, s.p##title_size, s.p##title_style, s.p##tick_label_size, s.p##grid,    \
            s.p##grid_width, s.p##grid_opacity, s.p##subgrid, s.p##subgrid_width, s.p##subgrid_opacity,     \
            s.p##tick_label_color, s.p##title_color, s.p##ticks, s.p##tick_length, s.p##tick_width,         \
            s.p##subticks, s.p##subtick_length, s.p##subtick_width, s.p##line, s.p##line_width,             \
            s.p##line_color, s.p##opposite_line, s.p##opposite_line_width, s.p##opposite_line_color,        \
            s.p##opposite_ticks, s.p##opposite_tick_length, s.p##opposite_tick_width,                       \
            s.p##opposite_subticks, s.p##opposite_subtick_length, s.p##opposite_subtick_width               \
    }

void style_main_axis(QCPAxis* axis, const axis_group& g)
{
    axis->setVisible(g.shown);
    axis->setLabelFont(styled_font(g.title_font, g.title_size, g.title_style));
    axis->setLabelColor(g.title_color);
    axis->setTickLabelColor(g.tick_label_color);
    axis->setTicks(g.ticks);
    set_tick_label_size(axis, g.tick_label_size);
    // The second argument is the outward length: ticks reach into the axis rect only.
    axis->setTickLength(g.tick_length, 0);
    axis->setTickPen(with_width(axis->tickPen(), g.tick_width));
    axis->setSubTicks(g.subticks);
    axis->setSubTickLength(g.subtick_length, 0);
    axis->setSubTickPen(with_width(axis->subTickPen(), g.subtick_width));

    // Keeps the grid's current colour and replaces only its alpha, clamped to 0..255, so an
    // opacity of 300 gives 255 and -5 gives 0.
    QColor grid_colour = axis->grid()->pen().color();
    grid_colour.setAlpha(qBound(0, g.grid_opacity, 255));
    axis->grid()->setVisible(g.grid);
    axis->grid()->setPen(QPen(grid_colour, g.grid_width, Qt::SolidLine));
    QColor subgrid_colour = axis->grid()->subGridPen().color();
    subgrid_colour.setAlpha(qBound(0, g.subgrid_opacity, 255));
    axis->grid()->setSubGridVisible(g.subgrid);
    axis->grid()->setSubGridPen(QPen(subgrid_colour, g.subgrid_width, Qt::SolidLine));
}

// Only the ticks and sub-ticks of an opposite axis; apply_plot_info sets its base line, visibility
// and labels.
void style_opposite_ticks(QCPAxis* axis, const axis_group& g)
{
    axis->setTicks(g.opposite_ticks);
    axis->setTickLength(g.opposite_tick_length, 0);
    axis->setTickPen(with_width(axis->tickPen(), g.opposite_tick_width));
    axis->setSubTicks(g.opposite_subticks);
    axis->setSubTickLength(g.opposite_subtick_length, 0);
    axis->setSubTickPen(with_width(axis->subTickPen(), g.opposite_subtick_width));
}

}  // namespace

// Takes the family's font and sets its size only when point_size is above 0. The style index maps
// 0 to normal, 1 to italic, 2 to bold and 3 to bold italic; any higher odd index is also italic,
// and all indices from 2 up are bold.
QFont styled_font(const QFont& family, int point_size, int style_index)
{
    QFont f = family;
    if (point_size > 0)
        f.setPointSize(point_size);
    f.setItalic(style_index % 2 != 0);
    f.setWeight(style_index >= 2 ? QFont::Bold : QFont::Normal);
    return f;
}

curve_look look_of(const plot_info& s)
{
    curve_look look;
    look.marker_size = s.curve_marker_size;
    look.marker_shape = s.curve_marker_shape;
    look.marker_filled = s.curve_marker_filled;
    look.line_style = s.curve_line_style;
    look.line_width = s.curve_line_width;
    return look;
}

void apply_legend_labels(QCPLegend* legend, const QList<QCPAbstractPlottable*>& entries, const plot_info& s)
{
    // A plot without a legend leaves nothing to style.
    if (!legend)
        return;
    if (s.legend_label_from_curve) {
        // A curve's entry joins the legend at its end when the curve is made:
        // looked for from the end, the entries of new curves are found at
        // once, not after a walk past every older one.
        QSet<const QCPAbstractPlottable*> wanted;
        for (QCPAbstractPlottable* p : entries)
            if (p)
                wanted.insert(p);
        // Stops as soon as every listed plottable has been found; items for plottables not listed
        // keep their colour. Each found entry takes its plottable's pen colour.
        for (int i = legend->itemCount() - 1; i >= 0 && !wanted.isEmpty(); --i) {
            auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i));
            if (item && wanted.remove(item->plottable()))
                item->setTextColor(item->plottable()->pen().color());
        }
    } else {
        // Otherwise the legend takes the one label colour from the settings.
        legend->setTextColor(s.legend_label_color);
    }
    // Hidden symbols shrink the icon to 0 x 0 instead of removing entries.
    legend->setIconSize(s.legend_symbols_shown ? QSize(s.legend_symbol_width, s.legend_symbol_height) : QSize(0, 0));
}

void apply_plot_info(QCustomPlot* plot, const plot_info& s)
{
    if (!plot)
        return;
    QCPLegend* legend = plot->legend;
    legend->setVisible(s.legend_shown);
    legend->setFont(styled_font(s.legend_font, s.legend_point_size, s.legend_style));
    // A frame width of 0 means no border; any other width gives a pen one pixel thinner, so 1
    // gives a Qt width-0 cosmetic pen.
    legend->setBorderPen(s.legend_frame_width == 0 ? QPen(Qt::NoPen)
                                                   : QPen(s.legend_frame_color, s.legend_frame_width - 1));
    // The main plots draw curves, whose entries keep their text colour.
    QList<QCPAbstractPlottable*> graphs;
    for (int i = 0; i < plot->graphCount(); ++i)
        graphs.append(plot->graph(i));
    apply_legend_labels(legend, graphs, s);

    const axis_group x = ONDV_AXIS_GROUP(x_);
    const axis_group y = ONDV_AXIS_GROUP(y_);
    style_main_axis(plot->xAxis, x);
    style_main_axis(plot->yAxis, y);

    // The base pens are set first and then replaced with NoPen when the line is off, so colour and
    // width show only when the line is on.
    plot->xAxis->setBasePen(line_pen(x.line_color, x.line_width));
    plot->yAxis->setBasePen(line_pen(y.line_color, y.line_width));
    if (!x.line)
        plot->xAxis->setBasePen(Qt::NoPen);
    if (!y.line)
        plot->yAxis->setBasePen(Qt::NoPen);

    // yAxis2 takes the y group's title font and colour, so a label set on it later, such as the
    // potential label in show_secondary_axis, matches the left title.
    plot->yAxis2->setLabelFont(styled_font(y.title_font, y.title_size, y.title_style));
    plot->yAxis2->setLabelColor(y.title_color);

    plot->xAxis2->setBasePen(line_pen(x.opposite_line_color, x.opposite_line_width));
    plot->yAxis2->setBasePen(line_pen(y.opposite_line_color, y.opposite_line_width));
    // An opposite axis is visible only when its opposite line is chosen; show_secondary_axis makes
    // yAxis2 visible again on the amperometry plot.
    plot->xAxis2->setVisible(x.opposite_line);
    plot->yAxis2->setVisible(y.opposite_line);

    style_opposite_ticks(plot->yAxis2, y);
    set_tick_label_size(plot->yAxis2, y.tick_label_size);
    plot->xAxis2->setLabelColor(x.title_color);
    style_opposite_ticks(plot->xAxis2, x);

    // Tick labels are off on both opposite axes; show_secondary_axis turns yAxis2's back on when
    // it shows that axis.
    plot->xAxis2->setTickLabels(false);
    plot->yAxis2->setTickLabels(false);
}

#undef ONDV_AXIS_GROUP

void restyle_curve(QCPCurve* curve, const plot_info& s)
{
    // The marker size goes in both inside the look and as its own argument.
    style_curve(curve, look_of(s), s.curve_marker_size);
}

// The flag sets all four grid and sub-grid fields, while ticks and sub-ticks on both axes are
// turned on whatever its value.
void record_grid_style(plot_info& s, bool shown)
{
    s.x_grid = shown;
    s.x_subgrid = shown;
    s.y_grid = shown;
    s.y_subgrid = shown;
    s.x_ticks = true;
    s.x_subticks = true;
    s.y_ticks = true;
    s.y_subticks = true;
}

}  // namespace plots
