#pragma once
// File names as the system's own bytes: the ANSI code page on Windows, the bytes the file system
// holds elsewhere. Nothing here converts them, so a folder with a non-ASCII name keeps its name.

#include <string>

namespace vcl {

/// The full path of `path`, resolved against the current directory the way the system resolves
/// it when opening the file; `path` itself when the system cannot resolve it.
std::string ExpandFileName(const std::string& path);

/// The path of the file `name` in the folder that holds the executable `exePath` (a full path,
/// as Application::ExeName gives it); `name` alone when `exePath` names no folder.
std::string FileBesideExecutable(const std::string& exePath, const std::string& name);

/// The full path of the running executable (ExecutablePathPosix.cpp, ExecutablePathWindows.cpp).
/// On Windows the path the system reports in Unicode, in the ANSI code page; where that code page
/// cannot hold a folder's name, the short (8.3) form of the path, which the ANSI calls open as
/// well.
std::string ExecutablePath();

} // namespace vcl
