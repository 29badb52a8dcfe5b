#include "Mailbox.h"

#include <utility>

namespace vcl {

TMailbox::TMailbox(std::function<void()> wake) : wake_(std::move(wake)) {}

void TMailbox::Post(Task task) {
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        wake = !std::exchange(woken_, true);
    }
    if (wake && wake_)
        wake_();
}

void TMailbox::Collect() {
    // One at a time from the box itself, so that a task which runs an event loop of its own (a
    // message box) and so collects again keeps the order of everything posted. At most what was
    // there at the start: what comes meanwhile waits for the next wake, and the loop gets its turn.
    std::size_t left;
    {
        const std::lock_guard lock(mutex_);
        left = tasks_.size();
        woken_ = false;
    }
    for (; left > 0; --left) {
        Task task;
        {
            const std::lock_guard lock(mutex_);
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        try {
            task();
        } catch (...) {
            WakeIfWaiting();
            throw;
        }
    }
    WakeIfWaiting();
}

void TMailbox::WakeIfWaiting() {
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        wake = !tasks_.empty() && !std::exchange(woken_, true);
    }
    if (wake && wake_)
        wake_();
}

bool TMailbox::Empty() const {
    const std::lock_guard lock(mutex_);
    return tasks_.empty();
}

} // namespace vcl
