#pragma once
// Processes a test starts (servers, proxies, the program in a child process) are recorded by PID
// in the scratch folder while they run, so that the clean-up after the tests can stop those a
// failed or timed-out test left behind: by PID, after checking that it is still the same process.
//
// Environment: TAVOLIX_SCRATCH, the test run's scratch folder; records go to its pids/ folder.
// Without it (a test binary run by hand) nothing is recorded.

#include <sys/types.h>

namespace testdb {

/// Records `pid` (with its start time) as a process this test started.
void RecordChild(pid_t pid);
/// Removes the record once the process has ended.
void ForgetChild(pid_t pid);
/// For a child between fork and exec: die when the test process that started it dies.
void DieWithParent();

} // namespace testdb
