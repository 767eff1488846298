/*
 * Shows a firmware upload's progress as a percentage bar, showing the completion notice once per
 * upload and closing when the last chunk is answered. The Cancel flag and the notice flag live in
 * the shared session, so every progress window reads and sets the same state.
 */
#include "instrument/update_window.h"

#include "instrument/firmware_upload.h"
#include "instrument/run_state.h"
#include "widgets/dialogs.h"
#include "widgets/widget_scaling.h"
#include "ui_update_window.h"

#include <QDebug>

int firmware_percent(std::uint64_t count)
{
    // With 200 chunks, a count of 50 gives p = 25.0, so the bar shows 25.
    const float p = static_cast<float>(count) / static_cast<float>(firmware_chunk_count) * 100.0f;
    return static_cast<int>(static_cast<std::uint8_t>(static_cast<int>(p)));
}

bool firmware_cancel_requested() { return session.firmware_cancel_asked; }
void clear_firmware_cancel_request() { session.firmware_cancel_asked = false; }

update_window::update_window(QWidget* parent) : QDialog(parent), ui(new Ui::update_window)
{
    ui->setupUi(this);
    fit_to_screen(this);
}

update_window::~update_window() { delete ui; }

void update_window::get_bar_val(uint64_t count)
{
    const int percent = firmware_percent(count);
    qDebug() << count << percent;
    // Any count below 100 % means a new upload is under way, so its completion notice may be shown
    // again.
    if (percent <= 99)
        session.firmware_completion_shown = false;
    ui->progressBar->setValue(percent);
    // The notice needs the exact final count: a count past the chunk total neither shows it nor
    // closes the window.
    if (count == std::uint64_t(firmware_chunk_count) && !session.firmware_completion_shown) {
        session.firmware_completion_shown = true;
        dialogs::notice(this, tr("Success"), tr("Update completed"));
        close();
    }
}

void update_window::on_pushButton_clicked()
{
    if (!dialogs::confirm(nullptr, tr("Confirm"), tr("Are you sure you want to cancel the update?"),
                          tr("Note: A new firmware must be uploaded if you cancel now.")))
        return;
    // The running upload stops before its next chunk; the instrument stays in
    // its boot loader until a new image is uploaded.
    session.firmware_cancel_asked = true;
    close();
}
