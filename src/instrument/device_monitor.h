#pragma once
// Tells when a serial device arrives or is removed, so that the program can
// look for the instrument again. It listens to udev's kernel-device events
// for the tty subsystem through a QSocketNotifier on the thread that creates
// it, so `device_changed` is emitted on that (the GUI) thread. Where udev
// cannot be reached (a container without it, say) it stays silent, and the
// program finds the instrument only at start-up.

#include <QObject>

class QSocketNotifier;
struct udev;
struct udev_monitor;

class device_monitor : public QObject {
    Q_OBJECT
public:
    explicit device_monitor(QObject* parent = nullptr);
    ~device_monitor() override;
    device_monitor(const device_monitor&) = delete;
    device_monitor& operator=(const device_monitor&) = delete;

signals:
    // A tty device was added or removed.
    void device_changed();

private:
    void read_events();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};
