// The main window's side of the device window and the firmware upload: it
// opens a new device window at every press of the device button and, when the
// window hands it an image file, uploads it to the instrument's boot loader in
// acknowledged chunks of 64 bytes.
#include "app/mainwindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QTimer>

#include "app/working_state.h"
#include "instrument/device_settings.h"
#include "instrument/firmware_upload.h"
#include "instrument/frames.h"
#include "instrument/update_window.h"
#include "widgets/dialogs.h"

namespace {

constexpr int write_wait_ms = 5000;   // for bytes to leave
constexpr int answer_wait_ms = 1000;  // for the answer byte of a frame or chunk
// For the boot loader to introduce itself after the update request; the
// instrument restarts into it, so it gets the write wait's time.
constexpr int boot_loader_wait_ms = 5000;

bool port_is_open() { return session.port_open(); }

// The answer byte as a signed number, for the debug log only.
int answer_value(const QByteArray& answer) { return answer.isEmpty() ? 0 : int(static_cast<signed char>(answer.at(0))); }

}  // namespace

void MainWindow::on_device_settings_clicked()
{
    // Only the newest window follows the device information and the counts:
    // an earlier window is closed (this one is application-modal), so it is
    // cut off and let go rather than relaying into windows nobody sees.
    if (device_window) {
        disconnect(this, nullptr, device_window, nullptr);
        disconnect(device_window, nullptr, this, nullptr);
        if (!device_window->isVisible())
            device_window->deleteLater();
    }
    device_window = new device_settings(nullptr);
    connect(this, &MainWindow::send_device_info, device_window, &device_settings::get_device_info);
    connect(device_window, &device_settings::device_settings_closed, this, &MainWindow::on_device_settings_closed);
    connect(device_window, &device_settings::update_file_path, this, &MainWindow::update_start);
    connect(this, &MainWindow::update_fw_bar, device_window, &device_settings::get_count);
    device_window->setWindowModality(Qt::ApplicationModal);
    device_window->show();
    emit send_device_info(QStringList(session.device_info));
}

void MainWindow::on_device_settings_closed() { setEnabled(true); }

void MainWindow::update_start(QString path)
{
    // The run reads the line as reply frames and would drop the boot
    // loader's answer, leaving the instrument in its boot loader; and the
    // run's own frames would be lost to the upload.
    if (run_active()) {
        dialogs::critical(this, QStringLiteral("Error"),
                          QStringLiteral("A measurement is running. Stop it before updating the firmware."));
        if (device_window && device_window->progress())
            device_window->progress()->close();
        return;
    }
    // The whole image is read and checked before anything goes to the
    // instrument: a refused file must not leave it waiting in its boot loader.
    // No upload has begun, so the progress window (whose Cancel warns that
    // a new firmware is then needed) goes too.
    const firmware_file file = read_firmware_file(path);
    if (!file.refusal.isEmpty()) {
        dialogs::critical(this, QStringLiteral("Error"), file.refusal);
        if (device_window && device_window->progress())
            device_window->progress()->close();
        return;
    }
    const QByteArray& image = file.image;
    // Without an open link nothing can reach the instrument; say so at once
    // instead of waiting on a port that cannot answer.
    if (!port_is_open()) {
        dialogs::critical(this, QStringLiteral("Error"), QStringLiteral("No response from the device"));
        return;
    }
    clear_firmware_cancel_request();

    const QByteArray update_request = make_control_frame(command_code::firmware_entry);
    qDebug() << session.bootloader_mode << "update status";

    if (session.bootloader_mode == 0) {
        session.write(update_request);
        // The boot loader answers with its device information.
        session.device_info_asked = true;
        session.serial_port->waitForBytesWritten(write_wait_ms);
        // The reply dispatch sets the flag when the boot loader's device
        // information arrives; an instrument that never sends it must not
        // hold the program here for ever.
        QElapsedTimer waited;
        waited.start();
        while (session.bootloader_mode == 0) {
            QCoreApplication::processEvents();
            if (session.bootloader_mode != 0)
                break;
            if (!port_is_open() || waited.elapsed() >= boot_loader_wait_ms) {
                dialogs::critical(this, QStringLiteral("Error"), QStringLiteral("No response from the device"));
                return;
            }
            session.serial_port->waitForReadyRead(10);
        }
    }

    session.bootloader_mode = 0;
    if (!send_firmware(image))
        return;
    ask_device_info_after_upload();
}

bool MainWindow::send_firmware(const QByteArray& image)
{
    // From here the boot loader answers with single bytes, which the upload
    // reads itself; the reply frames' reader leaves the port alone until the
    // upload ends.
    const QScopedValueRollback<bool> reading(session.firmware_reads_port, true);
    session.instrument_link.clear();
    if (session.link_timer)
        session.link_timer->stop();
    if (!port_is_open()) {
        dialogs::critical(this, QStringLiteral("Error"), QStringLiteral("No response from the device"));
        return false;
    }
    session.write(make_control_frame(command_code::firmware_entry));
    session.serial_port->waitForBytesWritten(write_wait_ms);

    session.write(firmware_start_frame());
    session.serial_port->waitForBytesWritten(write_wait_ms);
    if (!session.serial_port->waitForReadyRead(answer_wait_ms) && session.serial_port->bytesAvailable() == 0) {
        dialogs::critical(this, QStringLiteral("Error"), QStringLiteral("No response from the device"));
        return false;
    }
    const QByteArray first = session.serial_port->read(1);
    qDebug() << "Update başladı. Yanıt:" << answer_value(first);

    for (int n = 1; n <= firmware_chunk_count; ++n) {
        session.write(firmware_chunk(image, n));
        if (session.serial_port->bytesAvailable() == 0 && !session.serial_port->waitForReadyRead(answer_wait_ms)
            && session.serial_port->bytesAvailable() == 0) {
            dialogs::critical(this, QStringLiteral("Hata"), QStringLiteral("Cihazdan yanıt alınamadı"));
            session.serial_port->close();
            return false;
        }
        const QByteArray answer = session.serial_port->read(1);
        qDebug() << "Paket" << n << "gönderildi, yanıt:" << answer_value(answer);
        emit update_fw_bar(static_cast<uint64_t>(n));
        QCoreApplication::processEvents();
        // The events just processed may have closed the link or the user may
        // have cancelled in the progress window: stop before the next chunk.
        if (firmware_cancel_requested()) {
            qDebug() << "update cancelled after chunk" << n;
            return false;
        }
        if (!port_is_open()) {
            if (n < firmware_chunk_count)
                dialogs::critical(this, QStringLiteral("Hata"), QStringLiteral("Cihazdan yanıt alınamadı"));
            return false;
        }
    }
    return true;
}

void MainWindow::ask_device_info_after_upload()
{
    // The instrument now runs the new application, which says nothing until
    // asked; unasked, the device list would go on naming the boot loader.
    // Whatever the boot loader left on the line is not a reply frame.
    if (!port_is_open())
        return;
    session.serial_port->clear(QSerialPort::Input);
    session.instrument_link.clear();
    session.write(make_control_frame(command_code::device_info));
    session.device_info_asked = true;
    // An application still starting when the request came misses it: one
    // more request once the answer is overdue.
    QTimer::singleShot(answer_wait_ms, this, [this] {
        if (session.device_info_asked && port_is_open() && !session.firmware_reads_port && !run_active())
            session.write(make_control_frame(command_code::device_info));
    });
}
