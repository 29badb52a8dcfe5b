#include "EmptyTitle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <windows.h>

namespace vcl {
namespace {

void EmptyTheTitleBar(QWidget* window) {
    if (!window || !window->testAttribute(Qt::WA_WState_Created) ||
        !window->windowTitle().isEmpty())
        return;
    ::SetWindowTextW(reinterpret_cast<HWND>(window->winId()), L"");
}

// Qt writes the title bar when it makes the window's system window and shows it: it is emptied
// right after, and once more when the events of the showing have run.
class EmptyTitleKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) {
            QPointer<QWidget> window = qobject_cast<QWidget*>(watched);
            EmptyTheTitleBar(window);
            QMetaObject::invokeMethod(
                this, [window] { EmptyTheTitleBar(window); }, Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

void KeepTitleBarEmpty(QWidget* window) {
    if (QGuiApplication::platformName() == QLatin1String("windows"))
        window->installEventFilter(new EmptyTitleKeeper(window));
}

} // namespace vcl
