// A long fetch for the grid keeps the window alive: the rows appear and the window repaints while
// they arrive, under the busy cursor, and the input made meanwhile waits until the fetch ends.
#include "TestDm.h"

#include "TestDb.h"
#include "app/Form.h"
#include "controls/Busy.h"
#include "controls/DBGrid.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// Notes when the application delivers any event: the window's own work between two stretches of
// fetching.
class EventClock : public QObject {
public:
    explicit EventClock(const QElapsedTimer& clock) : clock_(clock) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    std::vector<qint64> times;

protected:
    bool eventFilter(QObject*, QEvent*) override {
        times.push_back(clock_.elapsed());
        return false;
    }

private:
    const QElapsedTimer& clock_;
};

// Notes when the typed key (Ctrl+Home) reaches the grid, and whether the fetch had ended by then.
class KeyWitness : public QObject {
public:
    bool fetching = false;
    bool arrivedDuringFetch = false;
    int arrived = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Home) {
            ++arrived;
            arrivedDuringFetch = arrivedDuringFetch || fetching;
        }
        return false;
    }
};

// A form hosting the grid, as the statement window does; it records whether it was closed.
class HostForm : public vcl::TForm {
public:
    HostForm() : vcl::TForm(nullptr) {}
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        vcl::TForm::closeEvent(event);
        if (event->isAccepted())
            ++closes;
    }
};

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
        session_ = std::make_unique<testdm::TestDm>(scratch_->ConnectionString());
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
        session_->Run("select * from many");
        QTRY_VERIFY_WITH_TIMEOUT(grid_->model()->rowCount() > 0, 20000);
        grid_->setCurrentIndex(grid_->model()->index(0, 0));
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        grid_->SetDataSource(nullptr);
        form_.reset();
        session_.reset();
    }

    static std::unique_ptr<ScratchDatabase> scratch_;
    std::unique_ptr<testdm::TestDm> session_;
    std::unique_ptr<HostForm> form_;
    vcl::TDBGrid* grid_ = nullptr;
};

std::unique_ptr<ScratchDatabase> FetchProgress::scratch_;

TEST_F(FetchProgress, CtrlEndShowsRowsAsTheyArriveAndActsOnTypedKeysAfterwards) {
    QAbstractItemModel& model = *grid_->model();
    QElapsedTimer clock;
    PaintCounter paints(form_.get());
    paints.clock = &clock;
    // The cells only repaint when they change or the window system asks; the rows arrive below
    // them here, so an uncovered part of the window stands for that.
    PaintCounter cells(grid_->viewport());
    cells.clock = &clock;
    KeyWitness keys;
    grid_->installEventFilter(&keys);

    struct Step {
        qint64 ms;
        int rows;
        int scrollMaximum;
        bool waitCursor;
        bool moreOffered;
    };
    std::vector<Step> steps;
    int nestedGrew = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, grid_, [&] {
        if (!keys.fetching)
            return;
        const QCursor* cursor = QApplication::overrideCursor();
        steps.push_back({clock.elapsed(), model.rowCount(), grid_->verticalScrollBar()->maximum(),
                         cursor && cursor->shape() == Qt::WaitCursor,
                         model.canFetchMore(QModelIndex())});
        if (steps.size() == 2)
            grid_->viewport()->update();
        if (steps.size() == 1) {
            // Typed while the rows come: a real key from the window system, and a close of
            // the window, both waiting in its queue as the user's would.
            QWindow* window = form_->windowHandle();
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window, QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window, QEvent::KeyRelease, Qt::Key_Home, Qt::ControlModifier);
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window);
        }
        // The picture of a grid filling up (docs/fetch-in-progress.png), when asked for: at the
        // newest rows, the scroll bar at the end of what has come so far.
        if (!qEnvironmentVariableIsEmpty("TAVOLIX_FETCH_SNAPSHOT")) {
            if (steps.size() == 4)
                grid_->scrollToBottom();
            else if (steps.size() == 8)
                form_->grab().save(qEnvironmentVariable("TAVOLIX_FETCH_SNAPSHOT"));
        }
        // Asked again from inside the fetch: nothing starts.
        const int before = model.rowCount();
        grid_->ResultModel()->FetchTo(std::size_t(before) + 5000);
        nestedGrew += model.rowCount() != before;
    });

    clock.start();
    keys.fetching = true;
    auto events = std::make_unique<EventClock>(clock);
    QTest::keyClick(grid_, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::instance()->removeEventFilter(events.get());
    keys.fetching = false;
    const qint64 fetchMs = clock.elapsed();
    paints.clock = nullptr;
    cells.clock = nullptr;

    // Every row, and the current row on the last one: the typed key has not acted yet.
    EXPECT_EQ(model.rowCount(), kRows);
    EXPECT_EQ(grid_->currentIndex().row(), kRows - 1);
    EXPECT_EQ(keys.arrived, 0);
    EXPECT_EQ(form_->closes, 0);
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // At least one repaint and one row-count change per 100 ms of fetching. The time the window
    // spends painting is not fetching (on a loaded machine under a sanitizer, painting can take
    // longer than the fetching between two paints): a stretch of fetching runs from the last
    // event the window handled after one announcement to the next announcement.
    ASSERT_GE(steps.size(), 2u) << "fetch took " << fetchMs << " ms";
    qint64 fetching = steps.front().ms;
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        qint64 from = steps[i].ms;
        for (qint64 t : events->times)
            if (t >= steps[i].ms && t < steps[i + 1].ms)
                from = t;
        fetching += steps[i + 1].ms - from;
    }
    const auto due = std::size_t(fetching / 100);
    EXPECT_GE(steps.size(), due) << fetching << " ms of " << fetchMs << " fetching";
    EXPECT_GE(paints.times.size(), due) << fetching << " ms of " << fetchMs << " fetching";
    ASSERT_GE(steps.size(), 3u);
    EXPECT_TRUE(std::any_of(cells.times.begin(), cells.times.end(), [&](qint64 t) {
        return t >= steps[1].ms && t < steps[2].ms;
    })) << "the cells asked to repaint did so while the rows came";
    // The last announcement comes after the fetch, with the cursor back.
    if (steps.back().rows == kRows)
        steps.pop_back();
    std::set<int> counts, maxima;
    for (const Step& s : steps) {
        counts.insert(s.rows);
        maxima.insert(s.scrollMaximum);
        EXPECT_TRUE(s.waitCursor) << "at " << s.ms << " ms";
        EXPECT_FALSE(s.moreOffered) << "at " << s.ms << " ms";
    }
    EXPECT_EQ(counts.size(), steps.size()) << "the row count grows at every announcement";
    EXPECT_GE(maxima.size(), 2u) << "the scroll bar grows with the rows";
    EXPECT_LT(steps.front().rows, kRows);
    EXPECT_EQ(nestedGrew, 0);

    // Afterwards the typed key acts, then the close.
    QTRY_COMPARE_WITH_TIMEOUT(keys.arrived, 1, 10000);
    EXPECT_FALSE(keys.arrivedDuringFetch);
    EXPECT_EQ(grid_->currentIndex().row(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(form_->closes, 1, 10000);
    EXPECT_FALSE(form_->isVisible());
}

TEST_F(FetchProgress, ShortFetchPaysNothing) {
    // A page of rows: no busy cursor, no repaint from inside the fetch.
    QAbstractItemModel& model = *grid_->model();
    int insertsSeen = 0;
    bool busySeen = false;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, grid_, [&] {
        ++insertsSeen;
        busySeen = busySeen || vcl::TBusyScope::Busy();
    });
    PaintCounter paints(grid_->viewport());
    QElapsedTimer clock;
    clock.start();
    paints.clock = &clock;
    const int before = model.rowCount();
    grid_->ResultModel()->FetchTo(std::size_t(before) + 200);
    paints.clock = nullptr;
    EXPECT_EQ(model.rowCount(), before + 200);
    EXPECT_EQ(insertsSeen, 1);
    EXPECT_FALSE(busySeen);
    EXPECT_TRUE(paints.times.empty());
}

} // namespace
