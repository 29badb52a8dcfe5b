#include "u_dm.h"

#include "db/IBErrors.h"

#include <chrono>

Tdm* dm = nullptr;

namespace {

// Taken before each statement while earlier work may be pending, so that a commit the server
// refuses can undo the statement's work alone.
const std::string kRunMark = "TAVOLIX_RUN";
const char* const kAllUndone = "Commit edilmemiş bütün işler geri alındı.";

} // namespace

Tdm::Tdm(vcl::TComponent* owner) : vcl::TDataModule(owner), IBDatabase(this) {
    // The program's text is UTF-8 on every system. Declaring it makes the server convert between
    // it and each column's character set both ways, and refuse a character a column cannot hold;
    // without it the server would store the UTF-8 bytes unconverted into, say, a WIN1254 column.
    IBDatabase.SetParams({"user_name=SYSDBA", "password=quibolant", "lc_ctype=UTF8"});
    IBDatabase.LoginPrompt = false;
    IBDatabase.SetDefaultTransaction(&IBTransaction);
    IBDatabase.IdleTimer = 0;
    IBDatabase.SetSQLDialect(3);

    IBTransaction.SetParams({"read_committed", "rec_version", "nowait"});
    IBTransaction.AutoStopAction = ibx::TAutoStopAction::saNone;

    qry.Database = &IBDatabase;
    qry.Transaction = &IBTransaction;
    qry.BufferChunks = 1000;
    qry.CachedUpdates = false;

    DataSource1.SetDataSet(&qry);
}

void Tdm::BeforeDestruction() {
    ibx::TWorker& worker = Worker();
    worker.Stop();
    std::exception_ptr unreleased;
    std::string finalCommit;
    worker.Post([&] {
        try {
            qry.Release();
        } catch (...) {
            unreleased = std::current_exception();
            return;
        }
        finalCommit = IBTransaction.EndByDefaultAction();
        IBDatabase.Close();
    });
    // No window is left to answer; the stopped work is interrupted again until it has ended.
    while (!worker.WaitIdleFor(std::chrono::milliseconds(100)))
        worker.Nudge();
    if (!finalCommit.empty())
        HandleException(vcl::Exception(finalCommit));
    if (unreleased)
        std::rethrow_exception(unreleased);
}

void Tdm::Post(std::function<void()> work, TDone done) {
    ibx::TWorker& worker = Worker();
    worker.Post([&worker, work = std::move(work), done = std::move(done)] {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        worker.ToOwner([done, failure] {
            if (done)
                done(failure);
        });
    });
}

void Tdm::Connect(std::string databaseName, TDone done) {
    Post(
        [this, name = std::move(databaseName)] {
            IBDatabase.SetDatabaseName("");
            IBDatabase.SetDatabaseName(name);
            IBDatabase.SetConnected(true);
            IBTransaction.SetActive(true);
        },
        std::move(done));
}

bool Tdm::Run(std::string text, bool execute, TDone done) {
    if (Worker().Busy())
        return false;
    Post([this, text = std::move(text), execute] { RunHere(text, execute); }, std::move(done));
    return true;
}

void Tdm::RunHere(const std::string& text, bool execute) {
    qry.Close();
    qry.SetSQLText(text);
    const bool marked = IBTransaction.Active() && !text.empty();
    if (marked)
        IBTransaction.Savepoint(kRunMark);
    bool committing = false;
    try {
        if (!execute) {
            qry.Open();
            return;
        }
        qry.ExecSQL();
        // Stopped after the statement ran: its work stays pending, uncommitted.
        if (Worker().StopRequested())
            ibx::RaiseCancelled(IBDatabase.Api());
        committing = true;
        // A typed COMMIT or ROLLBACK has ended the transaction itself and done what it said:
        // nothing is left to commit, and the next run gets a fresh transaction.
        if (IBTransaction.Active())
            IBTransaction.CommitRetaining();
        else
            IBTransaction.StartTransaction();
    } catch (...) {
        const bool refusedCommit = committing || qry.StatementType() == isc_info_sql_stmt_commit;
        if (refusedCommit && IBTransaction.Active())
            UndoRefusedCommit(marked);
        throw;
    }
}

// A refused commit leaves the work that made it fail pending, and every later commit would fail
// the same way. Undone back to the mark before this statement, the work pending before it is
// committed; where that fails too (or there is no mark), everything uncommitted is undone, and the
// failure says so.
void Tdm::UndoRefusedCommit(bool marked) {
    if (marked) {
        try {
            IBTransaction.RollbackToSavepoint(kRunMark);
            IBTransaction.CommitRetaining();
            return;
        } catch (...) {
        }
    }
    try {
        IBTransaction.Rollback();
    } catch (...) {
        // The connection is gone: nothing is pending any more either.
    }
    if (!marked)
        return; // the transaction held this statement's work alone
    try {
        throw;
    } catch (const vcl::Exception& e) {
        throw vcl::EDatabaseError(e.Message() + "\r\n\r\n" + kAllUndone);
    }
}
