#include "Statement.h"

#include "ClientLibrary.h"
#include "IBErrors.h"

#include <atomic>
#include <mutex>
#include <new>
#include <optional>

namespace ibx {
namespace {

constexpr ISC_STATUS kEndOfResult = 100; // what isc_dsql_fetch returns after the last row

// Handles the client library failed to drop; it may still write to them, so they live on.
void KeepForTheClientLibrary(std::unique_ptr<isc_stmt_handle> handle) noexcept {
    // Each connection's worker may come here.
    static std::mutex mutex;
    static auto* kept = new std::vector<std::unique_ptr<isc_stmt_handle>>();
    try {
        const std::lock_guard lock(mutex);
        kept->push_back(std::move(handle));
    } catch (const std::bad_alloc&) {
        (void)handle.release();
    }
}

std::string NextCursorName() {
    static std::atomic<unsigned> counter{0};
    return "TAVOLIX_CURSOR_" + std::to_string(++counter);
}

bool IsDescribed(int type) {
    switch (type) {
    case isc_info_sql_stmt_get_segment:
    case isc_info_sql_stmt_put_segment:
    case isc_info_sql_stmt_start_trans:
        return false; // refused by the query before anything runs
    default:
        return type > 0 && type <= isc_info_sql_stmt_set_generator;
    }
}

bool HasOutput(int type) {
    return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_exec_procedure ||
           type == isc_info_sql_stmt_select_for_upd;
}

} // namespace

bool TStatement::IsSelect() const noexcept {
    return type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd;
}

TStatement::TStatement(const TClientApi& api, isc_db_handle* database) : api_(api) {
    ISC_STATUS_ARRAY status{};
    Check(api_, api_.isc_dsql_alloc_statement2(status, database, handle_.get()), status);
}

TStatement::~TStatement() {
    if (!handle_ || !*handle_)
        return;
    ISC_STATUS_ARRAY status{};
    if (api_.isc_dsql_free_statement(status, handle_.get(), DSQL_drop) != 0)
        KeepForTheClientLibrary(std::move(handle_));
}

void TStatement::Drop() {
    if (!handle_ || !*handle_)
        return;
    ISC_STATUS_ARRAY status{};
    if (api_.isc_dsql_free_statement(status, handle_.get(), DSQL_drop) != 0) {
        KeepForTheClientLibrary(std::move(handle_));
        RaiseStatus(api_, status);
    }
}

void TStatement::Prepare(isc_tr_handle* transaction, const std::string& text, int dialect) {
    ISC_STATUS_ARRAY status{};
    Check(api_,
          api_.isc_dsql_prepare(status, transaction, handle_.get(), 0, text.c_str(),
                                static_cast<unsigned short>(dialect), nullptr),
          status);

    const char item = isc_info_sql_stmt_type;
    char info[16] = {};
    Check(api_, api_.isc_dsql_sql_info(status, handle_.get(), 1, &item, sizeof info, info), status);
    const short length = info[0] == isc_info_sql_stmt_type
                             ? static_cast<short>(api_.isc_vax_integer(info + 1, 2))
                             : 0;
    if (length < 1 || length > 4)
        throw EIBClientError("Cannot determine the statement type");
    type_ = static_cast<int>(api_.isc_vax_integer(info + 3, length));

    if (!IsDescribed(type_))
        return;
    Describe(in_, true);
    if (!HasOutput(type_))
        return;
    Describe(out_, false);
    for (short i = 0; i < out_.Count(); ++i)
        if (std::optional<TFieldDef> field = DescribeField(out_.get()->sqlvar[i], i))
            fields_.push_back(std::move(*field));
}

// Asked with room for one column first, and again with room for all when there are more.
void TStatement::Describe(TSqlDa& area, bool input) {
    auto describe = [&] {
        ISC_STATUS_ARRAY status{};
        const ISC_STATUS result =
            input ? api_.isc_dsql_describe_bind(status, handle_.get(), SQLDA_VERSION1, area.get())
                  : api_.isc_dsql_describe(status, handle_.get(), SQLDA_VERSION1, area.get());
        Check(api_, result, status);
    };
    area.Reset(1);
    describe();
    if (area.get()->sqld > area.get()->sqln) {
        area.Reset(area.get()->sqld);
        describe();
    }
    area.AllocateBuffers(input);
}

void TStatement::Execute(isc_tr_handle* transaction) {
    ISC_STATUS_ARRAY status{};
    if (type_ == isc_info_sql_stmt_exec_procedure)
        Check(api_,
              api_.isc_dsql_execute2(status, transaction, handle_.get(), SQLDA_VERSION1,
                                     in_.OrNull(), out_.OrNull()),
              status);
    else
        // A typed commit or rollback clears the transaction's handle here, which makes it
        // inactive; the next run then starts a fresh one.
        Check(
            api_,
            api_.isc_dsql_execute(status, transaction, handle_.get(), SQLDA_VERSION1, in_.OrNull()),
            status);
}

void TStatement::OpenCursor(isc_tr_handle* transaction) {
    ISC_STATUS_ARRAY status{};
    Check(api_,
          api_.isc_dsql_execute2(status, transaction, handle_.get(), SQLDA_VERSION1, in_.OrNull(),
                                 nullptr),
          status);
    cursorOpen_ = true;
    fetchFailed_ = false;
    const std::string name = NextCursorName();
    Check(api_, api_.isc_dsql_set_cursor_name(status, handle_.get(), name.c_str(), 0), status);
}

TFetchResult TStatement::Fetch() {
    ISC_STATUS_ARRAY status{};
    const ISC_STATUS result =
        api_.isc_dsql_fetch(status, handle_.get(), SQLDA_VERSION1, out_.get());
    if (result == kEndOfResult)
        return TFetchResult::End;
    if (result != 0) {
        fetchFailed_ = true;
        RaiseStatus(api_, status);
    }
    return TFetchResult::Row;
}

void TStatement::CloseCursor() {
    if (!cursorOpen_)
        return;
    cursorOpen_ = false;
    ISC_STATUS_ARRAY status{};
    if (api_.isc_dsql_free_statement(status, handle_.get(), DSQL_close) != 0 && !fetchFailed_)
        RaiseStatus(api_, status);
}

} // namespace ibx
