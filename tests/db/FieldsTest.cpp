#include "db/Fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

using ibx::TFieldKind;
using ibx::TStorage;
using ibx::TValueType;

XSQLVAR Var(short type, short scale, short subType, short len, const std::string& name) {
    XSQLVAR var{};
    var.sqltype = type;
    var.sqlscale = scale;
    var.sqlsubtype = subType;
    var.sqllen = len;
    var.aliasname_length = static_cast<short>(name.size());
    std::memcpy(var.aliasname, name.data(), name.size());
    return var;
}

struct KindCase {
    short type, scale, subType;
    std::string name;
    std::optional<TFieldKind> kind;
};

TEST(DescribeField, KindOfEachServerType) {
    const KindCase cases[] = {
        {SQL_TEXT, 0, 0, "C", TFieldKind::Text},
        {SQL_VARYING, 0, 0, "V", TFieldKind::Text},
        {SQL_VARYING + 1, 0, 0, "NULLABLE_V", TFieldKind::Text},
        {SQL_SHORT, 0, 0, "S", TFieldKind::Integer},
        {SQL_LONG, 0, 0, "L", TFieldKind::Integer},
        {SQL_INT64, 0, 0, "B", TFieldKind::Integer},
        {SQL_SHORT, -1, 0, "S1", TFieldKind::FixedPoint},
        {SQL_SHORT, -6, 0, "S6", TFieldKind::FixedPoint},
        {SQL_LONG, -1, 0, "L1", TFieldKind::FixedPoint},
        {SQL_LONG, -4, 0, "L4", TFieldKind::FixedPoint},
        {SQL_LONG, -5, 0, "L5", TFieldKind::Float},
        {SQL_INT64, -2, 0, "B2", TFieldKind::FixedPoint},
        {SQL_INT64, -4, 0, "B4", TFieldKind::FixedPoint},
        {SQL_INT64, -5, 0, "B5", TFieldKind::Float},
        {SQL_INT64, -18, 0, "B18", TFieldKind::Float},
        {SQL_FLOAT, 0, 0, "F", TFieldKind::Float},
        {SQL_DOUBLE, 0, 0, "D", TFieldKind::Float},
        {SQL_D_FLOAT, 0, 0, "DF", TFieldKind::Float},
        {SQL_TYPE_DATE, 0, 0, "DT", TFieldKind::Date},
        {SQL_TYPE_TIME, 0, 0, "TM", TFieldKind::Time},
        {SQL_TIMESTAMP, 0, 0, "TS", TFieldKind::DateTime},
        {SQL_BLOB, 0, 1, "MEMO", TFieldKind::Memo},
        {SQL_BLOB, 0, 0, "BIN", TFieldKind::Blob},
        {SQL_BLOB, 0, 2, "BLR", TFieldKind::Blob},
        {SQL_ARRAY, 0, 0, "ARR", std::nullopt},
        {SQL_BOOLEAN, 0, 0, "BOOL", TFieldKind::Boolean},
        {SQL_BOOLEAN + 1, 0, 0, "NULLABLE_BOOL", TFieldKind::Boolean},
        {SQL_NULL, 0, 0, "NUL", std::nullopt},
        {12345, 0, 0, "ODD", std::nullopt},
        {SQL_LONG, 0, 0, "IBX_INTERNAL_DBKEY", std::nullopt},
        {SQL_TEXT, 0, 0, "IBX_INTERNAL_DBKEY", std::nullopt},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto field = ibx::DescribeField(Var(c.type, c.scale, c.subType, 8, c.name), 3);
        ASSERT_EQ(field.has_value(), c.kind.has_value());
        if (!field)
            continue;
        EXPECT_EQ(field->Kind, *c.kind);
        EXPECT_EQ(field->Name, c.name);
        EXPECT_EQ(field->Index, 3);
    }
}

// What the row cache, the cell text and the grid take from the description.
struct LayoutCase {
    const char* what;
    short type, scale, subType, len;
    TValueType valueType;
    TStorage storage;
    std::uint32_t bytes;
    int chars;
    bool unconverted;
    int displayWidth;
    bool octets = false;
};

TEST(DescribeField, ValueTypeStorageAndWidths) {
    const LayoutCase cases[] = {
        {"UTF8 CHAR(3)", SQL_TEXT, 0, 4, 12, TValueType::Char, TStorage::TrimmedChar, 12, 3, false,
         3},
        {"UTF8 CHAR(3) with a collation", SQL_TEXT, 0, 0x0104, 12, TValueType::Char,
         TStorage::TrimmedChar, 12, 3, false, 3},
        {"NONE CHAR(5)", SQL_TEXT, 0, 0, 5, TValueType::Char, TStorage::Char, 5, 5, true, 5},
        {"OCTETS CHAR(5)", SQL_TEXT, 0, 1, 5, TValueType::Char, TStorage::Char, 5, 5, true, 5,
         true},
        {"OCTETS VARCHAR(5)", SQL_VARYING, 0, 1, 5, TValueType::Varchar, TStorage::Varying, 5, 5,
         true, 5, true},
        {"UNICODE_FSS VARCHAR(10)", SQL_VARYING, 0, 3, 30, TValueType::Varchar, TStorage::Varying,
         30, 10, false, 10},
        {"UTF8 VARCHAR(100) is shown narrower", SQL_VARYING, 0, 4, 400, TValueType::Varchar,
         TStorage::Varying, 400, 100, false, 60},
        {"SMALLINT", SQL_SHORT, 0, 0, 2, TValueType::Int16, TStorage::Fixed, 2, 0, false, 6},
        {"NUMERIC(9,2)", SQL_LONG, -2, 0, 4, TValueType::Int32, TStorage::Fixed, 4, 0, false, 12},
        {"BIGINT", SQL_INT64, 0, 0, 8, TValueType::Int64, TStorage::Fixed, 8, 0, false, 20},
        {"FLOAT", SQL_FLOAT, 0, 0, 4, TValueType::Float, TStorage::Fixed, 4, 0, false, 16},
        {"D_FLOAT", SQL_D_FLOAT, 0, 0, 8, TValueType::Double, TStorage::Fixed, 8, 0, false, 16},
        {"TIMESTAMP", SQL_TIMESTAMP, 0, 0, 8, TValueType::Timestamp, TStorage::Fixed, 8, 0, false,
         19},
        {"BLOB", SQL_BLOB, 0, 1, 8, TValueType::Blob, TStorage::NullOnly, 0, 0, false, 6},
        {"BOOLEAN", SQL_BOOLEAN, 0, 0, 1, TValueType::Boolean, TStorage::Fixed, 1, 0, false, 5},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto field = ibx::DescribeField(Var(c.type, c.scale, c.subType, c.len, "X"), 0);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->Type, c.valueType);
        EXPECT_EQ(field->Scale, c.scale);
        EXPECT_EQ(field->Storage, c.storage);
        EXPECT_EQ(field->ByteLength, c.bytes);
        EXPECT_EQ(field->CharLength, c.chars);
        EXPECT_EQ(field->Unconverted, c.unconverted);
        EXPECT_EQ(field->DisplayWidth, c.displayWidth);
        EXPECT_EQ(field->Octets, c.octets);
    }
}

} // namespace
