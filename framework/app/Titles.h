#pragma once
// The application's title from the executable's name, and a title bar without text.

#include <QWidget>

#include <string>

namespace vcl {

/// The application title for an executable path: the file name after the last path separator,
/// cut at its first '.', lower-cased from the second character on.
std::string TitleFromExeName(const std::string& exePath);

/// The file name of a path: what follows its last separator.
std::string FileNameOf(const std::string& path);

/// Gives `window` a title bar without text, where Qt would show the application's name in its
/// place.
void ShowEmptyTitle(QWidget* window);

} // namespace vcl
