#include "FileNames.h"

#include <unistd.h>

namespace vcl {

// The kernel's own record of the file the process runs, the link resolved: the bytes of the
// file system, whatever the locale.
std::string ExecutablePath() {
    std::string path(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace vcl
