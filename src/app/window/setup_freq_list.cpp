// Opening the EIS frequency-list editor from the EIS page, the main window's
// return when it closes, and the page's frequency boxes under "Custom".
#include "app/mainwindow.h"

#include "app/working_state.h"
#include "instrument/run_frames.h"
#include "setup/custom_frequencies.h"
#include "setup/frequency_list.h"
#include "ui_mainwindow.h"

void MainWindow::on_button_freq_list_clicked()
{
    // Every opening builds a new editor, which starts from the list last
    // saved. The one before is closed (the main window was disabled while it
    // was open) and never shown again, so its memory goes now.
    if (freq_list_editor)
        freq_list_editor->deleteLater();

    freq_list_editor = new frequency_list();
    connect(freq_list_editor, &frequency_list::widgetClosed, this, &MainWindow::handleWidgetClosed);
    freq_list_editor->show();
    setEnabled(false);
    freq_list_open = true;
}

void MainWindow::handleWidgetClosed()
{
    setEnabled(true);
    freq_list_open = false;
    // The editor may have saved another list.
    show_eis_distribution();
}

void MainWindow::show_eis_distribution()
{
    const auto boxes = [this] {
        return eis_sweep_boxes{ui->eis_start_freq->value(), ui->eis_end_freq->value(), ui->eis_n_freq->value()};
    };
    const auto set_boxes = [this](const eis_sweep_boxes& b) {
        ui->eis_start_freq->setValue(b.start);
        ui->eis_end_freq->setValue(b.end);
        ui->eis_n_freq->setValue(b.count);
    };

    const bool custom = ui->freq_distribution->currentIndex() == frequency_distribution::custom;
    if (custom) {
        // Values a loader set while "Custom" was chosen are the page's own
        // from then on.
        if (!boxes_before_custom || boxes() != boxes_of_custom)
            boxes_before_custom = boxes();
        eis_start_values page;
        page.distribution = frequency_distribution::custom;
        page.start_freq = ui->eis_start_freq->value();
        page.end_freq = ui->eis_end_freq->value();
        page.n_freq = ui->eis_n_freq->value();
        const eis_start_values sent = custom_sweep_values(page, custom_frequencies::read());
        set_boxes({sent.start_freq, sent.end_freq, sent.n_freq});
        // As the boxes show it, after their own rounding.
        boxes_of_custom = boxes();
    } else if (boxes_before_custom) {
        // A loader that set the boxes while "Custom" was chosen (a protocol
        // file, the wizard) has the last word.
        if (boxes() == boxes_of_custom)
            set_boxes(*boxes_before_custom);
        boxes_before_custom.reset();
    }
    for (QWidget* box : {static_cast<QWidget*>(ui->eis_start_freq), static_cast<QWidget*>(ui->eis_end_freq),
                         static_cast<QWidget*>(ui->eis_n_freq)})
        box->setEnabled(!custom);
}

MainWindow::eis_sweep_boxes MainWindow::own_eis_sweep() const
{
    const eis_sweep_boxes shown{ui->eis_start_freq->value(), ui->eis_end_freq->value(), ui->eis_n_freq->value()};
    if (ui->freq_distribution->currentIndex() == frequency_distribution::custom && boxes_before_custom
        && shown == boxes_of_custom)
        return *boxes_before_custom;
    return shown;
}
