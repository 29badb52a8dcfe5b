// The data source over the program's query on a scratch database, on the private server and the
// embedded engine: rows fetched on the connection's worker arrive in batches behind each other,
// a larger wish reaches a running fetch, a fetch ends once (at the end, failed, or stopped by the
// user with the rows so far kept), and the connection goes on afterwards.
#include "db/DataSource.h"

#include "GatedMemory.h"
#include "TestDb.h"
#include "TestDm.h"
#include "db/FieldText.h"
#include "db/IBErrors.h"
#include "db/RowCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using ibx::TDataSource;
using TChange = TDataSource::TChange;
using testdb::ScratchDatabase;
using testdb::Via;

constexpr int kRows = 3000;

std::string Name(int id) {
    return "name " + std::to_string(id) + std::string(std::size_t(id % 13), '+');
}

std::string Text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const vcl::Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    }
}

int IntAt(const ibx::TRowCache& rows, std::size_t row, std::size_t column) {
    const ibx::TCellView cell = rows.Cell(row, column);
    int value = 0;
    EXPECT_EQ(cell.Bytes.size(), sizeof value);
    std::memcpy(&value, cell.Bytes.data(), sizeof value);
    return value;
}

// Holds the worker inside a fetch, in the row cache's first allocation there: a fetch caught at a
// known point however fast the machine is. Slow, it stands for a server that takes its time
// over the first rows. The owner's thread, which appends the batches, passes through. The worker
// reads the probe: the pause goes only once the fetch has ended.
class FetchPause {
public:
    enum class Mode { Hold, Slow };
    explicit FetchPause(Mode mode) {
        const std::lock_guard lock(mutex_);
        mode_ = mode;
        armed_ = true;
        paused_ = released_ = false;
        owner_ = std::this_thread::get_id();
        memory_.SetGate(&Probe);
    }
    ~FetchPause() {
        Release();
        memory_.SetGate(nullptr);
    }
    /// Blocks until the worker is held.
    void WaitHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [] { return paused_; });
    }
    void Release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    static void Probe(std::size_t) {
        std::unique_lock lock(mutex_);
        if (!armed_ || std::this_thread::get_id() == owner_)
            return;
        armed_ = false;
        if (mode_ == Mode::Slow) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            return;
        }
        paused_ = true;
        changed_.notify_all();
        changed_.wait(lock, [] { return released_; });
    }

    static inline testmem::GatedMemory memory_;
    testmem::DefaultMemory asDefault_{
        &memory_}; // the caches of the fetch take their blocks from it
    static inline std::mutex mutex_;
    static inline std::condition_variable changed_;
    static inline Mode mode_ = Mode::Hold;
    static inline bool armed_ = false;
    static inline bool paused_ = false;
    static inline bool released_ = false;
    static inline std::thread::id owner_;
};

// The program's data module, with every notice its data source gives.
struct Session : testdm::TestDm {
    struct Seen {
        TChange change;
        std::size_t first = 0;
        std::size_t count = 0;
        std::optional<std::string> failure;
        bool stopped = false;
        bool active = false; // the data source's Active() when told
    };
    std::vector<Seen> seen;
    int token = 0;

    explicit Session(const std::string& databaseName) : TestDm(databaseName) {
        token = DataSource1.Subscribe([this](const TDataSource::TNotice& n) {
            seen.push_back({n.Change, n.First, n.Count,
                            n.Failure ? std::optional(Text(n.Failure)) : std::nullopt, n.Stopped,
                            DataSource1.Active()});
        });
    }
    ~Session() override { DataSource1.Unsubscribe(token); }

    std::vector<Seen> Of(TChange change) const {
        std::vector<Seen> out;
        for (const Seen& s : seen)
            if (s.change == change)
                out.push_back(s);
        return out;
    }
    /// Collects what the worker hands back until `done()` holds; fails the test after 2 minutes.
    template <typename Done> void Await(Done done) {
        ASSERT_TRUE(Owner().WaitFor(done)) << "waited in vain";
    }
    void AwaitIdle() {
        Await([this] { return !Worker().Busy(); });
    }
};

// Endless rows 1, 2, 3, ... (until the user stops them, or `failAt` fails).
std::string Counting(int failAt = 0) {
    return "execute block returns (n integer) as begin n = 0; while (n >= 0) do begin "
           "n = n + 1; " +
           (failAt ? "if (n = " + std::to_string(failAt) + ") then n = n / 0; " : std::string()) +
           "suspend; end end";
}

// The rows held are n = 1, 2, ... in order.
void ExpectCounting(const ibx::TRowCache& rows) {
    for (std::size_t i = 0; i < rows.RowCount(); ++i)
        if (IntAt(rows, i, 0) != int(i) + 1) {
            ADD_FAILURE() << "row " << i << " holds " << IntAt(rows, i, 0);
            return;
        }
}

class DataSourceFetch : public ::testing::TestWithParam<Via> {
protected:
    void SetUp() override {
        db_ = std::make_unique<ScratchDatabase>(testdb::TestDatabaseName("ds"), GetParam());
        db_->Exec({"create table t (id integer not null primary key, name varchar(30))",
                   "execute block as declare i integer = 0; begin while (i < " +
                       std::to_string(kRows) +
                       ") do begin insert into t values (:i, iif(mod(:i, 7) = 3, null, 'name ' "
                       "|| :i || rpad('', mod(:i, 13), '+'))); i = i + 1; end end"});
        dm_ = std::make_unique<Session>(db_->ConnectionString());
        dm_->Connect();
    }
    void TearDown() override {
        dm_.reset();
        db_.reset();
    }
    Session& dm() { return *dm_; }
    TDataSource& source() { return dm_->DataSource1; }

    // After a stop or a failure: no more rows are asked for, and the connection runs the next
    // statements, a commit included (of a row `id`).
    void ExpectTheConnectionGoesOn(int id) {
        const auto calls = dm().qry.FetchCalls();
        source().FetchAll();
        EXPECT_FALSE(dm().Worker().Busy()) << "a result at its end asks for nothing";
        EXPECT_EQ(dm().qry.FetchCalls(), calls);

        dm().Run("select count(*) from t where id >= 0");
        dm().FetchAll();
        ASSERT_EQ(dm().RecordCount(), 1u);
        EXPECT_EQ(ibx::CellText(source().Fields()[0], source().Rows()->Cell(0, 0), {}),
                  std::to_string(kRows));
        dm().Run("insert into t (id) values (" + std::to_string(id) + ")", true);
        EXPECT_EQ(db_->Scalar("select count(*) from t where id = " + std::to_string(id)), 1);
    }

    std::unique_ptr<ScratchDatabase> db_;
    std::unique_ptr<Session> dm_;
};

INSTANTIATE_TEST_SUITE_P(Engines, DataSourceFetch, ::testing::Values(Via::Server, Via::Embedded),
                         [](const auto& info) {
                             return info.param == Via::Server ? "Server" : "Embedded";
                         });

TEST_P(DataSourceFetch, OpenAndCloseResetWhatTheControlsSee) {
    EXPECT_FALSE(source().Active());
    EXPECT_EQ(source().Rows(), nullptr);
    EXPECT_TRUE(source().Eof());

    dm().Run("select id, name from t");
    ASSERT_EQ(dm().Of(TChange::Reset).size(), 1u);
    EXPECT_TRUE(dm().seen.back().active);
    EXPECT_TRUE(source().Active());
    ASSERT_EQ(source().Fields().size(), 2u);
    EXPECT_EQ(source().Fields()[1].Name, "NAME");
    ASSERT_NE(source().Rows(), nullptr);
    EXPECT_EQ(source().Rows()->RowCount(), 0u) << "opening fetches nothing";
    EXPECT_FALSE(source().Eof());
    EXPECT_FALSE(source().Fetching());

    // The same text again: closed, then a new result.
    dm().seen.clear();
    dm().Run("select id, name from t");
    ASSERT_EQ(dm().seen.size(), 2u);
    EXPECT_FALSE(dm().seen[0].active);
    EXPECT_TRUE(dm().seen[1].active);

    // Open without a result: no rows, nothing to fetch.
    dm().seen.clear();
    dm().Run("update t set name = name where id < 0");
    ASSERT_FALSE(dm().seen.empty());
    EXPECT_TRUE(dm().seen.back().active);
    EXPECT_EQ(source().Rows(), nullptr);
    EXPECT_TRUE(source().Fields().empty());
    EXPECT_TRUE(source().Eof());

    // The execute path leaves the query closed.
    dm().seen.clear();
    dm().Run("update t set name = name where id < 0", true);
    ASSERT_FALSE(dm().seen.empty());
    EXPECT_FALSE(dm().seen.back().active);
    EXPECT_FALSE(source().Active());
    EXPECT_EQ(source().Rows(), nullptr);
    // Nothing changed: nobody is told.
    dm().seen.clear();
    dm().Run("update t set name = name where id < 0", true);
    EXPECT_TRUE(dm().seen.empty());
}

TEST_P(DataSourceFetch, RowsComeInBatchesEachBehindTheLast) {
    dm().qry.BufferChunks = 100; // batches of blocks of several sizes
    dm().Run("select id, name from t order by id");
    dm().seen.clear();
    {
        // The first rows are slow to come: what has come is handed over before the rest.
        FetchPause slow(FetchPause::Mode::Slow);
        dm().FetchAll();
    }
    const auto added = dm().Of(TChange::RowsAdded);
    ASSERT_GE(added.size(), 2u);
    std::size_t next = 0;
    for (const auto& batch : added) {
        EXPECT_EQ(batch.first, next);
        EXPECT_GT(batch.count, 0u);
        next += batch.count;
    }
    EXPECT_EQ(next, std::size_t(kRows));
    ASSERT_EQ(dm().Of(TChange::FetchEnded).size(), 1u);
    EXPECT_EQ(dm().seen.back().change, TChange::FetchEnded) << "told last";
    EXPECT_EQ(dm().seen.back().failure, std::nullopt);
    EXPECT_FALSE(dm().seen.back().stopped);
    EXPECT_TRUE(source().Eof());
    EXPECT_FALSE(source().Fetching());

    // Every row in place across the borders of batches and blocks.
    const ibx::TRowCache& rows = *source().Rows();
    ASSERT_EQ(rows.RowCount(), std::size_t(kRows));
    for (int i = 0; i < kRows; ++i) {
        ASSERT_EQ(IntAt(rows, std::size_t(i), 0), i);
        const ibx::TCellView name = rows.Cell(std::size_t(i), 1);
        if (i % 7 == 3)
            ASSERT_TRUE(name.IsNull) << i;
        else
            ASSERT_EQ(name.Bytes, Name(i)) << i;
    }

    // At its end: asked again, nothing is fetched and nobody is told.
    dm().seen.clear();
    const auto calls = dm().qry.FetchCalls();
    source().FetchAll();
    source().FetchTo(10);
    EXPECT_FALSE(dm().Worker().Busy());
    EXPECT_TRUE(dm().seen.empty());
    EXPECT_EQ(dm().qry.FetchCalls(), calls);
}

TEST_P(DataSourceFetch, ALargerWishDuringAFetchRaisesItsTarget) {
    dm().Run("select id from t order by id");
    const auto calls = dm().qry.FetchCalls();
    dm().seen.clear();
    {
        FetchPause hold(FetchPause::Mode::Hold);
        source().FetchTo(50);
        hold.WaitHeld(); // inside the fetch of the first 50
        EXPECT_TRUE(source().Fetching());
        source().FetchTo(700);
        source().FetchTo(10); // a smaller wish takes nothing back
        hold.Release();
        dm().AwaitIdle();
    }
    EXPECT_EQ(dm().RecordCount(), 700u);
    EXPECT_EQ(dm().qry.FetchCalls() - calls, 700u) << "one call a row, none beyond the wish";
    ASSERT_EQ(dm().Of(TChange::FetchEnded).size(), 1u) << "one fetch, not one per wish";
    EXPECT_FALSE(source().Eof());
    EXPECT_EQ(IntAt(*source().Rows(), 699, 0), 699);

    // A wish of rows already here asks nothing; a larger one fetches on from there.
    source().FetchTo(700);
    EXPECT_FALSE(dm().Worker().Busy());
    dm().Fetch(800);
    EXPECT_EQ(dm().RecordCount(), 800u);
    EXPECT_EQ(dm().qry.FetchCalls() - calls, 800u);
    EXPECT_EQ(IntAt(*source().Rows(), 799, 0), 799);
}

TEST_P(DataSourceFetch, StopKeepsTheRowsSoFarAndFetchesNoMore) {
    // Stopped while the worker waits in a call to the server, and while it is between two calls
    // (the interruption finds no call to break off; the fetch ends at its next look).
    for (const bool betweenCalls : {false, true}) {
        SCOPED_TRACE(betweenCalls ? "between calls" : "in a call");
        dm().Run(Counting());
        dm().seen.clear();
        std::optional<FetchPause> hold;
        if (betweenCalls)
            hold.emplace(FetchPause::Mode::Hold);
        source().FetchAll();
        if (betweenCalls)
            hold->WaitHeld();
        else
            dm().Await([&] { return source().Rows()->RowCount() > 0; });
        dm().Worker().Stop();
        if (hold)
            hold->Release();
        dm().AwaitIdle();
        hold.reset();

        const auto ended = dm().Of(TChange::FetchEnded);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_TRUE(ended[0].stopped);
        EXPECT_EQ(ended[0].failure, std::nullopt) << "a stop is no failure to show";
        EXPECT_TRUE(source().Eof());
        EXPECT_FALSE(source().Fetching());
        ASSERT_GT(dm().RecordCount(), 0u);
        ExpectCounting(*source().Rows());
        ExpectTheConnectionGoesOn(betweenCalls ? -2 : -1);
    }
}

TEST_P(DataSourceFetch, FailureKeepsTheRowsSoFar) {
    dm().Run(Counting(2000));
    dm().Fetch(100);
    ASSERT_EQ(dm().RecordCount(), 100u);
    dm().seen.clear();
    try {
        dm().FetchAll();
        ADD_FAILURE() << "the division by zero was not raised";
    } catch (const vcl::Exception& e) {
        EXPECT_NE(e.Message().find("divide by zero"), std::string::npos) << e.Message();
    }
    const auto ended = dm().Of(TChange::FetchEnded);
    ASSERT_EQ(ended.size(), 1u);
    ASSERT_TRUE(ended[0].failure);
    EXPECT_FALSE(ended[0].stopped);
    EXPECT_TRUE(source().Eof());
    EXPECT_GE(dm().RecordCount(), 100u);
    EXPECT_LT(dm().RecordCount(), 2000u);
    ExpectCounting(*source().Rows());
    ExpectTheConnectionGoesOn(-1);
}

TEST_P(DataSourceFetch, ListenersMayUnsubscribeWhileTold) {
    int a = 0, b = 0;
    int tokenB = 0;
    const int tokenA = source().Subscribe([&](const TDataSource::TNotice&) { ++a; });
    // Leaves at the first notice, while the others are still to be told.
    tokenB = source().Subscribe([&](const TDataSource::TNotice&) {
        ++b;
        source().Unsubscribe(tokenB);
    });
    dm().seen.clear();
    dm().Run("select id from t");
    dm().Fetch(5);
    const int told = int(dm().seen.size());
    EXPECT_GE(told, 3); // reset, rows, end
    EXPECT_EQ(a, told);
    EXPECT_EQ(b, 1);
    source().Unsubscribe(tokenA);
    dm().Fetch(10);
    EXPECT_EQ(a, told);
    EXPECT_GT(int(dm().seen.size()), told);
}

} // namespace
