#include "Fields.h"

#include <algorithm>

namespace ibx {
namespace {

constexpr int kMaxDisplayChars = 60; // a wide VARCHAR should not push every other column away

// Character sets whose bytes the server passes on as stored.
constexpr int kCharSetNone = 0;
constexpr int kCharSetOctets = 1;

// The most bytes one character of the character set takes, as the server's catalogue of
// character sets has them.
int MaxBytesPerChar(int charSetId) {
    switch (charSetId) {
    case 3: // UNICODE_FSS
        return 3;
    case 4:  // UTF8
    case 69: // GB18030
        return 4;
    case 5:  // SJIS_0208
    case 6:  // EUCJ_0208
    case 44: // KSC_5601
    case 56: // BIG_5
    case 57: // GB_2312
    case 67: // GBK
    case 68: // CP943C
        return 2;
    default: // NONE, OCTETS, ASCII and the single-byte code pages
        return 1;
    }
}

std::string NameOf(const XSQLVAR& var) {
    const short length = std::clamp<short>(var.aliasname_length, 0, short(sizeof var.aliasname));
    return std::string(var.aliasname, static_cast<std::size_t>(length));
}

void SetFixed(TFieldDef& field, TFieldKind kind, TValueType type, std::uint32_t bytes) {
    field.Kind = kind;
    field.Type = type;
    field.Storage = TStorage::Fixed;
    field.ByteLength = bytes;
}

// A SMALLINT, INTEGER or BIGINT, scaled when it stores a NUMERIC or DECIMAL.
void SetInteger(TFieldDef& field, TValueType type, std::uint32_t bytes, short scale) {
    TFieldKind kind = TFieldKind::Float;
    if (scale == 0)
        kind = TFieldKind::Integer;
    else if (type == TValueType::Int16 || scale >= -4)
        kind = TFieldKind::FixedPoint;
    SetFixed(field, kind, type, bytes);
    field.Scale = scale;
}

void SetText(TFieldDef& field, const XSQLVAR& var, bool varying) {
    // The low byte of the sub-type is the character set; the high byte may name a collation.
    const int charSet = var.sqlsubtype & 0xFF;
    field.Kind = TFieldKind::Text;
    field.Type = varying ? TValueType::Varchar : TValueType::Char;
    field.Unconverted = charSet == kCharSetNone || charSet == kCharSetOctets;
    field.Octets = charSet == kCharSetOctets;
    field.ByteLength = static_cast<std::uint32_t>(std::max<short>(var.sqllen, 0));
    // Described in bytes of the connection's character set: a UTF8 connection gives a CHAR(3)
    // as 12 bytes.
    field.CharLength = static_cast<int>(field.ByteLength) / MaxBytesPerChar(charSet);
    if (varying)
        field.Storage = TStorage::Varying;
    else
        field.Storage = field.Unconverted ? TStorage::Char : TStorage::TrimmedChar;
}

// Sign and digits of the longest value of the integer's size.
int IntegerWidth(TValueType type) {
    switch (type) {
    case TValueType::Int16:
        return 6;
    case TValueType::Int32:
        return 11;
    default:
        return 20;
    }
}

int DisplayWidth(const TFieldDef& field) {
    switch (field.Kind) {
    case TFieldKind::Text:
        return std::clamp(field.CharLength, 1, kMaxDisplayChars);
    case TFieldKind::Integer:
        return IntegerWidth(field.Type);
    case TFieldKind::FixedPoint:
        return IntegerWidth(field.Type) + 1; // the decimal separator
    case TFieldKind::Float:
        return 16;
    case TFieldKind::Date:
        return 10;
    case TFieldKind::Time:
        return 8;
    case TFieldKind::DateTime:
        return 19;
    case TFieldKind::Memo:
    case TFieldKind::Blob:
        return 6;
    case TFieldKind::Boolean:
        return 5;
    }
    return 10;
}

} // namespace

std::optional<TFieldDef> DescribeField(const XSQLVAR& var, int index) {
    TFieldDef field;
    field.Name = NameOf(var);
    if (field.Name == "IBX_INTERNAL_DBKEY")
        return std::nullopt;
    field.Index = index;
    switch (var.sqltype & ~1) { // the low bit only says whether the value may be NULL
    case SQL_TEXT:
        SetText(field, var, false);
        break;
    case SQL_VARYING:
        SetText(field, var, true);
        break;
    case SQL_SHORT:
        SetInteger(field, TValueType::Int16, 2, var.sqlscale);
        break;
    case SQL_LONG:
        SetInteger(field, TValueType::Int32, 4, var.sqlscale);
        break;
    case SQL_INT64:
        SetInteger(field, TValueType::Int64, 8, var.sqlscale);
        break;
    case SQL_FLOAT:
        SetFixed(field, TFieldKind::Float, TValueType::Float, 4);
        break;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        SetFixed(field, TFieldKind::Float, TValueType::Double, 8);
        break;
    case SQL_TYPE_DATE:
        SetFixed(field, TFieldKind::Date, TValueType::Date, 4);
        break;
    case SQL_TYPE_TIME:
        SetFixed(field, TFieldKind::Time, TValueType::Time, 4);
        break;
    case SQL_TIMESTAMP:
        SetFixed(field, TFieldKind::DateTime, TValueType::Timestamp, 8);
        break;
    case SQL_BLOB:
        field.Kind = var.sqlsubtype == 1 ? TFieldKind::Memo : TFieldKind::Blob;
        field.Type = TValueType::Blob;
        field.Storage = TStorage::NullOnly;
        break;
    case SQL_BOOLEAN:
        SetFixed(field, TFieldKind::Boolean, TValueType::Boolean, 1);
        break;
    default: // ARRAY, and the types of servers newer than Firebird 3, are not shown
        return std::nullopt;
    }
    field.DisplayWidth = DisplayWidth(field);
    return field;
}

std::size_t ValueBufferSize(const XSQLVAR& var) noexcept {
    std::size_t size = var.sqllen > 0 ? static_cast<std::size_t>(var.sqllen) : 0;
    if ((var.sqltype & ~1) == SQL_VARYING)
        size += sizeof(short);
    return size ? size : 1;
}

} // namespace ibx
