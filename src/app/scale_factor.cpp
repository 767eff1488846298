#include "app/scale_factor.h"

#include <QImage>
#include <QPainter>
#include <QtGlobal>
#include <algorithm>

#include "widgets/widget_scaling.h"

#include <X11/Xlib.h>

double scale_factor(int width, int height)
{
    return std::min(width / 1650.0, height / 940.0) * 0.75;
}

QString scale_factor_text(int width, int height)
{
    return QString::number(scale_factor(width, height), 'g', 6);
}

bool painter_scales_below_one()
{
    // Four device pixels at a ratio of 0.5 are eight logical pixels. A fill
    // of logical x 2..4 lands on device pixel 1 when the ratio is honoured,
    // and on device pixels 2..3 when the painter paints at 1.
    QImage image(4, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    image.setDevicePixelRatio(0.5);
    {
        QPainter painter(&image);
        painter.fillRect(QRectF(2, 0, 2, 2), Qt::black);
    }
    return image.pixel(1, 0) == qRgb(0, 0, 0);
}

double applied_scale_factor(double factor, bool painter_scales_below_one)
{
    if (factor < 1.0 && !painter_scales_below_one)
        return 1.0;
    return factor;
}

double program_scale_factor(double factor, bool painter_scales_below_one)
{
    // The factor the painter cannot apply is the program's own to apply.
    return factor < 1.0 && !painter_scales_below_one ? factor : 1.0;
}

QString applied_scale_factor_text(int width, int height, bool painter_scales_below_one)
{
    const double factor = scale_factor(width, height);
    if (applied_scale_factor(factor, painter_scales_below_one) == factor)
        return scale_factor_text(width, height);
    return QString::number(applied_scale_factor(factor, painter_scales_below_one), 'g', 6);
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

void use_screen_scale_factor()
{
    // Where the painter cannot draw below a ratio of 1 (Qt 6.4: the window
    // shrinks, its contents do not, and the right and bottom are cut off), a
    // smaller factor is left at 1 in QT_SCALE_FACTOR and every window scales
    // its own widgets by it instead.
    const QSize screen = primary_screen_size();
    const bool painter_below_one = painter_scales_below_one();
    qputenv("QT_SCALE_FACTOR",
            applied_scale_factor_text(screen.width(), screen.height(), painter_below_one).toLatin1());
    set_window_scale(program_scale_factor(scale_factor(screen.width(), screen.height()), painter_below_one));
}
