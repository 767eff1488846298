#include "common/endless_files.h"

#include <QFile>
#include <QtGlobal>
#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondv_test {

fifo_trap::fifo_trap(const QString& path) : path_(QFile::encodeName(path))
{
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
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

fifo_trap::~fifo_trap()
{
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
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread reader([read, done] {
        read();
        done->set_value();
    });
    if (returned.wait_for(std::chrono::milliseconds(limit_ms)) != std::future_status::ready) {
        // The reader cannot be stopped, and its memory grows: end here.
        qFatal("a reader did not return from a file that never ends");
    }
    reader.join();
    return true;
}

}  // namespace ondv_test
