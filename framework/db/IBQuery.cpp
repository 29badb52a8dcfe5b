#include "IBQuery.h"

#include "DataSource.h"
#include "IBDatabase.h"
#include "IBErrors.h"
#include "IBTransaction.h"
#include "Statement.h"
#include "core/Text.h"

#include <algorithm>
#include <limits>
#include <new>

namespace ibx {
namespace {

[[noreturn]] void Raise(const char* text) {
    throw EIBClientError(text);
}

bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' '; });
}

// Statements that no statement handle may run.
bool IsRefused(int type) {
    return type == isc_info_sql_stmt_get_segment || type == isc_info_sql_stmt_put_segment ||
           type == isc_info_sql_stmt_start_trans;
}

// Each column becomes a field component named after it, so two names alike but for the case of
// any letter cannot both exist.
void CheckFieldNames(const std::vector<TFieldDef>& fields) {
    std::vector<const std::string*> seen;
    for (const TFieldDef& field : fields) {
        if (field.Name.empty())
            continue;
        for (const std::string* earlier : seen)
            if (vcl::SameTextIgnoringCase(*earlier, field.Name))
                throw vcl::EComponentError("A component named " + field.Name + " already exists");
        seen.push_back(&field.Name);
    }
}

// Every line followed by CR LF, whichever break ended it.
std::string WithCrLfLines(const std::string& text) {
    std::string lines;
    lines.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            lines += text[i];
            continue;
        }
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lines += "\r\n";
    }
    if (!text.empty() && text.back() != '\r' && text.back() != '\n')
        lines += "\r\n";
    return lines;
}

} // namespace

TIBQuery::TIBQuery() = default;

TIBQuery::~TIBQuery() {
    try {
        Release();
    } catch (...) {
        // The owner calls Release() first when it wants to hear of this.
    }
    if (dataSource_)
        dataSource_->DataSetDestroyed(this);
}

void TIBQuery::Release() {
    std::exception_ptr first;
    try {
        Close();
    } catch (...) {
        first = std::current_exception();
    }
    try {
        DropStatement();
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    if (first)
        std::rethrow_exception(first);
}

void TIBQuery::SetSQLText(const std::string& text) {
    Close();
    DropStatement();
    type_ = 0;
    sqlText_ = WithCrLfLines(text);
    // Scanned once here; a marker fault is raised when the text is prepared.
    scanned_ = {sqlText_, {}};
    scanFailure_ = nullptr;
    if (!ParamCheck)
        return;
    try {
        scanned_ = ScanParameterMarkers(scanned_.Text);
    } catch (const EIBClientError&) {
        scanFailure_ = std::current_exception();
    }
}

const std::vector<TFieldDef>& TIBQuery::Fields() const noexcept {
    static const std::vector<TFieldDef> none;
    return HasResult() ? statement_->Fields() : none;
}

void TIBQuery::EnsureConnected() {
    if (!Database)
        Raise("Database not assigned");
    if (!Transaction)
        Raise("Transaction not assigned");
    if (!Database->Connected())
        Database->Open();
    if (!Transaction->Active())
        Transaction->StartTransaction();
}

void TIBQuery::Prepare() {
    if (IsBlank(sqlText_))
        Raise("Empty SQL Statement");
    // The text goes to the server zero-terminated; a NUL inside would silently cut it short.
    if (sqlText_.find('\0') != std::string::npos)
        Raise("The statement text contains a NUL character");
    if (scanFailure_)
        std::rethrow_exception(scanFailure_);

    DropStatement();
    type_ = 0;
    // Held here until it is accepted: a failure below drops it with the unwinding.
    auto statement = std::make_unique<TStatement>(Database->Api(), Database->Handle());
    statement->Prepare(Transaction->Handle(), scanned_.Text, Database->SQLDialect());
    if (IsRefused(statement->Type()))
        Raise("Not permitted");
    CheckFieldNames(statement->Fields());
    type_ = statement->Type();
    statement_ = std::move(statement);
}

void TIBQuery::DropStatement() {
    // Forgotten even when the server cannot be told: it is never used again.
    if (std::unique_ptr<TStatement> statement = std::move(statement_))
        statement->Drop();
}

void TIBQuery::Open() {
    if (Active())
        return;
    EnsureConnected();
    if (sqlText_.empty())
        Raise("Empty SQL Statement");
    Prepare();
    try {
        if (statement_->IsSelect()) {
            statement_->OpenCursor(Transaction->Handle());
            eof_ = false;
            ++resultNumber_;
            SetState(State::OpenWithResult);
        } else {
            statement_->Execute(Transaction->Handle());
            SetState(State::OpenWithoutResult);
        }
    } catch (...) {
        Discard();
        throw;
    }
}

void TIBQuery::ExecSQL() {
    if (sqlText_.empty())
        Raise("Empty SQL Statement");
    Close();
    EnsureConnected();
    Prepare();
    try {
        if (statement_->IsSelect())
            Raise("use Open for a Select Statement");
        statement_->Execute(Transaction->Handle());
    } catch (...) {
        Discard();
        throw;
    }
}

void TIBQuery::Close() {
    if (!Active())
        return;
    eof_ = true;
    SetState(State::Closed);
    if (statement_)
        statement_->CloseCursor();
}

void TIBQuery::Discard() noexcept {
    statement_.reset(); // its destructor drops the handle; the failure at hand is the one to report
    eof_ = true;
    try {
        SetState(State::Closed);
    } catch (...) {
    }
}

void TIBQuery::SetState(State state) {
    if (state == state_)
        return;
    state_ = state;
    if (dataSource_)
        dataSource_->QueryChanged();
}

std::size_t TIBQuery::FetchInto(TRowCache& rows, std::size_t count) {
    if (!HasResult() || eof_)
        return 0;
    std::size_t fetched = 0;
    try {
        while (fetched < count) {
            ++fetchCalls_;
            if (statement_->Fetch() == TFetchResult::End) {
                eof_ = true;
                break;
            }
            rows.AppendRow(statement_->Row());
            ++fetched;
        }
    } catch (const std::bad_alloc&) {
        eof_ = true;
        throw vcl::Exception("Out of memory: the result's rows fetched so far stay shown");
    } catch (...) {
        eof_ = true; // a dead cursor is not asked again
        throw;
    }
    return fetched;
}

} // namespace ibx
