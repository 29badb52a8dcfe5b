#include "Fields.h"

namespace ibx {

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

std::optional<TFieldKind> KindOf(short sqlType, short sqlScale, short sqlSubType,
                                 const std::string& name) {
    if (name == "IBX_INTERNAL_DBKEY")
        return std::nullopt;
    switch (sqlType & ~1) {
    case SQL_TEXT:
    case SQL_VARYING:
        return TFieldKind::Text;
    case SQL_SHORT:
        return sqlScale == 0 ? TFieldKind::Integer : TFieldKind::FixedPoint;
    case SQL_LONG:
    case SQL_INT64:
        if (sqlScale == 0)
            return TFieldKind::Integer;
        return sqlScale >= -4 ? TFieldKind::FixedPoint : TFieldKind::Float;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return TFieldKind::Float;
    case SQL_TYPE_DATE:
        return TFieldKind::Date;
    case SQL_TYPE_TIME:
        return TFieldKind::Time;
    case SQL_TIMESTAMP:
        return TFieldKind::DateTime;
    case SQL_BLOB:
        return sqlSubType == 1 ? TFieldKind::Memo : TFieldKind::Blob;
    default: // ARRAY, BOOLEAN and anything newer are not shown
        return std::nullopt;
    }
}

} // namespace ibx
