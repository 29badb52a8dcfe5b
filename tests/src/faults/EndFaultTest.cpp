// The end of the program with work pending, in a child process running the program's entry:
// a normal end commits it; a refused final commit rolls it back and tells the user, and the
// program still ends with code 0; with the server gone the end is reported and nothing crashes.
#include "FaultRig.h"

#include "ProbeProgram.h"

#include <QStringList>

#include <chrono>
#include <thread>

namespace faults {
namespace {

using testdb::Via;

enum class AtEnd { Nothing, RefuseCommit, ServerGone };

struct EndCase {
    const char* name;
    AtEnd fault;
    const char* last; ///< the last run, on the open path; null for none
    int exitCode;
    const char* caption; ///< of the one box expected at the end; null for none
    const char* text;    ///< a part of that box's text
    long long qtyAfter;  ///< what a second connection reads afterwards
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

const EndCase kEnds[] = {
    {"NormalEndCommits", AtEnd::Nothing, nullptr, 0, nullptr, nullptr, 5},
    {"RefusedFinalCommitRollsBack", AtEnd::RefuseCommit, nullptr, 0, "Prg_tavolix",
     "commit refused by the marker", 10},
    {"RefusedWithAResultOpen", AtEnd::RefuseCommit, "select id, name from big", 0, "Prg_tavolix",
     "commit refused by the marker", 10},
    // The client library defers freeing a statement, so releasing the query succeeds even with
    // a result open; the final commit is what fails, and it is reported as a refused one.
    {"ServerGoneAfterAnExecution", AtEnd::ServerGone, nullptr, 0, "Prg_tavolix",
     "Error writing data to the connection.", 10},
    {"ServerGoneWithAResultOpen", AtEnd::ServerGone, "select id, name from big", 0, "Prg_tavolix",
     "Error writing data to the connection.", 10},
};

class ProgramEnd : public testing::TestWithParam<EndCase> {
protected:
    void SetUp() override { Server(); }
    void TearDown() override { Server().EnsureRunning(); }
};

TEST_P(ProgramEnd, EndsAsItShould) {
    const EndCase& c = GetParam();
    testdb::ScratchDatabase db(Unique(std::string("end_") + c.name), Via::Server);
    db.Exec(std::vector<std::string>{
        "create table t (id integer not null primary key, qty integer)",
        "insert into t values (1, 10)",
        "create table big (id integer not null, name varchar(1000))",
        "execute block as declare i integer = 0; begin while (i < 3000) do begin "
        "insert into big values (:i, rpad('row', 1000, '.')); i = i + 1; end end",
        "create table marker (att bigint)",
        "create exception e_refused 'commit refused by the marker'",
        "create trigger refuse_commit on transaction commit as begin "
        "if (exists(select 1 from marker where att = current_connection)) "
        "then exception e_refused; end"});

    // The executable's own folder holds the list; its file name gives the title.
    QStringList args{QStringLiteral("update t set qty = 5 where id = 1")};
    if (c.last)
        args << QString::fromUtf8(c.last);
    testdb::ProbeProgram program(TAVOLIX_PROBE, Unique(std::string("tavolix_end_") + c.name),
                                 db.ConnectionString(), QStringLiteral("end"), args);
    const qint64 pid = program.Pid();

    const QString connection = program.WaitFor(QStringLiteral("CONNECTION ")).value_or(QString());
    ASSERT_FALSE(connection.isEmpty()) << program.Transcript();
    if (c.last) { // the result is open with rows in the grid, not all fetched
        ASSERT_FALSE(program.WaitFor(QStringLiteral("ROWS ")).value_or(QString()).isEmpty())
            << program.Transcript();
    }
    // Pending: another user does not see the update yet.
    EXPECT_EQ(db.Scalar("select qty from t where id = 1"), 10);

    if (c.fault == AtEnd::RefuseCommit)
        db.Exec("insert into marker values (" + connection.toStdString() + ")");
    if (c.fault == AtEnd::ServerGone)
        Server().Stop();
    program.Go();

    ASSERT_TRUE(program.Finish()) << program.Transcript();
    EXPECT_FALSE(program.Crashed()) << "crashed";
    EXPECT_EQ(program.ExitCode(), c.exitCode) << program.Transcript();

    const QStringList boxes = program.Boxes();
    std::cout << "[ " << c.name << " ] " << boxes.join(" | ").toStdString() << "\n";
    if (!c.caption) {
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    } else {
        ASSERT_EQ(boxes.size(), 1) << program.Transcript();
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("caption=[%1]").arg(c.caption)))
            << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QString::fromUtf8(c.text))) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QLatin1String("icon=3"))) << boxes[0].toStdString();
    }
    Server().EnsureRunning();
    EXPECT_EQ(db.Scalar("select qty from t where id = 1"), c.qtyAfter);
    EXPECT_EQ(db.Scalar("select count(*) from mon$attachments where mon$remote_pid = " +
                        std::to_string(pid) +
                        " or mon$attachment_id = " + connection.toStdString()),
              0);
}

INSTANTIATE_TEST_SUITE_P(Faults, ProgramEnd, testing::ValuesIn(kEnds),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace faults
