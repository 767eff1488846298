// The main window's side of the serial link: opening the instrument's port,
// the device-information request and answer, the receive loop that cuts the
// reply stream into frames, and finding the instrument at start-up and after
// every device arrival or removal.
#include "app/mainwindow.h"

#include <QDebug>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "app/working_state.h"
#include "instrument/device_monitor.h"
#include "instrument/frames.h"
#include "instrument/port_rule.h"
#include "instrument/run_frames.h"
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
    if (!serial_port)
        return;
    serial_port->close();
    device_info_asked = false;  // an answer to a request of the closed port never comes
    serial_port->setPortName(port_name);
    serial_port->setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    if (!serial_port->open(QIODevice::ReadWrite))
        return;  // silent: the request is not sent and no reply can come
    // Bytes the driver kept from before the reopening belong to the old
    // session; left in place they would shift every later frame.
    serial_port->clear(QSerialPort::Input);
    instrument_link.clear();
    // One connection for the life of the port object, however often it reopens.
    connect(serial_port, &QSerialPort::readyRead, this, &MainWindow::readSerialData, Qt::UniqueConnection);
    connect(serial_port, &QSerialPort::errorOccurred, this, &MainWindow::serial_port_error, Qt::UniqueConnection);
}

void MainWindow::connect_device(const QString& port_name)
{
    open_serial_port(port_name);
    // Written without waiting; after a failed opening nothing reaches the line.
    if (serial_port && serial_port->isOpen()) {
        serial_port->write(make_control_frame(command_code::device_info));
        device_info_asked = true;
    }
}

void MainWindow::readSerialData()
{
    // The boot loader's one-byte answers during an upload are the upload's own.
    if (!serial_port || firmware_reads_port)
        return;
    instrument_link.receive(serial_port->readAll(), link_clock_ms());
    dispatch_replies();
}

void MainWindow::link_deadline_reached()
{
    if (!serial_port || firmware_reads_port)
        return;
    // Bytes that came in meanwhile are read first: then the line was not quiet.
    if (serial_port->bytesAvailable() > 0)
        instrument_link.receive(serial_port->readAll(), link_clock_ms());
    instrument_link.elapse(link_clock_ms());
    dispatch_replies();
}

void MainWindow::dispatch_replies()
{
    // The state is read afresh for every report: a handler may end the run,
    // and one may run a nested event loop that reads frames itself.
    while (serial_port && !firmware_reads_port) {
        const link_report report = instrument_link.next({instrument_ready(), device_info_asked});
        dropped_reply_bytes += instrument_link.take_dropped_bytes();
        if (report.what == link_report::kind::none)
            break;
        if (report.what == link_report::kind::send) {
            if (serial_port->isOpen())
                serial_port->write(report.bytes);
            continue;
        }
        if (report.what == link_report::kind::silent) {
            end_run_of_silent_instrument();
            continue;
        }
        if (report.what == link_report::kind::complete) {
            end_complete_sweep();
            continue;
        }
        if (report.what == link_report::kind::stopped) {
            end_stopped_run();
            continue;
        }
        const QByteArray& frame = report.bytes;
        switch (route_of(static_cast<unsigned char>(frame.at(0)))) {
        case reply_route::boot_loader_info: processDeviceInfo(frame, true); break;
        case reply_route::device_info: processDeviceInfo(frame, false); break;
        case reply_route::end_of_run: processStopCommand(); break;
        case reply_route::eis: processEisData(frame); break;
        case reply_route::cv: processCvData(frame); break;
        case reply_route::dpv: processDpvData(frame); break;
        case reply_route::ampero: processAmperoData(frame); break;
        case reply_route::lia: processLiaData(frame); break;
        case reply_route::none: break;
        }
    }
    if (!link_timer)
        return;
    if (const std::optional<qint64> when = instrument_link.next_deadline())
        link_timer->start(static_cast<int>(std::clamp<qint64>(*when - link_clock_ms(), 0, 24 * 3600 * 1000)));
    else
        link_timer->stop();
}

void MainWindow::processDeviceInfo(QByteArray data, bool isBootloader)
{
    device_info_asked = false;
    bootloader_mode = isBootloader ? 1 : 0;
    device_info = device_info_texts(data);
    const QString name = model_name(device_info.at(1));
    if (isBootloader) {
        set_device_list_text(ui->device_list, name + QStringLiteral(" (Bootloader)"));
    } else {
        set_device_list_text(ui->device_list, name);
        ui->button_start->setEnabled(true);
    }
    qDebug() << "Device Info:" << ui->device_list->itemText(0) << "Status:" << bootloader_mode;
}

void MainWindow::start_up_discovery()
{
    ui->button_start->setEnabled(false);
    // The reply link's deadlines: a long quiet, an overdue point, a silent run.
    link_timer = new QTimer(this);
    link_timer->setSingleShot(true);
    connect(link_timer, &QTimer::timeout, this, [this] { link_deadline_reached(); });
    // Listing the system's serial ports goes through udev and was a
    // twentieth of the start; the window is painted first. A port named by
    // a path needs no list and is opened at once.
    const auto search = [this] {
        // An arrival may have found it meanwhile.
        if (serial_port && serial_port->isOpen())
            return;
        const QString port = port_rule::find_instrument_port();
        if (!port.isEmpty()) {
            connect_device(port);
            qDebug() << port;
        }
    };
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
    const bool was_enabled = instrument_ready();
    qDebug() << "check usb devices";

    bool found = false;
    const QString port = port_rule::find_instrument_port();
    if (!port.isEmpty()) {
        connect_device(port);
        qDebug() << port;
        // A port that is there but cannot be opened is no usable instrument:
        // it must not be shown as connected nor enable Start.
        found = serial_port && serial_port->isOpen();
        if (found)
            set_device_list_text(ui->device_list, QStringLiteral("VQX-Core"));
    }

    if (found && !was_enabled) {
        ui->button_start->setEnabled(true);
        show_start_icon(false);
    } else if (!found && was_enabled) {
        // The instrument is gone. The port stays open, Start keeps its checked
        // state, and the run's data so far stays where it is.
        show_instrument_lost();
    }
}

void MainWindow::show_instrument_lost()
{
    if (redraw_timer)
        redraw_timer->stop();
    if (run_timer)
        run_timer->stop();
    device_info = QStringList(4, QStringLiteral("Not connected"));
    set_device_list_text(ui->device_list, QStringLiteral("No device connected"));
    ui->button_start->setEnabled(false);
    show_start_icon(false);
}

void MainWindow::serial_port_error(QSerialPort::SerialPortError error)
{
    // Closing a port whose device is gone can itself report an error; that
    // one arrives here while the first is still being handled.
    static bool handling = false;
    if (handling || !port_rule::link_lost_by(error) || !serial_port || !serial_port->isOpen())
        return;
    const QScopedValueRollback<bool> guard(handling, true);
    qDebug() << "serial port lost:" << error << serial_port->errorString();

    // A dead port left open keeps failing every write it still holds and
    // wakes the event loop without end: close it at once, with whatever it
    // had not sent.
    serial_port->close();
    device_info_asked = false;
    const bool running = run_active();
    show_instrument_lost();
    // A run in progress ends as if the instrument had ended it: its points
    // stay and are autosaved, no stop frame goes to the dead port, and the
    // user learns what was kept.
    if (running)
        end_run_of_lost_instrument();
}
