#include "widgets/first_paint.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <utility>

namespace {

// Sees every event of the application until the window's first paint: the
// window's own Paint event may never come, when its children cover it.
class first_paint_watch : public QObject {
public:
    first_paint_watch(QWidget* window, std::function<void()> work)
        : QObject(window), window(window), work(std::move(work))
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !watched->isWidgetType() ||
            static_cast<QWidget*>(watched)->window() != window)
            return false;
        qApp->removeEventFilter(this);
        // Queued: the paint and the flush that shows it end first.
        QTimer::singleShot(0, window, std::move(work));
        deleteLater();
        return false;
    }

private:
    QWidget* window;
    std::function<void()> work;
};

}  // namespace

void after_first_paint(QWidget* window, std::function<void()> work)
{
    if (window && work)
        new first_paint_watch(window, std::move(work));
}
