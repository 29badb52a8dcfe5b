#pragma once
// Links a query to the controls that show it, across threads: the query lives on the connection's
// worker, the controls on the window's thread. The data source keeps, on the window's thread,
// the query's result as the controls see it (its columns and the rows fetched so far) and asks
// the worker for more rows; the worker hands each slice of rows over whole. Apart from SetDataSet
// and QueryChanged, everything here belongs to the window's thread.

#include "Fields.h"
#include "RowCache.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace ibx {

class TIBQuery;
class TWorker;

class TDataSource {
public:
    /// What changed, as the subscribers are told.
    enum class TChange {
        Reset,     ///< the result opened or closed: columns and rows start again
        RowsAdded, ///< rows came: First and Count say which
        FetchEnded ///< a fetch ended; Failure is set when it failed, Stopped when the user
                   ///< stopped it
    };
    struct TNotice {
        TChange Change;
        std::size_t First = 0;
        std::size_t Count = 0;
        std::exception_ptr Failure;
        bool Stopped = false;
    };
    using Listener = std::function<void(const TNotice&)>;

    TDataSource() = default;
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;
    ~TDataSource();

    TIBQuery* DataSet() const noexcept { return dataSet_; }
    /// Links the query, whose connection's worker fetches its rows. While no job runs.
    void SetDataSet(TIBQuery* query);

    /// The query is open (with or without a result), as last handed over.
    bool Active() const noexcept { return active_; }
    /// The query's result columns; empty without a result.
    const std::vector<TFieldDef>& Fields() const noexcept;
    /// The rows fetched so far; null without a result.
    const TRowCache* Rows() const noexcept { return rows_.get(); }
    /// No more rows will come: the result ended, failed or was stopped, or there is none.
    bool Eof() const noexcept { return eof_; }
    /// Whether a fetch is on its way.
    bool Fetching() const noexcept { return fetching_; }

    /// Asks the worker for rows until `rows` are here or the result ends. Returns at once; the
    /// rows come later, in slices (RowsAdded), at least every tenth of a second while the fetch
    /// lasts. Asked again while a fetch runs, it fetches on to the larger number.
    void FetchTo(std::size_t rows);
    /// Every remaining row, as FetchTo.
    void FetchAll();

    /// `listener` is told of every change. Returns a token for Unsubscribe.
    int Subscribe(Listener listener);
    void Unsubscribe(int token);

    /// Called by the query, on the worker, when it has opened or closed.
    void QueryChanged();
    /// Called by a query that is being destroyed, so no dangling link is left.
    void DataSetDestroyed(TIBQuery* query) noexcept;

private:
    struct Snapshot {
        bool Active = false;
        bool HasResult = false;
        std::uint64_t Number = 0;
        std::vector<TFieldDef> Fields;
        int ChunkRows = 0;
    };
    TWorker& Worker() const;
    void Apply(const Snapshot& state);
    void StartFetch();
    void Fetch(std::uint64_t number, std::size_t have); // on the worker
    void Accept(std::uint64_t number, TRowCache& batch);
    void Ended(std::uint64_t number, bool atEnd, bool stopped, std::exception_ptr failure);
    void Tell(const TNotice& notice);

    TIBQuery* dataSet_ = nullptr;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextToken_ = 1;

    bool active_ = false;
    std::uint64_t number_ = 0; ///< the result shown; 0 for none
    std::unique_ptr<TRowCache> rows_;
    bool eof_ = true;
    bool fetching_ = false;
    std::exception_ptr lost_; ///< rows that could not be kept: the fetch ends with this failure
    /// The rows the controls want; read by the running fetch, so a larger wish reaches it.
    std::atomic<std::size_t> wanted_{0};
};

} // namespace ibx
