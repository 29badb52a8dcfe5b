#include "ClientLibrary.h"

#include "IBErrors.h"

#include <atomic>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace ibx {
namespace {

const char* const kLibraryNotFound = "InterBase library gds32.dll not found in the path. Please "
                                     "install InterBase to use this functionality";

// Stands in for an entry point the loaded library lacks: calling it raises instead of jumping
// through a null pointer. Name supplies the entry point's name for the message.
template <typename Name, typename Fn> struct MissingEntry;

template <typename Name, typename R, typename... A>
struct MissingEntry<Name, R(ISC_EXPORT*)(A...)> {
    static R ISC_EXPORT Call(A...) {
        throw EIBClientError(std::string(Name::text) +
                             " is an InterBase 6 function. Please upgrade to InterBase 6 to use "
                             "this functonality");
    }
};

#define IBX_ENTRY(name)                                                                            \
    struct Name_##name {                                                                           \
        static constexpr const char* text = #name;                                                 \
    };
#define IBX_OPTIONAL_ENTRY(name) IBX_ENTRY(name)
#include "ClientEntryPoints.inc"
#undef IBX_OPTIONAL_ENTRY
#undef IBX_ENTRY

#ifdef _WIN32
using LibraryHandle = HMODULE;

LibraryHandle OpenLibrary(const char* fileName) {
    return ::LoadLibraryA(fileName);
}
void CloseLibrary(LibraryHandle library) {
    ::FreeLibrary(library);
}
void* FindSymbol(LibraryHandle library, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(library, name));
}

[[noreturn]] void RaiseMissingEntry(const char*) {
    const DWORD code = ::GetLastError();
    char* text = nullptr;
    ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string description = text ? text : "";
    if (text)
        ::LocalFree(text);
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r'))
        description.pop_back();
    throw vcl::EOSError(static_cast<int>(code), description);
}
#else
using LibraryHandle = void*;

LibraryHandle OpenLibrary(const char* fileName) {
    return ::dlopen(fileName, RTLD_NOW);
}
void CloseLibrary(LibraryHandle library) {
    ::dlclose(library);
}
void* FindSymbol(LibraryHandle library, const char* name) {
    ::dlerror();
    return ::dlsym(library, name);
}

// dlsym has no error number; 127 is the code Windows gives for a missing procedure.
[[noreturn]] void RaiseMissingEntry(const char* name) {
    const char* text = ::dlerror();
    throw vcl::EOSError(127, text ? text : std::string("undefined symbol: ") + name);
}
#endif

// Closes the library unless the caller keeps it; entry points must not outlive it.
struct LibraryGuard {
    LibraryHandle library;
    ~LibraryGuard() {
        if (library)
            CloseLibrary(library);
    }
};

template <typename Fn> Fn Cast(void* symbol) {
    return reinterpret_cast<Fn>(symbol);
}

// Asks to confirm the library's own shutdown on a signal; the library keeps every callback it is
// given, so this is done once, for the one library object of the process.
void AskBeforeSignalShutdown(const TClientApi& api, int (*callback)(int, int, void*),
                             void* library) noexcept {
#ifndef _WIN32
    try {
        ISC_STATUS_ARRAY status{};
        api.fb_shutdown_callback(status, callback, fb_shut_confirmation, library);
    } catch (...) {
        // An older client library without the call has no shutdown of its own to refuse.
    }
#else
    (void)api;
    (void)callback;
    (void)library;
#endif
}

} // namespace

TClientApi TClientLibrary::LoadFrom(const char* fileName) {
    LibraryGuard guard{OpenLibrary(fileName)};
    if (!guard.library)
        throw EIBClientError(kLibraryNotFound);

    TClientApi api;
    void* symbol = nullptr;
#define IBX_ENTRY(name)                                                                            \
    symbol = FindSymbol(guard.library, #name);                                                     \
    if (!symbol)                                                                                   \
        RaiseMissingEntry(#name);                                                                  \
    api.name = Cast<decltype(api.name)>(symbol);
#define IBX_OPTIONAL_ENTRY(name)                                                                   \
    symbol = FindSymbol(guard.library, #name);                                                     \
    api.name = symbol ? Cast<decltype(api.name)>(symbol)                                           \
                      : &MissingEntry<Name_##name, decltype(api.name)>::Call;
#include "ClientEntryPoints.inc"
#undef IBX_OPTIONAL_ENTRY
#undef IBX_ENTRY

    // Kept to the end of the process: the returned pointers lead into it.
    guard.library = nullptr;
    return api;
}

TClientLibrary::TClientLibrary(TClientApi api) : api_(api) {}

std::shared_ptr<const TClientLibrary> TClientLibrary::Load() {
    // The process's one loaded library: kept to the end of the process, since the entry points
    // and the library's own threads lead into it.
    // Never freed: the library may call its shutdown callback at the very end of the process.
    static std::mutex loading;
    static auto* loaded = new std::shared_ptr<TClientLibrary>();
    const std::lock_guard lock(loading);
    if (!*loaded) {
        loaded->reset(new TClientLibrary(LoadFrom(IBX_CLIENT_LIBRARY)));
        AskBeforeSignalShutdown((*loaded)->api_, &TClientLibrary::OnShutdown, loaded->get());
    }
    return *loaded;
}

std::shared_ptr<void> TClientLibrary::OnSignalShutdown(std::function<bool()> onSignal) const {
    auto entry = std::make_shared<std::function<bool()>>(std::move(onSignal));
    {
        const std::lock_guard lock(mutex_);
        onSignal_.push_back(entry);
    }
    return std::shared_ptr<void>(nullptr, [this, entry](void*) {
        const std::lock_guard lock(mutex_);
        std::erase(onSignal_, entry);
    });
}

int TClientLibrary::OnShutdown(const int reason, const int, void* library) {
#ifndef _WIN32
    if (reason != fb_shutrsn_signal)
        return 0;
    const auto* self = static_cast<const TClientLibrary*>(library);
    const std::lock_guard lock(self->mutex_);
    bool refused = false;
    for (const auto& onSignal : self->onSignal_)
        refused = (*onSignal)() || refused;
    return refused ? 1 : 0; // refused: the program ends in its own order
#else
    (void)reason;
    (void)library;
    return 0;
#endif
}

} // namespace ibx
