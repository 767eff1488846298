#include "widgets/window_placement.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QPoint position_within(const QRect& frame, const QRect& available)
{
    // The right and bottom edges first, then the left and top ones, so that
    // an oversized frame ends with its title bar on the screen.
    const int x = std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width()));
    const int y = std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height()));
    return QPoint(x, y);
}

QPoint centred_within(const QSize& size, const QRect& available)
{
    const QPoint corner(available.left() + (available.width() - size.width()) / 2,
                        available.top() + (available.height() - size.height()) / 2);
    return position_within(QRect(corner, size), available);
}

void place_centred(QWidget* window, const QWidget* beside)
{
    if (!window)
        return;
    QScreen* screen = beside ? beside->screen() : window->screen();
    if (!screen)
        return;
    // The frame the window manager adds is not known before the window is
    // mapped; the keeper brings it inside once it is.
    window->move(centred_within(window->frameGeometry().size(), screen->availableGeometry()));
}

namespace {

// Watches one window: armed by each show, it places the window then and on
// every move or resize until the window is exposed, which comes after the
// window manager has placed it and drawn its frame.
class on_screen_keeper : public QObject {
public:
    explicit on_screen_keeper(QWidget* window) : QObject(window), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_) {
            switch (event->type()) {
            case QEvent::Show:
                armed_ = true;
                // The native window exists once the widget is shown.
                if (QWindow* handle = window_->windowHandle(); handle && handle != handle_) {
                    handle_ = handle;
                    handle->installEventFilter(this);
                }
                place();
                break;
            case QEvent::Move:
            case QEvent::Resize:
                if (armed_)
                    place();
                break;
            case QEvent::Hide:
                armed_ = false;
                break;
            default:
                break;
            }
        } else if (watched == handle_ && event->type() == QEvent::Expose && handle_->isExposed()) {
            armed_ = false;
        }
        return false;
    }

private:
    void place()
    {
        const QRect frame = window_->frameGeometry();
        QScreen* screen = QGuiApplication::screenAt(frame.center());
        if (!screen)
            screen = window_->screen();
        if (!screen)
            return;
        const QPoint corner = position_within(frame, screen->availableGeometry());
        if (corner != frame.topLeft())
            window_->move(corner);
    }

    QWidget* window_;
    QPointer<QWindow> handle_;
    bool armed_ = false;
};

const char* const keeper_name = "ondv_on_screen_keeper";

}  // namespace

void keep_on_screen(QWidget* window)
{
    if (!window || window->findChild<QObject*>(QLatin1String(keeper_name), Qt::FindDirectChildrenOnly))
        return;
    auto* keeper = new on_screen_keeper(window);
    keeper->setObjectName(QLatin1String(keeper_name));
    window->installEventFilter(keeper);
}

namespace {

// A window manager's title bar beside the title: its icon, three buttons
// and the gaps between them (openbox at 1280 x 720 takes more than 90 px:
// a box 155 px wide cut its title "Success").
constexpr int title_bar_decoration = 110;

}  // namespace

int title_bar_width(const QWidget* window)
{
    if (!window || window->windowTitle().isEmpty())
        return 0;
    QFont font = QGuiApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + title_bar_decoration;
}

void keep_title_whole(QWidget* window)
{
    const int needed = title_bar_width(window);
    if (!window || window->width() >= needed)
        return;
    if (window->maximumWidth() < needed)
        window->setMaximumWidth(needed);
    window->setMinimumWidth(needed);
    window->resize(needed, window->height());
}
