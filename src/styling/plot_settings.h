#pragma once
// The plot settings dialog ("Figure Settings"): edits one plot appearance
// record, offers three presets, saves and loads plot-settings files and hands
// the record to the main window. A top-level window without parent that lives
// for the whole run; closing it only hides it.

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include "styling/plot_info.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QSpinBox;

namespace Ui {
class plot_settings;
}

// Colour state of the dialog, kept at file scope for the whole run (there is
// one dialog). A colour button sets its pick; Apply copies the picks into the
// record; loading a record sets the picks from it.
extern QColor legend_frame_pick;
extern QColor legend_label_pick;
extern QColor x_tick_label_pick;
extern QColor x_title_pick;
extern QColor x_line_pick;
extern QColor x_opposite_line_pick;
extern QColor y_tick_label_pick;
extern QColor y_title_pick;
extern QColor y_line_pick;
extern QColor y_opposite_line_pick;
// The custom colours 0 to 14 of the dialog's colour chooser: the default curve colours.
extern const QList<QColor> dialog_palette;
// Start folders of the plot-settings file choosers: saving always starts in
// the home folder, loading in the folder of the file last chosen.
extern QString plot_settings_save_dir;
extern QString plot_settings_load_dir;

class plot_settings : public QWidget {
    Q_OBJECT

public:
    // When the widgets are built: at once, or when the window is first shown
    // or handed a record. The main window holds one for the whole session
    // and most sessions never open it, while its form is a tenth of the
    // program's start. Showing the window, plot_settings_slot, Apply, Save
    // and Load build the widgets first; the slots named for the form's
    // widgets run only once they exist.
    enum class form_build { now, on_first_use };

    explicit plot_settings(QWidget* parent = nullptr, form_build when = form_build::now);
    ~plot_settings() override;

    // Scales the window for the screen before it first appears.
    void setVisible(bool visible) override;

    // The record the dialog holds: set by a received record and by a file,
    // refilled from the widgets by Apply.
    const plot_info& working() const { return working_record; }

signals:
    // A copy of the working record, sent by Apply and OK, and by
    // plot_settings_slot when asked to.
    void plot_settings_signal(plot_info plot_data);
    // One-line outcome of saving a plot-settings file.
    void show_snackbar_plot(QString fileName);

public slots:
    void on_pushButton_2_clicked();
    void on_button_ok_clicked();
    void on_button_apply_clicked();
    void enable_apply();
    void on_radioButton_clicked();
    void on_radioButton_2_clicked();
    void on_apply_to_y_axis_stateChanged(int state);
    void on_same_with_xaxis_stateChanged(int state);
    void on_legend_border_color_clicked();
    void on_legend_text_color_clicked();
    void on_xaxis_border_color_clicked();
    void on_xaxis_text_color_clicked();
    void on_yaxis_border_color_clicked();
    void on_yaxis_text_color_clicked();
    void on_xaxis_baseline_color_clicked();
    void on_yaxis_baseline_color_clicked();
    void on_y2_baseline_color_clicked();
    void on_x2_baseline_color_clicked();
    void on_legend_size_valueChanged(int size);
    void on_legend_icon_stateChanged(int state);
    // Takes over a record: shows it in the widgets and, when emit_state is
    // set, sends it straight back.
    void plot_settings_slot(plot_info plot_data, bool emit_state);
    void on_xaxis_subtick_stateChanged(int state);
    void on_xaxis_tick_stateChanged(int state);
    void on_xaxis_subgrid_visible_stateChanged(int state);
    void on_xaxis_grid_visible_stateChanged(int state);
    void on_comboBox_currentIndexChanged(int index);
    void on_save_clicked();
    void on_load_clicked();

public:
    // The widgets of one axis tab, and the colour picks that go with it.
    struct axis_widgets {
        QCheckBox* visible;
        QFontComboBox* font;
        QSpinBox* size;
        QComboBox* style;
        QDoubleSpinBox* label_size;
        QCheckBox* line2;
        QDoubleSpinBox* line2_size;
        QCheckBox* tick2;
        QDoubleSpinBox* tick2_size;
        QDoubleSpinBox* tick2_width;
        QCheckBox* subtick2;
        QSpinBox* subtick2_size;
        QSpinBox* subtick2_width;
        QCheckBox* line;
        QDoubleSpinBox* line_size;
        QCheckBox* grid;
        QSpinBox* grid_size;
        QSpinBox* grid_opacity;
        QCheckBox* subgrid;
        QSpinBox* subgrid_size;
        QSpinBox* subgrid_opacity;
        QCheckBox* tick;
        QSpinBox* tick_size;
        QSpinBox* tick_width;
        QCheckBox* subtick;
        QSpinBox* subtick_size;
        QSpinBox* subtick_width;
        QColor* tick_label_pick;
        QColor* title_pick;
        QColor* line_pick;
        QColor* opposite_line_pick;
    };

private:
    void load_record(const plot_info& record);
    plot_info record_from_widgets() const;
    void sync_y_tab(bool synced);
    void pick_color(QColor& pick, QColor* y_twin);

    void ensure_form();

    Ui::plot_settings* ui = nullptr;
    plot_info working_record{plot_info::dialog_defaults};
    plot_info presets[3]{plot_info{plot_info::dialog_defaults}, plot_info{plot_info::dialog_defaults},
                         plot_info{plot_info::dialog_defaults}};
    axis_widgets x_axis{};
    axis_widgets y_axis{};
};
