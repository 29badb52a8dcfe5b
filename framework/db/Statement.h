#pragma once
// One statement on the server: its handle, its descriptor areas and its result columns, owned
// together. The handle is allocated at construction and dropped at destruction.

#include "ClientLibrary.h"
#include "Fields.h"
#include "SqlDa.h"

#include <ibase.h>

#include <memory>
#include <string>
#include <vector>

namespace ibx {

/// What a fetch found.
enum class TFetchResult { Row, End };

class TStatement {
public:
    /// Allocates a statement handle on the attachment, through the connection's `api`; raises the
    /// server's failure.
    TStatement(const TClientApi& api, isc_db_handle* database);
    /// Drops the handle, ignoring a failure. A handle the client library could not drop stays
    /// allocated to the end of the process: the library may still write to it.
    ~TStatement();
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    /// Prepares `text` (sent zero-terminated) in `dialect`, asks the statement type, and
    /// describes the input parameters (all NULL) unless the type is 0, above 13, or one no
    /// statement may run (6, 7, 9), and the output columns of types 1, 8 and 12.
    void Prepare(isc_tr_handle* transaction, const std::string& text, int dialect);
    /// The statement type the server reported (isc_info_sql_stmt_*); 0 before Prepare.
    int Type() const noexcept { return type_; }
    /// Whether the statement gives rows through a cursor: a select, also one for update, which
    /// the server reports as a type of its own.
    bool IsSelect() const noexcept;
    /// The shown output columns.
    const std::vector<TFieldDef>& Fields() const noexcept { return fields_; }

    /// Executes in `transaction`; an executed procedure's output values are received and dropped.
    void Execute(isc_tr_handle* transaction);
    /// Executes a select and opens its cursor, under a name of its own.
    void OpenCursor(isc_tr_handle* transaction);
    bool CursorOpen() const noexcept { return cursorOpen_; }
    /// One isc_dsql_fetch into Row(). A failure raises, and the cursor is dead from then on.
    TFetchResult Fetch();
    /// The row the last Fetch brought, laid out as the output description says.
    const XSQLDA& Row() const noexcept { return *out_.get(); }
    /// Closes an open cursor. Raises the server's failure, unless a fetch on this cursor has
    /// reported one already.
    void CloseCursor();

    /// Drops the handle now and raises the server's failure; the destructor then has nothing left
    /// to do.
    void Drop();

private:
    void Describe(TSqlDa& area, bool input);

    const TClientApi& api_; // the connection's; the library stays loaded to the end of the process
    // On its own block: the client library keeps the handle's address and clears the handle when
    // the attachment ends, so a handle it could not drop must outlive this statement. Value-
    // initialised: zero, or a null pointer where the handle is a pointer type (Win32).
    std::unique_ptr<isc_stmt_handle> handle_ = std::make_unique<isc_stmt_handle>();
    TSqlDa in_;
    TSqlDa out_;
    std::vector<TFieldDef> fields_;
    int type_ = 0;
    bool cursorOpen_ = false;
    bool fetchFailed_ = false;
};

} // namespace ibx
