#include "DataSource.h"

#include "IBDatabase.h"
#include "IBErrors.h"
#include "IBQuery.h"
#include "Worker.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>
#include <utility>

namespace ibx {
namespace {

using Clock = std::chrono::steady_clock;
// Rows fetched between two looks at the clock and at the wishes: a look costs next to nothing,
// and a slice takes well under a millisecond.
constexpr std::size_t kSliceRows = 256;
// How often a long fetch hands its rows over: within the tenth of a second in which the window
// must show progress, with room for a slow slice.
constexpr auto kHandOverEvery = std::chrono::milliseconds(50);

std::exception_ptr Cancelled(const TClientApi& api) {
    try {
        RaiseCancelled(api);
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

TDataSource::~TDataSource() {
    if (dataSet_ && dataSet_->DataSource() == this)
        dataSet_->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TIBQuery* query) {
    if (query == dataSet_)
        return;
    if (dataSet_ && dataSet_->DataSource() == this)
        dataSet_->SetDataSource(nullptr);
    dataSet_ = query;
    if (dataSet_)
        dataSet_->SetDataSource(this);
}

const std::vector<TFieldDef>& TDataSource::Fields() const noexcept {
    static const std::vector<TFieldDef> none;
    return rows_ ? rows_->Fields() : none;
}

TWorker& TDataSource::Worker() const {
    if (!dataSet_ || !dataSet_->Database)
        throw EIBClientError("Database not assigned");
    return dataSet_->Database->Worker();
}

int TDataSource::Subscribe(Listener listener) {
    const int token = nextToken_++;
    listeners_.emplace_back(token, std::move(listener));
    return token;
}

void TDataSource::Unsubscribe(int token) {
    std::erase_if(listeners_, [token](const auto& entry) { return entry.first == token; });
}

void TDataSource::Tell(const TNotice& notice) {
    // A copy, so a listener may subscribe or unsubscribe while it is told.
    const auto listeners = listeners_;
    for (const auto& entry : listeners)
        if (entry.second)
            entry.second(notice);
}

void TDataSource::QueryChanged() {
    Snapshot state;
    state.Active = dataSet_->Active();
    state.HasResult = dataSet_->HasResult();
    state.Number = dataSet_->ResultNumber();
    state.Fields = dataSet_->Fields();
    state.ChunkRows = dataSet_->BufferChunks;
    Worker().ToOwner([this, state = std::move(state)] { Apply(state); });
}

void TDataSource::DataSetDestroyed(TIBQuery* query) noexcept {
    if (dataSet_ == query)
        dataSet_ = nullptr;
}

void TDataSource::Apply(const Snapshot& state) {
    const std::uint64_t number = state.HasResult ? state.Number : 0;
    if (state.Active == active_ && number == number_)
        return;
    active_ = state.Active;
    number_ = number;
    rows_ = state.HasResult ? std::make_unique<TRowCache>(state.Fields, state.ChunkRows) : nullptr;
    eof_ = !state.HasResult;
    fetching_ = false; // a fetch of the result before is over for the controls
    lost_ = nullptr;
    wanted_ = 0;
    Tell({TChange::Reset, 0, 0, nullptr, false});
}

void TDataSource::FetchTo(std::size_t rows) {
    if (!rows_ || eof_ || rows <= rows_->RowCount())
        return;
    if (rows > wanted_.load())
        wanted_ = rows;
    if (!fetching_)
        StartFetch();
}

void TDataSource::FetchAll() {
    FetchTo(std::numeric_limits<std::size_t>::max());
}

void TDataSource::StartFetch() {
    fetching_ = true;
    Worker().Post([this, number = number_, have = rows_->RowCount()] { Fetch(number, have); });
}

void TDataSource::Fetch(std::uint64_t number, std::size_t have) {
    TWorker& worker = Worker();
    TIBQuery& query = *dataSet_;
    if (query.ResultNumber() != number || !query.HasResult()) {
        worker.ToOwner([this, number] { Ended(number, true, false, nullptr); });
        return;
    }
    // Shared with the hand-overs: a batch goes to the window's thread whole, and is refilled
    // only once that thread has taken its rows.
    auto batch = std::make_shared<TRowCache>(query.Fields(), query.BufferChunks);
    std::exception_ptr failure;
    auto handedOver = Clock::now();
    const auto handOver = [&] {
        worker.ToOwner([this, number, batch] { Accept(number, *batch); });
        batch = std::make_shared<TRowCache>(query.Fields(), query.BufferChunks);
        handedOver = Clock::now();
    };
    std::size_t fetched = 0;
    while (!query.Eof() && !worker.StopRequested()) {
        const std::size_t wanted = wanted_.load();
        if (have + fetched >= wanted)
            break;
        try {
            fetched += query.FetchInto(*batch, std::min(wanted - have - fetched, kSliceRows));
        } catch (...) {
            failure = std::current_exception();
            break;
        }
        if (Clock::now() - handedOver >= kHandOverEvery)
            handOver();
    }
    if (batch->RowCount() > 0)
        handOver();
    // Stopped once rows have come, the rows so far stay, no more are fetched, and nothing is
    // told. Stopped before the first row, it is the statement itself that was stopped (a select
    // works until it has its first row): that is told as the server tells it.
    const bool stopped = worker.StopRequested();
    if (stopped && have + fetched > 0)
        failure = nullptr;
    else if (stopped && !failure)
        failure = Cancelled(query.Database->Api());
    const bool atEnd = query.Eof() || stopped;
    worker.ToOwner(
        [this, number, atEnd, stopped, failure] { Ended(number, atEnd, stopped, failure); });
}

void TDataSource::Accept(std::uint64_t number, TRowCache& batch) {
    if (number != number_ || !rows_ || lost_)
        return;
    const std::size_t first = rows_->RowCount();
    try {
        rows_->Append(batch);
    } catch (const std::bad_alloc&) {
        // The rows so far stay; the fetch is told to end, and its end says why.
        lost_ = std::make_exception_ptr(
            vcl::Exception("Out of memory: the result's rows fetched so far stay shown"));
        wanted_ = 0;
        return;
    }
    Tell({TChange::RowsAdded, first, rows_->RowCount() - first, nullptr, false});
}

void TDataSource::Ended(std::uint64_t number, bool atEnd, bool stopped,
                        std::exception_ptr failure) {
    if (number != number_ || !fetching_)
        return;
    fetching_ = false;
    if (!failure)
        failure = std::exchange(lost_, nullptr);
    eof_ = eof_ || atEnd || failure;
    Tell({TChange::FetchEnded, 0, 0, failure, stopped});
    // A wish that came after the fetch had decided to end.
    if (!eof_ && rows_ && wanted_.load() > rows_->RowCount())
        StartFetch();
}

} // namespace ibx
