#pragma once
// Work handed to one thread by others: any thread posts a task, the owning thread collects the
// tasks and runs them in the order posted. Everything a task carries crosses threads under the
// box's own lock, so what one thread hands to another has exactly one hand-over.

#include <deque>
#include <functional>
#include <mutex>

namespace vcl {

class TMailbox {
public:
    using Task = std::function<void()>;

    /// `wake` is called, from the posting thread and outside the box's lock, when a post finds the
    /// box empty: it must make the owning thread call Collect() soon (the application posts an
    /// event to its loop). It must be safe to call from any thread.
    explicit TMailbox(std::function<void()> wake);
    TMailbox(const TMailbox&) = delete;
    TMailbox& operator=(const TMailbox&) = delete;

    /// Any thread. The task never runs inside Post.
    void Post(Task task);

    /// On the owning thread: runs the tasks posted so far, in order; tasks posted meanwhile wait
    /// for the next wake. When a task raises, the ones after it stay in the box (the owner is
    /// woken again) and the failure goes on to the caller.
    void Collect();

    /// Whether nothing waits to be collected.
    bool Empty() const;

private:
    void WakeIfWaiting();

    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
    bool woken_ = false; ///< a wake is on its way since the box was last emptied
    std::function<void()> wake_;
};

} // namespace vcl
