#include "Busy.h"

#include <QApplication>
#include <QCursor>
#include <QMetaObject>

#include <utility>
#include <vector>

namespace vcl {
namespace {

int depth = 0;
std::vector<std::function<void()>>& Deferred() {
    static std::vector<std::function<void()>> work;
    return work;
}

// From the event loop, never inside the destructor that ends the scope: the work may close a
// window or show a box, and the scope may end in the middle of a view's own handling.
void Queue(std::function<void()> work) {
    if (QCoreApplication* app = QCoreApplication::instance()) // none: no loop would ever run it
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace

TBusyScope::TBusyScope() {
    if (depth++ == 0 && qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyScope::~TBusyScope() {
    if (--depth != 0)
        return;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::restoreOverrideCursor();
    for (auto& work : std::exchange(Deferred(), {}))
        Queue(std::move(work));
}

bool TBusyScope::Busy() noexcept {
    return depth > 0;
}

void TBusyScope::AfterBusy(std::function<void()> work) {
    if (depth > 0)
        Deferred().push_back(std::move(work));
    else
        Queue(std::move(work));
}

} // namespace vcl
