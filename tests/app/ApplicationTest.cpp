// The application object in-process: title, error display, message boxes, the guard around
// Qt's calls, and the creation and destruction order of what it owns.

#include "app/Application.h"
#include "BoxWatcher.h"
#include "app/Form.h"
#include "app/Titles.h"
#include "core/Exceptions.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using testgui::BoxWatcher;
using vcl::Application;

namespace {

// Restores the executable name a test stood in.
class ExeNameGuard {
public:
    ExeNameGuard() : saved_(Application->ExeName()) {}
    ~ExeNameGuard() { Application->SetExeName(saved_); }

private:
    std::string saved_;
};

// ---- title ------------------------------------------------------------------------------------

struct TitleCase {
    const char* exePath;
    const char* title;
};

class TitleRule : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleRule, DerivedFromTheExecutablesFileName) {
    ExeNameGuard guard;
    Application->SetExeName(GetParam().exePath);
    EXPECT_EQ(Application->Title(), GetParam().title);
    EXPECT_EQ(vcl::TitleFromExeName(GetParam().exePath), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Cases, TitleRule,
                         ::testing::Values(TitleCase{"TOOL.EXE", "Tool"},
                                           TitleCase{"my.tool.exe", "my"},
                                           TitleCase{"Data_Tool.Beta.exe", "Data_tool"},
                                           TitleCase{"/usr/local/bin/Prg_Tavolix", "Prg_tavolix"},
                                           TitleCase{"/opt/v1.2/bin/REPORT", "Report"},
                                           TitleCase{"./.hidden", ""}, TitleCase{"/x/Q", "Q"},
                                           TitleCase{"/x/ŞEKER.exe", "Şeker"},
                                           TitleCase{"/x/TİCARİ", "Ticari"},
                                           // A name in the system's code page, as Windows-1254.
                                           TitleCase{"/x/\xDE\x45KER.exe", "Şeker"}));

TEST(Title, FollowsTheRealExecutable) {
    const std::string exe = Application->ExeName();
    ASSERT_FALSE(exe.empty());
#ifdef _WIN32
    // As the system reports it: from a drive or a share, with backslashes.
    EXPECT_TRUE(exe.size() > 3 && (exe.substr(1, 2) == ":\\" || exe.substr(0, 2) == "\\\\"))
        << "a full path: " << exe;
    EXPECT_EQ(exe.find('/'), std::string::npos) << exe;
#else
    EXPECT_EQ(exe.front(), '/') << "a full path: " << exe;
#endif
    EXPECT_EQ(Application->Title(), "app_tests");
}

// ---- default error display -----------------------------------------------------------------

struct FullStopCase {
    const char* message;
    const char* shown;
};

class DisplayFullStop : public ::testing::TestWithParam<FullStopCase> {};

TEST_P(DisplayFullStop, OneStopBoxCaptionedWithTheTitle) {
    BoxWatcher watcher;
    Application->HandleException(vcl::Exception(GetParam().message));
    ASSERT_EQ(watcher.Boxes().size(), 1u);
    const testgui::SeenBox& box = watcher.Boxes()[0];
    EXPECT_EQ(box.text, QString::fromUtf8(GetParam().shown));
    EXPECT_EQ(box.caption, QString::fromUtf8(Application->Title()));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(box.modal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayFullStop,
    ::testing::Values(FullStopCase{"Done.", "Done."}, FullStopCase{"Stop!", "Stop!"},
                      FullStopCase{"(x)", "(x)"}, FullStopCase{"a,", "a,"},
                      FullStopCase{"a-", "a-"}, FullStopCase{"say \"x\"", "say \"x\""},
                      FullStopCase{"trailing ", "trailing "}, FullStopCase{"line\n", "line\n"},
                      FullStopCase{"", ""}, FullStopCase{"letter", "letter."},
                      FullStopCase{"code 42", "code 42."}, FullStopCase{"why?", "why?."},
                      FullStopCase{"a/", "a/."}, FullStopCase{"a:", "a:."},
                      FullStopCase{"a]", "a]."},
                      FullStopCase{"<b>not markup</b>", "<b>not markup</b>."},
                      FullStopCase{"kontrol ediniz ş", "kontrol ediniz ş."},
                      // The system's own words in its code page (Windows-1254 here, as on a
                      // Turkish Windows), shown as such.
                      FullStopCase{"Sistem belirtilen dosyay\xFD bulam\xFDyor",
                                   "Sistem belirtilen dosyayı bulamıyor."}));

TEST(DefaultErrorDisplay, AbortsAreSilentEverywhere) {
    BoxWatcher watcher;
    Application->HandleException(vcl::EAbort("quiet"));
    vcl::Handled([] { throw vcl::EAbort("quiet too"); });
    EXPECT_TRUE(watcher.Boxes().empty());
}

TEST(DefaultErrorDisplay, ForeignExceptionsShowTheirText) {
    BoxWatcher watcher;
    vcl::Handled([] { throw std::runtime_error("plain C++ failure"); });
    vcl::Handled([] { throw 42; });
    vcl::Handled([] { throw std::bad_alloc(); }); // never its type name
    ASSERT_EQ(watcher.Boxes().size(), 3u);
    EXPECT_EQ(watcher.Boxes()[0].text, QStringLiteral("plain C++ failure."));
    EXPECT_EQ(watcher.Boxes()[1].text, QStringLiteral("Unknown exception."));
    EXPECT_EQ(watcher.Boxes()[2].text, QStringLiteral("Out of memory."));
}

// ---- message boxes ---------------------------------------------------------------------------

TEST(MessageBox, PlainBoxWithEmptyCaptionAndFocusGivenBack) {
    QWidget window;
    auto* first = new QLineEdit(&window);
    auto* second = new QLineEdit(&window);
    new QVBoxLayout(&window);
    window.layout()->addWidget(first);
    window.layout()->addWidget(second);
    window.show();
    QApplication::setActiveWindow(&window);
    second->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    bool windowTookInput = true;
    BoxWatcher watcher([&](const testgui::SeenBox&) {
        windowTookInput = window.isEnabled() && !QApplication::activeModalWidget();
    });
    const std::string text = "Database bağlantısını kontrol ediniz!";
    EXPECT_EQ(Application->MessageBox(text, "", vcl::MB_OK), vcl::IDOK);
    ASSERT_EQ(watcher.Boxes().size(), 1u);
    const testgui::SeenBox& box = watcher.Boxes()[0];
    EXPECT_EQ(box.caption, QString());
    EXPECT_EQ(box.text, QString::fromUtf8(text.c_str()));
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(box.modal);
    EXPECT_FALSE(windowTookInput) << "the box must be modal for the whole program";
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), second);
}

// ---- the guard around Qt's calls --------------------------------------------------------------

// A window whose button handler fails on its first click, half-way through.
class ClickForm : public vcl::TForm {
public:
    explicit ClickForm(vcl::TComponent* owner) : vcl::TForm(owner) {
        button = new QPushButton(QStringLiteral("Run"), ClientArea());
        connect(button, &QPushButton::clicked, this, [this] { vcl::Handled([this] { Click(); }); });
    }
    void Click() {
        ++started;
        if (started == 1)
            throw vcl::Exception("first click fails");
        ++finished;
    }
    QPushButton* button;
    int started = 0;
    int finished = 0;
};

// A widget whose key handler raises without a guard; only the event dispatch catches it.
class RaisingEdit : public QLineEdit {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_F5)
            throw vcl::Exception("key handler failed");
        QLineEdit::keyPressEvent(event);
    }
};

TEST(Guard, FailingClickShowsOneBoxAndTheWindowStaysUsable) {
    ClickForm form(Application);
    form.show();
    BoxWatcher watcher;
    QTest::mouseClick(form.button, Qt::LeftButton);
    ASSERT_EQ(watcher.Boxes().size(), 1u);
    EXPECT_EQ(watcher.Boxes()[0].text, QStringLiteral("first click fails."));
    EXPECT_EQ(watcher.Boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(form.finished, 0) << "the failing handler is abandoned at the failure";

    QTest::mouseClick(form.button, Qt::LeftButton);
    EXPECT_EQ(watcher.Boxes().size(), 1u);
    EXPECT_EQ(form.started, 2);
    EXPECT_EQ(form.finished, 1);
}

TEST(Guard, EventDispatchCatchesWhatAHandlerLetsThrough) {
    RaisingEdit edit;
    edit.show();
    BoxWatcher watcher;
    QTest::keyClick(&edit, Qt::Key_F5);
    ASSERT_EQ(watcher.Boxes().size(), 1u);
    EXPECT_EQ(watcher.Boxes()[0].text, QStringLiteral("key handler failed."));
    QTest::keyClicks(&edit, QStringLiteral("ok"));
    EXPECT_EQ(edit.text(), QStringLiteral("ok"));
}

// ---- creation and destruction order ---------------------------------------------------------

std::vector<std::string> events;

struct Module;
struct Window;
Module* theModule = nullptr;
Window* theWindow = nullptr;

struct Module : vcl::TDataModule {
    explicit Module(vcl::TComponent*) {
        events.push_back(theModule == this ? "module: global set while constructing" : "module: ?");
    }
    ~Module() override {
        events.push_back("module freed");
        theModule = nullptr;
    }
};

struct Window : vcl::TForm {
    explicit Window(vcl::TComponent* owner) : vcl::TForm(owner) {
        events.push_back(theWindow == this ? "window: global set while constructing" : "window: ?");
        OnCreate = [this] { FormCreate(); };
    }
    ~Window() override {
        events.push_back(theModule ? "window freed, module still there"
                                   : "window freed, no module");
        theWindow = nullptr;
    }
    void FormCreate() {
        events.push_back(Application->MainForm() ? "create: main window chosen early"
                                                 : "create handler");
        if (failCreate) {
            throw vcl::EFOpenError("Cannot open file \"/x/database.txt\". No such file");
        }
        events.push_back("create handler finished");
    }
    void BeforeDestruction() override {
        if (failRelease)
            throw vcl::Exception("release failed");
    }
    static inline bool failCreate = false;
    static inline bool failRelease = false;
};

struct FailingModule;
FailingModule* failing = nullptr;

struct FailingModule : vcl::TDataModule {
    explicit FailingModule(vcl::TComponent*) {
        events.push_back(failing == this ? "failing: global set" : "failing: ?");
        throw vcl::EDatabaseError("no module today");
    }
};

class Ownership : public ::testing::Test {
protected:
    void SetUp() override {
        events.clear();
        Window::failCreate = Window::failRelease = false;
        ASSERT_TRUE(Application->Components().empty());
    }
    void TearDown() override {
        Window::failRelease = false;
        try {
            Application->DestroyComponents();
        } catch (...) {
        }
        theModule = nullptr;
    }
};

TEST_F(Ownership, ModuleFirstWindowIsMainAndWindowIsFreedFirst) {
    Application->CreateForm(theModule);
    Application->CreateForm(theWindow);
    Window* second = nullptr;
    Application->CreateForm(second);
    ASSERT_NE(theModule, nullptr);
    ASSERT_NE(theWindow, nullptr);
    EXPECT_EQ(Application->MainForm(), theWindow) << "the first form, not the data module";
    ASSERT_EQ(Application->Components().size(), 3u);
    EXPECT_EQ(Application->Components()[0], theModule);
    EXPECT_EQ(Application->Components()[1], theWindow);

    events.clear();
    Application->DestroyComponents();
    theModule = nullptr;
    EXPECT_EQ(events,
              (std::vector<std::string>{"window freed, module still there",
                                        "window freed, module still there", "module freed"}));
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_TRUE(Application->Components().empty());
}

TEST_F(Ownership, GlobalsAreSetBeforeConstructionRuns) {
    Application->CreateForm(theModule);
    Application->CreateForm(theWindow);
    EXPECT_EQ(events, (std::vector<std::string>{"module: global set while constructing",
                                                "window: global set while constructing",
                                                "create handler", "create handler finished"}));
}

TEST_F(Ownership, FailedConstructionLeavesTheGlobalNullAndOwnsNothing) {
    EXPECT_THROW(Application->CreateForm(failing), vcl::EDatabaseError);
    EXPECT_EQ(events, std::vector<std::string>{"failing: global set"});
    EXPECT_EQ(failing, nullptr);
    EXPECT_TRUE(Application->Components().empty());
}

TEST_F(Ownership, CreateHandlerFailureIsShownBeforeTheWindowAndConstructionCompletes) {
    Application->CreateForm(theModule);
    Window::failCreate = true;
    bool windowVisibleAtBox = true;
    BoxWatcher watcher(
        [&](const testgui::SeenBox&) { windowVisibleAtBox = theWindow && theWindow->isVisible(); });
    Application->CreateForm(theWindow);
    ASSERT_EQ(watcher.Boxes().size(), 1u);
    EXPECT_EQ(watcher.Boxes()[0].text,
              QStringLiteral("Cannot open file \"/x/database.txt\". No such file."));
    EXPECT_EQ(watcher.Boxes()[0].visibleWindows, 0) << "the box stands alone";
    EXPECT_FALSE(windowVisibleAtBox);
    ASSERT_NE(theWindow, nullptr);
    EXPECT_EQ(Application->MainForm(), theWindow);
    EXPECT_EQ(Application->Components().size(), 2u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "create handler finished"), 0);
}

TEST_F(Ownership, ReleaseFailureStillFreesTheModuleAndIsRaised) {
    Application->CreateForm(theModule);
    Application->CreateForm(theWindow);
    Window* unfreed = theWindow;
    Window::failRelease = true;
    events.clear();
    EXPECT_THROW(Application->DestroyComponents(), vcl::Exception);
    theModule = nullptr;
    EXPECT_EQ(events, std::vector<std::string>{"module freed"});
    EXPECT_TRUE(Application->Components().empty());
    Window::failRelease = false;
    delete unfreed; // left unfreed by contract; the test owns it now
}

} // namespace
