#include "RowCache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace ibx {
namespace {

// How one column travels from the fetched XSQLDA into a row slot.
struct CopyStep {
    TStorage storage;
    int source;          // index into XSQLDA::sqlvar
    std::uint32_t width; // Fixed: bytes stored; text: the column's length in bytes
    std::uint32_t slot;  // offset inside the row: the value, or a text end offset
};

bool IsText(TStorage storage) {
    return storage == TStorage::Char || storage == TStorage::TrimmedChar ||
           storage == TStorage::Varying;
}

// A UTF8 connection pads a CHAR(n) to 4n bytes; only the value is worth keeping.
std::uint32_t Unpadded(const char* value, std::uint32_t width) noexcept {
    while (width > 0 && value[width - 1] == ' ')
        --width;
    return width;
}

// Bytes from a memory resource, given back to it; moved whole from cache to cache.
class Block {
public:
    Block() = default;
    Block(std::pmr::memory_resource* memory, std::size_t size)
        : memory_(memory),
          data_(static_cast<char*>(memory->allocate(size, alignof(std::max_align_t)))),
          size_(size) {}
    Block(Block&& other) noexcept
        : memory_(other.memory_), data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)) {}
    Block& operator=(Block&& other) noexcept {
        Block(std::move(other)).Swap(*this);
        return *this;
    }
    ~Block() {
        if (data_)
            memory_->deallocate(data_, size_, alignof(std::max_align_t));
    }

    char* get() const noexcept { return data_; }
    std::pmr::memory_resource* memory() const noexcept { return memory_; }
    // A block of `size` bytes from the same resource, or none when it has no room.
    Block Smaller(std::size_t size) const noexcept {
        try {
            return Block(memory_, size);
        } catch (const std::bad_alloc&) {
            return Block();
        }
    }

private:
    void Swap(Block& other) noexcept {
        std::swap(memory_, other.memory_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }

    std::pmr::memory_resource* memory_ = nullptr;
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

using TextEnd = std::uint32_t; // end of a text value inside its chunk's arena
constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

// Grows only by exact, explicit reservations, so a failure leaves the contents as they were.
struct Arena {
    Block data;
    std::size_t size = 0;
    std::size_t capacity = 0;

    void Reserve(std::pmr::memory_resource* memory, std::size_t wanted) {
        if (wanted <= capacity)
            return;
        std::size_t grown = capacity < 256 ? 256 : capacity * 2;
        if (grown < wanted)
            grown = wanted;
        Block fresh(memory, grown);
        if (size)
            std::memcpy(fresh.get(), data.get(), size);
        data = std::move(fresh);
        capacity = grown;
    }
    // Gives back the slack of a chunk that is full; keeps the old block if that fails.
    void Trim() noexcept {
        if (capacity == size)
            return;
        if (!data.get())
            return;
        Block fresh = data.Smaller(size ? size : 1);
        if (!fresh.get())
            return;
        if (size)
            std::memcpy(fresh.get(), data.get(), size);
        data = std::move(fresh);
        capacity = size;
    }
};

struct Chunk {
    Block rows;               // capacity * stride bytes
    std::size_t count = 0;    // rows held
    std::size_t capacity = 0; // rows there is room for
    Arena text;

    // Gives back the room no row uses; keeps the old blocks if that fails.
    void Trim(std::uint32_t stride) noexcept {
        text.Trim();
        if (count == capacity || count == 0)
            return;
        Block fresh = rows.Smaller(count * stride);
        if (!fresh.get())
            return;
        std::memcpy(fresh.get(), rows.get(), count * stride);
        rows = std::move(fresh);
        capacity = count;
    }
};

} // namespace

struct TRowCache::Impl {
    explicit Impl(std::pmr::memory_resource* memory)
        : memory(memory), chunks(memory), ends(memory) {}

    std::pmr::memory_resource* memory;
    std::vector<TFieldDef> fields;
    std::vector<CopyStep> plan;              // one step per field, in field order
    std::vector<std::uint32_t> prevTextSlot; // per text field: slot of the text column before it
    std::uint32_t nullBytes = 0;
    std::uint32_t stride = 0;
    std::uint32_t textColumns = 0;
    std::uint32_t lastTextSlot = 0; // slot of the last text column of a row
    int maxSource = -1;
    std::size_t chunkRows = 1000;
    std::pmr::vector<Chunk> chunks;
    std::pmr::vector<std::size_t> ends; // per chunk: the number of rows up to its end
    std::size_t rowCount = 0;

    struct Place {
        const Chunk* chunk;
        std::size_t index; // the row's place in its chunk
    };
    // Chunks are full but for the last of each batch handed over, so the row is found by its end.
    Place Find(std::size_t row) const noexcept {
        const std::size_t c =
            std::size_t(std::upper_bound(ends.begin(), ends.end(), row) - ends.begin());
        return {&chunks[c], row - (c == 0 ? 0 : ends[c - 1])};
    }
    // Room in both lists for `more` chunks, so pushing them cannot fail.
    void ReserveChunks(std::size_t more) {
        if (chunks.size() + more <= chunks.capacity() && ends.size() + more <= ends.capacity())
            return;
        const std::size_t wanted = std::max(chunks.size() * 2 + 4, chunks.size() + more);
        chunks.reserve(wanted);
        ends.reserve(wanted);
    }
};

TRowCache::TRowCache(std::vector<TFieldDef> fields, int chunkRows,
                     std::pmr::memory_resource* memory)
    : impl_(new Impl(memory)) {
    Impl& m = *impl_;
    m.fields = std::move(fields);
    m.chunkRows = chunkRows > 0 ? static_cast<std::size_t>(chunkRows) : 1000;
    m.nullBytes = static_cast<std::uint32_t>((m.fields.size() + 7) / 8);
    std::uint32_t offset = m.nullBytes;
    m.prevTextSlot.assign(m.fields.size(), kNoSlot);
    for (std::size_t i = 0; i < m.fields.size(); ++i) {
        const TFieldDef& f = m.fields[i];
        CopyStep step{f.Storage, f.Index, f.ByteLength, offset};
        if (f.Index > m.maxSource)
            m.maxSource = f.Index;
        if (IsText(f.Storage)) {
            if (m.textColumns++ > 0)
                m.prevTextSlot[i] = m.lastTextSlot;
            m.lastTextSlot = offset;
            offset += sizeof(TextEnd);
        } else if (f.Storage == TStorage::Fixed) {
            offset += step.width;
        } else {
            step.width = 0;
        }
        m.plan.push_back(step);
    }
    m.stride = offset ? offset : 1;
}

TRowCache::~TRowCache() = default;

void TRowCache::AppendRow(const XSQLDA& row) {
    Impl& m = *impl_;
    if (m.maxSource >= row.sqld)
        throw std::invalid_argument("row description has fewer columns than the cache");

    // Measure first, so every allocation happens before anything changes.
    std::size_t textBytes = 0;
    for (const CopyStep& step : m.plan) {
        const XSQLVAR& v = row.sqlvar[step.source];
        if (v.sqlind && *v.sqlind < 0)
            continue;
        if (step.storage == TStorage::Char) {
            textBytes += step.width;
        } else if (step.storage == TStorage::TrimmedChar) {
            textBytes += Unpadded(v.sqldata, step.width);
        } else if (step.storage == TStorage::Varying) {
            short len;
            std::memcpy(&len, v.sqldata, sizeof len);
            if (len > 0)
                textBytes += std::min<std::uint32_t>(static_cast<std::uint32_t>(len), step.width);
        }
    }

    if (m.chunks.empty() || m.chunks.back().count == m.chunks.back().capacity) {
        Chunk fresh;
        fresh.rows = Block(m.memory, m.chunkRows * m.stride);
        fresh.capacity = m.chunkRows;
        if (m.textColumns)
            fresh.text.Reserve(m.memory, textBytes);
        m.ReserveChunks(1);
        if (!m.chunks.empty())
            m.chunks.back().text.Trim();
        // Cannot throw after the reserve.
        m.chunks.push_back(std::move(fresh));
        m.ends.push_back(m.rowCount);
    } else if (textBytes) {
        Arena& arena = m.chunks.back().text;
        if (arena.size + textBytes > std::numeric_limits<TextEnd>::max())
            throw std::bad_alloc();
        arena.Reserve(m.memory, arena.size + textBytes);
    }

    // From here on nothing can fail.
    Chunk& chunk = m.chunks.back();
    char* dst = chunk.rows.get() + chunk.count * m.stride;
    std::memset(dst, 0, m.nullBytes);
    Arena& arena = chunk.text;
    for (std::size_t i = 0; i < m.plan.size(); ++i) {
        const CopyStep& step = m.plan[i];
        const XSQLVAR& v = row.sqlvar[step.source];
        const bool isNull = v.sqlind && *v.sqlind < 0;
        if (isNull)
            dst[i / 8] = static_cast<char>(dst[i / 8] | (1 << (i % 8)));
        switch (step.storage) {
        case TStorage::Fixed:
            if (!isNull)
                std::memcpy(dst + step.slot, v.sqldata, step.width);
            else
                std::memset(dst + step.slot, 0, step.width);
            break;
        case TStorage::Char:
        case TStorage::TrimmedChar:
        case TStorage::Varying: {
            if (!isNull) {
                const char* src = v.sqldata;
                std::uint32_t len = step.width;
                if (step.storage == TStorage::Varying) {
                    short n;
                    std::memcpy(&n, v.sqldata, sizeof n);
                    len = n > 0 ? std::min<std::uint32_t>(static_cast<std::uint32_t>(n), len) : 0;
                    src += sizeof n;
                } else if (step.storage == TStorage::TrimmedChar) {
                    len = Unpadded(src, len);
                }
                if (len)
                    std::memcpy(arena.data.get() + arena.size, src, len);
                arena.size += len;
            }
            const TextEnd end = static_cast<TextEnd>(arena.size);
            std::memcpy(dst + step.slot, &end, sizeof end);
            break;
        }
        case TStorage::NullOnly:
            break;
        }
    }
    ++chunk.count;
    ++m.ends.back();
    ++m.rowCount;
}

void TRowCache::Append(TRowCache& batch) {
    Impl& m = *impl_;
    Impl& b = *batch.impl_;
    // Rows are read by this cache's layout: another result's of the same width would be read
    // wrongly, its text ends taken from where the numbers are.
    if (b.fields != m.fields)
        throw std::invalid_argument("rows of another result");
    if (b.chunks.empty())
        return;
    m.ReserveChunks(b.chunks.size());
    // From here on nothing can fail.
    b.chunks.back().Trim(b.stride);
    for (std::size_t c = 0; c < b.chunks.size(); ++c) {
        m.rowCount += b.chunks[c].count;
        m.chunks.push_back(std::move(b.chunks[c]));
        m.ends.push_back(m.rowCount);
    }
    b.chunks.clear();
    b.ends.clear();
    b.rowCount = 0;
}

std::size_t TRowCache::RowCount() const noexcept {
    return impl_->rowCount;
}

const std::vector<TFieldDef>& TRowCache::Fields() const noexcept {
    return impl_->fields;
}

TCellView TRowCache::Cell(std::size_t row, std::size_t field) const {
    const Impl& m = *impl_;
    if (row >= m.rowCount || field >= m.fields.size())
        throw std::out_of_range("TRowCache::Cell");
    const Impl::Place place = m.Find(row);
    const char* r = place.chunk->rows.get() + place.index * m.stride;
    TCellView cell;
    cell.IsNull = (r[field / 8] >> (field % 8)) & 1;
    const CopyStep& step = m.plan[field];
    switch (step.storage) {
    case TStorage::Fixed:
        if (!cell.IsNull)
            cell.Bytes = std::string_view(r + step.slot, step.width);
        break;
    case TStorage::Char:
    case TStorage::TrimmedChar:
    case TStorage::Varying: {
        // A text value starts where the text value before it in the same chunk ended.
        TextEnd end, begin = 0;
        std::memcpy(&end, r + step.slot, sizeof end);
        if (m.prevTextSlot[field] != kNoSlot)
            std::memcpy(&begin, r + m.prevTextSlot[field], sizeof begin);
        else if (place.index > 0)
            std::memcpy(&begin, r - m.stride + m.lastTextSlot, sizeof begin);
        if (!cell.IsNull)
            cell.Bytes = std::string_view(place.chunk->text.data.get() + begin, end - begin);
        break;
    }
    case TStorage::NullOnly:
        break;
    }
    return cell;
}

std::size_t TRowCache::BytesAllocated() const noexcept {
    const Impl& m = *impl_;
    std::size_t total = 0;
    for (const Chunk& c : m.chunks)
        total += c.capacity * m.stride + c.text.capacity;
    return total;
}

} // namespace ibx
