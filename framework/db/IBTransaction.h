#pragma once
// The transaction every statement runs in.

#include <ibase.h>

#include <memory>
#include <string>
#include <vector>

namespace ibx {

class TClientLibrary;
class TIBDatabase;

enum class TTransactionAction { TARollback, TACommit, TARollbackRetaining, TACommitRetaining };
enum class TAutoStopAction { saNone, saRollback, saCommit, saRollbackRetaining, saCommitRetaining };

class TIBTransaction {
public:
    TIBTransaction() = default;
    TIBTransaction(const TIBTransaction&) = delete;
    TIBTransaction& operator=(const TIBTransaction&) = delete;
    /// Ends an active transaction by DefaultAction (commit, rolling back when that fails);
    /// raises nothing.
    ~TIBTransaction();

    /// Lines such as "read_committed", "rec_version", "nowait" that make the parameter buffer.
    const std::vector<std::string>& Params() const noexcept { return params_; }
    void SetParams(std::vector<std::string> params);

    TTransactionAction DefaultAction = TTransactionAction::TACommit;
    /// Inert: the data module sets saNone; nothing reads it.
    TAutoStopAction AutoStopAction = TAutoStopAction::saNone;

    /// The connection this transaction is registered with (set by its DefaultTransaction).
    TIBDatabase* DefaultDatabase() const noexcept { return database_; }

    bool Active() const noexcept { return handle_ != 0; }
    /// true starts (idempotent), false ends by rolling back.
    void SetActive(bool value);
    void StartTransaction();
    void Commit();
    void Rollback();
    void CommitRetaining();

    /// Marks the work done so far in the transaction (SAVEPOINT `name`; a mark of the same name
    /// before is replaced), so that RollbackToSavepoint can undo what comes after it.
    void Savepoint(const std::string& name);
    /// Undoes the work done since the savepoint `name` and keeps what came before it.
    void RollbackToSavepoint(const std::string& name);

    /// Ends an active transaction by DefaultAction without raising; used at end of life and
    /// when the connection closes. When a commit fails and the work is rolled back instead,
    /// returns the client library's text, so the user can learn of the lost work; else "".
    std::string EndByDefaultAction() noexcept;

    /// The transaction handle; 0 while not active. A statement such as a typed commit may
    /// clear it through this pointer, which makes the transaction inactive.
    isc_tr_handle* Handle() noexcept { return &handle_; }
    /// The transaction parameter buffer of the last start (for tests).
    const std::string& TPB() const noexcept { return tpb_; }

private:
    friend class TIBDatabase;
    void BuildTPB();
    void ExecuteImmediate(const std::string& sql);

    std::vector<std::string> params_;
    std::string tpb_;
    bool tpbStale_ = true;
    isc_tr_handle handle_ = 0;
    TIBDatabase* database_ = nullptr;
    /// The library the transaction was started through: it may end after its connection went.
    std::shared_ptr<const TClientLibrary> library_;
};

} // namespace ibx
