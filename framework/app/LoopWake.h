#pragma once
// Makes the event loop run a function soon, asked from any thread. Nothing but the request
// crosses threads (a byte through a pipe on POSIX), so what the function then takes over comes
// under the lock of whoever handed it over, where a thread checker sees it.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace vcl {

class TLoopWake : public QObject {
    Q_OBJECT
public:
    /// `run` is called from the loop of the thread that makes this object, once for any number
    /// of Wake() calls before it.
    explicit TLoopWake(std::function<void()> run, QObject* parent = nullptr);
    ~TLoopWake() override;
    TLoopWake(const TLoopWake&) = delete;
    TLoopWake& operator=(const TLoopWake&) = delete;

    /// Any thread.
    void Wake() noexcept;

private:
    void OnWake();

    std::function<void()> run_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace vcl
