#include "FieldText.h"

#include "core/Text.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace ibx {
namespace {

constexpr int kMaxFixedDecimals = 4;
constexpr int kFloatDigits = 15;

// The words a memo, blob or boolean cell shows; the server's own literals for a boolean.
constexpr std::string_view kMemo = "(MEMO)", kNullMemo = "(Memo)";
constexpr std::string_view kBlob = "(BLOB)", kNullBlob = "(Blob)";
constexpr std::string_view kTrue = "TRUE", kFalse = "FALSE";

// Reads a fixed-width value; false when the cell holds fewer bytes than the type needs.
template <typename T> bool Read(const TCellView& cell, T& out) {
    if (cell.Bytes.size() < sizeof(T))
        return false;
    std::memcpy(&out, cell.Bytes.data(), sizeof(T));
    return true;
}

bool ReadInteger(const TFieldDef& field, const TCellView& cell, std::int64_t& out) {
    switch (field.Type) {
    case TValueType::Int16: {
        std::int16_t v;
        if (!Read(cell, v))
            return false;
        out = v;
        return true;
    }
    case TValueType::Int32: {
        std::int32_t v;
        if (!Read(cell, v))
            return false;
        out = v;
        return true;
    }
    case TValueType::Int64:
        return Read(cell, out);
    default:
        return false;
    }
}

std::string Digits(std::uint64_t magnitude) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude);
    return std::string(buf, res.ptr);
}

std::uint64_t Magnitude(std::int64_t v) {
    // Unsigned negation keeps INT64_MIN exact.
    return v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
}

// The scaled integer `value * 10^scale` in plain notation with at most `maxDecimals` decimals,
// rounded half away from zero, without trailing zeros.
std::string ScaledText(std::int64_t value, int scale, int maxDecimals, std::string_view separator) {
    std::string digits = Digits(Magnitude(value));
    std::string text;
    if (scale >= 0) {
        text = digits;
        if (digits != "0")
            text.append(std::size_t(scale), '0');
    } else {
        const std::size_t decimals = std::size_t(-scale);
        if (digits.size() <= decimals)
            digits.insert(0, decimals + 1 - digits.size(), '0');
        std::string whole = digits.substr(0, digits.size() - decimals);
        std::string frac = digits.substr(digits.size() - decimals);
        if (frac.size() > std::size_t(maxDecimals)) {
            const bool up = frac[std::size_t(maxDecimals)] >= '5';
            frac.resize(std::size_t(maxDecimals));
            if (up) {
                // Carry through the kept decimals, then into the whole part.
                std::size_t i = frac.size();
                bool carry = true;
                while (carry && i > 0) {
                    --i;
                    if (frac[i] == '9') {
                        frac[i] = '0';
                    } else {
                        ++frac[i];
                        carry = false;
                    }
                }
                for (std::size_t j = whole.size(); carry && j > 0; --j) {
                    if (whole[j - 1] == '9') {
                        whole[j - 1] = '0';
                    } else {
                        ++whole[j - 1];
                        carry = false;
                    }
                }
                if (carry)
                    whole.insert(whole.begin(), '1');
            }
        }
        while (!frac.empty() && frac.back() == '0')
            frac.pop_back();
        text = whole;
        if (!frac.empty()) {
            text += separator;
            text += frac;
        }
    }
    // No sign for a value that rounded to zero.
    if (value < 0 && text.find_first_of("123456789") != std::string::npos)
        text.insert(text.begin(), '-');
    return text;
}

// The text with its decimal point replaced by the regional separator.
std::string WithSeparator(std::string text, std::string_view separator) {
    const std::size_t dot = text.find('.');
    if (dot != std::string::npos)
        text.replace(dot, 1, separator);
    return text;
}

// The general format with at most 15 significant digits: plain notation for decimal exponents
// from -5 to 14, else d.ddde+XX; no trailing zeros.
std::string GeneralText(double value, std::string_view separator) {
    char buf[64];
    auto res =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, kFloatDigits);
    return WithSeparator(std::string(buf, res.ec == std::errc() ? res.ptr : buf), separator);
}

// A FLOAT by the shortest digits that read back as the same float (1.1 stays "1.1" rather than
// the widened double's 1.10000002384186), laid out like a DOUBLE: 1000000 is "1000000", and
// both switch to the exponent at the same magnitude.
std::string GeneralText(float value, std::string_view separator) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (res.ec != std::errc())
        return {};
    const std::string_view sci(buf, std::size_t(res.ptr - buf));
    const std::size_t e = sci.find('e');
    if (e == std::string_view::npos) // inf, nan
        return std::string(sci);
    const char* exponentAt = sci.data() + e + 1;
    if (*exponentAt == '+')
        ++exponentAt;
    int exponent = 0;
    std::from_chars(exponentAt, sci.data() + sci.size(), exponent);
    if (exponent < -4 || exponent >= kFloatDigits)
        return WithSeparator(std::string(sci), separator);

    std::string_view mantissa = sci.substr(0, e);
    std::string text;
    if (mantissa.front() == '-') {
        text = "-";
        mantissa.remove_prefix(1);
    }
    std::string digits; // at most 9: a float's shortest text never needs more
    for (const char c : mantissa)
        if (c != '.')
            digits += c;
    std::string whole, frac;
    if (exponent >= 0) {
        const std::size_t wholeDigits = std::size_t(exponent) + 1;
        if (digits.size() < wholeDigits)
            digits.append(wholeDigits - digits.size(), '0');
        whole = digits.substr(0, wholeDigits);
        frac = digits.substr(wholeDigits);
    } else {
        whole = "0";
        frac = std::string(std::size_t(-exponent - 1), '0') + digits;
    }
    text += whole;
    if (!frac.empty()) {
        text += separator;
        text += frac;
    }
    return text;
}

// A scaled integer beyond the fixed-point range, as the nearest double of its exact value.
std::string ScaledFloatText(std::int64_t value, int scale, std::string_view separator) {
    std::string exact = value < 0 ? "-" : "";
    exact += Digits(Magnitude(value));
    exact += 'e';
    exact += std::to_string(scale);
    double d = 0;
    auto res = std::from_chars(exact.data(), exact.data() + exact.size(), d);
    if (res.ec == std::errc::result_out_of_range)
        d = 0; // only a far-out scale from a damaged description gets here
    return GeneralText(d, separator);
}

std::string FloatText(const TFieldDef& field, const TCellView& cell, std::string_view separator) {
    switch (field.Type) {
    case TValueType::Float: {
        float f;
        return Read(cell, f) ? GeneralText(f, separator) : std::string();
    }
    case TValueType::Double: {
        double d;
        return Read(cell, d) ? GeneralText(d, separator) : std::string();
    }
    default: {
        std::int64_t v;
        return ReadInteger(field, cell, v) ? ScaledFloatText(v, field.Scale, separator)
                                           : std::string();
    }
    }
}

// Characters of UTF-8 text: every byte that does not continue a sequence starts one.
std::size_t Utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// One code point as UTF-8; empty beyond U+10FFFF.
std::string Utf8Of(char32_t ch) {
    std::string s;
    if (ch < 0x80) {
        s += char(ch);
    } else if (ch < 0x800) {
        s += char(0xC0 | (ch >> 6));
        s += char(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        s += char(0xE0 | (ch >> 12));
        s += char(0x80 | ((ch >> 6) & 0x3F));
        s += char(0x80 | (ch & 0x3F));
    } else if (ch < 0x110000) {
        s += char(0xF0 | (ch >> 18));
        s += char(0x80 | ((ch >> 12) & 0x3F));
        s += char(0x80 | ((ch >> 6) & 0x3F));
        s += char(0x80 | (ch & 0x3F));
    }
    return s;
}

std::string TextValue(const TFieldDef& field, std::string_view bytes) {
    // The server pads an OCTETS CHAR with zero bytes, which would show as boxes; like the blanks
    // of other text they are no part of the value. The cache keeps them as they came.
    if (field.Octets && field.Type == TValueType::Char)
        while (!bytes.empty() && bytes.back() == '\0')
            bytes.remove_suffix(1);
    if (field.Unconverted)
        return vcl::UnconvertedToUtf8(bytes);
    // The connection's character set is UTF-8. A CHAR value comes from the cache without its
    // pad and shows as its n characters.
    std::string text(bytes);
    if (field.Type == TValueType::Char) {
        const std::size_t chars = Utf8Length(text);
        if (field.CharLength > 0 && chars < std::size_t(field.CharLength))
            text.append(std::size_t(field.CharLength) - chars, ' ');
    }
    return text;
}

} // namespace

bool DecodeIscDate(ISC_DATE date, vcl::TDateTimeParts& parts) {
    // Days from the civil calendar's epoch (H. Hinnant's algorithm), shifted from 17 Nov 1858.
    std::int64_t z = std::int64_t(date) - 40587 + 719468; // 40587: 1 Jan 1970 as an ISC_DATE
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1 || year > 9999)
        return false;
    parts.Year = int(year);
    parts.Month = int(month);
    parts.Day = int(day);
    return true;
}

bool DecodeIscTime(ISC_TIME time, vcl::TDateTimeParts& parts) {
    constexpr ISC_TIME kDay = 24u * 3600u * ISC_TIME_SECONDS_PRECISION;
    if (time >= kDay)
        return false;
    const ISC_TIME seconds = time / ISC_TIME_SECONDS_PRECISION;
    parts.Hour = int(seconds / 3600);
    parts.Minute = int(seconds / 60 % 60);
    parts.Second = int(seconds % 60);
    parts.Millisecond = int(time % ISC_TIME_SECONDS_PRECISION / 10);
    return true;
}

std::string CellText(const TFieldDef& field, const TCellView& cell,
                     const vcl::TFormatSettings& fs) {
    switch (field.Kind) {
    case TFieldKind::Memo:
        return std::string(cell.IsNull ? kNullMemo : kMemo);
    case TFieldKind::Blob:
        return std::string(cell.IsNull ? kNullBlob : kBlob);
    default:
        break;
    }
    if (cell.IsNull)
        return {};

    switch (field.Kind) {
    case TFieldKind::Text:
        return TextValue(field, cell.Bytes);
    case TFieldKind::Integer: {
        std::int64_t v;
        return ReadInteger(field, cell, v) ? ScaledText(v, 0, 0, fs.DecimalSeparator)
                                           : std::string();
    }
    case TFieldKind::FixedPoint: {
        std::int64_t v;
        return ReadInteger(field, cell, v)
                   ? ScaledText(v, field.Scale, kMaxFixedDecimals, fs.DecimalSeparator)
                   : std::string();
    }
    case TFieldKind::Float:
        return FloatText(field, cell, fs.DecimalSeparator);
    case TFieldKind::Date: {
        ISC_DATE d;
        vcl::TDateTimeParts parts;
        return Read(cell, d) && DecodeIscDate(d, parts) ? vcl::DateToStr(parts, fs) : std::string();
    }
    case TFieldKind::Time: {
        ISC_TIME t;
        vcl::TDateTimeParts parts;
        return Read(cell, t) && DecodeIscTime(t, parts) ? vcl::TimeToStr(parts, fs) : std::string();
    }
    case TFieldKind::DateTime: {
        ISC_TIMESTAMP ts;
        vcl::TDateTimeParts parts;
        return Read(cell, ts) && DecodeIscDate(ts.timestamp_date, parts) &&
                       DecodeIscTime(ts.timestamp_time, parts)
                   ? vcl::DateTimeToStr(parts, fs)
                   : std::string();
    }
    case TFieldKind::Boolean: {
        unsigned char b;
        return Read(cell, b) ? std::string(b ? kTrue : kFalse) : std::string();
    }
    default:
        return {};
    }
}

std::vector<std::string_view> FixedTexts(TFieldKind kind) {
    switch (kind) {
    case TFieldKind::Memo:
        return {kMemo, kNullMemo};
    case TFieldKind::Blob:
        return {kBlob, kNullBlob};
    case TFieldKind::Boolean:
        return {kTrue, kFalse};
    default:
        return {};
    }
}

bool IsValidChar(TFieldKind kind, char32_t ch, const vcl::TFormatSettings& fs) {
    const bool digitOrSign = (ch >= U'0' && ch <= U'9') || ch == U'+' || ch == U'-';
    const bool separator = ch != 0 && Utf8Of(ch) == fs.DecimalSeparator;
    switch (kind) {
    case TFieldKind::Integer:
        return digitOrSign;
    case TFieldKind::FixedPoint:
        return digitOrSign || separator;
    case TFieldKind::Float:
        return digitOrSign || separator || ch == U'e' || ch == U'E';
    case TFieldKind::Boolean: {
        // Either case, as the server reads its literals.
        const char32_t upper = ch >= U'a' && ch <= U'z' ? ch - (U'a' - U'A') : ch;
        return upper < 0x80 &&
               std::string_view("TRUEFALS").find(char(upper)) != std::string_view::npos;
    }
    default:
        return true;
    }
}

} // namespace ibx
