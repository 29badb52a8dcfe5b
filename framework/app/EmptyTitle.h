#pragma once
// A title bar without text on Windows (EmptyTitleWindows.cpp): Qt writes the application's name
// into the title bar of a window whose title is empty, as on X11 (Titles.cpp empties the
// X11 window's names there).

class QWidget;

namespace vcl {

/// Keeps the system's title bar of `window`, a top-level widget whose title is empty, without
/// text each time it is shown. Only the windows platform has such a title bar to empty.
void KeepTitleBarEmpty(QWidget* window);

} // namespace vcl
