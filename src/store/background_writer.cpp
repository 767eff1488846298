/*
 * A single worker thread takes jobs from queued_ in order and runs each write with mutex_
 * released. Each given done moves to outcomes_ and is called on the creating thread, either
 * through a queued call on receiver_ or from finish(). writing_ covers a job already taken from
 * the queue but still running, so finish(), busy() and settled_ all see it.
 */
#include "store/background_writer.h"

// thread_ is the last member, so the thread starts only after the mutex, conditions, queues and
// receiver_ it uses exist.
background_writer::background_writer() : thread_([this] { run(); }) {}

background_writer::~background_writer()
{
    {
        std::lock_guard lock(mutex_);
        // This is set under the lock so run() cannot check its wait condition, miss the change and
        // then sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    // The thread empties the queue before it stops.
    thread_.join();
}

void background_writer::queue(std::function<void()> write, std::function<void()> done)
{
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(job{std::move(write), std::move(done)});
    }
    wake_.notify_one();
}

void background_writer::finish()
{
    {
        std::unique_lock lock(mutex_);
        finishing_ = true;
        // The queue alone is empty as soon as the last job is taken, so writing_ keeps the wait
        // going until that write has ended.
        settled_.wait(lock, [this] { return queued_.empty() && !writing_; });
        finishing_ = false;
    }
    // This runs outside the lock because hand_back takes mutex_ itself, and that mutex is not
    // recursive.
    hand_back();
}

bool background_writer::busy() const
{
    std::lock_guard lock(mutex_);
    return !queued_.empty() || writing_ || !outcomes_.empty();
}

bool background_writer::finishing() const
{
    std::lock_guard lock(mutex_);
    return finishing_;
}

void background_writer::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
        if (queued_.empty())
            return;  // stopping, and nothing left to write
        job next = std::move(queued_.front());
        queued_.pop_front();
        writing_ = true;
        lock.unlock();
        try {
            next.write();
        } catch (...) {
            // A write that failed this way has nothing to say beyond its done.
        }
        // The write's snapshot goes here, on this thread, outside the lock.
        next.write = nullptr;
        lock.lock();
        writing_ = false;
        const bool answer = static_cast<bool>(next.done);
        if (answer)
            outcomes_.push_back(std::move(next.done));
        if (queued_.empty())
            settled_.notify_all();
        if (answer)
            QMetaObject::invokeMethod(&receiver_, [this] { hand_back(); }, Qt::QueuedConnection);
    }
}

void background_writer::hand_back()
{
    for (;;) {
        std::function<void()> done;
        {
            std::lock_guard lock(mutex_);
            if (outcomes_.empty())
                return;
            done = std::move(outcomes_.front());
            outcomes_.pop_front();
        }
        // It is called without the lock, so a done may queue another write or run a nested event
        // loop.
        done();
    }
}
