#pragma once
// The program's frame: the application object made, the program's body run, everything freed,
// and what escapes all of it shown in the last-resort box.

#include <functional>

namespace vcl {

/// Creates the application object, runs `body` and cleans up. A failure that escapes (outside
/// the event loop's handlers) is shown in the last-resort box and gives exit code 1; else 0.
int ProgramMain(int argc, char** argv, const std::function<void()>& body);

} // namespace vcl
