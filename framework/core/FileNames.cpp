#include "FileNames.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <filesystem>
#endif

namespace vcl {

namespace {

// The folder part of a path up to its last separator, joined with name.
std::string JoinedToFolder(const std::string& path, const char* separators,
                           const std::string& name) {
    const auto last = path.find_last_of(separators);
    return last == std::string::npos ? name : path.substr(0, last + 1) + name;
}

} // namespace

#ifdef _WIN32

namespace {

// The system's own resolution, in ANSI: std::filesystem would hand back UTF-8 here. fileName
// receives the offset of the last component, which the system finds also where a multi-byte
// code page has a backslash as the trail byte of a character.
bool FullPathName(const std::string& path, std::string& full, std::size_t* fileName) {
    DWORD size = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    for (int attempt = 0; size != 0 && attempt < 3; ++attempt) {
        full.assign(size, '\0');
        char* part = nullptr;
        const DWORD got = ::GetFullPathNameA(path.c_str(), size, full.data(), &part);
        if (got == 0)
            break;
        if (got < size) {
            full.resize(got);
            if (fileName)
                *fileName = part ? static_cast<std::size_t>(part - full.data()) : got;
            return true;
        }
        size = got; // the current directory changed in between; try with the new size
    }
    return false;
}

} // namespace

std::string ExpandFileName(const std::string& path) {
    std::string full;
    return FullPathName(path, full, nullptr) ? full : path;
}

std::string FileBesideExecutable(const std::string& exePath, const std::string& name) {
    std::string full;
    std::size_t fileName = 0;
    if (!exePath.empty() && FullPathName(exePath, full, &fileName))
        return full.substr(0, fileName) + name;
    return JoinedToFolder(exePath, "\\/", name);
}

#else

std::string ExpandFileName(const std::string& path) {
    // On POSIX a path is bytes both ways; the library keeps them as they are.
    std::error_code ec;
    auto full = std::filesystem::absolute(std::filesystem::path(path), ec);
    return ec ? path : full.lexically_normal().string();
}

std::string FileBesideExecutable(const std::string& exePath, const std::string& name) {
    return JoinedToFolder(exePath, "/", name);
}

#endif

} // namespace vcl
