#pragma once
// A descriptor area (XSQLDA) with the value and null-flag buffers the client library reads and
// writes through it. Part of TStatement.

#include <ibase.h>

#include <memory>
#include <vector>

namespace ibx {

class TSqlDa {
public:
    /// The area to hand to the client library; null before Reset.
    XSQLDA* get() noexcept { return reinterpret_cast<XSQLDA*>(raw_.get()); }
    const XSQLDA* get() const noexcept { return reinterpret_cast<const XSQLDA*>(raw_.get()); }
    /// The columns described so far; 0 before Reset.
    short Count() const noexcept { return raw_ ? get()->sqld : 0; }
    /// The area, or null when it describes no column (the client library's "none").
    XSQLDA* OrNull() noexcept { return Count() > 0 ? get() : nullptr; }

    /// Room for `columns` columns (at least one), none described yet; buffers dropped.
    void Reset(short columns);
    /// A buffer for every described column; with `allNull` each is marked NULL.
    void AllocateBuffers(bool allNull);

private:
    std::unique_ptr<char[]> raw_;
    std::unique_ptr<char[]> data_;
    std::vector<short> ind_;
};

} // namespace ibx
