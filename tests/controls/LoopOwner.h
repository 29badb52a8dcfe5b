#pragma once
// The root owner of a grid test's data module: what the connection's worker hands back is
// collected by the Qt event loop, woken as the application object wakes it, so the grid gets its
// rows while the test waits in the loop (QTest::qWaitFor). The data module's own waits (Connect,
// Run) collect too.
#include "TestDm.h"
#include "app/LoopWake.h"

namespace testgrid {

class LoopOwner {
public:
    LoopOwner() : wake_([this] { owner_.Mailbox().Collect(); }), owner_([this] { wake_.Wake(); }) {}
    LoopOwner(const LoopOwner&) = delete;
    LoopOwner& operator=(const LoopOwner&) = delete;

    /// For TestDm; must outlive the data modules given it.
    testdm::TestOwner* Owner() noexcept { return &owner_; }

private:
    vcl::TLoopWake wake_; // made first: the owner's mailbox wakes through it
    testdm::TestOwner owner_;
};

} // namespace testgrid
