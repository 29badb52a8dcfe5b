// Unconverted bytes as the program shows them: UTF-8 where valid, else Windows-1254 (on Windows
// the system's ANSI code page, which the tests run with as 1254).
#include "core/Text.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct TextCase {
    const char* name;
    std::string bytes;
    bool validUtf8;
    std::string shown; // UTF-8
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

// Bytes that Windows-1254 leaves undefined: Windows' own table gives them the C1 controls of the
// same number, iconv has no character for them and the program shows U+FFFD.
#ifdef _WIN32
#define UNDEFINED_81 "\xC2\x81"
#define UNDEFINED_90 "\xC2\x90"
#define UNDEFINED_9D "\xC2\x9D"
#else
#define UNDEFINED_81 "\xEF\xBF\xBD"
#define UNDEFINED_90 "\xEF\xBF\xBD"
#define UNDEFINED_9D "\xEF\xBF\xBD"
#endif

const TextCase kTextCases[] = {
    {"Empty", "", true, ""},
    {"Ascii", "select 1", true, "select 1"},
    {"NulIsAscii", std::string("a\0b", 3), true, std::string("a\0b", 3)},
    {"Utf8Turkish", "çğıiöşü ÇĞIİÖŞÜ", true, "çğıiöşü ÇĞIİÖŞÜ"},
    {"LargestCodePoint", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"Win1254Turkish", "\xE7\xF0\xFD\x69\xF6\xFE\xFC \xC7\xD0\x49\xDD\xD6\xDE\xDC", false,
     "çğıiöşü ÇĞIİÖŞÜ"},
    {"Win1254Euro", "\x80", false, "€"},
    // The whole value is read one way: a valid piece of UTF-8 in it is read as Windows-1254 too.
    {"MixedIsReadAsWin1254", "\xC5\x9F\xFE", false, "ÅŸş"},
    {"TruncatedSequence", "ab\xC4", false, "abÄ"},
    {"Overlong", "\xC0\xAF", false, "À¯"},
    {"Surrogate", "\xED\xA0\x80", false, "í\xC2\xA0€"},
    {"BeyondLargestCodePoint", "\xF4\x90\x80\x80", false, "ô" UNDEFINED_90 "€€"},
    {"UndefinedInWin1254",
     "a\x81\x9D"
     "b",
     false, "a" UNDEFINED_81 UNDEFINED_9D "b"},
};

class UnconvertedText : public testing::TestWithParam<TextCase> {};

TEST_P(UnconvertedText, ShowsAsUtf8OrElseAsWin1254) {
#ifdef _WIN32
    if (::GetACP() != 1254)
        GTEST_SKIP() << "the ANSI code page is " << ::GetACP() << ", not Windows-1254 (tr_TR)";
#endif
    const TextCase& c = GetParam();
    EXPECT_EQ(vcl::IsValidUtf8(c.bytes), c.validUtf8);
    const std::string shown = vcl::UnconvertedToUtf8(c.bytes);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(vcl::IsValidUtf8(shown));
}

INSTANTIATE_TEST_SUITE_P(Bytes, UnconvertedText, testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every byte has a text, and no byte takes more than three of UTF-8.
TEST(LegacyToUtf8, EveryByteGivesValidUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string shown = vcl::LegacyToUtf8(all);
    EXPECT_TRUE(vcl::IsValidUtf8(shown));
    EXPECT_LE(shown.size(), 3 * all.size());
    EXPECT_EQ(shown.substr(0, 128), all.substr(0, 128));
}

struct CaseCompare {
    const char* a;
    const char* b;
    bool same;
};

// Names alike but for case, every letter counted; Turkish I pairs by either language's rule,
// and the dotless and dotted small i stay two letters.
TEST(SameTextIgnoringCase, EveryLetterTurkishOnesIncluded) {
    const CaseCompare cases[] = {
        {"ID", "id", true},
        {"\u00E7", "\u00C7", true},                   // ç Ç
        {"\u015Fe\u011Fer", "\u015Ee\u011Eer", true}, // şeğer ŞEĞER
        {"\u00F6\u00FC", "\u00D6\u00DC", true},       // öü ÖÜ
        {"\u0131d", "ID", true},                      // ıd ID
        {"id", "\u0130D", true},                      // id İD
        {"ID", "\u0130D", true},                      // ID İD
        {"\u0131d", "id", false},                     // ıd id
        {"\u0131d", "\u0130D", false},                // ıd İD
        {"\u0416", "\u0436", true},                   // Cyrillic Ж ж
        {"a", "b", false},
        {"ab", "a", false},
        {"\xC7", "\xE7", false}, // stray bytes stay themselves
        {"\xFDX", "\xFDx", true},
    };
    for (const CaseCompare& c : cases) {
        EXPECT_EQ(vcl::SameTextIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(vcl::SameTextIgnoringCase(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

} // namespace
