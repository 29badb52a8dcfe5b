#include "db/RowCache.h"

#include "GatedMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using ibx::TFieldDef;
using ibx::TRowCache;

// A result column as the server describes it.
struct Column {
    const char* name;
    short type;
    short len;
    short scale = 0;
    short subType = 0;
};

// A hand-built result description with buffers the test fills like isc_dsql_fetch would.
class FakeRow {
public:
    explicit FakeRow(const std::vector<Column>& cols)
        : buf_(static_cast<char*>(std::calloc(1, XSQLDA_LENGTH(cols.size())))), data_(cols.size()),
          ind_(cols.size(), 0) {
        da()->version = SQLDA_VERSION1;
        da()->sqln = da()->sqld = static_cast<short>(cols.size());
        for (std::size_t i = 0; i < cols.size(); ++i) {
            XSQLVAR& v = da()->sqlvar[i];
            v.sqltype = static_cast<short>(cols[i].type | 1);
            v.sqllen = cols[i].len;
            v.sqlscale = cols[i].scale;
            v.sqlsubtype = cols[i].subType;
            v.aliasname_length = static_cast<short>(std::strlen(cols[i].name));
            std::memcpy(v.aliasname, cols[i].name, std::size_t(v.aliasname_length));
            data_[i].assign(cols[i].len + 2, '\0');
            v.sqldata = data_[i].data();
            v.sqlind = &ind_[i];
        }
    }
    ~FakeRow() { std::free(buf_); }
    XSQLDA* da() { return reinterpret_cast<XSQLDA*>(buf_); }
    XSQLVAR& var(int i) { return da()->sqlvar[i]; }

    /// The cache's fields: the described columns at `order` (all, in order, when empty).
    std::vector<TFieldDef> Fields(std::vector<int> order = {}) {
        if (order.empty())
            for (int i = 0; i < da()->sqld; ++i)
                order.push_back(i);
        std::vector<TFieldDef> fields;
        for (const int i : order)
            fields.push_back(*ibx::DescribeField(var(i), i));
        return fields;
    }

    template <class T> void Set(int i, T value) {
        ind_[i] = 0;
        std::memcpy(var(i).sqldata, &value, sizeof value);
    }
    void SetVarying(int i, const std::string& s) {
        ind_[i] = 0;
        const short n = static_cast<short>(s.size());
        std::memcpy(var(i).sqldata, &n, 2);
        std::memcpy(var(i).sqldata + 2, s.data(), s.size());
    }
    void SetChar(int i, const std::string& s) {
        ind_[i] = 0;
        std::memset(var(i).sqldata, ' ', var(i).sqllen);
        std::memcpy(var(i).sqldata, s.data(), s.size());
    }
    void SetNull(int i) { ind_[i] = -1; }

private:
    char* buf_;
    std::vector<std::string> data_;
    std::vector<short> ind_;
};

// int, varchar(40), numeric(12,2), timestamp, double: the benchmark's row.
const std::vector<Column> kTypical = {{"ID", SQL_LONG, 4},
                                      {"NAME", SQL_VARYING, 40},
                                      {"AMOUNT", SQL_INT64, 8, -2},
                                      {"AT", SQL_TIMESTAMP, 8},
                                      {"RATIO", SQL_DOUBLE, 8}};

template <class T> T As(const ibx::TCellView& c) {
    T v{};
    EXPECT_EQ(c.Bytes.size(), sizeof v);
    std::memcpy(&v, c.Bytes.data(), sizeof v);
    return v;
}

std::string Name(int i) {
    return "name-" + std::to_string(i) + std::string(i % 23, 'x');
}

void FillTypical(FakeRow& row, int i) {
    row.Set<int>(0, i);
    if (i % 7 == 3)
        row.SetNull(1);
    else
        row.SetVarying(1, Name(i));
    row.Set<ISC_INT64>(2, ISC_INT64{i} * 100 + 25);
    row.Set<ISC_TIMESTAMP>(3, ISC_TIMESTAMP{59000 + i, static_cast<ISC_TIME>(i * 10)});
    row.Set<double>(4, i / 4.0);
}

TEST(TRowCache, RoundTripsEveryValueAcrossChunks) {
    FakeRow row(kTypical);
    TRowCache cache(row.Fields(), 10); // small chunks, so rows cross chunk borders
    const int n = 35;
    for (int i = 0; i < n; ++i) {
        FillTypical(row, i);
        cache.AppendRow(*row.da());
    }
    ASSERT_EQ(cache.RowCount(), std::size_t(n));
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(As<int>(cache.Cell(i, 0)), i);
        const auto text = cache.Cell(i, 1);
        if (i % 7 == 3) {
            EXPECT_TRUE(text.IsNull);
            EXPECT_TRUE(text.Bytes.empty());
        } else {
            EXPECT_FALSE(text.IsNull);
            EXPECT_EQ(text.Bytes, Name(i));
        }
        EXPECT_EQ(As<ISC_INT64>(cache.Cell(i, 2)), ISC_INT64{i} * 100 + 25);
        const auto ts = As<ISC_TIMESTAMP>(cache.Cell(i, 3));
        EXPECT_EQ(ts.timestamp_date, 59000 + i);
        EXPECT_EQ(ts.timestamp_time, ISC_TIME(i * 10));
        EXPECT_EQ(As<double>(cache.Cell(i, 4)), i / 4.0);
    }
    EXPECT_THROW(cache.Cell(n, 0), std::out_of_range);
    EXPECT_THROW(cache.Cell(0, 5), std::out_of_range);
}

TEST(TRowCache, CharKeepsPaddingVaryingEmptyIsNotNullAndBlobKeepsOnlyNullFlag) {
    FakeRow row({{"N", SQL_SHORT, 2},
                 {"V", SQL_VARYING, 10},
                 {"C", SQL_TEXT, 6},
                 {"M", SQL_BLOB, 8, 0, 1}});
    // Columns out of description order, with a text column between fixed ones on both sides.
    TRowCache cache(row.Fields({2, 0, 1, 3}), 0);
    row.Set<short>(0, -5);
    row.SetVarying(1, "");
    row.SetChar(2, "ab");
    row.Set<ISC_QUAD>(3, ISC_QUAD{1, 2});
    cache.AppendRow(*row.da());
    row.SetNull(0);
    row.SetVarying(1, "0123456789");
    row.SetNull(2);
    row.SetNull(3);
    cache.AppendRow(*row.da());

    EXPECT_EQ(cache.Cell(0, 0).Bytes, std::string("ab    "));
    EXPECT_EQ(As<short>(cache.Cell(0, 1)), -5);
    EXPECT_FALSE(cache.Cell(0, 2).IsNull);
    EXPECT_TRUE(cache.Cell(0, 2).Bytes.empty());
    EXPECT_FALSE(cache.Cell(0, 3).IsNull);
    EXPECT_TRUE(cache.Cell(0, 3).Bytes.empty());

    EXPECT_TRUE(cache.Cell(1, 0).IsNull);
    EXPECT_TRUE(cache.Cell(1, 1).IsNull);
    EXPECT_EQ(cache.Cell(1, 2).Bytes, "0123456789");
    EXPECT_TRUE(cache.Cell(1, 3).IsNull);
}

// A UTF8 connection pads a CHAR(n) with blanks to 4n bytes: the cache keeps the value alone.
// NONE and OCTETS arrive as stored (OCTETS padded with zero bytes) and keep every byte.
TEST(TRowCache, CharDropsTheServersPadExceptNoneAndOctets) {
    struct CharCase {
        const char* what;
        short charSet;
        short len;
        std::string fetched; // sqllen bytes, as the server sends them
        std::string cached;
    };
    const CharCase cases[] = {
        {"UTF8 CHAR(3) ab", 4, 12, "ab" + std::string(10, ' '), "ab"},
        {"UTF8 CHAR(3) full of two-byte letters", 4, 12, "şşş" + std::string(6, ' '), "şşş"},
        {"UTF8 CHAR(3) blank", 4, 12, std::string(12, ' '), ""},
        {"UTF8 CHAR(3) with an inner blank", 4, 12, "a b" + std::string(9, ' '), "a b"},
        {"NONE CHAR(5)", 0, 5, "\xFD\xF0   ", "\xFD\xF0   "},
        {"OCTETS CHAR(5)", 1, 5, std::string("ab\0\0\0", 5), std::string("ab\0\0\0", 5)},
    };
    constexpr int kRows = 1000;
    for (const CharCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRow row({{"C", SQL_TEXT, c.len, 0, c.charSet}});
        row.SetChar(0, "");
        std::memcpy(row.var(0).sqldata, c.fetched.data(), c.fetched.size());
        TRowCache cache(row.Fields(), kRows);
        for (int i = 0; i < kRows; ++i)
            cache.AppendRow(*row.da());
        for (int i : {0, kRows - 1}) {
            EXPECT_FALSE(cache.Cell(i, 0).IsNull);
            EXPECT_EQ(cache.Cell(i, 0).Bytes, c.cached);
        }
        // One null byte and one text end per row, the text itself, and the arena's slack.
        EXPECT_LE(cache.BytesAllocated(), std::size_t(kRows) * (5 + 2 * c.cached.size()) + 512);
    }
}

TEST(TRowCache, VaryingLengthBeyondColumnIsClipped) {
    FakeRow row({{"V", SQL_VARYING, 4}});
    row.SetVarying(0, "abcd");
    const short bogus = 30000; // a damaged length prefix must not read past the buffer
    std::memcpy(row.var(0).sqldata, &bogus, 2);
    TRowCache cache(row.Fields(), 1);
    cache.AppendRow(*row.da());
    EXPECT_EQ(cache.Cell(0, 0).Bytes, "abcd");
}

TEST(TRowCache, RowWithFewerColumnsThanFieldsIsRefused) {
    FakeRow row({kTypical[0], kTypical[1]});
    TRowCache cache(FakeRow(kTypical).Fields(), 1);
    EXPECT_THROW(cache.AppendRow(*row.da()), std::invalid_argument);
    EXPECT_EQ(cache.RowCount(), 0u);
}

TEST(TRowCache, CompactForTheTypicalRow) {
    FakeRow row(kTypical);
    TRowCache cache(row.Fields(), 1000);
    const int n = 10000;
    std::size_t payload = 0;
    for (int i = 0; i < n; ++i) {
        row.Set<int>(0, i);
        row.SetVarying(1, std::string(20, char('a' + i % 26)));
        row.Set<ISC_INT64>(2, i);
        row.Set<ISC_TIMESTAMP>(3, ISC_TIMESTAMP{1, 2});
        row.Set<double>(4, 1.5);
        cache.AppendRow(*row.da());
        payload += 4 + 20 + 8 + 8 + 8 + 1; // values + one byte of null flags
    }
    const double perRow = double(cache.BytesAllocated()) / n;
    EXPECT_LE(perRow, 1.5 * double(payload) / n) << perRow << " bytes per row";
    EXPECT_EQ(cache.Cell(n - 1, 1).Bytes, std::string(20, char('a' + (n - 1) % 26)));
}

// Fills `batch` with the typical rows `first` .. `first + count - 1`.
void FillBatch(TRowCache& batch, FakeRow& row, int first, int count) {
    for (int i = first; i < first + count; ++i) {
        FillTypical(row, i);
        batch.AppendRow(*row.da());
    }
}

void ExpectTypicalRows(const TRowCache& cache, int count) {
    ASSERT_EQ(cache.RowCount(), std::size_t(count));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(As<int>(cache.Cell(i, 0)), i);
        const auto text = cache.Cell(i, 1);
        if (i % 7 == 3)
            ASSERT_TRUE(text.IsNull);
        else
            ASSERT_EQ(text.Bytes, Name(i));
        ASSERT_EQ(As<ISC_INT64>(cache.Cell(i, 2)), ISC_INT64{i} * 100 + 25);
        ASSERT_EQ(As<double>(cache.Cell(i, 4)), i / 4.0);
    }
}

// Batches fetched on one thread are appended whole on another: the blocks move, so the cache
// ends up with blocks of many sizes, which must read back as one run of rows.
TEST(TRowCache, AppendedBatchesReadBackAsOneRunAcrossBlockBorders) {
    FakeRow row(kTypical);
    TRowCache all(row.Fields(), 10);
    TRowCache batch(row.Fields(), 10);
    int next = 0;
    // Batch sizes around the block size; a zero is an empty batch, which changes nothing.
    for (const int size : {7, 0, 25, 1, 10, 0, 33, 19, 20}) {
        SCOPED_TRACE(size);
        FillBatch(batch, row, next, size);
        next += size;
        const std::size_t before = all.RowCount();
        const std::size_t bytes = all.BytesAllocated();
        all.Append(batch);
        EXPECT_EQ(all.RowCount(), before + std::size_t(size));
        if (size == 0) {
            EXPECT_EQ(all.BytesAllocated(), bytes);
        }
        // Emptied, with its columns, ready for the next rows.
        EXPECT_EQ(batch.RowCount(), 0u);
        EXPECT_EQ(batch.BytesAllocated(), 0u);
        EXPECT_EQ(batch.Fields().size(), kTypical.size());
        EXPECT_THROW(batch.Cell(0, 0), std::out_of_range);
    }
    // Rows added one by one behind appended ones, and a batch behind those.
    for (int i = 0; i < 4; ++i, ++next) {
        FillTypical(row, next);
        all.AppendRow(*row.da());
    }
    FillBatch(batch, row, next, 12);
    next += 12;
    all.Append(batch);
    ExpectTypicalRows(all, next);
    EXPECT_THROW(all.Cell(std::size_t(next), 0), std::out_of_range);
}

TEST(TRowCache, BatchOfOtherColumnsIsRefused) {
    FakeRow row(kTypical);
    TRowCache all(row.Fields(), 10);
    FillBatch(all, row, 0, 3);
    // Other columns: fewer of them; the same number and row width in another order (a text end
    // where a number was); another kind of the same size.
    FakeRow fewer({kTypical[0], kTypical[1]});
    FakeRow swapped({{"NAME", SQL_VARYING, 40},
                     {"ID", SQL_LONG, 4},
                     {"AMOUNT", SQL_INT64, 8, -2},
                     {"AT", SQL_TIMESTAMP, 8},
                     {"RATIO", SQL_DOUBLE, 8}});
    FakeRow otherKind({{"ID", SQL_FLOAT, 4},
                       {"NAME", SQL_VARYING, 40},
                       {"AMOUNT", SQL_INT64, 8, -2},
                       {"AT", SQL_TIMESTAMP, 8},
                       {"RATIO", SQL_DOUBLE, 8}});
    for (FakeRow* other : {&fewer, &swapped, &otherKind}) {
        TRowCache batch(other->Fields(), 10);
        other->Set<int>(0, 0);
        other->SetNull(1);
        batch.AppendRow(*other->da());
        const std::size_t bytes = all.BytesAllocated();
        EXPECT_THROW(all.Append(batch), std::invalid_argument);
        EXPECT_EQ(all.RowCount(), 3u);
        EXPECT_EQ(all.BytesAllocated(), bytes);
        EXPECT_EQ(batch.RowCount(), 1u);
    }
    ExpectTypicalRows(all, 3);
}

TEST(TRowCache, CompactWhenBuiltFromSmallBatches) {
    // Rows handed over every few milliseconds in batches far smaller than a block: each batch's
    // last block gives back the room its rows do not use.
    FakeRow row(kTypical);
    TRowCache all(row.Fields(), 1000);
    TRowCache batch(row.Fields(), 1000);
    const int n = 10000;
    std::size_t payload = 0;
    for (int i = 0; i < n; ++i) {
        row.Set<int>(0, i);
        row.SetVarying(1, std::string(20, char('a' + i % 26)));
        row.Set<ISC_INT64>(2, i);
        row.Set<ISC_TIMESTAMP>(3, ISC_TIMESTAMP{1, 2});
        row.Set<double>(4, 1.5);
        batch.AppendRow(*row.da());
        payload += 4 + 20 + 8 + 8 + 8 + 1;
        if (i % 37 == 36 || i == n - 1)
            all.Append(batch);
    }
    ASSERT_EQ(all.RowCount(), std::size_t(n));
    const double perRow = double(all.BytesAllocated()) / n;
    EXPECT_LE(perRow, 1.5 * double(payload) / n) << perRow << " bytes per row";
    EXPECT_EQ(all.Cell(n - 1, 1).Bytes, std::string(20, char('a' + (n - 1) % 26)));
    EXPECT_EQ(As<int>(all.Cell(5000, 0)), 5000);
}

// Refuses every block the caches of `memory` ask for while armed.
struct FailAllocations {
    explicit FailAllocations(testmem::GatedMemory& memory) : memory(memory) { memory.Refuse(); }
    ~FailAllocations() { memory.SetGate(nullptr); }
    testmem::GatedMemory& memory;
};

TEST(TRowCache, AllocationFailureLeavesCacheUnchanged) {
    FakeRow row({{"ID", SQL_LONG, 4}, {"NAME", SQL_VARYING, 250}});
    testmem::GatedMemory memory;
    TRowCache cache(row.Fields(), 4, &memory);
    // Row 0 opens a chunk; the next rows grow its text arena; row 4 needs a new chunk.
    int refused = 0;
    for (int i = 0; i < 6; ++i) {
        row.Set<int>(0, i);
        row.SetVarying(1, std::string(200, char('a' + i)));
        const std::size_t before = cache.RowCount();
        const std::size_t bytes = cache.BytesAllocated();
        {
            FailAllocations armed(memory);
            try {
                cache.AppendRow(*row.da());
            } catch (const std::bad_alloc&) {
            }
        }
        if (cache.RowCount() == before) { // the append needed memory and was refused
            ++refused;
            EXPECT_EQ(cache.BytesAllocated(), bytes);
            cache.AppendRow(*row.da());
        }
        ASSERT_EQ(cache.RowCount(), before + 1);
    }
    EXPECT_GE(refused, 3); // the new chunks and at least one arena growth
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(As<int>(cache.Cell(i, 0)), i);
        EXPECT_EQ(cache.Cell(i, 1).Bytes, std::string(200, char('a' + i)));
    }
}

TEST(TRowCache, AppendThatCannotGrowLeavesBothCachesUnchanged) {
    FakeRow row(kTypical);
    testmem::GatedMemory memory;
    TRowCache all(row.Fields(), 4, &memory);
    TRowCache batch(row.Fields(), 4, &memory);
    // Each batch brings two blocks; the cache's list of blocks must grow now and then.
    int next = 0;
    int refused = 0;
    for (int round = 0; round < 12; ++round) {
        FillBatch(batch, row, next, 6);
        const std::size_t rows = all.RowCount();
        const std::size_t bytes = all.BytesAllocated();
        const std::size_t batchBytes = batch.BytesAllocated();
        {
            FailAllocations armed(memory);
            try {
                all.Append(batch);
            } catch (const std::bad_alloc&) {
                ++refused;
                EXPECT_EQ(all.RowCount(), rows);
                EXPECT_EQ(all.BytesAllocated(), bytes);
                EXPECT_EQ(batch.RowCount(), 6u) << "the batch keeps its rows";
                EXPECT_EQ(batch.BytesAllocated(), batchBytes);
            }
        }
        if (batch.RowCount() > 0)
            all.Append(batch);
        next += 6;
        ASSERT_EQ(all.RowCount(), std::size_t(next));
    }
    EXPECT_GE(refused, 2); // the first append, and at least one growth after it
    ExpectTypicalRows(all, next);
}

} // namespace
