#include "instrument/device_settings.h"

#include "app/dialogs.h"
#include "app/widget_scaling.h"
#include "instrument/update_window.h"
#include "ui_device_settings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>

namespace {

// Yes/No with an informative line, No as the default and no icon; under a
// test responder the question goes through the shared dialog layer.
bool confirm_update()
{
    const QString title = QStringLiteral("Confirm");
    const QString text = QStringLiteral("Do you want to update the device?");
    if (dialogs::has_responder())
        return dialogs::question(nullptr, title, text) == QMessageBox::Yes;
    QMessageBox box;
    box.setWindowTitle(title);
    box.setText(text);
    box.setInformativeText(QStringLiteral("Note: Please don't unplug the USB during update"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    box.setIcon(QMessageBox::NoIcon);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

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
    const QString code = device_info.value(1);
    if (code == QLatin1String("0"))
        ui->model->setText(QStringLiteral("VQX-Apex"));
    else if (code == QLatin1String("1"))
        ui->model->setText(QStringLiteral("VQX-Core"));
    else if (code == QLatin1String("2"))
        ui->model->setText(QStringLiteral("VQX-Lite"));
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
    if (!confirm_update())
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
