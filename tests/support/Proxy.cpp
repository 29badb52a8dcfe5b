/*
 * Starts the tcpproxy helper as a child whose standard input and output are one end of a Unix
 * socket pair, then talks to it by lines: the child first writes "ready PORT", and each command
 * word sent is answered by "ok WORD". ReadLine keeps unread bytes in pending_, so a line split
 * over reads, or two lines in one read, are both handled. Stop ends the child by closing the write
 * direction, reaps it and calls ForgetChild to undo RecordChild; the destructor calls it, and so
 * does a failed start.
 */
#include "Proxy.h"

#include "Children.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testdb {
namespace {

// Limits for a loaded machine; a healthy proxy answers in milliseconds.
constexpr int kAnswerMs = 60000;

} // namespace

Proxy::Proxy(int targetPort) {
    // One socket pair is the proxy's standard input and output; a socket, so that writing to a
    // proxy that has ended fails instead of raising SIGPIPE.
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        throw std::runtime_error("no socket pair for the proxy");
    const std::string target = std::to_string(targetPort);
    pid_ = ::fork();
    if (pid_ == 0) {
        DieWithParent();
        ::dup2(sv[1], STDIN_FILENO);
        ::dup2(sv[1], STDOUT_FILENO);
        ::close_range(3, ~0U, 0); // no connection of the test's own lives on in the proxy
        ::execl(TAVOLIX_TCPPROXY, TAVOLIX_TCPPROXY, target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(sv[1]);
    link_ = sv[0];
    // A failed fork still leaves sv[0] open, hence the close before throwing.
    if (pid_ < 0) {
        ::close(link_);
        throw std::runtime_error("the proxy could not be started");
    }
    RecordChild(pid_);
    const std::string ready = ReadLine(kAnswerMs);
    if (ready.rfind("ready ", 0) != 0) {
        // A throwing constructor never runs the destructor, so the started child must be stopped
        // here or it would keep running.
        Stop();
        throw std::runtime_error("the proxy did not start: [" + ready + "]");
    }
    // The first line is "ready PORT"; "ready 40123" gives port_ 40123, read after the six
    // characters of "ready ".
    port_ = std::stoi(ready.substr(6));
}

Proxy::~Proxy() {
    Stop();
}

void Proxy::Stop() {
    if (pid_ <= 0)
        return;
    // The end of its input ends the proxy, and with it every connection through it.
    ::shutdown(link_, SHUT_WR);
    int status = 0;
    // Polls every 10 ms for up to 30 s, then SIGKILL and a blocking wait; either way the child is
    // reaped.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ForgetChild(pid_);
    // With pid_ at -1 a repeated Stop returns at once.
    pid_ = -1;
    ::close(link_);
    link_ = -1;
}

std::string Proxy::ReadLine(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto eol = pending_.find('\n');
        if (eol != std::string::npos) {
            std::string line = pending_.substr(0, eol);
            pending_.erase(0, eol + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        // A timeout is returned as text, not thrown, so it ends up in the caller's error message.
        if (left <= 0)
            return "(no answer within " + std::to_string(timeoutMs) + " ms)";
        pollfd p{link_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means poll timed out; looping back reaches the deadline check, which ends the wait.
        if (ready <= 0)
            continue;
        char buf[256];
        const ssize_t n = ::read(link_, buf, sizeof buf);
        // A read of 0 means the proxy closed its end.
        if (n <= 0)
            return "(the proxy ended)";
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

void Proxy::Command(const std::string& word) {
    // Held across send and read so two threads' commands cannot interleave and take each other's
    // answers or both touch pending_.
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string line = word + "\n";
    if (::send(link_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        throw std::runtime_error("the proxy is gone");
    const std::string answer = ReadLine(kAnswerMs);
    // The answer must echo the word: Drop expects "ok drop".
    if (answer != "ok " + word)
        throw std::runtime_error("the proxy did not carry out [" + word + "]: " + answer);
}

} // namespace testdb
