/*
 * Checks the main window form that build_main_form builds on a plain QMainWindow. initTestCase
 * builds one shared form. The structure rows then check each named widget's class, its nearest
 * named owner and any fixed geometry. The initial_state rows read one property or derived value
 * per row through object() and probe(). slots_bound_after_initial_indexes builds a second form on
 * a probe_window whose by-name slots only count calls. It shows that building calls no slot and
 * that each trigger reaches exactly its own slot once. The remaining tests check spin box rounding
 * and that the resource pictures load.
 */
#include <QtTest>
#include <QtWidgets>

#include <qcustomplot.h>

#include <functional>
#include <map>
#include <memory>

#include "ui_mainwindow.h"
#include "app/main_form.h"

// The main window form outside the side panel: the window settings, the
// regions, the plot area with its overlay frames and data tables, the toolbar
// and unit selectors, the experiment panel, the style popup and the logo.
// The form is built on a plain window, as the main window does first thing.

namespace {

// A window with the main window's by-name slots for these regions; each slot
// only counts its calls, so the test sees which ones the form binding reached.
class probe_window : public QMainWindow {
    Q_OBJECT
public:
    // Maps each slot's key to its call count. Because std::map is ordered and cleared before each
    // trigger, begin() is the only entry when exactly one slot ran.
    std::map<QString, int> calls;

private:
    // The key is the short name passed by each slot, not the full slot name. For example, the
    // tree's context menu slot counts under "treeWidget_menu".
    void hit(const char* slot) { ++calls[QString::fromLatin1(slot)]; }

private slots:
    // The names follow Qt's on_<objectName>_<signal> pattern for connections by name. A misspelt
    // object or signal name would never be connected, so the trigger test would find no count.
    void on_plot_tab_currentChanged(int) { hit("plot_tab"); }
    void on_combo_data_list_currentIndexChanged(int) { hit("combo_data_list"); }
    void on_results_bar_itemClicked(QListWidgetItem*) { hit("results_bar"); }
    void on_zoom_hand_clicked() { hit("zoom_hand"); }
    void on_zoom_select_clicked() { hit("zoom_select"); }
    void on_zoom_out_clicked() { hit("zoom_out"); }
    void on_zoom_in_clicked() { hit("zoom_in"); }
    void on_inset_clicked() { hit("inset"); }
    void on_center_plot_clicked() { hit("center_plot"); }
    void on_nyquist_x_unit_currentIndexChanged(int) { hit("nyquist_x_unit"); }
    void on_nyquist_y_unit_currentIndexChanged(int) { hit("nyquist_y_unit"); }
    void on_bode_x_unit_currentIndexChanged(int) { hit("bode_x_unit"); }
    void on_bode_y_unit_currentIndexChanged(int) { hit("bode_y_unit"); }
    void on_volta_x_unit_currentIndexChanged(int) { hit("volta_x_unit"); }
    void on_volta_y_unit_currentIndexChanged(int) { hit("volta_y_unit"); }
    void on_ampero_x_unit_currentIndexChanged(int) { hit("ampero_x_unit"); }
    void on_ampero_y_unit_currentIndexChanged(int) { hit("ampero_y_unit"); }
    void on_potentio_x_unit_currentIndexChanged(int) { hit("potentio_x_unit"); }
    void on_potentio_y_unit_currentIndexChanged(int) { hit("potentio_y_unit"); }
    void on_plot_eis_customContextMenuRequested(const QPoint&) { hit("plot_eis"); }
    void on_plot_amp_customContextMenuRequested(const QPoint&) { hit("plot_amp"); }
    void on_plot_phase_customContextMenuRequested(const QPoint&) { hit("plot_phase"); }
    void on_plot_volt_customContextMenuRequested(const QPoint&) { hit("plot_volt"); }
    void on_plot_ampero_customContextMenuRequested(const QPoint&) { hit("plot_ampero"); }
    void on_plot_potentio_customContextMenuRequested(const QPoint&) { hit("plot_potentio"); }
    void on_button_show_clicked() { hit("button_show"); }
    void on_remove_exp_clicked() { hit("remove_exp"); }
    void on_button_save_exp_clicked() { hit("button_save_exp"); }
    void on_plot_settings_clicked() { hit("plot_settings"); }
    // The tree has four slots, so each uses a distinct key to tell which signal reached it.
    void on_treeWidget_itemClicked(QTreeWidgetItem*, int) { hit("treeWidget_itemClicked"); }
    void on_treeWidget_itemChanged(QTreeWidgetItem*, int) { hit("treeWidget_itemChanged"); }
    void on_treeWidget_itemSelectionChanged() { hit("treeWidget_itemSelectionChanged"); }
    void on_treeWidget_customContextMenuRequested(const QPoint&) { hit("treeWidget_menu"); }
    void on_marker_size_valueChanged(double) { hit("marker_size"); }
    void on_marker_style_currentIndexChanged(int) { hit("marker_style"); }
    void on_checkBox_2_clicked() { hit("checkBox_2"); }
    void on_line_size_valueChanged(double) { hit("line_size"); }
    void on_line_style_currentIndexChanged(int) { hit("line_style"); }
};

// Returns the combo's item texts in index order, which is how the "items" rows compare them.
QStringList combo_items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// A column without a header item gives an empty string, so the list length always equals
// columnCount.
QStringList header_texts(const QTableWidget* table)
{
    QStringList out;
    for (int i = 0; i < table->columnCount(); ++i)
        out << (table->horizontalHeaderItem(i) ? table->horizontalHeaderItem(i)->text() : QString());
    return out;
}

// The object names of a layout's items in order; grid items carry "@row,column".
QStringList layout_items(const QLayout* layout)
{
    QStringList out;
    const auto* grid = qobject_cast<const QGridLayout*>(layout);
    // getItemPosition takes the same item index i that itemAt uses. For example, the first item of
    // gridLayout comes out as "label_47@0,0".
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        QString name = item->widget() ? item->widget()->objectName()
                       : item->layout() ? item->layout()->objectName()
                                        : QStringLiteral("<spacer>");
        if (grid) {
            int row, column, rs, cs;
            grid->getItemPosition(i, &row, &column, &rs, &cs);
            name += QStringLiteral("@%1,%2").arg(row).arg(column);
        }
        out << name;
    }
    return out;
}

// The nearest named ancestor, skipping the containers a widget class makes
// for itself (the tab widget's page stack, a scroll area's viewport).
QString owner_name(const QObject* object)
{
    // The search starts at the parent, never at the object itself. A QTabWidget page's direct
    // parent is Qt's internal stack named with a "qt_" prefix, so eis_tab reports plot_tab. With
    // no named ancestor the result is empty.
    for (const QObject* p = object->parent(); p; p = p->parent()) {
        const QString n = p->objectName();
        if (!n.isEmpty() && !n.startsWith(QLatin1String("qt_")))
            return n;
    }
    return {};
}

// The expected value is compared as an exact string, so the newlines and spacing must match the
// form's style sheet character for character.
const QString unit_sheet = QStringLiteral("border: 1px ;\nborder-radius: 20px;\nborder-style: outset;");
const QString tab_sheet = QStringLiteral(
    "QTabBar::tab::selected, QTabBar::tab::hover {\nbackground-color: rgba(0, 78, 129,80);\n"
    " color: rgb(255, 255, 255);\n}\n");
// The order matters, because the "items" rows compare whole lists index by index.
const QStringList ohms{"mOhm", "Ohm", "kOhm", "MOhm"};
// Greek small letter mu (U+03BC), not the micro sign (U+00B5).
const QStringList amps{"pA", "nA", QStringLiteral("\u03bcA"), "mA", "A"};
const QStringList volts{QStringLiteral("\u03bcV"), "mV", "V"};
const QStringList times{"ms", "s"};

}  // namespace

class tst_form : public QObject {
    Q_OBJECT

    std::unique_ptr<QMainWindow> window;
    // Filled by initTestCase. Its pointers refer to widgets owned by window, and all rows and
    // later tests share them.
    Ui_MainWindow ui;

    // "MainWindow" maps to the window itself. Any other name is searched recursively, and the
    // result is null both when the name is missing and when it is used twice. initial_state
    // reports either case as one failure.
    QObject* object(const QString& name) const
    {
        if (name == QLatin1String("MainWindow"))
            return window.get();
        const auto found = window->findChildren<QObject*>(name);
        return found.size() == 1 ? found.front() : nullptr;
    }

    // A property of an object, or one of a few derived values that the
    // widgets do not offer as properties.
    QVariant probe(QObject* o, const QString& what) const
    {
        // Each named branch casts o to the class that branch needs, so a row must pair that
        // derived name with an object of the right class.
        auto* w = qobject_cast<QWidget*>(o);
        if (what == QLatin1String("items"))
            return combo_items(qobject_cast<QComboBox*>(o));
        if (what == QLatin1String("columns"))
            return header_texts(qobject_cast<QTableWidget*>(o));
        if (what == QLatin1String("tabs")) {
            auto* tabs = qobject_cast<QTabWidget*>(o);
            QStringList out;
            for (int i = 0; i < tabs->count(); ++i)
                out << tabs->widget(i)->objectName() + "=" + tabs->tabText(i);
            return out;
        }
        if (what == QLatin1String("pages")) {
            auto* stack = qobject_cast<QStackedWidget*>(o);
            QStringList out;
            for (int i = 0; i < stack->count(); ++i)
                out << stack->widget(i)->objectName();
            return out;
        }
        if (what == QLatin1String("layout_items"))
            return layout_items(qobject_cast<QLayout*>(o));
        // Gives a string such as "CMU Sans Serif 12 400", where 400 is the integer weight of a
        // normal font.
        if (what == QLatin1String("font"))  // family, point size, weight
            return QStringLiteral("%1 %2 %3")
                .arg(w->font().family())
                .arg(w->font().pointSize())
                .arg(int(w->font().weight()));
        if (what == QLatin1String("locale"))
            return w->locale().name();
        // A single bool that is true only when all three settings hold together.
        if (what == QLatin1String("plot_input"))  // mouse tracking, drops, custom menu
            return w->hasMouseTracking() && w->acceptDrops() &&
                   w->contextMenuPolicy() == Qt::CustomContextMenu;
        // The icon is drawn at 16x16. A null pixmap means the button has no icon, or its picture
        // failed to load from the resources.
        if (what == QLatin1String("icon_drawn"))
            return !qobject_cast<QAbstractButton*>(o)->icon().pixmap(16, 16).isNull();
        if (what == QLatin1String("list_texts")) {
            auto* list = qobject_cast<QListWidget*>(o);
            QStringList out;
            for (int i = 0; i < list->count(); ++i)
                out << list->item(i)->text();
            return out;
        }
        // Gives a string such as "30/120", meaning a minimum section size of 30 and a default of
        // 120.
        if (what == QLatin1String("header_sections")) {  // minimum / default section size
            const QHeaderView* h = qobject_cast<QTableWidget*>(o)->horizontalHeader();
            return QStringLiteral("%1/%2").arg(h->minimumSectionSize()).arg(h->defaultSectionSize());
        }
        if (what == QLatin1String("header"))
            return qobject_cast<QTreeWidget*>(o)->headerItem()->text(0);
        if (what == QLatin1String("column_stretch"))
            return qobject_cast<QGridLayout*>(o)->columnStretch(0);
        // Falls back to an ordinary Qt property. An unknown name gives an invalid QVariant, which
        // initial_state reports as not being a property.
        return o->property(what.toLatin1().constData());
    }

private slots:
    void initTestCase()
    {
        // The form itself needs nothing of the library but its pictures; this
        // keeps the library linked and its resources registered.
        Q_INIT_RESOURCE(resources);
        window = std::make_unique<QMainWindow>();
        // The form is built once for the whole class. Any test that changes a widget must restore
        // it, or later rows could see its value.
        build_main_form(ui, window.get());
    }

    // Object name -> class -> parent -> geometry (an empty rectangle where a
    // layout places the widget).
    void structure_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        // The data tag is the object name, which structure reads back with currentDataTag. The
        // default QRect is null, which means the geometry is not checked.
        auto row = [](const char* name, const char* cls, const char* parent, QRect g = {}) {
            QTest::newRow(name) << QString(cls) << QString(parent) << g;
        };
        // regions, in their stacking order
        row("centralwidget", "QWidget", "MainWindow");
        // Rectangles are x, y, width and height. For example, plot_tab starts at (400, 15) and is
        // 1011 by 891.
        row("plot_tab", "QTabWidget", "centralwidget", {400, 15, 1011, 891});
        row("widget_3", "QWidget", "centralwidget", {1420, 860, 221, 71});
        row("frame_4", "QFrame", "centralwidget", {0, 0, 391, 941});
        row("popup_frame", "QFrame", "centralwidget", {1330, 130, 201, 371});
        row("results_bar", "QListWidget", "centralwidget", {400, 910, 1011, 25});
        row("layoutWidget1", "QWidget", "centralwidget", {873, 0, 541, 51});
        row("layoutWidget2", "QWidget", "centralwidget", {1410, 0, 241, 851});
        // plot tabs and plots
        row("eis_tab", "QWidget", "plot_tab");
        row("eis_window", "QStackedWidget", "eis_tab");
        row("bode_page", "QWidget", "eis_window");
        row("nyquist_page", "QWidget", "eis_window");
        row("plot_amp", "QCustomPlot", "bode_page", {0, 0, 1001, 430});
        row("plot_phase", "QCustomPlot", "bode_page", {0, 450, 1011, 421});
        row("plot_eis", "QCustomPlot", "nyquist_page", {0, 0, 1001, 861});
        row("volt_tab", "QWidget", "plot_tab");
        // No rectangle is given here because horizontalLayout places plot_volt, as the layout rows
        // further down check.
        row("plot_volt", "QCustomPlot", "volt_tab");
        row("amp_tab", "QWidget", "plot_tab");
        row("plot_ampero", "QCustomPlot", "amp_tab");
        row("pot_tab", "QWidget", "plot_tab");
        row("plot_potentio", "QCustomPlot", "pot_tab");
        row("analysis_tab", "QWidget", "plot_tab");
        // overlay frames on the plots
        row("eis_inset_frame", "QFrame", "plot_eis", {450, 200, 271, 241});
        row("plot_eis_inset", "QCustomPlot", "eis_inset_frame");
        row("eis_frame", "QFrame", "plot_eis", {90, 200, 211, 181});
        row("widget_2", "QWidget", "eis_frame");
        row("volt_inset_frame", "QFrame", "plot_volt", {500, 150, 271, 241});
        row("plot_volt_inset", "QCustomPlot", "volt_inset_frame");
        row("volt_frame", "QFrame", "plot_volt", {160, 220, 211, 181});
        row("widget_4", "QWidget", "volt_frame");
        row("ampero_inset_frame", "QFrame", "plot_ampero", {470, 170, 271, 241});
        row("plot_ampero_inset", "QCustomPlot", "ampero_inset_frame");
        row("ampero_frame", "QFrame", "plot_ampero", {40, 50, 211, 181});
        row("widget_5", "QWidget", "ampero_frame");
        row("potentio_inset_frame", "QFrame", "plot_potentio", {490, 140, 271, 241});
        row("plot_potentio_inset", "QCustomPlot", "potentio_inset_frame");
        row("potentio_frame", "QFrame", "plot_potentio", {210, 230, 211, 181});
        row("widget_6", "QWidget", "potentio_frame");
        // data tab
        row("label_22", "QLabel", "analysis_tab", {420, 40, 111, 16});
        row("combo_data_list", "QComboBox", "analysis_tab", {370, 60, 221, 41});
        // The four tables sit in the same tab. Three of them share one rectangle, and the row
        // check only compares rectangles, not visibility.
        row("tableWidget", "QTableWidget", "analysis_tab", {190, 120, 611, 721});
        row("tableWidget_cv", "QTableWidget", "analysis_tab", {350, 120, 251, 721});
        row("tableWidget_ampero", "QTableWidget", "analysis_tab", {350, 120, 251, 721});
        row("tableWidget_potentio", "QTableWidget", "analysis_tab", {350, 120, 251, 721});
        // unit selectors and plot toolbar
        row("units_widget", "QStackedWidget", "layoutWidget1");
        // Adds one row for each of the five unit pages, all owned by units_widget.
        for (const char* page : {"eis_nyquist_units", "eis_bode_units", "volta_units", "ampero_units",
                                 "potentio_units"})
            row(page, "QWidget", "units_widget");
        for (const char* button : {"zoom_hand", "zoom_select", "zoom_out", "zoom_in", "inset", "center_plot"})
            row(button, "QPushButton", "layoutWidget1");
        row("nyquist_x_unit", "QComboBox", "eis_nyquist_units");
        row("label_88", "QLabel", "potentio_units");
        // experiment panel
        row("frame_2", "QFrame", "layoutWidget2");
        for (const char* button : {"button_show", "remove_exp", "button_save_exp", "plot_settings"})
            row(button, "QPushButton", "frame_2");
        row("treeWidget", "QTreeWidget", "layoutWidget2");
        // style popup
        row("exp_popup_set", "QWidget", "popup_frame");
        row("layoutWidget_2", "QWidget", "exp_popup_set", {0, 0, 201, 121});
        row("layoutWidget_3", "QWidget", "exp_popup_set", {0, 117, 201, 251});
        row("label_exp_name", "QLabel", "layoutWidget_2");
        row("label_protocol_name", "QLabel", "layoutWidget_2");
        row("label_exp_date", "QLabel", "layoutWidget_2");
        row("marker_size", "QDoubleSpinBox", "layoutWidget_3");
        row("marker_style", "QComboBox", "layoutWidget_3");
        row("checkBox_2", "QCheckBox", "layoutWidget_3");
        row("line_size", "QDoubleSpinBox", "layoutWidget_3");
        row("line_style", "QComboBox", "layoutWidget_3");
        row("label_47", "QLabel", "layoutWidget_3");
    }

    void structure()
    {
        QFETCH(QString, cls);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        const auto found = window->findChildren<QWidget*>(name);
        // A count of 0 means the widget is missing. A count above 1 means two objects share the
        // name, which would make object() return null.
        QCOMPARE(found.size(), 1);  // present, and only once
        QWidget* w = found.front();
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), cls);
        QCOMPARE(owner_name(w), parent);
        if (!geometry.isNull())
            QCOMPARE(w->geometry(), geometry);
    }

    // Initial state after the form: object name, property (or derived value)
    // and the value the form leaves.
    void initial_state_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QVariant>("expected");
        // The tag is "name.what", for example "plot_tab.currentIndex", so each row's tag stays
        // unique even when one object has many rows.
        auto row = [](const char* name, const char* what, const QVariant& v) {
            QTest::addRow("%s.%s", name, what) << QString(name) << QString(what) << v;
        };
        // The value the "font" probe gives for the program's normal text: family, 12 points and
        // weight 400.
        const QString sans12 = QStringLiteral("CMU Sans Serif 12 400");

        // window
        row("MainWindow", "windowTitle", QStringLiteral("Ondravela Studio v1.3"));
        row("MainWindow", "size", QSize(1650, 940));
        row("MainWindow", "minimumSize", QSize(1650, 940));
        row("MainWindow", "maximumSize", QSize(1650, 940));
        row("MainWindow", "font", sans12);
        row("MainWindow", "mouseTracking", true);
        row("MainWindow", "locale", QStringLiteral("en_US"));
        row("centralwidget", "acceptDrops", true);
        // plot tab
        row("plot_tab", "tabs", QStringList{"eis_tab=EIS", "volt_tab=Voltammetry", "amp_tab=Amperometry",
                                            "pot_tab=Potentiometry", "analysis_tab=Data"});
        // Index 3 is pot_tab, the fourth of the five tabs listed above.
        row("plot_tab", "currentIndex", 3);
        row("plot_tab", "font", QStringLiteral("CMU Sans Serif 13 400"));
        row("plot_tab", "acceptDrops", true);
        row("plot_tab", "locale", QStringLiteral("en_US"));
        row("plot_tab", "tabPosition", int(QTabWidget::North));
        row("plot_tab", "tabShape", int(QTabWidget::Rounded));
        row("plot_tab", "usesScrollButtons", false);
        row("plot_tab", "styleSheet", tab_sheet);
        row("eis_tab", "acceptDrops", true);
        // Index 0 is bode_page, the first of the stack's two pages.
        row("eis_window", "pages", QStringList{"bode_page", "nyquist_page"});
        row("eis_window", "currentIndex", 0);
        row("verticalLayout_24", "layout_items", QStringList{"eis_window"});
        row("verticalLayout_24", "spacing", 0);
        // QMargins() has all four margins at zero.
        row("verticalLayout_24", "contentsMargins", QVariant::fromValue(QMargins()));
        row("horizontalLayout", "layout_items", QStringList{"plot_volt"});
        row("horizontalLayout_4", "layout_items", QStringList{"plot_ampero"});
        row("horizontalLayout_2", "layout_items", QStringList{"plot_potentio"});
        row("horizontalLayout_2", "contentsMargins", QVariant::fromValue(QMargins()));
        row("plot_ampero", "maximumSize", QSize(1007, 898));
        for (const char* plot : {"plot_eis", "plot_amp", "plot_phase", "plot_volt", "plot_ampero",
                                 "plot_potentio", "plot_eis_inset", "plot_volt_inset", "plot_ampero_inset",
                                 "plot_potentio_inset"})
            row(plot, "plot_input", true);
        // overlay frames
        for (const char* frame : {"eis_inset_frame", "volt_inset_frame", "ampero_inset_frame",
                                  "potentio_inset_frame", "eis_frame", "volt_frame", "ampero_frame",
                                  "potentio_frame"}) {
            row(frame, "frameShape", int(QFrame::Box));
            row(frame, "frameShadow", int(QFrame::Plain));
        }
        row("eis_frame", "lineWidth", 1);
        for (const char* grid : {"gridLayout_2", "gridLayout_9", "gridLayout_11", "gridLayout_18"}) {
            row(grid, "spacing", 4);
            row(grid, "contentsMargins", QVariant::fromValue(QMargins(4, 4, 4, 4)));
        }
        // Each inset plot fills the single cell at row 0, column 0 of its frame's grid.
        row("gridLayout_2", "layout_items", QStringList{"plot_eis_inset@0,0"});
        row("gridLayout_9", "layout_items", QStringList{"plot_volt_inset@0,0"});
        row("gridLayout_11", "layout_items", QStringList{"plot_ampero_inset@0,0"});
        row("gridLayout_18", "layout_items", QStringList{"plot_potentio_inset@0,0"});
        row("gridLayout_7", "layout_items", QStringList{"widget_2@0,0"});
        row("gridLayout_7", "contentsMargins", QVariant::fromValue(QMargins(4, 4, 4, 4)));
        row("gridLayout_8", "layout_items", QStringList{"widget_4@0,0"});
        row("gridLayout_10", "layout_items", QStringList{"widget_5@0,0"});
        row("gridLayout_17", "layout_items", QStringList{"widget_6@0,0"});
        row("gridLayout_17", "contentsMargins", QVariant::fromValue(QMargins(4, 4, 4, 4)));
        // data tab
        row("label_22", "text", QStringLiteral("Select Experiment"));
        row("combo_data_list", "count", 0);
        row("tableWidget", "columns",
            QStringList{"Frequency (Hz)", "|Z| (Ohm)", QStringLiteral("Angle (\u00b0)"), "Z' (Ohm)",
                        "-Z'' (Ohm)"});
        row("tableWidget_cv", "columns", QStringList{"Volt (V)", "Current (mA)"});
        row("tableWidget_ampero", "columns", QStringList{"Time (s)", "Current (mA)"});
        row("tableWidget_potentio", "columns", QStringList{"Time (s)", "Output (mV)"});
        for (const char* table : {"tableWidget", "tableWidget_cv", "tableWidget_ampero", "tableWidget_potentio"}) {
            row(table, "rowCount", 0);
            row(table, "header_sections", QStringLiteral("30/120"));
            row(table, "editTriggers", int(QAbstractItemView::NoEditTriggers));
            row(table, "gridStyle", int(Qt::SolidLine));
            row(table, "frameShape", int(QFrame::Box));
            row(table, "frameShadow", int(QFrame::Plain));
        }
        // results line
        row("results_bar", "list_texts", QStringList{QString()});
        row("results_bar", "styleSheet", QStringLiteral("background-color: white;"));
        // toolbar
        row("horizontalLayout_9", "layout_items",
            QStringList{"units_widget", "zoom_hand", "zoom_select", "zoom_out", "zoom_in", "inset", "center_plot"});
        row("horizontalLayout_9", "spacing", 0);
        row("horizontalLayout_9", "contentsMargins", QVariant::fromValue(QMargins()));
        // Pairs each toolbar button with whether it can stay pressed. The three checkable buttons
        // are zoom_hand, zoom_select and inset.
        const std::pair<const char*, bool> toolbar[] = {{"zoom_hand", true}, {"zoom_select", true},
                                                        {"zoom_out", false}, {"zoom_in", false},
                                                        {"inset", true},     {"center_plot", false}};
        for (const auto& [button, checkable] : toolbar) {
            row(button, "checkable", checkable);
            row(button, "flat", true);
            row(button, "text", QString());
            row(button, "iconSize", QSize(19, 19));
            row(button, "icon_drawn", true);
            row(button, "enabled", true);
        }
        // zoom_hand is the only toolbar button that starts checked.
        row("zoom_hand", "checked", true);
        row("zoom_select", "checked", false);
        row("inset", "checked", false);
        // unit selectors: the page for each plot, its combos and initial units
        row("units_widget", "pages",
            QStringList{"eis_nyquist_units", "eis_bode_units", "volta_units", "ampero_units", "potentio_units"});
        row("units_widget", "currentIndex", 0);
        row("horizontalLayout_6", "layout_items",
            QStringList{"label_61", "nyquist_x_unit", "label_62", "nyquist_y_unit"});
        row("horizontalLayout_10", "layout_items", QStringList{"label_81", "bode_x_unit", "label_82", "bode_y_unit"});
        row("horizontalLayout_13", "layout_items",
            QStringList{"label_85", "volta_x_unit", "label_86", "volta_y_unit"});
        row("horizontalLayout_11", "layout_items",
            QStringList{"label_83", "ampero_x_unit", "label_84", "ampero_y_unit"});
        row("horizontalLayout_20", "layout_items",
            QStringList{"label_87", "potentio_x_unit", "label_88", "potentio_y_unit"});
        // Each tuple holds a combo's name, its full item list and its starting text. For example,
        // volta_x_unit offers "mV" and "V" and starts at "V".
        const std::tuple<const char*, QStringList, const char*> units[] = {
            {"nyquist_x_unit", ohms, "Ohm"},  {"nyquist_y_unit", ohms, "Ohm"}, {"bode_x_unit", {"Hz", "kHz", "MHz"}, "Hz"},
            {"bode_y_unit", ohms, "Ohm"},     {"volta_x_unit", {"mV", "V"}, "V"}, {"volta_y_unit", amps, "mA"},
            {"ampero_x_unit", times, "s"},    {"ampero_y_unit", amps, "mA"},    {"potentio_x_unit", times, "s"},
            {"potentio_y_unit", volts, "mV"}};
        for (const auto& [combo, items, current] : units) {
            row(combo, "items", items);
            // The starting text is compared by value, so any of the combo's items could be named
            // here.
            row(combo, "currentText", QString::fromUtf8(current));
            row(combo, "minimumSize", QSize(75, 23));
            row(combo, "styleSheet", unit_sheet);
        }
        row("ampero_x_unit", "maximumSize", QSize(75, 23));
        row("ampero_y_unit", "maximumSize", QSize(75, 23));
        for (const char* label : {"label_61", "label_81", "label_85", "label_83", "label_87"})
            row(label, "text", QStringLiteral("Unit (X)"));
        for (const char* label : {"label_62", "label_82", "label_86", "label_84", "label_88"}) {
            row(label, "text", QStringLiteral("Unit (Y)"));
            row(label, "font", sans12);
            // Alignment flags are compared as their combined integer value. initial_state converts
            // the property to int before comparing.
            row(label, "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter));
        }
        row("label_83", "minimumSize", QSize(65, 25));
        row("label_83", "maximumSize", QSize(51, 23));
        row("label_84", "minimumSize", QSize(65, 25));
        // experiment panel
        row("verticalLayout_4", "layout_items", QStringList{"frame_2", "treeWidget"});
        row("verticalLayout_4", "spacing", 0);
        row("verticalLayout_4", "contentsMargins", QVariant::fromValue(QMargins()));
        row("frame_2", "frameShape", int(QFrame::StyledPanel));
        row("frame_2", "frameShadow", int(QFrame::Raised));
        row("horizontalLayout_14", "layout_items",
            QStringList{"button_show", "remove_exp", "button_save_exp", "plot_settings"});
        row("horizontalLayout_14", "contentsMargins", QVariant::fromValue(QMargins(1, 1, 1, 1)));
        // Pairs each panel button with its square icon size in pixels. For example, button_show's
        // icon is 22 by 22.
        const std::pair<const char*, int> panel[] = {
            {"button_show", 22}, {"remove_exp", 25}, {"button_save_exp", 19}, {"plot_settings", 23}};
        for (const auto& [button, icon] : panel) {
            row(button, "iconSize", QSize(icon, icon));
            row(button, "icon_drawn", true);
            row(button, "flat", true);
            row(button, "checkable", false);
            row(button, "text", QString());
            row(button, "enabled", true);
            row(button, "sizePolicy", QVariant::fromValue(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed)));
        }
        row("remove_exp", "maximumSize", QSize(34, 25));
        row("treeWidget", "contextMenuPolicy", int(Qt::CustomContextMenu));
        row("treeWidget", "sizeAdjustPolicy", int(QAbstractScrollArea::AdjustToContents));
        // The header's column 0 text is the string "1".
        row("treeWidget", "header", QStringLiteral("1"));
        row("treeWidget", "topLevelItemCount", 0);
        // style popup
        row("popup_frame", "frameShape", int(QFrame::Box));
        row("popup_frame", "frameShadow", int(QFrame::Plain));
        row("verticalLayout_8", "layout_items", QStringList{"exp_popup_set"});
        row("verticalLayout_8", "spacing", 3);
        row("verticalLayout_8", "contentsMargins", QVariant::fromValue(QMargins(3, 3, 3, 3)));
        row("exp_popup_set", "autoFillBackground", true);
        row("verticalLayout_9", "layout_items",
            QStringList{"label_exp_name", "label_protocol_name", "label_exp_date"});
        row("verticalLayout_9", "contentsMargins", QVariant::fromValue(QMargins(5, 5, 2, 2)));
        row("label_exp_name", "text", QStringLiteral("Experiment name"));
        row("label_protocol_name", "text", QStringLiteral("Protocol"));
        row("label_exp_date", "text", QStringLiteral("Experiment Date"));
        row("label_exp_date", "font", sans12);
        row("gridLayout", "layout_items",
            QStringList{"label_47@0,0", "marker_size@0,1", "label_49@1,0", "marker_style@1,1", "checkBox_2@2,1",
                        "label_50@3,0", "line_size@3,1", "label_48@4,0", "line_style@4,1"});
        row("gridLayout", "spacing", 0);
        row("gridLayout", "contentsMargins", QVariant::fromValue(QMargins()));
        // Column 0, the label column, has a stretch factor of 1.
        row("gridLayout", "column_stretch", 1);
        row("label_47", "text", QStringLiteral("Marker Size:"));
        row("label_47", "font", QStringLiteral("CMU Sans Serif 13 400"));
        row("label_49", "text", QStringLiteral("Marker Style:"));
        row("label_50", "text", QStringLiteral("Line Size:"));
        row("label_48", "text", QStringLiteral("Line Style"));
        row("label_48", "font", sans12);
        row("marker_size", "decimals", 1);
        row("marker_size", "minimum", 0.0);
        row("marker_size", "maximum", 100.0);  // the default 99.99 rounded to one decimal
        row("marker_size", "singleStep", 0.5);
        row("marker_size", "value", 5.0);
        row("marker_size", "alignment", int(Qt::AlignCenter));
        row("marker_style", "items",
            QStringList{"None", "x", "+", QStringLiteral("\u25cb"), QStringLiteral("\u25cf"), QStringLiteral("\u25a1"),
                        QStringLiteral("\u25c7"), "*", QStringLiteral("\u25b3"), QStringLiteral("\u25bd")});
        row("marker_style", "currentIndex", 0);
        row("checkBox_2", "text", QStringLiteral("Fill"));
        row("checkBox_2", "checked", false);
        row("checkBox_2", "minimumSize", QSize(53, 21));
        row("checkBox_2", "maximumSize", QSize(53, 21));
        row("line_size", "decimals", 0);
        row("line_size", "maximum", 100.0);
        row("line_size", "singleStep", 1.0);
        row("line_size", "value", 5.0);
        row("line_size", "maximumSize", QSize(53, 21));
        // The trailing spaces in several item texts are part of the expected strings.
        row("line_style", "items", QStringList{"None", "Solid ", "Dash ", "Dot ", "Dash Dot", "Dash Dot Dot"});
        row("line_style", "currentIndex", 0);
        // QWIDGETSIZE_MAX leaves the height unbounded, so only the width is capped at 84.
        row("line_style", "maximumSize", QSize(84, QWIDGETSIZE_MAX));
        row("line_style", "font", sans12);
        // logo
        row("widget_3", "styleSheet", QStringLiteral("image: url(:/new/prefix1/figures/logo2.jpg);"));
    }

    void initial_state()
    {
        QFETCH(QString, name);
        QFETCH(QString, what);
        QFETCH(QVariant, expected);
        QObject* o = object(name);
        QVERIFY2(o, qPrintable(name + " missing or not unique"));
        QVariant actual = probe(o, what);
        QVERIFY2(actual.isValid(), qPrintable(what + " is no property of " + name));
        // A property may come back as a different type than the row gives. For example, an enum
        // property is converted so that it can compare against the int the row stores. If no
        // conversion exists, QCOMPARE fails on the type.
        if (actual.metaType() != expected.metaType() && actual.canConvert(expected.metaType()))
            actual.convert(expected.metaType());
        QCOMPARE(actual, expected);
    }

    // Initial indexes are set before the slots are bound: building the form
    // calls none of them; afterwards each one is bound exactly once.
    void slots_bound_after_initial_indexes()
    {
        // A separate window, so that counting slots cannot change the shared form that the other
        // tests read.
        probe_window w;
        Ui_MainWindow form;
        build_main_form(form, &w);
        QStringList ran;
        // Every key in calls belongs to a slot that ran during build_main_form. For example,
        // setting plot_tab's index after the slots were bound would leave a "plot_tab" entry here.
        for (const auto& [slot, count] : w.calls)
            ran << slot;
        QVERIFY2(ran.isEmpty(), qPrintable(ran.join(", ") + " ran while the form was built"));

        // The tree owns the item. Its column 0 starts as "e", and the itemChanged trigger changes
        // it to "f".
        auto* item = new QTreeWidgetItem(form.treeWidget, QStringList{"e"});
        w.calls.clear();  // adding an item emits no item signal, but be sure
        // Each new value differs from the form's starting one, or no change signal would be sent.
        // For example, nyquist_x_unit starts at "Ohm" (index 1) and moves to 2, volta_x_unit
        // starts at "V" (index 1) and moves to 0, and plot_tab moves from 3 to 0. Adding the first
        // item to the empty combo_data_list changes its index from -1 to 0.
        const std::vector<std::pair<QString, std::function<void()>>> triggers = {
            {"plot_tab", [&] { form.plot_tab->setCurrentIndex(0); }},
            {"combo_data_list", [&] { form.combo_data_list->addItem("x"); }},
            {"results_bar", [&] { emit form.results_bar->itemClicked(form.results_bar->item(0)); }},
            {"zoom_hand", [&] { form.zoom_hand->click(); }},
            {"zoom_select", [&] { form.zoom_select->click(); }},
            {"zoom_out", [&] { form.zoom_out->click(); }},
            {"zoom_in", [&] { form.zoom_in->click(); }},
            {"inset", [&] { form.inset->click(); }},
            {"center_plot", [&] { form.center_plot->click(); }},
            {"nyquist_x_unit", [&] { form.nyquist_x_unit->setCurrentIndex(2); }},
            {"nyquist_y_unit", [&] { form.nyquist_y_unit->setCurrentIndex(2); }},
            {"bode_x_unit", [&] { form.bode_x_unit->setCurrentIndex(2); }},
            {"bode_y_unit", [&] { form.bode_y_unit->setCurrentIndex(2); }},
            {"volta_x_unit", [&] { form.volta_x_unit->setCurrentIndex(0); }},
            {"volta_y_unit", [&] { form.volta_y_unit->setCurrentIndex(2); }},
            {"ampero_x_unit", [&] { form.ampero_x_unit->setCurrentIndex(0); }},
            {"ampero_y_unit", [&] { form.ampero_y_unit->setCurrentIndex(2); }},
            {"potentio_x_unit", [&] { form.potentio_x_unit->setCurrentIndex(0); }},
            {"potentio_y_unit", [&] { form.potentio_y_unit->setCurrentIndex(0); }},
            {"plot_eis", [&] { emit form.plot_eis->customContextMenuRequested({5, 5}); }},
            {"plot_amp", [&] { emit form.plot_amp->customContextMenuRequested({5, 5}); }},
            {"plot_phase", [&] { emit form.plot_phase->customContextMenuRequested({5, 5}); }},
            {"plot_volt", [&] { emit form.plot_volt->customContextMenuRequested({5, 5}); }},
            {"plot_ampero", [&] { emit form.plot_ampero->customContextMenuRequested({5, 5}); }},
            {"plot_potentio", [&] { emit form.plot_potentio->customContextMenuRequested({5, 5}); }},
            {"button_show", [&] { form.button_show->click(); }},
            {"remove_exp", [&] { form.remove_exp->click(); }},
            {"button_save_exp", [&] { form.button_save_exp->click(); }},
            {"plot_settings", [&] { form.plot_settings->click(); }},
            {"treeWidget_itemClicked", [&] { emit form.treeWidget->itemClicked(item, 0); }},
            {"treeWidget_itemChanged", [&] { item->setText(0, "f"); }},
            {"treeWidget_itemSelectionChanged", [&] { item->setSelected(true); }},
            {"treeWidget_menu", [&] { emit form.treeWidget->customContextMenuRequested({5, 5}); }},
            {"marker_size", [&] { form.marker_size->setValue(7.5); }},
            {"marker_style", [&] { form.marker_style->setCurrentIndex(4); }},
            {"checkBox_2", [&] { form.checkBox_2->click(); }},
            {"line_size", [&] { form.line_size->setValue(2); }},
            {"line_style", [&] { form.line_style->setCurrentIndex(1); }},
        };
        // Each trigger must reach one slot only, the one named next to it, exactly once. A slot
        // bound twice counts 2, and a trigger that reaches another widget's slot fails the key
        // check.
        for (const auto& [slot, trigger] : triggers) {
            w.calls.clear();
            trigger();
            QCOMPARE(w.calls.size(), size_t(1));
            QCOMPARE(w.calls.begin()->first, slot);
            QCOMPARE(w.calls.begin()->second, 1);
        }
    }

    // The values the rest of the program reads from the popup are the item
    // indexes; the size boxes round to their decimals.
    void popup_spin_boxes_round_to_their_decimals()
    {
        // line_size has 0 decimals, so 2.6 is stored as 3.0. marker_size has 1 decimal, so 2.26 is
        // stored as 2.3.
        ui.line_size->setValue(2.6);
        QCOMPARE(ui.line_size->value(), 3.0);
        ui.marker_size->setValue(2.26);
        QCOMPARE(ui.marker_size->value(), 2.3);
        // Restores the form's starting value of 5 for both boxes, because ui is shared by every
        // test of this class.
        ui.line_size->setValue(5);
        ui.marker_size->setValue(5);
    }

    // Every picture the program names in its resources loads.
    void resource_pictures_load()
    {
        // The names are relative to ":/new/prefix1/". Spaces and parentheses are part of the
        // actual resource names.
        const QStringList pictures{
            "ampero1.png", "ampero2.png", "check.png", "color-wheel.png", "delete.png", "diskette.png", "dpv1.png",
            "dpv2.png", "drag.png", "fullscreen.png", "g25.png", "import.png", "logo2.png", "loupe.png",
            "magic-wand.png", "magnifying-glass (1).png", "magnifying-glass.png", "pdf.png", "picture.png", "png.png",
            "potentio1.png", "potentio2.png", "recovery.png", "scatter-plot.png", "settings.png", "start_2.png",
            "stop.png", "switch_mode1.png", "switch_mode2.png", "uncheck.png", "xls-file.png", "zoom.png",
            "figures/capacitor.png", "figures/celloff.png", "figures/cellon.png", "figures/cv.png",
            "figures/cv_scan_rate.png", "figures/eis_freq.png", "figures/eis_parameters.png", "figures/eis_wave.png",
            "figures/logo2.jpg", "figures/quiet_time.png", "figures/rand2.png", "figures/randl.png",
            "figures/randles.png", "figures/randles_warburg.png", "figures/randles_warburg_cpe.png",
            "figures/rc.png", "figures/resistor.png", "figures/rq.png"};
        for (const QString& picture : pictures) {
            const QImage image(":/new/prefix1/" + picture);
            QVERIFY2(!image.isNull(), qPrintable(picture));
            // Each picture must also be at least 32 pixels wide and 32 pixels tall.
            QVERIFY(image.width() >= 32 && image.height() >= 32);
        }
    }
};

QTEST_MAIN(tst_form)
#include "tst_form.moc"
