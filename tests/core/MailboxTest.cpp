// The mailbox that hands work to one thread: order across posting threads, the wake that asks
// for a collection, a task that raises, and a task that collects again (a message box's loop).
#include "core/Mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using vcl::TMailbox;

// Counts the wakes and lets the owning thread wait for the next one, as an event loop would.
class WakeCounter {
public:
    void Wake() {
        {
            const std::lock_guard lock(mutex_);
            ++wakes_;
        }
        woken_.notify_all();
    }
    /// Blocks until more than `seen` wakes have come; returns how many.
    int WaitBeyond(int seen) {
        std::unique_lock lock(mutex_);
        woken_.wait(lock, [&] { return wakes_ > seen; });
        return wakes_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0;
};

TEST(Mailbox, TasksOfEveryThreadRunOnTheOwnerInTheOrderEachPostedThem) {
    WakeCounter wake;
    TMailbox box([&] { wake.Wake(); });
    constexpr int kThreads = 4;
    constexpr int kTasks = 2000;
    const auto owner = std::this_thread::get_id();

    // Written by the tasks, so on the owning thread alone.
    std::vector<std::vector<int>> seen(kThreads);
    int total = 0;
    bool elsewhere = false;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kTasks; ++i)
                box.Post([&, t, i] {
                    seen[std::size_t(t)].push_back(i);
                    ++total;
                    elsewhere = elsewhere || std::this_thread::get_id() != owner;
                });
        });
    // Collected while they post, each time the box asks for it.
    int wakes = 0;
    while (total < kThreads * kTasks) {
        wakes = wake.WaitBeyond(wakes);
        box.Collect();
    }
    for (std::thread& poster : posters)
        poster.join();

    EXPECT_FALSE(elsewhere);
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(seen[std::size_t(t)].size(), std::size_t(kTasks));
        for (int i = 0; i < kTasks; ++i)
            ASSERT_EQ(seen[std::size_t(t)][std::size_t(i)], i);
    }
    EXPECT_TRUE(box.Empty());
}

TEST(Mailbox, WakesOncePerCollectionAndNeverRunsATaskInsidePost) {
    int wakes = 0;
    bool emptyAtWake = true;
    TMailbox* self = nullptr;
    // The wake may look at the box: it is called outside the box's lock.
    TMailbox box([&] {
        ++wakes;
        emptyAtWake = self->Empty();
    });
    self = &box;
    int ran = 0;
    box.Post([&] { ++ran; });
    box.Post([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(emptyAtWake);

    box.Collect();
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(box.Empty());
    EXPECT_EQ(wakes, 1) << "nothing left, nothing to wake for";
    box.Collect(); // an empty box: nothing
    EXPECT_EQ(ran, 2);

    box.Post([&] { ++ran; });
    EXPECT_EQ(wakes, 2);
    box.Collect();
    EXPECT_EQ(ran, 3);
}

TEST(Mailbox, TaskPostedWhileCollectingWaitsForTheNextWake) {
    int wakes = 0;
    TMailbox box([&] { ++wakes; });
    std::vector<std::string> order;
    box.Post([&] {
        order.push_back("first");
        box.Post([&] { order.push_back("posted meanwhile"); });
    });
    box.Post([&] { order.push_back("second"); });
    box.Collect();
    // The loop gets its turn before the task posted meanwhile, which has asked for a wake.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(wakes, 2);
    box.Collect();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted meanwhile"}));
}

TEST(Mailbox, TaskThatRaisesLeavesTheRestQueuedAndWakesAgain) {
    int wakes = 0;
    TMailbox box([&] { ++wakes; });
    std::vector<int> ran;
    box.Post([&] { ran.push_back(1); });
    box.Post([&] {
        ran.push_back(2);
        throw std::runtime_error("task failed");
    });
    box.Post([&] { ran.push_back(3); });
    box.Post([&] { ran.push_back(4); });
    ASSERT_EQ(wakes, 1);

    EXPECT_THROW(box.Collect(), std::runtime_error);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(box.Empty());
    EXPECT_EQ(wakes, 2) << "the tasks left behind must not wait for a post that may never come";

    box.Collect();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(box.Empty());
    EXPECT_EQ(wakes, 2);
}

TEST(Mailbox, CollectingFromInsideATaskKeepsTheOrder) {
    int wakes = 0;
    TMailbox box([&] { ++wakes; });
    std::vector<std::string> order;
    // The first task shows a message box, whose loop collects what is there meanwhile.
    box.Post([&] {
        order.push_back("box opens");
        box.Collect();
        order.push_back("box closes");
    });
    box.Post([&] { order.push_back("second"); });
    box.Post([&] { order.push_back("third"); });
    box.Collect();
    EXPECT_EQ(order, (std::vector<std::string>{"box opens", "second", "third", "box closes"}));
    EXPECT_TRUE(box.Empty());

    // A nested collection that meets a failure (shown by the nested loop): the outer one goes on
    // in order, and the wake the failure asked for still comes, so nothing posted later is
    // left waiting without one.
    order.clear();
    box.Post([&] {
        try {
            box.Collect();
        } catch (const std::runtime_error&) {
            order.push_back("nested failure");
        }
    });
    box.Post([&] { throw std::runtime_error("inner"); });
    box.Post([&] { order.push_back("after the failure"); });
    const int before = wakes;
    box.Collect();
    EXPECT_EQ(order, (std::vector<std::string>{"nested failure", "after the failure"}));
    EXPECT_EQ(wakes, before + 1) << "the failure asks for a wake for what it left";
    box.Post([&] { order.push_back("later"); });
    box.Collect(); // the wake on its way
    EXPECT_EQ(order.back(), "later");
    EXPECT_TRUE(box.Empty());
}

} // namespace
