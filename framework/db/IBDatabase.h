#pragma once
// The connection: one attachment to a database, with the parameters it attaches with.

#include "core/Component.h"

#include <ibase.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace ibx {

class TClientLibrary;
class TIBTransaction;
class TWorker;
struct TClientApi;

/// One connection to a database server. Constructing it loads the client library.
class TIBDatabase : public vcl::TComponent {
public:
    /// Loads the client library (or takes the one loaded). `owner` is where the worker hands its
    /// results back (its mailbox), and who ends the program when a signal reaches the library
    /// first; a connection used on one thread alone needs none.
    explicit TIBDatabase(vcl::TComponent* owner = nullptr);
    /// Ends the worker (after the jobs posted to it), then closes the connection; failures are
    /// ignored.
    ~TIBDatabase() override;

    /// The connection string, passed unchanged to the attach call.
    const std::string& DatabaseName() const noexcept { return databaseName_; }
    /// The same value is a no-op; another value while connected fails and changes nothing.
    void SetDatabaseName(const std::string& name);

    /// "name=value" lines ("user_name", "password") that make the database parameter buffer.
    const std::vector<std::string>& Params() const noexcept { return params_; }
    void SetParams(std::vector<std::string> params);

    /// Inert: the data module sets it off; no login dialog exists, nothing reads it.
    bool LoginPrompt = false;
    /// Inert: the data module sets it to 0; no idle disconnection exists, nothing reads it.
    int IdleTimer = 0;

    /// The client SQL dialect; lowered at connect time to the database's own when that is lower.
    int SQLDialect() const noexcept { return sqlDialect_; }
    void SetSQLDialect(int dialect) { sqlDialect_ = dialect; }
    /// The database's own dialect, as asked at connect time.
    int DBSQLDialect() const noexcept { return dbSqlDialect_; }

    bool Connected() const noexcept { return handle_ != 0; }
    /// true connects (idempotent), false closes.
    void SetConnected(bool value);
    void Open();
    /// Ends a registered active transaction by its default action, then detaches.
    void Close();

    /// Registers the transaction with this connection and the connection with the transaction.
    void SetDefaultTransaction(TIBTransaction* transaction);
    TIBTransaction* DefaultTransaction() const noexcept { return defaultTransaction_; }

    /// The attachment handle; 0 while not connected.
    isc_db_handle* Handle() noexcept { return &handle_; }
    /// The client library this connection calls, for what it makes (its transaction, statements).
    const std::shared_ptr<const TClientLibrary>& Library() const noexcept { return library_; }
    const TClientApi& Api() const noexcept;

    /// The thread that makes this connection's calls that can wait on the server, started on
    /// first use; the owner's thread posts to it.
    TWorker& Worker();
    /// Breaks off the call the connection waits in, from any thread (fb_cancel_operation): it
    /// fails with the server's "operation was cancelled". Nothing happens when nothing waits.
    void Interrupt() noexcept;
    /// The database parameter buffer of the last connect (for tests).
    const std::string& DPB() const noexcept { return dpb_; }

private:
    void Attach();
    void BuildDPB();

    std::string databaseName_;
    std::vector<std::string> params_;
    std::string dpb_;
    bool dpbStale_ = true;
    int sqlDialect_ = 3;
    int dbSqlDialect_ = 0;
    isc_db_handle handle_ = 0;
    /// The handle as another thread may read it, for Interrupt().
    std::atomic<isc_db_handle> published_{0};
    TIBTransaction* defaultTransaction_ = nullptr;
    std::shared_ptr<const TClientLibrary> library_;
    std::shared_ptr<void> signalShutdown_; ///< while held, a signal ends the program in order
    std::unique_ptr<TWorker> worker_;
};

} // namespace ibx
