#pragma once
// The client library, loaded at run time by its bare file name and kept to the end of the
// process, with every entry point this layer calls resolved once into a typed pointer.

#include <ibase.h>

namespace ibx {

/// Typed entry points of the client library; each member bears the function's own name.
struct ClientApi {
#define IBX_ENTRY(name) decltype(&::name) name = nullptr;
#include "ClientEntryPoints.inc"
#undef IBX_ENTRY
};

/// Loads the library named by the build setting the first time and returns its entry points.
/// Throws EIBClientError when the library cannot be loaded, EOSError when a required entry point
/// is missing; a later call tries again.
const ClientApi& LoadClientLibrary();

/// The entry points; loads the library first when no TIBDatabase has done so yet.
const ClientApi& Api();

/// Loads the library `fileName` afresh, without caching; for tests of the loader's failures.
ClientApi LoadClientLibraryFrom(const char* fileName);

/// Called on the client library's own thread when a signal (SIGINT, SIGTERM) has made the library
/// start shutting every connection down. With a handler set, that shutdown is refused, so the
/// program can end in its own order; without one (the default) the library goes ahead. Only
/// what a signal handler may do belongs here.
using SignalShutdownHandler = void (*)() noexcept;
/// Set by vcl::TSessionEnd while it listens for the end of the session; null clears it.
void SetSignalShutdownHandler(SignalShutdownHandler handler) noexcept;

} // namespace ibx
