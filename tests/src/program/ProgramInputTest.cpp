// What the program takes from outside, in child processes: no command-line argument reaches Qt,
// and a list file that is no regular file gives the file error at once, then the window opens.

#include "ProbeProgram.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

using testdb::ChildRun;

// Runs the probe's "program" scenario (the program's own four steps) with extra arguments; a
// child that hangs is killed after a minute and fails the test.
ChildRun RunProgram(const QString& probe, const QStringList& extra = {}) {
    return testdb::RunToEnd(probe, QStringList{QStringLiteral("program")} + extra);
}

// A folder of its own holding a copy of the probe, so the list file beside it is the test's.
class ProbeFolder {
public:
    explicit ProbeFolder(const std::string& name)
        : dir_(fs::temp_directory_path() /
               ("tavolix_input_" + name + "_" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy_file(TAVOLIX_PROBE, dir_ / "tavolix_probe");
    }
    ~ProbeFolder() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path List() const { return dir_ / "database.txt"; }
    QString Probe() const { return QString::fromStdString((dir_ / "tavolix_probe").string()); }

private:
    fs::path dir_;
};

TEST(CommandLine, QtsOwnOptionsChangeNothing) {
    ProbeFolder folder("args");
    std::ofstream(folder.List()) << "";
    const ChildRun plain = RunProgram(folder.Probe());
    const ChildRun given = RunProgram(
        folder.Probe(), {QStringLiteral("-reverse"), QStringLiteral("-qwindowgeometry"),
                         QStringLiteral("400x300+10+10"), QStringLiteral("-style"),
                         QStringLiteral("windows"), QStringLiteral("-title"), QStringLiteral("x")});
    const QString look = plain.Line(QStringLiteral("LOOK "));
    ASSERT_FALSE(look.isEmpty()) << plain.lines.join('\n').toStdString();
    EXPECT_TRUE(look.startsWith(QStringLiteral("LOOK ltr "))) << look.toStdString();
    EXPECT_FALSE(look.endsWith(QStringLiteral(" windows"))) << look.toStdString();
    EXPECT_EQ(given.Line(QStringLiteral("LOOK ")), look) << given.lines.join('\n').toStdString();
    EXPECT_EQ(given.Line(QStringLiteral("SHOWN ")), QStringLiteral("SHOWN Tavolix V1.0"));
    EXPECT_EQ(given.exitCode, 0);
}

struct OddList {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
};

void PrintTo(const OddList& c, std::ostream* os) {
    *os << c.name;
}

class ListFile : public testing::TestWithParam<OddList> {};

// Before, a pipe without a writer held the program before any window for ever, and a link to
// /dev/zero read until memory ran out.
TEST_P(ListFile, ThatIsNoRegularFileGivesTheFileErrorAtOnceThenTheWindow) {
    const OddList& c = GetParam();
    ProbeFolder folder(c.name);
    c.make(folder.List());
    const ChildRun run = RunProgram(folder.Probe());
    ASSERT_GE(run.lines.size(), 2) << run.lines.join('\n').toStdString();
    EXPECT_EQ(
        run.lines[0],
        QStringLiteral("BOX caption=[tavolix_probe] text=[Cannot open file \"%1\". %2.] "
                       "icon=3 buttons=[OK] modal=1 windows=0")
            .arg(QString::fromStdString(folder.List().string()), QString::fromUtf8(c.reason)));
    EXPECT_EQ(run.lines[1], QStringLiteral("SHOWN Tavolix V1.0"));
    EXPECT_EQ(run.Line(QStringLiteral("EXIT ")), QStringLiteral("EXIT 0"));
    EXPECT_EQ(run.lines.filter(QStringLiteral("BOX ")).size(), 1)
        << run.lines.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ListFile,
    testing::Values(
        OddList{"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                "Invalid argument"},
        OddList{"dev_zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
                "Invalid argument"},
        OddList{"dev_null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
                "Invalid argument"},
        OddList{"directory", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
