#pragma once
// The loopback proxy (tests/rig/tcpproxy) in front of a server, for tests that drop or stall the
// program's link. Each command returns once the proxy has carried it out. The proxy is stopped,
// and any stall lifted, when the object goes; it also ends by itself should the test process die.

#include <mutex>
#include <string>
#include <sys/types.h>

namespace testdb {

class Proxy {
public:
    /// Listens on a loopback port of its own and forwards to `targetPort`; throws when it cannot
    /// start.
    explicit Proxy(int targetPort);
    ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    pid_t Pid() const { return pid_; }
    /// Closes every open connection.
    void Drop() { Command("drop"); }
    /// Stops forwarding; the bytes wait in the sockets.
    void Stall() { Command("stall"); }
    void Resume() { Command("resume"); }
    /// A connection string for `path` on the server behind the proxy.
    std::string Via(const std::string& path) const {
        return "127.0.0.1/" + std::to_string(port_) + ":" + path;
    }

private:
    /// Sends `word` and waits for the proxy's answer; safe from any thread.
    void Command(const std::string& word);
    std::string ReadLine(int timeoutMs);
    void Stop();

    pid_t pid_ = -1;
    int port_ = 0;
    int link_ = -1; ///< the proxy's standard input and output
    std::string pending_;
    std::mutex mutex_;
};

} // namespace testdb
