#include "app/scale_factor.h"

#include <QtGlobal>
#include <algorithm>

#include <X11/Xlib.h>

double scale_factor(int width, int height)
{
    return std::min(width / 1650.0, height / 940.0) * 0.75;
}

QString scale_factor_text(int width, int height)
{
    return QString::number(scale_factor(width, height), 'g', 6);
}

QSize primary_screen_size()
{
    const QSize fallback(1650, 940);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return fallback;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return fallback;
    const int screen = DefaultScreen(display);
    const QSize size(DisplayWidth(display, screen), DisplayHeight(display, screen));
    XCloseDisplay(display);
    return size.isEmpty() ? fallback : size;
}
