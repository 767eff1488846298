// The reference of bench_startup: an empty QMainWindow in a program of its
// own that links only Qt Widgets, as a plain Qt program starts it: the
// application object, the window at the size given, show. It reports its
// first paint as the program's start-up does (paint_report.h) and ends.
//
//   empty_main_window WIDTH HEIGHT

#include <QApplication>
#include <QMainWindow>

#include <cstdlib>

#include "paint_report.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    if (argc > 2)
        window.resize(std::atoi(argv[1]), std::atoi(argv[2]));
    first_paint_report watcher(&window);
    app.installEventFilter(&watcher);
    window.show();
    return app.exec();
}
