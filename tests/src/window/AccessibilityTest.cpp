// The statement window as assistive technology sees it through Qt's accessibility interfaces: the
// window a frame named by its caption with no other frame inside, every control named by what the
// screen shows, no component name as a description, the run button on Enter and Space, and
// Ctrl+Tab and Ctrl+Shift+Tab out of the grid whatever it holds.

#include "WindowDriver.h"
#include "app/Application.h"
#include "u_L_Tavolix.h"
#include "u_dm.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#ifdef TAVOLIX_SERVER_TESTS
#include "TestDb.h"
#endif

#include <functional>
#include <memory>
#include <ostream>

namespace {

QAccessibleInterface* Iface(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

class Accessibility : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(L_Tavolix, nullptr);
        L_Tavolix->resize(860, 599);
        L_Tavolix->show();
        ASSERT_NO_FATAL_FAILURE(testgui::WindowDriver::Activate());
    }
    static QWidget* Focused() { return testgui::WindowDriver::Focused(); }
};

TEST_F(Accessibility, TheWindowIsTheOnlyFrameAboveEveryControl) {
    QAccessibleInterface* window = Iface(L_Tavolix);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window); // AT-SPI frame
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Tavolix V1.0"));
    EXPECT_TRUE(window->state().active);

    // A reader follows the focus only inside the active frame: no frame (Window or Border) may
    // stand between a control and the window.
    for (QWidget* control : std::initializer_list<QWidget*>{
             L_Tavolix->mSQL, L_Tavolix->Button1, L_Tavolix->ComboBox1, L_Tavolix->CheckBox1,
             L_Tavolix->DBGrid1, L_Tavolix->StatusBar1->Panel(0)}) {
        QAccessibleInterface* up = Iface(control)->parent();
        while (up && up->object() != L_Tavolix) {
            EXPECT_NE(up->role(), QAccessible::Window) << control->objectName().toStdString();
            EXPECT_NE(up->role(), QAccessible::Border) << control->objectName().toStdString();
            up = up->parent();
        }
        EXPECT_NE(up, nullptr) << control->objectName().toStdString() << " is not in the window";
    }
}

struct Named {
    const char* control;
    QAccessible::Role role;
    const char* name;
    bool described; // has a description (what it does); the others have none
};

const Named kNamed[] = {
    {"mSQL", QAccessible::EditableText, "SQL cümlesi", false},
    {"Panel1", QAccessible::Grouping, "", false}, // AT-SPI panel, announced by its controls
    {"Button1", QAccessible::PushButton, "Çalıştır", true},
    {"ComboBox1", QAccessible::ComboBox, "DataBase ", true},
    {"Label1", QAccessible::StaticText, "DataBase ", false},
    {"CheckBox1", QAccessible::CheckBox, "ExeCute", true},
    {"Image1", QAccessible::Graphic, "Database bağlı", false},
    {"cxSplitter1", QAccessible::Separator, "Ayırıcı", false},
    {"DBGrid1", QAccessible::Table, "Sonuç", true},
    {"StatusBar1", QAccessible::StatusBar, "", false}, // read through its panels
};

void PrintTo(const Named& c, std::ostream* out) {
    *out << c.control;
}

class EachNamed : public Accessibility, public ::testing::WithParamInterface<Named> {};

TEST_P(EachNamed, RoleNameAndDescription) {
    const Named& c = GetParam();
    QWidget* w = testgui::WindowDriver::Control(c.control);
    ASSERT_NE(w, nullptr) << c.control << ": the object name stays the component name";
    QAccessibleInterface* iface = Iface(w);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), c.role);
    EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(c.name));
    EXPECT_EQ(iface->text(QAccessible::Description).isEmpty(), !c.described)
        << iface->text(QAccessible::Description).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Window, EachNamed, ::testing::ValuesIn(kNamed),
                         [](const auto& info) { return std::string(info.param.control); });

TEST_F(Accessibility, NoAccessibleTextIsAComponentName) {
    QStringList componentNames;
    const QList<QWidget*> all = L_Tavolix->findChildren<QWidget*>();
    for (QWidget* w : all)
        if (!w->objectName().isEmpty())
            componentNames << w->objectName();
    ASSERT_TRUE(componentNames.contains(QStringLiteral("DBGrid1")));
    for (QWidget* w : all) {
        QAccessibleInterface* iface = Iface(w);
        if (!iface)
            continue;
        for (QAccessible::Text t : {QAccessible::Name, QAccessible::Description})
            EXPECT_FALSE(componentNames.contains(iface->text(t).trimmed()))
                << w->objectName().toStdString() << ": " << iface->text(t).toStdString();
    }
}

TEST_F(Accessibility, TheDatabaseListIsNamedByItsLabelAndValuedByItsText) {
    QComboBox* combo = L_Tavolix->ComboBox1;
    const QString saved = combo->currentText();
    combo->setEditText(QStringLiteral("127.0.0.1:/data/örnek.fdb"));
    QAccessibleInterface* iface = Iface(combo);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("DataBase "));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("127.0.0.1:/data/örnek.fdb"));
    // The label stands in the label relation too, and the edit field takes the typing.
    bool labelled = false;
    for (const auto& [other, relation] : iface->relations(QAccessible::Label))
        labelled = labelled || other->object() == L_Tavolix->Label1;
    EXPECT_TRUE(labelled);
    ASSERT_NE(iface->focusChild(), nullptr);
    EXPECT_EQ(iface->focusChild()->object(), combo->lineEdit());
    EXPECT_EQ(iface->indexOfChild(iface->focusChild()), 1);
    combo->setEditText(saved);
}

TEST_F(Accessibility, TheStatusBarCommandFindsTheStartTime) {
    QLabel* panel = L_Tavolix->StatusBar1->Panel(0);
    const QString saved = panel->text();
    const QString startTime = QStringLiteral("12.12.2026 21:04:05");
    panel->setText(startTime); // as the create handler writes it
    // As a reader looks for it: the status bar among the window's descendants, then its labels.
    std::function<QAccessibleInterface*(QAccessibleInterface*)> find =
        [&](QAccessibleInterface* at) -> QAccessibleInterface* {
        if (at->role() == QAccessible::StatusBar)
            return at;
        for (int i = 0; i < at->childCount(); ++i)
            if (QAccessibleInterface* found = find(at->child(i)))
                return found;
        return nullptr;
    };
    QAccessibleInterface* bar = find(Iface(L_Tavolix));
    ASSERT_NE(bar, nullptr);
    QStringList read;
    for (int i = 0; i < bar->childCount(); ++i)
        if (bar->child(i)->role() == QAccessible::StaticText)
            read << bar->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(read.contains(QStringLiteral("Başlangıç zamanı: ") + startTime))
        << read.join('|').toStdString();
    panel->setText(saved);
}

// ---- at 200 % (the suite runs again with QT_SCALE_FACTOR=2) ---------------------------------

// The pictures come at the screen's pixel ratio from the picture drawn for it, not blown up, and
// no caption is cut off by its control.
TEST_F(Accessibility, PicturesAtThePixelRatioAndWholeCaptions) {
    const qreal ratio = L_Tavolix->devicePixelRatioF();
    const QString suffix = ratio > 1 ? QStringLiteral("@2x.png") : QStringLiteral(".png");
    const auto pixels = [](const QImage& image) {
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QPixmap indicator = L_Tavolix->Image1->pixmap();
    EXPECT_EQ(indicator.devicePixelRatio(), ratio);
    EXPECT_EQ(indicator.deviceIndependentSize(), QSizeF(48, 48)) << "its own size";
    EXPECT_EQ(pixels(indicator.toImage()), pixels(QImage(QStringLiteral(":/Image1") + suffix)));
    const QPixmap icon = L_Tavolix->windowIcon().pixmap(QSize(48, 48), ratio);
    EXPECT_EQ(pixels(icon.toImage()), pixels(QImage(QStringLiteral(":/MAINICON") + suffix)));

    struct Captioned {
        QAbstractButton* control;
        QStyle::SubElement contents;
    };
    for (const Captioned c : {Captioned{L_Tavolix->Button1, QStyle::SE_PushButtonContents},
                              Captioned{L_Tavolix->CheckBox1, QStyle::SE_CheckBoxContents}}) {
        QStyleOptionButton option;
        option.initFrom(c.control);
        option.text = c.control->text();
        const QRect room = c.control->style()->subElementRect(c.contents, &option, c.control);
        const QFontMetrics metrics = c.control->fontMetrics();
        EXPECT_LE(metrics.horizontalAdvance(c.control->text()), room.width())
            << c.control->objectName().toStdString();
        EXPECT_LE(metrics.height(), room.height()) << c.control->objectName().toStdString();
        EXPECT_TRUE(c.control->rect().contains(room)) << c.control->objectName().toStdString();
    }
    EXPECT_EQ(L_Tavolix->Label1->size(), L_Tavolix->Label1->sizeHint()) << "sized to its text";
}

// ---- the run button ----------------------------------------------------------------------

TEST_F(Accessibility, EnterKeypadEnterAndSpaceRunTheFocusedButtonOnly) {
    testgui::BoxWatcher boxes; // an empty statement with no connection: each run shows a box
    QPushButton* button = L_Tavolix->Button1;
    EXPECT_FALSE(button->isDefault());
    EXPECT_FALSE(button->autoDefault());
    QSignalSpy clicks(button, &QAbstractButton::clicked);

    // Each run ends before the next key: one asked for while another runs is refused.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1) << "Enter";
    EXPECT_TRUE(boxes.WaitFor(1, 30000)) << "Enter ran the statement";
    testgui::WindowDriver::WaitUntilIdle();
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks.count(), 2) << "keypad Enter";
    EXPECT_TRUE(boxes.WaitFor(2, 30000)) << "keypad Enter ran the statement";
    testgui::WindowDriver::WaitUntilIdle();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 3) << "Space";
    EXPECT_TRUE(boxes.WaitFor(3, 30000)) << "Space ran the statement";
    testgui::WindowDriver::WaitUntilIdle();
    // A held Enter runs it once.
    QTest::sendKeyEvent(QTest::Press, button, Qt::Key_Return, '\r', Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QApplication::sendEvent(button, &repeat);
    QTest::sendKeyEvent(QTest::Release, button, Qt::Key_Return, '\r', Qt::NoModifier);
    EXPECT_EQ(clicks.count(), 4) << "held Enter";
    EXPECT_TRUE(boxes.WaitFor(4, 30000)) << "held Enter ran the statement";
    testgui::WindowDriver::WaitUntilIdle();

    // Neither default nor cancel: Enter and Esc elsewhere run nothing.
    for (QWidget* w : {static_cast<QWidget*>(L_Tavolix->CheckBox1),
                       static_cast<QWidget*>(L_Tavolix->ComboBox1->lineEdit())}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(w, Qt::Key_Escape);
    }
    EXPECT_EQ(clicks.count(), 4);
    L_Tavolix->mSQL->setFocus();
}

// ---- no keyboard trap in the grid ----------------------------------------------------------
// (Needs the embedded engine, so no Windows build runs it.)
#ifdef TAVOLIX_SERVER_TESTS

// The grid in each of its states, reached by the program's own run on a scratch database of the
// embedded engine.
class GridStates : public Accessibility {
protected:
    static void SetUpTestSuite() {
        db_ = std::make_unique<testdb::ScratchDatabase>("a11y_grid", testdb::Via::Embedded);
        db_->Exec({"create table t (a integer, b varchar(10))", "insert into t values (1, 'bir')",
                   "insert into t values (2, 'iki')"});
        dm->IBDatabase.SetDatabaseName(db_->ConnectionString());
    }
    static void TearDownTestSuite() {
        dm->qry.Close();
        if (dm->IBTransaction.Active())
            dm->IBTransaction.Commit();
        dm->IBDatabase.SetConnected(false);
        dm->IBDatabase.SetDatabaseName("");
        db_.reset();
    }
    void TearDown() override {
        L_Tavolix->mSQL->clear();
        L_Tavolix->mSQL->setFocus();
    }
    // Leaves the grid in `state`: "rows", "titles" (a select with no rows) or "none" (closed).
    static void Reach(const std::string& state) {
        dm->qry.Close();
        // The grid hears of it from the event loop.
        ASSERT_TRUE(
            QTest::qWaitFor([] { return L_Tavolix->DBGrid1->model()->columnCount() == 0; }));
        if (state == "none")
            return;
        L_Tavolix->mSQL->setPlainText(state == "rows"
                                          ? QStringLiteral("select a, b from t")
                                          : QStringLiteral("select a, b from t where 1 = 0"));
        L_Tavolix->Button1Click();
        testgui::WindowDriver::WaitUntilIdle();
        // The grid fetches the rows it shows once it has laid them out.
        if (state == "rows") {
            ASSERT_TRUE(
                QTest::qWaitFor([] { return L_Tavolix->DBGrid1->model()->rowCount() > 0; }, 30000));
        }
    }
    static std::unique_ptr<testdb::ScratchDatabase> db_;
};

std::unique_ptr<testdb::ScratchDatabase> GridStates::db_;

TEST_F(GridStates, CtrlTabAndCtrlShiftTabLeaveTheGridTabStaysInIt) {
    vcl::TDBGrid* grid = L_Tavolix->DBGrid1;
    for (const std::string state : {"rows", "titles", "none"}) {
        SCOPED_TRACE(state);
        ASSERT_NO_FATAL_FAILURE(Reach(state));
        EXPECT_EQ(grid->model()->rowCount() > 0, state == "rows");
        EXPECT_EQ(grid->model()->columnCount() > 0, state != "none");

        grid->setFocus();
        ASSERT_EQ(Focused(), grid);
        QTest::keyClick(grid, Qt::Key_Tab);
        EXPECT_EQ(Focused(), grid) << "Tab stays in the grid";
        QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(Focused(), grid) << "Shift+Tab stays in the grid";

        QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(Focused(), L_Tavolix->mSQL) << "Ctrl+Tab: the next control, round to the first";

        grid->setFocus();
        // X sends Shift+Tab as Backtab; other platforms as Tab with Shift.
        QTest::keyClick(grid, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(Focused(), L_Tavolix->CheckBox1) << "Ctrl+Shift+Tab: the previous control";
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(Focused(), L_Tavolix->CheckBox1);
    }
}

TEST_F(GridStates, CtrlTabLeavesFromTheCellEditorToo) {
    ASSERT_NO_FATAL_FAILURE(Reach("rows"));
    vcl::TDBGrid* grid = L_Tavolix->DBGrid1;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(1, 1));
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_TRUE(editor && editor->parentWidget() == grid->viewport()) << "F2 opens the editor";
    const QPointer<QWidget> watched(editor);
    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Focused(), L_Tavolix->mSQL);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull()) << "the editor is closed";
}

// The focus shows: on the current cell when there are rows, on the whole area when there is none.
TEST_F(GridStates, TheFocusIsVisibleInEveryState) {
    vcl::TDBGrid* grid = L_Tavolix->DBGrid1;
    for (const std::string state : {"rows", "titles", "none"}) {
        SCOPED_TRACE(state);
        ASSERT_NO_FATAL_FAILURE(Reach(state));
        L_Tavolix->mSQL->setFocus();
        QApplication::processEvents();
        const QImage unfocused = grid->viewport()->grab().toImage();
        grid->setFocus();
        QApplication::processEvents();
        if (state == "rows") {
            EXPECT_TRUE(grid->currentIndex().isValid()) << "focus gives a current cell";
            EXPECT_FALSE(grid->HasEmptyFocus());
        } else {
            EXPECT_TRUE(grid->HasEmptyFocus());
        }
        EXPECT_NE(grid->viewport()->grab().toImage(), unfocused) << "the focus draws nothing";
    }
}

#endif // TAVOLIX_SERVER_TESTS

} // namespace
