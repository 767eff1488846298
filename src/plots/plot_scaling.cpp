// What plots draw, scaled with the window they sit in: fonts, pens, tick
// lengths, paddings, markers and legend sizes. The small-screen walk of the
// widgets layer calls scale_plot for every widget it scales; a plot keeps
// its natural settings and gets the scaled ones only while it draws.
//
// The settings themselves are swapped because QCustomPlot 2.1 leaves no
// other way in. Its one drawing scale, the paint buffers' device pixel
// ratio, sets the buffers' resolution, not the size of what is drawn in the
// widget's coordinates, and Qt 6.4's painter ignores a ratio below 1 (the
// buffer comes out cut off). A painter transform would need a QCustomPlot
// subclass (the buffers are made by a non-virtual function, drawn by
// paintEvent), and would lay the plot out at its natural size: every mouse
// position the plot and the window map to axis values would then be off.

#include "widgets/widget_scaling.h"

#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <vector>

#include <qcustomplot.h>

namespace {

// The settings of a plot that are lengths on the screen, by the class that
// has them. No name may appear twice along one line of inheritance, or its
// value would be scaled twice.
struct scaled_settings {
    const char* class_name;
    std::vector<const char*> names;
};

const std::vector<scaled_settings>& plot_settings_table()
{
    static const std::vector<scaled_settings> table = {
        {"QCPAxis",
         {"labelFont", "selectedLabelFont", "tickLabelFont", "selectedTickLabelFont", "basePen", "tickPen",
          "subTickPen", "selectedBasePen", "selectedTickPen", "selectedSubTickPen", "tickLengthIn",
          "tickLengthOut", "subTickLengthIn", "subTickLengthOut", "labelPadding", "tickLabelPadding", "offset",
          "padding"}},
        {"QCPGrid", {"pen", "subGridPen", "zeroLinePen"}},
        {"QCPAxisRect", {"minimumMargins"}},
        {"QCPLegend",
         {"font", "selectedFont", "borderPen", "selectedBorderPen", "iconBorderPen", "selectedIconBorderPen",
          "iconSize", "iconTextPadding", "margins", "minimumSize", "maximumSize", "rowSpacing", "columnSpacing"}},
        {"QCPAbstractLegendItem", {"font", "selectedFont", "margins"}},
        {"QCPAbstractPlottable", {"pen"}},
        {"QCPAbstractItem", {"pen", "selectedPen", "font", "selectedFont", "padding"}},
        {"QCPItemTracer", {"size"}},
        {"QCPSelectionRect", {"pen"}},
    };
    return table;
}

QVariant scaled_value(const QVariant& v, double f)
{
    const QMetaType type = v.metaType();
    // A plot's texts have the room they ask for (its margins follow them),
    // so none is drawn below the readable size.
    if (type == QMetaType::fromType<QFont>())
        return readable_font(scaled_font(v.value<QFont>(), f));
    if (type == QMetaType::fromType<QPen>())
        return scaled_pen(v.value<QPen>(), f);
    if (type == QMetaType::fromType<int>())
        return scaled_pixels(v.toInt(), f);
    if (type == QMetaType::fromType<double>())
        return v.toDouble() * f;
    if (type == QMetaType::fromType<QSize>())
        return scaled_limit(v.toSize(), f);
    if (type == QMetaType::fromType<QMargins>())
        return QVariant::fromValue(scaled_margins(v.value<QMargins>(), f));
    return v;
}

QCPScatterStyle scaled_scatter(QCPScatterStyle style, double f)
{
    style.setSize(style.size() * f);
    if (style.isPenDefined())
        style.setPen(scaled_pen(style.pen(), f));
    return style;
}

bool same_scatter(const QCPScatterStyle& a, const QCPScatterStyle& b)
{
    return a.shape() == b.shape() && a.size() == b.size() && a.isPenDefined() == b.isPenDefined() &&
           a.pen() == b.pen() && a.brush() == b.brush();
}

QCPScatterStyle scatter_of(QCPAbstractPlottable* p)
{
    if (auto* graph = qobject_cast<QCPGraph*>(p))
        return graph->scatterStyle();
    if (auto* curve = qobject_cast<QCPCurve*>(p))
        return curve->scatterStyle();
    return QCPScatterStyle();
}

void set_scatter(QCPAbstractPlottable* p, const QCPScatterStyle& style)
{
    if (auto* graph = qobject_cast<QCPGraph*>(p))
        graph->setScatterStyle(style);
    else if (auto* curve = qobject_cast<QCPCurve*>(p))
        curve->setScatterStyle(style);
}

// Swaps a plot's settings for their scaled values around each replot.
class plot_scaler : public QObject {
public:
    plot_scaler(QCustomPlot* plot, double factor) : QObject(plot), plot(plot), factor(factor)
    {
        connect(plot, &QCustomPlot::beforeReplot, this, &plot_scaler::use_screen_values);
        connect(plot, &QCustomPlot::afterReplot, this, &plot_scaler::use_natural_values);
    }

private:
    struct setting {
        QPointer<QObject> object;
        const char* name;
        QVariant natural;
        QVariant screen;
    };
    struct marker {
        QPointer<QCPAbstractPlottable> plottable;
        QCPScatterStyle natural;
        QCPScatterStyle screen;
        QPen natural_selected;
        QPen screen_selected;
    };

    QList<QObject*> plot_objects() const
    {
        QList<QObject*> objects;
        for (QCPLayoutElement* e : plot->plotLayout()->elements(true))
            if (e)
                objects.append(e);
        for (QCPAxisRect* rect : plot->axisRects())
            for (QCPAxis* axis : rect->axes()) {
                objects.append(axis);
                objects.append(axis->grid());
            }
        for (int i = 0; i < plot->plottableCount(); ++i)
            objects.append(plot->plottable(i));
        for (int i = 0; i < plot->itemCount(); ++i)
            objects.append(plot->item(i));
        if (plot->selectionRect())
            objects.append(plot->selectionRect());
        return objects;
    }

    void use_screen_values()
    {
        settings.clear();
        markers.clear();
        // Every natural value is read before any is changed: a legend hands
        // its font on to its items.
        std::vector<setting> limits;
        for (QObject* object : plot_objects()) {
            QSet<QByteArray> names;
            for (const scaled_settings& entry : plot_settings_table())
                if (object->inherits(entry.class_name))
                    for (const char* name : entry.names)
                        if (!names.contains(name) && object->metaObject()->indexOfProperty(name) >= 0) {
                            names.insert(name);
                            setting s{object, name, object->property(name), {}};
                            (qstrcmp(name, "maximumSize") == 0 ? limits : settings).push_back(s);
                        }
            if (auto* p = qobject_cast<QCPAbstractPlottable*>(object)) {
                const QCPScatterStyle natural = scatter_of(p);
                const QPen selected = p->selectionDecorator() ? p->selectionDecorator()->pen() : QPen();
                markers.push_back(
                    {p, natural, scaled_scatter(natural, factor), selected, scaled_pen(selected, factor)});
            }
        }
        for (setting& s : settings) {
            s.screen = scaled_value(s.natural, factor);
            s.object->setProperty(s.name, s.screen);
        }
        for (const marker& m : markers) {
            set_scatter(m.plottable, m.screen);
            if (m.plottable->selectionDecorator())
                m.plottable->selectionDecorator()->setPen(m.screen_selected);
        }
        // A maximum size may have been fitted to the natural contents (the
        // main window caps its legends so): at screen size it must still hold
        // the contents as they are drawn now.
        for (setting& s : limits) {
            const QSize scaled = scaled_limit(s.natural.toSize(), factor);
            QSize needed(0, 0);
            if (auto* element = qobject_cast<QCPLayoutElement*>(s.object))
                needed = element->minimumOuterSizeHint();
            const QSize natural = s.natural.toSize();
            s.screen = QSize(natural.width() >= QWIDGETSIZE_MAX ? natural.width()
                                                               : std::max(scaled.width(), needed.width()),
                             natural.height() >= QWIDGETSIZE_MAX ? natural.height()
                                                                 : std::max(scaled.height(), needed.height()));
            s.object->setProperty(s.name, s.screen);
            settings.push_back(s);
        }
    }

    void use_natural_values()
    {
        // A value that changed while the plot drew (a slot on its signals set
        // it) is a new setting and stays. The checks come first, because
        // restoring a legend's font changes its items' fonts.
        std::vector<bool> unchanged;
        unchanged.reserve(settings.size());
        for (const setting& s : settings)
            unchanged.push_back(s.object && s.object->property(s.name) == s.screen);
        for (std::size_t i = 0; i < settings.size(); ++i)
            if (unchanged[i])
                settings[i].object->setProperty(settings[i].name, settings[i].natural);
        for (const marker& m : markers) {
            if (!m.plottable)
                continue;
            if (same_scatter(scatter_of(m.plottable), m.screen))
                set_scatter(m.plottable, m.natural);
            QCPSelectionDecorator* decorator = m.plottable->selectionDecorator();
            if (decorator && decorator->pen() == m.screen_selected)
                decorator->setPen(m.natural_selected);
        }
        settings.clear();
        markers.clear();
    }

    QCustomPlot* plot;
    double factor;
    std::vector<setting> settings;
    std::vector<marker> markers;
};

void scale_plot(QWidget* widget, double factor)
{
    if (auto* plot = qobject_cast<QCustomPlot*>(widget))
        new plot_scaler(plot, factor);
}

[[maybe_unused]] const bool plots_scaled = add_widget_scaler(&scale_plot);

}  // namespace
