#pragma once
// The query that holds and runs the user's statement: its text and parameters, its state, and the
// one statement and row cache of its result.

#include "DataSource.h"
#include "Fields.h"
#include "ParamScanner.h"
#include "RowCache.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace ibx {

class TIBDatabase;
class TIBTransaction;
class TStatement;

class TIBQuery {
public:
    TIBQuery();
    TIBQuery(const TIBQuery&) = delete;
    TIBQuery& operator=(const TIBQuery&) = delete;
    /// Releases like Release(), ignoring failures.
    ~TIBQuery();

    /// Closes the result and releases the prepared statement; raises when the server cannot be
    /// reached. The owner calls it before destruction so such a failure is not lost.
    void Release();

    TIBDatabase* Database = nullptr;
    TIBTransaction* Transaction = nullptr;
    /// Rows the cache is allocated and grown by; 0 or less means 1000.
    int BufferChunks = 1000;
    /// Inert: the data module sets it off; changes are never cached, nothing reads it.
    bool CachedUpdates = false;
    /// Whether setting the text looks for parameter markers.
    bool ParamCheck = true;

    /// Every assignment, also of the same text: closes, releases the prepared statement and
    /// rebuilds the parameter list. The text is kept as the statement carries it: every line
    /// (ended by CR, LF or CR LF, or by the text's end) followed by CR LF.
    void SetSQLText(const std::string& text);
    const std::string& SQLText() const noexcept { return sqlText_; }
    /// The names of the colon markers, in order of appearance.
    const std::vector<std::string>& Params() const noexcept { return scanned_.Params; }

    /// Connects and starts if needed, prepares, and for a select (also one for update) opens the
    /// cursor (no row fetched).
    void Open();
    /// Executes a statement that is not a select (nor one for update); never commits.
    void ExecSQL();
    /// Closes the cursor; nothing when closed. The query is closed even when the server cannot be
    /// told.
    void Close();

    /// Open, with or without a result.
    bool Active() const noexcept { return state_ != State::Closed; }
    /// Open with a result whose rows can be fetched.
    bool HasResult() const noexcept { return state_ == State::OpenWithResult; }
    /// The statement type the server reported for the statement prepared last
    /// (isc_info_sql_stmt_*), also when its execution failed; 0 before one was prepared for this
    /// text, or when the server's answer was refused.
    int StatementType() const noexcept { return type_; }
    /// Counts the results opened: tells one result from the next.
    std::uint64_t ResultNumber() const noexcept { return resultNumber_; }

    /// The shown result columns; empty unless open with a result.
    const std::vector<TFieldDef>& Fields() const noexcept;
    /// The server has no more rows, a fetch failed, or there is no result.
    bool Eof() const noexcept { return eof_; }

    /// Fetches one row at a time into `rows` (a cache of this result's fields) until `count` rows
    /// have come or the result ends; returns how many came. A failure raises (the server's text,
    /// or running out of memory) and ends the result: the rows fetched before it are in `rows`,
    /// and nothing more is asked.
    std::size_t FetchInto(TRowCache& rows, std::size_t count);

    /// isc_dsql_fetch calls made by this query (for tests).
    std::uint64_t FetchCalls() const noexcept { return fetchCalls_; }

    /// Set by TDataSource::SetDataSet; the source is told when the query opens or closes.
    void SetDataSource(TDataSource* source) noexcept { dataSource_ = source; }
    TDataSource* DataSource() const noexcept { return dataSource_; }

private:
    enum class State { Closed, OpenWithResult, OpenWithoutResult };

    void EnsureConnected();
    void Prepare();
    void DropStatement();
    /// After a failed open: closed, with the statement released.
    void Discard() noexcept;
    void SetState(State state);

    std::string sqlText_;
    TScannedStatement scanned_;      ///< the text as prepared, and the parameter names
    std::exception_ptr scanFailure_; ///< a marker fault, raised when the text is prepared
    std::unique_ptr<TStatement> statement_;
    TDataSource* dataSource_ = nullptr;
    State state_ = State::Closed;
    int type_ = 0;
    bool eof_ = true;
    std::uint64_t resultNumber_ = 0;
    std::uint64_t fetchCalls_ = 0;
};

} // namespace ibx
