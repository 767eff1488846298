#include "instrument/device_settings.h"

#include "instrument/firmware_upload.h"
#include "instrument/frames.h"
#include "instrument/update_window.h"
#include "widgets/dialogs.h"
#include "widgets/widget_scaling.h"
#include "ui_device_settings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>

device_settings::device_settings(QWidget* parent) : QFrame(parent), ui(new Ui::device_settings)
{
    ui->setupUi(this);
    fit_to_screen(this);
}

device_settings::~device_settings() { delete ui; }

void device_settings::get_device_info(QStringList device_info)
{
    const QString not_connected = QStringLiteral("Not connected");
    if (device_info.value(0) == not_connected) {
        ui->update_button->setEnabled(false);
        ui->serial_number->setText(not_connected);
        ui->model->setText(not_connected);
        ui->fw_version->setText(not_connected);
        ui->hw_version->setText(not_connected);
        return;
    }
    ui->update_button->setEnabled(true);
    ui->serial_number->setText(device_info.value(0));
    // An unknown code leaves the model shown before.
    const QString model = known_model_name(device_info.value(1));
    if (!model.isEmpty())
        ui->model->setText(model);
    ui->fw_version->setText(device_info.value(2) + QStringLiteral(".0"));
    ui->hw_version->setText(device_info.value(3) + QStringLiteral(".4"));
}

void device_settings::get_count(uint64_t count) { emit send_count2(count); }

void device_settings::closeEvent(QCloseEvent* event)
{
    emit device_settings_closed();
    QFrame::closeEvent(event);
}

void device_settings::on_update_button_clicked()
{
    const QString path = dialogs::open_file_name(this, QStringLiteral("Select the firmware file"),
                                                 QCoreApplication::applicationDirPath(), QStringLiteral("(*.bin)"));
    if (path.isEmpty())
        return;
    // A file that is no image is said before the user is asked to go ahead
    // (the upload reads it again, whole, before anything is sent).
    if (const QString refusal = read_firmware_file(path).refusal; !refusal.isEmpty()) {
        dialogs::critical(this, QStringLiteral("Error"), refusal);
        return;
    }
    if (!dialogs::confirm(nullptr, QStringLiteral("Confirm"), QStringLiteral("Do you want to update the device?"),
                          QStringLiteral("Note: Please don't unplug the USB during update")))
        return;
    // Only the newest progress window of this window follows the counts, so
    // an earlier, closed one never shows the completion of a later upload.
    if (progress_window)
        disconnect(this, &device_settings::send_count2, progress_window, &update_window::get_bar_val);
    progress_window = new update_window(nullptr);
    progress_window->setAttribute(Qt::WA_DeleteOnClose);
    progress_window->setWindowModality(Qt::ApplicationModal);
    progress_window->show();
    connect(this, &device_settings::send_count2, progress_window, &update_window::get_bar_val);
    emit update_file_path(path);
}
