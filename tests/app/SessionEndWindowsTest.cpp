// The end of the session on Windows, in this process: the query is agreed to and changes nothing,
// an end that another program cancelled changes nothing, and Ctrl+C on the console ends the loop
// once. The messages are handed to the application's native event filters as Qt's window
// procedure hands them; the end itself, which ends the process, is the real program's test
// (tests/src/windows).

#include "app/SessionEnd.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include <windows.h>

namespace {

using vcl::TSessionEnd;

/// Runs the event loop until `calls` changes or `timeoutMs` passes; true when it changed.
bool LoopEnded(const int& calls, int timeoutMs) {
    QEventLoop loop;
    const int before = calls;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (calls != before)
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return calls != before;
}

struct Answer {
    bool handled;
    qintptr result;
};

// A message to a top-level window, as Qt's window procedure first shows it to the filters.
Answer Deliver(UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    qintptr result = -1;
    const bool handled = QAbstractEventDispatcher::instance()->filterNativeEvent(
        QByteArrayLiteral("windows_generic_MSG"), &msg, &result);
    return {handled, result};
}

TEST(SessionEndWindows, TheQueryIsAgreedToAndEndsNothingYet) {
    int calls = 0, finished = 0;
    TSessionEnd end([&] { ++calls; });
    end.SetFinish([&] { ++finished; });
    for (const LPARAM reason :
         {LPARAM(0), LPARAM(ENDSESSION_LOGOFF), LPARAM(ENDSESSION_CLOSEAPP)}) {
        const Answer answer = Deliver(WM_QUERYENDSESSION, 0, reason);
        EXPECT_TRUE(answer.handled) << reason;
        EXPECT_EQ(answer.result, TRUE) << reason;
    }
    EXPECT_FALSE(LoopEnded(calls, 200));
    EXPECT_FALSE(end.Requested());
    EXPECT_EQ(finished, 0);
}

// Another program refused: the session goes on, and so does this program.
TEST(SessionEndWindows, AnEndThatWasCancelledEndsNothing) {
    int calls = 0, finished = 0;
    TSessionEnd end([&] { ++calls; });
    end.SetFinish([&] { ++finished; });
    ASSERT_TRUE(Deliver(WM_QUERYENDSESSION, 0, 0).handled);
    EXPECT_FALSE(Deliver(WM_ENDSESSION, FALSE, 0).handled) << "left to Qt";
    EXPECT_FALSE(LoopEnded(calls, 200));
    EXPECT_FALSE(end.Requested());
    EXPECT_EQ(finished, 0);
}

// Other messages and other kinds of native event pass untouched.
TEST(SessionEndWindows, OtherMessagesPass) {
    TSessionEnd end([] {});
    EXPECT_FALSE(Deliver(WM_CLOSE, 0, 0).handled);
    EXPECT_FALSE(Deliver(WM_SETTEXT, 0, 0).handled);
    MSG msg{};
    msg.message = WM_QUERYENDSESSION;
    qintptr result = 0;
    EXPECT_FALSE(QAbstractEventDispatcher::instance()->filterNativeEvent(
        QByteArrayLiteral("windows_dispatcher_MSG"), &msg, &result));
}

BOOL WINAPI Swallow(DWORD) {
    return TRUE;
}

// The test process's own console (the one it was started with may be no real console), so that
// a Ctrl+C can be raised on it; two of them end the loop once. A handler registered before the
// instance's is called only when that one is gone: it keeps a late event from the system's
// default handling, which ends the process.
TEST(SessionEndWindows, CtrlCOnTheConsoleEndsTheLoopOnce) {
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole()) << ::GetLastError();
    ASSERT_TRUE(::SetConsoleCtrlHandler(Swallow, TRUE));
    int calls = 0, finished = 0;
    auto end = std::make_unique<TSessionEnd>([&] { ++calls; });
    end->SetFinish([&] { ++finished; });
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << ::GetLastError();
    EXPECT_TRUE(LoopEnded(calls, 10000));
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << ::GetLastError();
    EXPECT_FALSE(LoopEnded(calls, 500)) << "the second Ctrl+C ended it again";
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(end->Requested());
    EXPECT_EQ(finished, 0) << "the loop's end is the program's, as after a close";
}

} // namespace
