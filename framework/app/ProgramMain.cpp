#include "ProgramMain.h"

#include "Application.h"
#include "ExceptionText.h"
#include "Titles.h"
#include "core/Exceptions.h"
#include "core/Text.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <cstdio>
#include <memory>

namespace vcl {

namespace {

void ShowLastResort(const std::exception& e) noexcept {
    try {
        const std::string exe = Application ? Application->ExeName() : std::string();
        const std::string text = LastResortText(e, FileNameOf(exe));
        if (!QCoreApplication::instance()) {
            std::fputs(text.c_str(), stderr);
            return;
        }
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                        QString::fromUtf8(UnconvertedToUtf8(text)), QMessageBox::Ok);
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
