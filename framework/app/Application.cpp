#include "Application.h"

#include "Form.h"
#include "LoopWake.h"
#include "RegionalSettings.h"
#include "SessionEnd.h"
#include "core/Exceptions.h"
#include "core/FileNames.h"
#include "core/Text.h"

#include <QAbstractButton>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <typeinfo>

#ifndef _WIN32
#include <langinfo.h>
#endif

#ifdef _WIN32
#include "EmptyTitle.h"
#endif

#ifdef TAVOLIX_X11_TITLES
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

#if defined(__GNUC__)
#include <cstdlib>
#include <cxxabi.h>
#endif

namespace vcl {

TApplication* Application = nullptr;

namespace {

// Qt's last line of defence: nothing thrown by our code may unwind through its dispatch.
class TQtApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (Application)
                Application->HandleCurrentException();
            return false;
        }
    }
};

// The program's 8-bit text is UTF-8 on every system, whatever its local code page. What the
// system words itself (a file name, its error texts) comes in its own code page and is read so.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(UnconvertedToUtf8(text));
}

std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

std::string FileNameOf(const std::string& path) {
#ifdef _WIN32
    const auto cut = path.find_last_of("\\/");
#else
    const auto cut = path.find_last_of('/');
#endif
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The client library reads a database name in the character set of the C library's locale. The
// program's text is UTF-8; under the plain C locale (ASCII) every name beyond ASCII would be
// refused, so that one locale gives way to its UTF-8 form. Any other locale is the user's.
void UseUtf8UnderThePlainLocale() {
#ifndef _WIN32
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
#endif
}

#ifdef TAVOLIX_X11_TITLES
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}
#endif

#ifdef TAVOLIX_X11_TITLES
// Empties the window's name properties, which Qt fills with the application's name for a window
// whose title is empty.
void ClearX11Names(QWidget* window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window->testAttribute(Qt::WA_WState_Created))
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t netWmName = Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    if (netWmName != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netWmName, utf8, 8, 0, "");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, "");
    xcb_flush(connection);
}

// Qt writes the names again when it shows the window: they are emptied once more right after.
class EmptyTitleKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) {
            QPointer<QWidget> window = qobject_cast<QWidget*>(watched);
            ClearX11Names(window);
            QMetaObject::invokeMethod(
                this,
                [window] {
                    if (window)
                        ClearX11Names(window);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};
#endif

// A title bar without text, where Qt would show the application's name in its place.
void ShowEmptyTitle(QWidget* window) {
    window->setWindowTitle(QString());
#ifdef TAVOLIX_X11_TITLES
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        window->installEventFilter(new EmptyTitleKeeper(window));
#endif
#ifdef _WIN32
    KeepTitleBarEmpty(window);
#endif
}

const char* const kTahomaFonts[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                    "/usr/share/wine/fonts/tahomabd.ttf"};

} // namespace

std::string TitleFromExeName(const std::string& exePath) {
    std::string name = FileNameOf(exePath);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.resize(dot);
    // Each character from the second on is lowered alone and stays one character: İ becomes i,
    // without the combining dot that Unicode's lowering adds after it.
    const QList<uint> chars = FromUtf8(name).toUcs4();
    if (chars.size() <= 1)
        return name;
    std::u32string lowered(1, char32_t(chars[0]));
    for (qsizetype i = 1; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        const QList<uint> lower = QString::fromUcs4(&c, 1).toLower().toUcs4();
        lowered += lower.isEmpty() ? c : char32_t(lower.front());
    }
    return ToUtf8(QString::fromUcs4(lowered.data(), qsizetype(lowered.size())));
}

std::string ExceptionMessage(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->Message();
    // Its what() is a C++ type name, no text for the user.
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "Out of memory";
    return e.what();
}

std::string ExceptionClassName(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Exception*>(&e))
        return own->ClassName();
    const char* raw = typeid(e).name();
#if defined(__GNUC__)
    int status = 0;
    if (char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status)) {
        std::string name = demangled;
        std::free(demangled);
        return name;
    }
#endif
    return raw;
}

std::string LastResortText(const std::exception& e, const std::string& moduleName) {
    // C++ keeps no faulting code address; the exception object's own address is what we have.
    char address[2 * sizeof(void*) + 1];
    std::snprintf(address, sizeof address, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&e)));
    std::string text = "Exception " + ExceptionClassName(e) + " in module " + moduleName + " at " +
                       address + "." + sLineBreak;
    const std::string message = ExceptionMessage(e);
    text += message;
    if (!message.empty() && message.back() != '.')
        text += '.';
    return text + sLineBreak;
}

// ---------------------------------------------------------------------------------------------

TApplication::TApplication(int& argc, char** argv)
    : programName_(argc > 0 && argv && argv[0] ? argv[0] : "") {
    if (QCoreApplication::instance())
        throw Exception("The application object exists already");
    qtArgv_[0] = programName_.data();
    qt_ = std::make_unique<TQtApplication>(qtArgc_, qtArgv_); // takes the locale of the environment
    UseUtf8UnderThePlainLocale();
    // The main window's close ends the loop through Terminate, nothing else does.
    qt_->setQuitOnLastWindowClosed(false);
    SetExeName(ExecutablePath());
    wake_ = std::make_unique<TLoopWake>([this] { mailbox_->Collect(); });
    mailbox_ = std::make_unique<TMailbox>([wake = wake_.get()] { wake->Wake(); });
    if (QFile::exists(QStringLiteral(":/MAINICON.png")))
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/MAINICON.png")));
    if (!Application)
        Application = this;
}

TApplication::~TApplication() {
    try {
        DestroyComponents();
    } catch (...) {
        // Clean-up of a program that did not run to its end; ProgramMain reports its own.
    }
    sessionEnd_.reset();
    mailbox_.reset();
    wake_.reset();
    qt_.reset();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize() {
    // The window's font, where the system has it outside fontconfig's folders.
    for (const char* font : kTahomaFonts)
        if (QFile::exists(QString::fromLatin1(font)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(font));
    // Dates, times and numbers as the user's locale writes them.
    ReadRegionalSettings();
    // Logging off, shutting down or a termination signal ends the program as closing its window
    // does. Set up before the data module loads the client library, so even the start-up
    // connection is covered.
    if (!sessionEnd_) {
        sessionEnd_ = std::make_unique<TSessionEnd>([this] { Terminate(); });
        sessionEnd_->SetFinish([this] { DestroyComponents(); });
    }
}

void TApplication::Adopt(TComponent* component, TForm* form) {
    components_.push_back(component); // capacity reserved by CreateForm
    if (!form)
        return;
    RunCreateHandler(form);
    if (!mainForm_)
        mainForm_ = form;
}

void TApplication::RunCreateHandler(TForm* form) noexcept {
    try {
        form->DoCreate();
    } catch (...) {
        HandleCurrentException();
    }
}

void TApplication::Run() {
    if (!mainForm_ || terminated_)
        return;
    mainForm_->ShowWhenReady();
    while (!terminated_)
        qt_->exec();
}

void TApplication::Terminate() {
    terminated_ = true;
    QCoreApplication::exit(0);
}

void TApplication::DestroyComponents() {
    std::exception_ptr first;
    while (!components_.empty()) {
        TComponent* component = components_.back();
        components_.pop_back();
        if (component == mainForm_)
            mainForm_ = nullptr;
        try {
            component->BeforeDestruction();
        } catch (...) {
            // Left unfreed, as BeforeDestruction's contract says; the rest still go.
            if (!first)
                first = std::current_exception();
            continue;
        }
        delete component;
    }
    if (first)
        std::rethrow_exception(first);
}

void TApplication::SetExeName(std::string path) {
    exeName_ = std::move(path);
    title_ = TitleFromExeName(exeName_);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    QPointer<QWidget> previousWindow = QApplication::activeWindow();
    QPointer<QWidget> previousFocus = QApplication::focusWidget();

    QMessageBox box;
    if (caption.empty())
        ShowEmptyTitle(&box);
    else
        box.setWindowTitle(FromUtf8(caption));
    box.setTextFormat(Qt::PlainText); // server texts are never markup
    box.setText(FromUtf8(text));
    box.setWindowModality(Qt::ApplicationModal);
    switch (flags & 0xF0u) {
    case MB_ICONSTOP:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    switch (flags & 0x0Fu) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    }
    box.exec();

    if (previousWindow)
        previousWindow->activateWindow();
    if (previousFocus)
        previousFocus->setFocus();

    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Ok:
        return IDOK;
    default:
        return (flags & 0x0Fu) == MB_OK ? IDOK : IDCANCEL;
    }
}

void TApplication::HandleException(const std::exception& e) noexcept {
    try {
        // A drag in progress would keep the mouse from the box.
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        if (dynamic_cast<const EAbort*>(&e))
            return;
        ShowException(e);
    } catch (...) {
        // Not even a box could be shown; the console is all that is left.
        std::fprintf(stderr, "%s\n", WithDisplayFullStop(ExceptionMessage(e)).c_str());
    }
}

void TApplication::ShowException(const std::exception& e) {
    MessageBox(WithDisplayFullStop(ExceptionMessage(e)), title_, MB_OK | MB_ICONSTOP);
}

void TApplication::HandleCurrentException() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        HandleException(Exception("Unknown exception"));
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

void ShowLastResort(const std::exception& e) noexcept {
    try {
        const std::string exe = Application ? Application->ExeName() : std::string();
        const std::string text = LastResortText(e, FileNameOf(exe));
        if (!QCoreApplication::instance()) {
            std::fputs(text.c_str(), stderr);
            return;
        }
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), FromUtf8(text),
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    } catch (...) {
        std::fputs(ExceptionMessage(e).c_str(), stderr);
    }
}

void ShowLastResortForCurrent() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        ShowLastResort(e);
    } catch (...) {
        ShowLastResort(Exception("Unknown exception"));
    }
}

} // namespace

int ProgramMain(int argc, char** argv, const std::function<void()>& body) {
    std::unique_ptr<TApplication> app;
    try {
        app = std::make_unique<TApplication>(argc, argv);
    } catch (...) {
        ShowLastResortForCurrent();
        return 1;
    }
    Application = app.get();
    int exitCode = 0;
    try {
        body();
    } catch (...) {
        ShowLastResortForCurrent();
        exitCode = 1;
    }
    try {
        app->DestroyComponents();
    } catch (...) {
        if (exitCode == 0)
            ShowLastResortForCurrent();
        exitCode = 1;
    }
    app.reset(); // clears Application
    return exitCode;
}

} // namespace vcl
