#include <QApplication>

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
        exit_code = app.exec();
    }
    return exit_code;
}
