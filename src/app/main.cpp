#include <QApplication>
#include <QDir>

#include "app/command_line.h"
#include "app/mainwindow.h"
#include "app/scale_factor.h"
#include "widgets/widget_scaling.h"

int main(int argc, char** argv)
{
    // Before the application object exists, or the factor has no effect.
    use_screen_scale_factor();

    QApplication app(argc, argv);
    prepare_scaled_style();
    int exit_code = 0;
    {
        MainWindow window;
        window.show();
        // Experiment files given to the program (a double-click on one in
        // the file manager) are loaded once the window is on the screen.
        open_after_first_paint(window, experiment_files_of(QCoreApplication::arguments(), QDir::currentPath()));
        exit_code = app.exec();
    }
    return exit_code;
}
