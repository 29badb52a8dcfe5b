// The connection's worker without a connection: jobs in order on a thread of their own, what they
// hand back, Busy and its listeners, a stop that reaches only the jobs posted before it, the
// interrupt it makes (a counting stand-in for fb_cancel_operation), and the worker's end.
#include "db/Worker.h"

#include "core/Mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using ibx::TWorker;
using namespace std::chrono_literals;

// A one-shot signal between threads.
class Gate {
public:
    void Open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// The owner's thread: its mailbox, collected while the test waits for what the worker hands back.
class Owner {
public:
    Owner() : box_([this] { Woken(); }) {}
    vcl::TMailbox& Box() { return box_; }

    /// Collects until `done()` holds.
    template <typename Done> void CollectUntil(Done done) {
        for (;;) {
            box_.Collect();
            if (done())
                return;
            std::unique_lock lock(mutex_);
            woken_.wait(lock, [this] { return wake_; });
            wake_ = false;
        }
    }

private:
    void Woken() {
        {
            const std::lock_guard lock(mutex_);
            wake_ = true;
        }
        woken_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable woken_;
    bool wake_ = false;
    vcl::TMailbox box_;
};

// Counts the interrupts; the worker calls it from the owner's thread.
struct Interrupts {
    std::atomic<int> count{0};
    std::function<void()> Hook() {
        return [this] { ++count; };
    }
};

TEST(Worker, RunsJobsInOrderOnItsOwnThreadAndHandsResultsBackInOrder) {
    Owner owner;
    Interrupts interrupts;
    TWorker worker(owner.Box(), interrupts.Hook());
    const auto ownerThread = std::this_thread::get_id();

    std::vector<bool> busyHeard;
    const int token = worker.Subscribe([&](bool busy) { busyHeard.push_back(busy); });
    EXPECT_FALSE(worker.Busy());

    // Written by the jobs (one at a time, on the worker) and read once they are collected.
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    // Written on the owner's thread by what the jobs hand back.
    std::vector<int> handedBack;
    constexpr int kJobs = 50;
    for (int i = 0; i < kJobs; ++i)
        worker.Post([&, i] {
            ran.push_back(i);
            threads.push_back(std::this_thread::get_id());
            EXPECT_FALSE(worker.StopRequested());
            worker.ToOwner([&, i] {
                EXPECT_EQ(std::this_thread::get_id(), ownerThread);
                handedBack.push_back(i);
            });
        });
    EXPECT_TRUE(worker.Busy());
    EXPECT_EQ(busyHeard, std::vector<bool>{true}) << "told once, at the first post";

    owner.CollectUntil([&] { return !worker.Busy(); });
    // Busy turns false only once everything handed back has been collected.
    ASSERT_EQ(handedBack.size(), std::size_t(kJobs));
    for (int i = 0; i < kJobs; ++i) {
        EXPECT_EQ(ran[std::size_t(i)], i);
        EXPECT_EQ(handedBack[std::size_t(i)], i);
        EXPECT_NE(threads[std::size_t(i)], ownerThread);
        EXPECT_EQ(threads[std::size_t(i)], threads.front());
    }
    EXPECT_EQ(busyHeard, (std::vector<bool>{true, false}));
    EXPECT_EQ(interrupts.count, 0);

    // Again busy with the next post; an unsubscribed listener hears no more.
    worker.Post([] {});
    EXPECT_EQ(busyHeard, (std::vector<bool>{true, false, true}));
    worker.Unsubscribe(token);
    owner.CollectUntil([&] { return !worker.Busy(); });
    EXPECT_EQ(busyHeard.size(), 3u);
}

TEST(Worker, AJobThatRaisesEndsItselfNotTheWorker) {
    Owner owner;
    TWorker worker(owner.Box(), nullptr);
    bool after = false;
    worker.Post([] { throw std::runtime_error("a fault of the job"); });
    worker.Post([&] { worker.ToOwner([&] { after = true; }); });
    owner.CollectUntil([&] { return !worker.Busy(); });
    EXPECT_TRUE(after);
}

TEST(Worker, StopReachesOnlyTheJobsPostedBeforeIt) {
    Owner owner;
    Interrupts interrupts;
    TWorker worker(owner.Box(), interrupts.Hook());

    // A stop while nothing runs interrupts nothing and stops nothing posted later.
    worker.Stop();
    worker.Nudge();
    EXPECT_EQ(interrupts.count, 0);

    Gate firstStarted, firstGoOn, secondStarted, secondGoOn;
    // Each job notes whether it was asked to stop, at its start and at its end.
    std::optional<bool> first[2], second[2], third[2];
    worker.Post([&] {
        first[0] = worker.StopRequested();
        firstStarted.Open();
        firstGoOn.Wait(); // waits as a call to the server would
        first[1] = worker.StopRequested();
    });
    worker.Post([&] {
        second[0] = worker.StopRequested();
        secondStarted.Open();
        secondGoOn.Wait();
        second[1] = worker.StopRequested();
    });
    firstStarted.Wait();
    worker.Stop(); // the first runs, the second waits behind it
    EXPECT_EQ(interrupts.count, 1) << "the running job's call is broken off";
    worker.Post([&] {
        third[0] = worker.StopRequested();
        third[1] = worker.StopRequested();
    });
    // A stop that came just before the job entered its next call: nudged again, while a job that
    // was asked to stop runs.
    worker.Nudge();
    EXPECT_EQ(interrupts.count, 2);
    firstGoOn.Open();

    secondStarted.Wait();
    worker.Nudge(); // the second was posted before the stop: asked to stop too
    EXPECT_EQ(interrupts.count, 3);
    secondGoOn.Open();
    owner.CollectUntil([&] { return !worker.Busy(); });

    EXPECT_EQ(first[0], false);
    EXPECT_EQ(first[1], true);
    EXPECT_EQ(second[0], true);
    EXPECT_EQ(second[1], true);
    EXPECT_EQ(third[0], false) << "posted after the stop";
    EXPECT_EQ(third[1], false);

    // A job posted after the stop is not interrupted by a nudge either.
    Gate fourthStarted, fourthGoOn;
    worker.Post([&] {
        fourthStarted.Open();
        fourthGoOn.Wait();
    });
    fourthStarted.Wait();
    worker.Nudge();
    EXPECT_EQ(interrupts.count, 3);
    fourthGoOn.Open();
    owner.CollectUntil([&] { return !worker.Busy(); });
    worker.Nudge(); // idle: nothing to interrupt
    EXPECT_EQ(interrupts.count, 3);
}

TEST(Worker, WaitIdleForWaitsForTheJobsPostedSoFar) {
    Owner owner;
    TWorker worker(owner.Box(), nullptr);
    EXPECT_TRUE(worker.WaitIdleFor(0ms));

    Gate started, goOn;
    std::atomic<int> done{0};
    worker.Post([&] {
        started.Open();
        goOn.Wait();
        ++done;
    });
    worker.Post([&] { ++done; });
    started.Wait();
    EXPECT_FALSE(worker.WaitIdleFor(20ms)) << "the first job cannot end before it is let go";
    EXPECT_EQ(done, 0);
    goOn.Open();
    ASSERT_TRUE(worker.WaitIdleFor(120s));
    EXPECT_EQ(done, 2) << "both jobs, not only the one that ran";
    // Idle for the worker, yet busy for the owner until the jobs' ends are collected.
    EXPECT_TRUE(worker.Busy());
    owner.CollectUntil([&] { return !worker.Busy(); });
}

TEST(Worker, EndRunsQueuedJobsToTheirEndAndDropsWhatTheyHandBack) {
    Owner owner;
    std::atomic<int> ran{0};
    int handedBack = 0;
    Gate started, goOn;
    std::thread letGo;
    {
        TWorker worker(owner.Box(), nullptr);
        worker.Post([&] {
            started.Open();
            goOn.Wait();
            ++ran;
            worker.ToOwner([&] { ++handedBack; });
        });
        for (int i = 0; i < 3; ++i)
            worker.Post([&] {
                ++ran;
                worker.ToOwner([&] { ++handedBack; });
            });
        started.Wait();
        // Let go from elsewhere, most likely while the worker is being destroyed: either way
        // every job posted runs to its end first.
        letGo = std::thread([&] { goOn.Open(); });
    }
    letGo.join();
    EXPECT_EQ(ran, 4);
    // Handed back while the worker was there, collected after it went: nothing runs.
    EXPECT_FALSE(owner.Box().Empty());
    owner.Box().Collect();
    EXPECT_EQ(handedBack, 0);
    EXPECT_TRUE(owner.Box().Empty());
}

} // namespace
