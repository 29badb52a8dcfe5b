#pragma once
// A modal message box with the flags and results of the program's calls.

#include <string>

namespace vcl {

/// Message box flags and results, with the values the program's calls use.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_YESNOCANCEL = 0x03;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

/// Shows `text` (UTF-8, plain) under `caption` (an empty one gives a title bar without text)
/// until the user answers; the window and focus before it get them back. Returns the IDxxx
/// chosen.
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);

} // namespace vcl
