#include "FileNames.h"

#include <string>

#include <windows.h>

namespace vcl {
namespace {

// Unicode text in the ANSI code page; false when a character has no place there (no best-fit
// stand-in: "Ş" read as "S" would name another folder).
bool ToAnsi(const std::wstring& wide, std::string& ansi) {
    if (wide.empty()) {
        ansi.clear();
        return true;
    }
    const int length = static_cast<int>(wide.size());
    // A system whose ANSI code page is UTF-8 holds every name (and takes neither argument).
    const bool utf8 = ::GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL lost = FALSE;
    BOOL* const lostFlag = utf8 ? nullptr : &lost;
    const int n =
        ::WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0, nullptr, lostFlag);
    if (n <= 0)
        return false;
    ansi.assign(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, flags, wide.data(), length, ansi.data(), n, nullptr, lostFlag);
    return !lost;
}

std::wstring ModuleFileName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2); // cut short: a longer path
    }
}

std::wstring ShortPathName(const std::wstring& path) {
    const DWORD size = ::GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0)
        return {};
    std::wstring shortPath(size, L'\0');
    const DWORD n = ::GetShortPathNameW(path.c_str(), shortPath.data(), size);
    if (n == 0 || n >= size)
        return {};
    shortPath.resize(n);
    return shortPath;
}

} // namespace

// The system's Unicode record of the executable, so that no character of a folder's name is
// replaced by another on the way.
std::string ExecutablePath() {
    const std::wstring path = ModuleFileName();
    std::string ansi;
    if (ToAnsi(path, ansi))
        return ansi;
    // A name the code page cannot hold: its short form, where the volume keeps one, is plain
    // ASCII.
    std::string shortAnsi;
    if (const std::wstring shortPath = ShortPathName(path);
        !shortPath.empty() && ToAnsi(shortPath, shortAnsi))
        return shortAnsi;
    // Neither: the name as near as the code page comes; opening a file beside it then fails with
    // the system's own error, naming the path.
    return ansi;
}

} // namespace vcl
