#pragma once
// Every fetched row of a result, held compactly: fixed-width values at their own size, text at its
// actual length (CHAR without the server's pad blanks, except NONE and OCTETS, kept as stored),
// null flags as bits; grown by room for a chunk of rows at a time. Rows fetched on one thread can
// be handed to a cache on another whole: the blocks move, nothing is copied. Qt-free.

#include "Fields.h"

#include <ibase.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string_view>
#include <vector>

namespace ibx {

/// One cached value: null, or the bytes of the value in the client library's own layout
/// (little-endian integers, ISC_DATE, ISC_TIME, ISC_TIMESTAMP, float, double; text without its
/// length prefix, CHAR of a converted character set without trailing blanks; nothing for BLOBs,
/// whose contents are never read).
struct TCellView {
    bool IsNull = true;
    std::string_view Bytes;
};

class TRowCache {
public:
    /// `chunkRows` of 0 or less means 1000. Every block comes from `memory`, which must outlive
    /// the blocks, wherever they move.
    TRowCache(std::vector<TFieldDef> fields, int chunkRows,
              std::pmr::memory_resource* memory = std::pmr::get_default_resource());
    TRowCache(const TRowCache&) = delete;
    TRowCache& operator=(const TRowCache&) = delete;
    ~TRowCache();

    /// Copies one fetched row out of the result description (columns taken by TFieldDef::Index).
    /// Throws std::bad_alloc when the cache cannot grow; the rows cached so far stay.
    void AppendRow(const XSQLDA& row);

    /// Moves the rows of `batch` (a cache of the same fields) behind this cache's rows and leaves
    /// `batch` empty, with its fields, ready for more. The blocks move whole; the batch's last
    /// block gives back its unused room first. Throws std::bad_alloc (this cache's row index
    /// cannot grow), leaving both caches as they were.
    void Append(TRowCache& batch);

    std::size_t RowCount() const noexcept;
    const std::vector<TFieldDef>& Fields() const noexcept;
    TCellView Cell(std::size_t row, std::size_t field) const;

    /// Bytes held for the cached rows (for the benchmark).
    std::size_t BytesAllocated() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ibx
