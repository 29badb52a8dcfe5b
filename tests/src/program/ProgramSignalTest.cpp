// The running program, in a child process, ended by a signal as a log-off or shutdown ends it:
// the loop ends, the window goes, then the data module commits the pending work once, and the
// process exits with code 0; a refused final commit is rolled back and reported; a signal while
// a database call is stalled on the network ends the program once that call returns.

#include "ProbeProgram.h"
#include "Proxy.h"
#include "TestDb.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testdb::Unique;
using testdb::Via;

using testdb::Proxy;

int ServerPort() {
    const std::string server = testdb::Server();
    return std::stoi(server.substr(server.rfind('/') + 1));
}

/// The program in a folder of its own, driven by the probe's "signal" mode.
class Program : public testdb::ProbeProgram {
public:
    Program(const std::string& name, const std::string& connection, const QStringList& args)
        : Program(name, connection, QStringLiteral("signal"), args) {}
    Program(const std::string& name, const std::string& connection, const QString& mode,
            const QStringList& args)
        : ProbeProgram(TAVOLIX_PROBE, Unique("tavolix_signals_" + name), connection, mode, args) {}
};

const std::vector<std::string> kSchema = {
    "create table t (id integer not null primary key, qty integer)", "insert into t values (1, 10)",
    "create table big (id integer not null, name varchar(1000))",
    "execute block as declare i integer = 0; begin while (i < 5000) do begin "
    "insert into big values (:i, rpad('row', 1000, '.')); i = i + 1; end end",
    "create table marker (att bigint)", "create table commits (att bigint)",
    "create exception e_refused 'commit refused by the marker'",
    // Every commit of every attachment is logged, so a second commit of the program's would show.
    "create trigger log_commit on transaction commit as begin "
    "insert into commits values (current_connection); end",
    "create trigger refuse_commit on transaction commit as begin "
    "if (exists(select 1 from marker where att = current_connection)) "
    "then exception e_refused; end"};

const char* const kPending = "update t set qty = 5 where id = 1";

/// What the second connection reads after the program has gone.
void ExpectAfterwards(const testdb::ScratchDatabase& db, const Program& program,
                      const std::string& connection, long long qty, long long commits) {
    EXPECT_EQ(db.Scalar("select qty from t where id = 1"), qty);
    EXPECT_EQ(db.Scalar("select count(*) from commits where att = " + connection), commits);
    EXPECT_EQ(db.Scalar("select count(*) from mon$attachments where mon$remote_pid = " +
                        std::to_string(program.Pid()) + " or mon$attachment_id = " + connection),
              0);
}

/// The orderly end: the loop, then the window, then the exit code 0.
void ExpectOrderlyEnd(Program& program) {
    ASSERT_TRUE(program.Finish()) << program.Transcript();
    EXPECT_FALSE(program.Crashed()) << program.Transcript();
    EXPECT_EQ(program.ExitCode(), 0) << program.Transcript();
    const qsizetype loop = program.IndexOf(QStringLiteral("LOOP ENDED"));
    const qsizetype window = program.IndexOf(QStringLiteral("WINDOW DESTROYED"));
    const qsizetype exit = program.IndexOf(QStringLiteral("EXIT 0"));
    EXPECT_GE(loop, 0) << program.Transcript();
    EXPECT_GT(window, loop) << program.Transcript();
    EXPECT_GT(exit, window) << program.Transcript();
    EXPECT_EQ(program.Lines().count(QStringLiteral("LOOP ENDED")), 1) << program.Transcript();
}

struct SignalCase {
    const char* name;
    std::vector<int> sent; ///< one right after the other
    bool refuseCommit;
    long long qtyAfter;
    long long programCommits;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

const SignalCase kCases[] = {
    {"Sigterm", {SIGTERM}, false, 5, 1},
    {"Sigint", {SIGINT}, false, 5, 1},
    {"Sighup", {SIGHUP}, false, 5, 1},
    {"TwoSigterms", {SIGTERM, SIGTERM}, false, 5, 1},
    {"MixedSignals", {SIGTERM, SIGINT, SIGHUP}, false, 5, 1},
    {"SigtermWithTheFinalCommitRefused", {SIGTERM}, true, 10, 0},
};

class EndedBySignal : public testing::TestWithParam<SignalCase> {};

TEST_P(EndedBySignal, CommitsThePendingWorkOnceAndExitsWithZero) {
    const SignalCase& c = GetParam();
    testdb::ScratchDatabase db(Unique(std::string("signals_") + c.name), Via::Server);
    db.Exec(kSchema);
    Program program(c.name, db.ConnectionString(), {QString::fromUtf8(kPending)});
    const auto connection = program.WaitFor(QStringLiteral("CONNECTION "));
    ASSERT_TRUE(connection) << program.Transcript();
    ASSERT_TRUE(program.WaitFor(QStringLiteral("READY"))) << program.Transcript();
    // Pending: another user does not see the update yet.
    EXPECT_EQ(db.Scalar("select qty from t where id = 1"), 10);
    if (c.refuseCommit)
        db.Exec("insert into marker values (" + connection->toStdString() + ")");

    for (int sig : c.sent)
        program.Send(sig);

    ExpectOrderlyEnd(program);
    const QStringList boxes = program.Boxes();
    if (c.refuseCommit) {
        // The end-of-life report: after the window, before the exit; the user is told.
        ASSERT_EQ(boxes.size(), 1) << program.Transcript();
        EXPECT_TRUE(boxes[0].contains(QLatin1String("caption=[Prg_tavolix]")))
            << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QLatin1String("commit refused by the marker")))
            << boxes[0].toStdString();
        EXPECT_GT(program.IndexOf(boxes[0]), program.IndexOf(QStringLiteral("WINDOW DESTROYED")));
    } else {
        EXPECT_TRUE(boxes.isEmpty()) << program.Transcript();
    }
    ExpectAfterwards(db, program, connection->toStdString(), c.qtyAfter, c.programCommits);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// How long the end may take, from the signal or the close to the exit.
#ifdef TAVOLIX_SANITIZED
constexpr qint64 kEndWithinMs = 6000; // the sanitizers slow the process's own end down
#else
constexpr qint64 kEndWithinMs = 2000;
#endif

const char* const kEndless =
    "select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d";

struct BusyEndCase {
    const char* name;
    int sent; ///< the signal, or 0 to close the window
};

void PrintTo(const BusyEndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndedDuringWork : public testing::TestWithParam<BusyEndCase> {};

// A statement that would run for hours: the end stops it, commits the work pending before it and
// ends as an idle program ends, at once.
TEST_P(EndedDuringWork, StopsTheStatementCommitsAndEndsAtOnce) {
    const BusyEndCase& c = GetParam();
    testdb::ScratchDatabase db(Unique(std::string("signals_busy_") + c.name), Via::Server);
    db.Exec(kSchema);
    Program program(std::string("busy_") + c.name, db.ConnectionString(), QStringLiteral("busy"),
                    {QString::fromUtf8(kPending), QString::fromUtf8(kEndless)});
    const auto connection = program.WaitFor(QStringLiteral("CONNECTION "));
    ASSERT_TRUE(connection) << program.Transcript();
    ASSERT_TRUE(program.WaitFor(QStringLiteral("BUSY"))) << program.Transcript();

    QElapsedTimer ending;
    ending.start();
    if (c.sent)
        program.Send(c.sent);
    else
        program.Go();
    ExpectOrderlyEnd(program);
    EXPECT_LT(ending.elapsed(), kEndWithinMs) << program.Transcript();
    EXPECT_TRUE(program.Boxes().isEmpty()) << program.Transcript();
    ExpectAfterwards(db, program, connection->toStdString(), 5, 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndedDuringWork,
                         testing::Values(BusyEndCase{"Sigterm", SIGTERM},
                                         BusyEndCase{"Sigint", SIGINT},
                                         BusyEndCase{"Sighup", SIGHUP}, BusyEndCase{"Close", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Signals at random moments of the program's life: idle, right after a run was asked for, during
// a statement, during a fetch. Each time the program ends within the time, with exit code 0 and
// the work pending before committed once. A quarter of the hundred signals per moment.
enum class Moment { Idle, RightAfterARun, DuringAStatement, DuringAFetch };

void PrintTo(Moment m, std::ostream* os) {
    const char* names[] = {"Idle", "RightAfterARun", "DuringAStatement", "DuringAFetch"};
    *os << names[int(m)];
}

#ifdef TAVOLIX_SANITIZED
constexpr int kSignalsPerMoment = 6;
#else
constexpr int kSignalsPerMoment = 25;
#endif

class EndedBySignalAtRandom : public testing::TestWithParam<Moment> {};

TEST_P(EndedBySignalAtRandom, EndsInTimeWithThePendingWorkCommitted) {
    const Moment moment = GetParam();
    testdb::ScratchDatabase db(Unique("signals_random"), Via::Server);
    db.Exec(kSchema);
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const int kinds[] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < kSignalsPerMoment; ++i) {
        const int sig = kinds[random() % 3];
        const long long before = db.Scalar("select qty from t where id = 1");
        const char* pending = "update t set qty = qty + 1 where id = 1";
        std::unique_ptr<Program> program;
        QString marker;
        int delayMs = 0;
        switch (moment) {
        case Moment::Idle:
            program = std::make_unique<Program>("random", db.ConnectionString(),
                                                QStringList{QString::fromUtf8(pending)});
            marker = QStringLiteral("READY");
            delayMs = int(random() % 300);
            break;
        case Moment::RightAfterARun:
            program = std::make_unique<Program>(
                "random", db.ConnectionString(), QStringLiteral("busy"),
                QStringList{QString::fromUtf8(pending), QStringLiteral("select id from t")});
            marker = QStringLiteral("CLICKED");
            delayMs = int(random() % 30);
            break;
        case Moment::DuringAStatement:
            program = std::make_unique<Program>(
                "random", db.ConnectionString(), QStringLiteral("busy"),
                QStringList{QString::fromUtf8(pending), QString::fromUtf8(kEndless)});
            marker = QStringLiteral("BUSY");
            delayMs = int(random() % 300);
            break;
        case Moment::DuringAFetch:
            program = std::make_unique<Program>(
                "random", db.ConnectionString(),
                QStringList{QString::fromUtf8(pending),
                            QStringLiteral("select a.rdb$type_name from rdb$types a, rdb$types b, "
                                           "rdb$types c")});
            marker = QStringLiteral("FETCHING");
            break;
        }
        const std::string what = "signal " + std::to_string(i) + " (" + std::to_string(sig) + ") " +
                                 std::to_string(delayMs) + " ms after " + marker.toStdString();
        if (moment == Moment::DuringAFetch) {
            ASSERT_TRUE(program->WaitFor(QStringLiteral("READY"))) << program->Transcript();
            program->Go();
            delayMs = 50 + int(random() % 300);
        }
        ASSERT_TRUE(program->WaitFor(marker)) << what << program->Transcript();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        QElapsedTimer ending;
        ending.start();
        program->Send(sig);
        ASSERT_TRUE(program->Finish()) << what << program->Transcript();
        EXPECT_LT(ending.elapsed(), kEndWithinMs) << what << program->Transcript();
        EXPECT_FALSE(program->Crashed()) << what << program->Transcript();
        EXPECT_EQ(program->ExitCode(), 0) << what << program->Transcript();
        EXPECT_TRUE(program->Boxes().isEmpty()) << what << program->Transcript();
        EXPECT_EQ(db.Scalar("select qty from t where id = 1"), before + 1) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, EndedBySignalAtRandom,
                         testing::Values(Moment::Idle, Moment::RightAfterARun,
                                         Moment::DuringAStatement, Moment::DuringAFetch),
                         [](const auto& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// The link stalls while the grid fetches every row; the signal arrives meanwhile. A stalled call
// cannot be broken off without dropping the connection, and with it the pending work: the program
// waits for the link, then stops the fetch at once and ends in its order, the work committed.
TEST(EndedBySignalWhileBlocked, DuringAStalledFetchEndsOnceTheLinkReturns) {
    testdb::ScratchDatabase db(Unique("signals_stalled_fetch"), Via::Server);
    db.Exec(kSchema);
    Proxy proxy(ServerPort());
    Program program("stalled_fetch", proxy.Via(db.Path()),
                    {QString::fromUtf8(kPending), QStringLiteral("select id, name from big")});
    const auto connection = program.WaitFor(QStringLiteral("CONNECTION "));
    ASSERT_TRUE(connection) << program.Transcript();
    ASSERT_TRUE(program.WaitFor(QStringLiteral("READY"))) << program.Transcript();

    proxy.Stall();
    program.Go();
    ASSERT_TRUE(program.WaitFor(QStringLiteral("FETCHING"))) << program.Transcript();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    program.Send(SIGTERM);
    // The loop ends at once; the data module's end waits for the stalled call.
    ASSERT_TRUE(program.WaitFor(QStringLiteral("WINDOW DESTROYED"), 5000)) << program.Transcript();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(program.Running()) << program.Transcript();
    QElapsedTimer resumed;
    proxy.Resume();
    resumed.start();

    ExpectOrderlyEnd(program);
    EXPECT_LT(resumed.elapsed(), 2000) << program.Transcript();
    EXPECT_TRUE(program.Boxes().isEmpty()) << program.Transcript();
    ExpectAfterwards(db, program, connection->toStdString(), 5, 1);
}

// The start-up connection stalls and the signal arrives meanwhile: the client library must not cut
// the attachment; the loop ends at once, and the program once the connection has completed.
TEST(EndedBySignalWhileBlocked, DuringTheStartUpConnectionEndsOnceTheLoopRuns) {
    testdb::ScratchDatabase db(Unique("signals_startup"), Via::Server);
    db.Exec(kSchema);
    Proxy proxy(ServerPort());
    proxy.Stall();
    Program program("startup", proxy.Via(db.Path()), {QString()});
    ASSERT_TRUE(program.WaitFor(QStringLiteral("MODULE"))) << program.Transcript();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    program.Send(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(program.Running()) << program.Transcript();
    proxy.Resume();

    ExpectOrderlyEnd(program);
    // No connection failure message: the attachment survived the signal. The window never
    // showed: the loop ended before the connection had been made.
    EXPECT_TRUE(program.Boxes().isEmpty()) << program.Transcript();
    EXPECT_TRUE(program.Lines().filter(QStringLiteral("STARTED")).isEmpty())
        << program.Transcript();
    EXPECT_EQ(db.Scalar("select qty from t where id = 1"), 10);
    EXPECT_EQ(db.Scalar("select count(*) from mon$attachments where mon$remote_pid = " +
                        std::to_string(program.Pid())),
              0);
}

} // namespace
