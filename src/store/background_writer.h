#pragma once
// Files written off the main thread, so that a run's end or a save of a long
// experiment never holds the window. A write is handed over as a function
// that owns everything it reads (a snapshot: the record's lists are
// implicitly shared, so copying them costs nothing and a later change on the
// main thread detaches instead of touching the copy); it runs on the
// writer's one thread, in the order they were queued. What the window
// does with the outcome (marking an experiment saved, an error box) is a
// second function that runs on the thread that made the writer, from its
// event loop, never on the writer's thread.
//
// The main window owns the one writer of the program (the working state's
// `file_writer` points to it). Its close waits with finish() for every
// pending write before it asks about unsaved data; destroying the writer
// also waits, so no write is lost.

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class background_writer {
public:
    background_writer();
    // Waits for every queued write; outcomes not yet handed back are dropped
    // (whoever wanted them calls finish() first).
    ~background_writer();
    background_writer(const background_writer&) = delete;
    background_writer& operator=(const background_writer&) = delete;

    // Queues `write` for the writer's thread. `done`, when given, is called
    // afterwards on the thread that made the writer: from its event loop, or
    // from finish(). An exception thrown by `write` is swallowed; `done`
    // still follows.
    void queue(std::function<void()> write, std::function<void()> done = {});

    // Waits until every queued write has run, then calls each pending `done`
    // in the order of queueing. Only on the thread that made the writer.
    void finish();

    // Whether a write is queued or running, or an outcome waits to be handed
    // back.
    bool busy() const;

    // Whether finish() is waiting for the writer's thread right now.
    bool finishing() const;

private:
    struct job {
        std::function<void()> write;
        std::function<void()> done;
    };

    void run();
    // Calls the pending `done`s, one at a time (a `done` may open a dialog
    // whose event loop hands back the next outcome).
    void hand_back();

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // a job was queued, or the writer stops
    std::condition_variable settled_;  // the queue ran empty
    std::deque<job> queued_;
    std::deque<std::function<void()>> outcomes_;  // `done`s of finished writes
    bool writing_ = false;
    bool stopping_ = false;
    bool finishing_ = false;
    QObject receiver_;  // lives in the thread that made the writer
    std::thread thread_;
};
