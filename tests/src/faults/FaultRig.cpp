// The private server that every scratch database of the fault tests lives on, stopped when the
// tests end.
#include "FaultRig.h"

#include <cstdlib>

namespace faults {
namespace {

std::unique_ptr<PrivateServer> g_server;

class StopServer : public testing::Environment {
public:
    void TearDown() override { g_server.reset(); }
};

testing::Environment* const kStopServer = testing::AddGlobalTestEnvironment(new StopServer);

} // namespace

PrivateServer& Server() {
    if (!g_server) {
        testdb::Server(); // the shared environment must be there, as for every server test
        g_server = std::make_unique<PrivateServer>("faults");
        ::setenv("TAVOLIX_FB_SERVER", g_server->Address().c_str(), 1);
        ::setenv("TAVOLIX_TEST_DIR", g_server->DataDir().c_str(), 1);
    }
    return *g_server;
}

} // namespace faults
