// Opening the plot settings dialog from the toolbar and from the side panel.
#include "app/mainwindow.h"

#include "app/working_state.h"
#include "styling/plot_settings.h"

void MainWindow::on_plot_settings_clicked()
{
    // A hidden dialog starts from the stored style; a visible one keeps
    // whatever the user has entered and only comes to the front.
    if (!plot_settings_dialog->isVisible())
        emit plot_settings_signal2(main_plot_style, true);
    plot_settings_dialog->show();
    plot_settings_dialog->raise();
    plot_settings_dialog->activateWindow();
}

void MainWindow::on_button_settings_clicked() { on_plot_settings_clicked(); }
