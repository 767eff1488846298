// The writer that takes file writes off the main thread: writes in the order
// queued, on a thread of their own; outcomes handed back on the main thread,
// from its event loop or from finish(); nothing lost when it goes.

#include <QtTest>

#include <atomic>
#include <thread>

#include "common/test_main.h"
#include "store/background_writer.h"

namespace {

// Holds the writer's thread until opened, so a test can see what happens
// while a write is pending. Waits for a condition, never for a time.
class gate {
public:
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

}  // namespace

class tst_background_writer : public QObject {
    Q_OBJECT

private slots:
    void writes_in_order_on_another_thread()
    {
        background_writer writer;
        auto order = std::make_shared<std::vector<int>>();
        auto threads = std::make_shared<std::vector<std::thread::id>>();
        for (int i = 0; i < 50; ++i)
            writer.queue([order, threads, i] {
                order->push_back(i);
                threads->push_back(std::this_thread::get_id());
            });
        writer.finish();
        QCOMPARE(order->size(), size_t(50));
        for (int i = 0; i < 50; ++i) {
            QCOMPARE(order->at(i), i);
            QVERIFY(threads->at(i) != std::this_thread::get_id());
        }
        QVERIFY(!writer.busy());
    }

    void outcomes_come_back_on_the_main_thread_from_the_event_loop()
    {
        background_writer writer;
        gate g;
        std::vector<int> handed_back;
        std::vector<std::thread::id> where;
        for (int i = 0; i < 3; ++i)
            writer.queue([&g, i] { if (i == 0) g.pass(); }, [&, i] {
                handed_back.push_back(i);
                where.push_back(std::this_thread::get_id());
            });
        QVERIFY(writer.busy());
        QCoreApplication::processEvents();
        QVERIFY(handed_back.empty());  // still held at the first write
        g.open();
        QTRY_COMPARE(handed_back.size(), size_t(3));
        QCOMPARE(handed_back, (std::vector<int>{0, 1, 2}));
        for (const std::thread::id& id : where)
            QCOMPARE(id, std::this_thread::get_id());
        QVERIFY(!writer.busy());
    }

    void finish_waits_and_hands_back_at_once()
    {
        background_writer writer;
        std::atomic<bool> written{false};
        bool told = false;
        writer.queue(
            [&] {
                // Held until the main thread waits in finish().
                while (!writer.finishing())
                    std::this_thread::yield();
                written = true;
            },
            [&] { told = written.load(); });
        writer.finish();
        QVERIFY(written);
        QVERIFY(told);  // handed back inside finish(), no event loop needed
        QVERIFY(!writer.busy());
    }

    void nothing_is_lost_when_the_writer_goes()
    {
        auto count = std::make_shared<std::atomic<int>>(0);
        bool told = false;
        {
            background_writer writer;
            gate g;
            writer.queue([&g] { g.pass(); });
            for (int i = 0; i < 20; ++i)
                writer.queue([count] { ++*count; }, [&told] { told = true; });
            g.open();
        }
        QCOMPARE(count->load(), 20);
        QCoreApplication::processEvents();
        QVERIFY(!told);  // no one is left to be told
    }

    void a_throwing_write_still_hands_back()
    {
        background_writer writer;
        bool told = false;
        int after = 0;
        writer.queue([] { throw std::runtime_error("disk gone"); }, [&told] { told = true; });
        writer.queue([&after] { after = 1; });
        writer.finish();
        QVERIFY(told);
        QCOMPARE(after, 1);
    }

    void an_outcome_may_run_an_event_loop()
    {
        // An outcome that opens a modal dialog runs an event loop in which the
        // next outcome is handed back; each is handed back once.
        background_writer writer;
        std::vector<int> handed_back;
        writer.queue([] {}, [&] {
            handed_back.push_back(0);
            QEventLoop loop;
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
            loop.exec();
        });
        writer.queue([] {}, [&] { handed_back.push_back(1); });
        writer.finish();
        QCOMPARE(handed_back, (std::vector<int>{0, 1}));
        QCoreApplication::processEvents();
        QCOMPARE(handed_back.size(), size_t(2));
    }
};

ONDV_TEST_GUILESS_MAIN(tst_background_writer)
#include "tst_background_writer.moc"
