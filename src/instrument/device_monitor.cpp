/*
 * Turns udev's tty add and remove events into device_changed signals. The constructor creates the
 * udev context and a netlink monitor filtered to the tty subsystem, then hands the monitor's
 * socket to a QSocketNotifier that calls read_events whenever it is readable. A failed step
 * returns early and leaves the later members null, so no events are read.
 */
#include "instrument/device_monitor.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cstring>
#include <libudev.h>

device_monitor::device_monitor(QObject* parent) : QObject(parent)
{
    udev_ = udev_new();
    if (!udev_)
        return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(monitor_) < 0) {
        qDebug() << "device monitor: udev events are not available";
        return;
    }
    const int fd = udev_monitor_get_fd(monitor_);
    if (fd < 0)
        return;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &device_monitor::read_events);
}

device_monitor::~device_monitor()
{
    // The notifier goes first, while the monitor socket it watches is still open.
    delete notifier_;
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
}

void device_monitor::read_events()
{
    // The monitor's socket is non-blocking: drain every queued event, and
    // report each arrival or removal on its own, as one message per device
    // change would.
    while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(dev);
        const bool relevant = action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0);
        udev_device_unref(dev);
        if (relevant)
            emit device_changed();
    }
}
