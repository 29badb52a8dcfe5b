#pragma once
// What Qt's own accessibility leaves out for a form and its controls, so that a screen reader
// follows the focus: the form is a window (AT-SPI frame) named by its caption, a plain panel a
// grouping rather than a frame, the database list named by its label and valued by its text, the
// splitter bar a separator, and a status bar panel named by what it shows and what that is.

namespace vcl {

/// Installs the accessibility factory for the form base and its controls; later calls do nothing.
void InstallAccessibility();

} // namespace vcl
