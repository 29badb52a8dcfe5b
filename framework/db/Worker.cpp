#include "Worker.h"

#include <algorithm>

namespace ibx {

TWorker::TWorker(vcl::TMailbox& owner, std::function<void()> interrupt)
    : owner_(owner), interrupt_(std::move(interrupt)), thread_([this] { Loop(); }) {}

TWorker::~TWorker() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void TWorker::Post(Job job) {
    const std::uint64_t number = ++posted_;
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back({number, std::move(job)});
    }
    wake_.notify_one();
    if (pending_++ == 0)
        for (const auto& [token, listener] : std::vector(listeners_))
            listener(true);
}

int TWorker::Subscribe(std::function<void(bool)> listener) {
    listeners_.emplace_back(nextToken_, std::move(listener));
    return nextToken_++;
}

void TWorker::Unsubscribe(int token) {
    std::erase_if(listeners_, [token](const auto& entry) { return entry.first == token; });
}

void TWorker::Stop() {
    stopUpTo_.store(posted_);
    Nudge();
}

void TWorker::Nudge() {
    const std::lock_guard lock(interruptMutex_);
    const std::uint64_t current = current_.load();
    if (current != 0 && current <= stopUpTo_.load() && interrupt_)
        interrupt_();
}

bool TWorker::WaitIdleFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !running_; });
}

void TWorker::ToOwner(std::function<void()> task) {
    owner_.Post([alive = std::weak_ptr<const bool>(alive_), task = std::move(task)] {
        if (alive.lock())
            task();
    });
}

bool TWorker::StopRequested() const noexcept {
    return current_.load() <= stopUpTo_.load();
}

void TWorker::Finished() {
    // Collected after whatever the job handed back, so Busy() turns false only once its results
    // are in.
    ToOwner([this] {
        if (--pending_ == 0)
            for (const auto& [token, listener] : std::vector(listeners_))
                listener(false);
    });
}

void TWorker::Loop() {
    for (;;) {
        Queued next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
            if (queue_.empty())
                return; // ending, with nothing left to run
            next = std::move(queue_.front());
            queue_.pop_front();
            running_ = true;
        }
        {
            const std::lock_guard lock(interruptMutex_);
            current_.store(next.number);
        }
        // A job reports its own failures through what it hands back; one that escapes is a
        // fault of the job, and must not end the thread with the rest of the queue.
        try {
            next.job();
        } catch (...) {
        }
        {
            const std::lock_guard lock(interruptMutex_);
            current_.store(0);
        }
        Finished();
        {
            const std::lock_guard lock(mutex_);
            running_ = false;
        }
        idle_.notify_all();
    }
}

} // namespace ibx
