#include "app/mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QIcon>
#include <QSerialPort>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "app/form_pages.h"
#include "app/main_form.h"
#include "app/tool_tip_style.h"
#include "app/window/store_work.h"
#include "app/working_state.h"
#include "calculators/analyse_window.h"
#include "instrument/device_settings.h"
#include "instrument/frames.h"
#include "plots/legend_items.h"
#include "plots/plot_commands.h"
#include "setup/frequency_list.h"
#include "setup/project_wizard.h"
#include "store/background_writer.h"
#include "store/experiment_tree.h"
#include "store/stylesheet_delegate.h"
#include "styling/plot_settings.h"
#include "widgets/check_state_relay.h"
#include "widgets/dialogs.h"
#include "widgets/widget_scaling.h"
#include "ui_mainwindow.h"

#ifdef Q_OS_WIN
#include <windows.h>
#include <dbt.h>
#endif

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), store_jobs(std::make_unique<store_work>())
{
    // In this order: each step relies on what the ones before it left.
    build_form();
    create_serial_port();
    set_style_and_icon();
    show_first_plot_tab();
    create_tree_branches();
    label_plots_and_buttons();
    install_event_filters();
    prepare_experiment_panel();
    create_plot_settings_dialog();
    set_tree_font_and_delegate();
    apply_default_plot_styles();
    look_for_instrument();
    create_run_timer();
    switch_grids_on();
    show_first_pages();
    add_size_grips();
    // The inset button is unchecked: insets and magnifiers hidden again.
    on_inset_clicked();
    install_copy_shortcuts();
    create_redraw_timer();
    set_start_axes();
    create_calculator_window();
    create_protocols_folder();
    show_nyquist_view();
    explain_page_values();
    // Last: the pages' interlocks run while the values are loaded.
    load_settings();
    fit_to_screen_before_show();
}

void build_main_form(Ui_MainWindow& form, QMainWindow* window)
{
    form.setupUi(window);
}

void MainWindow::build_form()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 7, 0)
    auto* demo_state = new check_state_relay(QStringLiteral("checkBox_3"), this);
    ui->setupUi(this);
    demo_state->follow(ui->checkBox_3);
#else
    ui->setupUi(this);
#endif

    setMouseTracking(true);
}

void MainWindow::create_serial_port()
{
    // The port is set up when discovery opens it.
    session.serial_port = new QSerialPort(this);
    // Autosave copies and saved experiments are written on the writer's
    // thread; the window owns it for its whole life.
    experiment_writer = std::make_unique<background_writer>();
    file_writer = experiment_writer.get();
}

void MainWindow::set_style_and_icon()
{
    // Where the platform has no such style the default one stays.
    if (QStyleFactory::keys().contains(QStringLiteral("windowsvista"), Qt::CaseInsensitive)) {
        if (QStyle* style = QStyleFactory::create(QStringLiteral("windowsvista")))
            set_application_style(style);
    }

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/new/prefix1/logo2.png")));
}

void MainWindow::show_first_plot_tab()
{
    // Not blocked: the plot-tab slot runs for the EIS tab and shows its units.
    ui->plot_tab->setCurrentIndex(plot_tabs::eis);
}

void MainWindow::create_tree_branches()
{
    // The technique branches, hidden until their first experiment.
    eis_root_item = new QTreeWidgetItem(ui->treeWidget, QStringList(branch_text(tree_branch::eis)));
    voltammetry_root_item = new QTreeWidgetItem(ui->treeWidget, QStringList(branch_text(tree_branch::voltammetry)));
    amperometry_root_item = new QTreeWidgetItem(ui->treeWidget, QStringList(branch_text(tree_branch::amperometry)));
    potentiometry_root_item = new QTreeWidgetItem(ui->treeWidget, QStringList(branch_text(tree_branch::potentiometry)));
    eis_root_item->setHidden(true);
    voltammetry_root_item->setHidden(true);
    amperometry_root_item->setHidden(true);
    potentiometry_root_item->setHidden(true);
}

void MainWindow::label_plots_and_buttons()
{
    init_eis_plots();
    init_volt_plot();
    init_ampero_plot();
    init_potentio_plot();

    show_start_icon(false);

    ui->treeWidget->setColumnCount(1);
    ui->treeWidget->setHeaderHidden(true);

    const std::pair<QWidget*, const char*> tool_tips[] = {
        {ui->button_wizard, "Experiment Assistant"}, {ui->button_custom_graph, "Data Analysis"},
        {ui->button_export_excel, "Export to Excel"},  {ui->button_import, "Import"},
        {ui->button_save_exp, "Save Experiments"},     {ui->button_settings, "Settings"},
        {ui->button_save_figure, "Save Figure"},       {ui->button_show, "Show All"},
        {ui->remove_exp, "Remove Experiments"},        {ui->button_backup, "Backup File"},
        {ui->plot_settings, "Plot Settings"},          {ui->button_export_matlab, "Export to MATLAB"},
        {ui->button_export_pdf, "Export to PDF"},
    };
    for (const auto& [button, tip] : tool_tips)
        button->setToolTip(QString::fromLatin1(tip));
    // The buttons' sheets (background images, white text) would reach
    // their tips.
    keep_tool_tips_plain(this);
}

void MainWindow::install_event_filters()
{
    // The window's event filter drags the inset and magnifier frames, fills
    // an inset when its frame is shown and clears the hover tip of a plot.
    const QList<QObject*> filtered = {
        ui->plot_eis,          ui->plot_amp,           ui->plot_phase,   ui->plot_volt,
        ui->plot_ampero,       ui->plot_potentio,      ui->eis_inset_frame, ui->plot_eis_inset,
        ui->eis_frame,         ui->volt_inset_frame,   ui->plot_volt_inset, ui->volt_frame,
        ui->ampero_inset_frame, ui->plot_ampero_inset, ui->ampero_frame, ui->potentio_inset_frame,
        ui->plot_potentio_inset, ui->potentio_frame,
    };
    for (QObject* object : filtered)
        object->installEventFilter(this);
}

void MainWindow::prepare_experiment_panel()
{
    ui->button_show->setIcon(QIcon(QStringLiteral(":/new/prefix1/uncheck.png")));

    // Experiment files can be dropped onto the window and the EIS plots.
    setAcceptDrops(true);
    ui->plot_eis->setAcceptDrops(true);
    ui->plot_amp->setAcceptDrops(true);
    ui->plot_phase->setAcceptDrops(true);
    ui->plot_tab->setAcceptDrops(true);

    ui->treeWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui->popup_frame->hide();
}

void MainWindow::create_plot_settings_dialog()
{
    // The record crosses by value in both directions, so the type must be
    // known by name before the connections by signature are made.
    register_plot_info_type();
    plot_settings_dialog = new plot_settings(nullptr, plot_settings::form_build::on_first_use);
    connect(plot_settings_dialog, SIGNAL(plot_settings_signal(plot_info)), this, SLOT(plot_settings_slot(plot_info)));
    connect(this, SIGNAL(plot_settings_signal2(plot_info,bool)), plot_settings_dialog,
            SLOT(plot_settings_slot(plot_info,bool)));
}

void MainWindow::set_tree_font_and_delegate()
{
    QFont tree_font = ui->treeWidget->font();
    tree_font.setPointSize(16);
    tree_font.setFamily(QStringLiteral("CMU Sans Serif"));
    ui->treeWidget->setFont(tree_font);

    // Owned by the tree, which deletes it.
    ui->treeWidget->setItemDelegate(new StylesheetDelegate(ui->treeWidget));
}

void MainWindow::apply_default_plot_styles()
{
    // Both stored styles take the default record.
    plot_settings_slot(main_plot_style);

    // EIS curves are drawn thinner and with disc markers.
    eis_plot_style.curve_line_width = 1.0;
    eis_plot_style.curve_marker_size = 9;
    eis_plot_style.curve_marker_shape = 4;

    apply_plot_style(ui->plot_volt);
    apply_plot_style(ui->plot_ampero);
    apply_plot_style(ui->plot_potentio);
    apply_eis_plot_style(ui->plot_eis);
    apply_eis_plot_style(ui->plot_amp);
    apply_eis_plot_style(ui->plot_phase);
}

void MainWindow::look_for_instrument()
{
    // Start is enabled exactly while the session has an instrument; no run
    // can start before the instrument has answered.
    connect(&session, &run_session::instrument_ready_changed, ui->button_start, &QWidget::setEnabled);
    session.set_instrument_ready(false);
    ui->button_start->setEnabled(false);
    follow_session();

    start_up_discovery();
}

void MainWindow::create_run_timer()
{
    // The form holds placeholder values.
    ui->progressBar->setValue(0);
    ui->progress_time->setText(QStringLiteral("-00:00:00"));

    session.run_timer = new QTimer(this);
    session.run_timer->setInterval(timer_made_ms);
    connect(session.run_timer, &QTimer::timeout, this, &MainWindow::update_exp_time);
    session.run_timer->stop();
}

void MainWindow::switch_grids_on()
{
    for (QCustomPlot* plot : {ui->plot_eis, ui->plot_amp, ui->plot_phase, ui->plot_volt, ui->plot_ampero,
                              ui->plot_potentio}) {
        set_axis_grid(plot->xAxis, false);
        set_axis_grid(plot->yAxis, false);
        plots::replot_unless_first_show_pending(plot);
    }
}

void MainWindow::show_first_pages()
{
    ui->tableWidget_ampero->hide();
    ui->tableWidget_cv->hide();

    // Back to the first tab and page without running their slots again.
    ui->plot_tab->blockSignals(true);
    ui->plot_tab->setCurrentIndex(plot_tabs::eis);
    ui->plot_tab->blockSignals(false);
    ui->protocol_widget->blockSignals(true);
    ui->protocol_widget->setCurrentIndex(protocol_pages::eis);
    ui->protocol_widget->blockSignals(false);
}

void MainWindow::create_redraw_timer()
{
    session.redraw_timer = new QTimer(this);
    session.redraw_timer->setInterval(timer_made_ms);
    connect(session.redraw_timer, &QTimer::timeout, this, &MainWindow::redraw_all);
}

void MainWindow::set_start_axes()
{
    // The right axis stays in place, bare, for the potential of switch-mode runs.
    ui->plot_ampero->yAxis2->setVisible(true);
    ui->plot_ampero->yAxis2->setTicks(false);
    ui->plot_ampero->yAxis2->setTickLabels(false);
    ui->plot_ampero->yAxis2->setLabel(QString());
    plots::replot_unless_first_show_pending(ui->plot_ampero);

    if (ui->plot_tab->currentIndex() == plot_tabs::eis)
        ui->units_widget->setCurrentIndex(unit_pages::nyquist);

    amp_log_plot();
    phase_semilogx_plot();
}

void MainWindow::create_calculator_window()
{
    calculator_window = new analyse_window(nullptr);
}

void MainWindow::create_protocols_folder()
{
    // A failure to create the folder is not reported; the path stays.
    protocols_dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                    QStringLiteral("/Ondravela/protocols");
    if (!QDir(protocols_dir).exists())
        QDir().mkpath(protocols_dir);
}

void MainWindow::show_nyquist_view()
{
    // The EIS tab starts with the Nyquist plot.
    ui->eis_window->setCurrentIndex(eis_views::nyquist);

    // Not a slot: the EIS page's frequency boxes follow the distribution.
    connect(ui->freq_distribution, &QComboBox::currentIndexChanged, this, &MainWindow::show_eis_distribution);
}

void MainWindow::fit_to_screen_before_show()
{
    // On a screen too small for the window's natural size.
    fit_to_screen(this);

    // Each plot queued a replot when it was made, drawn after the window's
    // first show at the size the plot had before it. The show draws the
    // plots it shows anyway, and every other plot is drawn when it is first
    // shown.
    for (QCustomPlot* plot : findChildren<QCustomPlot*>())
        plots::drop_queued_replot_before_first_show(plot);
}

MainWindow::~MainWindow()
{
    // An export still being written stops, leaving its file as it was, and
    // a load still in slices joins nothing more: a window that goes without
    // its close (the close waits for them) takes its work with it.
    store_jobs.reset();
    // Every write still pending reaches its file before the window goes;
    // their outcomes have no window left to tell them in.
    file_writer = nullptr;
    experiment_writer.reset();
    // The tool windows have no parent, so nothing else deletes them; the
    // newest editor, wizard and device window are guarded, as they may be
    // gone already. The fit windows are not the window's: each deletes
    // itself when it is closed.
    delete calculator_window;
    delete plot_settings_dialog;
    delete freq_list_editor;
    delete wizard_window;
    delete device_window;
    // Each plot's curves go in one pass, before the plot would remove them
    // one by one and re-lay its legend after each: with a thousand curves
    // that made the close grow with the square of their number.
    for (QCustomPlot* plot : findChildren<QCustomPlot*>())
        plots::clear_plottables(plot);
    delete ui;
    fit_windows.clear();
    reset_working_state();
}

void MainWindow::add_size_grips()
{
    const QList<QFrame*> frames = {ui->eis_inset_frame, ui->eis_frame,    ui->volt_inset_frame,
                                   ui->volt_frame,      ui->ampero_inset_frame, ui->ampero_frame,
                                   ui->potentio_inset_frame, ui->potentio_frame};
    for (QFrame* frame : frames) {
        frame->setMinimumSize(10, 10);
        frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        QLayout* layout = frame->layout();
        if (!layout)
            layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QSizeGrip(frame));
        // As a sub-window the grip resizes the frame itself, not the main window.
        frame->setWindowFlags(frame->windowFlags() | Qt::SubWindow);
        frame->show();
        if (frame == ui->volt_frame || frame == ui->ampero_frame || frame == ui->potentio_frame)
            frame->raise();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // An editor still open goes with the window. Its opener disabled the main
    // window, so do what the editor's own close would have done as well:
    // otherwise a refused close would leave a window that can never be used.
    if (freq_list_open) {
        delete freq_list_editor;
        handleWidgetClosed();
    }

    plot_settings_dialog->close();

    // An export or a load still going on ends first, with its progress in
    // view (Cancel there ends it at once); the close comes back afterwards.
    if (store_work_in_flight()) {
        event->ignore();
        store_jobs->close_when_done = true;
        store_jobs->show_progress_now();
        return;
    }

    // A save still being written counts once it is on disk (or has failed
    // and been told), and nothing still pending is lost with the program.
    finish_file_writes();

    qsizetype unsaved = 0;
    for (const eis_record& r : eis_records)
        unsaved += r.saved ? 0 : 1;
    for (const cv_record& r : cv_records)
        unsaved += r.saved ? 0 : 1;
    for (const dpv_record& r : dpv_records)
        unsaved += r.saved ? 0 : 1;
    for (const ampero_record& r : ampero_records)
        unsaved += r.saved ? 0 : 1;
    for (const potentio_record& r : potentio_records)
        unsaved += r.saved ? 0 : 1;

    if (unsaved > 0) {
        event->ignore();
        const QString tail = QStringLiteral(" unsaved data. Are you sure you want to quit without saving data?");
        const QString text = unsaved == 1
                                 ? QStringLiteral("There is one") + tail
                                 : QStringLiteral("There are ") + QString::number(unsaved) + tail;
        if (dialogs::question(this, QStringLiteral("Unsaved Data"), text, QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes)
            return;
    }

    // The close frame tells the instrument the program is going away; the
    // outcome is not checked, the port is closed in every case.
    if (session.port_open()) {
        session.write(make_control_frame(command_code::close_link));
        session.serial_port->waitForBytesWritten(5000);
        QThread::msleep(100);
        session.serial_port->close();
    }

    save_settings();
    event->accept();
}

bool MainWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
#ifdef Q_OS_WIN
    if (eventType == "windows_generic_MSG") {
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_DEVICECHANGE &&
            (msg->wParam == DBT_DEVICEARRIVAL || msg->wParam == DBT_DEVICEREMOVECOMPLETE))
            check_usb_devices();
    }
#endif
    // Never consumed here.
    return QMainWindow::nativeEvent(eventType, message, result);
}

