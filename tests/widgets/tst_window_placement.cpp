#include <QtTest>
#include <QtWidgets>

#include <cstdlib>
#include <functional>
#include <map>

#include "app/mainwindow.h"
#include "app/scale_factor.h"
#include "common/test_support.h"
#include "instrument/update_window.h"
#include "widgets/widget_scaling.h"
#include "widgets/window_placement.h"

// Tool windows open wholly on the screen, wherever the window manager first
// put them.

namespace {

// Plays a window manager that places every new window so that its frame ends
// this far below the screen's edge, at the right edge, the way windows came
// out at 1280 x 720, 1366 x 768 and 1920 x 1080. It acts on the window's own
// show, before the program's code sees it.
class low_placing_manager : public QObject {
public:
    static constexpr int below_edge = 19;

    explicit low_placing_manager(const QWidget* spared) : spared_(spared) { qApp->installEventFilter(this); }
    ~low_placing_manager() override { qApp->removeEventFilter(this); }

    int placed() const { return placed_; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Show || !window || !window->isWindow() || window == spared_ ||
            window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
            return false;
        const QRect available = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        window->move(available.right() + 1 - frame.width(), available.bottom() + 1 + below_edge - frame.height());
        ++placed_;
        return false;
    }

private:
    const QWidget* spared_;
    int placed_ = 0;
};

QList<QWidget*> shown_windows()
{
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            windows.append(w);
    return windows;
}

// The window shown since `before` was taken, other than the main window;
// null while there is none.
QWidget* newly_shown(const QList<QWidget*>& before, const QWidget* main_window)
{
    for (QWidget* w : shown_windows())
        if (!before.contains(w) && w != main_window)
            return w;
    return nullptr;
}

}  // namespace

class tst_window_placement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void cleanup() { set_window_scale(1.0); }

    void position_within_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("expected");
        const QRect screen(0, 0, 1280, 720);
        QTest::newRow("inside stays") << QRect(100, 100, 400, 300) << screen << QPoint(100, 100);
        QTest::newRow("touching the corner stays") << QRect(880, 420, 400, 300) << screen << QPoint(880, 420);
        QTest::newRow("19 px below") << QRect(300, 439, 400, 300) << screen << QPoint(300, 420);
        QTest::newRow("15 px right") << QRect(895, 10, 400, 300) << screen << QPoint(880, 10);
        QTest::newRow("below and right") << QRect(1000, 600, 400, 300) << screen << QPoint(880, 420);
        QTest::newRow("above and left") << QRect(-30, -20, 400, 300) << screen << QPoint(0, 0);
        // A panel at the top and one at the left take part of the screen.
        QTest::newRow("under a top panel") << QRect(10, 5, 400, 300) << QRect(40, 30, 1240, 690) << QPoint(40, 30);
        QTest::newRow("second screen") << QRect(3400, 1000, 600, 200) << QRect(1920, 0, 1920, 1080)
                                       << QPoint(3240, 880);
        // Too tall or too wide: the title bar and the left edge stay on it.
        QTest::newRow("taller than the screen") << QRect(50, 40, 400, 800) << screen << QPoint(50, 0);
        QTest::newRow("wider than the screen") << QRect(50, 40, 1400, 300) << screen << QPoint(0, 40);
    }

    void centred_within_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("1280 x 720") << QSize(681, 415) << QRect(0, 0, 1280, 720) << QPoint(299, 152);
        QTest::newRow("1920 x 1080") << QSize(1021, 612) << QRect(0, 0, 1920, 1080) << QPoint(449, 234);
        QTest::newRow("under a top panel") << QSize(400, 300) << QRect(0, 30, 1280, 690) << QPoint(440, 225);
        QTest::newRow("taller than the screen") << QSize(400, 800) << QRect(0, 0, 1280, 720) << QPoint(440, 0);
    }

    void centred_within()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, available);
        QFETCH(QPoint, expected);
        QCOMPARE(::centred_within(size, available), expected);
    }

    void position_within()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, expected);
        QCOMPARE(::position_within(frame, available), expected);
    }

    // The fit window is given its place before it is first shown: centred
    // on the available area, not left for the window manager to put where
    // the window happens to be (its top-left corner at the screen's centre
    // put its lower part below the screen at 1280 x 720 and 1920 x 1080).
    void fit_window_opens_centred()
    {
        set_window_scale(scale_factor(1280, 720));
        MainWindow main_window;
        const QList<QWidget*> before = shown_windows();
        QVERIFY(QMetaObject::invokeMethod(&main_window, "eis_fitting"));
        QWidget* opened = nullptr;
        QTRY_VERIFY((opened = newly_shown(before, &main_window)));
        QVERIFY(QTest::qWaitForWindowExposed(opened));
        const QRect available = main_window.screen()->availableGeometry();
        const QRect frame = opened->frameGeometry();
        QVERIFY(available.contains(frame));
        // Within the frame's own borders of the centre: the window manager
        // adds them once the window is mapped.
        const QPoint off = frame.topLeft() - ::centred_within(frame.size(), available);
        const QMargins borders = opened->windowHandle()->frameMargins();
        QVERIFY2(std::abs(off.x()) <= borders.left() + borders.right() + 1 &&
                     std::abs(off.y()) <= borders.top() + borders.bottom() + 1,
                 qPrintable(QStringLiteral("frame at %1,%2, %3,%4 from the centred place")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(off.x())
                                .arg(off.y())));
        opened->close();
    }

    // Each tool window, opened through its real button (the fit window
    // through the tree's command, the firmware progress window as the device
    // window opens it), ends wholly inside the screen.
    void tool_windows_open_on_the_screen_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* name :
             {"plot settings", "utilities", "wizard", "frequency list", "device window", "fit window",
              "update window"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void tool_windows_open_on_the_screen()
    {
        QFETCH(QString, window);
        set_window_scale(scale_factor(1280, 720));
        MainWindow main_window;
        const std::map<QString, std::function<void()>> open = {
            {"plot settings", [&] { ondv_test::child<QPushButton>(&main_window, "plot_settings")->click(); }},
            {"utilities", [&] { ondv_test::child<QPushButton>(&main_window, "button_custom_graph")->click(); }},
            {"wizard", [&] { ondv_test::child<QPushButton>(&main_window, "button_wizard")->click(); }},
            {"frequency list", [&] { ondv_test::child<QPushButton>(&main_window, "button_freq_list")->click(); }},
            {"device window", [&] { ondv_test::child<QPushButton>(&main_window, "device_settings")->click(); }},
            {"fit window", [&] { QVERIFY(QMetaObject::invokeMethod(&main_window, "eis_fitting")); }},
            {"update window", [] { (new update_window(nullptr))->show(); }},
        };
        const QList<QWidget*> before = shown_windows();
        low_placing_manager manager(&main_window);
        open.at(window)();
        QWidget* opened = nullptr;
        QTRY_VERIFY((opened = newly_shown(before, &main_window)));
        QVERIFY(manager.placed() > 0);
        QVERIFY(QTest::qWaitForWindowExposed(opened));
        const QRect available = opened->screen()->availableGeometry();
        QTRY_VERIFY2(available.contains(opened->frameGeometry()),
                     qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside %5x%6")
                                    .arg(opened->frameGeometry().x())
                                    .arg(opened->frameGeometry().y())
                                    .arg(opened->frameGeometry().width())
                                    .arg(opened->frameGeometry().height())
                                    .arg(available.width())
                                    .arg(available.height())));
        // The user's own move afterwards is left as it is.
        const QPoint dragged = opened->pos() + QPoint(0, low_placing_manager::below_edge);
        opened->move(dragged);
        QCoreApplication::processEvents();
        QCOMPARE(opened->pos(), dragged);
        opened->close();
    }
};

QTEST_MAIN(tst_window_placement)
#include "tst_window_placement.moc"
