// The program folder on Windows as its users get it: the ZIP that `cpack -G ZIP` makes, unpacked
// (test program_folder.unpack), and the real Prg_Tavolix.exe started from it with the windows
// platform on an X display (wine on Xvfb), its search path the system's folders alone. Seen from
// outside, as a user sees it: its top-level windows by their titles, a box's text copied with
// Ctrl+C (as Windows' own boxes allow, and Qt's on Windows), the box's pixels, the keys that
// answer it, the end of the session as the system announces it, and the exit code. No Windows
// client library can be had here: where the program needs one to get past its start, the
// stand-in that answers as an unreachable server does is put beside it as gds32.dll.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

namespace {

namespace fs = std::filesystem;

// Generous: a loaded machine, and wine starting a process.
constexpr int kWaitMs = 60000;

std::wstring Wide(const std::string& utf8) {
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                          nullptr, nullptr);
    return utf8;
}

fs::path OwnFolder() {
    std::wstring path(32768, L'\0');
    path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return fs::path(path).parent_path();
}

// The unpacked folder, and the stand-in client library beside this test.
fs::path PackedFolder() {
    return fs::weakly_canonical(OwnFolder() / TAVOLIX_PROGRAM_FOLDER);
}
fs::path StandInClient() {
    return OwnFolder() / "gds32.dll";
}

// The system's description of an error, as the program's file error ends with it.
std::wstring SystemText(DWORD code) {
    wchar_t* text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring result = text ? text : L"";
    ::LocalFree(text);
    while (!result.empty() && std::wstring(L". \t\r\n").find(result.back()) != std::wstring::npos)
        result.pop_back();
    return result;
}

struct TopWindow {
    HWND hwnd;
    std::wstring title;
    bool visible;
};

std::vector<TopWindow> TopLevelWindows(DWORD pid) {
    struct Search {
        DWORD pid;
        std::vector<TopWindow> found;
    } search{pid, {}};
    ::EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            if (owner == s->pid) {
                wchar_t title[512] = {};
                ::GetWindowTextW(hwnd, title, 512);
                s->found.push_back({hwnd, title, ::IsWindowVisible(hwnd) != FALSE});
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Waits for `done` (polled every 50 ms); false when `timeoutMs` passed first.
template <class F> bool WaitFor(F done, int timeoutMs = kWaitMs) {
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    while (!done()) {
        if (::GetTickCount64() > end)
            return false;
        ::Sleep(50);
    }
    return true;
}

// The environment the program is started with: this one's, without the settings that point the
// tests at Qt's build folder or the offscreen platform, and a search path of the system's own
// folders, so only what the program folder holds can be loaded from outside Windows.
std::wstring ProgramEnvironment() {
    wchar_t system[MAX_PATH], windows[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    ::GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
        std::wstring name(entry, std::wcschr(entry + 1, L'=') - entry);
        std::transform(name.begin(), name.end(), name.begin(), ::towupper);
        if (name == L"PATH" || name == L"WINEPATH" || name.rfind(L"QT_", 0) == 0)
            continue;
        block += entry;
        block += L'\0';
    }
    ::FreeEnvironmentStringsW(strings);
    block += std::wstring(L"PATH=") + system + L";" + windows;
    block += L'\0';
    return block;
}

class Program {
public:
    /// Starts `exe` without arguments, from the folder above its own.
    explicit Program(const fs::path& exe) {
        std::wstring environment = ProgramEnvironment();
        std::wstring commandLine = L"\"" + exe.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ =
            ::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                             CREATE_UNICODE_ENVIRONMENT, environment.data(),
                             exe.parent_path().parent_path().c_str(), &startup, &process_) != FALSE;
    }
    ~Program() {
        if (!started_)
            return;
        if (Running()) {
            ::TerminateProcess(process_.hProcess, 99);
            ::WaitForSingleObject(process_.hProcess, 10000);
        }
        ::CloseHandle(process_.hThread);
        ::CloseHandle(process_.hProcess);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return started_; }
    DWORD Id() const { return process_.dwProcessId; }
    bool Running() const { return ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

    /// The exit code, once the program has ended within `timeoutMs`; STILL_ACTIVE otherwise.
    DWORD ExitCode(int timeoutMs = kWaitMs) const {
        ::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeoutMs));
        DWORD code = STILL_ACTIVE;
        ::GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

    /// The titles of the program's visible top-level windows.
    std::vector<std::wstring> VisibleTitles() const {
        std::vector<std::wstring> titles;
        for (const TopWindow& w : TopLevelWindows(Id()))
            if (w.visible)
                titles.push_back(w.title);
        return titles;
    }

    /// The visible top-level window of that title, once it is there; null when it never came
    /// or the program ended first.
    HWND WaitForWindow(const std::wstring& title) const {
        HWND found = nullptr;
        WaitFor([&] {
            for (const TopWindow& w : TopLevelWindows(Id()))
                if (w.visible && w.title == title)
                    found = w.hwnd;
            return found != nullptr || !Running();
        });
        return found;
    }

    /// Sends `message` to each of the program's top-level windows in turn, as the system
    /// announces the end of the session; the answers, as far as the program gave them.
    std::vector<LRESULT> SendToEachWindow(UINT message, WPARAM wParam, LPARAM lParam) const {
        std::vector<LRESULT> answers;
        for (const TopWindow& w : TopLevelWindows(Id())) {
            DWORD_PTR answer = 0;
            if (::SendMessageTimeoutW(w.hwnd, message, wParam, lParam, SMTO_ABORTIFHUNG, 20000,
                                      &answer))
                answers.push_back(static_cast<LRESULT>(answer));
        }
        return answers;
    }

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// ---- a box as the user sees it ---------------------------------------------------------------

void Key(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ::SendInput(1, &input, sizeof input);
}

std::wstring ClipboardText() {
    std::wstring text;
    if (!::OpenClipboard(nullptr))
        return text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = chars;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

struct CopiedBox {
    std::wstring title;
    std::wstring text;
    std::wstring buttons;
};

// Ctrl+C on the box, made the active window first: its title, text and buttons as the box
// copies them, between lines of dashes.
bool CopyBox(HWND box, CopiedBox& copied) {
    if (::OpenClipboard(nullptr)) {
        ::EmptyClipboard();
        ::CloseClipboard();
    }
    std::wstring text;
    for (int attempt = 0; attempt < 5 && text.empty(); ++attempt) {
        ::SetForegroundWindow(box);
        if (!WaitFor([&] { return ::GetForegroundWindow() == box; }, 5000))
            continue;
        Key(VK_CONTROL, false);
        Key('C', false);
        Key('C', true);
        Key(VK_CONTROL, true);
        WaitFor([&] { return !(text = ClipboardText()).empty(); }, 5000);
    }
    text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
    const std::wstring rule = L"---------------------------\n";
    std::vector<std::wstring> parts;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t next = text.find(rule, at);
        parts.push_back(
            text.substr(at, next == std::wstring::npos ? std::wstring::npos : next - at));
        if (next == std::wstring::npos)
            break;
        at = next + rule.size();
    }
    // "", title, text, buttons, ""
    if (parts.size() != 5)
        return false;
    const auto line = [](std::wstring s) {
        if (!s.empty() && s.back() == L'\n')
            s.pop_back();
        return s;
    };
    copied = {line(parts[1]), line(parts[2]), line(parts[3])};
    while (!copied.buttons.empty() && copied.buttons.back() == L' ')
        copied.buttons.pop_back();
    return true;
}

struct Drawn {
    int ink = 0; // dark pixels: text
    int red = 0; // the stop icon's
};

// The box's pixels as the screen shows them, kept as a picture beside this test (shots/NAME.bmp)
// for a person to look at.
Drawn Pixels(HWND box, const std::string& name) {
    Drawn drawn;
    RECT r{};
    ::GetWindowRect(box, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return drawn;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    ::GdiFlush();
    const auto* pixel = static_cast<const std::uint8_t*>(bits);
    for (int i = 0; i < w * h; ++i, pixel += 4) {
        const int b = pixel[0], g = pixel[1], red = pixel[2];
        if (red < 96 && g < 96 && b < 96)
            ++drawn.ink;
        if (red > 170 && g < 100 && b < 100)
            ++drawn.red;
    }
    const fs::path shots = OwnFolder() / "shots";
    std::error_code ec;
    fs::create_directories(shots, ec);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(w * h * 4);
    std::ofstream out(shots / (name + ".bmp"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(w) * h * 4);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return drawn;
}

// Enter on the box, its default button.
void PressEnter(HWND box) {
    ::PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    ::PostMessageW(box, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001u));
}

// ---- the program in a folder of the test's own -------------------------------------------------

class ProgramFolder : public testing::Test {
protected:
    void SetUp() override {
        wchar_t display[256];
        ASSERT_NE(::GetEnvironmentVariableW(L"DISPLAY", display, 256), 0u)
            << "no X display: the windows platform needs one (tools/windows-test.sh starts Xvfb)";
        ASSERT_TRUE(fs::exists(PackedFolder() / "Prg_Tavolix.exe"))
            << PackedFolder() << ": unpacked by the test program_folder.unpack";
    }
    void TearDown() override {
        std::error_code ec;
        if (!base_.empty())
            fs::remove_all(base_, ec);
    }

    /// A copy of the program folder under the scratch folder, named `name` (UTF-8); with the
    /// stand-in client library and the list as asked.
    fs::path Copy(const std::string& name, bool withClient, const std::string* list) {
        base_ = fs::temp_directory_path() /
                ("tavolix_folder_" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(base_);
        const fs::path folder = base_ / Wide(name);
        fs::create_directories(folder.parent_path());
        fs::copy(PackedFolder(), folder, fs::copy_options::recursive);
        fs::remove(folder / "database.txt");
        if (withClient)
            fs::copy_file(StandInClient(), folder / "gds32.dll");
        if (list)
            std::ofstream(folder / "database.txt", std::ios::binary) << *list;
        return folder;
    }

    fs::path base_;
};

const std::wstring kErrorTitle = L"Application Error";
const std::wstring kTitle = L"Prg_tavolix";
const std::wstring kWindow = L"Tavolix V1.0";

// The folder as unpacked, without gds32.dll, and a system that has none: the data module's
// construction fails before any window, and the last-resort box says why, alone on the screen.
TEST_F(ProgramFolder, WithoutTheClientLibraryItsTextAloneAndExitCodeOne) {
    const fs::path folder = Copy("Tavolix", false, nullptr);
    Program program(folder / "Prg_Tavolix.exe");
    ASSERT_TRUE(program.Started()) << ::GetLastError();
    const HWND box = program.WaitForWindow(kErrorTitle);
    ASSERT_NE(box, nullptr) << "no box; exit code " << program.ExitCode(0);
    EXPECT_EQ(program.VisibleTitles(), std::vector<std::wstring>{kErrorTitle});

    CopiedBox copied;
    ASSERT_TRUE(CopyBox(box, copied)) << "the box's text could not be copied";
    EXPECT_EQ(copied.title, kErrorTitle);
    const std::wstring head = L"Exception EIBClientError in module Prg_Tavolix.exe at ";
    const std::wstring tail = L".\nInterBase library gds32.dll not found in the path. Please "
                              L"install InterBase to use this functionality.\n";
    EXPECT_EQ(copied.text.substr(0, head.size()), head) << Utf8(copied.text);
    ASSERT_GT(copied.text.size(), head.size() + tail.size());
    EXPECT_EQ(copied.text.substr(copied.text.size() - tail.size()), tail) << Utf8(copied.text);
    const std::wstring address =
        copied.text.substr(head.size(), copied.text.size() - head.size() - tail.size());
    EXPECT_EQ(address.size(), 16u) << Utf8(address);
    EXPECT_EQ(address.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);
    EXPECT_EQ(copied.buttons, L"OK");

    const Drawn drawn = Pixels(box, "missing-client-library");
    EXPECT_GT(drawn.ink, 200) << "no text drawn";
    EXPECT_GT(drawn.red, 50) << "no stop icon drawn";

    PressEnter(box);
    EXPECT_EQ(program.ExitCode(), 1u);
}

// From a folder named Müşteri (a name of the ANSI code page, Windows-1254 here) without a list:
// the file error names the list beside the executable in that folder, with the system's own
// reason, captioned with the title; only then the window.
TEST_F(ProgramFolder, AMissingListShowsTheFileErrorThenTheWindow) {
    const fs::path folder = Copy("M\xC3\xBC\xC5\x9Fteri", true, nullptr);
    Program program(folder / "Prg_Tavolix.exe");
    ASSERT_TRUE(program.Started()) << ::GetLastError();
    const HWND box = program.WaitForWindow(kTitle);
    ASSERT_NE(box, nullptr) << "no box; exit code " << program.ExitCode(0);
    EXPECT_EQ(program.VisibleTitles(), std::vector<std::wstring>{kTitle});

    CopiedBox copied;
    ASSERT_TRUE(CopyBox(box, copied)) << "the box's text could not be copied";
    EXPECT_EQ(copied.title, kTitle);
    EXPECT_EQ(copied.text, L"Cannot open file \"" + (folder / L"database.txt").wstring() + L"\". " +
                               SystemText(ERROR_FILE_NOT_FOUND) + L".")
        << Utf8(copied.text);
    EXPECT_EQ(copied.buttons, L"OK");
    const Drawn drawn = Pixels(box, "missing-list");
    EXPECT_GT(drawn.ink, 200) << "no text drawn";
    EXPECT_GT(drawn.red, 50) << "no stop icon drawn";

    PressEnter(box);
    ASSERT_NE(program.WaitForWindow(kWindow), nullptr) << "exit code " << program.ExitCode(0);
    EXPECT_EQ(program.VisibleTitles(), std::vector<std::wstring>{kWindow});
    ::PostMessageW(program.WaitForWindow(kWindow), WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0u);
}

// A list whose first entry cannot be reached: the program's own Turkish text in a box with an
// empty title bar and no icon, then the window; the end of the session then ends the program as
// the system announces it, at once and with exit code 0.
TEST_F(ProgramFolder, AFailedConnectionsBoxThenTheSessionsEnd) {
    const std::string list = "localhost:C:\\Tavolix\\demo.fdb\r\n";
    const fs::path folder = Copy("Tavolix", true, &list);
    Program program(folder / "Prg_Tavolix.exe");
    ASSERT_TRUE(program.Started()) << ::GetLastError();
    const HWND box = program.WaitForWindow(L"");
    ASSERT_NE(box, nullptr) << "no box; exit code " << program.ExitCode(0);
    EXPECT_EQ(program.VisibleTitles(), std::vector<std::wstring>{L""});
    CopiedBox copied;
    ASSERT_TRUE(CopyBox(box, copied)) << "the box's text could not be copied";
    EXPECT_EQ(copied.text, Wide("Database bağlantısını kontrol ediniz!"));
    EXPECT_EQ(copied.buttons, L"OK");
    const Drawn drawn = Pixels(box, "failed-connection");
    EXPECT_GT(drawn.ink, 100) << "no text drawn";
    EXPECT_EQ(drawn.red, 0) << "an icon";
    PressEnter(box);
    ASSERT_NE(program.WaitForWindow(kWindow), nullptr) << "exit code " << program.ExitCode(0);

    const std::vector<LRESULT> agreed = program.SendToEachWindow(WM_QUERYENDSESSION, 0, 0);
    EXPECT_FALSE(agreed.empty());
    EXPECT_EQ(std::count(agreed.begin(), agreed.end(), TRUE), std::ptrdiff_t(agreed.size()));
    EXPECT_EQ(program.ExitCode(500), STILL_ACTIVE) << "the query alone ended the program";
    program.SendToEachWindow(WM_ENDSESSION, TRUE, 0);
    // The system may end the process as soon as the last window has answered: the program has
    // ended by then, or is ending (the loop alone would have gone on).
    EXPECT_EQ(program.ExitCode(10000), 0u);
}

// Another program cancelled the end: this one goes on, and ends with its window's close.
TEST_F(ProgramFolder, ACancelledEndOfTheSessionEndsNothing) {
    const fs::path folder = Copy("Tavolix", true, nullptr);
    Program program(folder / "Prg_Tavolix.exe");
    ASSERT_TRUE(program.Started()) << ::GetLastError();
    const HWND box = program.WaitForWindow(kTitle);
    ASSERT_NE(box, nullptr) << "no box; exit code " << program.ExitCode(0);
    PressEnter(box);
    const HWND window = program.WaitForWindow(kWindow);
    ASSERT_NE(window, nullptr) << "exit code " << program.ExitCode(0);
    program.SendToEachWindow(WM_QUERYENDSESSION, 0, 0);
    program.SendToEachWindow(WM_ENDSESSION, FALSE, 0);
    EXPECT_EQ(program.ExitCode(1000), STILL_ACTIVE);
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.ExitCode(), 0u);
}

// The session ends while the start-up's file error is up: the program ends all the same.
TEST_F(ProgramFolder, TheSessionsEndWhileABoxIsUp) {
    const fs::path folder = Copy("Tavolix", true, nullptr);
    Program program(folder / "Prg_Tavolix.exe");
    ASSERT_TRUE(program.Started()) << ::GetLastError();
    ASSERT_NE(program.WaitForWindow(kTitle), nullptr) << "exit code " << program.ExitCode(0);
    program.SendToEachWindow(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    program.SendToEachWindow(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(program.ExitCode(10000), 0u);
}

} // namespace
