// Long work through the real window, against the private server and the embedded engine: an
// endless statement and a fetch of a million rows run on the connection's worker while the
// window repaints and answers; the run button, its keys and its accessible Press run nothing
// meanwhile; Esc stops the statement (the server's text in the usual box) or the fetch (the rows
// so far kept, no box, no more fetched); and the next run works on the same connection.

#include "Responsiveness.h"
#include "TestDb.h"
#include "WindowDriver.h"
#include "u_L_Tavolix.h"
#include "u_dm.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

using testdb::Unique;
using testdb::Via;

constexpr int kBigRows = 1000000;
// How long the window may keep the user waiting, beyond the machine's own load.
#ifdef TAVOLIX_SANITIZED
constexpr double kAnswerMs = 300; // the sanitizers make the window's own work several times slower
#else
constexpr double kAnswerMs = 100;
#endif

const char* const kEndlessSelect =
    "select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d";
const char* const kEndlessBlock =
    "execute block as declare i integer = 0; begin while (1 = 1) do i = i + 1; end";
const char* const kWorking = "SQL cümlesi çalışıyor; durdurmak için Esc'ye basın.";

// One database per way of reaching it, with a million rows, shared by the tests.
testdb::ScratchDatabase& Database(Via via) {
    static std::map<Via, std::unique_ptr<testdb::ScratchDatabase>> dbs;
    auto& db = dbs[via];
    if (!db) {
        db = std::make_unique<testdb::ScratchDatabase>(
            Unique(via == Via::Server ? "work_srv" : "work_emb"), via);
        db->Exec({"create table log (x integer)",
                  "create table big (id integer not null, name varchar(20))",
                  "execute block as declare i integer = 0; begin while (i < " +
                      std::to_string(kBigRows) +
                      ") do begin insert into big values (:i, 'row ' || :i); i = i + 1; end end"});
    }
    return *db;
}

class LongWork : public testing::TestWithParam<Via> {
protected:
    void SetUp() override {
        db_ = &Database(GetParam());
        db_->Exec("delete from log");
        ASSERT_TRUE(window_.Start(db_->ConnectionString() + "\n").empty());
        testgui::WindowDriver::Activate();
    }
    void TearDown() override {
        EXPECT_EQ(window_.Close(), "");
        EXPECT_TRUE(window_.CloseBoxes().empty());
    }

    // Types the statement, sets the tick and presses Space on the run button, without waiting
    // for the run.
    static void Press(const char* sql, bool ticked) {
        L_Tavolix->mSQL->setPlainText(QString::fromUtf8(sql));
        L_Tavolix->CheckBox1->setChecked(ticked);
        L_Tavolix->Button1->setFocus();
        QTest::keyClick(L_Tavolix->Button1, Qt::Key_Space);
        ASSERT_TRUE(dm->Worker().Busy());
    }

    // Once the work has run for a moment: what the window shows, and every way of asking for
    // another run, none of which runs anything.
    static void ExpectBusyAndRefusing(bool focusedButton = false) {
        ASSERT_TRUE(QTest::qWaitFor([] { return !L_Tavolix->Button1->isEnabled(); }, 5000));
        for (QWidget* control : {static_cast<QWidget*>(L_Tavolix->Button1),
                                 static_cast<QWidget*>(L_Tavolix->ComboBox1),
                                 static_cast<QWidget*>(L_Tavolix->CheckBox1)}) {
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
            EXPECT_TRUE(QAccessible::queryAccessibleInterface(control)->state().disabled)
                << control->objectName().toStdString();
        }
        EXPECT_EQ(L_Tavolix->StatusBar1->Panel(1)->text(), QString::fromUtf8(kWorking));
        if (focusedButton) {
            // The focus went to the editor, which a screen reader announces with the status.
            EXPECT_EQ(QApplication::focusWidget(), L_Tavolix->mSQL);
            EXPECT_EQ(L_Tavolix->mSQL->accessibleDescription(), QString::fromUtf8(kWorking));
        }
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

        // The editor stays editable: what is typed now would be the next statement.
        L_Tavolix->mSQL->setFocus();
        L_Tavolix->mSQL->selectAll();
        QTest::keyClicks(L_Tavolix->mSQL, QStringLiteral("insert into log values (1)"));
        EXPECT_EQ(L_Tavolix->mSQL->toPlainText(), QStringLiteral("insert into log values (1)"));

        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(L_Tavolix->Button1);
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTest::keyClick(L_Tavolix->Button1, Qt::Key_Return);
        QTest::keyClick(L_Tavolix->Button1, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(L_Tavolix->Button1, Qt::Key_Space);
        QTest::mouseClick(L_Tavolix->Button1, Qt::LeftButton);
        L_Tavolix->Button1Click(); // as if a click had come just before the button went grey
        QTest::qWait(50);
    }

    static void ExpectIdleLook() {
        for (QWidget* control : {static_cast<QWidget*>(L_Tavolix->Button1),
                                 static_cast<QWidget*>(L_Tavolix->ComboBox1),
                                 static_cast<QWidget*>(L_Tavolix->CheckBox1)})
            EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        EXPECT_TRUE(L_Tavolix->StatusBar1->Panel(1)->text().isEmpty());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    static void ExpectAnswering(const testgui::Responsiveness& probe) {
        EXPECT_LT(probe.LongestTickGapMs(), kAnswerMs) << "the window stopped answering";
        EXPECT_LT(probe.LongestPaintGapMs(), kAnswerMs) << "the window stopped repainting";
        EXPECT_GT(probe.Paints(), 5);
    }

    testdb::ScratchDatabase* db_ = nullptr;
    testgui::WindowDriver window_{"tavolix_work"};
};

// Under ThreadSanitizer the embedded engine, which runs in the process and whose every lock and
// allocation it follows, takes many minutes to fill the table; the threads of our own are the
// same on both engines, and the server's are checked.
#ifdef TAVOLIX_THREAD_SANITIZED
#define TAVOLIX_ENGINES testing::Values(Via::Server)
#else
#define TAVOLIX_ENGINES testing::Values(Via::Server, Via::Embedded)
#endif
INSTANTIATE_TEST_SUITE_P(Engines, LongWork, TAVOLIX_ENGINES, [](const auto& info) {
    return info.param == Via::Server ? "Server" : "Embedded";
});

TEST_P(LongWork, EscStopsAnEndlessStatementAndTheNextRunWorks) {
    for (const bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "ticked" : "open");
        testgui::BoxWatcher boxes;
        ASSERT_NO_FATAL_FAILURE(Press(ticked ? kEndlessBlock : kEndlessSelect, ticked));
        ASSERT_NO_FATAL_FAILURE(ExpectBusyAndRefusing(true));
        {
            // The test's own steps above hold the loop themselves; from here on only the work runs.
            testgui::Responsiveness probe(L_Tavolix);
            QTest::qWait(1000);
            ExpectAnswering(probe);
        }
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_TRUE(dm->Worker().Busy()) << "the statement ended by itself";

        QElapsedTimer stopping;
        stopping.start();
        QTest::keyClick(L_Tavolix->mSQL, Qt::Key_Escape);
        ASSERT_TRUE(boxes.WaitFor(1, 30000));
        testgui::WindowDriver::WaitUntilIdle();
        RecordProperty(ticked ? "esc_to_idle_ms_ticked" : "esc_to_idle_ms_open",
                       int(stopping.elapsed()));
        EXPECT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, QStringLiteral("operation was cancelled."));
        ExpectIdleLook();
        EXPECT_TRUE(L_Tavolix->mSQL->accessibleDescription().isEmpty());

        // Nothing asked for meanwhile ran; the next run does, on the same connection.
        EXPECT_EQ(db_->Scalar("select count(*) from log"), 0);
        const auto next =
            testgui::WindowDriver::Click(std::string("insert into log values (1)"), true);
        EXPECT_TRUE(next.empty());
        EXPECT_EQ(db_->Scalar("select count(*) from log"), 1);
        db_->Exec("delete from log");
    }
}

TEST_P(LongWork, EscDuringCtrlEndKeepsTheRowsSoFarAndFetchesNoMore) {
    testgui::BoxWatcher boxes;
    ASSERT_TRUE(
        testgui::WindowDriver::Click(std::string("select id, name from big"), false).empty());
    vcl::TDBGrid* grid = L_Tavolix->DBGrid1;
    const auto* model = grid->ResultModel();
    ASSERT_GT(model->rowCount(), 0);

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    {
        // Rows arrive while the fetch runs, and the window answers meanwhile.
        testgui::Responsiveness probe(L_Tavolix);
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() >= 20000; }, 60000));
        ExpectAnswering(probe);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectBusyAndRefusing());
    ASSERT_LT(model->rowCount(), kBigRows) << "the fetch ended before it could be stopped";

    QTest::keyClick(grid, Qt::Key_Escape);
    testgui::WindowDriver::WaitUntilIdle();
    EXPECT_TRUE(boxes.Boxes().empty());
    ExpectIdleLook();

    const int kept = model->rowCount();
    EXPECT_LT(kept, kBigRows);
    EXPECT_FALSE(model->MoreToFetch());
    EXPECT_EQ(model->data(model->index(kept - 1, 1)).toString(),
              QStringLiteral("row %1").arg(model->data(model->index(kept - 1, 0)).toString()));
    // Nothing more comes, also when the grid is scrolled to its end.
    const auto calls = dm->qry.FetchCalls();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QTest::qWait(300);
    EXPECT_EQ(model->rowCount(), kept);
    EXPECT_EQ(dm->qry.FetchCalls(), calls);
    EXPECT_EQ(grid->currentIndex().row(), kept - 1) << "Ctrl+End goes to the last row kept";

    // Nothing asked for meanwhile ran; the next run does.
    EXPECT_EQ(db_->Scalar("select count(*) from log"), 0);
    EXPECT_TRUE(
        testgui::WindowDriver::Click(std::string("select count(*) from big"), false).empty());
    EXPECT_EQ(testgui::WindowDriver::Cell(0, 0), QString::number(kBigRows));
}

} // namespace
