#include "store/background_job.h"

background_job::background_job(qint64 total, work run, std::function<void()> finished)
    : control_(total), finished_(std::move(finished)), thread_([this, run = std::move(run)] {
          try {
              run(control_);
          } catch (...) {
              // A job that failed this way has nothing to say beyond its end.
          }
          running_.store(false, std::memory_order_release);
          // Dropped unheard when the job goes first: the receiver goes with it.
          QMetaObject::invokeMethod(&receiver_, [this] { hand_back(); }, Qt::QueuedConnection);
      })
{
}

background_job::~background_job()
{
    control_.ask_to_stop();
    if (thread_.joinable())
        thread_.join();
}

void background_job::wait()
{
    if (thread_.joinable())
        thread_.join();
    hand_back();
}

void background_job::hand_back()
{
    if (handed_back_)
        return;
    handed_back_ = true;
    if (finished_)
        finished_();
}
