// Cell texts by column kind from hand-built values, no server involved.
#include "db/FieldText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

using ibx::CellText;
using ibx::TFieldDef;
using ibx::TFieldKind;

namespace {

template <typename T> std::string Raw(T v) {
    std::string s(sizeof v, '\0');
    std::memcpy(s.data(), &v, sizeof v);
    return s;
}

ISC_TIMESTAMP Stamp(ISC_DATE d, ISC_TIME t) {
    ISC_TIMESTAMP ts;
    ts.timestamp_date = d;
    ts.timestamp_time = t;
    return ts;
}

// A column as the server describes it, made into a field by the one decoder of type codes.
TFieldDef Def(short sqlType, short scale = 0, short subType = 0, short len = 8) {
    XSQLVAR var{};
    var.sqltype = sqlType;
    var.sqlscale = scale;
    var.sqlsubtype = subType;
    var.sqllen = len;
    var.aliasname_length = 1;
    var.aliasname[0] = 'F';
    return *ibx::DescribeField(var, 0);
}

constexpr short kNone = 0, kOctets = 1, kUtf8 = 4;

// A CHAR or VARCHAR column as a UTF8 connection describes it: four bytes a character in UTF8.
TFieldDef TextDef(short sqlType, short charSet, short chars) {
    return Def(sqlType, 0, charSet, static_cast<short>(charSet == kUtf8 ? 4 * chars : chars));
}

// A description whose kind does not fit its type.
TFieldDef WithKind(TFieldDef field, TFieldKind kind) {
    field.Kind = kind;
    return field;
}

vcl::TFormatSettings Settings(const char* separator) {
    vcl::TFormatSettings fs;
    fs.ShortDateFormat = "dd.MM.yyyy";
    fs.TimeSeparator = ":";
    fs.TimeLeadingZero = true;
    fs.TwentyFourHour = true;
    fs.DecimalSeparator = separator;
    return fs;
}

constexpr ISC_TIME kHour = 3600u * 10000u;
constexpr ISC_DATE kDate2024_02_29 = 60369; // days since 17 Nov 1858

struct Case {
    const char* what;
    TFieldDef field;
    bool isNull;
    std::string bytes;
    const char* separator;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class CellTextTable : public testing::TestWithParam<Case> {};

TEST_P(CellTextTable, ShowsTheKindsText) {
    const Case& c = GetParam();
    // Exactly sized heap copy, so a read past the value shows up under the sanitizer.
    auto heap = std::make_unique<char[]>(c.bytes.size() + 1);
    std::memcpy(heap.get(), c.bytes.data(), c.bytes.size());
    ibx::TCellView cell{c.isNull, std::string_view(heap.get(), c.bytes.size())};
    EXPECT_EQ(CellText(c.field, cell, Settings(c.separator)), c.expected);
}

const TFieldDef kText = TextDef(SQL_VARYING, kUtf8, 20);
const TFieldDef kNoneText = TextDef(SQL_VARYING, kNone, 20);
const TFieldDef kChar3 = TextDef(SQL_TEXT, kUtf8, 3);
const TFieldDef kChar5 = TextDef(SQL_TEXT, kUtf8, 5);
const TFieldDef kNoneChar5 = TextDef(SQL_TEXT, kNone, 5);
const TFieldDef kOctetsChar5 = TextDef(SQL_TEXT, kOctets, 5);
const TFieldDef kOctetsText = TextDef(SQL_VARYING, kOctets, 5);
const TFieldDef kShort = Def(SQL_SHORT);
const TFieldDef kLong = Def(SQL_LONG);
const TFieldDef kInt64 = Def(SQL_INT64);
const TFieldDef kNum9_2 = Def(SQL_LONG, -2);
const TFieldDef kNum18_4 = Def(SQL_INT64, -4);
const TFieldDef kSmallScale5 = Def(SQL_SHORT, -5);
const TFieldDef kNum18_6 = Def(SQL_INT64, -6);
const TFieldDef kFloat = Def(SQL_FLOAT);
const TFieldDef kDouble = Def(SQL_DOUBLE);
const TFieldDef kDate = Def(SQL_TYPE_DATE);
const TFieldDef kTime = Def(SQL_TYPE_TIME);
const TFieldDef kStamp = Def(SQL_TIMESTAMP);
const TFieldDef kMemo = Def(SQL_BLOB, 0, 1);
const TFieldDef kBlob = Def(SQL_BLOB);
const TFieldDef kBool = Def(SQL_BOOLEAN, 0, 0, 1);

INSTANTIATE_TEST_SUITE_P(
    Kinds, CellTextTable,
    testing::Values(
        Case{"text as stored", kText, false, "abc  ", ".", "abc  "},
        Case{"UTF8 text as delivered", kText, false, "Çalıştır", ".", "Çalıştır"},
        Case{"empty text", kText, false, "", ".", ""}, Case{"null text", kText, true, "", ".", ""},
        // A CHAR comes from the cache without its pad and is shown as its n characters.
        Case{"CHAR(3) ab", kChar3, false, "ab", ".", "ab "},
        Case{"CHAR(5) of two two-byte letters", kChar5, false, "ığ", ".", "ığ   "},
        Case{"CHAR(3) empty", kChar3, false, "", ".", "   "},
        Case{"CHAR(3) full", kChar3, false, "şşş", ".", "şşş"},
        Case{"null CHAR", kChar3, true, "", ".", ""},
        // NONE and OCTETS arrive as stored: UTF-8 where valid, else Windows-1254; never padded.
        Case{"NONE holding Windows-1254", kNoneText, false, "\xC7\x61l\xFD\xFEt\xFDr", ".",
             "Çalıştır"},
        Case{"NONE holding UTF-8", kNoneText, false, "Çalıştır", ".", "Çalıştır"},
        Case{"NONE CHAR(5) keeps its bytes", kNoneChar5, false, "\xFD\xF0   ", ".", "ığ   "},
        Case{"NONE CHAR(5) holding UTF-8", kNoneChar5, false, "ığ ", ".", "ığ "},
        // The zero bytes that pad an OCTETS CHAR are no part of it; inside, and in a VARCHAR or a
        // NONE CHAR, a zero byte is the value's own.
        Case{"OCTETS CHAR(5) without its zero pad", kOctetsChar5, false, std::string("AB\0\0\0", 5),
             ".", "AB"},
        Case{"OCTETS CHAR(5) keeps a zero inside", kOctetsChar5, false, std::string("a\0b\0\0", 5),
             ".", std::string("a\0b", 3)},
        Case{"OCTETS CHAR(5) all zero", kOctetsChar5, false, std::string(5, '\0'), ".", ""},
        Case{"OCTETS CHAR(5) keeps its blanks", kOctetsChar5, false, "ab   ", ".", "ab   "},
        Case{"OCTETS VARCHAR keeps a last zero", kOctetsText, false, std::string("ab\0", 3), ".",
             std::string("ab\0", 3)},
        Case{"NONE CHAR(5) keeps its zero bytes", kNoneChar5, false, std::string("ab\0\0\0", 5),
             ".", std::string("ab\0\0\0", 5)},
        Case{"smallint minimum", kShort, false, Raw<std::int16_t>(-32768), ".", "-32768"},
        Case{"integer zero", kLong, false, Raw<std::int32_t>(0), ".", "0"},
        Case{"integer, no thousands separator", kLong, false, Raw<std::int32_t>(1234567), ",",
             "1234567"},
        Case{"bigint minimum", kInt64, false, Raw(std::numeric_limits<std::int64_t>::min()), ".",
             "-9223372036854775808"},
        Case{"null integer", kLong, true, "", ".", ""},
        Case{"numeric(9,2) 2.5", kNum9_2, false, Raw<std::int32_t>(250), ".", "2.5"},
        Case{"numeric(9,2) 3", kNum9_2, false, Raw<std::int32_t>(300), ".", "3"},
        Case{"numeric(9,2) 2.5 regional", kNum9_2, false, Raw<std::int32_t>(250), ",", "2,5"},
        Case{"numeric(9,2) -0.05", kNum9_2, false, Raw<std::int32_t>(-5), ".", "-0.05"},
        Case{"numeric(18,4) full", kNum18_4, false, Raw<std::int64_t>(-123456789), ".",
             "-12345.6789"},
        Case{"numeric(18,4) maximum", kNum18_4, false,
             Raw(std::numeric_limits<std::int64_t>::max()), ".", "922337203685477.5807"},
        Case{"smallint scale 5 rounds to 4", kSmallScale5, false, Raw<std::int16_t>(12345), ".",
             "0.1235"},
        Case{"smallint scale 5 rounds up to whole", kSmallScale5, false, Raw<std::int16_t>(29999),
             ".", "0.3"},
        Case{"smallint scale 5 rounds to zero, no sign", kSmallScale5, false, Raw<std::int16_t>(-4),
             ".", "0"},
        Case{"numeric(18,6) as floating point", kNum18_6, false, Raw<std::int64_t>(1234567891), ".",
             "1234.567891"},
        Case{"numeric(18,6) whole", kNum18_6, false, Raw<std::int64_t>(2500000), ",", "2,5"},
        Case{"numeric(18,6) tiny", kNum18_6, false, Raw<std::int64_t>(-1), ".", "-1e-06"},
        Case{"float 1.1 as typed", kFloat, false, Raw(1.1f), ".", "1.1"},
        Case{"float regional", kFloat, false, Raw(-0.25f), ",", "-0,25"},
        Case{"double 15 digits", kDouble, false, Raw(1.0 / 3), ".", "0.333333333333333"},
        Case{"double whole", kDouble, false, Raw(42.0), ".", "42"},
        Case{"double large", kDouble, false, Raw(1e20), ".", "1e+20"},
        // FLOAT and DOUBLE share the layout: plain up to 15 digits before the point, and from
        // 1e-4 down; the exponent beyond.
        Case{"float million", kFloat, false, Raw(1e6f), ".", "1000000"},
        Case{"double million", kDouble, false, Raw(1e6), ".", "1000000"},
        Case{"float 1e14 plain", kFloat, false, Raw(1e14f), ".", "100000000000000"},
        Case{"double 1e14 plain", kDouble, false, Raw(1e14), ".", "100000000000000"},
        Case{"float 1e15", kFloat, false, Raw(1e15f), ".", "1e+15"},
        Case{"double 1e15", kDouble, false, Raw(1e15), ".", "1e+15"},
        Case{"float -1.5e20", kFloat, false, Raw(-1.5e20f), ",", "-1,5e+20"},
        Case{"float 123456.7", kFloat, false, Raw(123456.7f), ".", "123456.7"},
        Case{"float 0.0001", kFloat, false, Raw(0.0001f), ".", "0.0001"},
        Case{"double 0.0001", kDouble, false, Raw(0.0001), ".", "0.0001"},
        Case{"float -0.00012", kFloat, false, Raw(-0.00012f), ",", "-0,00012"},
        Case{"float 1e-5", kFloat, false, Raw(1e-5f), ".", "1e-05"},
        Case{"double 1e-5", kDouble, false, Raw(1e-5), ".", "1e-05"},
        Case{"float zero", kFloat, false, Raw(0.0f), ".", "0"},
        // A separator of two bytes (U+066B) is shown whole.
        Case{"numeric Arabic separator", kNum9_2, false, Raw<std::int32_t>(250), "\u066B",
             "2\u066B5"},
        Case{"float Arabic separator", kFloat, false, Raw(-0.25f), "\u066B", "-0\u066B25"},
        Case{"double Arabic separator", kDouble, false, Raw(1.0 / 3), "\u066B",
             "0\u066B333333333333333"},
        Case{"numeric(18,6) Arabic separator", kNum18_6, false, Raw<std::int64_t>(2500000),
             "\u066B", "2\u066B5"},
        Case{"date epoch", kDate, false, Raw<ISC_DATE>(0), ".", "17.11.1858"},
        Case{"date leap day", kDate, false, Raw<ISC_DATE>(kDate2024_02_29), ".", "29.02.2024"},
        Case{"null date", kDate, true, "", ".", ""},
        Case{"time", kTime, false, Raw<ISC_TIME>(13 * kHour + 5 * 600000 + 9 * 10000 + 5000), ".",
             "13:05:09"},
        Case{"timestamp at midnight shows the date alone", kStamp, false,
             Raw(Stamp(kDate2024_02_29, 0)), ".", "29.02.2024"},
        Case{"timestamp with time", kStamp, false,
             Raw(Stamp(kDate2024_02_29, 23 * kHour + 59 * 600000 + 59 * 10000)), ".",
             "29.02.2024 23:59:59"},
        Case{"memo", kMemo, false, "", ".", "(MEMO)"},
        Case{"null memo", kMemo, true, "", ".", "(Memo)"},
        Case{"blob", kBlob, false, "", ".", "(BLOB)"},
        Case{"null blob", kBlob, true, "", ".", "(Blob)"},
        Case{"boolean true", kBool, false, std::string(1, '\1'), ".", "TRUE"},
        Case{"boolean false", kBool, false, std::string(1, '\0'), ".", "FALSE"},
        Case{"boolean of another byte than one", kBool, false, "\xFF", ".", "TRUE"},
        Case{"null boolean", kBool, true, "", ".", ""},
        Case{"boolean without its byte", kBool, false, "", ".", ""},
        // Values too short for their type, or outside it, show nothing.
        Case{"short integer value", kLong, false, std::string(2, '\1'), ".", ""},
        Case{"short double value", kDouble, false, std::string(4, '\1'), ".", ""},
        Case{"short timestamp value", kStamp, false, Raw<ISC_DATE>(0), ".", ""},
        Case{"date past year 9999", kDate, false, Raw<ISC_DATE>(3000000), ".", ""},
        Case{"time past the day", kTime, false, Raw<ISC_TIME>(24 * kHour), ".", ""},
        Case{"integer kind of a text column", WithKind(Def(SQL_TEXT), TFieldKind::Integer), false,
             "12", ".", ""}));

TEST(IsValidChar, NumbersAndBooleansRefuseWhatTheyCouldNeverHold) {
    const auto fs = Settings(",");
    EXPECT_TRUE(ibx::IsValidChar(TFieldKind::Integer, U'7', fs));
    EXPECT_TRUE(ibx::IsValidChar(TFieldKind::Integer, U'-', fs));
    EXPECT_FALSE(ibx::IsValidChar(TFieldKind::Integer, U'a', fs));
    EXPECT_FALSE(ibx::IsValidChar(TFieldKind::Integer, U',', fs));
    EXPECT_TRUE(ibx::IsValidChar(TFieldKind::FixedPoint, U',', fs));
    EXPECT_FALSE(ibx::IsValidChar(TFieldKind::FixedPoint, U'.', fs));
    EXPECT_FALSE(ibx::IsValidChar(TFieldKind::FixedPoint, U'e', fs));
    EXPECT_TRUE(ibx::IsValidChar(TFieldKind::Float, U'E', fs));
    EXPECT_TRUE(ibx::IsValidChar(TFieldKind::Text, U'\u00E7', fs));
    EXPECT_TRUE(ibx::IsValidChar(TFieldKind::Date, U'x', fs));
    // A boolean could hold the letters of TRUE and FALSE, in either case, and nothing else.
    for (const char32_t ch : {U'T', U'r', U'u', U'E', U'f', U'A', U'l', U's'})
        EXPECT_TRUE(ibx::IsValidChar(TFieldKind::Boolean, ch, fs)) << char(ch);
    for (const char32_t ch : {U'1', U'0', U'x', U'I', U'\u0131', U'\u015F', U',', U' '})
        EXPECT_FALSE(ibx::IsValidChar(TFieldKind::Boolean, ch, fs)) << std::uint32_t(ch);

    // A separator of two bytes is one typed character, never its first byte alone.
    const auto arabic = Settings("\u066B");
    EXPECT_TRUE(ibx::IsValidChar(TFieldKind::FixedPoint, U'\u066B', arabic));
    EXPECT_TRUE(ibx::IsValidChar(TFieldKind::Float, U'\u066B', arabic));
    EXPECT_FALSE(ibx::IsValidChar(TFieldKind::FixedPoint, U'\u00D9', arabic));
    EXPECT_FALSE(ibx::IsValidChar(TFieldKind::FixedPoint, U'.', arabic));
}

// Arbitrary descriptions and bytes: never a crash, never a read past the value.
TEST(CellTextFuzz, AnyDescriptionAndBytesGiveSomeText) {
    std::mt19937 rng(20240229);
    for (int i = 0; i < 200000; ++i) {
        TFieldDef f;
        f.Kind = TFieldKind(rng() % 10);
        f.Type = ibx::TValueType(rng() % 12);
        f.Scale = short(rng() % 4 == 0 ? int(rng()) : -int(rng() % 25));
        f.Unconverted = rng() % 2 == 0;
        f.Octets = rng() % 2 == 0;
        f.CharLength = int(rng() % 40);
        const std::size_t len = rng() % 12;
        auto heap = std::make_unique<char[]>(len ? len : 1);
        for (std::size_t j = 0; j < len; ++j)
            heap[j] = char(rng());
        const ibx::TCellView cell{rng() % 8 == 0, std::string_view(heap.get(), len)};
        const std::string text = CellText(f, cell, Settings(rng() % 2 ? "." : ","));
        ASSERT_LT(text.size(), 40000u);
    }
}

} // namespace
