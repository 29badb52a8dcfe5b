// A connection cut while the user scrolls: the failure of the fetch on the connection's worker
// reaches the default error display later, from the event loop, with the client library's text;
// the program goes on and keeps the rows it has.

#include "BoxWatcher.h"
#include "LoopOwner.h"
#include "PrivateServer.h"
#include "TestDb.h"
#include "TestDm.h"
#include "controls/DBGrid.h"
#include "core/Exceptions.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// A server of our own, since this test kills it.
using testdb::PrivateServer;

class EnvScope {
public:
    EnvScope(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvScope() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

void SettleEvents() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
}

TEST(GridFault, ConnectionCutWhileScrollingIsReportedLaterAndRowsStay) {
    testdb::Server(); // the environment must be there, as for every other grid test
    PrivateServer server{"gridfault"};
    EnvScope serverEnv("TAVOLIX_FB_SERVER", server.Address());
    EnvScope dirEnv("TAVOLIX_TEST_DIR", server.DataDir());
    testdb::ScratchDatabase scratch("grid-cut", testdb::Via::Server);
    scratch.Exec(std::vector<std::string>{
        "create table big (id integer not null, name varchar(40))",
        "execute block as declare i integer = 0; begin while (i < 20000) do begin "
        "insert into big values (:i, rpad('row ' || :i, 40, '.')); i = i + 1; end end"});

    testgui::BoxWatcher boxes;
    const auto& reported = boxes.Boxes();
    {
        testdm::LoopOwner loop;
        testdm::TestDm s(scratch.ConnectionString(), &loop);
        s.Connect();
        vcl::TDBGrid grid;
        grid.resize(860, 239);
        grid.SetDataSource(&s.DataSource1);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        s.Run("select id, name from big");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return s.RecordCount() > 0 && !s.Worker().Busy(); }, 60000));
        SettleEvents();
        const std::size_t shown = s.RecordCount();
        ASSERT_GT(shown, 0u);
        grid.setCurrentIndex(grid.model()->index(0, 0));

        server.Stop();
        int presses = 0;
        while (reported.empty() && presses++ < 3000) {
            QTest::keyClick(&grid, Qt::Key_PageDown);
            ASSERT_TRUE(reported.empty()) << "the box opened inside the key event";
            SettleEvents();
        }
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_TRUE(reported[0].text.contains("Error reading data from the connection"))
            << testgui::Describe(reported[0]).toStdString();

        // The rows so far stay, the grid stops asking, and going on raises nothing more.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.Worker().Busy(); }, 60000));
        const std::size_t kept = s.RecordCount();
        EXPECT_GT(kept, shown);
        EXPECT_EQ(grid.model()->rowCount(), int(kept));
        EXPECT_FALSE(grid.ResultModel()->MoreToFetch());
        QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
        EXPECT_FALSE(s.Worker().Busy()) << "nothing more is asked of the server";
        QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
        SettleEvents();
        EXPECT_EQ(reported.size(), 1u);
        EXPECT_EQ(grid.model()->data(grid.model()->index(0, 0)).toString(), "0");
        grid.SetDataSource(nullptr);
    }
    server.Restart(); // so the scratch database can be dropped
}

} // namespace
