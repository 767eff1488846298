/*
 * Drives the plot_settings dialog through its named child widgets, with a QSignalSpy on
 * plot_settings_signal to see what reaches the plots and ondv_test::dialog_script to answer the
 * colour and file questions in order. init builds a fresh dialog and spy for every test and
 * cleanup deletes them; most tests first call settle so Apply starts disabled and the spy is
 * empty. Records are compared as the value lines that plot_settings_file::format_lines produces,
 * so a mismatch names the differing value. File tests write into QTemporaryDir folders and read
 * the lines back; the remembered load folder is a global that survives from test to test.
 */
#include <QtTest>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "common/plot_records.h"
#include "common/test_main.h"
#include "common/test_support.h"
#include "styling/plot_settings.h"
#include "styling/plot_settings_file.h"

// The plot settings dialog at work: taking over a record and sending it back,
// Apply and OK, presets, the y tab following the x tab, the x-tab interlocks,
// the legend icon size, colour picks, and saving and loading files.

namespace psf = plot_settings_file;

namespace {

// format_lines and write_file both need a time; a constant keeps the line lists and the written
// files the same from run to run.
const QDateTime fixed_time(QDate(2026, 1, 2), QTime(3, 4, 5));

// mid(3) drops the two title lines and the date line, so value n sits at index n-1; value 17, for
// example, is values[16], which is how colour_buttons indexes with value - 1.
QStringList values_of(const plot_info& r) { return psf::format_lines(r, fixed_time).mid(3); }

// Installed families, so font choosers can show what a record names. Names
// that fontconfig resolves to another family ("Serif" to "DejaVu Serif" on a
// plain Debian) are aliases, which a chooser shows under the real name.
QStringList installed_families()
{
    // A family is kept only when QFontInfo resolves it to exactly the same name.
    QStringList fams;
    for (const QString& f : QFontDatabase::families())
        if (QFontInfo(QFont(f)).family() == f)
            fams.append(f);
    return fams;
}

// A record the widgets can show exactly: values inside their ranges, x flags
// that agree with the x-tab interlocks, installed font families.
plot_info showable_record()
{
    // value(1, value(0)) falls back to the first family when only one is installed, so the second
    // font then repeats the first.
    const QStringList fams = installed_families();
    plot_info r = ondv_test::distinct_plot_record(QFont(fams.value(0)), QFont(fams.value(1, fams.value(0))),
                                                  QFont(fams.value(0)));
    // The x flags as the x-tab interlocks leave them, and values the boxes
    // hold exactly.
    r.x_shown = true;
    r.x_ticks = true;
    r.x_subticks = true;
    r.x_tick_label_size = 12;
    // The y tab has no interlocks.
    r.y_title_style = 2;
    r.y_tick_label_size = 7;
    r.y_grid = false;
    return r;
}

// Returns an empty list when the file cannot be opened, so a following size check fails instead of
// indexing into nothing.
QStringList read_lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // A file that ends in '\n' splits into a final empty element; dropping it makes the count
    // equal the written lines, 82 in the save tests.
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace

// Every slot runs on the dialog and spy that init creates; the helpers read widgets by objectName,
// so a renamed widget in the form breaks these tests.
class tst_plot_settings : public QObject {
    Q_OBJECT

    plot_settings* dialog = nullptr;
    // Records each plot_settings_signal emission; argument 0 of each entry is the plot_info that
    // was sent.
    QSignalSpy* sent = nullptr;

    template <typename T>
    T* w(const char* name)
    {
        // Looks the child up by objectName under the dialog under test.
        return ondv_test::child<T>(dialog, name);
    }
    QPushButton* apply() { return w<QPushButton>("button_apply"); }
    // The preset box's indices, as choosing_presets uses them: 0 Default-No grid, 1 Default-Grid,
    // 2 Custom (Unsaved).
    QComboBox* presets() { return w<QComboBox>("comboBox"); }
    // The y-tab sync box; the x tab's "apply_to_y_axis" moves together with it, as the sync tests
    // show.
    QCheckBox* sync() { return w<QCheckBox>("same_with_xaxis"); }

    // Reads the latest emission, so it may only be called after at least one send; last() on an
    // empty list is undefined.
    plot_info last_sent() const { return sent->last().at(0).value<plot_info>(); }

    // Shows a record in the widgets, then applies it so Apply starts disabled.
    void settle(const plot_info& r)
    {
        // Handed quietly (false), so only the following Apply sends; clear() then drops that one
        // emission so each test counts from zero.
        dialog->plot_settings_slot(r, false);
        dialog->on_button_apply_clicked();
        sent->clear();
    }

private slots:
    // A new dialog per test keeps widget values, the Apply state and the preset choice from
    // leaking between tests; plot_settings_load_dir is not reset here.
    void init()
    {
        dialog = new plot_settings;
        // The spy is connected before the test touches the dialog, so no emission is missed.
        sent = new QSignalSpy(dialog, &plot_settings::plot_settings_signal);
    }
    void cleanup()
    {
        // The spy goes first, while the dialog whose signal it watches still exists.
        delete sent;
        delete dialog;
        sent = nullptr;
        dialog = nullptr;
    }

    void construction_loads_no_record()
    {
        // A fresh dialog works on dialog_defaults, shows preset 1 (Default-Grid) and legend size
        // 13, and has sent nothing.
        QCOMPARE(values_of(dialog->working()), values_of(plot_info{plot_info::dialog_defaults}));
        QVERIFY(!apply()->isEnabled());
        QCOMPARE(presets()->currentIndex(), 1);
        QCOMPARE(w<QSpinBox>("legend_size")->value(), 13);
        QCOMPARE(sent->count(), 0);
    }

    // The main window's dialog builds its widgets when first shown or handed
    // a record; from then on it is the dialog built at once.
    void form_built_on_first_use_data()
    {
        // Entry 0 shows the dialog, 1 hands it a record quietly, 2 hands it a record with the
        // send-back flag set.
        QTest::addColumn<int>("entry");
        QTest::newRow("shown") << 0;
        QTest::newRow("handed a record") << 1;
        QTest::newRow("handed a record to send back") << 2;
    }
    void form_built_on_first_use()
    {
        QFETCH(int, entry);
        // With on_first_use the form is not built yet, which the next line checks by finding no
        // child widgets at all.
        plot_settings lazy(nullptr, plot_settings::form_build::on_first_use);
        QVERIFY(lazy.findChildren<QWidget*>().isEmpty());
        QSignalSpy lazy_sent(&lazy, &plot_settings::plot_settings_signal);
        const plot_info r = showable_record();
        // The lazy dialog and the eagerly built fixture get the same entry, so any difference
        // comes only from when the form was built.
        for (plot_settings* d : {&lazy, dialog}) {
            if (entry == 0)
                d->show();
            else
                d->plot_settings_slot(r, entry == 2);
        }

        QCOMPARE(values_of(lazy.working()), values_of(dialog->working()));
        QCOMPARE(lazy_sent.count(), sent->count());
        // One string per child widget, "name=value/enabled": spin boxes give their text, buttons
        // their checked state, combo boxes their current text, and any other widget an empty
        // value.
        const auto shown = [](const plot_settings& d) {
            QStringList values;
            for (const QWidget* w : d.findChildren<QWidget*>()) {
                QString value;
                if (const auto* box = qobject_cast<const QAbstractSpinBox*>(w))
                    value = box->text();
                else if (const auto* check = qobject_cast<const QAbstractButton*>(w))
                    value = QString::number(check->isChecked());
                else if (const auto* combo = qobject_cast<const QComboBox*>(w))
                    value = combo->currentText();
                values.append(w->objectName() + '=' + value + '/' + QString::number(w->isEnabled()));
            }
            return values;
        };
        // More than 150 entries ensures two nearly empty forms cannot pass the comparison by
        // matching each other.
        QVERIFY(shown(*dialog).size() > 150);
        QCOMPARE(shown(lazy), shown(*dialog));
        // Only entry 0 shows the window; handing a record builds the form without showing it.
        QCOMPARE(lazy.isVisible(), entry == 0);
    }

    void received_record_is_sent_back_when_asked_data()
    {
        QTest::addColumn<bool>("emit_state");
        QTest::newRow("opened from the main window") << true;
        QTest::newRow("quiet") << false;
    }
    void received_record_is_sent_back_when_asked()
    {
        QFETCH(bool, emit_state);
        plot_info r;  // the main window's defaults
        r.legend_point_size = 20;
        // With emit_state true the record goes straight back out, before any Apply, unchanged.
        dialog->plot_settings_slot(r, emit_state);
        QCOMPARE(sent->count(), emit_state ? 1 : 0);
        if (emit_state)
            QCOMPARE(values_of(last_sent()), values_of(r));
        QCOMPARE(w<QSpinBox>("legend_size")->value(), 20);
        // The widgets changed, so Apply ends enabled and the preset box shows "Custom (Unsaved)".
        QVERIFY(apply()->isEnabled());
        QCOMPARE(presets()->currentText(), QStringLiteral("Custom (Unsaved)"));
    }

    void unchanged_record_leaves_apply_disabled()
    {
        // Handing the same record again changes no widget value, so Apply stays disabled: it
        // follows real changes, not calls of the slot.
        settle(plot_info{});
        dialog->plot_settings_slot(plot_info{}, false);
        QVERIFY(!apply()->isEnabled());
    }

    void apply_sends_every_field_shown()
    {
        // Sync off, so the y widgets keep the record's own y values instead of copies of x, which
        // would differ from r.
        sync()->setChecked(false);
        const plot_info r = showable_record();
        dialog->plot_settings_slot(r, false);
        // Receiving a record quietly sends nothing; only the Apply click below does.
        QCOMPARE(sent->count(), 0);
        dialog->on_button_apply_clicked();
        QCOMPARE(sent->count(), 1);
        QCOMPARE(values_of(last_sent()), values_of(r));
        QCOMPARE(values_of(dialog->working()), values_of(r));
        QVERIFY(!apply()->isEnabled());
    }

    void apply_reads_edits_and_cuts_fractions()
    {
        settle(plot_info{plot_info::dialog_defaults});
        // 5.5 arrives as curve_marker_size 5, the fraction dropped rather than rounded up to 6;
        // the save test shows the file still gets 5.5.
        w<QDoubleSpinBox>("marker_size")->setValue(5.5);
        w<QDoubleSpinBox>("marker_line_size")->setValue(3);
        w<QSpinBox>("xaxis_size")->setValue(20);
        dialog->on_button_apply_clicked();
        QCOMPARE(last_sent().curve_marker_size, 5);
        QCOMPARE(last_sent().curve_line_width, 3.0);
        QCOMPARE(last_sent().x_title_size, 20);
    }

    void ok_hides_and_sends_even_with_apply_disabled()
    {
        settle(plot_info{plot_info::dialog_defaults});
        dialog->show();
        QVERIFY(!apply()->isEnabled());
        // OK sends exactly once even though Apply is disabled, then hides the window.
        QTest::mouseClick(w<QPushButton>("button_ok"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(sent->count(), 1);
    }

    void cancel_hides_and_keeps_edits()
    {
        settle(plot_info{plot_info::dialog_defaults});
        dialog->show();
        w<QSpinBox>("legend_size")->setValue(30);
        // Clicking pushButton_2 hides the window without sending, and the unapplied legend size
        // and the enabled Apply survive for the next showing.
        QTest::mouseClick(w<QPushButton>("pushButton_2"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(sent->count(), 0);
        QCOMPARE(w<QSpinBox>("legend_size")->value(), 30);
        QVERIFY(apply()->isEnabled());
        dialog->show();
        // close() returns true because the close is accepted, yet the widgets keep 30, so the
        // dialog was only hidden.
        QVERIFY(dialog->close());
        QVERIFY(!dialog->isVisible());  // closing only hides; the dialog lives on
        QCOMPARE(w<QSpinBox>("legend_size")->value(), 30);
    }

    // Escape acts as Cancel wherever the focus is in the window: it hides the
    // window, sends nothing and keeps the edits.
    void escape_is_cancel_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("the window") << QString();
        QTest::newRow("a spin box") << QStringLiteral("legend_size");
        QTest::newRow("a check box") << QStringLiteral("legend_visible_checkbox");
        QTest::newRow("a combo box") << QStringLiteral("legend_font_style");
        QTest::newRow("the OK button") << QStringLiteral("button_ok");
    }
    void escape_is_cancel()
    {
        QFETCH(QString, focus);
        settle(plot_info{plot_info::dialog_defaults});
        dialog->show();
        // The window must be active for the key press to reach the focused child.
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        w<QSpinBox>("legend_size")->setValue(30);
        // An empty focus name puts the key press on the dialog itself.
        QWidget* target = focus.isEmpty() ? static_cast<QWidget*>(dialog)
                                          : ondv_test::child<QWidget>(dialog, qPrintable(focus));
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        // Polls until the window is hidden, in case hiding runs through the event loop.
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(sent->count(), 0);
        QCOMPARE(w<QSpinBox>("legend_size")->value(), 30);
        QVERIFY(apply()->isEnabled());
    }

    void choosing_presets_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("grids");
        QTest::addColumn<bool>("save_enabled");
        QTest::newRow("Default-No grid") << 0 << false << false;
        QTest::newRow("Default-Grid") << 1 << true << false;
        QTest::newRow("Custom (Unsaved)") << 2 << false << true;
    }
    void choosing_presets()
    {
        QFETCH(int, index);
        QFETCH(bool, grids);
        QFETCH(bool, save_enabled);
        // Sync off so the settled record keeps its own y values, which the working() check below
        // compares.
        sync()->setChecked(false);
        settle(showable_record());
        {
            // Moves the box away from the target index without loading a preset, so the next
            // setCurrentIndex is a real change; setting the index the box already has emits
            // nothing.
            const QSignalBlocker b(presets());
            presets()->setCurrentIndex(index == 0 ? 1 : 0);
        }
        presets()->setCurrentIndex(index);
        QCOMPARE(presets()->currentIndex(), index);
        // Loading a preset counts as an edit, so Apply becomes enabled.
        QVERIFY(apply()->isEnabled());
        QCOMPARE(w<QPushButton>("save")->isEnabled(), save_enabled);
        QCOMPARE(sent->count(), 0);  // the plots change only with Apply or OK
        // The preset fills the widgets but working() still holds the settled record until Apply.
        QCOMPARE(values_of(dialog->working()), values_of(showable_record()));
        // The grid boxes follow the preset: off for No grid, on for Grid, and off for Custom on
        // this settled record.
        for (const char* name : {"xaxis_grid_visible", "xaxis_subgrid_visible", "yaxis_grid_visible", "yaxis_subgrid_visible"})
            QCOMPARE(w<QCheckBox>(name)->isChecked(), grids);
        dialog->on_button_apply_clicked();
        plot_info expected{plot_info::dialog_defaults};
        expected.x_grid = expected.x_subgrid = expected.y_grid = expected.y_subgrid = grids;
        // Fonts show what the font choosers can show.
        expected.legend_font = last_sent().legend_font;
        expected.x_title_font = last_sent().x_title_font;
        expected.y_title_font = last_sent().y_title_font;
        QCOMPARE(values_of(last_sent()), values_of(expected));
        QCOMPARE(last_sent().curve_marker_shape, 3);
        QCOMPARE(last_sent().curve_line_width, 1.0);
    }

    // Save is enabled only by choosing Custom in the preset box.
    void save_button_follows_presets_only()
    {
        presets()->setCurrentIndex(0);
        QVERIFY(!w<QPushButton>("save")->isEnabled());
        w<QSpinBox>("legend_size")->setValue(40);
        QCOMPARE(presets()->currentIndex(), 2);
        // The edit switches the box to index 2 for display but loads nothing, so Save stays
        // disabled.
        QVERIFY(!w<QPushButton>("save")->isEnabled());  // an edit shows Custom but does not load it
        // Passing through index 1 makes choosing 2 a real change that triggers the Custom load.
        presets()->setCurrentIndex(1);
        presets()->setCurrentIndex(2);
        QVERIFY(w<QPushButton>("save")->isEnabled());
    }

    void every_value_widget_marks_an_edit_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList legend = {"legend_visible_checkbox", "radioButton", "radioButton_2", "legend_font_combobox",
                                    "legend_size", "legend_font_style", "legend_border_size", "legend_line_visible",
                                    "legend_icon", "legend_icon_width", "legend_icon_height"};
        QStringList names = legend;
        for (const QString a : {"x", "y"}) {
            const QString ax = a + "axis_", a2 = a + "2_";
            for (const char* s : {"visible", "font", "size", "style", "border_size", "baseline", "baseline_size",
                                     "tick", "tick_size", "tick_width", "subtick", "subtick_size", "subtick_width",
                                     "grid_visible", "grid_size", "grid_opacity", "subgrid_visible", "subgrid_size",
                                     "subgrid_opacity"})
                names << ax + QLatin1String(s);
            for (const char* s : {"baseline", "baseline_size", "tick", "tick_size", "tick_width", "subtick",
                                     "subtick_size", "subtick_width"})
                names << a2 + QLatin1String(s);
        }
        names << "marker_size" << "marker_style" << "marker_fill" << "marker_line_style" << "marker_line_size";
        // 11 legend widgets, plus 19 axis names and 8 opposite-side names for each of x and y,
        // plus 5 marker widgets: 11 + 2 × 27 + 5 = 70.
        QCOMPARE(names.size(), 70);
        for (const QString& n : names)
            QTest::newRow(qPrintable(n)) << n;
    }
    void every_value_widget_marks_an_edit()
    {
        QFETCH(QString, name);
        sync()->setChecked(false);
        // Starts on preset 0, set quietly, with Save forced off, so the edit must switch the text
        // to Custom and must not enable Save.
        settle(plot_info{plot_info::dialog_defaults});
        {
            const QSignalBlocker b(presets());
            presets()->setCurrentIndex(0);
        }
        w<QPushButton>("save")->setEnabled(false);
        QWidget* widget = w<QWidget>(name.toLatin1());
        // Enabled first so clicks reach widgets the form may have greyed, such as the icon size
        // boxes while the automatic icon size is on.
        widget->setEnabled(true);
        if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            (radio->isChecked() ? w<QRadioButton>(name == "radioButton" ? "radioButton_2" : "radioButton") : radio)->click();
        } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            box->toggle();
        } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            // Steps down at the maximum so the value always changes; a box at its maximum of 200
            // goes to 199.
            spin->setValue(spin->value() == spin->maximum() ? spin->value() - 1 : spin->value() + 1);
        } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(widget)) {
            dspin->setValue(dspin->value() == dspin->maximum() ? dspin->value() - 1 : dspin->value() + 1);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // A combo box with fewer than two entries cannot change, so the row is skipped.
            if (combo->count() < 2)
                QSKIP("only one font installed");
            // Moves to the next entry, wrapping from the last entry back to 0.
            combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
        } else {
            QFAIL("unexpected widget class");
        }
        QVERIFY(apply()->isEnabled());
        QCOMPARE(presets()->currentText(), QStringLiteral("Custom (Unsaved)"));
        QVERIFY(!w<QPushButton>("save")->isEnabled());
        QCOMPARE(sent->count(), 0);
    }

    void sync_boxes_are_no_edits()
    {
        settle(plot_info{plot_info::dialog_defaults});  // y already equals x
        // Unchecking the x-tab box also unchecks the y-tab box, as the next line checks.
        w<QCheckBox>("apply_to_y_axis")->setChecked(false);
        QVERIFY(!sync()->isChecked());
        sync()->setChecked(true);
        QVERIFY(w<QCheckBox>("apply_to_y_axis")->isChecked());
        // Toggling sync, even when turning it back on copies x over y, does not enable Apply.
        QVERIFY(!apply()->isEnabled());
    }

    void sync_boxes_move_together_and_grey_the_y_tab()
    {
        auto* x_sync = w<QCheckBox>("apply_to_y_axis");
        x_sync->setChecked(false);
        QVERIFY(!sync()->isChecked());
        // With sync off these y-tab widgets, labels included, are enabled; once synced they all
        // grey out.
        for (const char* name : {"yaxis_size", "y2_tick_size", "yaxis_text_color", "label_124", "label_153"})
            QVERIFY2(w<QWidget>(name)->isEnabled(), name);
        sync()->setChecked(true);
        QVERIFY(x_sync->isChecked());
        for (const char* name : {"yaxis_size", "y2_tick_size", "yaxis_text_color", "label_124", "label_153"})
            QVERIFY2(!w<QWidget>(name)->isEnabled(), name);
        // These three stay enabled while synced, among them the sync box itself, so sync can
        // always be turned off again.
        QVERIFY(w<QWidget>("same_with_xaxis")->isEnabled());
        QVERIFY(w<QWidget>("label_123")->isEnabled());
        QVERIFY(w<QWidget>("scrollArea_3")->isEnabled());
    }

    void synced_y_tab_follows_x_data()
    {
        QTest::addColumn<QString>("x_name");
        QTest::addColumn<QString>("y_name");
        QTest::addColumn<int>("value");  // for check boxes: 0 or 1
        QTest::newRow("text size 20") << "xaxis_size" << "yaxis_size" << 20;
        QTest::newRow("text style") << "xaxis_style" << "yaxis_style" << 3;
        QTest::newRow("label size") << "xaxis_border_size" << "yaxis_border_size" << 33;
        QTest::newRow("visible") << "xaxis_visible" << "yaxis_visible" << 0;
        QTest::newRow("grid") << "xaxis_grid_visible" << "yaxis_grid_visible" << 1;
        QTest::newRow("grid size") << "xaxis_grid_size" << "yaxis_grid_size" << 7;
        QTest::newRow("grid opacity") << "xaxis_grid_opacity" << "yaxis_grid_opacity" << 50;
        QTest::newRow("subgrid") << "xaxis_subgrid_visible" << "yaxis_subgrid_visible" << 1;
        QTest::newRow("subgrid size") << "xaxis_subgrid_size" << "yaxis_subgrid_size" << 4;
        QTest::newRow("subgrid opacity") << "xaxis_subgrid_opacity" << "yaxis_subgrid_opacity" << 12;
        QTest::newRow("axis line-2") << "x2_baseline" << "y2_baseline" << 0;
        QTest::newRow("axis line-2 size") << "x2_baseline_size" << "y2_baseline_size" << 6;
        QTest::newRow("opposite ticks") << "x2_tick" << "y2_tick" << 1;
        QTest::newRow("opposite tick size") << "x2_tick_size" << "y2_tick_size" << 8;
        QTest::newRow("opposite tick width") << "x2_tick_width" << "y2_tick_width" << 9;
        QTest::newRow("opposite sub-ticks") << "x2_subtick" << "y2_subtick" << 1;
        QTest::newRow("opposite sub-tick size") << "x2_subtick_size" << "y2_subtick_size" << 10;
        QTest::newRow("opposite sub-tick width") << "x2_subtick_width" << "y2_subtick_width" << 11;
        QTest::newRow("axis line") << "xaxis_baseline" << "yaxis_baseline" << 0;
        QTest::newRow("axis line size") << "xaxis_baseline_size" << "yaxis_baseline_size" << 5;
        QTest::newRow("ticks") << "xaxis_tick" << "yaxis_tick" << 0;
        QTest::newRow("tick size") << "xaxis_tick_size" << "yaxis_tick_size" << 15;
        QTest::newRow("tick width") << "xaxis_tick_width" << "yaxis_tick_width" << 3;
        QTest::newRow("sub-ticks") << "xaxis_subtick" << "yaxis_subtick" << 0;
        QTest::newRow("sub-tick size") << "xaxis_subtick_size" << "yaxis_subtick_size" << 4;
        QTest::newRow("sub-tick width") << "xaxis_subtick_width" << "yaxis_subtick_width" << 2;
    }
    void synced_y_tab_follows_x()
    {
        QFETCH(QString, x_name);
        QFETCH(QString, y_name);
        QFETCH(int, value);
        // Each row runs twice: synced, the y widget takes the new x value; unsynced, it keeps the
        // value it had before.
        for (const bool synced : {true, false}) {
            sync()->setChecked(synced);
            // Settled after sync is set, so the y widgets start from the defaults in both passes.
            settle(plot_info{plot_info::dialog_defaults});
            QWidget* x = w<QWidget>(x_name.toLatin1());
            QWidget* y = w<QWidget>(y_name.toLatin1());
            // The property is chosen by class: "checked" for check boxes, "currentIndex" for combo
            // boxes and "value" for spin boxes.
            const QByteArray prop = qobject_cast<QCheckBox*>(x) ? "checked" : qobject_cast<QComboBox*>(x) ? "currentIndex" : "value";
            const QVariant y_before = y->property(prop);
            // setProperty returns true only for a declared property, so a wrong property name
            // fails here.
            QVERIFY(x->setProperty(prop, prop == "checked" ? QVariant(value != 0) : QVariant(value)));
            QCOMPARE(x->property(prop).toInt(), value);
            QCOMPARE(y->property(prop).toInt(), synced ? value : y_before.toInt());
        }
    }

    // Relies on the constructed dialog being synced.
    void synced_font_follows_x()
    {
        const QStringList fams = installed_families();
        if (fams.size() < 2)
            QSKIP("needs two installed fonts");
        auto* x = w<QFontComboBox>("xaxis_font");
        // Moves the x font to the next entry, wrapping at the end of the list.
        x->setCurrentIndex((x->currentIndex() + 1) % x->count());
        QCOMPARE(w<QFontComboBox>("yaxis_font")->currentFont().family(), x->currentFont().family());
    }

    void synced_y_tab_ignores_received_y_values()
    {
        // With the tabs synced the y widgets end as copies of the x widgets.
        dialog->plot_settings_slot(showable_record(), false);
        // The two tabs start synced, so the y boxes show copies of the record's x values and not
        // its own y values.
        QCOMPARE(w<QSpinBox>("yaxis_size")->value(), 11);
        QCOMPARE(w<QSpinBox>("yaxis_tick_size")->value(), 13);
        sync()->setChecked(false);
        dialog->plot_settings_slot(showable_record(), false);
        // Unsynced, the record's own y value shows, which differs from the copied 11, so the two
        // checks tell copying from receiving apart.
        QCOMPARE(w<QSpinBox>("yaxis_size")->value(), 24);
    }

    void x_interlocks_data()
    {
        QTest::addColumn<QString>("start");   // checked x boxes before, of: v t s g G (visible, ticks, sub-ticks, grid, subgrid)
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("check");
        QTest::addColumn<QString>("after");
        QTest::newRow("subgrid on checks grid, sub-ticks, visible") << "" << "xaxis_subgrid_visible" << true << "vsgG";
        QTest::newRow("grid off unchecks subgrid") << "vtsgG" << "xaxis_grid_visible" << false << "vts";
        QTest::newRow("grid on checks visible") << "" << "xaxis_grid_visible" << true << "vg";
        QTest::newRow("sub-ticks off unchecks subgrid") << "vtsgG" << "xaxis_subtick" << false << "vtg";
        QTest::newRow("sub-ticks on checks visible") << "" << "xaxis_subtick" << true << "vs";
        QTest::newRow("ticks on checks visible") << "" << "xaxis_tick" << true << "vt";
        QTest::newRow("ticks off changes nothing else") << "vtsgG" << "xaxis_tick" << false << "vsgG";
        QTest::newRow("visible off changes nothing else") << "vtsgG" << "xaxis_visible" << false << "tsgG";
    }
    void x_interlocks()
    {
        QFETCH(QString, start);
        QFETCH(QString, box);
        QFETCH(bool, check);
        QFETCH(QString, after);
        const QList<QPair<QChar, const char*>> boxes = {{'v', "xaxis_visible"}, {'t', "xaxis_tick"},
                                                        {'s', "xaxis_subtick"}, {'g', "xaxis_grid_visible"},
                                                        {'G', "xaxis_subgrid_visible"}};
        plot_info r{plot_info::dialog_defaults};
        // Each start letter sets one x flag in the record handed to the dialog.
        r.x_shown = start.contains('v');
        r.x_ticks = start.contains('t');
        r.x_subticks = start.contains('s');
        r.x_grid = start.contains('g');
        r.x_subgrid = start.contains('G');
        // Handed quietly; the next check shows loading a record sets the boxes exactly as given,
        // without running the interlocks.
        dialog->plot_settings_slot(r, false);
        for (const auto& [c, name] : boxes)
            QVERIFY2(w<QCheckBox>(name)->isChecked() == start.contains(c), name);
        // One box is toggled; for example, from "" checking the subgrid box gives "vsgG": subgrid
        // checks grid and sub-ticks, these check visible, and ticks stay off.
        w<QCheckBox>(box.toLatin1())->setChecked(check);
        for (const auto& [c, name] : boxes)
            QVERIFY2(w<QCheckBox>(name)->isChecked() == after.contains(c), name);
    }

    void y_tab_has_no_interlocks()
    {
        sync()->setChecked(false);
        plot_info r{plot_info::dialog_defaults};
        // All y flags off; checking the y subgrid box then leaves grid and visible unchecked,
        // unlike the x tab.
        r.y_shown = r.y_ticks = r.y_subticks = r.y_grid = r.y_subgrid = false;
        dialog->plot_settings_slot(r, false);
        w<QCheckBox>("yaxis_subgrid_visible")->setChecked(true);
        QVERIFY(!w<QCheckBox>("yaxis_grid_visible")->isChecked());
        QVERIFY(!w<QCheckBox>("yaxis_visible")->isChecked());
    }

    void legend_icon_follows_size_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("width");
        // Each row maps a legend text size to the icon height and width that follow it; 13 gives
        // 18 by 32, and 26 gives 36 by 64.
        QTest::newRow("13") << 13 << 18 << 32;
        QTest::newRow("16") << 16 << 22 << 39;
        QTest::newRow("26") << 26 << 36 << 64;
        QTest::newRow("1") << 1 << 1 << 2;
        QTest::newRow("99") << 99 << 137 << 200;  // 243 is beyond the box, which stops at 200
    }
    void legend_icon_follows_size()
    {
        QFETCH(int, size);
        QFETCH(int, height);
        QFETCH(int, width);
        // Moves away first, so setting size is a real change even when size is 13, the starting
        // value.
        w<QSpinBox>("legend_size")->setValue(size == 13 ? 14 : 13);
        w<QSpinBox>("legend_size")->setValue(size);
        QCOMPARE(w<QSpinBox>("legend_icon_height")->value(), height);
        QCOMPARE(w<QSpinBox>("legend_icon_width")->value(), width);
    }

    void manual_icon_size()
    {
        auto* autosize = w<QCheckBox>("legend_icon");
        // With the automatic icon size off the boxes are enabled, and a manual height survives a
        // change of the legend text size.
        autosize->setChecked(false);
        QVERIFY(w<QSpinBox>("legend_icon_width")->isEnabled());
        QVERIFY(w<QSpinBox>("legend_icon_height")->isEnabled());
        w<QSpinBox>("legend_icon_height")->setValue(50);
        w<QSpinBox>("legend_size")->setValue(26);
        QCOMPARE(w<QSpinBox>("legend_icon_height")->value(), 50);
        // Turning the automatic size back on greys both boxes again.
        autosize->setChecked(true);
        QVERIFY(!w<QSpinBox>("legend_icon_width")->isEnabled());
        QVERIFY(!w<QSpinBox>("legend_icon_height")->isEnabled());
    }

    void legend_text_colour_button_follows_clicks_only()
    {
        auto* marker = w<QRadioButton>("radioButton");
        auto* custom = w<QRadioButton>("radioButton_2");
        auto* button = w<QPushButton>("legend_text_color");
        // Clicking the marker radio greys the legend text colour button and clicking radioButton_2
        // enables it; only clicks move it.
        marker->click();
        QVERIFY(!button->isEnabled());
        custom->click();
        QVERIFY(button->isEnabled());
        marker->click();
        plot_info r{plot_info::dialog_defaults};
        // legend_label_from_curve false makes the loaded record select radioButton_2.
        r.legend_label_from_curve = false;
        dialog->plot_settings_slot(r, false);
        QVERIFY(custom->isChecked());      // a received record selects "Custom"
        QVERIFY(!button->isEnabled());     // but loading leaves the button as it was
    }

    void received_fonts_are_selected()
    {
        const QStringList fams = installed_families();
        if (fams.isEmpty())
            QSKIP("no fonts installed");
        // Sync off so the y font keeps the last family rather than copying the first family chosen
        // for x.
        sync()->setChecked(false);
        plot_info r{plot_info::dialog_defaults};
        r.legend_font = QFont(fams.last());
        r.x_title_font = QFont(fams.first());
        r.y_title_font = QFont(fams.last());
        dialog->plot_settings_slot(r, false);
        dialog->on_button_apply_clicked();
        QCOMPARE(last_sent().legend_font.family(), fams.last());
        QCOMPARE(last_sent().x_title_font.family(), fams.first());
        QCOMPARE(last_sent().y_title_font.family(), fams.last());
    }

    void out_of_range_values_take_the_nearest_choice()
    {
        sync()->setChecked(false);
        plot_info r{plot_info::dialog_defaults};
        // Each value lies outside its widget's range or choices, and the sent record shows it
        // moved to the nearest end: 500 becomes 99, -4 becomes 0, 12 becomes 9, -1 becomes 0, 4
        // becomes 3 and 99 becomes 3.
        r.legend_point_size = 500;
        r.x_tick_label_size = -4;
        r.curve_marker_shape = 12;
        r.curve_line_style = -1;
        r.legend_style = 4;
        r.y_title_style = 99;
        dialog->plot_settings_slot(r, false);
        dialog->on_button_apply_clicked();
        const plot_info got = last_sent();
        QCOMPARE(got.legend_point_size, 99);
        QCOMPARE(got.x_tick_label_size, 0.0);
        QCOMPARE(got.curve_marker_shape, 9);
        QCOMPARE(got.curve_line_style, 0);
        QCOMPARE(got.legend_style, 3);
        QCOMPARE(got.y_title_style, 3);
    }

    void colour_buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("value");       // the colour's value line in a file
        QTest::addColumn<int>("y_twin");      // the y colour that follows while synced, or 0
        QTest::newRow("legend border") << "legend_border_color" << 3 << 0;
        QTest::newRow("legend text") << "legend_text_color" << 4 << 0;
        QTest::newRow("x tick labels") << "xaxis_border_color" << 18 << 49;
        QTest::newRow("x title") << "xaxis_text_color" << 19 << 50;
        QTest::newRow("x line") << "xaxis_baseline_color" << 20 << 51;
        QTest::newRow("top line") << "x2_baseline_color" << 21 << 52;
        QTest::newRow("y tick labels") << "yaxis_border_color" << 49 << 0;
        QTest::newRow("y title") << "yaxis_text_color" << 50 << 0;
        QTest::newRow("y line") << "yaxis_baseline_color" << 51 << 0;
        QTest::newRow("right line") << "y2_baseline_color" << 52 << 0;
    }
    void colour_buttons()
    {
        QFETCH(QString, button);
        QFETCH(int, value);
        QFETCH(int, y_twin);
        // Each colour is picked once synced and once unsynced, so the x-to-y copy is seen both
        // happening and not happening.
        for (const bool synced : {true, false}) {
            sync()->setChecked(synced);
            settle(plot_info{plot_info::dialog_defaults});
            ondv_test::dialog_script script;
            // Cancelled first: nothing changes.
            script.answers << dialogs::answer{} << dialogs::answer{QMessageBox::NoButton, {}, QColor(10, 200, 30)};
            // Enabled first because some buttons, such as the legend text colour, are greyed by
            // the current radio choice.
            w<QPushButton>(button.toLatin1())->setEnabled(true);
            w<QPushButton>(button.toLatin1())->click();
            QCOMPARE(script.asked.size(), 1);
            QCOMPARE(script.asked[0].what, dialogs::kind::color);
            QCOMPARE(script.asked[0].title, QStringLiteral("Choose a Color"));
            // The question opens on the current colour, black in the settled defaults.
            QCOMPARE(script.asked[0].initial_color, QColor(Qt::black));
            // Before asking, the colour dialog's custom slots 0 to 14 are filled from
            // dialog_palette and slot 15 is left black.
            for (int i = 0; i < 15; ++i)
                QCOMPARE(QColorDialog::customColor(i), dialog_palette[i]);
            QCOMPARE(QColorDialog::customColor(15), QColor(0, 0, 0));
            // The cancelled pick leaves Apply disabled.
            QVERIFY(!apply()->isEnabled());

            w<QPushButton>(button.toLatin1())->click();
            QVERIFY(apply()->isEnabled());
            // A picked colour is an edit: Apply becomes enabled and the preset box shows Custom.
            QCOMPARE(presets()->currentIndex(), 2);
            QCOMPARE(sent->count(), 0);
            dialog->on_button_apply_clicked();
            const QStringList values = values_of(last_sent());
            // Value n sits at index n-1; the x title colour, value 19, is values[18].
            QCOMPARE(values[value - 1], QStringLiteral("10,200,30"));
            if (y_twin)
                QCOMPARE(values[y_twin - 1], synced ? QStringLiteral("10,200,30") : QStringLiteral("0,0,0"));
        }
    }

    void palette_is_the_curve_palette()
    {
        // Names are compared through QColor::name(), which gives lowercase #rrggbb.
        const QStringList names = {"#0000ff", "#ff0000", "#00ff00", "#ff00ff", "#00ffff", "#ff8000", "#800080", "#808000",
                                   "#cccccc", "#333333", "#b3b3ff", "#ffb3b3", "#b3ffb3", "#ffb3ff", "#b3ffff"};
        QCOMPARE(dialog_palette.size(), 15);
        for (int i = 0; i < 15; ++i)
            QCOMPARE(dialog_palette[i].name(), names[i]);
    }

    // Saving and loading files.

    void save_writes_what_the_widgets_show()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("look.ondvplt");
        settle(plot_info{plot_info::dialog_defaults});
        QSignalSpy snack(dialog, &plot_settings::show_snackbar_plot);
        ondv_test::dialog_script script;
        // The answer's list gives the path the save question returns.
        script.answers << dialogs::answer{QMessageBox::NoButton, {path}, {}};
        w<QPushButton>("save")->click();
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked[0].what, dialogs::kind::save_file);
        QCOMPARE(script.asked[0].title, QStringLiteral("Save Configuration"));
        // The save question opens in the home folder.
        QCOMPARE(script.asked[0].text, QDir::homePath());
        QCOMPARE(script.asked[0].filter, QStringLiteral("ondvplt (*.ondvplt)"));
        const QStringList lines = read_lines(path);
        // 82 lines: three header lines and 79 values.
        QCOMPARE(lines.size(), 82);
        QCOMPARE(lines[0], QStringLiteral("Ondravela VQX-Apex"));
        QCOMPARE(lines[1], QStringLiteral("Plot Settings"));
        QVERIFY(lines[2].startsWith("Date,"));
        QVERIFY(QDateTime::fromString(lines[2].mid(5), "yyyy-MM-dd hh:mm:ss").isValid());
        // Header lines come first, so value n sits at lines[3 + n - 1]; lines[81] is value 79.
        QCOMPARE(lines[3 + 16], QStringLiteral("16"));     // value 17
        QCOMPARE(lines[3 + 75], QStringLiteral("0"));      // value 76
        QCOMPARE(lines[3 + 77], QStringLiteral("1"));      // value 78
        QCOMPARE(lines[3 + 2], QStringLiteral("0,0,0"));   // value 3
        QCOMPARE(lines[81], QStringLiteral("1"));          // value 79, the curve line style
        QCOMPARE(snack.count(), 1);
        QCOMPARE(snack[0][0].toString(), QStringLiteral("Settings saved successfully to") + path);
        // Saving writes the file but sends nothing to the plots.
        QCOMPARE(sent->count(), 0);
    }

    void save_writes_unapplied_edits()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("edited.ondvplt");
        settle(plot_info{plot_info::dialog_defaults});
        // Unapplied edits: the file gets them straight from the widgets, 5.5 for the marker size
        // even though Apply would send 5.
        w<QDoubleSpinBox>("marker_size")->setValue(5.5);
        w<QSpinBox>("legend_border_size")->setValue(7);
        // Enabled by hand, since the settled defaults leave the preset box on Default-Grid, where
        // Save is disabled.
        w<QPushButton>("save")->setEnabled(true);
        ondv_test::dialog_script script;
        script.answers << dialogs::answer{QMessageBox::NoButton, {path}, {}};
        w<QPushButton>("save")->click();
        const QStringList lines = read_lines(path);
        QCOMPARE(lines.size(), 82);
        QCOMPARE(lines[3 + 75], QStringLiteral("5.5"));
        QCOMPARE(lines[3 + 0], QStringLiteral("7"));
        // working() still holds the defaults' border width, as nothing was applied.
        QCOMPARE(dialog->working().legend_frame_width, 2);  // nothing applied
    }

    void cancelled_save_writes_nothing()
    {
        QSignalSpy snack(dialog, &plot_settings::show_snackbar_plot);
        ondv_test::dialog_script script;
        // No answer is queued; the test expects the question once and then neither a snackbar nor
        // a file.
        w<QPushButton>("save")->click();
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(snack.count(), 0);
        // The check assumes the home folder held no such files beforehand.
        QVERIFY(QDir::home().entryList({"*.ondvplt"}).isEmpty());
    }

    void failed_save_is_reported()
    {
        QTemporaryDir dir;
        QSignalSpy snack(dialog, &plot_settings::show_snackbar_plot);
        ondv_test::dialog_script script;
        // The folder "missing" is never created, so the write fails and the error snackbar is sent
        // instead of the success one.
        script.answers << dialogs::answer{QMessageBox::NoButton, {dir.filePath("missing/look.ondvplt")}, {}};
        w<QPushButton>("save")->click();
        QCOMPARE(snack.count(), 1);
        QCOMPARE(snack[0][0].toString(), QStringLiteral("Error: Unable to save the settings"));
    }

    void load_shows_the_file_without_applying()
    {
        QTemporaryDir dir;
        // The file sits in a subfolder so the remembered load folder differs from both the
        // temporary folder and home.
        const QString path = dir.filePath("sub/look.ondvplt");
        QVERIFY(QDir().mkpath(dir.filePath("sub")));
        sync()->setChecked(false);
        QVERIFY(psf::write_file(path, showable_record(), 8, fixed_time));
        settle(plot_info{plot_info::dialog_defaults});
        ondv_test::dialog_script script;
        script.answers << dialogs::answer{QMessageBox::NoButton, {path}, {}};
        w<QPushButton>("load")->click();
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(script.asked[0].what, dialogs::kind::open_file);
        QCOMPARE(script.asked[0].title, QStringLiteral("Open Configuration"));
        QCOMPARE(script.asked[0].text, QDir::homePath());
        QCOMPARE(script.asked[0].filter, QStringLiteral("ONDVPLT File (*.ondvplt)"));
        QCOMPARE(sent->count(), 0);  // the plots are not touched
        // Loading is an edit that enables Apply; working() takes the file's values at once, yet
        // nothing reaches the plots until Apply.
        QVERIFY(apply()->isEnabled());
        QCOMPARE(values_of(dialog->working()), values_of(showable_record()));
        QCOMPARE(w<QSpinBox>("legend_size")->value(), 21);
        // Sync is off, so the y size shows the file's own y value.
        QCOMPARE(w<QSpinBox>("yaxis_size")->value(), 24);
        dialog->on_button_apply_clicked();
        QCOMPARE(values_of(last_sent()), values_of(showable_record()));

        // The next load starts in the folder of this file; saving still in the home folder.
        script.answers << dialogs::answer{} << dialogs::answer{};
        w<QPushButton>("load")->click();
        // The load folder is remembered from the last loaded file, while the save question below
        // still opens in home.
        QCOMPARE(script.asked[1].text, QFileInfo(path).absolutePath());
        w<QPushButton>("save")->setEnabled(true);
        w<QPushButton>("save")->click();
        QCOMPARE(script.asked[2].text, QDir::homePath());
    }

    void unreadable_file_changes_nothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        // Each bad variant starts from a well-formed line list and spoils one part of it.
        QStringList good = psf::format_lines(showable_record(), fixed_time);
        QStringList bad = good;
        bad[0] = "Ondravela VQX-Apex,extra";
        QTest::newRow("header with more text") << (bad.join('\n') + '\n').toUtf8() << true;
        bad = good;
        bad[1] = "Settings";
        QTest::newRow("wrong second line") << (bad.join('\n') + '\n').toUtf8() << true;
        // Only the first 30 lines, so the values stop early.
        QTest::newRow("ends early") << (good.mid(0, 30).join('\n') + '\n').toUtf8() << true;
        bad = good;
        // A colour value with only two parts.
        bad[3 + 2] = "1,2";
        QTest::newRow("short colour line") << (bad.join('\n') + '\n').toUtf8() << true;
        QTest::newRow("binary") << QByteArray(5000, '\0') << true;
        // No file is written for this row, so the load points at a path that does not exist.
        QTest::newRow("missing file") << QByteArray() << false;
    }
    void unreadable_file_changes_nothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.ondvplt");
        if (exists) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        settle(plot_info{plot_info::dialog_defaults});
        // A distinct state: an unapplied edit, preset 0 set quietly, and Apply forced off, so any
        // change made by the failed load shows up in the checks below.
        w<QSpinBox>("legend_size")->setValue(40);  // an edit not yet applied
        {
            const QSignalBlocker b(presets());
            presets()->setCurrentIndex(0);
        }
        apply()->setEnabled(false);
        const QStringList before = values_of(dialog->working());
        ondv_test::dialog_script script;
        script.answers << dialogs::answer{QMessageBox::NoButton, {path}, {}};
        w<QPushButton>("load")->click();
        // The failed load leaves working(), the widgets, Apply and the preset box exactly as they
        // were, and sends nothing.
        QCOMPARE(values_of(dialog->working()), before);
        QCOMPARE(w<QSpinBox>("legend_size")->value(), 40);
        QVERIFY(!apply()->isEnabled());
        QCOMPARE(presets()->currentIndex(), 0);
        QCOMPARE(sent->count(), 0);
        QCOMPARE(plot_settings_load_dir, dir.path());  // the folder is remembered all the same
    }

    void cancelled_load_keeps_the_folder()
    {
        // The remembered folder before the click, which a cancelled load must not change.
        const QString before = plot_settings_load_dir;
        ondv_test::dialog_script script;
        w<QPushButton>("load")->click();
        QCOMPARE(script.asked.size(), 1);
        QCOMPARE(plot_settings_load_dir, before);
        QVERIFY(!apply()->isEnabled());
    }

    void file_round_trip_through_the_dialog()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("trip.ondvplt");
        // Sync off so the y values survive the trip instead of becoming copies of x.
        sync()->setChecked(false);
        dialog->plot_settings_slot(showable_record(), false);
        ondv_test::dialog_script script;
        script.answers << dialogs::answer{QMessageBox::NoButton, {path}, {}};
        w<QPushButton>("save")->setEnabled(true);
        // Saves the record as the widgets show it, without applying; the defaults are then settled
        // over it, so only the loaded file can bring it back.
        w<QPushButton>("save")->click();
        settle(plot_info{plot_info::dialog_defaults});
        script.answers << dialogs::answer{QMessageBox::NoButton, {path}, {}};
        w<QPushButton>("load")->click();
        dialog->on_button_apply_clicked();
        // What Apply sends after loading equals the original record, so every value survives
        // widgets to file and back to widgets.
        QCOMPARE(values_of(last_sent()), values_of(showable_record()));
    }
};

// The moc file included below supplies the meta-object code that Q_OBJECT needs for a class
// declared in a .cpp file.
ONDV_TEST_MAIN(tst_plot_settings)
#include "tst_plot_settings.moc"
