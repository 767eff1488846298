#include <QApplication>
#include <QDebug>

#include "app/mainwindow.h"
#include "app/scale_factor.h"

int main(int argc, char** argv)
{
    // The scale factor only takes effect when it is set before the
    // application object exists.
    const QSize screen = primary_screen_size();
    qDebug() << screen.width() << screen.height();
    qputenv("QT_SCALE_FACTOR", scale_factor_text(screen.width(), screen.height()).toLatin1());

    QApplication app(argc, argv);
    int exit_code = 0;
    {
        MainWindow window;
        window.show();
        exit_code = app.exec();
    }
    return exit_code;
}
