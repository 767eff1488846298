/*
 * Qt Test suite that builds the main window form once onto a plain QMainWindow and checks the side
 * panel against fixed expectations: class, parent, grid cell, caption, style sheet, locale, combo
 * items, size limits and property values. The `window` and `ui` members hold that one built form,
 * which initTestCase fills before any test reads it. Most tests read that shared form through the
 * ui pointers or by object name through find. The two tests that click or change values build a
 * fresh form of their own. cell_of turns a widget into its grid position, resolving the splitter
 * that pairs caption and input on the switch-mode page, and page_inputs runs once for each row
 * that page_inputs_data adds.
 */
#include <QtTest>
#include <QtWidgets>

#include "ui_mainwindow.h"
#include "app/main_form.h"
#include "common/test_support.h"

// The side panel of the main window form: the technique pages, the
// post-processing box, the run controls, the action buttons and the device row.
// The form is built on a plain QMainWindow, as the main window does first thing.

namespace {

// Style sheets are compared as exact strings, so every space and semicolon here is part of the
// expectation.
const QString input_sheet = "border: 1px solid black; border-radius: 6px;";
// Because the comparison is exact, input_sheet and later_sheet are two different expectations even
// though they differ only by the last character.
const QString later_sheet = input_sheet + " ";  // the pages after CV keep a trailing blank
// The combo boxes add a list popup whose highlighted item reads white on blue.
QString combo_sheet(const QString& own)
{
    // The own sheet is wrapped in a universal selector, so combo_sheet(input_sheet) begins "* {
    // border: 1px solid black; border-radius: 6px; } QComboBox { combobox-popup: 0; }" and then
    // carries the popup selection colours.
    return "* { " + own + " } QComboBox { combobox-popup: 0; } QAbstractItemView { selection-background-color: "
                          "rgb(0, 78, 129); selection-color: white; }";
}
// This is the closing part of every action button's sheet; action_buttons_and_device_row puts the
// icon url, a white background line and, for one button, a gray text line in front of it.
const QString action_tail = "background-color:white; border: 1px solid black; border-radius: 6px;";

// The two range lists differ only in their third item, "20 uA" here and "200 uA" on the
// switch-mode page, so the pages cannot share one list.
const QStringList current_ranges{"50 mA", "2 mA", "20 uA", "100 nA", "10 nA", "1 nA"};
const QStringList switch_ranges{"50 mA", "2 mA", "200 uA", "100 nA", "10 nA", "1 nA"};
// Both the potentiometry gain combo and the switch-mode gain combo use this list.
const QStringList gains{"1x", "8x", "16x", "32x", "64x", "128x"};

// Collects item texts in index order so a whole combo list is checked in one comparison; an empty
// combo yields an empty list.
QStringList items_of(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Where a widget sits in its page's grid: its own cell, or the cell of the
// splitter that pairs it with its caption on the switch-mode page.
struct cell {
    QGridLayout* grid = nullptr;
    int row = -1, column = -1, row_span = 0, column_span = 0;
};

// Searches every grid layout under the placed widget's parent, nested ones included because
// findChildren recurses. It returns the first item that is the widget or a sub-layout holding it;
// when nothing matches it returns the default cell with a null grid and -1 positions, which
// callers test through c.grid.
cell cell_of(QWidget* w)
{
    // On the switch-mode page the grid holds the splitter, not the input, so both the caption and
    // the input resolve to the splitter's cell; that is why those rows expect column 0 for the
    // input as well.
    QWidget* placed = qobject_cast<QSplitter*>(w->parentWidget()) ? w->parentWidget() : w;
    cell c;
    const auto grids = placed->parentWidget()->findChildren<QGridLayout*>();
    for (QGridLayout* grid : grids) {
        for (int i = 0; i < grid->count(); ++i) {
            QLayoutItem* it = grid->itemAt(i);
            // Spacer items have no widget, and for a nested layout the reported position is that
            // of the whole sub-layout.
            const bool here = it->widget() == placed
                              || (it->layout() && it->layout()->indexOf(placed) >= 0);
            if (here) {
                c.grid = grid;
                grid->getItemPosition(i, &c.row, &c.column, &c.row_span, &c.column_span);
                return c;
            }
        }
    }
    return c;
}

using props = QVariantMap;

// Builds the expected QDoubleSpinBox properties under their Qt property names, which page_inputs
// reads back with QObject::property; decimals stays an int and is compared as text, while the four
// doubles are compared fuzzily.
props dbl(int decimals, double min, double max, double step, double value)
{
    return {{"decimals", decimals}, {"minimum", min}, {"maximum", max},
            {"singleStep", step}, {"value", value}};
}

// The QSpinBox counterpart: every value is an int and so is compared as text, for example 41
// against "41", and the step is fixed at 1.
props integer(int min, int max, int value)
{
    return {{"minimum", min}, {"maximum", max}, {"singleStep", 1}, {"value", value}};
}

}  // namespace

// Only the private slots below are run as tests; window and ui are plain members that exist for
// the lifetime of the test object.
class tst_form_side_panel : public QObject {
    Q_OBJECT

    QMainWindow window;
    // Filled by build_main_form in initTestCase; tests reach widgets either through these named
    // pointers or through find.
    Ui_MainWindow ui;

    // Looks a widget up by object name anywhere under window and yields null when there is none or
    // it is not a T, which callers catch with QVERIFY2 naming the widget.
    template <class T = QWidget>
    T* find(const QString& name) { return window.findChild<T*>(name); }

private slots:
    // Qt Test runs this once before the first test function, so every later test sees the form
    // already built.
    void initTestCase()
    {
        // The test uses nothing else of the program library, so without this
        // the linker would drop it and the form's images with it.
        Q_INIT_RESOURCE(resources);
        build_main_form(ui, &window);
    }

    // Qt Test pairs each _data function with the test of the same name and runs that test once per
    // row the data function adds.
    void page_inputs_data();
    void page_inputs();
    void panel_regions_data();
    void panel_regions();
    void page_lines_and_spacers();
    void protocol_selector_names_the_pages_in_order();
    void run_controls_start_as_the_form_leaves_them();
    void action_buttons_and_device_row();
    void post_processing_cell_switch();
    void building_the_form_runs_no_slot();
};

// Each row describes one input: its class, direct parent, grid cell, optional caption, style
// sheet, locale, combo items and expected properties.
void tst_form_side_panel::page_inputs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("caption");       // object name of the row's caption, "" for none
    QTest::addColumn<QString>("caption_text");
    QTest::addColumn<QString>("sheet");         // "-" for widgets that set none
    QTest::addColumn<QString>("locale");        // "en_GB", "en_US" or "inherited"
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<props>("expect");          // property name -> value after setupUi

    // Both the sheet column ("-") and the locale column ("inherited") use a marker value that
    // tells page_inputs to skip the explicit check or to compare against the window instead.
    const QString E = "inherited";
    const QString rich_dc = "<html><head/><body><p>E<span style=\" vertical-align:sub;\">DC</span> (V)</p></body></html>";
    const QString rich_ac = "<html><head/><body><p>AC (V<span style=\" vertical-align:sub;\">RMS</span>)</p></body></html>";
    // The argument order and types must match the addColumn calls exactly, or QFETCH fails; the
    // name doubles as the row tag and the object name.
    auto row = [](const char* n, const char* cls, const char* page, int r, int c, const char* cap,
                  const QString& cap_text, const QString& sheet, const QString& loc,
                  const QStringList& items, const props& p) {
        QTest::newRow(n) << QString(n) << QString(cls) << QString(page) << r << c << QString(cap)
                         << cap_text << sheet << loc << items << p;
    };
    const QString GB = "en_GB", US = "en_US";
    const QString S = input_sheet, L = later_sheet;
    // "enabled" is handled separately by page_inputs: it is checked on the input and on its
    // caption, and it is skipped in the property loop.
    const props off{{"enabled", false}};
    // p is taken by value, so the shared base map is untouched; keys in more replace the ones
    // already in p.
    auto with = [](props p, const props& more) { p.insert(more); return p; };

    // EIS page. The two wait boxes keep the toolkit's range 0 to 99.99, which
    // one decimal rounds up to 100.0.
    row("eis_start_freq", "QDoubleSpinBox", "page", 0, 1, "label_3", "Start Frequency (Hz):", S, GB, {}, dbl(3, 0.001, 5000000, 1, 100000));
    row("eis_end_freq", "QDoubleSpinBox", "page", 2, 1, "label_4", "Final Frequency (Hz):", S, GB, {}, dbl(3, 0.001, 5000000, 1, 10));
    row("eis_n_freq", "QSpinBox", "page", 4, 1, "label_5", "# of Frequencies:", S, GB, {}, integer(1, 5000, 41));
    row("freq_distribution", "QComboBox", "page", 6, 1, "label_44", "Frequency Distribution:", combo_sheet(input_sheet), GB, {"Logarithmic", "Linear", "Custom"}, {{"currentIndex", 0}});
    // The button has no caption and no sheet of its own, so only its cell, locale, enabled state
    // and text are checked.
    row("button_freq_list", "QPushButton", "page", 8, 1, "", "", "-", E, {}, {{"text", "Frequency List"}});
    row("eis_vrms", "QDoubleSpinBox", "page", 10, 1, "label_6", "VAC (mV):", S, GB, {}, dbl(2, 1, 350, 1, 50));
    row("eis_vdc", "QDoubleSpinBox", "page", 12, 1, "label_7", "VDC (mV):", S, GB, {}, dbl(2, -1500, 1500, 1, 0));
    row("eis_ocp_checkbox", "QCheckBox", "page", 13, 1, "", "", "-", E, {}, {{"text", "vs OCP"}, {"checked", true}});
    // Doubles are matched within 1e-12, so the maximum has to be written as 100.0 here; 99.99
    // would fail.
    row("eis_ocp_time", "QDoubleSpinBox", "page", 15, 1, "label_25", "OCP Time (s):", S, GB, {}, dbl(1, 0, 100.0, 1, 3.0));
    // Both index and text are checked; building_the_form_runs_no_slot also relies on index 1 being
    // the starting value.
    row("eis_mode", "QComboBox", "page", 17, 1, "label_27", "Mode:", combo_sheet(input_sheet), GB, {"Precision", "Standard", "Quick", "Fastest"}, {{"currentIndex", 1}, {"currentText", "Standard"}});
    row("eis_quiet_time", "QDoubleSpinBox", "page", 19, 1, "label_8", "Wait Time (s):", S, GB, {}, dbl(1, 0, 100.0, 1, 0));

    // CV page.
    row("cv_init_voltage", "QDoubleSpinBox", "page_2", 0, 1, "label_9", "E start (V)", S, GB, {}, dbl(3, -2, 2, 0.1, -0.6));
    row("cv_neg_voltage", "QDoubleSpinBox", "page_2", 2, 1, "label_10", "E vertex lower (V)", S, GB, {}, dbl(3, -2, 2, 0.1, -0.6));
    row("cv_pos_voltage", "QDoubleSpinBox", "page_2", 4, 1, "label_11", "E vertex upper (V)", S, GB, {}, dbl(3, -2, 2, 0.1, 0.6));
    row("cv_scan_rate", "QDoubleSpinBox", "page_2", 6, 1, "label_12", "Scan Rate (V/s)", S, GB, {}, dbl(3, 0.001, 0.3, 0.01, 0.05));
    row("cv_number_of_scans", "QSpinBox", "page_2", 8, 1, "label_24", "Number of scans", S, GB, {}, integer(1, 250, 1));
    // The single-plot box starts disabled and has no caption, so only the widget's own enabled
    // state is compared.
    row("cv_single_plot", "QCheckBox", "page_2", 9, 1, "", "", "-", E, {}, {{"text", "Single Plot"}, {"checked", false}, {"enabled", false}});
    row("cv_current_range", "QComboBox", "page_2", 11, 1, "label_13", "Current Range", combo_sheet(input_sheet), GB, current_ranges, {{"currentIndex", 0}});
    row("cv_quiet_time", "QSpinBox", "page_2", 13, 1, "label_14", "Wait time (s)", S, GB, {}, integer(0, 1000, 1));
    row("cv_enable_filter", "QCheckBox", "page_2", 15, 1, "", "", "-", E, {}, {{"text", "Enable filter"}, {"checked", true}});

    // DPV page; its current range is the one input of the pages in US English.
    row("dpv_start", "QDoubleSpinBox", "page_3", 0, 1, "label_15", "E start (V)", L, GB, {}, dbl(3, -2, 2, 0.1, -1));
    row("dpv_end", "QDoubleSpinBox", "page_3", 2, 1, "label_21", "E end (V)", L, GB, {}, dbl(3, -2, 2, 0.1, 1));
    row("dpv_step", "QDoubleSpinBox", "page_3", 4, 1, "label_16", "E step (V)", L, GB, {}, dbl(3, 0.001, 2, 0.01, 0.01));
    row("dpv_pulse", "QDoubleSpinBox", "page_3", 6, 1, "label_17", "E pulse (V)", L, GB, {}, dbl(3, -2, 2, 0.01, 0.01));
    row("dpv_pulse_time", "QDoubleSpinBox", "page_3", 8, 1, "label_18", "t pulse (s)", L, GB, {}, dbl(3, 0.001, 10, 0.01, 0.1));
    row("checkBox", "QCheckBox", "page_3", 10, 1, "", "", "-", E, {}, {{"text", "t pulse=t period/2"}, {"checked", false}});
    row("dpv_scan_rate", "QDoubleSpinBox", "page_3", 12, 1, "label_23", "Scan rate (V/s)", L, GB, {}, dbl(3, 0.001, 1, 0.01, 0.05));
    // Besides its locale, this combo's sheet wraps input_sheet without the trailing blank that the
    // other DPV inputs carry.
    row("dpv_current_range", "QComboBox", "page_3", 14, 1, "label_19", "Current Range", combo_sheet(input_sheet), US, current_ranges, {{"currentIndex", 0}});
    row("dpv_quiet_time", "QSpinBox", "page_3", 16, 1, "label_20", "Wait time (s)", L, GB, {}, integer(0, 250, 1));
    // The filter box sits on row 20, below the page's spacer at row 17, column 0.
    row("dpv_enable_filter", "QCheckBox", "page_3", 20, 1, "", "", "-", E, {}, {{"text", "Enable filter"}, {"checked", true}});

    // Amperometry page. 36000.99 fits 3 decimals and stays; the wait box keeps
    // the toolkit range, which 2 decimals leave at 99.99.
    row("ampero_potential", "QDoubleSpinBox", "page_4", 0, 1, "ampero_bias_label", rich_dc, L, GB, {}, dbl(5, -2, 2, 0.001, 0.5));
    row("ampero_duration", "QDoubleSpinBox", "page_4", 2, 1, "label_39", "t run (s)", L, GB, {}, dbl(3, 0.1, 36000.99, 0.1, 10));
    row("ampero_duration_2", "QDoubleSpinBox", "page_4", 4, 1, "label_40", "t interval (s)", L, GB, {}, dbl(3, 0.001, 36000.99, 0.1, 0.1));
    row("ampero_current_range", "QComboBox", "page_4", 6, 1, "label_42", "Current Range", combo_sheet(input_sheet), GB, current_ranges, {{"currentIndex", 0}});
    row("ampero_quiet_time", "QDoubleSpinBox", "page_4", 8, 1, "label_43", "Wait time (s)", L, GB, {}, dbl(2, 0, 99.99, 1, 0));
    // The demo checkbox sits in column 0, while the other checkboxes sit in column 1.
    row("checkBox_3", "QCheckBox", "page_4", 10, 0, "", "", "-", E, {}, {{"text", "Demo mode"}, {"checked", false}});
    // Because the amplitude box is disabled, page_inputs also requires its caption to be disabled.
    row("ampero_demo_amp", "QDoubleSpinBox", "page_4", 11, 1, "ampero_demo_label", "<html><head/><body><p>Amplitude (V)</p></body></html>", L, GB, {}, with(dbl(5, -2, 2, 0.001, 0.5), off));

    // Lock-in, potential mode.
    row("lia_bias", "QDoubleSpinBox", "page_5", 0, 1, "ampero_bias_label_2", "E DC (V)", L, GB, {}, dbl(5, -2, 2, 0.001, 0));
    row("lia_ac", "QDoubleSpinBox", "page_5", 2, 1, "label_65", rich_ac, L, GB, {}, dbl(5, 0.001, 0.1, 0.001, 0.1));
    row("lia_freq", "QDoubleSpinBox", "page_5", 4, 1, "label_70", "Frequency (Hz)", L, GB, {}, dbl(3, 0.001, 500000, 1, 1000));
    row("lia_run", "QDoubleSpinBox", "page_5", 6, 1, "label_69", "t run (s)", L, GB, {}, dbl(3, 0.1, 36000.99, 0.1, 10));
    row("lia_interval", "QDoubleSpinBox", "page_5", 8, 1, "label_68", "t interval (s)", L, GB, {}, dbl(3, 0.001, 36000.99, 0.1, 0.1));
    row("lia_quiet_time", "QDoubleSpinBox", "page_5", 10, 1, "label_66", "Wait time (s)", L, GB, {}, dbl(2, 0, 99.99, 1, 0));

    // Lock-in, current mode: the same rows, every one created disabled; its
    // AC amplitude reaches 0.3.
    row("lia_pot_bias", "QDoubleSpinBox", "page_6", 0, 1, "ampero_bias_label_3", "E DC (V)", L, GB, {}, with(dbl(5, -2, 2, 0.001, 0), off));
    row("lia_pot_ac", "QDoubleSpinBox", "page_6", 2, 1, "label_76", rich_ac, L, GB, {}, with(dbl(5, 0.001, 0.3, 0.001, 0.1), off));
    row("lia_pot_freq", "QDoubleSpinBox", "page_6", 4, 1, "label_72", "Frequency (Hz)", L, GB, {}, with(dbl(3, 0.001, 500000, 1, 1000), off));
    row("lia_pot_run", "QDoubleSpinBox", "page_6", 6, 1, "label_75", "t run (s)", L, GB, {}, with(dbl(3, 0.1, 36000.99, 0.1, 10), off));
    row("lia_pot_interval", "QDoubleSpinBox", "page_6", 8, 1, "label_73", "t interval (s)", L, GB, {}, with(dbl(3, 0.001, 36000.99, 0.1, 0.1), off));
    row("lia_pot_quiet_time", "QDoubleSpinBox", "page_6", 10, 1, "label_71", "Wait time (s)", L, GB, {}, with(dbl(2, 0, 99.99, 1, 0), off));

    // Potentiometry.
    row("pot_duration", "QDoubleSpinBox", "page_7", 0, 1, "ampero_bias_label_4", "Duration (s)", L, GB, {}, dbl(3, 1, 600000, 1, 30));
    row("pot_interval", "QDoubleSpinBox", "page_7", 2, 1, "label_67", "<html><head/><body><p>Sampling Rate (SPS)</p></body></html>", L, GB, {}, dbl(1, 1, 1000, 1, 10));
    // With zero decimals the box shows whole seconds only.
    row("pot_quiet_time", "QDoubleSpinBox", "page_7", 4, 1, "label_74", "Wait time (s)", L, GB, {}, dbl(0, 0, 600, 1, 1));
    row("pot_gain", "QComboBox", "page_7", 6, 1, "label_54", "Gain", combo_sheet(input_sheet), GB, gains, {{"currentIndex", 0}});
    row("pot_average", "QComboBox", "page_7", 8, 1, "label_55", "Average", combo_sheet(input_sheet), GB, {"1", "2", "8", "16"}, {{"currentIndex", 0}});

    // Switch mode: each caption and input pair is a splitter in column 0;
    // the repeat box sets no locale of its own.
    row("switch_initial_mode", "QCheckBox", "page_8", 1, 0, "", "", "-", E, {}, {{"text", "Initial Mode"}, {"checked", false}});
    row("switch_current_bias", "QDoubleSpinBox", "splitter_2", 2, 0, "ampero_bias_label_5", "E DC (V)", L, GB, {}, dbl(5, -2, 2, 0.001, 0));
    row("switch_current_duration", "QDoubleSpinBox", "splitter_3", 3, 0, "label_41", "t run (s)", L, GB, {}, dbl(3, 0.1, 36000.99, 0.1, 10));
    row("switch_current_interval", "QDoubleSpinBox", "splitter_4", 4, 0, "label_77", "t interval (s)", L, GB, {}, dbl(3, 0.001, 36000.99, 0.1, 0.1));
    // This combo uses switch_ranges, whose third item is "200 uA".
    row("switch_current_range", "QComboBox", "splitter_5", 5, 0, "label_45", "Current Range", combo_sheet(input_sheet), GB, switch_ranges, {{"currentIndex", 0}});
    row("switch_potential_duration", "QDoubleSpinBox", "splitter_6", 8, 0, "label_51", "t run (s)", L, GB, {}, dbl(3, 0.1, 36000.99, 0.1, 10));
    row("switch_potential_interval", "QDoubleSpinBox", "splitter_7", 9, 0, "label_79", "t interval (s)", L, GB, {}, dbl(3, 0.001, 36000.99, 0.1, 0.1));
    row("switch_potential_gain", "QComboBox", "splitter_8", 10, 0, "label_46", "Gain", combo_sheet(input_sheet), GB, gains, {{"currentIndex", 0}});
    // The repeat box expects the trailing-blank sheet but an inherited locale.
    row("switch_repeat", "QSpinBox", "splitter_9", 12, 0, "label_80", "Repeat:", L, E, {}, integer(1, 10000, 1));
    row("switch_quiet_time", "QDoubleSpinBox", "splitter_10", 13, 0, "label_78", "Wait time (s)", L, GB, {}, dbl(2, 0, 3600, 1, 0));

    // The post-processing box, outside the stack.
    row("post_bias", "QDoubleSpinBox", "frame", 0, 1, "label_33", "Bias (V):", "-", GB, {}, dbl(3, -2, 2, 0.1, 0));
}

// Each fetched column drives one group of checks; a missing widget or caption stops the row with
// its name in the failure message.
void tst_form_side_panel::page_inputs()
{
    QFETCH(QString, name);
    QFETCH(QString, cls);
    QFETCH(QString, page);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, caption);
    QFETCH(QString, caption_text);
    QFETCH(QString, sheet);
    QFETCH(QString, locale);
    QFETCH(QStringList, items);
    QFETCH(props, expect);

    QWidget* w = find(name);
    QVERIFY2(w, qPrintable(name));
    // The exact class name is compared, so a subclass of the expected class would fail.
    QCOMPARE(QString(w->metaObject()->className()), cls);
    // This is the direct parent: the page itself, the splitter on the switch-mode page, or frame
    // for the post-processing input.
    QCOMPARE(w->parentWidget()->objectName(), page);

    const cell c = cell_of(w);
    QVERIFY(c.grid);
    QCOMPARE(c.row, row);
    QCOMPARE(c.column, column);

    // A caption must sit in the same grid and row as its input, in column 0; for splitter pairs
    // both resolve to the splitter's cell.
    if (!caption.isEmpty()) {
        auto* label = find<QLabel>(caption);
        QVERIFY2(label, qPrintable(caption));
        QCOMPARE(label->text(), caption_text);
        const cell lc = cell_of(label);
        QCOMPARE(lc.grid, c.grid);
        QCOMPARE(lc.row, row);
        QCOMPARE(lc.column, 0);
        // Inside a splitter the caption has to come first and the input second, laid out side by
        // side.
        if (auto* pair = qobject_cast<QSplitter*>(w->parentWidget())) {
            QCOMPARE(pair->orientation(), Qt::Horizontal);
            QCOMPARE(pair->indexOf(label), 0);
            QCOMPARE(pair->indexOf(w), 1);
        }
        // A caption shares the enabled state of its input.
        QCOMPARE(label->isEnabled(), expect.value("enabled", true).toBool());
        // Every caption shares one bold 12-point font and a 180 by 20 size limit.
        QCOMPARE(label->font().family(), QString("CMU Sans Serif"));
        QCOMPARE(label->font().pointSize(), 12);
        QVERIFY(label->font().bold());
        QCOMPARE(label->maximumSize(), QSize(180, 20));
    }

    if (sheet != "-")
        QCOMPARE(w->styleSheet(), sheet);
    // Only spin boxes and combos carry the common font and size limits; checkboxes and push
    // buttons skip this block.
    if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w)) {
        QCOMPARE(w->font().family(), QString("CMU Sans Serif"));
        QCOMPARE(w->minimumHeight(), 25);
        QCOMPARE(w->maximumSize(), QSize(140, page == "page" ? 25 : 20));
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        QCOMPARE(spin->alignment(), Qt::AlignCenter);

    // WA_SetLocale is set only when setLocale was called on the widget itself, so "inherited"
    // means no own locale and the same locale as the window.
    if (locale == "inherited") {
        QVERIFY(!w->testAttribute(Qt::WA_SetLocale));
        QCOMPARE(w->locale(), window.locale());
    } else {
        QVERIFY(w->testAttribute(Qt::WA_SetLocale));
        QCOMPARE(w->locale().name(), locale);
    }

    if (auto* box = qobject_cast<QComboBox*>(w))
        QCOMPARE(items_of(box), items);

    // When the row gives no "enabled" key, the input must be enabled.
    QCOMPARE(w->isEnabled(), expect.value("enabled", true).toBool());
    for (auto it = expect.cbegin(); it != expect.cend(); ++it) {
        if (it.key() == "enabled")
            continue;
        // Looks the property up by name; an invalid QVariant means the widget has no such
        // property, and the row fails naming it.
        const QVariant actual = w->property(it.key().toLatin1());
        QVERIFY2(actual.isValid(), qPrintable(it.key()));
        // Double expectations go through the fuzzy comparison with 1e-12; any other type is
        // compared as text, so true compares as "true" and 3 as "3".
        if (it.value().typeId() == QMetaType::Double) {
            ONDV_COMPARE_FUZZY(actual.toDouble(), it.value().toDouble(), 1e-12);
        } else {
            QCOMPARE(actual.toString(), it.value().toString());
        }
    }
}

// A null rectangle marks widgets whose position comes from a layout; only the absolutely placed
// regions get their geometry checked.
void tst_form_side_panel::panel_regions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");  // null for widgets placed by a layout

    auto row = [](const char* n, const char* cls, const char* parent, QRect g = {}) {
        QTest::newRow(n) << QString(n) << QString(cls) << QString(parent) << g;
    };
    row("frame_4", "QFrame", "centralwidget", {0, 0, 391, 941});
    // The regions stack down the panel: the stack runs from y 210 to 621, frame from 630 to 741,
    // the splitter from 740 to 890, and the device row from 890 to 926, inside frame_4's 941.
    row("protocol_widget", "QStackedWidget", "frame_4", {10, 210, 361, 411});
    row("frame", "QFrame", "frame_4", {10, 630, 361, 111});
    row("widget", "QWidget", "frame_4", {60, 890, 251, 36});
    row("button_start", "QPushButton", "frame_4", {30, 10, 91, 81});
    row("frame_3", "QFrame", "frame_4", {180, 10, 161, 81});
    row("widget1", "QWidget", "frame_4", {10, 110, 361, 91});
    row("splitter", "QSplitter", "frame_4", {50, 740, 271, 150});
    row("progressBar", "QProgressBar", "frame_3");
    row("progress_time", "QLabel", "frame_3");
    row("frame_5", "QFrame", "widget1");
    row("frame_7", "QFrame", "widget1");
    row("frame_8", "QFrame", "widget1");
    row("load_protocol", "QPushButton", "frame_5");
    row("save_protocol", "QPushButton", "frame_7");
    row("button_wizard", "QPushButton", "frame_8");
    row("protocol_box", "QComboBox", "widget1");
    row("label_30", "QLabel", "frame");
    row("frame_9", "QFrame", "frame");
    row("cell_on", "QRadioButton", "frame_9");
    row("cell_off", "QRadioButton", "frame_9");
    row("frame1", "QFrame", "splitter");
    row("frame2", "QFrame", "splitter");
    row("button_backup", "QPushButton", "frame1");
    row("button_import", "QPushButton", "frame1");
    row("button_custom_graph", "QPushButton", "frame1");
    row("button_settings", "QPushButton", "frame1");
    row("button_save_figure", "QPushButton", "frame2");
    row("button_export_pdf", "QPushButton", "frame2");
    row("button_export_excel", "QPushButton", "frame2");
    row("button_export_matlab", "QPushButton", "frame2");
    row("device_list", "QComboBox", "widget");
    row("device_settings", "QPushButton", "widget");
    // Each stack page is added as its own row, tagged with its name.
    const char* pages[] = {"page", "page_2", "page_3", "page_4", "page_5", "page_6", "page_7", "page_8"};
    for (const char* p : pages)
        row(p, "QWidget", "protocol_widget");
}

void tst_form_side_panel::panel_regions()
{
    QFETCH(QString, name);
    QFETCH(QString, cls);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);

    QWidget* w = find(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(QString(w->metaObject()->className()), cls);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    // A default QRect is null, which skips the geometry check for layout-placed widgets.
    if (!geometry.isNull())
        QCOMPARE(w->geometry(), geometry);
    // Only the stack hides its pages other than the current one.
    if (!qobject_cast<QStackedWidget*>(w->parentWidget()))
        QVERIFY(!w->isHidden());
}

// The line names do not follow page order; each entry pairs a name with the grid row it must sit
// on.
void tst_form_side_panel::page_lines_and_spacers()
{
    // Each separator is a sunken horizontal line across both columns of its row.
    const QList<QPair<QString, int>> lines{
        {"line_3", 1}, {"line_4", 3}, {"line_5", 5}, {"line_6", 9}, {"line_7", 11}, {"line_8", 16},
        {"line_9", 18}, {"line_10", 1}, {"line_11", 3}, {"line_12", 5}, {"line_13", 7},
        {"line_14", 10}, {"line_15", 12}, {"line_16", 14}, {"line_17", 1}, {"line_18", 3},
        {"line_19", 5}, {"line_20", 7}, {"line_21", 11}, {"line_22", 13}, {"line_23", 15},
        {"line_43", 19}, {"line_24", 1}, {"line_25", 3}, {"line_26", 5}, {"line_27", 7},
        {"line_28", 9}, {"line_29", 1}, {"line_30", 3}, {"line_31", 5}, {"line_32", 7},
        {"line_33", 9}, {"line_34", 1}, {"line_35", 3}, {"line_36", 5}, {"line_37", 7},
        {"line_38", 9}, {"line_39", 1}, {"line_40", 3}, {"line_41", 5}, {"line_42", 7},
        {"line", 6}, {"line_2", 11}};
    for (const auto& [name, row] : lines) {
        auto* line = find<QFrame>(name);
        QVERIFY2(line, qPrintable(name));
        QCOMPARE(line->frameShape(), QFrame::HLine);
        QCOMPARE(line->frameShadow(), QFrame::Sunken);
        // Lines are direct grid items, so cell_of finds them without the splitter step.
        const cell c = cell_of(line);
        QVERIFY2(c.grid, qPrintable(name));
        QCOMPARE(c.row, row);
        QCOMPARE(c.column, 0);
        // A span of 2 makes the line cross both the caption and the input column.
        QCOMPARE(c.column_span, 2);
    }

    // The free height of six pages goes to one expanding spacer each.
    struct spacer_at { QWidget* page; int row, column, height; };
    // The pages with more free height carry taller spacers, for example 172 on page_6 and 262 on
    // page_7.
    const QList<spacer_at> spacers{{ui.page_2, 18, 1, 40}, {ui.page_3, 17, 0, 40},
                                   {ui.page_4, 13, 1, 40}, {ui.page_5, 11, 1, 40},
                                   {ui.page_6, 11, 1, 172}, {ui.page_7, 9, 1, 262}};
    for (const auto& [page, row, column, height] : spacers) {
        auto* grid = qobject_cast<QGridLayout*>(page->layout());
        QVERIFY(grid);
        // itemAtPosition yields null for an empty cell, and spacerItem is null when the cell holds
        // a widget, so both failures are caught here.
        QLayoutItem* it = grid->itemAtPosition(row, column);
        QVERIFY2(it && it->spacerItem(), qPrintable(page->objectName()));
        // The spacer keeps the 20-wide size it was given, with the listed height.
        QCOMPARE(it->spacerItem()->sizeHint(), QSize(20, height));
        QVERIFY(it->spacerItem()->expandingDirections() & Qt::Vertical);
    }
}

void tst_form_side_panel::protocol_selector_names_the_pages_in_order()
{
    const QStringList techniques{"Electrochemical Impedance Spectroscopy", "Cyclic Voltammetry",
                                 "Differential Pulse Voltammetry", "Amperometry",
                                 "LIA (Potential Mode)", "LIA (Current Mode)", "Potentiometry",
                                 "Switch Mode"};
    const QStringList pages{"page", "page_2", "page_3", "page_4",
                            "page_5", "page_6", "page_7", "page_8"};
    QCOMPARE(items_of(ui.protocol_box), techniques);
    // With equal lengths, selector index i names stack page i.
    QCOMPARE(ui.protocol_widget->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(ui.protocol_widget->widget(i)->objectName(), pages.at(i));
    // Both the selector and the stack start on the first technique.
    QCOMPARE(ui.protocol_box->currentIndex(), 0);
    QCOMPARE(ui.protocol_widget->currentIndex(), 0);
    QCOMPARE(ui.protocol_box->font().pointSize(), 12);
    QVERIFY(ui.protocol_box->font().bold());

    // Every caption and input of the current-mode lock-in page is disabled.
    const auto children = ui.page_6->findChildren<QWidget*>();
    for (QWidget* w : children) {
        // Only labels and spin boxes are checked; other widget types on the page are not.
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractSpinBox*>(w))
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    }
}

void tst_form_side_panel::run_controls_start_as_the_form_leaves_them()
{
    QVERIFY(ui.button_start->isEnabled());
    QVERIFY(ui.button_start->isCheckable());
    QVERIFY(!ui.button_start->isChecked());
    // The start button is built with neither text nor icon.
    QVERIFY(ui.button_start->text().isEmpty());
    QVERIFY(ui.button_start->icon().isNull());
    QCOMPARE(ui.button_start->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    QCOMPARE(ui.progressBar->minimum(), 0);
    QCOMPARE(ui.progressBar->maximum(), 100);
    // The bar is checked at the value the form gives it, so any change to the form's starting
    // value shows up here.
    QCOMPARE(ui.progressBar->value(), 24);
    QCOMPARE(ui.progressBar->minimumSize(), QSize(151, 21));
    QCOMPARE(ui.progressBar->maximumSize(), QSize(151, 21));
    QCOMPARE(ui.progressBar->locale().name(), QString("en_GB"));
    QCOMPARE(ui.progress_time->text(), QString("-00:01:23"));
    QCOMPARE(ui.progress_time->locale().name(), QString("en_GB"));
    QCOMPARE(ui.progress_time->alignment(), Qt::AlignCenter);

    // The captions break over two lines with an embedded newline.
    const QList<QPair<QLabel*, QString>> captions{{ui.label, "Load\nProtocol"},
                                                  {ui.label_26, "Save\nProtocol"},
                                                  {ui.label_28, "Experiment\nWizard"}};
    for (const auto& [label, text] : captions) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->font().pointSize(), 10);
        QVERIFY(!label->font().bold());
    }
    // The load button sits in grid column 2, while the other two sit in column 1.
    const QList<QPair<QPushButton*, int>> buttons{
        {ui.load_protocol, 2}, {ui.save_protocol, 1}, {ui.button_wizard, 1}};
    for (const auto& [button, column] : buttons) {
        auto* grid = qobject_cast<QGridLayout*>(button->parentWidget()->layout());
        QVERIFY(grid);
        int r, c, rs, cs;
        // The column comes from the button's index in its parent's grid layout.
        grid->getItemPosition(grid->indexOf(button), &r, &c, &rs, &cs);
        QCOMPARE(c, column);
        QVERIFY(!button->isCheckable());
        QVERIFY(button->toolTip().isEmpty());
        QCOMPARE(button->iconSize(), QSize(25, 25));
        QVERIFY(!button->icon().isNull());
    }
}

void tst_form_side_panel::action_buttons_and_device_row()
{
    // Each entry pairs a button with its background url and its square icon size.
    struct button { QPushButton* b; QString url; int icon; };
    const QString xls = "background:url(:/new/prefix1/xls-file.png);";
    const QString imp = "background:url(:/new/prefix1/import.png);";
    // The import and save-figure buttons use the import image; the others use the spreadsheet
    // image.
    const QList<button> buttons{{ui.button_backup, xls, 40},       {ui.button_import, imp, 45},
                                {ui.button_custom_graph, xls, 50}, {ui.button_settings, xls, 40},
                                {ui.button_save_figure, imp, 45},  {ui.button_export_pdf, xls, 45},
                                {ui.button_export_excel, xls, 45}, {ui.button_export_matlab, xls, 40}};
    for (const auto& [b, url, icon] : buttons) {
        QCOMPARE(b->iconSize(), QSize(icon, icon));
        QCOMPARE(b->minimumSize(), QSize(57, 53));
        QCOMPARE(b->maximumWidth(), 57);
        // The settings button alone keeps no height limit, so its maximum height is
        // QWIDGETSIZE_MAX.
        QCOMPARE(b->maximumHeight(), b == ui.button_settings ? QWIDGETSIZE_MAX : 53);
        const QString gray = b == ui.button_export_matlab ? "color: gray;\n" : "";
        // For button_backup the expected sheet is the xls url line, then
        // "background-color:rgb(255, 255, 255);", then action_tail; button_export_matlab adds
        // "color: gray;" before the tail.
        QCOMPARE(b->styleSheet(), url + "\nbackground-color:rgb(255, 255, 255);\n" + gray + action_tail);
        // The .MAT button is the only one without an icon and shows text instead.
        QCOMPARE(b->icon().isNull(), b == ui.button_export_matlab);
    }
    QCOMPARE(ui.button_export_matlab->text(), QString(".MAT"));
    QCOMPARE(ui.button_export_matlab->font().family(), QString("CMU Serif"));
    QVERIFY(!ui.button_export_matlab->isEnabled());
    // The vertical splitter stacks frame1 above frame2.
    QCOMPARE(ui.splitter->orientation(), Qt::Vertical);

    // The device combo starts with exactly one item, which is also the current text.
    QCOMPARE(items_of(ui.device_list), QStringList{"No device connected"});
    QCOMPARE(ui.device_list->currentText(), QString("No device connected"));
    QCOMPARE(ui.device_list->minimumSize(), QSize(162, 31));
    // The height limit is 99999, not QWIDGETSIZE_MAX.
    QCOMPARE(ui.device_list->maximumSize(), QSize(200, 99999));
    QCOMPARE(ui.device_list->font().pointSize(), 15);
    QCOMPARE(ui.device_settings->maximumWidth(), 57);
    QCOMPARE(ui.device_settings->iconSize(), QSize(20, 20));
    QVERIFY(ui.device_settings->text().isEmpty());
}

void tst_form_side_panel::post_processing_cell_switch()
{
    QCOMPARE(ui.label_30->text(), QString("Post-processing"));
    QCOMPARE(ui.label_32->text(), QString("Cell:"));
    QCOMPARE(ui.cell_on->text(), QString("ON"));
    QCOMPARE(ui.cell_off->text(), QString("OFF"));

    // A fresh form is built so that clicking the radio buttons leaves the shared form as built for
    // the other tests.
    QMainWindow other;
    Ui_MainWindow fresh;
    build_main_form(fresh, &other);
    // OFF starts checked.
    QVERIFY(fresh.cell_off->isChecked());
    QVERIFY(!fresh.cell_on->isChecked());
    // The two radio buttons share frame_9 as parent and are auto-exclusive, so checking one
    // unchecks the other.
    fresh.cell_on->setChecked(true);
    QVERIFY(!fresh.cell_off->isChecked());
    fresh.cell_off->setChecked(true);
    QVERIFY(!fresh.cell_on->isChecked());
}

// A window with a few of the slots the main window binds by name; building the
// form on it must run none of them, yet bind each exactly once.
class counting_window : public QMainWindow {
    Q_OBJECT
public:
    // Each counter records how often its matching slot ran.
    int protocol_box_changes = 0, protocol_widget_changes = 0, eis_mode_changes = 0,
        cell_off_toggles = 0, scans_changes = 0;

public slots:
    // Each slot name pairs a form object name with one of its signals, and the parameter types
    // match that signal, as name-based binding requires.
    void on_protocol_box_currentIndexChanged(int) { ++protocol_box_changes; }
    void on_protocol_widget_currentChanged(int) { ++protocol_widget_changes; }
    void on_eis_mode_currentIndexChanged(int) { ++eis_mode_changes; }
    // Checking cell_on unchecks cell_off, which emits one toggled(false) on cell_off.
    void on_cell_off_toggled(bool) { ++cell_off_toggles; }
    void on_cv_number_of_scans_valueChanged(int) { ++scans_changes; }
};

// Zero counts after building show that no bound slot ran while the form set its starting values.
void tst_form_side_panel::building_the_form_runs_no_slot()
{
    counting_window w;
    Ui_MainWindow form;
    // The form is built onto the counting window so the slots can be bound by name.
    build_main_form(form, &w);
    QCOMPARE(w.protocol_box_changes, 0);
    QCOMPARE(w.protocol_widget_changes, 0);
    QCOMPARE(w.eis_mode_changes, 0);
    QCOMPARE(w.cell_off_toggles, 0);
    QCOMPARE(w.scans_changes, 0);
    QCOMPARE(form.protocol_box->currentIndex(), 0);
    QCOMPARE(form.protocol_widget->currentIndex(), 0);
    QCOMPARE(form.eis_mode->currentIndex(), 1);

    // Each change moves away from the starting value and emits once, for example the scan count
    // from 1 to 2; a count of exactly 1 then shows each slot was bound once, since a double
    // binding would give 2.
    form.protocol_box->setCurrentIndex(3);
    form.eis_mode->setCurrentIndex(2);
    form.cell_on->setChecked(true);
    form.cv_number_of_scans->setValue(2);
    QCOMPARE(w.protocol_box_changes, 1);
    QCOMPARE(w.eis_mode_changes, 1);
    QCOMPARE(w.cell_off_toggles, 1);
    QCOMPARE(w.scans_changes, 1);
    // The form itself does not tie the selector to the stack.
    QCOMPARE(form.protocol_widget->currentIndex(), 0);
    // The stack never changed, so its slot never ran.
    QCOMPARE(w.protocol_widget_changes, 0);
}

// Creates the application object and runs the private slots in declaration order; the moc include
// is needed because both Q_OBJECT classes are defined in this file.
QTEST_MAIN(tst_form_side_panel)
#include "tst_form_side_panel.moc"
