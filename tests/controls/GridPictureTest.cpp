// The grid's picture is always what a fresh paint of the same state shows. After every step of
// every way of moving, and at every showing of rows while they arrive, the window's pixels as
// they stand (its backing store, which the screen shows, after the grid's own layout and painting)
// are compared with those of a full layout and a full repaint of the grid in the same state.

#include "LoopOwner.h"
#include "TestDb.h"
#include "TestDm.h"
#include "controls/DBGrid.h"

#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <qpa/qplatformbackingstore.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

using testdb::ScratchDatabase;
using testdb::Via;

// Enough rows that Ctrl+End lasts several showings of new rows even on a fast machine.
constexpr int kPictureRows = 200000;

class GridPicture;

// One way of moving: the steps it takes from the first cell, the picture compared after each.
struct Move {
    const char* name;
    std::function<void(GridPicture&)> steps;
};

void PrintTo(const Move& move, std::ostream* os) {
    *os << move.name;
}

class GridPicture : public testing::TestWithParam<Move> {
public:
    // --- The steps, each through the real widget and followed by a comparison ----------------

    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, int times = 1) {
        for (int i = 0; i < times; ++i) {
            QTest::keyClick(grid_, Qt::Key(key), mods);
            Compare(QKeySequence(int(mods) | key).toString().toStdString() + " #" +
                    std::to_string(i + 1));
        }
    }
    /// Notches of the mouse wheel over the cells: down when positive.
    void Wheel(int notches) {
        const int sign = notches < 0 ? -1 : 1;
        for (int i = 0; i < notches * sign; ++i) {
            const QPointF at(20, 20);
            QWheelEvent wheel(at, grid_->viewport()->mapToGlobal(at), QPoint(),
                              QPoint(0, -120 * sign), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid_->viewport(), &wheel);
            Compare("wheel " + std::to_string(sign) + " #" + std::to_string(i + 1));
        }
    }
    /// Drags the vertical scroll bar's slider by `pixels` in steps of `step`, comparing after
    /// each step and after the release.
    void DragSlider(int pixels, int step) {
        QScrollBar* bar = grid_->verticalScrollBar();
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        const QRect slider = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                          QStyle::SC_ScrollBarSlider, bar);
        ASSERT_TRUE(slider.isValid());
        QPoint at = slider.center();
        const auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, at, bar->mapToGlobal(at), button, held, Qt::NoModifier);
            QApplication::sendEvent(bar, &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        for (int moved = 0; moved < std::abs(pixels); moved += step) {
            at.ry() += pixels < 0 ? -step : step;
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
            Compare("slider dragged to y " + std::to_string(at.y()));
        }
        send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
        Compare("slider released");
    }
    /// Clicks the cell at the given point of the cells' area; negative coordinates count from
    /// its right or bottom edge.
    void Click(int x, int y) {
        const QRect area = grid_->viewport()->rect();
        const QPoint at(x < 0 ? area.right() + x : x, y < 0 ? area.bottom() + y : y);
        QTest::mouseClick(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        Compare("click at " + std::to_string(at.x()) + "," + std::to_string(at.y()));
    }
    /// Changes the window's height by `dh`.
    void Resize(int dh) {
        const QSize target(window_.width(), window_.height() + dh);
        window_.resize(target);
        // A real window system answers the request later.
        for (int i = 0; i < 2000 && window_.size() != target; ++i)
            QTest::qWait(5);
        ASSERT_EQ(window_.size(), target);
        Compare("height " + std::to_string(target.height()));
    }
    /// Down until the grid has scrolled: the current row at the bottom of the cells.
    void DownToBottom() {
        QScrollBar* bar = grid_->verticalScrollBar();
        for (int i = 0; i < 100 && bar->value() == 0; ++i)
            Key(Qt::Key_Down);
        ASSERT_GT(bar->value(), 0);
    }
    /// Lets the event loop run until every row has come, however the fetch is driven.
    void WaitForAllRows() {
        for (int i = 0; i < 6000 && grid_->model()->rowCount() < kPictureRows; ++i)
            QTest::qWait(10);
        ASSERT_EQ(grid_->model()->rowCount(), kPictureRows);
        Compare("every row come");
    }
    /// What to do through the widget each time rows have been shown while more are to come,
    /// before that showing is compared.
    void WhileRowsArrive(std::function<void()> act) { whileArriving_ = std::move(act); }
    vcl::TDBGrid& Grid() { return *grid_; }
    /// Comparisons made while rows were still to come.
    int ComparedWhileArriving() const { return comparedWhileArriving_; }

protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<ScratchDatabase>("grid-picture", Via::Server);
        scratch_->Exec({"create table wide (id integer not null primary key, name varchar(40), "
                        "amount numeric(12,2), note varchar(60), ts timestamp)",
                        "execute block as declare i integer = 0; begin while (i < " +
                            std::to_string(kPictureRows) +
                            ") do begin insert into wide values (:i, 'customer ' || :i, "
                            ":i * 0.37, 'note ' || :i || ' ' || rpad('', mod(:i, 40), 'x'), "
                            "dateadd(:i second to timestamp '2020-01-01 00:00:00')); "
                            "i = i + 1; end end"});
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    void SetUp() override {
        session_ = std::make_unique<testdm::TestDm>(scratch_->ConnectionString(), &loop_);
        session_->Connect();
        // Narrow enough for a window twice its size on the test display; the last row and the
        // last columns partly shown.
        window_.resize(600, 239);
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(before_ = new QLineEdit);
        layout->addWidget(grid_ = new vcl::TDBGrid);
        before_->setFixedHeight(0);
        grid_->SetDataSource(&session_->DataSource1);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        QApplication::setActiveWindow(&window_);
        grid_->setFocus();
        // The scaling the run asks for is what the window renders at.
        if (const int scale = qEnvironmentVariableIntValue("QT_SCALE_FACTOR"); scale > 0) {
            ASSERT_EQ(window_.devicePixelRatio(), scale);
        }
        // Each showing of new rows is compared, from the event loop; while more rows are to come,
        // after the move the step asks for.
        QObject::connect(grid_->model(), &QAbstractItemModel::rowsInserted, &window_, [this] {
            if (showingQueued_)
                return;
            showingQueued_ = true;
            QMetaObject::invokeMethod(
                &window_,
                [this] {
                    showingQueued_ = false;
                    const int rows = grid_->model()->rowCount();
                    CompareNow("rows shown, " + std::to_string(rows) + " so far");
                    if (rows < kPictureRows && whileArriving_) {
                        ++comparedWhileArriving_;
                        whileArriving_();
                        CompareNow("the move at " + std::to_string(rows) + " rows");
                    }
                },
                Qt::QueuedConnection);
        });
        session_->Run("select id, name, amount, note, ts from wide order by id");
        Settle();
        ASSERT_GT(grid_->model()->rowCount(), 3);
        // A picture of the grid, not a blank.
        const QImage picture = Screen();
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 3)
            for (int x = 0; x < picture.width(); x += 3)
                colours.insert(picture.pixel(x, y));
        ASSERT_GE(colours.size(), 16);
        Click(5, 5);
        ASSERT_EQ(grid_->currentIndex(), grid_->model()->index(0, 0));
    }
    void TearDown() override {
        grid_->SetDataSource(nullptr);
        session_.reset();
    }

private:
    // What the event loop would do next: the rows the worker hands over, queued fetches and
    // layouts, then the painting of what they made dirty. Each round ends with the grid's pending
    // layout done; it stops once the worker is idle and a round changes nothing.
    void Settle() {
        for (int round = 0; round < 100000; ++round) {
            const int rows = grid_->model()->rowCount();
            const int value = grid_->verticalScrollBar()->value();
            const bool busy = session_->Worker().Busy();
            if (busy)
                QTest::qWait(1); // the rows come from the worker
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            grid_->indexAt(QPoint()); // runs a layout that is due
            if (round > 0 && !busy && !session_->Worker().Busy() &&
                rows == grid_->model()->rowCount() && value == grid_->verticalScrollBar()->value())
                break;
        }
    }
    void Compare(const std::string& step) {
        Settle();
        CompareNow(step);
    }
    // The pixels as they stand against those of a full layout and repaint.
    void CompareNow(const std::string& step) {
        grid_->indexAt(QPoint());
        // What the layout queued for the grid itself (its scroll bars shown or hidden for a new
        // range) comes before the next paint in the event loop too.
        QCoreApplication::sendPostedEvents(grid_, QEvent::MetaCall);
        grid_->indexAt(QPoint());
        // Paints what is dirty now, as the window system's next update would.
        QEvent update(QEvent::UpdateRequest);
        QApplication::sendEvent(&window_, &update);
        const QImage shown = Screen();
        grid_->QTableView::doItemsLayout();
        window_.repaint();
        const QImage fresh = Screen();
        ++compared_;
        // All of the window, at the resolution it is drawn at.
        ASSERT_EQ(shown.size(), window_.size() * window_.devicePixelRatio()) << step;
        const QRect differs = Differences(shown, fresh);
        if (differs.isEmpty())
            return;
        // The first few differences tell; the rest would only repeat them.
        if (++differed_ > 5)
            return;
        std::string saved;
        if (!qEnvironmentVariableIsEmpty("TAVOLIX_SCRATCH")) {
            const QString dir = qEnvironmentVariable("TAVOLIX_SCRATCH") + "/grid-picture";
            QDir().mkpath(dir);
            const QString stem = dir + QString("/%1-%2").arg(GetParam().name).arg(compared_);
            shown.save(stem + "-shown.png");
            fresh.save(stem + "-fresh.png");
            saved = " (pictures: " + stem.toStdString() + "-{shown,fresh}.png)";
        }
        ADD_FAILURE() << GetParam().name << ", after " << step
                      << ": pixels differ from a fresh paint within (" << differs.x() << ","
                      << differs.y() << " " << differs.width() << "x" << differs.height() << ") of "
                      << shown.width() << "x" << shown.height() << " device pixels; current row "
                      << grid_->currentIndex().row() << ", scroll "
                      << grid_->verticalScrollBar()->value() << "/"
                      << grid_->verticalScrollBar()->maximum() << saved;
    }
    // Where two pictures differ. Antialiased edges drawn where the dirty region cuts through them
    // come out up to a level lighter or darker than drawn whole (the raster engine scales their
    // coverage by the clip's): two levels per channel are allowed. A picture drawn at a wrong
    // place or left standing differs by far more.
    static QRect Differences(const QImage& a, const QImage& b) {
        if (a.size() != b.size())
            return a.rect() | b.rect();
        QRect differs;
        for (int y = 0; y < a.height(); ++y) {
            const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = pa[x], q = pb[x];
                if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                    std::abs(qBlue(p) - qBlue(q)) > 2)
                    differs |= QRect(x, y, 1, 1);
            }
        }
        return differs;
    }
    // The window's pixels as they stand: what its backing store holds and gives the screen, in
    // device pixels.
    QImage Screen() const {
        return window_.backingStore()->handle()->toImage().convertToFormat(QImage::Format_RGB32);
    }

    static std::unique_ptr<ScratchDatabase> scratch_;
    testdm::LoopOwner loop_;
    std::unique_ptr<testdm::TestDm> session_;
    QWidget window_;
    QLineEdit* before_ = nullptr;
    vcl::TDBGrid* grid_ = nullptr;
    std::function<void()> whileArriving_;
    bool showingQueued_ = false;
    int compared_ = 0;
    int differed_ = 0;
    int comparedWhileArriving_ = 0;
};

std::unique_ptr<ScratchDatabase> GridPicture::scratch_;

const Move kMoves[] = {
    {"ArrowKeys",
     [](GridPicture& g) {
         g.Key(Qt::Key_Down, {}, 40);
         g.Key(Qt::Key_Up, {}, 12);
         g.Key(Qt::Key_Right, {}, 4);
         g.Key(Qt::Key_Down, {}, 8);
         g.Key(Qt::Key_Left, {}, 4);
     }},
    {"TabAndShiftTab",
     [](GridPicture& g) {
         g.Key(Qt::Key_Tab, {}, 60);
         g.Key(Qt::Key_Backtab, Qt::ShiftModifier, 30);
     }},
    {"PageDownAndPageUp",
     [](GridPicture& g) {
         g.Key(Qt::Key_PageDown, {}, 6);
         g.Key(Qt::Key_Down, {}, 3);
         g.Key(Qt::Key_PageUp, {}, 7);
     }},
    {"HomeAndEnd",
     [](GridPicture& g) {
         g.Key(Qt::Key_End);
         g.DownToBottom();
         g.Key(Qt::Key_Home);
         g.Key(Qt::Key_Down, {}, 3);
         g.Key(Qt::Key_End);
         g.Key(Qt::Key_Down, {}, 3);
     }},
    {"CtrlHomeAndCtrlEnd",
     [](GridPicture& g) {
         g.Key(Qt::Key_End, Qt::ControlModifier);
         g.WaitForAllRows();
         g.Key(Qt::Key_Up, {}, 3);
         g.Key(Qt::Key_Home, Qt::ControlModifier);
         g.Key(Qt::Key_Down, {}, 12);
         g.Key(Qt::Key_End, Qt::ControlModifier);
     }},
    {"MouseWheel",
     [](GridPicture& g) {
         g.Wheel(12);
         g.Wheel(-5);
         g.DownToBottom();
         g.Wheel(4);
     }},
    {"ScrollBarDrag",
     [](GridPicture& g) {
         g.DragSlider(120, 3);
         g.DragSlider(-40, 5);
     }},
    {"Click",
     [](GridPicture& g) {
         for (int i = 0; i < 6; ++i) {
             g.Click(5, -2); // the partly shown last row
             g.Key(Qt::Key_Down);
         }
         g.Click(-3, 5); // the partly shown last column
         g.Click(5, 5);
     }},
    {"WindowResize",
     [](GridPicture& g) {
         g.DownToBottom();
         for (const int dh : {-7, 13, -5, 19, 2, -11})
             g.Resize(dh);
         g.Key(Qt::Key_Down, {}, 4);
     }},
    {"WhileRowsArrive",
     [](GridPicture& g) {
         // Following the rows as they come, so that they arrive just below the last one shown:
         // the scroll bar taken to its end (Ctrl+End, pressed again meanwhile, moves only once
         // every row is there).
         g.WhileRowsArrive([&g] {
             QScrollBar* bar = g.Grid().verticalScrollBar();
             bar->setValue(bar->maximum());
             EXPECT_EQ(bar->value(), bar->maximum());
         });
         g.Key(Qt::Key_End, Qt::ControlModifier);
         g.WaitForAllRows();
         EXPECT_GE(g.ComparedWhileArriving(), 2) << "showings compared while rows came";
     }},
};

TEST_P(GridPicture, IsWhatAFreshPaintShows) {
    GetParam().steps(*this);
}

INSTANTIATE_TEST_SUITE_P(Moves, GridPicture, testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
