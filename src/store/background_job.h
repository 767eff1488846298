#pragma once
// Work that runs on a thread of its own while the window goes on handling
// its events: the Excel export of a long experiment, say. The work reads
// only what it was handed (a snapshot: the record lists are implicitly
// shared, so a copy costs nothing and a later change on the main thread
// detaches instead of touching it), says how far it is, and looks now and
// then whether it has been asked to stop. What the window does with the
// outcome runs afterwards on the thread that made the job, from its event
// loop, never on the job's thread.

#include <QObject>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <thread>

// How far a job is, and whether it has been asked to stop; read and written
// from both threads.
class job_control {
public:
    explicit job_control(qint64 total) : total_(total) {}

    qint64 total() const { return total_; }
    qint64 done() const { return done_.load(std::memory_order_relaxed); }
    void set_done(qint64 done) { done_.store(done, std::memory_order_relaxed); }

    bool stop_asked() const { return stop_.load(std::memory_order_relaxed); }
    void ask_to_stop() { stop_.store(true, std::memory_order_relaxed); }

private:
    const qint64 total_;
    std::atomic<qint64> done_{0};
    std::atomic<bool> stop_{false};
};

class background_job {
public:
    using work = std::function<void(job_control&)>;

    // Starts `run` on a thread of its own at once. `finished` follows on the
    // thread that made the job, from its event loop or from wait(), once the
    // work has ended (done, stopped, or by an exception, which is
    // swallowed). `finished` must not destroy the job: drop it afterwards.
    background_job(qint64 total, work run, std::function<void()> finished);
    // Asks the work to stop and waits for it; `finished` is not called any
    // more.
    ~background_job();
    background_job(const background_job&) = delete;
    background_job& operator=(const background_job&) = delete;

    job_control& control() { return control_; }
    const job_control& control() const { return control_; }

    // Whether the work has not yet ended.
    bool running() const { return running_.load(std::memory_order_acquire); }
    // Whether `finished` has been called.
    bool handed_back() const { return handed_back_; }

    // Waits until the work has ended, then calls `finished` unless it has
    // been called already. Only on the thread that made the job.
    void wait();

private:
    void hand_back();

    job_control control_;
    std::function<void()> finished_;
    std::atomic<bool> running_{true};
    bool handed_back_ = false;
    QObject receiver_;  // lives in the thread that made the job
    std::thread thread_;  // last: it starts once everything above exists
};
