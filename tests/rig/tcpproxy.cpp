// A loopback TCP proxy for fault tests: forwards every connection on a listening port to a target
// port, and on command drops every connection or stalls them.
//   tcpproxy TARGET_PORT
// It listens on a loopback port the kernel picks and prints "ready PORT". Commands come on
// standard input, one a line; each is answered with "ok COMMAND" once it has taken effect:
//   drop    close every open connection (new ones are still accepted)
//   stall   stop forwarding in both directions (bytes wait in the sockets)
//   resume  forward again after a stall
// It ends when its standard input closes (so it never outlives the test that started it), or on
// SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnStop(int) {
    g_stop = 1;
}

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Pair {
    int client, server;
};

void Answer(const std::string& command) {
    std::printf("ok %s\n", command.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TARGET_PORT\n", argv[0]);
        return 2;
    }
    const int targetPort = std::atoi(argv[1]);
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    for (int s : {SIGTERM, SIGINT})
        sigaction(s, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lfd, 16) != 0 ||
        getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("ready %d\n", ntohs(a.sin_port));
    std::fflush(stdout);

    std::vector<Pair> pairs;
    std::vector<char> buf(64 * 1024);
    std::string input;
    bool stalled = false;
    while (!g_stop) {
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}, {lfd, POLLIN, 0}};
        if (!stalled)
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
        if (poll(fds.data(), fds.size(), 1000) <= 0)
            continue;
        // Commands first, so nothing is forwarded once a stall has been answered.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(STDIN_FILENO, buf.data(), buf.size());
            if (n <= 0)
                break;
            input.append(buf.data(), static_cast<std::size_t>(n));
            for (std::size_t eol; (eol = input.find('\n')) != std::string::npos;) {
                const std::string command = input.substr(0, eol);
                input.erase(0, eol + 1);
                if (command == "drop") {
                    for (const Pair& p : pairs) {
                        close(p.client);
                        close(p.server);
                    }
                    pairs.clear();
                } else if (command == "stall") {
                    stalled = true;
                } else if (command == "resume") {
                    stalled = false;
                } else {
                    std::fprintf(stderr, "tcpproxy: unknown command [%s]\n", command.c_str());
                    continue;
                }
                Answer(command);
            }
            continue; // the rest of this poll's answers may be stale
        }
        if (fds[1].revents & POLLIN) {
            int c = accept(lfd, nullptr, nullptr);
            if (c >= 0) {
                int s = Connect(targetPort);
                if (s < 0)
                    close(c);
                else
                    pairs.push_back({c, s});
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Pair& p = pairs[(i - 2) / 2];
            if (p.client < 0)
                continue;
            const bool fromClient = fds[i].fd == p.client;
            ssize_t n = read(fds[i].fd, buf.data(), buf.size());
            bool ok = n > 0;
            for (ssize_t off = 0; ok && off < n;) {
                ssize_t w = write(fromClient ? p.server : p.client, buf.data() + off, n - off);
                ok = w > 0;
                off += w;
            }
            if (!ok) {
                close(p.client);
                close(p.server);
                p.client = p.server = -1;
            }
        }
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
    }
    return 0;
}
