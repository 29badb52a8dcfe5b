// Ending with the session on Windows, the counterpart of SessionEnd.cpp's POSIX signals:
//   WM_QUERYENDSESSION   agreed to, and nothing else yet: another program may still cancel the
//                        end, and the session then goes on with this program in it;
//   WM_ENDSESSION (TRUE) the program ends as a close ends it (the loop, then the forms and the
//                        data module with its final commit) before the message is answered, since
//                        the system may end the process at any moment after that answer;
//   console events       Ctrl+C and Ctrl+Break end the loop as a close does; the console's
//                        closing, logging off and shutting down, after which the system ends the
//                        process as soon as the handler returns, hold the handler until the
//                        program has ended (or the system's time for them is out).
// Both messages reach every top-level window of the program; Qt hands them to the filter below
// before its own handling, which would end the loop at the query.

#include "SessionEnd.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <mutex>

#include <windows.h>

namespace vcl {
namespace {

// The console's handler runs on a thread of the system's: it reaches the instance that listens
// under this lock, which the instance's destructor takes too.
std::mutex listeningMutex;
TSessionEnd* listening = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    {
        std::lock_guard<std::mutex> lock(listeningMutex);
        if (!listening)
            return FALSE; // the system's own handling
        listening->Request();
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    for (;;)
        ::Sleep(INFINITE);
}

// A child of the instance; Qt removes a filter from the application when it is destroyed.
class EndOfSessionFilter : public QObject, public QAbstractNativeEventFilter {
public:
    EndOfSessionFilter(std::function<void()> sessionEnds, QObject* parent)
        : QObject(parent), sessionEnds_(std::move(sessionEnds)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
        if (type != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_QUERYENDSESSION) {
            *result = TRUE; // nothing to ask the user: the pending work is committed at the end
            return true;
        }
        if (msg->message == WM_ENDSESSION && msg->wParam)
            sessionEnds_(); // does not return
        return false;
    }

private:
    std::function<void()> sessionEnds_;
};

} // namespace

TSessionEnd::TSessionEnd(std::function<void()> terminate, QObject* parent)
    : QObject(parent), terminate_(std::move(terminate)) {
    if (auto* app = QCoreApplication::instance()) {
        auto* filter = new EndOfSessionFilter(
            [this] {
                End();
                UINT exitCode = 0;
                if (finish_) {
                    try {
                        finish_();
                    } catch (...) {
                        exitCode = 1; // as a failed clean-up ends the program; no box now
                    }
                }
                std::fflush(nullptr);
                // What the system does once the message is answered. The stack below refers to
                // the forms that are gone now, so it is never returned to.
                ::TerminateProcess(::GetCurrentProcess(), exitCode);
                for (;;)
                    ::Sleep(INFINITE);
            },
            this);
        app->installNativeEventFilter(filter);
    }
    std::lock_guard<std::mutex> lock(listeningMutex);
    if (!listening) {
        listening = this;
        ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    }
}

TSessionEnd::~TSessionEnd() {
    std::lock_guard<std::mutex> lock(listeningMutex);
    if (listening == this) {
        ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
        listening = nullptr;
    }
}

void TSessionEnd::Request() noexcept {
    // From any thread (the console's handler runs on one of the system's): the end itself runs
    // on the loop's thread.
    try {
        QMetaObject::invokeMethod(this, &TSessionEnd::End, Qt::QueuedConnection);
    } catch (...) {
        // Out of memory: the end is lost as a signal would be; the program goes on.
    }
}

} // namespace vcl
