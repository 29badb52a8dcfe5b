#pragma once
// The regional settings from the user's locale, read once at start into FormatSettings(), and the
// C library's locale the client library reads names in.

#include "core/DateTimeText.h"

#include <QLocale>

namespace vcl {

/// Fills `fs` from `locale`: short date format, time separator, leading zero, 12 or 24 hours,
/// AM/PM texts and their position, decimal separator, month and day names (texts in UTF-8).
void ReadRegionalSettings(TFormatSettings& fs, const QLocale& locale = QLocale::system());

/// Fills the process-wide FormatSettings() from the system's locale.
void ReadRegionalSettings();

/// The client library reads a database name in the character set of the C library's locale. The
/// program's text is UTF-8; under the plain C locale (ASCII) every name beyond ASCII would be
/// refused, so that one locale gives way to its UTF-8 form. Any other locale is the user's.
void UseUtf8UnderThePlainLocale();

} // namespace vcl
