#include "LoopWake.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <stdexcept>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vcl {

TLoopWake::TLoopWake(std::function<void()> run, QObject* parent)
    : QObject(parent), run_(std::move(run)) {
#ifndef _WIN32
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("no pipe for the event loop's wake-up");
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TLoopWake::OnWake);
#endif
}

TLoopWake::~TLoopWake() {
#ifndef _WIN32
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
#endif
}

void TLoopWake::Wake() noexcept {
#ifndef _WIN32
    // A full pipe holds a wake-up already.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(pipe_[1], &byte, 1);
#else
    QMetaObject::invokeMethod(this, &TLoopWake::OnWake, Qt::QueuedConnection);
#endif
}

void TLoopWake::OnWake() {
#ifndef _WIN32
    char buf[64];
    while (::read(pipe_[0], buf, sizeof buf) > 0) {
    }
#endif
    run_();
}

} // namespace vcl
