#pragma once
// Text that arrives as bytes of no declared character set: columns of character set NONE or
// OCTETS, and the entries of list files. The program's own text is UTF-8; such bytes are shown as
// UTF-8 where they are valid UTF-8, and otherwise as Windows-1254, the program's legacy code page.

#include <string>
#include <string_view>

namespace vcl {

/// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points beyond
/// U+10FFFF).
bool IsValidUtf8(std::string_view bytes) noexcept;

/// Windows-1254 bytes as UTF-8, by the system's converter; a byte the code page leaves undefined
/// becomes U+FFFD where that converter refuses it.
std::string LegacyToUtf8(std::string_view bytes);

/// Whether two names in UTF-8 are the same without regard to case, for every letter: by the
/// general rules (I and i alike, Ç and ç) or by the Turkish ones (I and ı alike, İ and i); so
/// ı and i differ. Bytes that are not UTF-8 compare as themselves, ASCII letters caseless.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

/// The text that unconverted bytes show: themselves when valid UTF-8, else read as Windows-1254.
std::string UnconvertedToUtf8(std::string_view bytes);

} // namespace vcl
