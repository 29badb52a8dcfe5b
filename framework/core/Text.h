#pragma once
// Text that arrives as bytes of no declared character set: columns of character set NONE or
// OCTETS, the entries of list files, and on Windows what the system words in its ANSI code page.
// The program's own text is UTF-8; such bytes are shown as UTF-8 where they are valid UTF-8, and
// otherwise in the program's legacy code page: the system's ANSI code page on Windows (1254 under
// a Turkish locale), Windows-1254 elsewhere.

#include <string>
#include <string_view>

namespace vcl {

/// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points beyond
/// U+10FFFF).
bool IsValidUtf8(std::string_view bytes) noexcept;

/// Bytes of the legacy code page as UTF-8, by the system's converter; a byte the code page leaves
/// undefined becomes U+FFFD where that converter refuses it.
std::string LegacyToUtf8(std::string_view bytes);

/// Whether two names in UTF-8 are the same without regard to case, for every letter: by the
/// general rules (I and i alike, Ç and ç) or by the Turkish ones (I and ı alike, İ and i); so
/// ı and i differ. Bytes that are not UTF-8 compare as themselves, ASCII letters caseless.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

/// The text that unconverted bytes show: themselves when valid UTF-8, else read in the legacy code
/// page.
std::string UnconvertedToUtf8(std::string_view bytes);

} // namespace vcl
