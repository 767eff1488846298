// The main window's side of the serial link: opening the instrument's port,
// the device-information request and answer, the receive loop that cuts the
// reply stream into frames, and finding the instrument at start-up and after
// every device arrival or removal.
#include "app/mainwindow.h"

#include <QDebug>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QTimer>

#include "app/working_state.h"
#include "instrument/device_monitor.h"
#include "instrument/frames.h"
#include "instrument/port_rule.h"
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
    // Whole frames only: a partial frame stays buffered until the rest arrives.
    // The port is re-checked before every read, since a handler may run a
    // nested event loop that reads frames itself or closes the port.
    while (serial_port && serial_port->bytesAvailable() >= reply_frame_size) {
        const bool running = instrument_ready() && run_active();
        if (running) {
            // Bytes that cannot start a frame of this run (a byte lost or
            // added on the line, a reply of another technique) are dropped
            // until the next byte that can.
            char first = 0;
            if (serial_port->peek(&first, 1) == 1
                && !run_can_send(run_command, static_cast<unsigned char>(first), device_info_asked)) {
                const QByteArray buffered = serial_port->peek(serial_port->bytesAvailable());
                const qint64 dropped = serial_port->skip(bytes_before_run_frame(buffered, run_command, device_info_asked));
                if (dropped <= 0)
                    return;
                dropped_reply_bytes += dropped;
                continue;
            }
        }
        const QByteArray frame = serial_port->read(reply_frame_size);
        if (frame.size() < reply_frame_size)
            return;
        const reply_route route = route_of(static_cast<unsigned char>(frame.at(0)));
        if (is_gated(route) && !running) {
            // Data without a run: drop it and everything behind it. The next
            // byte that arrives starts a frame again.
            serial_port->readAll();
            return;
        }
        switch (route) {
        case reply_route::boot_loader_info: processDeviceInfo(frame, true); break;
        case reply_route::device_info: processDeviceInfo(frame, false); break;
        case reply_route::end_of_run: processStopCommand(); break;
        case reply_route::eis: processEisData(frame); break;
        case reply_route::cv: processCvData(frame); break;
        case reply_route::dpv: processDpvData(frame); break;
        case reply_route::ampero: processAmperoData(frame); break;
        case reply_route::lia: processLiaData(frame); break;
        case reply_route::none: break;  // consumed and ignored
        }
    }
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
    const QString port = port_rule::find_instrument_port();
    if (!port.isEmpty()) {
        connect_device(port);
        qDebug() << port;
    }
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
    // stay and are autosaved, and no stop frame goes to the dead port.
    if (running)
        end_run_by_instrument(false);
}
