#include "Text.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <locale.h>
#include <wctype.h>
#endif

namespace vcl {
namespace {

#ifdef _WIN32
// The system's ANSI code page: what the program's own bytes were written in there (Windows-1254
// under a Turkish locale).
constexpr unsigned kLegacyCodePage = CP_ACP;
#else
constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// One conversion descriptor per thread, opened on first use; iconv keeps state in it.
class LegacyDecoder {
public:
    LegacyDecoder() : cd_(iconv_open("UTF-8", "WINDOWS-1254")) {}
    ~LegacyDecoder() {
        if (Ok())
            iconv_close(cd_);
    }
    LegacyDecoder(const LegacyDecoder&) = delete;
    LegacyDecoder& operator=(const LegacyDecoder&) = delete;

    bool Ok() const noexcept { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const noexcept { return cd_; }

private:
    iconv_t cd_;
};
#endif

// Marks a byte that is not part of valid UTF-8, above every code point.
constexpr char32_t kStrayByte = 0x110000;

// The code points of UTF-8 text; a byte outside a valid sequence stands for itself.
std::u32string CodePoints(std::string_view bytes) {
    std::u32string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (n > 1 && (i + n > bytes.size() || !IsValidUtf8(bytes.substr(i, n)))) {
            out += kStrayByte + c;
            ++i;
            continue;
        }
        char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        out += cp;
        i += n;
    }
    return out;
}

// One code point in lower case by the system's general (not language-specific) rules.
char32_t LowerCodePoint(char32_t cp) {
    if (cp < 0x80)
        return cp >= U'A' && cp <= U'Z' ? cp - U'A' + U'a' : cp;
    if (cp >= kStrayByte)
        return cp;
#ifdef _WIN32
    if (cp > 0xFFFF)
        return cp;
    wchar_t in = static_cast<wchar_t>(cp), out = in;
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, &in, 1, &out, 1, nullptr, nullptr,
                      0) != 1)
        return cp;
    return static_cast<char32_t>(out);
#else
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    if (!utf8)
        return cp;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
#endif
}

// The text in lower case; with the Turkish rules the dotted and dotless i keep apart.
std::u32string LowerKey(const std::u32string& text, bool turkish) {
    std::u32string key(text);
    for (char32_t& cp : key) {
        // İ is i by both rules (Unicode's own lower case of it, which Windows' table lacks).
        if (cp == U'\u0130')
            cp = U'i';
        else if (turkish && cp == U'I')
            cp = U'\u0131';
        else
            cp = LowerCodePoint(cp);
    }
    return key;
}

} // namespace

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    const std::u32string x = CodePoints(a), y = CodePoints(b);
    return LowerKey(x, false) == LowerKey(y, false) || LowerKey(x, true) == LowerKey(y, true);
}

bool IsValidUtf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more;
        unsigned char lo = 0x80, hi = 0xBF; // the allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                lo = 0xA0; // overlong
            else if (c == 0xED)
                hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                lo = 0x90; // overlong
            else if (c == 0xF4)
                hi = 0x8F; // beyond U+10FFFF
        } else {
            return false;
        }
        if (end - p <= more)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= more; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += more + 1;
    }
    return true;
}

std::string LegacyToUtf8(std::string_view bytes) {
    std::string out;
    if (bytes.empty())
        return out;
#ifdef _WIN32
    const int inLength = static_cast<int>(bytes.size());
    const int wide = MultiByteToWideChar(kLegacyCodePage, 0, bytes.data(), inLength, nullptr, 0);
    if (wide > 0) {
        std::wstring buffer(static_cast<std::size_t>(wide), L'\0');
        MultiByteToWideChar(kLegacyCodePage, 0, bytes.data(), inLength, buffer.data(), wide);
        const int n =
            WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, nullptr, 0, nullptr, nullptr);
        out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, out.data(), n, nullptr, nullptr);
    }
    return out;
#else
    thread_local LegacyDecoder decoder;
    // Every byte of the code page takes at most three bytes of UTF-8, as does U+FFFD.
    out.resize(bytes.size() * 3);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    if (decoder.Ok())
        iconv(decoder.Get(), nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        if (decoder.Ok() && iconv(decoder.Get(), &in, &inLeft, &dst, &outLeft) != std::size_t(-1))
            break;
        // A byte the code page leaves undefined becomes U+FFFD; without a converter (a system
        // that lacks the code page) only ASCII can be read.
        if (!decoder.Ok() && static_cast<unsigned char>(*in) < 0x80) {
            *dst++ = *in;
            --outLeft;
        } else {
            for (const char r : std::string_view(kReplacement))
                *dst++ = r;
            outLeft -= 3;
        }
        ++in;
        --inLeft;
    }
    out.resize(out.size() - outLeft);
    return out;
#endif
}

std::string UnconvertedToUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return LegacyToUtf8(bytes);
}

} // namespace vcl
