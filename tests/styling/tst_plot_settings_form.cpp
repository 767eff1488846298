/*
 * Checks the plot_settings dialog as constructed, with no record applied: window size and title,
 * the four tabs, the buttons and preset box, and each value widget's class, range, start value and
 * enabled state. init builds a new dialog before each test function and cleanup deletes it, so no
 * test sees another's changes; widgets are reached only through findChild by object name. The
 * data-driven value_widgets test reads Qt properties by name and compares them as strings, and
 * further tests cover item texts, per-item fonts and label fonts across the whole dialog.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include "common/test_main.h"
#include "styling/plot_settings.h"

// The plot settings window as it stands after construction, before any record
// reaches it: window, tabs, buttons, the preset box, and every value widget
// with its range, start value and enabled state.

class tst_plot_settings_form : public QObject {
    Q_OBJECT

    plot_settings* dialog = nullptr;

    // Returns nullptr when no child of type T has that object name, so tests that dereference the
    // result rely on the name existing.
    template <typename T>
    T* child(const QString& name)
    {
        return dialog->findChild<T*>(name);
    }

private slots:
    // Qt calls init before and cleanup after every test function, and again for each data row, so
    // each run gets a new dialog.
    void init() { dialog = new plot_settings; }
    void cleanup()
    {
        delete dialog;
        dialog = nullptr;
    }

    void window()
    {
        QCOMPARE(dialog->objectName(), QStringLiteral("plot_settings"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Figure Settings"));
        // The dialog can widen from 469 to 514 but its height is fixed at 473.
        QCOMPARE(dialog->size(), QSize(469, 473));
        QCOMPARE(dialog->minimumSize(), QSize(469, 473));
        QCOMPARE(dialog->maximumSize(), QSize(514, 473));
        QVERIFY(dialog->isWindow());
        // No parent and not shown: the tests read its state without displaying it.
        QVERIFY(!dialog->parent());
        QVERIFY(!dialog->isVisible());
    }

    void tabs()
    {
        auto* tabs = child<QTabWidget>("tabWidget");
        QVERIFY(tabs);
        QCOMPARE(tabs->geometry(), QRect(10, 10, 321, 421));
        QCOMPARE(tabs->count(), 4);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Legend"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("x-Axis"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("y-Axis"));
        QCOMPARE(tabs->tabText(3), QStringLiteral("Markers"));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->font().family(), QStringLiteral("CMU Sans Serif"));
        QCOMPARE(tabs->font().pointSize(), 13);
        QVERIFY(!tabs->font().bold());
        QCOMPARE(tabs->locale().language(), QLocale::English);
        QCOMPARE(tabs->locale().territory(), QLocale::UnitedStates);
        QCOMPARE(tabs->styleSheet(),
                 QStringLiteral("QTabBar::tab::selected, QTabBar::tab::hover {\nbackground-color: rgba(0, 78, "
                                "129,80);\n color: rgb(255, 255, 255);\n}\n"));
        // The pages take the locale over, so decimal values show a point.
        QCOMPARE(child<QDoubleSpinBox>("marker_size")->locale().decimalPoint(), QStringLiteral("."));
    }

    void buttons_and_presets()
    {
        QCOMPARE(child<QPushButton>("button_ok")->text(), QStringLiteral("OK"));
        QCOMPARE(child<QPushButton>("pushButton_2")->text(), QStringLiteral("Cancel"));
        QCOMPARE(child<QPushButton>("button_apply")->text(), QStringLiteral("Apply"));
        // Apply starts disabled while OK is enabled.
        QVERIFY(!child<QPushButton>("button_apply")->isEnabled());
        QVERIFY(child<QPushButton>("button_ok")->isEnabled());
        QCOMPARE(child<QPushButton>("save")->text(), QStringLiteral("Save "));
        QCOMPARE(child<QPushButton>("load")->text(), QStringLiteral("Load"));
        QVERIFY(child<QPushButton>("save")->isEnabled());
        QVERIFY(child<QPushButton>("load")->isEnabled());
        auto* presets = child<QComboBox>("comboBox");
        QCOMPARE(presets->count(), 3);
        QCOMPARE(presets->itemText(0), QStringLiteral("Default-No grid"));
        QCOMPARE(presets->itemText(1), QStringLiteral("Default-Grid"));
        QCOMPARE(presets->itemText(2), QStringLiteral("Custom (Unsaved)"));
        // The second preset is selected at start.
        QCOMPARE(presets->currentText(), QStringLiteral("Default-Grid"));
        QCOMPARE(child<QFrame>("frame_2")->geometry(), QRect(324, 20, 141, 111));
    }

    void value_widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QVariantMap>("props");
        // Each lambda builds the property map one widget kind must match; enabled defaults to
        // true.
        const auto spin = [](int lo, int hi, int value, bool enabled = true) {
            return QVariantMap{{"minimum", lo}, {"maximum", hi}, {"value", value}, {"enabled", enabled}};
        };
        // dspin takes decimals first; dspin(1, 0, 100, 0.5, 5.0) is a one-decimal box from 0 to
        // 100 in steps of 0.5 starting at 5.
        const auto dspin = [](int decimals, double lo, double hi, double step, double value, bool enabled = true) {
            return QVariantMap{{"decimals", decimals}, {"minimum", lo}, {"maximum", hi},
                               {"singleStep", step},   {"value", value}, {"enabled", enabled}};
        };
        // Every check box listed through check() starts ticked.
        const auto check = [](bool enabled = true) { return QVariantMap{{"checked", true}, {"enabled", enabled}}; };

        QTest::newRow("legend_visible_checkbox") << "legend_visible_checkbox" << "QCheckBox" << check();
        // Custom starts selected and Marker does not.
        QTest::newRow("radioButton") << "radioButton" << "QRadioButton" << QVariantMap{{"checked", false}, {"text", "Marker"}};
        QTest::newRow("radioButton_2") << "radioButton_2" << "QRadioButton" << QVariantMap{{"checked", true}, {"text", "Custom"}};
        QTest::newRow("legend_text_color") << "legend_text_color" << "QPushButton" << QVariantMap{{"text", ""}, {"enabled", true}};
        QTest::newRow("legend_font_combobox") << "legend_font_combobox" << "QFontComboBox" << QVariantMap{{"editable", false}};
        QTest::newRow("legend_size") << "legend_size" << "QSpinBox" << spin(1, 99, 13);
        QTest::newRow("legend_font_style") << "legend_font_style" << "QComboBox" << QVariantMap{{"currentIndex", 0}, {"count", 4}};
        QTest::newRow("legend_border_size") << "legend_border_size" << "QSpinBox" << spin(0, 99, 1);
        QTest::newRow("legend_border_color") << "legend_border_color" << "QPushButton" << QVariantMap{{"text", ""}};
        QTest::newRow("legend_line_visible") << "legend_line_visible" << "QCheckBox" << check();
        QTest::newRow("legend_icon") << "legend_icon" << "QCheckBox" << check();
        // Icon width and height start disabled even though the icon check box is ticked.
        QTest::newRow("legend_icon_width") << "legend_icon_width" << "QSpinBox" << spin(0, 200, 0, false);
        QTest::newRow("legend_icon_height") << "legend_icon_height" << "QSpinBox" << spin(0, 200, 18, false);

        // One list builds both axis tabs; names differ only by prefix (xaxis_ and x2_ against
        // yaxis_ and y2_), and each tab yields 32 rows.
        for (const QString& a : {QStringLiteral("x"), QStringLiteral("y")}) {
            const bool on = a == "x";  // the y tab starts greyed
            const QString ax = a + "axis_", a2 = a + "2_";
            const QString sync = on ? "apply_to_y_axis" : "same_with_xaxis";
            // The sync box is listed enabled on both tabs, even the greyed y tab.
            QTest::addRow("%s", qPrintable(sync)) << sync << "QCheckBox" << check(true);
            QTest::addRow("%s", qPrintable(ax + "visible")) << ax + "visible" << "QCheckBox" << check(on);
            QTest::addRow("%s", qPrintable(ax + "font")) << ax + "font" << "QFontComboBox" << QVariantMap{{"editable", false}, {"enabled", on}};
            QTest::addRow("%s", qPrintable(ax + "size")) << ax + "size" << "QSpinBox" << spin(0, 99, 0, on);
            QTest::addRow("%s", qPrintable(ax + "style")) << ax + "style" << "QComboBox" << QVariantMap{{"currentIndex", 0}, {"count", 4}, {"enabled", on}};
            // Five double boxes per axis with no decimals, range 0-100, step 1, start 0.
            for (const QString& d : {ax + "border_size", ax + "baseline_size", a2 + "baseline_size", a2 + "tick_size", a2 + "tick_width"})
                QTest::addRow("%s", qPrintable(d)) << d << "QDoubleSpinBox" << dspin(0, 0, 100, 1, 0, on);
            for (const QString& c : {ax + "border_color", ax + "text_color", ax + "baseline_color", a2 + "baseline_color"})
                QTest::addRow("%s", qPrintable(c)) << c << "QPushButton" << QVariantMap{{"text", ""}, {"enabled", on}};
            for (const QString& c : {ax + "baseline", ax + "tick", ax + "subtick", a2 + "baseline", a2 + "tick", a2 + "subtick",
                                     ax + "grid_visible", ax + "subgrid_visible"})
                QTest::addRow("%s", qPrintable(c)) << c << "QCheckBox" << check(on);
            // Ten integer boxes per axis, range 0-99, start 0.
            for (const QString& s : {ax + "tick_size", ax + "tick_width", ax + "subtick_size", ax + "subtick_width",
                                     a2 + "subtick_size", a2 + "subtick_width", ax + "grid_size", ax + "grid_opacity",
                                     ax + "subgrid_size", ax + "subgrid_opacity"})
                QTest::addRow("%s", qPrintable(s)) << s << "QSpinBox" << spin(0, 99, 0, on);
        }

        QTest::newRow("marker_size") << "marker_size" << "QDoubleSpinBox" << dspin(1, 0, 100, 0.5, 5.0);
        QTest::newRow("marker_style") << "marker_style" << "QComboBox" << QVariantMap{{"currentIndex", 0}, {"count", 10}};
        QTest::newRow("marker_fill") << "marker_fill" << "QCheckBox" << QVariantMap{{"checked", true}, {"styleSheet", ""}};
        QTest::newRow("marker_line_style") << "marker_line_style" << "QComboBox" << QVariantMap{{"currentIndex", 0}, {"count", 6}};
        // The line size box starts at its minimum of 1, unlike the axis double boxes, which start
        // at 0.
        QTest::newRow("marker_line_size") << "marker_line_size" << "QDoubleSpinBox" << dspin(0, 1, 100, 1, 1);
    }
    void value_widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, cls);
        QFETCH(QVariantMap, props);
        QWidget* w = child<QWidget>(name);
        QVERIFY2(w, qPrintable(name));
        // className gives the exact class, so a subclass of the expected widget would fail this
        // check.
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), cls);
        for (auto it = props.cbegin(); it != props.cend(); ++it) {
            // property returns an invalid QVariant for an unknown name, so a misspelt key fails
            // the check below instead of passing unnoticed.
            const QVariant actual = w->property(it.key().toLatin1());
            QVERIFY2(actual.isValid(), qPrintable(it.key()));
            // Comparing as strings lets int, double and bool expectations share one map; a double
            // 5.0 and an int 5 both read as "5".
            QCOMPARE(actual.toString(), it.value().toString());
        }
        // marker_fill is left out: its row expects an empty style sheet, and its size is checked
        // on its own.
        if (auto* box = qobject_cast<QCheckBox*>(w); box && name != "marker_fill") {
            QVERIFY(box->text().isEmpty());
            QCOMPARE(box->styleSheet(), QStringLiteral("QCheckBox::indicator {\n     width: 40px;\n     height: 40px;\n}"));
        }
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
            QCOMPARE(spin->alignment(), Qt::AlignCenter);
        // Push buttons in the table have empty text; this checks each still carries an icon.
        if (cls == "QPushButton")
            QVERIFY(!qobject_cast<QPushButton*>(w)->icon().isNull());
    }

    void legend_font_starts_at_arial()
    {
        const QFont f = child<QFontComboBox>("legend_font_combobox")->currentFont();
        // Where Arial is not installed the chooser shows its nearest family.
        if (QFontDatabase::hasFamily(QStringLiteral("Arial")))
            QCOMPARE(f.family(), QStringLiteral("Arial"));
    }

    void marker_fill_fixed_size() { QCOMPARE(child<QCheckBox>("marker_fill")->size(), QSize(53, 21)); }

    void marker_and_line_items()
    {
        const QStringList shapes = {"None", "x", "+", QString(QChar(0x25CB)), QString(QChar(0x25CF)),
                                    QString(QChar(0x25A1)), QString(QChar(0x25C7)), "*", QString(QChar(0x25B3)),
                                    QString(QChar(0x25BD))};
        const QStringList lines = {"None", "Solid", "Dash", "Dot", "Dash Dot", "Dash Dot Dot"};
        auto* shape = child<QComboBox>("marker_style");
        auto* line = child<QComboBox>("marker_line_style");
        for (int i = 0; i < shapes.size(); ++i)
            QCOMPARE(shape->itemText(i), shapes[i]);
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(line->itemText(i), lines[i]);
        for (QComboBox* box : {shape, line}) {
            QCOMPARE(box->font().pointSize(), 9);
            QCOMPARE(box->font().family(), QStringLiteral("CMU Sans Serif"));
        }
        // Text follows the decimals: the marker size box has one decimal and shows 5.0, the line
        // size box has none and shows 3.
        QCOMPARE(child<QDoubleSpinBox>("marker_size")->textFromValue(5.0), QStringLiteral("5.0"));
        QCOMPARE(child<QDoubleSpinBox>("marker_line_size")->textFromValue(3.0), QStringLiteral("3"));
    }

    void style_items_show_their_style_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("legend") << "legend_font_style";
        QTest::newRow("x") << "xaxis_style";
        QTest::newRow("y") << "yaxis_style";
    }
    void style_items_show_their_style()
    {
        QFETCH(QString, box);
        auto* combo = child<QComboBox>(box);
        const QStringList texts = {"Normal", "Italic", "Bold", "Bold Italic"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(combo->itemText(i), texts[i]);
            // Each item carries its own font under Qt::FontRole, so the list shows the style it
            // names.
            const QFont f = combo->itemData(i, Qt::FontRole).value<QFont>();
            QCOMPARE(f.family(), QStringLiteral("CMU Sans Serif"));
            QCOMPARE(f.pointSize(), 17);
            // Odd indexes are italic and indexes 2 and 3 bold, matching Normal, Italic, Bold, Bold
            // Italic.
            QCOMPARE(f.italic(), i % 2 == 1);
            QCOMPARE(f.weight(), i >= 2 ? QFont::Bold : QFont::Normal);
        }
        // The box's own font differs from its items: 17 points for the legend box, 9 for the axis
        // boxes.
        QCOMPARE(combo->font().pointSize(), box == "legend_font_style" ? 17 : 9);
    }

    void axis_labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        // Of the y-tab labels listed, only the sync label starts enabled, like the sync check box.
        QTest::newRow("y sync label") << "label_123" << "Sync with x-axis" << true;
        QTest::newRow("y visible") << "label_124" << "Visible" << false;
        QTest::newRow("y font") << "label_23" << "Font" << false;
        QTest::newRow("y text size") << "label_125" << "Text Size" << false;
        QTest::newRow("y opposite ticks") << "label_142" << "Tick" << false;
        QTest::newRow("y last opacity") << "label_153" << "Opacity" << false;
    }
    void axis_labels()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        auto* label = child<QLabel>(name);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->isEnabled(), enabled);
        QCOMPARE(label->alignment(), Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    }

    void x_tab_labels_read_as_the_y_tab_but_for_two()
    {
        QWidget* x_tab = child<QTabWidget>("tabWidget")->widget(1);
        QWidget* y_tab = child<QTabWidget>("tabWidget")->widget(2);
        QStringList x_texts, y_texts;
        // findChildren searches recursively, so labels anywhere on each page count.
        for (QLabel* l : x_tab->findChildren<QLabel*>())
            x_texts << l->text();
        for (QLabel* l : y_tab->findChildren<QLabel*>())
            y_texts << l->text();
        QCOMPARE(x_texts.size(), 32);
        QCOMPARE(y_texts.size(), 32);
        // The two sync labels differ in capitals: "y-Axis" on the x tab and "x-axis" on the y tab.
        QVERIFY(x_texts.contains("Sync with y-Axis"));
        QVERIFY(y_texts.contains("Sync with x-axis"));
        // Where the x tab shows "Ticks" twice, the y tab has one "Ticks" and one "Tick".
        QCOMPARE(x_texts.count("Ticks"), 2);
        QCOMPARE(y_texts.count("Ticks"), 1);
        QCOMPARE(y_texts.count("Tick"), 1);
    }

    void section_heads()
    {
        // Every label in the dialog, on all tabs, is checked: section heads are 15 points bold,
        // all others 13 points plain.
        for (QLabel* l : dialog->findChildren<QLabel*>()) {
            static const QStringList heads = {"Visible", "Icon", "Axis Line", "Axis Line-2", "Grid", "SubGrid"};
            const bool head = heads.contains(l->text());
            QCOMPARE(l->font().pointSize(), head ? 15 : 13);
            QCOMPARE(l->font().bold(), head);
        }
    }
};

ONDV_TEST_MAIN(tst_plot_settings_form)
#include "tst_plot_settings_form.moc"
