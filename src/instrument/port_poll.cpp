#include "instrument/port_poll.h"

#include <utility>

port_poll::port_poll(std::function<QString()> find, std::function<bool()> connected, QObject* parent)
    : QObject(parent), find_(std::move(find)), connected_(std::move(connected))
{
    connect(&timer_, &QTimer::timeout, this, &port_poll::look);
}

void port_poll::start(int interval_ms)
{
    // A coarse timer: the look may come a little late, and the system need
    // not wake for it on the dot.
    timer_.setTimerType(Qt::CoarseTimer);
    timer_.start(interval_ms);
}

void port_poll::stop() { timer_.stop(); }

void port_poll::saw(const QString& port)
{
    last_seen_ = port;
    previous_ = port;
}

void port_poll::look()
{
    if (connected_ && connected_()) {
        previous_.clear();
        emit looked();
        return;
    }
    const QString present = find_ ? find_() : QString();
    // A device file appears a moment before udev has given it its owner
    // and permissions; opened in that moment it would be refused. A port is
    // taken as arrived once two looks in a row have seen it.
    const bool arrival = !present.isEmpty() && present == previous_ && present != last_seen_;
    previous_ = present;
    if (present.isEmpty() || arrival)
        last_seen_ = present;
    emit looked();
    if (arrival)
        emit arrived();
}
