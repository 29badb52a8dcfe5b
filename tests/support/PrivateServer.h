#pragma once
// A Firebird server of a test's own, for tests that kill or restart it: its folder lies in the
// scratch folder, its PID is recorded there while it runs (Children.h), and it is stopped when
// the object goes.

#include <string>

namespace testdb {

/// A loopback port for a server of a test's own, held until Release. With TAVOLIX_PORTS
/// ("FIRST-LAST", the ports the test run may use for such servers) and TAVOLIX_SCRATCH, one of
/// that range that no other test holds and nothing listens on; otherwise one the kernel picks.
class PortLease {
public:
    PortLease();
    ~PortLease() { Release(); }
    PortLease(const PortLease&) = delete;
    PortLease& operator=(const PortLease&) = delete;

    int Port() const { return port_; }
    void Release();

private:
    int port_ = 0;
    int lock_ = -1;
};

class PrivateServer {
public:
    /// Starts a server in TAVOLIX_TEST_DIR/`name`-PID; throws when it cannot.
    explicit PrivateServer(const std::string& name);
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    void Stop();
    void Restart();
    /// Back up for the next test, whatever this one did to it.
    void EnsureRunning();

    int Port() const { return port_.Port(); }
    /// "127.0.0.1/port", the start of a connection string.
    std::string Address() const { return "127.0.0.1/" + std::to_string(Port()); }
    /// A folder the server may create databases in.
    std::string DataDir() const { return dir_ + "/data"; }

private:
    std::string dir_;
    PortLease port_;
    bool running_ = false;
};

} // namespace testdb
