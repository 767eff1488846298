#pragma once
// Tells when a serial device arrives or is removed, so that the program can
// look for the instrument again. It listens to udev's kernel-device events
// for the tty subsystem through a QSocketNotifier on the thread that creates
// it, so `device_changed` is emitted on that (the GUI) thread.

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

    // False when udev could not be reached (for example inside a container
    // without udev); the program then only finds the instrument at start-up.
    bool is_active() const { return notifier_ != nullptr; }

signals:
    // A tty device was added or removed.
    void device_changed();

private:
    void read_events();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};
