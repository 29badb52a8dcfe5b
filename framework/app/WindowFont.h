#pragma once
// The window's font (Tahoma), where the system has it outside the folders the font system
// searches.

namespace vcl {

/// Registers the window's font with Qt when the system keeps it apart (wine's fonts folder).
void AddWindowFonts();

} // namespace vcl
