#include <QtTest>

#include "app/scale_factor.h"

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
        const QByteArray saved = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":9876");
        QCOMPARE(primary_screen_size(), QSize(1650, 940));
        if (saved.isNull())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", saved);
    }
};

QTEST_GUILESS_MAIN(tst_scale_factor)
#include "tst_scale_factor.moc"
