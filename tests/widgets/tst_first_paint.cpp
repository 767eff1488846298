#include <QtTest>
#include <QtWidgets>

#include <memory>

#include "common/test_main.h"
#include "widgets/first_paint.h"

// Work held back until a window is on the screen runs once, after its first
// paint, and never for a window that is not painted.

namespace {

// A child that covers its window and notes when it was painted.
class covering_child : public QWidget {
public:
    explicit covering_child(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAutoFillBackground(true);
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

struct window_with_child {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    covering_child* child = new covering_child(window.get());
    window_with_child()
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
        window->resize(200, 120);
    }
};

}  // namespace

class tst_first_paint : public QObject {
    Q_OBJECT

private slots:
    void runs_once_after_the_first_paint()
    {
        window_with_child w;
        int runs = 0;
        int paints_when_run = -1;
        after_first_paint(w.window.get(), [&] {
            ++runs;
            paints_when_run = w.child->paints;
        });
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);

        w.window->show();
        QTRY_COMPARE(runs, 1);
        QVERIFY(paints_when_run >= 1);

        // Later paints run nothing again.
        w.child->repaint();
        w.window->hide();
        w.window->show();
        QTRY_VERIFY(w.child->paints > paints_when_run);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }

    void another_window_painted_runs_nothing()
    {
        window_with_child waiting;
        window_with_child shown;
        int runs = 0;
        after_first_paint(waiting.window.get(), [&] { ++runs; });
        shown.window->show();
        QTRY_VERIFY(shown.child->paints > 0);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);

        waiting.window->show();
        QTRY_COMPARE(runs, 1);
    }

    void goes_with_a_window_never_painted()
    {
        int runs = 0;
        {
            window_with_child w;
            after_first_paint(w.window.get(), [&] { ++runs; });
        }
        // Another window's paint reaches no watcher of the deleted one.
        window_with_child other;
        other.window->show();
        QTRY_VERIFY(other.child->paints > 0);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);
    }
};

ONDV_TEST_MAIN(tst_first_paint)
#include "tst_first_paint.moc"
