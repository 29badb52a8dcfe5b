#include "PrivateServer.h"

#include "TestDb.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testdb {
namespace {

void Script(const std::string& args) {
    const std::string cmd = "bash '" TAVOLIX_FBSERVER_SCRIPT "' " + args + " >/dev/null";
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("failed: " + cmd);
}

// Binds a loopback socket as the server will (address reuse on), then closes it; `port` 0 lets
// the kernel pick. The port bound, or 0 when it is taken.
int Bind(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int bound = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        bound = ntohs(a.sin_port);
    ::close(fd);
    return bound;
}

} // namespace

// The kernel's choice comes from the range it also takes outgoing connections' ports from, so
// another connection may take it before the server listens; a range of the run's own is safe.
PortLease::PortLease() {
    const char* range = std::getenv("TAVOLIX_PORTS");
    const char* scratch = std::getenv("TAVOLIX_SCRATCH");
    int first = 0, last = -1;
    if (range && scratch && *scratch && std::sscanf(range, "%d-%d", &first, &last) != 2)
        throw std::runtime_error(std::string("TAVOLIX_PORTS is not FIRST-LAST: ") + range);
    if (!range || !scratch || !*scratch) {
        port_ = Bind(0);
        if (port_ == 0)
            throw std::runtime_error("no free loopback port");
        return;
    }
    // Start at a place of this process's own, so tests starting together rarely meet.
    const int count = last - first + 1;
    for (int i = 0; i < count; ++i) {
        const int port = first + (::getpid() + i) % count;
        const std::string path = std::string(scratch) + "/ports/" + std::to_string(port);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot create " + path);
        // The lock goes with this process, however it ends.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && Bind(port) == port) {
            port_ = port;
            lock_ = fd;
            return;
        }
        ::close(fd);
    }
    throw std::runtime_error(std::string("no free port in TAVOLIX_PORTS ") + range);
}

void PortLease::Release() {
    if (lock_ >= 0)
        ::close(lock_);
    lock_ = -1;
}

PrivateServer::PrivateServer(const std::string& name)
    : dir_(Dir() + "/" + name + "-" + std::to_string(::getpid())) {
    Script("start '" + dir_ + "' " + std::to_string(Port()) + " quibolant");
    running_ = true;
}

PrivateServer::~PrivateServer() {
    std::system(("bash '" TAVOLIX_FBSERVER_SCRIPT "' stop '" + dir_ + "' >/dev/null 2>&1").c_str());
    std::system(("rm -rf '" + dir_ + "'").c_str());
}

void PrivateServer::Stop() {
    Script("stop '" + dir_ + "'");
    running_ = false;
}

void PrivateServer::Restart() {
    Script("restart '" + dir_ + "'");
    running_ = true;
}

void PrivateServer::EnsureRunning() {
    if (!running_)
        Restart();
}

} // namespace testdb
