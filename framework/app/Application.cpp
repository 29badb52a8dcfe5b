#include "Application.h"

#include "ExceptionText.h"
#include "Form.h"
#include "LoopWake.h"
#include "RegionalSettings.h"
#include "SessionEnd.h"
#include "Titles.h"
#include "WindowFont.h"
#include "core/Exceptions.h"
#include "core/FileNames.h"

#include <QFile>
#include <QIcon>
#include <QWidget>

#include <cstdio>

namespace vcl {

TApplication* Application = nullptr;

namespace {

// Qt's last line of defence: nothing thrown by our code may unwind through its dispatch.
class QtApplication : public QApplication {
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

} // namespace

TApplication::TApplication(int& argc, char** argv)
    : programName_(argc > 0 && argv && argv[0] ? argv[0] : "") {
    if (QCoreApplication::instance())
        throw Exception("The application object exists already");
    qtArgv_[0] = programName_.data();
    qt_ = std::make_unique<QtApplication>(qtArgc_, qtArgv_); // takes the locale of the environment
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
    AddWindowFonts();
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

bool TApplication::EndSession() noexcept {
    if (!sessionEnd_)
        return false;
    sessionEnd_->Request();
    return true;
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
    return ShowMessageBox(text, caption, flags);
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

} // namespace vcl
