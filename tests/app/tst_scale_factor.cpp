#include <QImage>
#include <QPainter>
#include <QtTest>

#include "app/scale_factor.h"
#include "common/test_main.h"

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Whether something accepts connections on the Unix socket of X display n,
// in the abstract namespace or as a file.
bool x_socket_answers(int n, bool abstract)
{
    const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(n);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int offset = abstract ? 1 : 0;  // an abstract name starts with a NUL
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return answered;
}

// A DISPLAY value no X server answers on this machine: "unix:" keeps the
// client from trying TCP, where a silent listener could hold it for ever.
QByteArray unreachable_display()
{
    for (int n = 9876; n < 9976; ++n)
        if (!x_socket_answers(n, true) && !x_socket_answers(n, false))
            return "unix:" + QByteArray::number(n);
    return {};
}

}  // namespace

// The start-up scale factor: the fixed 1650 x 940 window takes three quarters
// of the screen in its tighter direction, written with six significant digits.
class tst_scale_factor : public QObject {
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("text");
        QTest::newRow("1920x1080") << 1920 << 1080 << "0.861702";
        QTest::newRow("1650x940") << 1650 << 940 << "0.75";
        QTest::newRow("1366x768") << 1366 << 768 << "0.612766";
        QTest::newRow("3840x2160") << 3840 << 2160 << "1.7234";
        QTest::newRow("height tighter") << 3000 << 940 << "0.75";
        QTest::newRow("width tighter") << 1650 << 3000 << "0.75";
    }

    void text()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, text);
        QCOMPARE(scale_factor_text(width, height), text);
    }

    void value()
    {
        QCOMPARE(scale_factor(1650, 940), 0.75);
        QCOMPARE(scale_factor(3300, 1880), 1.5);
    }

    // Below 1 the factor is kept only where the painter draws below 1;
    // otherwise the window keeps its natural size instead of being clipped.
    void applied_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scales_below_one");
        QTest::addColumn<QString>("text");
        QTest::newRow("1920x1080, painter at 1") << 1920 << 1080 << false << "1";
        QTest::newRow("1920x1080, painter below 1") << 1920 << 1080 << true << "0.861702";
        QTest::newRow("1366x768, painter at 1") << 1366 << 768 << false << "1";
        QTest::newRow("1366x768, painter below 1") << 1366 << 768 << true << "0.612766";
        QTest::newRow("1650x940, painter at 1") << 1650 << 940 << false << "1";
        QTest::newRow("exactly 1") << 2200 << 1254 << false << "1";
        QTest::newRow("3840x2160, painter at 1") << 3840 << 2160 << false << "1.7234";
        QTest::newRow("3840x2160, painter below 1") << 3840 << 2160 << true << "1.7234";
        QTest::newRow("2560x1440, painter at 1") << 2560 << 1440 << false << "1.14894";
    }

    void applied()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, scales_below_one);
        QFETCH(QString, text);
        QCOMPARE(applied_scale_factor_text(width, height, scales_below_one), text);
    }

    void applied_value()
    {
        QCOMPARE(applied_scale_factor(0.75, false), 1.0);
        QCOMPARE(applied_scale_factor(0.75, true), 0.75);
        QCOMPARE(applied_scale_factor(0.999999, false), 1.0);
        QCOMPARE(applied_scale_factor(1.0, false), 1.0);
        QCOMPARE(applied_scale_factor(1.5, false), 1.5);
    }

    // What QT_SCALE_FACTOR cannot apply, the windows apply themselves: every
    // screen gets its computed factor one way or the other.
    void program_factor_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scales_below_one");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<double>("program");
        QTest::newRow("1920x1080, painter at 1") << 1920 << 1080 << false << "1" << 0.861702;
        QTest::newRow("1366x768, painter at 1") << 1366 << 768 << false << "1" << 0.612766;
        QTest::newRow("1280x720, painter at 1") << 1280 << 720 << false << "1" << 0.574468;
        QTest::newRow("1366x768, painter below 1") << 1366 << 768 << true << "0.612766" << 1.0;
        QTest::newRow("exactly 1") << 2200 << 1254 << false << "1" << 1.0;
        QTest::newRow("2560x1440, painter at 1") << 2560 << 1440 << false << "1.14894" << 1.0;
    }

    void program_factor()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, scales_below_one);
        QFETCH(QString, environment);
        QFETCH(double, program);
        QCOMPARE(applied_scale_factor_text(width, height, scales_below_one), environment);
        const double factor = program_scale_factor(scale_factor(width, height), scales_below_one);
        QCOMPARE(QString::number(factor, 'g', 6), QString::number(program, 'g', 6));
        if (factor != 1.0)
            QCOMPARE(factor, scale_factor(width, height));
    }

    // The probe must agree with how the painter really maps a fill at a
    // ratio below 1, checked here on a larger image and another ratio.
    void probe_matches_painter()
    {
        QImage image(20, 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        image.setDevicePixelRatio(0.8);
        {
            QPainter painter(&image);
            painter.fillRect(QRectF(10, 0, 5, 5), Qt::black);
        }
        // Scaled, logical x 10..15 is device x 8..12; at 1 it is 10..15.
        const bool scaled = image.pixel(8, 0) == qRgb(0, 0, 0)
            && image.pixel(12, 0) != qRgb(0, 0, 0);
        const bool unscaled = image.pixel(8, 0) != qRgb(0, 0, 0)
            && image.pixel(14, 0) == qRgb(0, 0, 0);
        QVERIFY(scaled != unscaled);
        QCOMPARE(painter_scales_below_one(), scaled);
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
        // The Qt this program is built against paints at 1 below 1.
        QVERIFY(!painter_scales_below_one());
#endif
    }

    // Without an X display the window's own size stands in for the screen.
    void screen_without_display()
    {
        const QByteArray saved = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        QCOMPARE(primary_screen_size(), QSize(1650, 940));
        if (!saved.isNull())
            qputenv("DISPLAY", saved);
    }

    void screen_with_unreachable_display()
    {
        const QByteArray display = unreachable_display();
        QVERIFY2(!display.isEmpty(), "every display number probed has a server");
        const QByteArray saved = qgetenv("DISPLAY");
        qputenv("DISPLAY", display);
        QCOMPARE(primary_screen_size(), QSize(1650, 940));
        if (saved.isNull())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", saved);
    }
};

ONDV_TEST_GUILESS_MAIN(tst_scale_factor)
#include "tst_scale_factor.moc"
