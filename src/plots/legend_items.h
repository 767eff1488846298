#pragma once
// Legend entries of curves that remember the size of their text.
// QCustomPlot measures every entry's text anew in every layout pass, and
// the main window sizes its legends before each replot too; with a thousand
// experiments a replot spent tens of milliseconds measuring the same names.
// An entry also skips drawing itself where it lies outside the plot.

#include <QFont>
#include <QList>
#include <QMargins>
#include <QSet>
#include <QSize>
#include <QString>

#include <qcustomplot.h>

namespace plots {

class curve_legend_item : public QCPPlottableLegendItem {
    Q_OBJECT
public:
    curve_legend_item(QCPLegend* legend, QCPAbstractPlottable* plottable);

protected:
    QSize minimumOuterSizeHint() const override;
    void draw(QCPPainter* painter) override;

private:
    // What the size depends on. Two are kept: a window shrunk for a small
    // screen swaps its plots' fonts for each replot and back.
    struct measured {
        QString name;
        QFont font;
        QSize icon;
        int padding = -1;
        QMargins margins;
        QSize size;
    };
    mutable measured sizes_[2];
    mutable int next_ = 0;
};

// Puts a remembering entry, with the same looks, in the place of every plain
// entry of a curve in the legend. Entries are made plain by QCustomPlot
// whenever a curve is added to a legend, so this is called before replots.
void remember_legend_sizes(QCPLegend* legend);

// New fast curves of the plot get a remembering entry at the end of its
// legend as they are made, instead of QCustomPlot's plain entry, which is
// placed by a search of the whole legend grid and replaced before the next
// replot: a drop of a thousand files no longer slows down file by file.
// Other plottables made on the plot get no entry of their own accord.
void give_new_curves_remembering_entries(QCustomPlot* plot);

// The entry of a curve just made, when its plot gives new curves one.
void add_remembering_entry(QCPAbstractPlottable* plottable);

// Gives each of the given new plottables of a plot, which have no entry yet,
// QCustomPlot's plain entry at the end of the plot's legend, as the plot's
// own adding of new plottables does, but without searching the whole legend
// for each: for plottables made with the plot's adding switched off.
void add_plain_entries(QCustomPlot* plot, const QList<QCPAbstractPlottable*>& plottables);

// Takes the entries of the given plottables out of a legend and closes the
// gaps once. QCustomPlot re-lays the whole legend grid after each entry it
// removes, placing every remaining entry by a search of the grid: a thousand
// curves removed one by one, or with their plot, took seconds.
void remove_legend_entries(QCPLegend* legend, const QSet<const QCPAbstractPlottable*>& plottables);

// Removes the given plottables from their plot, which deletes them; their
// legend entries go first, all at once. Plottables of other plots, or given
// twice, are passed over.
void remove_plottables(QCustomPlot* plot, const QList<QCPAbstractPlottable*>& plottables);

// Removes every plottable of a plot, oldest first: each is then found at the
// front of the plot's lists instead of behind all the others.
void clear_plottables(QCustomPlot* plot);

}  // namespace plots
