#pragma once
// Finds an instrument that arrives where no device event tells of it: in a
// container or a sandbox that udev's events do not reach, on a system without
// the udev daemon, or on a pseudo-terminal (which udev never reports). While
// no port is open it looks at the system's serial ports at a low rate and
// reports an arrival when the instrument's port appears: a port seen at two
// looks in a row that was not there before, nor at the program's own last
// search.
//
// A port that stays present is reported once, not at every look: a port
// that could not be opened is tried again only when it comes back. While a
// port is open nothing is listed at all, so an open port is never reopened.

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class port_poll : public QObject {
    Q_OBJECT
public:
    // `find` returns the instrument's port present now, or an empty text;
    // `connected` whether a port is open now.
    port_poll(std::function<QString()> find, std::function<bool()> connected, QObject* parent = nullptr);

    static constexpr int default_interval_ms = 2000;

    // Looks every interval from now on.
    void start(int interval_ms = default_interval_ms);
    void stop();
    bool is_active() const { return timer_.isActive(); }
    int interval_ms() const { return timer_.interval(); }

    // What a search of the program's own found (an empty text: nothing, or
    // the line of the open port was lost), so that the looks report that
    // port only when it comes again, and any port once it is gone.
    void saw(const QString& port);

    // One look, as the timer takes it.
    void look();

signals:
    // The instrument's port appeared while none was open.
    void arrived();
    // A look has been taken (whether or not it found anything).
    void looked();

private:
    std::function<QString()> find_;
    std::function<bool()> connected_;
    QString last_seen_;  // the port reported or found last; empty once it was gone
    QString previous_;   // the port the previous look saw
    QTimer timer_;
};
