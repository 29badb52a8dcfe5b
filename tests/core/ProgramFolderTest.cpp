// The list file beside the executable, found by a program that runs from a folder with a
// non-ASCII name and another working directory: the path keeps the folder's bytes both for
// opening the file and in the file error.

#include "TestPlatform.h"
#include "core/FileNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using vcl::FileBesideExecutable;

struct BesideCase {
    const char* exePath;
    const char* expected;
};

#ifdef _WIN32
const BesideCase kBesideCases[] = {
    {"C:\\Program Files\\Tavolix\\Prg_Tavolix.exe", "C:\\Program Files\\Tavolix\\database.txt"},
    // Qt's form of the same path.
    {"C:/Program Files/Tavolix/Prg_Tavolix.exe", "C:\\Program Files\\Tavolix\\database.txt"},
    {"C:\\Prg_Tavolix.exe", "C:\\database.txt"},
    {"\\\\server\\share\\Prg_Tavolix.exe", "\\\\server\\share\\database.txt"},
    // ANSI bytes (Windows-1254 "Müşteri") stay as they are; the C runtime's UTF-8 would not.
    {"C:\\M\xFC\xFEteri\\Prg_Tavolix.exe", "C:\\M\xFC\xFEteri\\database.txt"},
};
#else
const BesideCase kBesideCases[] = {
    {"/opt/tavolix/Prg_Tavolix", "/opt/tavolix/database.txt"},
    {"/Prg_Tavolix", "/database.txt"},
    {"/opt/M\xC3\xBC\xC5\x9Fteri/Prg_Tavolix", "/opt/M\xC3\xBC\xC5\x9Fteri/database.txt"},
    // Bytes that are no valid UTF-8 are a file name all the same.
    {"/opt/M\xFC\xFEteri/Prg_Tavolix", "/opt/M\xFC\xFEteri/database.txt"},
    {"Prg_Tavolix", "database.txt"},
};
#endif

TEST(FileBesideExecutable, JoinsTheExecutablesFolderAndTheName) {
    for (const BesideCase& c : kBesideCases)
        EXPECT_EQ(FileBesideExecutable(c.exePath, "database.txt"), c.expected) << c.exePath;
}

// The folder name in the system's bytes: ANSI on Windows, which must be able to hold it (else
// `why` says so).
bool FolderName(std::string& name, [[maybe_unused]] std::string& why) {
    const std::string utf8 = "M\xC3\xBC\xC5\x9Fteri";
#ifdef _WIN32
    wchar_t wide[64];
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                        static_cast<int>(utf8.size()), wide, 64);
    char ansi[64];
    BOOL lost = FALSE;
    const int m =
        ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, n, ansi, 64, nullptr, &lost);
    if (n <= 0 || m <= 0 || lost) {
        why = "the ANSI code page " + std::to_string(::GetACP()) +
              " cannot hold the folder name Müşteri (Windows-1254 can: a tr_TR locale)";
        return false;
    }
    name.assign(ansi, static_cast<std::size_t>(m));
#else
    name = utf8;
#endif
    return true;
}

#ifdef _WIN32
const char kSeparator = '\\';
const unsigned long kFileNotFound = ERROR_FILE_NOT_FOUND;
const char* const kProgram = "Prg_Tavolix.exe";
std::string TempFolder() {
    char buffer[MAX_PATH + 1];
    return std::string(buffer, ::GetTempPathA(sizeof buffer, buffer)); // ends in a backslash
}
bool MakeFolder(const std::string& path) {
    return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
}
bool CopyProgram(const std::string& from, const std::string& to) {
    return ::CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}
void RemoveFile(const std::string& path) {
    ::DeleteFileA(path.c_str());
}
void RemoveFolder(const std::string& path) {
    ::RemoveDirectoryA(path.c_str());
}
int OwnProcessId() {
    return _getpid();
}
#else
const char kSeparator = '/';
const unsigned long kFileNotFound = ENOENT;
const char* const kProgram = "Prg_Tavolix";
std::string TempFolder() {
    return std::filesystem::temp_directory_path().string() + "/";
}
bool MakeFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0755) == 0;
}
bool CopyProgram(const std::string& from, const std::string& to) {
    std::error_code ec;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                      ec);
}
void RemoveFile(const std::string& path) {
    ::unlink(path.c_str());
}
void RemoveFolder(const std::string& path) {
    ::rmdir(path.c_str());
}
int OwnProcessId() {
    return ::getpid();
}
#endif

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Removes what the test made, deepest first, whatever the test's outcome.
struct Cleanup {
    std::vector<std::string> files, folders;
    ~Cleanup() {
        for (const std::string& f : files)
            RemoveFile(f);
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            RemoveFolder(*it);
    }
};

TEST(ProgramFolder, NonAsciiNameFindsTheListAndShowsItsPathInTheFileError) {
    std::string name, why;
    if (!FolderName(name, why))
        GTEST_SKIP() << why;

    Cleanup cleanup;
    const std::string base = TempFolder() + "tavolix_exe_" + std::to_string(OwnProcessId());
    const std::string folder = base + kSeparator + name;
    const std::string program = folder + kSeparator + kProgram;
    const std::string list = folder + kSeparator + "database.txt";
    const std::string output = base + kSeparator + "output.txt";
    ASSERT_TRUE(MakeFolder(base)) << base;
    cleanup.folders = {base, folder};
    ASSERT_TRUE(MakeFolder(folder)) << folder;
    cleanup.files = {program, list, output};
    const std::string probe = FileBesideExecutable(testplatform::ExecutablePath(), LIST_PROBE);
    ASSERT_TRUE(CopyProgram(probe, program)) << probe << " -> " << program;
    std::ofstream(list, std::ios::binary) << "db1\r\ndb\xFD\r\n";

    // Started from the folder above, so only the executable's own path leads to the list.
    ASSERT_EQ(testplatform::RunProgram(program, base, output), 0);
    EXPECT_EQ(ReadFile(output), "ENTRIES|db1|db\xFD");

    RemoveFile(list);
    ASSERT_EQ(testplatform::RunProgram(program, base, output), 0);
    EXPECT_EQ(ReadFile(output), "ERROR|Cannot open file \"" + list + "\". " +
                                    testplatform::FileErrorReason(kFileNotFound));
}

#ifdef _WIN32
// Windows: a folder whose name the ANSI code page cannot hold (Greek under Windows-1254) is
// reached by the short form of its path, which is ASCII; the file error names that form.

std::string Ansi(const std::wstring& wide) {
    const int n = ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string ansi(n > 0 ? static_cast<std::size_t>(n) : 1u, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi.data(), n, nullptr, nullptr);
    ansi.resize(ansi.size() - 1);
    return ansi;
}

// Runs the program (a Unicode path) in its own folder, its standard output into `output`.
int RunWide(const std::filesystem::path& program, const std::filesystem::path& output) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = ::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return -1;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    const BOOL started =
        ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         program.parent_path().parent_path().c_str(), &startup, &process);
    ::CloseHandle(out);
    if (!started)
        return -1;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

TEST(ProgramFolder, ANameOutsideTheAnsiCodePageIsReachedByItsShortForm) {
    namespace fs = std::filesystem;
    const std::wstring greek = L"\u03A9\u03BC\u03AD\u03B3\u03B1"; // Ωμέγα
    BOOL lost = FALSE;
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, greek.c_str(), -1, nullptr, 0, nullptr,
                          &lost);
    if (!lost)
        GTEST_SKIP() << "the ANSI code page " << ::GetACP() << " holds Greek letters";

    const fs::path base =
        fs::temp_directory_path() / ("tavolix_exe_wide_" + std::to_string(OwnProcessId()));
    const fs::path folder = base / greek;
    std::error_code ec;
    fs::remove_all(base, ec);
    ASSERT_TRUE(fs::create_directories(folder));
    struct RemoveAll {
        fs::path path;
        ~RemoveAll() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup{base};
    const fs::path program = folder / kProgram;
    fs::copy_file(FileBesideExecutable(testplatform::ExecutablePath(), LIST_PROBE), program);
    std::ofstream(folder / "database.txt", std::ios::binary) << "db1\r\n";
    const fs::path output = base / "output.txt";

    ASSERT_EQ(RunWide(program, output), 0);
    EXPECT_EQ(ReadFile(Ansi(output.wstring())), "ENTRIES|db1");

    fs::remove(folder / "database.txt");
    ASSERT_EQ(RunWide(program, output), 0);
    wchar_t shortFolder[MAX_PATH];
    ASSERT_NE(::GetShortPathNameW(folder.c_str(), shortFolder, MAX_PATH), 0u);
    const std::string list = Ansi(shortFolder) + "\\database.txt";
    EXPECT_EQ(list.find('?'), std::string::npos) << list;
    EXPECT_EQ(ReadFile(Ansi(output.wstring())), "ERROR|Cannot open file \"" + list + "\". " +
                                                    testplatform::FileErrorReason(kFileNotFound));
}
#endif

} // namespace
