#pragma once
// The connection's worker: one thread that makes every client call that can wait on the server.
// The thread the connection belongs to (the window's) posts jobs; they run here one at a time, in
// the order posted, and hand what they produce back through that thread's mailbox. So the
// posting thread never waits on the server, and the components a job uses have one thread at a
// time: the worker while a job runs, the owner between jobs.

#include "core/Mailbox.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ibx {

class TWorker {
public:
    using Job = std::function<void()>;

    /// Starts the thread. Work goes back through `owner`, which must outlive the worker.
    /// `interrupt` breaks off the client call the worker waits in (fb_cancel_operation on the
    /// connection); it is called from the owner's thread, and never while the worker switches
    /// from one job to the next.
    TWorker(vcl::TMailbox& owner, std::function<void()> interrupt);
    /// Runs the jobs posted so far to their end, then ends the thread. What they hand back
    /// afterwards is dropped: nothing handed back outlives the worker.
    ~TWorker();
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // --- On the owner's thread -----------------------------------------------------------------

    /// Queues `job` to run on the worker.
    void Post(Job job);
    /// Whether a posted job has not yet been reported done on this thread.
    bool Busy() const noexcept { return pending_ > 0; }
    /// `listener(busy)` is called when the worker turns busy (at a Post) or idle (when the last
    /// job's end is collected). Returns a token for Unsubscribe.
    int Subscribe(std::function<void(bool busy)> listener);
    void Unsubscribe(int token);

    /// Asks every job posted so far to stop: the running one's waiting call is interrupted, and
    /// each checks StopRequested() between its calls. Jobs posted later are not affected.
    void Stop();
    /// Interrupts the running job again when it is one asked to stop: a stop that came just
    /// before the job entered its next call found nothing to interrupt.
    void Nudge();
    /// Blocks until every job posted so far has run, or `timeout` has passed; true when they have.
    /// For the end of the program, when no window is left to answer.
    bool WaitIdleFor(std::chrono::milliseconds timeout);

    // --- On the worker, inside a job -----------------------------------------------------------

    /// Hands `task` to the owner's thread, to run there after everything handed back before it.
    /// Dropped if the worker is gone by then.
    void ToOwner(std::function<void()> task);
    /// Whether the running job was asked to stop.
    bool StopRequested() const noexcept;

private:
    struct Queued {
        std::uint64_t number;
        Job job;
    };
    void Loop();
    void Finished();

    vcl::TMailbox& owner_;
    std::function<void()> interrupt_;
    /// Expires when the worker goes; every task handed back checks it first.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);

    // Owner's thread only.
    std::uint64_t posted_ = 0;
    int pending_ = 0;
    int nextToken_ = 1;
    std::vector<std::pair<int, std::function<void(bool)>>> listeners_;

    // Shared, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Queued> queue_;
    bool running_ = false;
    bool ending_ = false;
    /// Serialises an interruption with the worker's switch to its next job.
    std::mutex interruptMutex_;
    std::atomic<std::uint64_t> current_{0}; ///< the running job's number; 0 between jobs
    std::atomic<std::uint64_t> stopUpTo_{0};

    std::thread thread_; // last: started once everything above is ready
};

} // namespace ibx
