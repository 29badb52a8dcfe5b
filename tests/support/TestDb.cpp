/*
 * Creates and drops scratch Firebird databases and inspects them through the C client API on a
 * connection of its own. Server and Dir read the environment and throw when a variable is unset or
 * empty. The ScratchDatabase constructor removes a leftover file, creates the database with a
 * CREATE DATABASE statement and detaches; Exec and Query each open a Session, a fresh attachment
 * with one transaction that is rolled back and detached when the Session goes. Query describes
 * every output column as a nullable VARCHAR(400) so values of any type come back as text. Client
 * errors become runtime_error carrying the server's message text.
 */
#include "TestDb.h"

#include <ibase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <stdexcept>
#include <unistd.h>

namespace testdb {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        throw std::runtime_error(
            std::string(name) +
            " is not set: run the tests through ctest, which starts the private server");
    return v;
}

std::string StatusText(const ISC_STATUS* status) {
    std::string text;
    char buf[1024];
    const ISC_STATUS* p = status;
    // fb_interpret advances p one message per call and returns 0 past the last; messages are
    // joined with " / ".
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!text.empty())
            text += " / ";
        text += buf;
    }
    return text;
}

void Check(ISC_STATUS rc, const ISC_STATUS* status, const std::string& what) {
    if (rc)
        throw std::runtime_error(what + ": " + StatusText(status));
}

// Each entry is tag, one length byte, value: user SYSDBA adds isc_dpb_user_name, 6, "SYSDBA".
std::string Dpb(const std::string& lcCtype = "") {
    std::string dpb(1, isc_dpb_version1);
    auto add = [&](char tag, const std::string& v) {
        dpb += tag;
        dpb += static_cast<char>(v.size());
        dpb += v;
    };
    add(isc_dpb_user_name, kUser);
    add(isc_dpb_password, kPassword);
    if (!lcCtype.empty())
        add(isc_dpb_lc_ctype, lcCtype);
    return dpb;
}

// One attachment and one transaction for the lifetime of a check.
struct Session {
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    ISC_STATUS_ARRAY status{};

    Session(const std::string& conn, const std::string& lcCtype) {
        const std::string dpb = Dpb(lcCtype);
        Check(isc_attach_database(status, static_cast<short>(conn.size()), conn.c_str(), &db,
                                  static_cast<short>(dpb.size()), dpb.data()),
              status, "attach " + conn);
        // Read-committed record version with nowait: a lock conflict with the program's
        // transaction fails at once instead of waiting.
        static char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                             isc_tpb_rec_version, isc_tpb_nowait};
        Check(isc_start_transaction(status, &tr, 1, &db, sizeof tpb, tpb), status, "start");
    }
    ~Session() {
        if (tr)
            isc_rollback_transaction(status, &tr);
        if (db)
            isc_detach_database(status, &db);
    }
    // Commit retaining keeps tr open for the next statement, so the destructor's rollback only
    // undoes work after the last commit.
    void Commit() { Check(isc_commit_retaining(status, &tr), status, "commit"); }
};

} // namespace

std::string ToWin1254(const std::string& utf8) {
    iconv_t cd = iconv_open("WINDOWS-1254", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no converter to WINDOWS-1254");
    // Windows-1254 is one byte per character and UTF-8 at least one, so the input size suffices;
    // "ş" takes 2 bytes in, 1 out, and the resize below trims the unused byte.
    std::string out(utf8.size(), '\0'); // never longer than the UTF-8
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    char* dst = out.data();
    const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    // Also reached on malformed UTF-8 input.
    if (rc == std::size_t(-1))
        throw std::runtime_error("not in WINDOWS-1254: " + utf8);
    out.resize(out.size() - outLeft);
    return out;
}

std::string Server() {
    return Env("TAVOLIX_FB_SERVER");
}
std::string Dir() {
    return Env("TAVOLIX_TEST_DIR");
}

ScratchDatabase::ScratchDatabase(const std::string& name, Via via, int dialect,
                                 const std::string& charset)
    : path_(Dir() + "/" + name + "-" + std::to_string(::getpid()) + ".fdb"), via_(via) {
    ::unlink(path_.c_str());
    std::string sql = "create database '" + ConnectionString() + "' user '" + kUser +
                      "' password '" + kPassword + "'";
    if (!charset.empty())
        sql += " default character set " + charset;
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    // A database created in dialect 1 is a dialect-1 database.
    Check(isc_dsql_execute_immediate(status, &db, &tr, 0, sql.c_str(),
                                     static_cast<unsigned short>(dialect), nullptr),
          status, "create database " + path_);
    // The zero handle is filled by the create statement, which leaves the new database attached.
    isc_detach_database(status, &db);
}

ScratchDatabase::~ScratchDatabase() {
    // Must not throw: any failure, Server() throwing included, is swallowed; if the drop fails the
    // code detaches, and the unlink below removes the file anyway.
    try {
        const std::string conn = ConnectionString();
        const std::string dpb = Dpb();
        ISC_STATUS_ARRAY status{};
        isc_db_handle db = 0;
        if (isc_attach_database(status, static_cast<short>(conn.size()), conn.c_str(), &db,
                                static_cast<short>(dpb.size()), dpb.data()) == 0) {
            if (isc_drop_database(status, &db) != 0)
                isc_detach_database(status, &db);
        }
    } catch (...) {
    }
    ::unlink(path_.c_str());
}

std::string ScratchDatabase::ConnectionString() const {
    // Via::Embedded gives the plain path, opened without a server.
    return via_ == Via::Server ? Server() + ":" + path_ : path_;
}

void ScratchDatabase::Exec(const std::vector<std::string>& statements,
                           const std::string& lcCtype) const {
    Session s(ConnectionString(), lcCtype);
    for (const std::string& sql : statements) {
        // SQL dialect 3 is used for every statement, whatever dialect the database was created in.
        Check(isc_dsql_execute_immediate(s.status, &s.db, &s.tr, 0, sql.c_str(), 3, nullptr),
              s.status, sql);
        // Committing each statement makes DDL visible to the statements after it.
        s.Commit();
    }
}

std::vector<std::vector<std::optional<std::string>>>
ScratchDatabase::Query(const std::string& select, const std::string& lcCtype) const {
    Session s(ConnectionString(), lcCtype);
    isc_stmt_handle stmt = 0;
    Check(isc_dsql_allocate_statement(s.status, &s.db, &stmt), s.status, "alloc");
    // Room for 64 columns; prepare writes the real count to sqld, and a larger count is rejected
    // below.
    std::vector<char> daBuf(XSQLDA_LENGTH(64));
    auto* da = reinterpret_cast<XSQLDA*>(daBuf.data());
    da->version = SQLDA_VERSION1;
    da->sqln = 64;
    Check(isc_dsql_prepare(s.status, &s.tr, &stmt, 0, select.c_str(), 3, da), s.status, select);
    if (da->sqld > da->sqln)
        throw std::runtime_error("too many columns for the test helper");
    // Every column is cast to text by the server would be simpler, but the helper must accept any
    // select; so describe each column as VARCHAR(400) and let the server convert.
    std::vector<std::vector<char>> data(da->sqld);
    std::vector<short> ind(da->sqld);
    for (int i = 0; i < da->sqld; ++i) {
        XSQLVAR& v = da->sqlvar[i];
        // Text keeps the character set it was described with, so its bytes arrive in the
        // declared one.
        if ((v.sqltype & ~1) != SQL_TEXT && (v.sqltype & ~1) != SQL_VARYING)
            v.sqlsubtype = 0;
        // The +1 marks the column nullable, so the server fills the indicator.
        v.sqltype = SQL_VARYING + 1;
        v.sqllen = 400;
        v.sqlscale = 0;
        // 402 bytes: a two-byte length prefix and up to 400 bytes of text.
        data[i].resize(402);
        v.sqldata = data[i].data();
        v.sqlind = &ind[i];
    }
    Check(isc_dsql_execute(s.status, &s.tr, &stmt, 3, nullptr), s.status, "execute " + select);
    std::vector<std::vector<std::optional<std::string>>> rows;
    ISC_STATUS rc;
    while ((rc = isc_dsql_fetch(s.status, &stmt, 3, da)) == 0) {
        auto& row = rows.emplace_back();
        for (int i = 0; i < da->sqld; ++i) {
            // A negative indicator means NULL.
            if (ind[i] < 0) {
                row.emplace_back(std::nullopt);
            } else {
                unsigned short len;
                // memcpy reads the prefix without assuming the buffer is aligned for a short.
                std::memcpy(&len, data[i].data(), 2);
                row.emplace_back(std::string(data[i].data() + 2, len));
            }
        }
    }
    // 100 is the end of the result set; any other non-zero code is an error.
    if (rc != 100)
        Check(rc, s.status, "fetch " + select);
    isc_dsql_free_statement(s.status, &stmt, DSQL_drop);
    return rows;
}

long long ScratchDatabase::Scalar(const std::string& select) const {
    auto rows = Query(select);
    // Throws on no rows, no columns or NULL; stoll turns "42" into 42 and throws on non-numeric
    // text.
    if (rows.empty() || rows[0].empty() || !rows[0][0])
        throw std::runtime_error("no value from " + select);
    return std::stoll(*rows[0][0]);
}

} // namespace testdb
