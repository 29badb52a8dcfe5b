#pragma once
// A QProcess for a program a test runs: the child dies with the test process, and it is
// recorded (Children.h) while it runs, so a test killed by its time-out leaves nothing behind.

#include "Children.h"

#include <QProcess>

namespace testdb {

class ChildProcess : public QProcess {
public:
    ChildProcess() {
        setChildProcessModifier([] { DieWithParent(); });
        connect(this, &QProcess::started, this, [this] {
            pid_ = static_cast<pid_t>(processId());
            RecordChild(pid_);
        });
        connect(this, &QProcess::finished, this, [this] { ForgetChild(pid_); });
    }
    ~ChildProcess() override {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(30000);
        }
        ForgetChild(pid_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

private:
    pid_t pid_ = 0;
};

} // namespace testdb
