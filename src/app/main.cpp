#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Ondravela Studio v1.3");
    window.resize(1650, 940);
    window.show();
    return app.exec();
}
