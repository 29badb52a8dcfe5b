#pragma once
// Long work on the one thread: a busy cursor over the program's windows while it lasts, and what
// has to wait until it ends (a close asked for while the grid fetches and repaints).

#include <functional>

namespace vcl {

/// While alive, the wait cursor shows over the program's windows. Scopes nest; the cursor goes
/// back when the outermost ends, and only then runs what was put off with AfterBusy.
class TBusyScope {
public:
    TBusyScope();
    ~TBusyScope();
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

    /// Whether a scope is alive.
    static bool Busy() noexcept;
    /// Runs `work` from the event loop once no scope is alive: at once (queued) when none is.
    static void AfterBusy(std::function<void()> work);
};

} // namespace vcl
