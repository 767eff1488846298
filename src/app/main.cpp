#include <QApplication>

#include "app/mainwindow.h"
#include "app/scale_factor.h"
#include "widgets/widget_scaling.h"

int main(int argc, char** argv)
{
    // The scale factor only takes effect when it is set before the
    // application object exists. Where the painter cannot draw below a
    // ratio of 1 (Qt 6.4: the window shrinks, its contents do not, and the
    // right and bottom are cut off), a smaller factor is left at 1 there and
    // every window scales its own widgets by it instead.
    const QSize screen = primary_screen_size();
    const bool painter_below_one = painter_scales_below_one();
    qputenv("QT_SCALE_FACTOR",
            applied_scale_factor_text(screen.width(), screen.height(), painter_below_one).toLatin1());
    set_window_scale(program_scale_factor(scale_factor(screen.width(), screen.height()), painter_below_one));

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
