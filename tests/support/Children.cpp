#include "Children.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace testdb {
namespace {

std::string RecordPath(pid_t pid) {
    const char* scratch = std::getenv("TAVOLIX_SCRATCH");
    if (!scratch || !*scratch)
        return {};
    return std::string(scratch) + "/pids/" + std::to_string(pid);
}

// The process's start time in clock ticks after boot, "" when there is no such process.
std::string StartTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The name in parentheses may hold anything; the fields after it are plain.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            return field;
    return {};
}

} // namespace

void RecordChild(pid_t pid) {
    const std::string path = RecordPath(pid);
    if (path.empty() || pid <= 0)
        return;
    std::ofstream(path) << StartTime(pid) << "\n";
}

void ForgetChild(pid_t pid) {
    const std::string path = RecordPath(pid);
    if (!path.empty() && pid > 0)
        ::unlink(path.c_str());
}

void DieWithParent() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

} // namespace testdb
