#include "u_dm.h"

Tdm* dm = nullptr;

Tdm::Tdm(vcl::TComponent* /*owner*/) {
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
