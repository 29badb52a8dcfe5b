#pragma once
// Ending with the desktop session: SIGTERM, SIGINT and SIGHUP (also when the client library
// caught the signal first and a connection asks for the end: Request), and the session manager's
// end-of-session request, end the message loop the way closing the main window does, so the normal
// shutdown (window first, then the data module with its final commit) runs. Windows:
// SessionEndWindows.cpp, its messages and console events in place of the signals.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace vcl {

class TSessionEnd : public QObject {
    Q_OBJECT
public:
    /// Takes the three signals (their handlers only write a byte to a pipe; a signal that was
    /// ignored when the process started stays ignored) and calls `terminate` from the event
    /// loop, once, however many signals arrive. One instance at a time.
    explicit TSessionEnd(std::function<void()> terminate, QObject* parent = nullptr);
    /// Gives the signals back their earlier handling; the pipe stays open, so a handler that is
    /// still running writes harmlessly.
    ~TSessionEnd() override;
    TSessionEnd(const TSessionEnd&) = delete;
    TSessionEnd& operator=(const TSessionEnd&) = delete;

    /// What a signal did, asked for from any thread (a signal the client library caught first):
    /// the loop then ends as for the signal.
    void Request() noexcept;
    /// What a signal or the session manager's request does: calls `terminate` the first time.
    void End() {
        if (requested_)
            return;
        requested_ = true;
        if (terminate_)
            terminate_();
    }
    /// Whether an end was requested.
    bool Requested() const noexcept { return requested_; }

    /// What follows the loop at the program's end (the forms and the data module freed, the
    /// pending work committed). Windows (SessionEndWindows.cpp) may end the process as soon as
    /// the end of the session is answered, so there the end of the session runs `terminate`,
    /// then `finish`, and ends the process before answering; POSIX has no need of it.
    void SetFinish(std::function<void()> finish) { finish_ = std::move(finish); }

private:
    void OnWake();

    std::function<void()> terminate_;
    std::function<void()> finish_;
    QSocketNotifier* notifier_ = nullptr;
    bool requested_ = false;
};

} // namespace vcl
