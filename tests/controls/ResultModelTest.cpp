// The result grid over a real query: column kinds and texts from the server, rows fetched only as
// the view needs them (on the connection's worker, the rows arriving later), and a result that no
// key can change.

#include "LoopOwner.h"
#include "TestDb.h"
#include "TestDm.h"
#include "controls/DBGrid.h"
#include "db/FieldText.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using testdb::ScratchDatabase;
using testdb::Via;

// Regional settings for the test, with a comma so the separator is visibly regional.
vcl::TFormatSettings TestSettings() {
    vcl::TFormatSettings fs;
    fs.ShortDateFormat = "dd.MM.yyyy";
    fs.TimeSeparator = ":";
    fs.TimeLeadingZero = true;
    fs.TwentyFourHour = true;
    fs.DecimalSeparator = ',';
    return fs;
}

void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
}

QString Text(const QAbstractItemModel& m, int row, int column) {
    return m.data(m.index(row, column)).toString();
}

// Until the worker has no work left.
void WaitIdle(testdm::TestDm& session) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !session.Worker().Busy(); }, 60000))
        << "the worker's work did not end";
}

// The grid asks for rows until they reach the viewport's bottom edge; they come from the worker.
void WaitUntilFilled(const vcl::TDBGrid& grid, testdm::TestDm& session) {
    const vcl::TResultModel& m = *grid.ResultModel();
    const auto filled = [&] {
        const bool gapBelow =
            m.rowCount() == 0 || grid.visualRect(m.index(m.rowCount() - 1, 0)).bottom() <
                                     grid.viewport()->rect().bottom();
        return !session.Worker().Busy() && !(m.MoreToFetch() && gapBelow);
    };
    EXPECT_TRUE(QTest::qWaitFor(filled, 60000)) << "the grid did not get its rows";
    Settle();
    WaitIdle(session);
}

// What each cell of a view shows when it is painted: its text as the style draws it between the
// cell's margins, elided where the cell is too narrow.
class PaintedTexts : public QProxyStyle {
public:
    PaintedTexts() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
            item && element == CE_ItemViewItem) {
            const int margin = pixelMetric(PM_FocusFrameHMargin, nullptr, widget) + 1;
            const int width =
                subElementRect(SE_ItemViewItemText, item, widget).width() - 2 * margin;
            texts[{item->index.row(), item->index.column()}] =
                QFontMetrics(item->font).elidedText(item->text, item->textElideMode, width);
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    mutable std::map<std::pair<int, int>, QString> texts; ///< by row and column
};

// ---------------------------------------------------------------------------------------------
// Every kind of column, once through the server and once through the embedded engine.

class GridKinds : public testing::TestWithParam<Via> {};

TEST_P(GridKinds, ShowsEachKindsTextWholeAndLeavesOutArrayAndKey) {
    const Via via = GetParam();
    ScratchDatabase scratch(via == Via::Server ? "grid-kinds-srv" : "grid-kinds-emb", via);
    // The database's character set is NONE: Windows-1254 bytes stay as they are stored.
    const std::string calisir = "\xC7\x61l\xFD\xFEt\xFDr";
    scratch.Exec({"create table kinds (id integer, s varchar(20), c char(5), "
                  "cu char(20) character set utf8, cn char(20), si smallint, "
                  "bi bigint, n92 numeric(9,2), n186 numeric(18,6), f float, d double precision, "
                  "dt date, tm time, ts timestamp, ts2 timestamp, memo blob sub_type 1, "
                  "bl blob sub_type 0, bo boolean, oc char(4) character set octets, "
                  "arr integer[3])",
                  "insert into kinds values (1, '" + calisir +
                      "', 'ab', 'ab', 'ab', -7, 9007199254740993, 2.5, 1234.567891, 1.1, 0.1, "
                      "'2024-02-29', '13:05:09', '2024-02-29 00:00:00', '2024-02-29 23:59:59', "
                      "'x', 'y', true, x'4142', null)",
                  "insert into kinds (id, n92) values (2, 3)",
                  "insert into kinds (id, bo) values (3, false)"});

    testdm::LoopOwner loop;
    testdm::TestDm s(scratch.ConnectionString(), &loop);
    s.Connect();
    vcl::TDBGrid grid;
    grid.ResultModel()->SetFormatSettings(TestSettings());
    grid.SetDataSource(&s.DataSource1);
    s.Run("select k.*, k.rdb$db_key as ibx_internal_dbkey from kinds k order by id");
    vcl::TResultModel& m = *grid.ResultModel();
    m.FetchAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.Worker().Busy() && !m.MoreToFetch(); }, 60000));

    const std::vector<std::string> titles = {"ID",  "S",    "C",  "CU", "CN", "SI", "BI",
                                             "N92", "N186", "F",  "D",  "DT", "TM", "TS",
                                             "TS2", "MEMO", "BL", "BO", "OC"};
    const std::string ab20 = "ab" + std::string(18, ' ');
    // An OCTETS CHAR(4) holding two bytes shows those two, without the zero bytes that pad it.
    const std::vector<std::vector<std::string>> rows = {
        {"1", "Çalıştır", "ab   ", ab20, ab20, "-7", "9007199254740993", "2,5", "1234,567891",
         "1,1", "0,1", "29.02.2024", "13:05:09", "29.02.2024", "29.02.2024 23:59:59", "(MEMO)",
         "(BLOB)", "TRUE", "AB"},
        {"2", "", "", "", "", "", "", "3", "", "", "", "", "", "", "", "(Memo)", "(Blob)", "", ""},
        {"3", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "(Memo)", "(Blob)", "FALSE",
         ""}};
    const std::vector<bool> rightAligned = {true,  false, false, false, false, true,  true,
                                            true,  true,  true,  true,  false, false, false,
                                            false, false, false, false, false};

    ASSERT_EQ(m.columnCount(), int(titles.size()));
    ASSERT_EQ(m.rowCount(), int(rows.size()));
    for (int c = 0; c < m.columnCount(); ++c) {
        EXPECT_EQ(m.headerData(c, Qt::Horizontal).toString().toStdString(), titles[c]);
        // Only numbers are right-aligned.
        const auto alignment = m.data(m.index(0, c), Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_EQ(bool(alignment & Qt::AlignRight), rightAligned[c]) << titles[c];
    }
    for (int r = 0; r < m.rowCount(); ++r)
        for (int c = 0; c < m.columnCount(); ++c) {
            SCOPED_TRACE(titles[c] + " row " + std::to_string(r));
            // The bytes exactly as the server gave them, and the same text at the widget.
            const ibx::TCellView cell = s.DataSource1.Rows()->Cell(std::size_t(r), std::size_t(c));
            EXPECT_EQ(
                ibx::CellText(s.DataSource1.Fields()[std::size_t(c)], cell, m.FormatSettings()),
                rows[r][c]);
            EXPECT_EQ(Text(m, r, c), QString::fromUtf8(rows[r][c]));
        }
    // The cache keeps the OCTETS value as the server sent it, zero pad included.
    EXPECT_EQ(s.DataSource1.Rows()->Cell(0, 18).Bytes, std::string_view("AB\0\0", 4));
    // Initial widths count characters: a UTF8 CHAR(20) arrives as 80 bytes.
    EXPECT_EQ(grid.columnWidth(3), grid.columnWidth(4));

    // The words of memo, blob and boolean cells are drawn whole, not cut to "(MEM…", in the
    // window's font (Tahoma, 13 pixels, or what stands in for it) and a few sizes around it.
    // Titled with one letter, the columns are as wide as their cells need.
    PaintedTexts painted;
    grid.setStyle(&painted);
    grid.resize(600, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    for (const int pixels : {11, 12, 13, 14, 16, 20}) {
        SCOPED_TRACE(std::to_string(pixels) + " px");
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(pixels);
        grid.setFont(font);
        s.Run("select memo as m, bl as b, bo as f from kinds order by id");
        m.FetchAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.Worker().Busy() && !m.MoreToFetch(); }, 60000));
        painted.texts.clear();
        grid.viewport()->repaint();
        ASSERT_EQ(m.rowCount(), 3);
        for (int r = 0; r < m.rowCount(); ++r)
            for (int c = 0; c < m.columnCount(); ++c) {
                SCOPED_TRACE("column " + std::to_string(c) + " row " + std::to_string(r));
                const auto drawn = painted.texts.find({r, c});
                ASSERT_NE(drawn, painted.texts.end());
                EXPECT_EQ(drawn->second.toStdString(), Text(m, r, c).toStdString());
            }
    }
    grid.setStyle(nullptr);
}

INSTANTIATE_TEST_SUITE_P(ServerAndEmbedded, GridKinds, testing::Values(Via::Server, Via::Embedded),
                         [](const auto& info) {
                             return info.param == Via::Server ? "Server" : "Embedded";
                         });

// ---------------------------------------------------------------------------------------------
// A grid of the window's size over a large table.

constexpr int kBigRows = 10000;

class GridOverBigTable : public testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<ScratchDatabase>("grid-big", Via::Server);
        scratch_->Exec({"create table big (id integer not null primary key, name varchar(40), "
                        "amount numeric(9,2))",
                        "execute block as declare i integer = 0; begin while (i < " +
                            std::to_string(kBigRows) +
                            ") do begin insert into big values (:i, 'row ' || :i, :i / 4.0); "
                            "i = i + 1; end end"});
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    void SetUp() override {
        session_ = std::make_unique<testdm::TestDm>(scratch_->ConnectionString(), &loop_);
        session_->Connect();
        window_.resize(860, 239); // the grid's size in the statement window
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(before_ = new QLineEdit);
        layout->addWidget(grid_ = new vcl::TDBGrid);
        before_->setFixedHeight(0);
        grid_->SetDataSource(&session_->DataSource1);
        grid_->SetBeep([this] { ++beeps_; });
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        QApplication::setActiveWindow(&window_);
        grid_->setFocus();
        Settle();
    }
    void TearDown() override {
        grid_->SetDataSource(nullptr);
        session_.reset();
    }

    std::size_t Cached() const { return session_->RecordCount(); }
    // The rows that meet the viewport at its scroll position, the partly shown last one included.
    std::size_t RowsShown() const {
        const int rowHeight = grid_->verticalHeader()->defaultSectionSize();
        const int bottom = grid_->verticalHeader()->offset() + grid_->viewport()->height() - 1;
        return std::size_t(bottom / rowHeight + 1);
    }
    // Read while the worker has no work: the query is the worker's while it has.
    std::uint64_t Calls() const {
        EXPECT_FALSE(session_->Worker().Busy());
        return session_->qry.FetchCalls();
    }
    // Rows that meet the viewport at the top, the partly shown last one included: exactly what
    // the grid can show, not one more.
    std::size_t ScreenRows() const {
        const int h = grid_->viewport()->height(),
                  rh = grid_->verticalHeader()->defaultSectionSize();
        return std::size_t((h + rh - 1) / rh);
    }
    // A key, and what it asked of the worker (a move waiting for its rows is made when they come).
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid_;
        QTest::keyClick(target, Qt::Key(key), mods);
        WaitIdle(*session_);
        Settle();
        WaitIdle(*session_);
    }
    void Type(char ch) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid_;
        QTest::keyClick(target, ch);
        Settle();
    }
    void WaitUntilFilled() { ::WaitUntilFilled(*grid_, *session_); }
    QLineEdit* Editor() const {
        for (QLineEdit* e : grid_->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    }

    static std::unique_ptr<ScratchDatabase> scratch_;
    testdm::LoopOwner loop_;
    std::unique_ptr<testdm::TestDm> session_;
    QWidget window_;
    QLineEdit* before_ = nullptr;
    vcl::TDBGrid* grid_ = nullptr;
    int beeps_ = 0;
};

std::unique_ptr<ScratchDatabase> GridOverBigTable::scratch_;

TEST_F(GridOverBigTable, FetchesOnlyWhatTheViewShowsAndNothingTwice) {
    const std::string select = "select id, name, amount from big order by id";
    const auto start = Calls();
    // Opening fetches no row: all the calls counted from here are the grid's first screen (by
    // the time the run is answered, the grid may already have asked for its rows and got them).
    session_->Run(select);
    WaitUntilFilled();

    const std::size_t screen = ScreenRows();
    ASSERT_GT(screen, 3u);
    EXPECT_EQ(Cached(), screen);
    EXPECT_EQ(Calls() - start, screen) << "one isc_dsql_fetch per row, none on opening";
    EXPECT_EQ(grid_->ResultModel()->rowCount(), int(screen));

    // Moving and scrolling fetch as far as the move needs, not a batch beyond it.
    grid_->setCurrentIndex(grid_->model()->index(0, 0));
    for (int i = 0; i < 3; ++i) {
        const std::size_t cached = Cached();
        const auto calls = Calls();
        const int before = grid_->currentIndex().row();
        Key(Qt::Key_PageDown);
        const int row = grid_->currentIndex().row();
        EXPECT_GT(Cached(), cached);
        EXPECT_GE(row - before, int(screen) - 3) << "a page down moves a page";
        WaitUntilFilled();
        EXPECT_GE(Cached(), RowsShown()) << "the screen is filled";
        EXPECT_LE(Cached(), std::size_t(row) + 2 * screen + 2);
        EXPECT_EQ(Calls() - calls, Cached() - cached);
    }
    {
        const std::size_t cached = Cached();
        QScrollBar* bar = grid_->verticalScrollBar();
        bar->setValue(bar->maximum());
        WaitUntilFilled();
        EXPECT_GT(Cached(), cached);
        EXPECT_LE(Cached(), cached + screen + 1);
    }

    // Ctrl+End fetches the rest and goes to the last row.
    const std::size_t beforeEnd = Cached();
    const auto callsBeforeEnd = Calls();
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Cached(), std::size_t(kBigRows));
    EXPECT_TRUE(session_->DataSource1.Eof());
    EXPECT_FALSE(grid_->ResultModel()->MoreToFetch());
    EXPECT_EQ(grid_->currentIndex().row(), kBigRows - 1);
    EXPECT_EQ(Calls() - callsBeforeEnd, kBigRows - beforeEnd + 1) << "the last call finds the end";
    EXPECT_EQ(Text(*grid_->model(), kBigRows - 1, 1), QString("row %1").arg(kBigRows - 1));

    // Moving back costs no server call.
    const auto callsAtEnd = Calls();
    Key(Qt::Key_Home, Qt::ControlModifier);
    Key(Qt::Key_PageDown);
    Key(Qt::Key_Up);
    grid_->verticalScrollBar()->setValue(grid_->verticalScrollBar()->maximum() / 2);
    Settle();
    EXPECT_EQ(Calls(), callsAtEnd);

    // The same select again starts empty and fetches its rows anew (the grid may have asked for
    // its screen already while the run was waited for).
    const auto callsBeforeRerun = Calls();
    int rowsAtReset = -1;
    const auto reset = QObject::connect(grid_->model(), &QAbstractItemModel::modelReset, [&] {
        if (rowsAtReset < 0)
            rowsAtReset = grid_->model()->rowCount();
    });
    session_->Run(select);
    QObject::disconnect(reset);
    EXPECT_EQ(rowsAtReset, 0);
    WaitUntilFilled();
    EXPECT_EQ(Cached(), ScreenRows());
    EXPECT_EQ(Calls() - callsBeforeRerun, Cached());
    EXPECT_EQ(Text(*grid_->model(), 0, 1), "row 0");
}

// Rows that just fill the grid: the wheel still goes on past them, fetching as it goes.
TEST_F(GridOverBigTable, WheelGoesPastRowsThatJustFillTheGrid) {
    const int rh = grid_->verticalHeader()->defaultSectionSize();
    window_.resize(window_.width(), window_.height() + 6 * rh - grid_->viewport()->height());
    Settle();
    ASSERT_EQ(grid_->viewport()->height() % rh, 0);
    session_->Run("select id from big order by id");
    WaitUntilFilled();
    ASSERT_EQ(Cached(), ScreenRows());

    for (int notch = 0; notch < 3; ++notch) {
        const std::size_t cached = Cached();
        const QPointF at(10, 10);
        QWheelEvent wheel(at, grid_->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid_->viewport(), &wheel);
        WaitUntilFilled();
        EXPECT_GT(Cached(), cached) << "notch " << notch;
    }
    EXPECT_GT(grid_->verticalScrollBar()->value(), 0);
}

TEST_F(GridOverBigTable, BlankWhenClosedOrWithoutResultAndTitlesWithoutRows) {
    vcl::TResultModel& m = *grid_->ResultModel();
    EXPECT_EQ(m.columnCount(), 0);

    session_->Run("select id, name as \"Ad\" from big where id < 0");
    WaitUntilFilled();
    ASSERT_EQ(m.columnCount(), 2);
    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "ID");
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "Ad");
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_FALSE(m.MoreToFetch());
    EXPECT_FALSE(grid_->horizontalHeader()->isHidden());
    EXPECT_GE(grid_->columnWidth(1), grid_->fontMetrics().horizontalAdvance("Ad"));

    session_->Run("update big set name = name where id < 0");
    Settle();
    EXPECT_TRUE(session_->DataSource1.Active());
    EXPECT_EQ(m.columnCount(), 0);
    EXPECT_EQ(m.rowCount(), 0);

    session_->Run("select id from big");
    WaitUntilFilled();
    EXPECT_GT(m.rowCount(), 0);
    // Closed on the worker, where the query lives; the grid hears of it from there.
    session_->Worker().Post([this] { session_->qry.Close(); });
    WaitIdle(*session_);
    EXPECT_EQ(m.columnCount(), 0);
    EXPECT_EQ(m.rowCount(), 0);
}

TEST_F(GridOverBigTable, NoKeyChangesTheResult) {
    session_->Run("select id, name, amount from big where id < 3 order by id");
    WaitUntilFilled();
    const QAbstractItemModel& m = *grid_->model();
    ASSERT_EQ(m.rowCount(), 3);
    const auto snapshot = [&] {
        std::vector<QString> cells;
        for (int r = 0; r < m.rowCount(); ++r)
            for (int c = 0; c < m.columnCount(); ++c)
                cells.push_back(Text(m, r, c));
        return cells;
    };
    const auto original = snapshot();

    // A letter in a number column opens the read-only editor, takes nothing and beeps.
    grid_->setCurrentIndex(m.index(1, 0));
    Type('x');
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_EQ(editor->text(), "1");
    EXPECT_EQ(beeps_, 1);
    Type('7'); // a digit could be a number: no beep, still taken by nothing
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(editor->text(), "1");
    Key(Qt::Key_Escape);

    // F2 and Enter open it as well; in a text column no character beeps.
    grid_->setCurrentIndex(m.index(1, 1));
    Key(Qt::Key_F2);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_EQ(Editor()->text(), "row 1");
    Type('q');
    EXPECT_EQ(Editor()->text(), "row 1");
    Key(Qt::Key_Return);
    EXPECT_EQ(Editor(), nullptr);
    Key(Qt::Key_Return);
    ASSERT_NE(Editor(), nullptr);
    Type(',');
    Key(Qt::Key_Return);
    EXPECT_EQ(beeps_, 1);

    // Insert, Ctrl+Delete and moving down from the last row add, delete and ask nothing.
    Key(Qt::Key_Insert);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    Key(Qt::Key_End, Qt::ControlModifier);
    const QModelIndex last = grid_->currentIndex();
    Key(Qt::Key_Down);
    EXPECT_EQ(grid_->currentIndex(), last);
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(snapshot(), original);
    EXPECT_EQ(scratch_->Scalar("select count(*) from big"), kBigRows);
    EXPECT_EQ(scratch_->Scalar("select count(*) from big where name <> 'row ' || id"), 0);

    // Tab moves between cells, on to the next row, and never leaves the grid.
    grid_->setCurrentIndex(m.index(0, 0));
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid_->currentIndex(), m.index(0, 1));
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid_->currentIndex(), m.index(1, 0));
    EXPECT_EQ(QApplication::focusWidget(), grid_);
}

} // namespace
