#pragma once
// Files that never end, for the tests of every reader: a named pipe that no
// one writes, and a link to /dev/zero.

#include <QString>
#include <atomic>
#include <functional>
#include <thread>

namespace ondv_test {

// A named pipe at `path`. Should a reader open it for reading (and so wait
// for a writer for ever), a watcher opens the writing end at once and closes
// it again: the reader then sees an empty file and returns, and the test
// sees that the pipe was opened instead of hanging.
class fifo_trap {
public:
    explicit fifo_trap(const QString& path);
    ~fifo_trap();
    fifo_trap(const fifo_trap&) = delete;
    fifo_trap& operator=(const fifo_trap&) = delete;

    bool made() const { return made_; }
    // Whether a reader opened the pipe.
    bool opened() const { return opened_.load(); }

private:
    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> opened_{false};
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

// A symbolic link at `path` to /dev/zero; false when it cannot be made.
bool link_to_dev_zero(const QString& path);

// Runs `read` (on the calling thread, so it may drive widgets) while a
// watchdog waits for it to return. A reader that waits on a pipe or runs on
// through /dev/zero never does: after `limit_ms` the watchdog ends the test
// program with a message, so the suite reports the failure instead of
// hanging or filling the memory. A reader that returns takes no time near
// the limit.
bool returns_in_time(const std::function<void()>& read, int limit_ms = 10000);

}  // namespace ondv_test
