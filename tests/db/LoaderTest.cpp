// Loading the client library: a missing library, a missing required entry point, and an older
// library whose newer entry points fail only when called.

#include "TestPlatform.h"
#include "db/ClientLibrary.h"
#include "db/IBErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using ibx::TClientApi;

TEST(Loader, MissingLibraryRaisesTheInstallText) {
    try {
        ibx::TClientLibrary::LoadFrom("libtavolix-no-such-client.so.2");
        FAIL() << "loaded a library that does not exist";
    } catch (const ibx::EIBClientError& e) {
        EXPECT_EQ(e.Message(), "InterBase library gds32.dll not found in the path. Please install "
                               "InterBase to use this functionality");
    }
}

TEST(Loader, MissingRequiredEntryPointRaisesSystemError) {
    try {
        ibx::TClientLibrary::LoadFrom(FAKE_CLIENT_PARTIAL_PATH);
        FAIL() << "accepted a library without isc_database_info";
    } catch (const vcl::EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), 127);
        const std::string head = std::string("System Error.  Code: 127.") + vcl::sLineBreak;
        EXPECT_EQ(e.Message().substr(0, head.size()), head) << e.Message();
#ifdef _WIN32
        // The system's description of the error; it names no entry point.
        std::string description = testplatform::SystemErrorText(127);
        while (!description.empty() && (description.back() == '\n' || description.back() == '\r'))
            description.pop_back();
        EXPECT_FALSE(description.empty());
        EXPECT_EQ(e.Message(), head + description);
#else
        // dlerror's description names the first required entry point the stand-in lacks, in the
        // order they are resolved.
        EXPECT_NE(e.Message().find("isc_database_info"), std::string::npos) << e.Message();
#endif
    }
}

struct OptionalEntry {
    const char* name;
    std::function<void(const TClientApi&)> call;
};

const OptionalEntry kOptionalEntries[] = {
    {"isc_rollback_retaining",
     [](const TClientApi& api) {
         ISC_STATUS_ARRAY status{};
         isc_tr_handle tr{};
         api.isc_rollback_retaining(status, &tr);
     }},
    {"fb_shutdown_callback",
     [](const TClientApi& api) {
         ISC_STATUS_ARRAY status{};
         api.fb_shutdown_callback(status, nullptr, fb_shut_confirmation, nullptr);
     }},
};

TEST(Loader, OlderLibraryLoadsAndItsMissingNewerEntryPointsRaiseWhenCalled) {
    const TClientApi api = ibx::TClientLibrary::LoadFrom(FAKE_CLIENT_OLD_PATH);
    EXPECT_NE(api.isc_attach_database, nullptr);
    EXPECT_NE(api.isc_dsql_fetch, nullptr);
    for (const OptionalEntry& entry : kOptionalEntries) {
        SCOPED_TRACE(entry.name);
        try {
            entry.call(api);
            FAIL() << "the stand-in for a missing entry point returned";
        } catch (const ibx::EIBClientError& e) {
            EXPECT_EQ(e.Message(), std::string(entry.name) +
                                       " is an InterBase 6 function. Please upgrade to "
                                       "InterBase 6 to use this functonality");
        }
    }
}

#ifdef TAVOLIX_REAL_CLIENT_LIBRARY
TEST(Loader, RealLibraryResolvesTheNewerEntryPointsToo) {
    // Loaded once for the process: every connection is handed the same library.
    const auto library = ibx::TClientLibrary::Load();
    EXPECT_EQ(library, ibx::TClientLibrary::Load());
    const TClientApi& api = library->Api();
    // The real function reports the bad handle through the status vector instead of raising.
    ISC_STATUS_ARRAY status{};
    isc_tr_handle tr{};
    EXPECT_NE(api.isc_rollback_retaining(status, &tr), 0);
    EXPECT_NE(api.fb_shutdown_callback, nullptr);
}
#endif

#ifdef _WIN32
// The bare name gds32.dll, found by the system's search order: here an older-generation stand-in
// in the test's own folder, which the search looks in first.
TEST(Loader, BareNameFindsTheLibraryBesideTheProgram) {
    // Loaded once for the process: every connection is handed the same library.
    const auto library = ibx::TClientLibrary::Load();
    EXPECT_EQ(library, ibx::TClientLibrary::Load());
    const TClientApi& api = library->Api();
    EXPECT_NE(api.isc_attach_database, nullptr);
    try {
        ISC_STATUS_ARRAY status{};
        isc_tr_handle tr{};
        api.isc_rollback_retaining(status, &tr);
        FAIL() << "gds32.dll is not the stand-in";
    } catch (const ibx::EIBClientError& e) {
        EXPECT_EQ(e.Message(), "isc_rollback_retaining is an InterBase 6 function. Please upgrade "
                               "to InterBase 6 to use this functonality");
    }
}
#endif

} // namespace
