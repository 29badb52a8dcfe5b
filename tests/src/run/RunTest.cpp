// The run button against the real server and the embedded engine: what the grid shows, which
// box comes up, and what a second connection sees committed afterwards.

#include "TestDb.h"
#include "TestDm.h"
#include "WindowDriver.h"
#include "db/IBDatabase.h"
#include "db/IBQuery.h"
#include "db/IBTransaction.h"
#include "u_L_Tavolix.h"
#include "u_dm.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unistd.h>

using testdb::Unique;
using testdb::Via;

namespace {

const char* const kSchema[] = {
    "create table t (id integer not null primary key, name varchar(20), qty integer)",
    "create table t2 (id integer, name varchar(20))",
    "create table n (id integer not null, v varchar(60))",
    "create table log (x integer)",
    "create table b (id integer not null, f boolean, o char(4) character set octets)",
    "create procedure p_add returns (total integer) as begin insert into log values (1); "
    "total = 5; end",
    // What makes a commit fail: a unique index over values that are there twice (the server
    // builds it at commit), and a row in `refusal` that a commit trigger refuses.
    "create table dup (v integer)",
    "create table refusal (x integer)",
    "create exception e_refusal 'refused by the refusal table'",
    "create trigger refuse_commit on transaction commit as begin "
    "if (exists(select 1 from refusal)) then exception e_refusal; end",
};

// One database per way of reaching it, shared by the tests; the rows are reset before each.
testdb::ScratchDatabase& Database(Via via) {
    static std::map<Via, std::unique_ptr<testdb::ScratchDatabase>> dbs;
    auto& db = dbs[via];
    if (!db) {
        db = std::make_unique<testdb::ScratchDatabase>(
            Unique(via == Via::Server ? "run_srv" : "run_emb"), via);
        db->Exec(std::vector<std::string>(std::begin(kSchema), std::end(kSchema)));
    }
    return *db;
}

// What the second connection reads: the first value of the first row, NULL as "<null>".
std::string FirstValue(const testdb::ScratchDatabase& db, const std::string& select) {
    const auto rows = db.Query(select);
    if (rows.empty() || rows[0].empty())
        return "<no row>";
    return rows[0][0].value_or("<null>");
}

class Run : public testing::Test {
protected:
    void TearDown() override { Close(); }

    void ResetRows(const testdb::ScratchDatabase& db) {
        db.Exec({"delete from t", "delete from t2", "delete from n", "delete from log",
                 "delete from dup", "delete from b", "insert into t values (1, 'one', 10)",
                 "insert into t values (2, 'two', 20)", "insert into t values (3, 'three', 30)",
                 "insert into t2 values (1, 'uno')", "insert into dup values (1)",
                 "insert into dup values (1)", "insert into b values (1, true, x'4142')",
                 "insert into b values (2, false, 'abcd')",
                 "insert into b values (3, null, null)"});
    }

    // The program's start with `list` as database.txt; returns the boxes start-up showed.
    std::vector<testgui::SeenBox> Start(const std::string& list) { return window_.Start(list); }

    // The window first, then the module, whose end commits what is still pending: no failure,
    // no box.
    void Close() {
        EXPECT_EQ(window_.Close(), "");
        for (const auto& box : window_.CloseBoxes())
            ADD_FAILURE() << "box at the end: " << testgui::Describe(box).toStdString();
    }

    // Types the text, sets the tick by clicking the box and clicks the run button.
    static std::vector<testgui::SeenBox> Click(const std::string& sql, bool ticked) {
        return testgui::WindowDriver::Click(sql, ticked);
    }

    static QStringList Titles() { return testgui::WindowDriver::Titles(); }
    static QStringList Row(int row) { return testgui::WindowDriver::Row(row); }
    static int Rows() { return testgui::WindowDriver::Rows(); }

    // After any run, failed or not, the window runs the next statement normally.
    void ExpectUsable() {
        const auto boxes = Click("select count(*) as n from rdb$database", false);
        EXPECT_TRUE(boxes.empty()) << testgui::Describe(boxes.at(0)).toStdString();
        EXPECT_EQ(Titles(), QStringList{QStringLiteral("N")});
        EXPECT_EQ(Row(0), QStringList{QStringLiteral("1")});
    }

    testgui::WindowDriver window_{"tavolix_run"};
};

// A box text: exact, or when it starts with '~' a part the text must contain.
void ExpectBox(const std::vector<testgui::SeenBox>& boxes, const char* expected,
               const std::string& what) {
    if (!expected) {
        EXPECT_TRUE(boxes.empty()) << what << ": " << testgui::Describe(boxes.at(0)).toStdString();
        return;
    }
    ASSERT_EQ(boxes.size(), 1u) << what;
    const std::string text = boxes[0].text.toUtf8().toStdString();
    if (expected[0] == '~')
        EXPECT_NE(text.find(expected + 1), std::string::npos) << what << ": " << text;
    else
        EXPECT_EQ(text, expected) << what;
}

struct Step {
    const char* sql;
    bool ticked;
    const char* box = nullptr;   ///< null: no box
    const char* check = nullptr; ///< a select on the second connection after the step
    const char* expect = nullptr;
};

struct RunCase {
    const char* name;
    std::vector<Step> steps;
    QStringList titles; ///< what the grid shows after the last step
    std::vector<QStringList> firstRows;
    bool embeddedToo = false;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const kNoName = "SQL Parse Error:\r\n\r\nParameter name expected.";
const char* const kEmpty = "Empty SQL Statement.";
const char* const kQty1 = "select qty from t where id = 1";

const RunCase kCases[] = {
    {"SelectFillsTheGrid",
     {{"select id, name, qty from t order by id", false}},
     {"ID", "NAME", "QTY"},
     {{"1", "one", "10"}, {"2", "two", "20"}, {"3", "three", "30"}},
     true},
    {"UpdateOpenSeenByProgramNotByOthers",
     {{"update t set qty = 99 where id = 1", false, nullptr, kQty1, "10"},
      {"select qty from t where id = 1", false, nullptr, kQty1, "10"}},
     {"QTY"},
     {{"99"}},
     true},
    {"UpdateOpenCommittedByLaterTickedRun",
     {{"update t set qty = 99 where id = 1", false, nullptr, kQty1, "10"},
      {"update t set qty = 7 where id = 2", true, nullptr, "select sum(qty) from t", "136"}},
     {},
     {}},
    {"UpdateTickedCommitsAtOnce",
     {{"update t set qty = 5 where id = 3", true, nullptr, "select qty from t where id = 3", "5"}},
     {},
     {},
     true},
    {"SelectTickedRefusedCommitsNothing",
     {{"update t set qty = 99 where id = 1", false},
      {"select id from t", false},
      {"select id from t", true, "use Open for a Select Statement.", kQty1, "10"}},
     {},
     {},
     true},
    {"MarkerIdGivesTitlesNoRows",
     {{"select id, name from t where id = :id", false}},
     {"ID", "NAME"},
     {}},
    {"InsertMarkerPutsNull",
     {{"insert into n (id, v) values (1, :v)", true, nullptr,
       "select coalesce(v, '<was null>') from n where id = 1", "<was null>"}},
     {},
     {},
     true},
    {"InsertMarkerIntoNotNullFails",
     {{"insert into n (id, v) values (:id, 'x')", true, "~validation error for column",
       "select count(*) from n", "0"}},
     {},
     {}},
    {"LoneQuestionMarkOpen", {{"select id from t where id = ?", false, kNoName}}, {}, {}},
    {"LoneQuestionMarkTicked", {{"select id from t where id = ?", true, kNoName}}, {}, {}},
    {"DoubledColonOpen", {{"select id from t where id = ::id", false, kNoName}}, {}, {}},
    {"DoubledColonTicked",
     {{"update t set qty = 1 where id = ::id", true, kNoName, kQty1, "10"}},
     {},
     {}},
    {"ColonInLiteralUnchanged",
     {{"select '10:30' as tm, 'it''s :x' as q from rdb$database", false}},
     {"TM", "Q"},
     {{"10:30", "it's :x"}},
     true},
    // The marker in the comment becomes a question mark there; the statement still runs.
    {"ColonInLineCommentIsAMarker",
     {{"select id from t -- at 10:30\nwhere id = 2", false}},
     {"ID"},
     {{"2"}}},
    {"LineCommentMarkerWithoutNameFails",
     {{"select id from t -- at 10: 30\nwhere id = 2", false, kNoName}},
     {},
     {}},
    {"AlikeColumnsOpen",
     {{"select t.id, t2.id from t join t2 on t2.id = t.id", false,
       "A component named ID already exists."}},
     {},
     {}},
    {"AlikeColumnsTicked",
     {{"select t.id, t2.id from t join t2 on t2.id = t.id", true,
       "A component named ID already exists."}},
     {},
     {}},
    // The server reports a select for update as a type of its own; it is a select all the same.
    {"SelectForUpdateShowsItsRows",
     {{"select id, name from t order by id for update", false}},
     {"ID", "NAME"},
     {{"1", "one"}, {"2", "two"}, {"3", "three"}},
     true},
    {"SelectWithLockShowsItsRows",
     {{"select id, qty from t where id < 3 order by id with lock", false}},
     {"ID", "QTY"},
     {{"1", "10"}, {"2", "20"}},
     true},
    {"SelectForUpdateWithLockShowsItsRows",
     {{"select id from t where id = 2 for update with lock", false}},
     {"ID"},
     {{"2"}},
     true},
    {"SelectForUpdateTickedRefusedCommitsNothing",
     {{"update t set qty = 99 where id = 1", false},
      {"select id from t for update with lock", true, "use Open for a Select Statement.", kQty1,
       "10"}},
     {},
     {},
     true},
    // A boolean shows the server's literals; an OCTETS CHAR(4) holding two bytes shows those two.
    {"BooleanAndOctetsShown",
     {{"select f, o from b order by id", false}},
     {"F", "O"},
     {{"TRUE", "AB"}, {"FALSE", "abcd"}, {"", ""}},
     true},
    {"ExecuteProcedureOpenShowsNothingCommitsNothing",
     {{"execute procedure p_add", false, nullptr, "select count(*) from log", "0"}},
     {},
     {}},
    {"ExecuteProcedureTickedCommits",
     {{"execute procedure p_add", true, nullptr, "select count(*) from log", "1"}},
     {},
     {},
     true},
    {"SetTransactionOpen", {{"set transaction", false, "Not permitted."}}, {}, {}},
    {"SetTransactionTicked", {{"set transaction", true, "Not permitted."}}, {}, {}},
    {"EmptyOpen", {{"", false, kEmpty}}, {}, {}},
    {"EmptyTicked", {{"", true, kEmpty}}, {}, {}},
    {"LineBreaksOpen", {{"\n\n", false, kEmpty}}, {}, {}},
    {"LineBreaksTicked", {{"\n\n", true, kEmpty}}, {}, {}},
    {"BlanksAndTabsOpen", {{" \t \n  ", false, kEmpty}}, {}, {}},
    {"BlanksAndTabsTicked", {{" \t \n  ", true, kEmpty}}, {}, {}},
    {"ServerRejectsTheStatement", {{"select nope from t", false, "~Column unknown"}}, {}, {}},
    {"FailedTickedRunCommitsNothing",
     {{"update t set qty = 99 where id = 1", false},
      {"insert into t values (1, 'dup', 0)", true, "~violation of PRIMARY or UNIQUE KEY", kQty1,
       "10"},
      {"update t set qty = qty where id = 2", true, nullptr, kQty1, "99"}},
     {},
     {}},
    // A typed commit ends the transaction; ticked, it shows no box and the next runs work in a
    // fresh transaction.
    {"TypedCommitThenMoreRuns",
     {{"update t set qty = 1 where id = 1", false, nullptr, kQty1, "10"},
      {"commit", false, nullptr, kQty1, "1"},
      {"update t set qty = 2 where id = 2", false, nullptr, "select qty from t where id = 2", "20"},
      {"commit", true, nullptr, "select qty from t where id = 2", "2"},
      {"update t set qty = 3 where id = 3", true, nullptr, "select sum(qty) from t", "6"},
      {"select sum(qty) as total from t", false}},
     {"TOTAL"},
     {{"6"}},
     true},
    // A commit the server refuses (the index is built at commit) undoes the statement's work
    // alone: the work pending before it is committed, and later runs commit as they should.
    {"RefusedCommitUndoesTheStatementKeepsTheRest",
     {{"insert into t2 values (7, 'kept')", false, nullptr, "select count(*) from t2", "1"},
      {"create unique index ux_same on dup (v)", true, "~attempt to store duplicate value",
       "select count(*) from t2 where id = 7", "1"},
      {"insert into t2 values (8, 'after')", true, nullptr,
       "select count(*) from rdb$indices where rdb$index_name = 'UX_SAME'", "0"},
      {"select count(*) as n from t2 where id in (7, 8)", false}},
     {"N"},
     {{"2"}},
     true},
    // The same when a commit trigger refuses what the statement did.
    {"RefusingTriggerUndoesTheStatementKeepsTheRest",
     {{"insert into t2 values (7, 'kept')", false},
      {"insert into refusal values (1)", true, "~refused by the refusal table",
       "select count(*) from t2 where id = 7", "1"},
      {"insert into t2 values (8, 'after')", true, nullptr,
       "select count(*) from t2 where id in (7, 8)", "2"}},
     {},
     {},
     true},
    // Refused because of earlier pending work: undoing the statement is not enough, so all the
    // uncommitted work is undone, and the box says so; the next runs commit.
    {"RefusedAgainUndoesAllAndSaysSo",
     {{"insert into refusal values (1)", false},
      {"insert into t2 values (7, 'undone')", true, "~Commit edilmemiş bütün işler geri alındı.",
       "select count(*) from t2 where id = 7", "0"},
      {"insert into t2 values (8, 'after')", true, nullptr,
       "select count(*) from t2 where id in (7, 8)", "1"}},
     {},
     {},
     true},
    // A typed COMMIT the server refuses: the same.
    {"RefusedTypedCommitUndoesAllAndSaysSo",
     {{"insert into refusal values (1)", false},
      {"insert into t2 values (7, 'undone')", false},
      {"commit", false, "~Commit edilmemiş bütün işler geri alındı.",
       "select count(*) from t2 where id = 7", "0"},
      {"insert into t2 values (8, 'after')", true, nullptr,
       "select count(*) from t2 where id in (7, 8)", "1"}},
     {},
     {},
     true},
    // A typed rollback, ticked, undoes the pending work, commits nothing and shows no box.
    {"TypedRollbackTickedThenMoreRuns",
     {{"update t set qty = 5 where id = 1", false, nullptr, kQty1, "10"},
      {"rollback", true, nullptr, kQty1, "10"},
      {"update t set qty = 6 where id = 2", true, nullptr, "select qty from t where id = 2", "6"},
      {"select qty from t where id = 1", false}},
     {"QTY"},
     {{"10"}},
     true},
};

class RunThroughWindow : public Run,
                         public testing::WithParamInterface<std::tuple<Via, RunCase>> {};

TEST_P(RunThroughWindow, ShowsAndCommitsWhatItShould) {
    const auto& [via, c] = GetParam();
    const testdb::ScratchDatabase& db = Database(via);
    ResetRows(db);
    ASSERT_TRUE(Start(db.ConnectionString() + "\n").empty());

    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        const std::string what = "step " + std::to_string(i + 1) + " [" + step.sql + "]";
        ExpectBox(Click(step.sql, step.ticked), step.box, what);
        if (step.check) {
            EXPECT_EQ(FirstValue(db, step.check), step.expect) << what;
        }
    }
    EXPECT_EQ(Titles(), c.titles);
    ASSERT_EQ(Rows(), static_cast<int>(c.firstRows.size()));
    for (std::size_t r = 0; r < c.firstRows.size(); ++r)
        EXPECT_EQ(Row(static_cast<int>(r)), c.firstRows[r]) << "row " << r;
    EXPECT_TRUE(dm->IBDatabase.Connected());
    ExpectUsable();
}

std::vector<RunCase> EmbeddedCases() {
    std::vector<RunCase> cases;
    for (const RunCase& c : kCases)
        if (c.embeddedToo)
            cases.push_back(c);
    return cases;
}

std::string CaseName(const testing::TestParamInfo<std::tuple<Via, RunCase>>& info) {
    return std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Server, RunThroughWindow,
                         testing::Combine(testing::Values(Via::Server), testing::ValuesIn(kCases)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Embedded, RunThroughWindow,
                         testing::Combine(testing::Values(Via::Embedded),
                                          testing::ValuesIn(EmbeddedCases())),
                         CaseName);

// ---------------------------------------------------------------------------------------------
// Characters as each database stores them. The program speaks UTF-8; the server converts to and
// from each column's character set, and NONE columns give their bytes as stored.

enum class Charset { Win1254, Utf8 };

void PrintTo(Charset cs, std::ostream* os) {
    *os << (cs == Charset::Win1254 ? "Win1254" : "Utf8");
}

const std::string kLetters = "çğıiöşü ÇĞIİÖŞÜ"; // every Turkish letter, both cases
const std::string kNoneLetters = "şğüİ";

// One database per character set and way of reaching it; a Turkish client, declaring the
// database's own character set, writes its rows before each case.
const testdb::ScratchDatabase& CharsetDatabase(Via via, Charset cs) {
    static std::map<std::pair<Via, Charset>, std::unique_ptr<testdb::ScratchDatabase>> dbs;
    auto& db = dbs[{via, cs}];
    const char* name = cs == Charset::Win1254 ? "WIN1254" : "UTF8";
    if (!db) {
        db = std::make_unique<testdb::ScratchDatabase>(
            Unique(std::string(via == Via::Server ? "cs_srv_" : "cs_emb_") + name), via, 3, name);
        db->Exec("create table tr (id integer not null primary key, v varchar(20), cl char(16), "
                 "c char(5), cu char(3) character set utf8, vn varchar(20) character set none, "
                 "vnu varchar(20) character set none)");
    }
    const auto bytes = [cs](const std::string& utf8) {
        return cs == Charset::Win1254 ? testdb::ToWin1254(utf8) : utf8;
    };
    db->Exec({"delete from tr", "insert into tr (id, v, cl, c, cu) values (1, '" + bytes(kLetters) +
                                    "', '" + bytes(kLetters) + "', '" + bytes("ığ") + "', 'ab')"},
             name);
    // Declaring no character set, a client stores its bytes unconverted in NONE columns.
    db->Exec("update tr set vn = '" + testdb::ToWin1254(kNoneLetters) + "', vnu = '" +
             kNoneLetters + "' where id = 1");
    return *db;
}

struct CharsetCase {
    const char* name;
    std::string sql; // UTF-8, as typed
    bool ticked;
    const char* box = nullptr;            ///< null: none; "~text": a part of the text
    std::vector<std::string> row = {};    ///< the grid's only row afterwards; empty: a blank grid
    std::vector<std::string> titles = {}; ///< the grid's titles, when given
    const char* check = nullptr;          ///< a select on a second connection declaring WIN1254
    std::string expect = {}; ///< its first value, in UTF-8: one byte per letter arrives
    bool win1254Only = false;
};

void PrintTo(const CharsetCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const kV1 = "select v from tr where id = 1";

const CharsetCase kCharsetCases[] = {
    // A CHAR(n) shows its n characters, though a UTF8 connection pads it to 4n bytes.
    {"LettersShownInVarcharAndChar",
     "select v as \"Değer\", cl, c, cu as \"Kısa\" from tr",
     false,
     nullptr,
     {kLetters, kLetters + " ", "ığ   ", "ab "},
     {"Değer", "CL", "C", "Kısa"}},
    {"NoneColumnsShowWin1254AndUtf8Bytes",
     "select vn, vnu from tr",
     false,
     nullptr,
     {kNoneLetters, kNoneLetters}},
    {"ErrorTextShowsTheLetters", "select v from \"Kayıtlar\"", false, "~Kayıtlar"},
    {"TickedUpdateStoresTheLetters",
     "update tr set v = 'Çiğdem Işık ÖÜ' where id = 1",
     true,
     nullptr,
     {},
     {},
     kV1,
     "Çiğdem Işık ÖÜ"},
    {"TickedUpdateOfCharReadBack",
     "update tr set c = 'İş' where id = 1",
     true,
     nullptr,
     {},
     {},
     "select c from tr where id = 1",
     "İş   "},
    {"CyrillicRefusedRowUnchanged",
     "update tr set v = 'Жара' where id = 1",
     true,
     "~Cannot transliterate character between character sets",
     {},
     {},
     kV1,
     kLetters,
     true},
};

class CharactersThroughWindow
    : public Run,
      public testing::WithParamInterface<std::tuple<Via, Charset, CharsetCase>> {};

TEST_P(CharactersThroughWindow, ShowAndStoreEveryLetter) {
    const auto& [via, cs, c] = GetParam();
    const testdb::ScratchDatabase& db = CharsetDatabase(via, cs);
    ASSERT_TRUE(Start(db.ConnectionString() + "\n").empty());

    ExpectBox(Click(c.sql, c.ticked), c.box, c.sql);
    if (c.row.empty()) {
        EXPECT_EQ(Rows(), 0);
    } else {
        ASSERT_EQ(Rows(), 1);
        QStringList row;
        for (const std::string& cell : c.row)
            row << QString::fromUtf8(cell);
        EXPECT_EQ(Row(0), row);
    }
    if (!c.titles.empty()) {
        QStringList titles;
        for (const std::string& title : c.titles)
            titles << QString::fromUtf8(title);
        EXPECT_EQ(Titles(), titles);
    }
    if (c.check) {
        const auto rows = db.Query(c.check, "WIN1254");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0].value_or("<null>"), testdb::ToWin1254(c.expect));
    }
    ExpectUsable();
}

std::vector<std::tuple<Via, Charset, CharsetCase>> CharsetCases() {
    std::vector<std::tuple<Via, Charset, CharsetCase>> cases;
    for (Via via : {Via::Server, Via::Embedded})
        for (Charset cs : {Charset::Win1254, Charset::Utf8})
            for (const CharsetCase& c : kCharsetCases)
                if (cs == Charset::Win1254 || !c.win1254Only)
                    cases.emplace_back(via, cs, c);
    return cases;
}

std::string
CharsetCaseName(const testing::TestParamInfo<std::tuple<Via, Charset, CharsetCase>>& info) {
    const auto& [via, cs, c] = info.param;
    return std::string(via == Via::Server ? "Server" : "Embedded") +
           (cs == Charset::Win1254 ? "Win1254_" : "Utf8_") + c.name;
}

INSTANTIATE_TEST_SUITE_P(Databases, CharactersThroughWindow, testing::ValuesIn(CharsetCases()),
                         CharsetCaseName);

// What the server receives is the editor's text: line breaks as CR LF, every line ended by one,
// blanks, tabs and a statement terminator kept, only the markers replaced.
TEST_F(Run, TextReachesTheServerAsTyped) {
    const testdb::ScratchDatabase& db = Database(Via::Server);
    ResetRows(db);
    ASSERT_TRUE(Start(db.ConnectionString() + "\n").empty());

    // The server lists the running statement with its own text; the replaces make the line
    // breaks visible in the cell.
    const std::string typed =
        "  select replace(replace(cast(mon$sql_text as varchar(2000)), ascii_char(13), '<CR>'),\n"
        "\tascii_char(10), '<LF>') as sent from mon$statements\n"
        "where mon$attachment_id = current_connection and mon$state = 1 and '1:2' = '1:2' "
        "-- at 10:30  \n"
        "; \t ";
    std::string sent;
    for (char ch : typed)
        sent += ch == '\n' ? std::string("<CR><LF>") : std::string(1, ch);
    sent += "<CR><LF>";
    sent.replace(sent.find("10:30"), 5, "10?");
    ExpectBox(Click(typed, false), nullptr, "monitoring select");
    EXPECT_EQ(Titles(), QStringList{QStringLiteral("SENT")});
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Row(0).value(0).toStdString(), sent);

    // Bytes beyond ASCII, a non-breaking space and a line break inside a literal.
    const std::string literal = "a\xC2\xA0\xC3\xA7\t \nb ";
    ExpectBox(Click("insert into n (id, v) values (7, '" + literal + "')", true), nullptr,
              "insert of the literal");
    EXPECT_EQ(FirstValue(db, "select v from n where id = 7"), "a\xC2\xA0\xC3\xA7\t \r\nb ");

    ExpectUsable();
}

// Another connection holds the row; under nowait the run fails at once with the server's text,
// and succeeds once the row is free.
TEST_F(Run, LockConflictFailsAtOnceAndLaterSucceeds) {
    const testdb::ScratchDatabase& db = Database(Via::Server);
    ResetRows(db);
    ASSERT_TRUE(Start(db.ConnectionString() + "\n").empty());

    testdm::TestDm holder(db.ConnectionString());
    holder.Connect();
    holder.qry.SetSQLText("update t set qty = qty + 1 where id = 1");
    holder.qry.ExecSQL();

    for (bool ticked : {false, true}) {
        QElapsedTimer clock;
        clock.start();
        ExpectBox(Click("update t set qty = 0 where id = 1", ticked),
                  "~update conflicts with concurrent update", ticked ? "ticked" : "open");
        // A waiting run would never end (the holder is this thread); any bound tells them apart.
        EXPECT_LT(clock.elapsed(), 30000);
    }
    ExpectUsable();
    EXPECT_EQ(FirstValue(db, kQty1), "10");

    holder.IBTransaction.Rollback();
    ExpectBox(Click("update t set qty = 0 where id = 1", true), nullptr, "after the release");
    EXPECT_EQ(FirstValue(db, kQty1), "0");
}

// Start-up found no database; the file is created afterwards and the first run connects to
// the same name. The indicator stays hidden.
TEST_F(Run, FailedStartUpConnectionIsRetriedByTheFirstRun) {
    const std::string name = Unique("run_late");
    const std::string later = testdb::Server() + ":" + testdb::Dir() + "/" + name + "-" +
                              std::to_string(::getpid()) + ".fdb";
    const auto startBoxes = Start(later + "\n");
    ASSERT_EQ(startBoxes.size(), 1u);
    ASSERT_FALSE(dm->IBDatabase.Connected());

    auto db = std::make_unique<testdb::ScratchDatabase>(name, Via::Server);
    ASSERT_EQ(db->ConnectionString(), later);
    db->Exec(std::vector<std::string>{"create table r (x varchar(10))",
                                      "insert into r values ('late')"});

    ExpectBox(Click("select x from r", false), nullptr, "first run");
    EXPECT_EQ(Titles(), QStringList{QStringLiteral("X")});
    EXPECT_EQ(Row(0), QStringList{QStringLiteral("late")});
    EXPECT_TRUE(dm->IBDatabase.Connected());
    EXPECT_TRUE(dm->IBTransaction.Active());
    EXPECT_TRUE(L_Tavolix->Image1->isHidden());
    Close(); // detach before the file is dropped
    db.reset();
}

// Without a connection: the ticked empty run never tries to connect, the open one tries first.
TEST_F(Run, EmptyEditorWithoutAConnection) {
    ASSERT_EQ(Start("127.0.0.1/1:nowhere.fdb\n").size(), 1u);
    ExpectBox(Click("", true), kEmpty, "ticked");
    EXPECT_FALSE(dm->IBDatabase.Connected());
    ExpectBox(Click("", false), "~Unable to complete network request", "open");
    ExpectBox(Click("select 1 from rdb$database", true), "~Unable to complete network request",
              "ticked select");
    EXPECT_FALSE(dm->IBDatabase.Connected());
    EXPECT_FALSE(dm->IBTransaction.Active());
    Close();

    // A list beginning with an empty line leaves no name at all.
    ASSERT_EQ(Start("\n" + Database(Via::Server).ConnectionString() + "\n").size(), 1u);
    for (bool ticked : {false, true}) {
        ExpectBox(Click("select 1 from rdb$database", ticked), "Database name is missing.",
                  ticked ? "ticked" : "open");
    }
    ExpectBox(Click("", true), kEmpty, "ticked empty");
    EXPECT_FALSE(dm->IBDatabase.Connected());
}

} // namespace
