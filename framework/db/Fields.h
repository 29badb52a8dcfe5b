#pragma once
// The columns of a result: the one place that reads the client library's type codes (sqltype,
// sqlscale, sqlsubtype, sqllen and the character set). The row cache, the cell text and the grid
// work from the TFieldDef made here.

#include <ibase.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ibx {

/// How a result column is shown.
enum class TFieldKind {
    Text,       ///< CHAR, VARCHAR: the stored characters
    Integer,    ///< SMALLINT, INTEGER, BIGINT without decimals
    FixedPoint, ///< SMALLINT with decimals; INTEGER, BIGINT with 1 to 4 decimals
    Float,      ///< INTEGER, BIGINT with more than 4 decimals; FLOAT; DOUBLE PRECISION
    Date,
    Time,
    DateTime, ///< TIMESTAMP
    Memo,     ///< BLOB sub-type 1
    Blob,     ///< any other BLOB
    Boolean,  ///< BOOLEAN (Firebird 3 on)
};

/// How a value's bytes read, in the client library's own layout.
enum class TValueType : std::uint8_t {
    Int16,     ///< SMALLINT, or a NUMERIC stored in one (scaled by TFieldDef::Scale)
    Int32,     ///< INTEGER, or a NUMERIC stored in one
    Int64,     ///< BIGINT, or a NUMERIC stored in one
    Float,     ///< FLOAT
    Double,    ///< DOUBLE PRECISION
    Date,      ///< ISC_DATE
    Time,      ///< ISC_TIME
    Timestamp, ///< ISC_TIMESTAMP
    Char,      ///< CHAR: text padded by the server
    Varchar,   ///< VARCHAR: text behind a two-byte length
    Blob,      ///< a BLOB id; the contents are never read
    Boolean,   ///< FB_BOOLEAN: one byte, zero for false
};

/// How the row cache keeps a value.
enum class TStorage : std::uint8_t {
    Fixed,       ///< its ByteLength bytes as they are
    Varying,     ///< the bytes its length prefix counts, at most ByteLength
    Char,        ///< a CHAR of NONE or OCTETS: its ByteLength bytes, as stored
    TrimmedChar, ///< any other CHAR: without the pad blanks the server adds
    NullOnly,    ///< the null flag alone (BLOB)
};

/// One shown result column, with all that the row cache, the cell text and the grid need.
struct TFieldDef {
    std::string Name; ///< the alias, or the column's name as the server reports it
    int Index = 0;    ///< position of the column in the result description
    TFieldKind Kind{};
    TValueType Type{};
    short Scale = 0;          ///< integers: the power of ten the value is scaled by (sqlscale)
    bool Unconverted = false; ///< text of NONE or OCTETS: bytes as stored, whatever the connection
    bool Octets = false;      ///< text of OCTETS: binary bytes, a CHAR padded with zero bytes
    int CharLength = 0;       ///< text: the column's length in characters
    TStorage Storage{};
    std::uint32_t ByteLength = 0; ///< Fixed: bytes kept; text: the most bytes a value has
    int DisplayWidth = 0;         ///< the grid's initial column width, in average characters

    bool operator==(const TFieldDef&) const = default;
};

/// The column `var` describes at position `index` of the result, or nothing when the grid leaves
/// it out (ARRAY and any type not listed in TFieldKind, and the internal key column
/// "IBX_INTERNAL_DBKEY").
std::optional<TFieldDef> DescribeField(const XSQLVAR& var, int index);

/// The bytes the client library writes for a value of `var`: its length, with a VARCHAR's length
/// prefix; at least 1.
std::size_t ValueBufferSize(const XSQLVAR& var) noexcept;

} // namespace ibx
