#include "LongWork.h"

#include "db/Worker.h"

#include <QApplication>
#include <QLabel>
#include <QShortcut>
#include <QWidget>

#include <utility>

namespace vcl {
namespace {

// A stop that came just before the work entered its next call to the server found nothing to
// break off; it is repeated this often until the work has ended.
constexpr int kNudgeEveryMs = 100;

} // namespace

TLongWork::TLongWork(QWidget* window, ibx::TWorker& worker, std::vector<QWidget*> controls,
                     QWidget* haven, QLabel* status, QString text)
    : QObject(window), window_(window), worker_(worker), haven_(haven), status_(status),
      text_(std::move(text)), esc_(new QShortcut(QKeySequence(Qt::Key_Escape), window)) {
    for (QWidget* control : controls)
        controls_.emplace_back(control);
    // Only while work runs: otherwise Esc stays with the controls (a drag, a list, an editor).
    esc_->setContext(Qt::WindowShortcut);
    esc_->setEnabled(false);
    connect(esc_, &QShortcut::activated, this, &TLongWork::Stop);
    connect(esc_, &QShortcut::activatedAmbiguously, this, &TLongWork::Stop);

    showTimer_.setSingleShot(true);
    connect(&showTimer_, &QTimer::timeout, this, &TLongWork::ShowBusy);
    nudgeTimer_.setInterval(kNudgeEveryMs);
    connect(&nudgeTimer_, &QTimer::timeout, this, [this] { worker_.Nudge(); });

    token_ = worker_.Subscribe([this](bool busy) { BusyChanged(busy); });
    if (worker_.Busy())
        BusyChanged(true);
}

TLongWork::~TLongWork() {
    worker_.Unsubscribe(token_);
    if (shown_)
        QApplication::restoreOverrideCursor();
}

void TLongWork::BusyChanged(bool busy) {
    esc_->setEnabled(busy);
    if (busy) {
        if (!shown_)
            showTimer_.start(kShowAfterMs);
        return;
    }
    showTimer_.stop();
    nudgeTimer_.stop();
    if (!shown_)
        return;
    shown_ = false;
    QApplication::restoreOverrideCursor();
    for (const auto& control : controls_)
        if (control)
            control->setEnabled(true);
    if (status_)
        status_->clear();
    if (haven_ && std::exchange(describedHaven_, false))
        haven_->setAccessibleDescription(havenDescription_);
    // Disabling the control that had the focus moved it on; it goes back unless the user has
    // put it elsewhere meanwhile.
    if (focus_ && window_->focusWidget() == movedTo_)
        focus_->setFocus(Qt::OtherFocusReason);
    focus_ = movedTo_ = nullptr;
}

void TLongWork::ShowBusy() {
    if (!worker_.Busy() || shown_)
        return;
    shown_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QWidget* focused = window_->focusWidget();
    for (const auto& control : controls_)
        if (control && (focused == control || control->isAncestorOf(focused)))
            focus_ = focused;
    // First, so that disabling the control does not pass the focus on along the tab chain. A
    // screen reader says the control's description with it when the focus arrives: the status.
    if (focus_ && haven_) {
        havenDescription_ = haven_->accessibleDescription();
        haven_->setAccessibleDescription(text_);
        describedHaven_ = true;
        haven_->setFocus(Qt::OtherFocusReason);
    }
    for (const auto& control : controls_)
        if (control)
            control->setEnabled(false);
    movedTo_ = window_->focusWidget();
    if (status_)
        status_->setText(text_);
}

void TLongWork::Stop() {
    if (!worker_.Busy())
        return;
    worker_.Stop();
    nudgeTimer_.start();
}

} // namespace vcl
