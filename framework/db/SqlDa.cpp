#include "SqlDa.h"

#include "Fields.h"

#include <cstring>

namespace ibx {
namespace {

// Every value on an 8-byte boundary, so each BIGINT, DOUBLE and TIMESTAMP is naturally aligned.
std::size_t Aligned(std::size_t n) noexcept {
    return (n + 7) & ~std::size_t{7};
}

} // namespace

void TSqlDa::Reset(short columns) {
    const short n = columns > 0 ? columns : 1;
    const std::size_t bytes = XSQLDA_LENGTH(n);
    raw_.reset(new char[bytes]);
    std::memset(raw_.get(), 0, bytes);
    get()->version = SQLDA_VERSION1;
    get()->sqln = n;
    data_.reset();
    ind_.clear();
}

void TSqlDa::AllocateBuffers(bool allNull) {
    XSQLDA* da = get();
    std::size_t total = 0;
    for (short i = 0; i < da->sqld; ++i)
        total += Aligned(ValueBufferSize(da->sqlvar[i]));
    data_.reset(new char[total ? total : 1]);
    std::memset(data_.get(), 0, total ? total : 1);
    ind_.assign(static_cast<std::size_t>(da->sqld), allNull ? -1 : 0);
    std::size_t offset = 0;
    for (short i = 0; i < da->sqld; ++i) {
        XSQLVAR& v = da->sqlvar[i];
        v.sqldata = data_.get() + offset;
        v.sqlind = &ind_[static_cast<std::size_t>(i)];
        if (allNull)
            v.sqltype = static_cast<short>(v.sqltype | 1); // makes the server read sqlind
        offset += Aligned(ValueBufferSize(v));
    }
}

} // namespace ibx
