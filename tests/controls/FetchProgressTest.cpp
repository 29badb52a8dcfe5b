// A long fetch for the grid runs on the connection's worker and never holds the window: the rows
// appear at least every tenth of a second while the window paints, and the keys, clicks and
// closing the user does meanwhile act at once.
#include "BoxWatcher.h"
#include "LoopOwner.h"
#include "TestDb.h"
#include "TestDm.h"
#include "app/Form.h"
#include "controls/DBGrid.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using testdb::ScratchDatabase;
using testdb::Via;

// Enough rows that fetching them all takes a good part of a second even on a fast machine.
constexpr int kRows = 200000;

// Counts the paint events of a window's widgets (or of one widget) and when they came.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* watched) : watched_(watched) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    std::vector<qint64> times; ///< ms on the test's clock
    const QElapsedTimer* clock = nullptr;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint || !clock || !object->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        if (widget == watched_ || (watched_->isWindow() && widget->window() == watched_))
            times.push_back(clock->elapsed());
        return false;
    }

private:
    QWidget* watched_;
};

// How long the window's thread waited with nothing to do: from the loop's going to sleep to the
// next event it delivers (or its waking). Rows late while the window is busy painting are the
// machine's load; rows late while it waits are the fetch's.
class IdleClock : public QObject {
public:
    explicit IdleClock(const QElapsedTimer& clock) : clock_(clock) {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (on && since_ < 0)
                since_ = clock_.elapsed();
        });
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { Woke(); });
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool on = false;
    qint64 total = 0; ///< ms
    int sleeps = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override {
        Woke();
        return false;
    }

private:
    void Woke() {
        if (since_ < 0)
            return;
        total += clock_.elapsed() - since_;
        ++sleeps;
        since_ = -1;
    }

    const QElapsedTimer& clock_;
    qint64 since_ = -1;
};

// A form hosting the grid, as the statement window does; it records its closing.
class HostForm : public vcl::TForm {
public:
    HostForm() : vcl::TForm(nullptr) {}
    std::function<void()> closed;

protected:
    void closeEvent(QCloseEvent* event) override {
        vcl::TForm::closeEvent(event);
        if (event->isAccepted() && closed)
            closed();
    }
};

// Endless rows 1, 2, 3, ...: a fetch that only the user ends.
const char* const kEndless = "execute block returns (n integer) as begin n = 0; "
                             "while (n >= 0) do begin n = n + 1; suspend; end end";

class FetchProgress : public testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<ScratchDatabase>("grid-progress", Via::Server);
        scratch_->Exec({"create table many (id integer not null, name varchar(40), "
                        "amount numeric(12,2), ts timestamp)",
                        "execute block as declare i integer = 0; begin while (i < " +
                            std::to_string(kRows) +
                            ") do begin insert into many values (:i, 'customer ' || :i, :i * 0.37, "
                            "dateadd(:i second to timestamp '2020-01-01 00:00:00')); "
                            "i = i + 1; end end"});
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    void SetUp() override {
        session_ = std::make_unique<testdm::TestDm>(scratch_->ConnectionString(), &loop_);
        session_->Connect();
        form_ = std::make_unique<HostForm>();
        form_->resize(860, 400);
        auto* layout = new QVBoxLayout(form_->ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(grid_ = new vcl::TDBGrid);
        grid_->SetDataSource(&session_->DataSource1);
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        QApplication::setActiveWindow(form_.get());
        grid_->setFocus();
    }
    void TearDown() override {
        grid_->SetDataSource(nullptr);
        form_.reset();
        session_.reset();
    }

    // Runs `sql` and waits until the grid shows its first screen.
    void Show(const std::string& sql) {
        session_->Run(sql);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return grid_->model()->rowCount() > 0 && !session_->Worker().Busy(); }, 60000));
        grid_->setCurrentIndex(grid_->model()->index(0, 0));
        QCoreApplication::processEvents();
    }
    // Runs the event loop until the grid's fetch ends; false after two minutes.
    bool WaitForFetchEnd() {
        if (!grid_->ResultModel()->Fetching())
            return true;
        QEventLoop loop;
        QObject::connect(grid_->ResultModel(), &vcl::TResultModel::FetchEnded, &loop,
                         &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        return !grid_->ResultModel()->Fetching();
    }

    static std::unique_ptr<ScratchDatabase> scratch_;
    testdm::LoopOwner loop_;
    std::unique_ptr<testdm::TestDm> session_;
    std::unique_ptr<HostForm> form_;
    vcl::TDBGrid* grid_ = nullptr;
};

std::unique_ptr<ScratchDatabase> FetchProgress::scratch_;

TEST_F(FetchProgress, CtrlEndShowsRowsAsTheyArriveWhileTheWindowPaints) {
    Show("select * from many");
    QAbstractItemModel& model = *grid_->model();
    vcl::TResultModel& results = *grid_->ResultModel();
    QElapsedTimer clock;
    PaintCounter paints(form_.get());
    paints.clock = &clock;
    // The cells only repaint when they change or the window system asks; the rows arrive below
    // them here, so an uncovered part of the window stands for that.
    PaintCounter cells(grid_->viewport());
    cells.clock = &clock;
    IdleClock idle(clock);

    struct Step {
        qint64 ms;
        int rows;
        int scrollMaximum;
        bool fetching;
    };
    std::vector<Step> steps;
    bool measuring = false;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, grid_, [&] {
        if (!measuring)
            return;
        steps.push_back({clock.elapsed(), model.rowCount(), grid_->verticalScrollBar()->maximum(),
                         results.Fetching()});
        if (steps.size() == 2)
            grid_->viewport()->update();
        // The picture of a grid filling up (docs/fetch-in-progress.png), when asked for: at the
        // newest rows, the scroll bar at the end of what has come so far.
        if (!qEnvironmentVariableIsEmpty("TAVOLIX_FETCH_SNAPSHOT")) {
            if (steps.size() == 4)
                grid_->scrollToBottom();
            else if (steps.size() == 8)
                form_->grab().save(qEnvironmentVariable("TAVOLIX_FETCH_SNAPSHOT"));
        }
    });

    clock.start();
    measuring = idle.on = true;
    QTest::keyClick(grid_, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(results.Fetching()) << "the key returns at once; the rows come later";
    ASSERT_TRUE(WaitForFetchEnd());
    measuring = idle.on = false;
    const qint64 fetchMs = clock.elapsed();
    paints.clock = nullptr;
    cells.clock = nullptr;

    // Every row, and the current row on the last one: the move waited for its rows.
    EXPECT_EQ(model.rowCount(), kRows);
    EXPECT_FALSE(results.MoreToFetch());
    EXPECT_EQ(grid_->currentIndex().row(), kRows - 1);

    // At least one repaint and one row-count change per 100 ms the window waited for rows (time
    // it spends painting is not waiting: on a loaded machine under a sanitizer, painting can take
    // longer than the fetching between two showings).
    ASSERT_GT(idle.sleeps, 0) << "the window never waited while the rows came";
    const auto due = std::size_t(idle.total / 100);
    EXPECT_GE(steps.size(), due) << idle.total << " ms waited of " << fetchMs << " ms fetching";
    EXPECT_GE(paints.times.size(), due) << idle.total << " ms waited of " << fetchMs << " ms";
    ASSERT_GE(steps.size(), 3u) << "fetch took " << fetchMs << " ms";
    EXPECT_TRUE(std::any_of(cells.times.begin(), cells.times.end(), [&](qint64 t) {
        return t >= steps[1].ms && t < fetchMs;
    })) << "the cells asked to repaint did so while the rows came";
    // The last showing may come with the fetch's end.
    if (steps.back().rows == kRows)
        steps.pop_back();
    std::set<int> counts, maxima;
    for (const Step& s : steps) {
        counts.insert(s.rows);
        maxima.insert(s.scrollMaximum);
        EXPECT_TRUE(s.fetching) << "at " << s.ms << " ms";
    }
    EXPECT_EQ(counts.size(), steps.size()) << "the row count grows at every showing";
    EXPECT_GE(maxima.size(), 2u) << "the scroll bar grows with the rows";
    EXPECT_LT(steps.front().rows, kRows);
}

// What arrives from the window system while the rows come: a key, a click and the window's
// close, each handled at once. The fetch goes on until the user stops it; then it keeps its rows,
// shows no box, and the move Ctrl+End asked for is not made behind the user's back.
TEST_F(FetchProgress, KeysClicksAndCloseActAtOnceDuringTheFetch) {
    testgui::BoxWatcher boxes;
    Show(kEndless);
    QAbstractItemModel& model = *grid_->model();
    vcl::TResultModel& results = *grid_->ResultModel();

    // Whether the fetch was still on when each input arrived.
    std::vector<std::pair<std::string, bool>> arrived;
    struct Witness : QObject {
        std::function<void(QEvent*)> seen;
        bool eventFilter(QObject*, QEvent* event) override {
            seen(event);
            return false;
        }
    } witness;
    witness.seen = [&](QEvent* event) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Home)
            arrived.emplace_back("key", results.Fetching());
        else if (event->type() == QEvent::MouseButtonPress)
            arrived.emplace_back("click", results.Fetching());
    };
    grid_->installEventFilter(&witness);
    grid_->viewport()->installEventFilter(&witness);
    form_->closed = [&] { arrived.emplace_back("close", results.Fetching()); };

    const QModelIndex clicked = model.index(2, 0);
    ASSERT_TRUE(clicked.isValid());
    bool sent = false;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, grid_, [&] {
        if (sent || !results.Fetching())
            return;
        sent = true;
        // Queued as the user's input is, for the loop to deliver while the rows come.
        QWindow* window = form_->windowHandle();
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, QEvent::KeyRelease, Qt::Key_Home, Qt::ControlModifier);
        const QPointF at =
            grid_->viewport()->mapTo(form_.get(), grid_->visualRect(clicked).center());
        const QPointF global = form_->mapToGlobal(at);
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window);
    });

    QTest::keyClick(grid_, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(results.Fetching());
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.size() == 3; }, 60000));
    EXPECT_EQ(arrived, (std::vector<std::pair<std::string, bool>>{
                           {"key", true}, {"click", true}, {"close", true}}));
    EXPECT_EQ(grid_->currentIndex(), clicked) << "the key's move, then the click's";
    EXPECT_FALSE(form_->isVisible());
    EXPECT_TRUE(results.Fetching()) << "the rows keep coming until the user stops them";

    bool stopped = false;
    QObject::connect(&results, &vcl::TResultModel::FetchEnded, grid_,
                     [&](bool byUser) { stopped = byUser; });
    session_->Worker().Stop();
    ASSERT_TRUE(WaitForFetchEnd());
    EXPECT_TRUE(stopped);
    const int kept = model.rowCount();
    EXPECT_GT(kept, 0);
    EXPECT_EQ(std::size_t(kept), session_->RecordCount()) << "every row fetched is shown";
    EXPECT_EQ(grid_->currentIndex(), clicked) << "the end Ctrl+End waited for is not gone to";
    // No more rows are asked for, and nothing is shown.
    EXPECT_FALSE(results.MoreToFetch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session_->Worker().Busy(); }, 60000));
    QTest::keyClick(grid_, Qt::Key_End, Qt::ControlModifier);
    EXPECT_FALSE(session_->Worker().Busy());
    QTest::qWait(50);
    EXPECT_EQ(model.rowCount(), kept);
    EXPECT_TRUE(boxes.Boxes().empty()) << testgui::Describe(boxes.Boxes().front()).toStdString();
    form_->closed = nullptr;
}

TEST_F(FetchProgress, ShortFetchShowsItsRowsOnce) {
    Show("select * from many");
    QAbstractItemModel& model = *grid_->model();
    int showings = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, grid_, [&] { ++showings; });
    const int before = model.rowCount();
    grid_->ResultModel()->FetchTo(std::size_t(before) + 200);
    ASSERT_TRUE(WaitForFetchEnd());
    EXPECT_EQ(model.rowCount(), before + 200);
    EXPECT_EQ(showings, 1);
}

} // namespace
