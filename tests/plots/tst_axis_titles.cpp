// Every axis title of every plot shows whole: inside its plot and inside
// every widget around the plot, at the window's natural size and scaled as
// on the small screens the program runs on.

#include <QtTest>
#include <QtWidgets>

#include <memory>

#include <qcustomplot.h>

#include "app/mainwindow.h"
#include "app/scale_factor.h"
#include "app/working_state.h"
#include "common/test_main.h"
#include "common/test_support.h"
#include "fitting/eis_fit.h"
#include "instrument/port_rule.h"
#include "widgets/widget_scaling.h"

class tst_axis_titles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void main_window_data();
    void main_window();
    void fit_window_data();
    void fit_window();
};

namespace {

// The window's own scale on a screen of that size (1 at natural size).
double window_factor(const QSize& screen)
{
    // The empty QSize of the natural-size row gives 1. Other sizes go to scale_factor with the
    // screen width and height.
    return screen.isEmpty() ? 1.0 : scale_factor(screen.width(), screen.height());
}

void add_screen_rows(const std::function<void(const QString&, const QSize&)>& add)
{
    // Each of these four screens is combined with every view or page in the data functions.
    add(QStringLiteral("natural size"), QSize());
    add(QStringLiteral("1920x1080"), QSize(1920, 1080));
    add(QStringLiteral("1366x768"), QSize(1366, 768));
    add(QStringLiteral("1280x720"), QSize(1280, 720));
}

// The box the axis draws its title in, in its plot's pixels, found through
// the plot's own hit test: along the line across the axis through the middle
// of the axis rectangle, then along the axis through the middle of what was
// found. Searched well beyond the widget, so a title drawn outside it shows.
QRect title_box(QCPAxis* axis)
{
    QCustomPlot* plot = axis->parentPlot();
    const QRect rect = axis->axisRect()->rect();
    const bool horizontal = axis->orientation() == Qt::Horizontal;
    // Scans 300 pixels beyond each edge of the plot.
    const int reach = 300;
    auto is_title = [axis, horizontal](int along, int across) {
        const QPointF at = horizontal ? QPointF(along, across) : QPointF(across, along);
        return axis->getPartAt(at) == QCPAxis::spAxisLabel;
    };
    // Scans v over [from, to) and keeps the first and last hits. Because first starts at `to` and
    // last at `from - 1`, the result is false when nothing is hit; hits at 10 to 24 give first 10
    // and last 24.
    auto run = [&](int fixed, bool scan_across, int from, int to, int* first, int* last) {
        *first = to;
        *last = from - 1;
        for (int v = from; v < to; ++v)
            if (scan_across ? is_title(fixed, v) : is_title(v, fixed)) {
                *first = std::min(*first, v);
                *last = std::max(*last, v);
            }
        return *last >= *first;
    };
    const int across_size = horizontal ? plot->height() : plot->width();
    const int along_size = horizontal ? plot->width() : plot->height();
    int across_first = 0, across_last = 0, along_first = 0, along_last = 0;
    const int middle = horizontal ? rect.center().x() : rect.center().y();
    // The first pass crosses the axis at the middle of the axis rectangle. No hit there gives an
    // empty QRect, which is reported as no title drawn.
    if (!run(middle, true, -reach, across_size + reach, &across_first, &across_last))
        return QRect();
    // The second pass runs along the axis at the middle of the title's span across it, to find how
    // far the title reaches lengthwise.
    run((across_first + across_last) / 2, false, -reach, along_size + reach, &along_first, &along_last);
    // Along is x for a horizontal axis and y for a vertical one. The two-point QRect includes both
    // ends, so its width is last minus first plus 1.
    return horizontal ? QRect(QPoint(along_first, across_first), QPoint(along_last, across_last))
                      : QRect(QPoint(across_first, along_first), QPoint(across_last, along_last));
}

// Empty when every titled axis of every plot shown in the window draws its
// title whole inside the plot and inside each widget around it.
QString cut_titles(QWidget* window)
{
    QStringList faults;
    for (QCustomPlot* plot : window->findChildren<QCustomPlot*>()) {
        if (!plot->isVisible())
            continue;
        // The plot is redrawn at once so the hit test sees the current layout.
        plot->replot(QCustomPlot::rpImmediateRefresh);
        for (QCPAxis* axis : plot->axisRect()->axes()) {
            // Axes that are hidden or have no label are not checked.
            if (!axis->visible() || axis->label().isEmpty())
                continue;
            const QString name = plot->objectName() + QLatin1Char('/') + axis->label();
            const QRect box = title_box(axis);
            if (box.isEmpty()) {
                faults << name + QStringLiteral(": no title drawn");
                continue;
            }
            // Walks from the plot up through each parent until the window; each must contain the
            // title box in its own coordinates.
            for (QWidget* w = plot; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
                const QRect in_w(plot->mapTo(w, box.topLeft()), box.size());
                if (!w->rect().contains(in_w))
                    faults << QStringLiteral("%1: title at (%2, %3, %4 x %5) is cut off by %6 (%7 x %8)")
                                  .arg(name)
                                  .arg(in_w.x())
                                  .arg(in_w.y())
                                  .arg(in_w.width())
                                  .arg(in_w.height())
                                  .arg(w->objectName())
                                  .arg(w->width())
                                  .arg(w->height());
            }
        }
    }
    return faults.join(QLatin1Char('\n'));
}

enum class view { nyquist, bode, voltammetry, amperometry, amperometry_potential, potentiometry };

}  // namespace

Q_DECLARE_METATYPE(view)

void tst_axis_titles::initTestCase()
{
    qputenv(port_rule::env_variable, QByteArrayLiteral("/nonexistent/ondravela-test-port"));
    // Keeps the application from quitting when a test closes its last window.
    QApplication::setQuitOnLastWindowClosed(false);
}

void tst_axis_titles::cleanup()
{
    // Resets the state and the scale after every row, so one row's scale never carries into the
    // next.
    reset_working_state();
    set_window_scale(1.0);
}

void tst_axis_titles::main_window_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<view>("shown");
    // Six views on each of four screens give 24 rows.
    const std::pair<const char*, view> views[] = {
        {"Nyquist", view::nyquist},
        {"Bode", view::bode},
        {"voltammetry", view::voltammetry},
        {"amperometry", view::amperometry},
        {"amperometry with its potential axis", view::amperometry_potential},
        {"potentiometry", view::potentiometry},
    };
    add_screen_rows([&](const QString& screen_name, const QSize& screen) {
        for (const auto& [view_name, v] : views)
            QTest::newRow(qPrintable(screen_name + QStringLiteral(", ") + QLatin1String(view_name))) << screen << v;
    });
}

void tst_axis_titles::main_window()
{
    QFETCH(QSize, screen);
    QFETCH(view, shown);
    set_window_scale(window_factor(screen));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* tabs = ondv_test::child<QTabWidget>(&window, "plot_tab");
    auto* eis_pages = ondv_test::child<QStackedWidget>(&window, "eis_window");
    switch (shown) {
    case view::nyquist:
    case view::bode:
        tabs->setCurrentIndex(0);
        // The Bode plot is page 0 of the EIS stack and the Nyquist plot is page 1.
        QVERIFY(QMetaObject::invokeMethod(&window, shown == view::bode ? "show_bode_plot" : "show_nyquist_plot"));
        QCOMPARE(eis_pages->currentIndex(), shown == view::bode ? 0 : 1);
        break;
    case view::voltammetry: tabs->setCurrentIndex(1); break;
    case view::amperometry: tabs->setCurrentIndex(2); break;
    case view::amperometry_potential:
        tabs->setCurrentIndex(2);
        QVERIFY(QMetaObject::invokeMethod(&window, "show_secondary_axis"));
        // The secondary axis must have a label, or cut_titles would skip it.
        QVERIFY(!ondv_test::child<QCustomPlot>(&window, "plot_ampero")->yAxis2->label().isEmpty());
        break;
    case view::potentiometry: tabs->setCurrentIndex(3); break;
    }
    // Lets the layout settle after the tab change before titles are measured.
    QCoreApplication::processEvents();

    const QString faults = cut_titles(&window);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
}

void tst_axis_titles::fit_window_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("page");
    add_screen_rows([](const QString& screen_name, const QSize& screen) {
        QTest::newRow(qPrintable(screen_name + QStringLiteral(", Nyquist"))) << screen << 0;
        QTest::newRow(qPrintable(screen_name + QStringLiteral(", Bode"))) << screen << 1;
    });
}

void tst_axis_titles::fit_window()
{
    QFETCH(QSize, screen);
    QFETCH(int, page);
    set_window_scale(window_factor(screen));
    // The QPointer becomes null if the window is deleted, for instance on close.
    QPointer<eis_fit> window = new eis_fit;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.data()));
    ondv_test::child<QStackedWidget>(window.data(), "eis_stack_widget")->setCurrentIndex(page);
    QCoreApplication::processEvents();

    const QString faults = cut_titles(window.data());
    // The window is closed before the verdict, because a failing QVERIFY2 returns from the test at
    // once.
    window->close();
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
}

ONDV_TEST_MAIN(tst_axis_titles)
#include "tst_axis_titles.moc"
