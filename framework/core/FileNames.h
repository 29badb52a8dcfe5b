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

} // namespace vcl
