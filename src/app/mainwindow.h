#pragma once
// The program's one main window. Its slots live in app/window/, a file per subsystem they serve, and only glue that
// subsystem's plain code to the form; the working state lives at file scope in app/working_state.h, and the port,
// the reply link and the run in progress belong to the instrument's session (instrument/run_session.h).

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

#include <qcustomplot.h>

#include "setup/exp_selections.h"
#include "styling/plot_info.h"

struct link_report;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QEvent;
class QListWidgetItem;
class QMouseEvent;
class QTreeWidgetItem;

struct autosave_written;
enum class technique_id;

class analyse_window;
class background_writer;
class device_settings;
class eis_fit;
class frequency_list;
class plot_settings;
class port_poll;
class project_wizard;

QT_BEGIN_NAMESPACE
namespace Ui {
class MainWindow;
}
QT_END_NAMESPACE

class MainWindow : public QMainWindow {
    Q_OBJECT

    friend class tst_mainwindow;  // inspects the members the close path uses
    friend class tst_plot_views;  // calls the plot helpers directly
    // Files named on the command line load as a drop loads them.
    friend void open_after_first_paint(MainWindow& window, const QStringList& paths);

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Whether store work started by the user still goes on: an Excel export
    // being written, experiment files being loaded.
    bool store_work_in_flight() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void plot_settings_signal2(plot_info plot_data2, bool state);
    void send_device_info(QStringList device_data);
    void update_fw_bar(uint64_t count);
    // Connected to each new fit window's receiveExperiment(int); nothing emits it.
    void experimentSelected(int row);

public slots:
    void update_start(QString path);

private slots:
    void remove_all_labels();
    void showPointToolTip(QMouseEvent* event);
    void on_button_save_figure_clicked();
    void on_center_plot_clicked();
    void plot_settings_slot(plot_info plot_data);
    void readSerialData();
    void on_protocol_box_currentIndexChanged(int index);
    void eis_fitting();
    void mouseMoveSignal(QMouseEvent* event);
    void mousePressSignal(QMouseEvent* event);
    void mouseReleaseSignal(QMouseEvent* event);
    void beforeReplot();
    void on_button_start_clicked();
    void on_button_show_clicked();
    void on_treeWidget_itemClicked(QTreeWidgetItem* item, int column);
    void on_treeWidget_customContextMenuRequested(QPoint pos);
    void on_treeWidget_itemSelectionChanged();
    void on_remove_exp_clicked();
    void on_button_import_clicked();
    void on_button_export_excel_clicked();
    void on_button_save_exp_clicked();
    void delete_exp();
    void on_treeWidget_itemChanged(QTreeWidgetItem* item, int column);
    void set_color();
    void on_plot_eis_customContextMenuRequested(QPoint pos);
    void set_range_plot();
    void on_plot_volt_customContextMenuRequested(QPoint pos);
    void on_plot_ampero_customContextMenuRequested(QPoint pos);
    void on_plot_potentio_customContextMenuRequested(QPoint pos);
    void on_button_export_pdf_clicked();
    void on_button_freq_list_clicked();
    void handleWidgetClosed();
    void show_legend();
    void on_button_backup_clicked();
    void show_lines();
    void on_marker_size_valueChanged(double arg1);
    void on_checkBox_2_clicked();
    void on_line_style_currentIndexChanged(int index);
    void on_line_size_valueChanged(double arg1);
    void on_plot_tab_currentChanged(int index);
    void on_combo_data_list_currentIndexChanged(int index);
    void on_zoom_select_clicked();
    void on_zoom_hand_clicked();
    void on_zoom_out_clicked();
    void on_zoom_in_clicked();
    void handlePlotClick(QCPAbstractPlottable* plottable, int dataPointIndex, QMouseEvent* event);
    void handleItemClick(QCPAbstractItem* item, QMouseEvent* event);
    void remove_labels(QCustomPlot* the_plot);
    void on_plot_settings_clicked();
    void on_button_wizard_clicked();
    void wizard_closed();
    void wizard_data(exp_selections sel);
    void update_exp_time();
    void on_inset_clicked();
    void on_dpv_pulse_time_valueChanged(double arg1);
    void on_dpv_scan_rate_valueChanged(double arg1);
    void on_checkBox_stateChanged(int arg1);
    void on_dpv_step_valueChanged(double arg1);
    void on_ampero_duration_valueChanged(double arg1);
    void on_ampero_duration_2_valueChanged(double arg1);
    void wizard_data_cv(exp_selections_cv sel);
    void wizard_data_dpv(exp_selections_dpv sel);
    void on_cv_neg_voltage_valueChanged(double arg1);
    void on_cv_pos_voltage_valueChanged(double arg1);
    void on_dpv_start_valueChanged(double arg1);
    void on_dpv_end_valueChanged(double arg1);
    void on_button_settings_clicked();
    void on_copySelection();
    void on_copySelection2();
    void on_copySelection3();
    void on_copySelection4();
    void show_bode_plot();
    void show_nyquist_plot();
    void on_device_settings_clicked();
    void redraw_all();
    void on_plot_amp_customContextMenuRequested(QPoint pos);
    void on_plot_phase_customContextMenuRequested(QPoint pos);
    void amp_linear_plot();
    void amp_log_plot();
    void amp_semilogx_plot();
    void amp_semilogy_plot();
    void phase_linear_plot();
    void phase_log_plot();
    void phase_semilogx_plot();
    void phase_semilogy_plot();
    void on_marker_style_currentIndexChanged(int index);
    void show_secondary_axis();
    void on_nyquist_x_unit_currentIndexChanged(int index);
    void on_nyquist_y_unit_currentIndexChanged(int index);
    void on_bode_x_unit_currentIndexChanged(int index);
    void on_bode_y_unit_currentIndexChanged(int index);
    void on_volta_x_unit_currentIndexChanged(int index);
    void on_volta_y_unit_currentIndexChanged(int index);
    void on_ampero_x_unit_currentIndexChanged(int index);
    void on_ampero_y_unit_currentIndexChanged(int index);
    void on_potentio_x_unit_currentIndexChanged(int index);
    void on_potentio_y_unit_currentIndexChanged(int index);
    void center_each_axis();
    void on_results_bar_itemClicked(QListWidgetItem* item);
    // QCheckBox has no checkStateChanged before Qt 6.7; there the constructor
    // connects it to stateChanged(int) by hand.
    void on_checkBox_3_checkStateChanged(Qt::CheckState arg1);
    void on_eis_ocp_checkbox_clicked();
    void on_button_custom_graph_clicked();
    void on_cv_number_of_scans_valueChanged(int arg1);
    void cv_show_filtered();
    void dpv_show_filtered();
    void on_save_protocol_clicked();
    void on_load_protocol_clicked();
    void on_cell_off_toggled(bool checked);
    void check_usb_devices();
    void processEisData(QByteArray data);
    void processCvData(QByteArray data);
    void processDpvData(QByteArray data);
    void processAmperoData(QByteArray data);
    void processLiaData(QByteArray data);
    void processStopCommand();
    void processDeviceInfo(QByteArray data, bool isBootloader);

    // The experiment panel's marker-style activation and the MATLAB export
    // button: bound by name, they do nothing.
    void on_marker_style_activated(int index);
    void on_button_export_matlab_clicked();

private:
    // Application shell. The constructor's steps, in the order it takes them.
    void build_form();
    void create_serial_port();
    void set_style_and_icon();
    void show_first_plot_tab();
    void create_tree_branches();
    void label_plots_and_buttons();
    void install_event_filters();
    void prepare_experiment_panel();
    void create_plot_settings_dialog();
    void set_tree_font_and_delegate();
    void apply_default_plot_styles();
    void look_for_instrument();
    void create_run_timer();
    void switch_grids_on();
    void show_first_pages();
    void add_size_grips();
    void create_redraw_timer();
    void set_start_axes();
    void create_calculator_window();
    void create_protocols_folder();
    void show_nyquist_view();
    void fit_to_screen_before_show();

    // Instrument link.
    void start_up_discovery();
    void open_serial_port(const QString& port_name);
    void connect_device(const QString& port_name);
    // The instrument's port was found but could not be opened: the user is
    // told why and what helps, once while it stays present.
    void tell_port_not_opened(const QString& port_name);
    // Has the session act on what the reply link reports (instrument/run_session.h).
    void dispatch_replies();
    // What the session leaves to the window: device information, the end of
    // a run, however it ended.
    void act_on_report(const link_report& report);
    // The window follows the session's signals (reports, a new CV scan, the
    // sweep's progress) and hands it the units its boxes show.
    void follow_session();
    // The link's next deadline has come: a long quiet, an overdue EIS point,
    // a run past its end.
    void link_deadline_reached();
    // The link state of a lost instrument: timers stopped, "Not connected",
    // "No device connected", Start disabled.
    void show_instrument_lost();
    // Connected to the port's errorOccurred: an error that means the line is
    // gone closes the port, shows the instrument as lost and ends a run in
    // progress.
    void serial_port_error(QSerialPort::SerialPortError error);
    // A run is in progress: the reply link watches one, from the run's start
    // until its end (also while the instrument is lost during it, and after
    // Stop while the frames on their way still come).
    bool run_active() const;
    // Start's icon: the stop sign while a run is shown as running, else the
    // start sign, at the size the window is drawn at.
    void show_start_icon(bool running);
    // What every run start does with its frame: the run's command and class
    // from the technique's row, the frame on the line; a timed run (one with
    // a length, in s) also starts its clock and shows its length.
    void begin_run(technique_id technique, const QByteArray& frame, std::optional<double> length);
    void start_eis();
    void start_cv();
    void start_dpv();
    void start_ampero();
    void start_lia();
    void start_potentio();
    void start_switch();
    void build_freq_list();
    void add_cv_scan();
    void show_results_line();
    void stop_run();
    // The frames on their way at Stop have come (or the grace is over): the
    // stopped run is saved.
    void end_stopped_run();
    // The sweep is whole and the instrument sent no end of run: it ends as
    // a normal run end, with the stop frame and without a word.
    void end_complete_sweep();
    // What the user's stop and the instrument's end of a run both do: timers
    // stopped, the pending results line, the autosave copy (what it wrote is
    // returned).
    autosave_written finish_run();
    // The run ended by the instrument: by its end-of-run frame (completed),
    // or by its going away. Start is unchecked without a stop frame; a
    // completed timed run shows 100 % and nothing left to go.
    autosave_written end_run_by_instrument(bool run_completed);
    // Ends the run in progress when the instrument is gone, as its own end
    // of run would, and tells the user how many points were kept and where
    // they were autosaved.
    void end_run_of_lost_instrument();
    // The same when the instrument stopped answering in mid-run.
    void end_run_of_silent_instrument();
    // What both do: the run ends as the instrument's own end would, and the
    // user is told what happened, what was kept and where it was autosaved.
    void end_run_without_instrument(const QString& what_happened);
    // Stop, a lost line or a silent instrument: the progress bar and its
    // time no longer count.
    void clear_run_progress();
    void show_remaining_time(double seconds);
    void on_device_settings_closed();
    // The boot loader's part of an upload: the update request, the start
    // frame and the 672 chunks, each answered. False when it ended early
    // (after its message, if any).
    bool send_firmware(const QByteArray& image);
    // After an upload: the device information of the new application.
    void ask_device_info_after_upload();

    // Measurement setup.
    // The pages' number boxes say why a value the user typed or had is not
    // the value they hold.
    void explain_page_values();
    void load_settings();
    void save_settings();
    // While "Custom" is the EIS distribution, the page's start, final and
    // count boxes show the saved list's first and last frequency and its
    // length, and cannot be edited; leaving "Custom" gives back what they
    // held before, unless something has set them since.
    void show_eis_distribution();
    // The EIS page's own start, final and count values: what its boxes
    // show, or under "Custom" what they held before the list was shown.
    struct eis_sweep_boxes;
    eis_sweep_boxes own_eis_sweep() const;

    // Experiment store.
    void install_copy_shortcuts();
    // Reads experiment files into new experiments, in order (nothing while a
    // run is in progress; a file that is no experiment file gives none), then
    // shows them in the current units and centres the plots once.
    void load_experiment_files(const QStringList& paths);

    // Plot views.
    void setup_plot(QCustomPlot* plot);
    void init_eis_plots();
    void init_volt_plot();
    void init_ampero_plot();
    void init_potentio_plot();
    QCustomPlot* current_plot();
    // Brings the inset of the current plot tab in line with its magnifier
    // frame; nothing on the analysis tab.
    void update_current_inset();
    void replot_all();
    void set_axis_grid(QCPAxis* axis, bool shown_before);
    void apply_plot_style(QCustomPlot* plot);
    void apply_eis_plot_style(QCustomPlot* plot);
    void apply_curve_style(QCPCurve* curve);
    void apply_eis_curve_style(QCPCurve* curve);
    void show_plot_menu(QCustomPlot* plot, QPoint pos);
    // The main plot a menu entry carries, or null.
    QCustomPlot* carried_plot() const;
    // Shows a page of eis_window and that page's unit boxes.
    void show_eis_page(int page);

    Ui::MainWindow* ui = nullptr;
    // Legend dragging: whether a drag is under way, and one press offset per
    // plot tab (plot_eis, plot_volt, plot_ampero, plot_potentio).
    bool legend_dragging = false;
    QPointF legend_drag_offset[4];
    QList<QPointer<eis_fit>> fit_windows;         // fit windows opened so far; not owned
    QPointer<frequency_list> freq_list_editor;    // newest frequency-list editor
    // The EIS page's frequency boxes before "Custom" was chosen, and what
    // "Custom" put in them; held only while "Custom" is chosen.
    struct eis_sweep_boxes {
        double start = 0.0;
        double end = 0.0;
        int count = 0;
        bool operator==(const eis_sweep_boxes&) const = default;
    };
    std::optional<eis_sweep_boxes> boxes_before_custom;
    eis_sweep_boxes boxes_of_custom;
    plot_settings* plot_settings_dialog = nullptr; // the one plot settings dialog, deleted with the window
    QPointer<project_wizard> wizard_window;       // newest experiment wizard
    QPointer<device_settings> device_window;      // newest device window
    port_poll* instrument_poll = nullptr;         // looks for the instrument while no port is open
    analyse_window* calculator_window = nullptr;  // the one calculator window, deleted with the window
    std::unique_ptr<background_writer> experiment_writer;  // the one file writer; file_writer points to it
    // Store work that goes on while the window handles its events
    // (app/window/store_work.h); a close waits for it.
    struct store_work;
    class file_load;
    std::unique_ptr<store_work> store_jobs;
    // Drops the store work that has ended; a close that waited for it goes on.
    void store_work_ended();
};
