#pragma once
// The client library, loaded at run time by its bare file name, with every entry point this layer
// calls resolved once into a typed pointer. It is loaded once for the process and kept to the end
// of it (its own threads may run until then); each connection is handed the loaded library and
// passes it on to what it makes.

#include <ibase.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ibx {

/// Typed entry points of the client library; each member bears the function's own name.
struct TClientApi {
#define IBX_ENTRY(name) decltype(&::name) name = nullptr;
#include "ClientEntryPoints.inc"
#undef IBX_ENTRY
};

class TClientLibrary {
public:
    /// The library the build names (IBX_CLIENT_LIBRARY), loaded by the first call and shared by
    /// every later one. Throws EIBClientError when it cannot be loaded, EOSError when a required
    /// entry point is missing; a later call tries again.
    static std::shared_ptr<const TClientLibrary> Load();
    /// The entry points of `fileName`, loaded afresh; for tests of the loader's failures.
    static TClientApi LoadFrom(const char* fileName);

    TClientLibrary(const TClientLibrary&) = delete;
    TClientLibrary& operator=(const TClientLibrary&) = delete;

    const TClientApi& Api() const noexcept { return api_; }

    /// What a connection does when a signal (SIGINT, SIGTERM) reaches the library first, which
    /// would then cut every connection: `onSignal` is called, on the library's own thread, for as
    /// long as the returned holder lives, and the library's shutdown is refused when it returns
    /// true (the program ends in its own order). Only work fit for any thread belongs in it.
    std::shared_ptr<void> OnSignalShutdown(std::function<bool()> onSignal) const;

private:
    explicit TClientLibrary(TClientApi api);
    static int OnShutdown(int reason, int mask, void* library);

    const TClientApi api_;
    mutable std::mutex mutex_;
    mutable std::vector<std::shared_ptr<std::function<bool()>>> onSignal_;
};

} // namespace ibx
