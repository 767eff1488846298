// Opening the EIS frequency-list editor from the EIS page, and the main
// window's return when it closes.
#include "app/mainwindow.h"

#include "app/working_state.h"
#include "setup/frequency_list.h"

void MainWindow::on_button_freq_list_clicked()
{
    // Every opening builds a new editor from the initial list. The one before
    // is closed (the main window was disabled while it was open) and never
    // shown again, so its memory goes now.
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
}
