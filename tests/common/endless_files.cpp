/*
 * Makes the files that never end, for reader tests. The first is a named pipe whose watcher thread
 * keeps opening and closing its writing end. The second is a link to /dev/zero. A watchdog ends
 * the program if a read does not return in time.
 */
#include "common/endless_files.h"

#include <QFile>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondv_test {

fifo_trap::fifo_trap(const QString& path) : path_(QFile::encodeName(path))
{
    // The pipe is for the owner only. If mkfifo fails, for example on a path that already exists,
    // no watcher starts and the destructor leaves the path alone.
    made_ = ::mkfifo(path_.constData(), 0600) == 0;
    if (!made_)
        return;
    watcher_ = std::thread([this] {
        while (!stop_.load()) {
            // Opening the writing end without waiting succeeds only while a
            // reader holds the pipe open.
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened_ = true;
                ::close(fd);
            }
            // Polls every 2 ms until the destructor sets stop_.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

fifo_trap::~fifo_trap()
{
    // stop_ is set before the join, so the loop ends within one poll. The pipe is unlinked only
    // when this object made it.
    stop_ = true;
    if (watcher_.joinable())
        watcher_.join();
    if (made_)
        ::unlink(path_.constData());
}

bool link_to_dev_zero(const QString& path)
{
    return ::symlink("/dev/zero", QFile::encodeName(path).constData()) == 0;
}

bool returns_in_time(const std::function<void()>& read, int limit_ms)
{
    std::mutex lock;
    std::condition_variable changed;
    bool returned = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> held(lock);
        // With the predicate, wait_for returns false only when the time runs out while returned is
        // still false.
        if (!changed.wait_for(held, std::chrono::milliseconds(limit_ms), [&] { return returned; }))
            qFatal("a reader did not return from a file that never ends");
    });
    read();
    {
        // returned is set under the lock before the notify, so the watchdog cannot miss it between
        // its check and its wait.
        const std::lock_guard<std::mutex> held(lock);
        returned = true;
    }
    changed.notify_one();
    watchdog.join();
    return true;
}

}  // namespace ondv_test
