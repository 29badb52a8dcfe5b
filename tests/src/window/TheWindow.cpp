// The window the tests of this program share: the real program's start-up, the event loop aside,
// once for the process. The executable is stood in by a name in an empty folder, so the window's
// start-up finds no database list there and leaves the connection indicator hidden.

#include "WindowDriver.h"

#include <gtest/gtest.h>

namespace {

class TheWindow : public testing::Environment {
public:
    void SetUp() override {
        testgui::BoxWatcher startupBoxes; // answers whatever the create handler reports
        window_.Create();
    }
    void TearDown() override { window_.Close(); }

private:
    testgui::WindowDriver window_{"tavolix_window"};
};

testing::Environment* const kTheWindow = testing::AddGlobalTestEnvironment(new TheWindow);

} // namespace
