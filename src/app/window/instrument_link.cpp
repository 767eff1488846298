// The main window's side of the serial link: opening the instrument's port,
// the device-information request and answer, the receive loop that cuts the
// reply stream into frames, and finding the instrument at start-up and after
// every device arrival or removal, or when a look at the port list finds it
// arrived; telling the user once when its port cannot be opened.
#include "app/mainwindow.h"

#include <QComboBox>
#include <QDebug>
#include <QProgressBar>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "app/window/plot_tab_views.h"
#include "app/working_state.h"
#include "instrument/device_monitor.h"
#include "instrument/frames.h"
#include "instrument/port_open_failure.h"
#include "instrument/port_poll.h"
#include "instrument/port_rule.h"
#include "instrument/run_frames.h"
#include "widgets/dialogs.h"
#include "widgets/first_paint.h"
#include "ui_mainwindow.h"

namespace {

void set_device_list_text(QComboBox* list, const QString& text)
{
    if (list->count() == 0)
        list->addItem(text);
    else
        list->setItemText(0, text);
}

}  // namespace

void MainWindow::open_serial_port(const QString& port_name)
{
    if (!session.serial_port)
        return;
    session.serial_port->close();
    session.device_info_asked = false;  // an answer to a request of the closed port never comes
    session.serial_port->setPortName(port_name);
    session.serial_port->setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    if (!session.serial_port->open(QIODevice::ReadWrite))
        return;  // silent: the request is not sent and no reply can come
    // Bytes the driver kept from before the reopening belong to the old
    // session; left in place they would shift every later frame.
    session.serial_port->clear(QSerialPort::Input);
    session.instrument_link.clear();
    // One connection for the life of the port object, however often it reopens.
    connect(session.serial_port, &QSerialPort::readyRead, this, &MainWindow::readSerialData, Qt::UniqueConnection);
    connect(session.serial_port, &QSerialPort::errorOccurred, this, &MainWindow::serial_port_error, Qt::UniqueConnection);
}

void MainWindow::connect_device(const QString& port_name)
{
    open_serial_port(port_name);
    if (!session.serial_port)
        return;
    if (instrument_poll)
        instrument_poll->saw(port_name);
    if (!session.serial_port->isOpen()) {
        tell_port_not_opened(port_name);
        return;  // nothing reaches the line
    }
    session.port_failure_told.clear();
    // Written without waiting.
    session.write(make_control_frame(command_code::device_info));
    session.device_info_asked = true;
}

void MainWindow::tell_port_not_opened(const QString& port_name)
{
    const QString path = port_open_failure::device_path(port_name);
    const port_open_failure::cause why =
        port_open_failure::cause_of(session.serial_port->error(), port_open_failure::may_open(path));
    const QString system_text = session.serial_port->errorString();
    qDebug() << "the instrument's port could not be opened:" << path << system_text;
    // Once each time the instrument is found: every further search while it
    // stays (another device's arrival, a look at the port list) meets the
    // same refusal and says nothing more.
    const QString failure = path + QLatin1Char('\n') + QString::number(int(why));
    if (session.port_failure_told == failure)
        return;
    session.port_failure_told = failure;
    // After the search that found it has returned: the box's own event loop
    // must not run inside a device event or the first paint's work.
    QTimer::singleShot(0, this, [this, text = port_open_failure::message(path, why, system_text)] {
        dialogs::critical(this, QStringLiteral("Error"), text);
    });
}

void MainWindow::readSerialData()
{
    // The boot loader's one-byte answers during an upload are the upload's own.
    if (!session.serial_port || session.firmware_reads_port)
        return;
    session.read_port();
    session.dispatch();
}

void MainWindow::link_deadline_reached()
{
    if (!session.serial_port || session.firmware_reads_port)
        return;
    // Bytes that came in meanwhile are read first: then the line was not quiet.
    if (session.serial_port->bytesAvailable() > 0)
        session.read_port();
    session.instrument_link.elapse(link_clock_ms());
    session.dispatch();
}

void MainWindow::dispatch_replies() { session.dispatch(); }

void MainWindow::act_on_report(const link_report& report)
{
    switch (report.what) {
    case link_report::kind::silent: end_run_of_silent_instrument(); return;
    case link_report::kind::complete: end_complete_sweep(); return;
    case link_report::kind::stopped: end_stopped_run(); return;
    case link_report::kind::frame: break;
    case link_report::kind::none:
    case link_report::kind::send: return;
    }
    const QByteArray& frame = report.bytes;
    switch (route_of(static_cast<unsigned char>(frame.at(0)))) {
    case reply_route::boot_loader_info: processDeviceInfo(frame, true); break;
    case reply_route::device_info: processDeviceInfo(frame, false); break;
    case reply_route::end_of_run: processStopCommand(); break;
    default: break;  // data: stored by the session
    }
}

void MainWindow::follow_session()
{
    // The session's port is the newest window's: the reports are its alone.
    disconnect(&session, &run_session::report_arrived, nullptr, nullptr);
    connect(&session, &run_session::report_arrived, this, &MainWindow::act_on_report);
    connect(&session, &run_session::scan_begun, this, &MainWindow::add_cv_scan);
    connect(&session, &run_session::sweep_progressed, ui->progressBar, &QProgressBar::setValue);
    // New points are shown in the units the boxes show.
    for (std::size_t i = 0; i < plots::unit_box_count; ++i) {
        const auto box = static_cast<plots::unit_box>(i);
        QComboBox* combo = unit_combo(ui, box);
        session.set_shown_unit(box, combo->currentIndex());
        connect(combo, &QComboBox::currentIndexChanged, this, [box](int index) { session.set_shown_unit(box, index); });
    }
}

void MainWindow::processDeviceInfo(QByteArray data, bool isBootloader)
{
    session.device_info_asked = false;
    session.bootloader_mode = isBootloader ? 1 : 0;
    session.device_info = device_info_texts(data);
    const QString name = model_name(session.device_info.at(1));
    if (isBootloader) {
        set_device_list_text(ui->device_list, name + QStringLiteral(" (Bootloader)"));
    } else {
        set_device_list_text(ui->device_list, name);
        session.set_instrument_ready(true);
    }
    qDebug() << "Device Info:" << ui->device_list->itemText(0) << "Status:" << session.bootloader_mode;
}

void MainWindow::start_up_discovery()
{
    session.set_instrument_ready(false);
    // The reply link's deadlines: a long quiet, an overdue point, a silent run.
    session.link_timer = new QTimer(this);
    session.link_timer->setSingleShot(true);
    connect(session.link_timer, &QTimer::timeout, this, [this] { link_deadline_reached(); });
    // Where no device event comes (no udev daemon, a container, a sandbox,
    // a pseudo-terminal), a look at the port list every few seconds while no
    // port is open finds the instrument when it arrives.
    instrument_poll = new port_poll([] { return port_rule::find_instrument_port(); },
                                    [] { return session.port_open(); }, this);
    connect(instrument_poll, &port_poll::arrived, this, [this] {
        qDebug() << "the instrument's port appeared";
        // A new presence: a refusal of its port is told again.
        session.port_failure_told.clear();
        check_usb_devices();
    });
    // Listing the system's serial ports goes through udev and was a
    // twentieth of the start; the window is painted first, and the looks
    // begin after it. A port named by a path needs no list and is opened at
    // once.
    const auto search = [this] {
        // An arrival may have found it meanwhile.
        if (session.port_open())
            return;
        const QString port = port_rule::find_instrument_port();
        if (!port.isEmpty()) {
            connect_device(port);
            qDebug() << port;
        }
    };
    after_first_paint(this, [this] { instrument_poll->start(); });
    if (port_rule::lists_ports())
        after_first_paint(this, search);
    else
        search();
    // Arrivals and removals of serial devices start a new search, as the
    // device-change message does on Windows.
    auto* monitor = new device_monitor(this);
    connect(monitor, &device_monitor::device_changed, this, &MainWindow::check_usb_devices);
}

void MainWindow::check_usb_devices()
{
    const bool was_enabled = session.instrument_ready();
    qDebug() << "check usb devices";

    bool found = false;
    const QString port = port_rule::find_instrument_port();
    if (port.isEmpty()) {
        // Gone: when it comes back, a port it cannot open is told again.
        session.port_failure_told.clear();
        if (instrument_poll)
            instrument_poll->saw(port);
    } else {
        connect_device(port);
        qDebug() << port;
        // A port that is there but cannot be opened is no usable instrument:
        // it must not be shown as connected nor enable Start.
        found = session.port_open();
        if (found)
            set_device_list_text(ui->device_list, QStringLiteral("VQX-Core"));
    }

    if (found && !was_enabled) {
        session.set_instrument_ready(true);
        show_start_icon(false);
    } else if (!found && was_enabled) {
        // The instrument is gone. The port stays open, Start keeps its checked
        // state, and the run's data so far stays where it is.
        show_instrument_lost();
    }
}

void MainWindow::show_instrument_lost()
{
    if (session.redraw_timer)
        session.redraw_timer->stop();
    if (session.run_timer)
        session.run_timer->stop();
    session.device_info = QStringList(4, QStringLiteral("Not connected"));
    set_device_list_text(ui->device_list, QStringLiteral("No device connected"));
    session.set_instrument_ready(false);
    show_start_icon(false);
}

void MainWindow::serial_port_error(QSerialPort::SerialPortError error)
{
    // Closing a port whose device is gone can itself report an error; that
    // one arrives here while the first is still being handled.
    static bool handling = false;
    if (handling || !port_rule::link_lost_by(error) || !session.serial_port || !session.serial_port->isOpen())
        return;
    const QScopedValueRollback<bool> guard(handling, true);
    qDebug() << "serial port lost:" << error << session.serial_port->errorString();

    // A dead port left open keeps failing every write it still holds and
    // wakes the event loop without end: close it at once, with whatever it
    // had not sent.
    session.serial_port->close();
    session.device_info_asked = false;
    // The instrument may be back before the next look at the port list
    // sees it gone: whatever port is present then is a new arrival.
    if (instrument_poll)
        instrument_poll->saw(QString());
    const bool running = run_active();
    show_instrument_lost();
    // A run in progress ends as if the instrument had ended it: its points
    // stay and are autosaved, no stop frame goes to the dead port, and the
    // user learns what was kept.
    if (running)
        end_run_of_lost_instrument();
}
