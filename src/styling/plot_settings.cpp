/*
 * A plot settings window that holds a working plot_info record, shows it in its widgets with
 * load_record and reads it back with record_from_widgets; Apply and OK send the record out through
 * plot_settings_signal. Colours have no widget of their own, so the colour buttons store them in
 * file-scope picks, which both functions use alongside the widgets. Both axis tabs go through the
 * same load_axis and read_axis, driven by a table of member pointers into the record and a
 * matching set of widget pointers per tab. The form is built lazily by ensure_form, and the entry
 * points that touch it call that first. Any value edit enables Apply, copies the x tab onto the y
 * tab while they are synced, and switches the preset box to its third item.
 */
#include "styling/plot_settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QShortcut>
#include <QSignalBlocker>
#include <algorithm>

#include "styling/plot_settings_file.h"
#include "widgets/dialogs.h"
#include "widgets/widget_scaling.h"
#include "ui_plot_settings.h"

// Colours chosen with the colour buttons. They sit at file scope, so every plot_settings object
// shares them; the axis_widgets of each tab point at their four axis picks, and load_record,
// sync_y_tab and record_from_widgets read or write them directly.
QColor legend_frame_pick{Qt::black};
QColor legend_label_pick{Qt::black};
QColor x_tick_label_pick{Qt::black};
QColor x_title_pick{Qt::black};
QColor x_line_pick{Qt::black};
QColor x_opposite_line_pick{Qt::black};
QColor y_tick_label_pick{Qt::black};
QColor y_title_pick{Qt::black};
QColor y_line_pick{Qt::black};
QColor y_opposite_line_pick{Qt::black};

// Same values and order as the default curve palette; a copy of its own so
// that it does not depend on the order in which file-scope state is built.
const QList<QColor> dialog_palette = {
    QColor(0x00, 0x00, 0xff), QColor(0xff, 0x00, 0x00), QColor(0x00, 0xff, 0x00), QColor(0xff, 0x00, 0xff),
    QColor(0x00, 0xff, 0xff), QColor(0xff, 0x80, 0x00), QColor(0x80, 0x00, 0x80), QColor(0x80, 0x80, 0x00),
    QColor(0xcc, 0xcc, 0xcc), QColor(0x33, 0x33, 0x33), QColor(0xb3, 0xb3, 0xff), QColor(0xff, 0xb3, 0xb3),
    QColor(0xb3, 0xff, 0xb3), QColor(0xff, 0xb3, 0xff), QColor(0xb3, 0xff, 0xff),
};

// Folders the file choosers start in; loading remembers the folder of the chosen file in
// plot_settings_load_dir.
QString plot_settings_save_dir = QDir::homePath();
QString plot_settings_load_dir = QDir::homePath();

namespace {

// The 31 fields of one axis group of the record.
struct axis_fields {
    bool plot_info::*shown;
    QFont plot_info::*title_font;
    int plot_info::*title_size;
    int plot_info::*title_style;
    double plot_info::*tick_label_size;
    bool plot_info::*grid;
    int plot_info::*grid_width;
    int plot_info::*grid_opacity;
    bool plot_info::*subgrid;
    int plot_info::*subgrid_width;
    int plot_info::*subgrid_opacity;
    QColor plot_info::*tick_label_color;
    QColor plot_info::*title_color;
    bool plot_info::*ticks;
    int plot_info::*tick_length;
    int plot_info::*tick_width;
    bool plot_info::*subticks;
    int plot_info::*subtick_length;
    int plot_info::*subtick_width;
    bool plot_info::*line;
    int plot_info::*line_width;
    QColor plot_info::*line_color;
    bool plot_info::*opposite_line;
    int plot_info::*opposite_line_width;
    QColor plot_info::*opposite_line_color;
    bool plot_info::*opposite_ticks;
    int plot_info::*opposite_tick_length;
    int plot_info::*opposite_tick_width;
    bool plot_info::*opposite_subticks;
    int plot_info::*opposite_subtick_length;
    int plot_info::*opposite_subtick_width;
};

using pi = plot_info;
// Aggregate initialisation is positional, so the entries must follow axis_fields' member order;
// two pointers of the same type swapped would still compile and cross the fields silently.
constexpr axis_fields x_fields{
    &pi::x_shown, &pi::x_title_font, &pi::x_title_size, &pi::x_title_style, &pi::x_tick_label_size,
    &pi::x_grid, &pi::x_grid_width, &pi::x_grid_opacity, &pi::x_subgrid, &pi::x_subgrid_width,
    &pi::x_subgrid_opacity, &pi::x_tick_label_color, &pi::x_title_color, &pi::x_ticks, &pi::x_tick_length,
    &pi::x_tick_width, &pi::x_subticks, &pi::x_subtick_length, &pi::x_subtick_width, &pi::x_line,
    &pi::x_line_width, &pi::x_line_color, &pi::x_opposite_line, &pi::x_opposite_line_width,
    &pi::x_opposite_line_color, &pi::x_opposite_ticks, &pi::x_opposite_tick_length, &pi::x_opposite_tick_width,
    &pi::x_opposite_subticks, &pi::x_opposite_subtick_length, &pi::x_opposite_subtick_width,
};
// The same table over the y members, one entry for each member of axis_fields, in the same order.
constexpr axis_fields y_fields{
    &pi::y_shown, &pi::y_title_font, &pi::y_title_size, &pi::y_title_style, &pi::y_tick_label_size,
    &pi::y_grid, &pi::y_grid_width, &pi::y_grid_opacity, &pi::y_subgrid, &pi::y_subgrid_width,
    &pi::y_subgrid_opacity, &pi::y_tick_label_color, &pi::y_title_color, &pi::y_ticks, &pi::y_tick_length,
    &pi::y_tick_width, &pi::y_subticks, &pi::y_subtick_length, &pi::y_subtick_width, &pi::y_line,
    &pi::y_line_width, &pi::y_line_color, &pi::y_opposite_line, &pi::y_opposite_line_width,
    &pi::y_opposite_line_color, &pi::y_opposite_ticks, &pi::y_opposite_tick_length, &pi::y_opposite_tick_width,
    &pi::y_opposite_subticks, &pi::y_opposite_subtick_length, &pi::y_opposite_subtick_width,
};

// An index outside a combo box's items would leave it without a current item
// and Apply would then hand -1 to the plots as a shape or pen style: take the
// nearest item instead, as the spin boxes do with their ranges.
void set_index(QComboBox* box, int index)
{
    // std::clamp with a lower bound above the upper one is undefined, so an empty box is not
    // clamped. With 4 items, 7 becomes 3 and -1 becomes 0.
    if (box->count() > 0)
        index = std::clamp(index, 0, box->count() - 1);
    box->setCurrentIndex(index);
}

// Only the family of a font counts. A font chooser given another font object
// of the family it shows rebuilds its list and may report a change, so it is
// asked only when the family differs.
void select_family(QFontComboBox* box, const QString& family)
{
    // Both the shown text and the current font must match before the box is left untouched.
    if (box->currentText() == family && box->currentFont().family() == family)
        return;
    // A font that carries only the family, since nothing else of it is used.
    QFont font;
    font.setFamilies({family});
    box->setCurrentFont(font);
}

// A box with no current item reports -1; it is read as 0, so the record never gets a negative
// index.
int index_of(const QComboBox* box) { return std::max(0, box->currentIndex()); }

// Loading order of one axis group; the interlocks of the x tab run while it
// goes, and a partner set later in the order takes the record's value again.
void load_axis(const plot_settings::axis_widgets& w, const axis_fields& f, const plot_info& r)
{
    w.visible->setChecked(r.*f.shown);
    select_family(w.font, (r.*f.title_font).family());
    w.size->setValue(r.*f.title_size);
    set_index(w.style, r.*f.title_style);
    w.label_size->setValue(r.*f.tick_label_size);
    *w.tick_label_pick = r.*f.tick_label_color;
    *w.title_pick = r.*f.title_color;
    *w.line_pick = r.*f.line_color;
    *w.opposite_line_pick = r.*f.opposite_line_color;
    w.line2->setChecked(r.*f.opposite_line);
    w.line2_size->setValue(r.*f.opposite_line_width);
    w.tick2->setChecked(r.*f.opposite_ticks);
    w.tick2_size->setValue(r.*f.opposite_tick_length);
    w.tick2_width->setValue(r.*f.opposite_tick_width);
    w.subtick2->setChecked(r.*f.opposite_subticks);
    w.subtick2_size->setValue(r.*f.opposite_subtick_length);
    w.subtick2_width->setValue(r.*f.opposite_subtick_width);
    w.line->setChecked(r.*f.line);
    w.line_size->setValue(r.*f.line_width);
    w.grid->setChecked(r.*f.grid);
    w.grid_size->setValue(r.*f.grid_width);
    w.grid_opacity->setValue(r.*f.grid_opacity);
    // Subgrid comes after grid: on the x tab, unchecking grid at the line above clears the subgrid
    // box through its handler, and this line then restores the record's value.
    w.subgrid->setChecked(r.*f.subgrid);
    w.subgrid_size->setValue(r.*f.subgrid_width);
    w.subgrid_opacity->setValue(r.*f.subgrid_opacity);
    w.tick->setChecked(r.*f.ticks);
    w.tick_size->setValue(r.*f.tick_length);
    w.tick_width->setValue(r.*f.tick_width);
    w.subtick->setChecked(r.*f.subticks);
    w.subtick_size->setValue(r.*f.subtick_length);
    w.subtick_width->setValue(r.*f.subtick_width);
}

// Int fields held by double spin boxes keep the whole part of the value.
int whole(const QDoubleSpinBox* box) { return static_cast<int>(box->value()); }

// The reverse of load_axis: each record field takes the value its widget shows. Fields held by
// double spin boxes go through whole, so 2.7 is stored as 2.
void read_axis(const plot_settings::axis_widgets& w, const axis_fields& f, plot_info& r)
{
    r.*f.shown = w.visible->isChecked();
    // The whole font is stored, although only its family is used when loading.
    r.*f.title_font = w.font->currentFont();
    r.*f.title_size = w.size->value();
    r.*f.title_style = index_of(w.style);
    r.*f.tick_label_size = w.label_size->value();
    r.*f.tick_label_color = *w.tick_label_pick;
    r.*f.title_color = *w.title_pick;
    r.*f.line_color = *w.line_pick;
    r.*f.opposite_line_color = *w.opposite_line_pick;
    r.*f.opposite_line_width = whole(w.line2_size);
    r.*f.opposite_line = w.line2->isChecked();
    r.*f.opposite_ticks = w.tick2->isChecked();
    r.*f.opposite_tick_length = whole(w.tick2_size);
    r.*f.opposite_tick_width = whole(w.tick2_width);
    r.*f.opposite_subticks = w.subtick2->isChecked();
    r.*f.opposite_subtick_length = w.subtick2_size->value();
    r.*f.opposite_subtick_width = w.subtick2_width->value();
    r.*f.line_width = whole(w.line_size);
    r.*f.line = w.line->isChecked();
    r.*f.grid = w.grid->isChecked();
    r.*f.grid_width = w.grid_size->value();
    r.*f.grid_opacity = w.grid_opacity->value();
    r.*f.subgrid = w.subgrid->isChecked();
    r.*f.subgrid_width = w.subgrid_size->value();
    r.*f.subgrid_opacity = w.subgrid_opacity->value();
    r.*f.ticks = w.tick->isChecked();
    r.*f.tick_length = w.tick_size->value();
    r.*f.tick_width = w.tick_width->value();
    r.*f.subticks = w.subtick->isChecked();
    r.*f.subtick_length = w.subtick_size->value();
    r.*f.subtick_width = w.subtick_width->value();
}

// Widgets of the y tab that synchronising leaves alone: the scroll area's own
// parts and the sync check box with its label, which must stay usable.
bool kept_enabled(const QString& name)
{
    // Object names the designer form gives these widgets.
    static const QStringList names = {
        QStringLiteral("scrollArea_3"),    QStringLiteral("qt_scrollarea_viewport"),
        QStringLiteral("scrollAreaWidgetContents_3"), QStringLiteral("label_123"),
        QStringLiteral("same_with_xaxis"), QStringLiteral("qt_scrollarea_hcontainer"),
        QStringLiteral("qt_scrollarea_vcontainer"),
    };
    // Widgets without an object name are also left alone.
    return name.isEmpty() || names.contains(name);
}

}  // namespace

plot_settings::plot_settings(QWidget* parent, form_build when) : QWidget(parent)
{
    // Registering again is harmless; it makes the type known even before any signal carries it.
    register_plot_info_type();

    // The second preset is the default record with grid, subgrid, ticks and subticks turned on for
    // both axes.
    plot_info& grid_preset = presets[1];
    grid_preset.x_grid = grid_preset.x_subgrid = grid_preset.x_ticks = grid_preset.x_subticks = true;
    grid_preset.y_grid = grid_preset.y_subgrid = grid_preset.y_ticks = grid_preset.y_subticks = true;

    // Otherwise the widgets are built on the first show, or by the first entry point that needs
    // them.
    if (when == form_build::now)
        ensure_form();
    fit_to_screen_when_shown(this);
}

// ui stays null when the form was never built, and deleting null does nothing.
plot_settings::~plot_settings() { delete ui; }

void plot_settings::ensure_form()
{
    // Building twice would run setupUi again and connect every widget a second time, so this guard
    // makes the call idempotent.
    if (ui)
        return;
    ui = new Ui::plot_settings;
    ui->setupUi(this);

    // Positional, in axis_widgets' member order: the tab's widgets, then the addresses of its four
    // colour picks.
    x_axis = {ui->xaxis_visible, ui->xaxis_font, ui->xaxis_size, ui->xaxis_style, ui->xaxis_border_size,
              ui->x2_baseline, ui->x2_baseline_size, ui->x2_tick, ui->x2_tick_size, ui->x2_tick_width,
              ui->x2_subtick, ui->x2_subtick_size, ui->x2_subtick_width, ui->xaxis_baseline,
              ui->xaxis_baseline_size, ui->xaxis_grid_visible, ui->xaxis_grid_size, ui->xaxis_grid_opacity,
              ui->xaxis_subgrid_visible, ui->xaxis_subgrid_size, ui->xaxis_subgrid_opacity, ui->xaxis_tick,
              ui->xaxis_tick_size, ui->xaxis_tick_width, ui->xaxis_subtick, ui->xaxis_subtick_size,
              ui->xaxis_subtick_width, &x_tick_label_pick, &x_title_pick, &x_line_pick, &x_opposite_line_pick};
    y_axis = {ui->yaxis_visible, ui->yaxis_font, ui->yaxis_size, ui->yaxis_style, ui->yaxis_border_size,
              ui->y2_baseline, ui->y2_baseline_size, ui->y2_tick, ui->y2_tick_size, ui->y2_tick_width,
              ui->y2_subtick, ui->y2_subtick_size, ui->y2_subtick_width, ui->yaxis_baseline,
              ui->yaxis_baseline_size, ui->yaxis_grid_visible, ui->yaxis_grid_size, ui->yaxis_grid_opacity,
              ui->yaxis_subgrid_visible, ui->yaxis_subgrid_size, ui->yaxis_subgrid_opacity, ui->yaxis_tick,
              ui->yaxis_tick_size, ui->yaxis_tick_width, ui->yaxis_subtick, ui->yaxis_subtick_size,
              ui->yaxis_subtick_width, &y_tick_label_pick, &y_title_pick, &y_line_pick, &y_opposite_line_pick};

    // Each style item shows in its own style, in all three style boxes alike.
    for (int i = 0; i < 4; ++i) {
        // Each item starts from the box's own font; apply_font_style turns index 0 to 3 into
        // Normal, Italic, Bold and Bold Italic.
        QFont item_font = ui->legend_font_style->font();
        apply_font_style(item_font, i);
        for (QComboBox* box : {ui->legend_font_style, ui->xaxis_style, ui->yaxis_style})
            box->setItemData(i, item_font, Qt::FontRole);
    }

    // Every value widget marks the settings as edited. The sync boxes and the
    // preset box are no values; colour buttons report a chosen colour themselves.
    const auto is_value_widget = [this](const QWidget* w) {
        // The preset box is left out as well, so choosing a preset does not mark the settings as
        // custom through this path.
        return w->objectName() != QLatin1String("apply_to_y_axis") &&
               w->objectName() != QLatin1String("same_with_xaxis") && w != ui->comboBox;
    };
    for (QCheckBox* box : findChildren<QCheckBox*>())
        if (is_value_widget(box))
            connect(box, &QCheckBox::stateChanged, this, &plot_settings::enable_apply);
    // Spin boxes of the y tab are connected too, so values that sync_y_tab copies across also run
    // enable_apply.
    for (QSpinBox* box : findChildren<QSpinBox*>())
        connect(box, &QSpinBox::valueChanged, this, &plot_settings::enable_apply);
    for (QDoubleSpinBox* box : findChildren<QDoubleSpinBox*>())
        connect(box, &QDoubleSpinBox::valueChanged, this, &plot_settings::enable_apply);
    for (QComboBox* box : findChildren<QComboBox*>())
        if (is_value_widget(box))
            connect(box, &QComboBox::currentIndexChanged, this, &plot_settings::enable_apply);
    // Both buttons are connected, so one switch of the legend text colour fires twice: once for
    // the button going off and once for the other coming on.
    for (QRadioButton* button : {ui->radioButton, ui->radioButton_2})
        connect(button, &QRadioButton::toggled, this, &plot_settings::enable_apply);

    // The connections are made after setupUi, so the form's initial values marked nothing; Apply
    // stays off until the first edit.
    ui->button_apply->setEnabled(false);

    // Escape is Cancel, as in any dialog: this window is a plain widget,
    // which has no such key of its own.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, ui->pushButton_2,
            &QPushButton::click);
}

// Runs on every show and hide, so the form exists before the window first appears.
void plot_settings::setVisible(bool visible)
{
    if (visible) {
        ensure_form();
        fit_before_first_show(this);
    }
    QWidget::setVisible(visible);
}

// Cancel only hides: unapplied edits stay in the widgets until the next record is loaded, and
// working_record is left unchanged.
void plot_settings::on_pushButton_2_clicked() { hide(); }

// Hidden first, then applied, so the plots receive the record after the window has gone.
void plot_settings::on_button_ok_clicked()
{
    hide();
    on_button_apply_clicked();
}

// The widgets become the new working record, which listeners receive; Apply stays off until the
// next edit.
void plot_settings::on_button_apply_clicked()
{
    ensure_form();
    working_record = record_from_widgets();
    emit plot_settings_signal(working_record);
    ui->button_apply->setEnabled(false);
}

// Called for every value edit. The preset box is switched to index 2 under a blocker, so its
// handler does not load a preset over the edit that was just made.
void plot_settings::enable_apply()
{
    ui->button_apply->setEnabled(true);
    // sync_y_tab's own writes call back into this method only when a y value actually changes, and
    // that nested pass finds the values already equal, so the recursion ends.
    sync_y_tab(ui->same_with_xaxis->isChecked());
    const QSignalBlocker blocker(ui->comboBox);
    ui->comboBox->setCurrentIndex(2);
}

// The label colour button is usable only when the entry text does not take its curve's colour;
// radioButton is the from-curve choice.
void plot_settings::on_radioButton_clicked() { ui->legend_text_color->setEnabled(!ui->radioButton->isChecked()); }

void plot_settings::on_radioButton_2_clicked() { ui->legend_text_color->setEnabled(!ui->radioButton->isChecked()); }

// Only mirrors the box; same_with_xaxis's handler then does the syncing.
void plot_settings::on_apply_to_y_axis_stateChanged(int)
{
    ui->same_with_xaxis->setChecked(ui->apply_to_y_axis->isChecked());
}

void plot_settings::on_same_with_xaxis_stateChanged(int)
{
    const bool synced = ui->same_with_xaxis->isChecked();
    // Blocked so that setting this box does not echo back into same_with_xaxis.
    const QSignalBlocker blocker(ui->apply_to_y_axis);
    ui->apply_to_y_axis->setChecked(synced);
    sync_y_tab(synced);
}

// The x buttons pass their y counterpart, so a synced y tab follows the new colour; the legend and
// y buttons have none. The border_color buttons set the tick label colour.
void plot_settings::on_legend_border_color_clicked() { pick_color(legend_frame_pick, nullptr); }
void plot_settings::on_legend_text_color_clicked() { pick_color(legend_label_pick, nullptr); }
void plot_settings::on_xaxis_border_color_clicked() { pick_color(x_tick_label_pick, &y_tick_label_pick); }
void plot_settings::on_xaxis_text_color_clicked() { pick_color(x_title_pick, &y_title_pick); }
void plot_settings::on_yaxis_border_color_clicked() { pick_color(y_tick_label_pick, nullptr); }
void plot_settings::on_yaxis_text_color_clicked() { pick_color(y_title_pick, nullptr); }
void plot_settings::on_xaxis_baseline_color_clicked() { pick_color(x_line_pick, &y_line_pick); }
void plot_settings::on_yaxis_baseline_color_clicked() { pick_color(y_line_pick, nullptr); }
void plot_settings::on_y2_baseline_color_clicked() { pick_color(y_opposite_line_pick, nullptr); }
void plot_settings::on_x2_baseline_color_clicked() { pick_color(x_opposite_line_pick, &y_opposite_line_pick); }

void plot_settings::on_legend_size_valueChanged(int size)
{
    // The icon keeps the 32 x 18 proportion of a 13-point legend.
    if (!ui->legend_icon->isChecked())
        return;
    // Integer division: size 16 gives a height of 288 / 13 = 22 and a width of 512 / 13 = 39; size
    // 13 gives exactly 18 by 32.
    ui->legend_icon_height->setValue(18 * size / 13);
    ui->legend_icon_width->setValue(32 * size / 13);
}

void plot_settings::on_legend_icon_stateChanged(int)
{
    // With automatic sizing on, the size fields follow the point size and cannot be edited.
    const bool manual = !ui->legend_icon->isChecked();
    ui->legend_icon_width->setEnabled(manual);
    ui->legend_icon_height->setEnabled(manual);
}

// Shows a record that comes from elsewhere and makes it the working one; with emit_state it is
// also sent straight back to the plots.
void plot_settings::plot_settings_slot(plot_info plot_data, bool emit_state)
{
    ensure_form();
    working_record = plot_data;
    ui->button_apply->setEnabled(false);
    load_record(working_record);
    if (emit_state)
        emit plot_settings_signal(working_record);
}

void plot_settings::on_xaxis_subtick_stateChanged(int)
{
    // Subticks need the axis shown; turning them off also turns off the subgrid, which is drawn at
    // the subticks.
    if (ui->xaxis_subtick->isChecked())
        ui->xaxis_visible->setChecked(true);
    else
        ui->xaxis_subgrid_visible->setChecked(false);
}

void plot_settings::on_xaxis_tick_stateChanged(int)
{
    // Ticks need the axis shown.
    if (ui->xaxis_tick->isChecked())
        ui->xaxis_visible->setChecked(true);
}

// Only turning the subgrid on has effects: it needs the axis, its subticks and the main grid.
void plot_settings::on_xaxis_subgrid_visible_stateChanged(int)
{
    if (!ui->xaxis_subgrid_visible->isChecked())
        return;
    ui->xaxis_visible->setChecked(true);
    ui->xaxis_subtick->setChecked(true);
    ui->xaxis_grid_visible->setChecked(true);
}

// The grid needs the axis shown; without the grid the subgrid goes too.
void plot_settings::on_xaxis_grid_visible_stateChanged(int)
{
    if (ui->xaxis_grid_visible->isChecked())
        ui->xaxis_visible->setChecked(true);
    else
        ui->xaxis_subgrid_visible->setChecked(false);
}

void plot_settings::on_comboBox_currentIndexChanged(int index)
{
    // Indexes 0 and 1 are fixed presets and cannot be saved; index 2 is the custom set, which can.
    if (index == 0 || index == 1) {
        load_record(presets[index]);
        ui->save->setEnabled(false);
    } else if (index == 2) {
        load_record(presets[2]);
        ui->save->setEnabled(true);
    }
    // A preset in the widgets has not reached the plots yet.
    ui->button_apply->setEnabled(true);
    // Loading switched the box to "Custom (Unsaved)" when a widget changed;
    // show the chosen preset again (this runs the handler once more, which
    // then changes nothing).
    ui->comboBox->setCurrentIndex(index);
}

void plot_settings::on_save_clicked()
{
    ensure_form();
    const QString file_name = dialogs::save_file_name(nullptr, QStringLiteral("Save Configuration"),
                                                      plot_settings_save_dir, QStringLiteral("ondvplt (*.ondvplt)"));
    if (file_name.isEmpty())
        return;
    // What the widgets show, applied or not.
    const plot_info shown = record_from_widgets();
    // The marker size goes along as a separate argument, beside the record and the current time.
    if (!plot_settings_file::write_file(file_name, shown, ui->marker_size->value(), QDateTime::currentDateTime())) {
        emit show_snackbar_plot(QStringLiteral("Error: Unable to save the settings"));
        return;
    }
    emit show_snackbar_plot(QStringLiteral("Settings saved successfully to") + file_name);
}

void plot_settings::on_load_clicked()
{
    ensure_form();
    const QString file_name = dialogs::open_file_name(this, QStringLiteral("Open Configuration"),
                                                      plot_settings_load_dir,
                                                      QStringLiteral("ONDVPLT File (*.ondvplt)"));
    if (file_name.isEmpty())
        return;
    // The folder is remembered before reading, so it holds even when the file is refused.
    plot_settings_load_dir = QFileInfo(file_name).absolutePath();
    // A file that cannot be read whole changes nothing, not even unapplied
    // edits in the widgets.
    file_guard::refusal refused = file_guard::refusal::none;
    const std::optional<plot_info> read = plot_settings_file::read_file(file_name, working_record, &refused);
    // The refusal goes to report before the result is checked.
    file_guard::report(this, QStringLiteral("The plot settings could not be loaded:"), file_name, refused,
                       plot_settings_file::max_file_size);
    if (!read)
        return;
    // plot_settings_slot without emitting puts the file's record into the widgets and turns Apply
    // off; the next line turns it back on because this record has not been applied.
    working_record = *read;
    // Shown in the dialog only; the plots change with Apply or OK.
    plot_settings_slot(working_record, false);
    ui->button_apply->setEnabled(true);
}

// Legend first, then the x tab, the y tab and the curve fields. With the y tab synced, each change
// to a y widget runs enable_apply, which copies the x tab across again, so the y widgets end up
// with the x values whatever the record holds.
void plot_settings::load_record(const plot_info& r)
{
    ui->legend_border_size->setValue(r.legend_frame_width);
    ui->legend_size->setValue(r.legend_point_size);
    legend_frame_pick = r.legend_frame_color;
    legend_label_pick = r.legend_label_color;
    select_family(ui->legend_font_combobox, r.legend_font.family());
    ui->legend_icon->setChecked(r.legend_symbol_auto);
    ui->legend_icon_height->setValue(r.legend_symbol_height);
    ui->legend_icon_width->setValue(r.legend_symbol_width);
    ui->legend_line_visible->setChecked(r.legend_symbols_shown);
    set_index(ui->legend_font_style, r.legend_style);
    ui->legend_visible_checkbox->setChecked(r.legend_shown);
    if (r.legend_label_from_curve)
        ui->radioButton->setChecked(true);
    else
        ui->radioButton_2->setChecked(true);
    load_axis(x_axis, x_fields, r);
    load_axis(y_axis, y_fields, r);
    ui->marker_fill->setChecked(r.curve_marker_filled);
    ui->marker_size->setValue(r.curve_marker_size);
    set_index(ui->marker_style, r.curve_marker_shape);
    ui->marker_line_size->setValue(r.curve_line_width);
    set_index(ui->marker_line_style, r.curve_line_style);
}

plot_info plot_settings::record_from_widgets() const
{
    // Starts from the dialog's defaults; the lines below then overwrite every field of the record.
    plot_info r{plot_info::dialog_defaults};
    r.legend_frame_width = ui->legend_border_size->value();
    r.legend_point_size = ui->legend_size->value();
    r.legend_frame_color = legend_frame_pick;
    r.legend_label_color = legend_label_pick;
    // The whole font is stored, as in read_axis; only its family is used when loading.
    r.legend_font = ui->legend_font_combobox->currentFont();
    r.legend_symbol_auto = ui->legend_icon->isChecked();
    r.legend_symbol_height = ui->legend_icon_height->value();
    r.legend_symbol_width = ui->legend_icon_width->value();
    r.legend_symbols_shown = ui->legend_line_visible->isChecked();
    r.legend_style = index_of(ui->legend_font_style);
    r.legend_shown = ui->legend_visible_checkbox->isChecked();
    r.legend_label_from_curve = ui->radioButton->isChecked();
    read_axis(x_axis, x_fields, r);
    read_axis(y_axis, y_fields, r);
    r.curve_marker_filled = ui->marker_fill->isChecked();
    // Truncated by whole, so a marker size of 4.9 is stored as 4.
    r.curve_marker_size = whole(ui->marker_size);
    r.curve_marker_shape = index_of(ui->marker_style);
    r.curve_line_width = ui->marker_line_size->value();
    r.curve_line_style = index_of(ui->marker_line_style);
    return r;
}

void plot_settings::sync_y_tab(bool synced)
{
    // Synced: every y tab widget outside kept_enabled is disabled, so the y tab can be changed
    // only through the x tab. Unsynced: all of them are enabled again.
    for (QWidget* w : ui->tab_3->findChildren<QWidget*>())
        if (!kept_enabled(w->objectName()))
            w->setEnabled(!synced);
    if (!synced)
        return;
    const axis_widgets& x = x_axis;
    const axis_widgets& y = y_axis;
    y.visible->setChecked(x.visible->isChecked());
    // By the family shown: the chooser updates its current font only after it
    // has reported the new index, so here currentFont() may still be the old one.
    select_family(y.font, x.font->currentText());
    y.size->setValue(x.size->value());
    // Copied by index, with no clamping by set_index.
    y.style->setCurrentIndex(x.style->currentIndex());
    y.label_size->setValue(x.label_size->value());
    y.grid->setChecked(x.grid->isChecked());
    y.grid_size->setValue(x.grid_size->value());
    y.grid_opacity->setValue(x.grid_opacity->value());
    y.subgrid->setChecked(x.subgrid->isChecked());
    y.subgrid_size->setValue(x.subgrid_size->value());
    y.subgrid_opacity->setValue(x.subgrid_opacity->value());
    *y.tick_label_pick = *x.tick_label_pick;
    *y.title_pick = *x.title_pick;
    *y.line_pick = *x.line_pick;
    *y.opposite_line_pick = *x.opposite_line_pick;
    y.line2->setChecked(x.line2->isChecked());
    y.line2_size->setValue(x.line2_size->value());
    y.tick2->setChecked(x.tick2->isChecked());
    y.tick2_width->setValue(x.tick2_width->value());
    y.tick2_size->setValue(x.tick2_size->value());
    y.subtick2->setChecked(x.subtick2->isChecked());
    y.subtick2_width->setValue(x.subtick2_width->value());
    y.subtick2_size->setValue(x.subtick2_size->value());
    y.line->setChecked(x.line->isChecked());
    y.line_size->setValue(x.line_size->value());
    y.tick->setChecked(x.tick->isChecked());
    y.tick_width->setValue(x.tick_width->value());
    y.tick_size->setValue(x.tick_size->value());
    y.subtick->setChecked(x.subtick->isChecked());
    y.subtick_width->setValue(x.subtick_width->value());
    y.subtick_size->setValue(x.subtick_size->value());
}

void plot_settings::pick_color(QColor& pick, QColor* y_twin)
{
    // The palette is set before every colour dialog opens.
    dialogs::set_custom_colors(dialog_palette);
    const QColor chosen = dialogs::color(pick, nullptr, QStringLiteral("Choose a Color"));
    // An invalid colour means the dialog was cancelled; nothing changes.
    if (!chosen.isValid())
        return;
    // Marking the edit first lets the y tab take the previous colour; the
    // twin below then brings the new one across.
    enable_apply();
    // Rebuilt from red, green and blue only, so a chosen alpha is dropped: a colour picked at
    // alpha 128 is stored opaque.
    pick = QColor(chosen.red(), chosen.green(), chosen.blue());
    // The y twin follows only while the tabs are synced.
    if (y_twin && ui->same_with_xaxis->isChecked())
        *y_twin = pick;
}
