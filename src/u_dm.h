#pragma once
// The data module: the program's one connection, transaction, query and data source, and the two
// things the window asks of them: the start-up connection and a run of the editor's statement.
// Every call that can wait on the server is made on the connection's worker; the answer comes
// back on the window's thread.

#include "core/Component.h"
#include "db/DataSource.h"
#include "db/IBDatabase.h"
#include "db/IBQuery.h"
#include "db/IBTransaction.h"
#include "db/Worker.h"

#include <exception>
#include <functional>
#include <string>

class Tdm : public vcl::TDataModule {
public:
    /// Told, on the owner's thread, that the work asked for has ended: with its failure, or null.
    using TDone = std::function<void(std::exception_ptr failure)>;

    explicit Tdm(vcl::TComponent* owner);
    /// Stops what still runs, then ends on the worker: the query released, the transaction ended
    /// by its default action (the final commit, whose refusal the owner reports) and the
    /// connection closed. A query that cannot be released (the server gone) is raised.
    void BeforeDestruction() override;

    /// The program's start: connects to `databaseName` and starts the transaction.
    void Connect(std::string databaseName, TDone done);
    /// The run button: closes the query, makes `text` its statement, then opens it, or with
    /// `execute` executes it and commits (retaining the transaction; after a typed COMMIT or
    /// ROLLBACK a new one starts). Refuses, returning false, while other work runs.
    bool Run(std::string text, bool execute, TDone done);
    /// The connection's worker: busy while work runs; its Stop() stops the work.
    ibx::TWorker& Worker() { return IBDatabase.Worker(); }

    // Declared in creation order, so they are released in reverse: DataSource1 first.
    ibx::TIBDatabase IBDatabase;
    ibx::TIBTransaction IBTransaction;
    ibx::TIBQuery qry;
    ibx::TDataSource DataSource1;

private:
    void Post(std::function<void()> work, TDone done);
    void RunHere(const std::string& text, bool execute);
    void UndoRefusedCommit(bool marked);
};

extern Tdm* dm;
