// The window's start-up handler against the real server and the embedded engine: what it reads,
// what it connects to, which box it shows and what the status bar says afterwards.

#include "ChildProcess.h"
#include "TestDb.h"
#include "WindowDriver.h"
#include "app/Application.h"
#include "core/DateTimeText.h"
#include "u_L_Tavolix.h"
#include "u_dm.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testdb::Unique;
using testdb::Via;

namespace {

const std::string kTurkish = "Database ba\xC4\x9Flant\xC4\xB1s\xC4\xB1n\xC4\xB1 kontrol ediniz!";

// The boxes the handler showed, with when each came up and when it was answered.
struct Box : testgui::SeenBox {
    QDateTime shown, dismissed;
};

// Answers each box after `holdMs`, so a test can see what was done while it stood.
class Boxes {
public:
    explicit Boxes(int holdMs = 0)
        : watcher_([this, holdMs](const testgui::SeenBox& seen) {
              Box box{seen, QDateTime::currentDateTime(), {}};
              // Events are not served meanwhile: the watcher would see the same box again.
              std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
              box.dismissed = QDateTime::currentDateTime();
              seen_.push_back(box);
          }) {}
    const std::vector<Box>& Seen() const { return seen_; }

private:
    std::vector<Box> seen_;
    testgui::BoxWatcher watcher_;
};

QString Q(const std::string& utf8) {
    return QString::fromUtf8(utf8);
}

class StartUp : public testing::Test {
protected:
    static void SetUpTestSuite() {
        serverDb_ = std::make_unique<testdb::ScratchDatabase>(Unique("startup_srv"), Via::Server);
        embeddedDb_ =
            std::make_unique<testdb::ScratchDatabase>(Unique("startup_emb"), Via::Embedded);
    }
    static void TearDownTestSuite() {
        serverDb_.reset();
        embeddedDb_.reset();
    }

    void SetUp() override {
        dir_ = window_.Folder();
        vcl::TFormatSettings& f = vcl::FormatSettings();
        f = vcl::TFormatSettings{};
        f.ShortDateFormat = "yyyy-MM-dd";
        f.TimeLeadingZero = true;
    }
    void TearDown() override { Close(); }

    void WriteList(const std::string& bytes) { window_.WriteList(bytes); }

    // The program's start: the data module, then the window whose creation runs the handler.
    std::vector<Box> Start(int holdMs = 0) {
        Boxes boxes(holdMs);
        window_.Create();
        return boxes.Seen();
    }

    // The window, then the module, as the program ends; the folder goes too.
    void Close() { EXPECT_EQ(window_.Close(), ""); }

    static std::string Substitute(std::string text) {
        for (auto [key, value] :
             {std::pair<std::string, std::string>{"{srv}", serverDb_->ConnectionString()},
              {"{emb}", embeddedDb_->ConnectionString()}}) {
            for (size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), value);
        }
        return text;
    }

    testgui::WindowDriver window_{"tavolix_startup"};
    fs::path dir_;
    static inline std::unique_ptr<testdb::ScratchDatabase> serverDb_, embeddedDb_;
};

enum class Shown { Nothing, Turkish, FileError };

struct Outcome {
    const char* name;
    std::optional<std::string> list; // nullopt: no file; "<dir>": a directory of that name
    Shown shown;
    std::vector<std::string> items;
    bool connected;
};

void PrintTo(const Outcome& c, std::ostream* os) {
    *os << c.name;
}

const Outcome kOutcomes[] = {
    {"ServerSuccess", "{srv}\r\nsecond\r\n", Shown::Nothing, {"{srv}", "second"}, true},
    {"EmbeddedSuccess", "{emb}\n", Shown::Nothing, {"{emb}"}, true},
    {"NoSuchDatabase",
     "127.0.0.1/30555:/nonexistent/startup.fdb\n{srv}",
     Shown::Turkish,
     {"127.0.0.1/30555:/nonexistent/startup.fdb", "{srv}"},
     false},
    {"NothingListening",
     "127.0.0.1/1:startup.fdb",
     Shown::Turkish,
     {"127.0.0.1/1:startup.fdb"},
     false},
    {"EmptyFile", "", Shown::Turkish, {}, false},
    {"EmptyFirstLine", "\r\n{srv}\r\n", Shown::Turkish, {"", "{srv}"}, false},
    {"MissingFile", std::nullopt, Shown::FileError, {}, false},
    {"DirectoryFile", "<dir>", Shown::FileError, {}, false},
};

class StartUpOutcome : public StartUp, public testing::WithParamInterface<Outcome> {};

TEST_P(StartUpOutcome, LeavesTheWindowAndTheModuleAsExpected) {
    const Outcome& c = GetParam();
    if (c.list == "<dir>")
        fs::create_directory(dir_ / "database.txt");
    else if (c.list)
        WriteList(Substitute(*c.list));

    const std::vector<Box> boxes = Start();

    ASSERT_TRUE(L_Tavolix);
    EXPECT_EQ(vcl::Application->MainForm(), L_Tavolix) << "the window opens in every outcome";
    QStringList items;
    for (const std::string& item : c.items)
        items << Q(Substitute(item));
    QStringList shownItems;
    for (int i = 0; i < L_Tavolix->ComboBox1->count(); ++i)
        shownItems << L_Tavolix->ComboBox1->itemText(i);
    EXPECT_EQ(shownItems, items);
    EXPECT_EQ(L_Tavolix->ComboBox1->currentText(), items.value(0));
    EXPECT_EQ(dm->IBDatabase.DatabaseName(), items.isEmpty() ? "" : Substitute(c.items[0]));
    EXPECT_EQ(dm->IBDatabase.Connected(), c.connected);
    EXPECT_EQ(dm->IBTransaction.Active(), c.connected);
    EXPECT_EQ(L_Tavolix->Image1->isVisibleTo(L_Tavolix), c.connected);

    const QString status = L_Tavolix->StatusBar1->Panel(0)->text();
    if (c.shown == Shown::FileError) {
        EXPECT_EQ(status, QString());
    } else {
        QDateTime at = QDateTime::fromString(status, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!at.isValid()) // exactly midnight shows the date alone
            at = QDateTime::fromString(status, QStringLiteral("yyyy-MM-dd"));
        ASSERT_TRUE(at.isValid()) << status.toStdString();
        EXPECT_LE(std::abs(at.secsTo(QDateTime::currentDateTime())), 5);
    }

    switch (c.shown) {
    case Shown::Nothing:
        EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
        break;
    case Shown::Turkish:
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QString::fromUtf8(kTurkish));
        EXPECT_EQ(boxes[0].caption, QString());
        EXPECT_EQ(boxes[0].icon, QMessageBox::NoIcon);
        EXPECT_EQ(boxes[0].buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(boxes[0].visibleWindows, 0);
        break;
    case Shown::FileError: {
        ASSERT_EQ(boxes.size(), 1u);
        const std::string path = (dir_ / "database.txt").string();
        const std::string reason = c.list ? "Is a directory" : "No such file or directory";
        EXPECT_EQ(boxes[0].text, Q("Cannot open file \"" + path + "\". " + reason + "."));
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Prg_tavolix"));
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes[0].buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(boxes[0].visibleWindows, 0) << "the box comes before the window";
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, StartUpOutcome, testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUp, SuccessIsAnAttachmentToTheFirstEntry) {
    WriteList(serverDb_->ConnectionString() + "\n");
    ASSERT_TRUE(Start().empty());
    EXPECT_GE(serverDb_->Scalar("select count(*) from mon$attachments "
                                "where mon$attachment_id <> current_connection "
                                "and mon$remote_pid = " +
                                std::to_string(::getpid())),
              1);
}

// The entry's bytes go to the connection untouched, whatever the widget shows of them: UTF-8
// where they are valid, else Windows-1254.
TEST_F(StartUp, FirstEntryReachesTheConnectionByteForByte) {
    const std::string srv = serverDb_->ConnectionString();
    const std::pair<std::string, std::string> entries[] = {
        {srv + " ", srv + " "},
        {"\xEF\xBB\xBF" + srv, "\xEF\xBB\xBF" + srv}, // the byte-order mark stays, as U+FEFF
        {"\tdb \xF0\xFD", "\tdb ğı"},
    };
    for (const auto& [first, shown] : entries) {
        WriteList(first + "\r\nother\r\n");
        Start();
        EXPECT_EQ(dm->IBDatabase.DatabaseName(), first);
        EXPECT_EQ(L_Tavolix->ComboBox1->itemText(0), Q(shown));
        EXPECT_EQ(L_Tavolix->ComboBox1->currentText(), Q(shown));
        Close();
    }
}

// A list saved in Windows-1254, as Turkish editors save it, and one saved in UTF-8: the entries
// show their letters; the first goes to the connection as the file's bytes. A file name in
// Windows-1254 never reaches a server here: the client library takes connection strings in the
// system's code page, UTF-8, and refuses other bytes.
TEST_F(StartUp, TurkishListsShowTheirLettersAndConnectWithTheFilesBytes) {
    testdb::ScratchDatabase turkish(Unique("startup_veritabanı_çğş"), Via::Server);
    const std::string plain = serverDb_->ConnectionString();
    const std::string named = turkish.ConnectionString(); // UTF-8
    const std::vector<std::string> others = {"Müşteri kayıtları", "ÇĞİÖŞÜ çğıiöşü"};
    struct ListCase {
        const char* what;
        std::string first; // UTF-8
        bool win1254;
        bool connects;
    };
    const ListCase cases[] = {
        {"Windows-1254, plain first entry", plain, true, true},
        {"UTF-8, Turkish file name", named, false, true},
        {"Windows-1254, Turkish file name", named, true, false},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto saved = [&](const std::string& utf8) {
            return c.win1254 ? testdb::ToWin1254(utf8) : utf8;
        };
        std::string list = saved(c.first) + "\r\n";
        QStringList shown{Q(c.first)};
        for (const std::string& other : others) {
            list += saved(other) + "\r\n";
            shown << Q(other);
        }
        WriteList(list);
        const std::vector<Box> boxes = Start();

        QStringList items;
        for (int i = 0; i < L_Tavolix->ComboBox1->count(); ++i)
            items << L_Tavolix->ComboBox1->itemText(i);
        EXPECT_EQ(items, shown);
        EXPECT_EQ(L_Tavolix->ComboBox1->currentText(), shown[0]);
        EXPECT_EQ(dm->IBDatabase.DatabaseName(), saved(c.first));
        EXPECT_EQ(dm->IBDatabase.Connected(), c.connects);
        EXPECT_EQ(boxes.size(), c.connects ? 0u : 1u);
        Close();
    }
}

TEST_F(StartUp, StatusTimeIsTakenAfterTheBoxIsDismissed) {
    WriteList("127.0.0.1/1:startup.fdb\n");
    const std::vector<Box> boxes = Start(1500);
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(boxes[0].dismissed.isValid());
    const QDateTime status = QDateTime::fromString(L_Tavolix->StatusBar1->Panel(0)->text(),
                                                   QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(status.isValid());
    // The status text counts whole seconds.
    const auto wholeSeconds = [](QDateTime t) {
        t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
        return t;
    };
    EXPECT_GE(status, wholeSeconds(boxes[0].dismissed))
        << status.toString().toStdString() << " before "
        << boxes[0].dismissed.toString().toStdString();
    EXPECT_GE(wholeSeconds(boxes[0].shown).secsTo(status), 1);
}

TEST_F(StartUp, TransactionFailureAfterConnectingShowsTheMessageAndStaysConnected) {
    WriteList(serverDb_->ConnectionString() + "\n");
    // A parameter the client library refuses makes only the transaction start fail.
    vcl::Application->SetExeName((dir_ / "Prg_Tavolix").string());
    vcl::Application->CreateForm(dm);
    dm->IBTransaction.SetParams({"read_committed", "no_such_parameter"});
    Boxes boxes;
    vcl::Application->CreateForm(L_Tavolix);
    testgui::WindowDriver::WaitUntilIdle();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, QString::fromUtf8(kTurkish));
    EXPECT_TRUE(dm->IBDatabase.Connected());
    EXPECT_FALSE(dm->IBTransaction.Active());
    EXPECT_FALSE(L_Tavolix->Image1->isVisibleTo(L_Tavolix));
    EXPECT_FALSE(L_Tavolix->StatusBar1->Panel(0)->text().isEmpty());
}

// The real program, copied next to its own list, started from a folder that holds another one.
TEST_F(StartUp, RealProgramReadsTheListNextToItsExecutable) {
    testdb::ScratchDatabase decoy(Unique("startup_decoy"), Via::Server);
    fs::copy_file(PRG_TAVOLIX_PATH, dir_ / "Prg_Tavolix");
    WriteList(serverDb_->ConnectionString() + "\n");
    fs::create_directory(dir_ / "elsewhere");
    std::ofstream(dir_ / "elsewhere" / "database.txt") << decoy.ConnectionString() << "\n";

    testdb::ChildProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString((dir_ / "elsewhere").string()));
    program.start(QString::fromStdString((dir_ / "Prg_Tavolix").string()), {});
    ASSERT_TRUE(program.waitForStarted(60000));
    const std::string attachedByProgram =
        "select count(*) from mon$attachments where mon$remote_pid = " +
        std::to_string(program.processId());
    long long attached = 0;
    QElapsedTimer clock;
    clock.start();
    while (attached == 0 && clock.elapsed() < 60000 && program.state() == QProcess::Running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        attached = serverDb_->Scalar(attachedByProgram);
    }
    EXPECT_EQ(attached, 1);
    EXPECT_EQ(decoy.Scalar(attachedByProgram), 0);
    EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    program.kill();
    program.waitForFinished(10000);
}

// The real program ends in order when the session ends: exit code 0, its attachment gone. The
// leak check runs it under valgrind, given in TAVOLIX_PROGRAM_WRAPPER.
TEST_F(StartUp, RealProgramEndsCleanlyOnTermination) {
    fs::copy_file(PRG_TAVOLIX_PATH, dir_ / "Prg_Tavolix");
    WriteList(serverDb_->ConnectionString() + "\n");
    const std::string log = (dir_ / "stderr.log").string();
    const auto output = [&] {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    testdb::ChildProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QString::fromStdString(log));
    QStringList command = QProcess::splitCommand(qEnvironmentVariable("TAVOLIX_PROGRAM_WRAPPER"));
    command << QString::fromStdString((dir_ / "Prg_Tavolix").string());
    program.start(command.takeFirst(), command);
    ASSERT_TRUE(program.waitForStarted(60000));
    const std::string attachedByProgram =
        "select count(*) from mon$attachments where mon$remote_pid = " +
        std::to_string(program.processId());
    long long attached = 0;
    QElapsedTimer clock;
    clock.start();
    while (attached == 0 && clock.elapsed() < 120000 && program.state() == QProcess::Running) {
        program.waitForFinished(100);
        attached = serverDb_->Scalar(attachedByProgram);
    }
    ASSERT_EQ(attached, 1) << output();

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(120000)) << output();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output();
    EXPECT_EQ(program.exitCode(), 0) << output();
    EXPECT_EQ(serverDb_->Scalar(attachedByProgram), 0);
}

} // namespace
