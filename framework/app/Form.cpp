#include "Form.h"

#include "Accessibility.h"
#include "Application.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace vcl {

TForm::TForm(TComponent* owner)
    : QWidget(nullptr), TComponent(owner), scroll_(new QScrollArea(this)), client_(new QWidget) {
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    frame->addWidget(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    // Every control spans the full width, so only the height ever needs scrolling.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(client_);
    client_->setObjectName(QStringLiteral("ClientArea"));
    InstallAccessibility();
}

TForm::~TForm() = default;

void TForm::LayOut(std::initializer_list<TControlLayout> controls) {
    std::vector<const TControlLayout*> stacked;
    std::vector<const TControlLayout*> tabbed;
    for (const TControlLayout& c : controls) {
        QWidget* w = c.Control;
        w->setObjectName(QString::fromLatin1(c.Name));
        w->setParent(c.Parent);
        if (c.Caption) {
            if (auto* label = qobject_cast<QLabel*>(w))
                label->setText(QString::fromUtf8(c.Caption));
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                button->setText(QString::fromUtf8(c.Caption));
        }
        // A reader names a control by what the screen shows; the component name is for code.
        const char* accessibleName = c.AccessibleName ? c.AccessibleName : c.Caption;
        w->setAccessibleName(accessibleName ? QString::fromUtf8(accessibleName) : QString());
        w->setAccessibleDescription(c.Description ? QString::fromUtf8(c.Description) : QString());
        if (c.Align == TAlign::alNone)
            w->setGeometry(c.Left, c.Top, c.Width, c.Height);
        else
            stacked.push_back(&c);
        if (c.TabOrder > 0)
            tabbed.push_back(&c);
    }

    // Top, then client, then bottom; within each, by their place from the top.
    const auto rank = [](const TControlLayout* c) {
        const int pass = c->Align == TAlign::alTop ? 0 : c->Align == TAlign::alClient ? 1 : 2;
        return std::pair(pass, c->Top);
    };
    std::stable_sort(stacked.begin(), stacked.end(),
                     [&](auto* a, auto* b) { return rank(a) < rank(b); });
    auto* stack = new QVBoxLayout(client_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (const TControlLayout* c : stacked) {
        if (c->Align == TAlign::alClient) {
            // Takes whatever height is left, down to none, so it never forces scrolling.
            c->Control->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            stack->addWidget(c->Control, 1);
        } else {
            c->Control->setFixedHeight(c->Height);
            stack->addWidget(c->Control, 0);
        }
    }

    std::stable_sort(tabbed.begin(), tabbed.end(),
                     [](auto* a, auto* b) { return a->TabOrder < b->TabOrder; });
    for (std::size_t i = 0; i + 1 < tabbed.size(); ++i)
        setTabOrder(tabbed[i]->Control, tabbed[i + 1]->Control);
}

void TForm::DoCreate() {
    if (OnCreate)
        OnCreate();
}

void TForm::ReleaseShow() {
    if (showHolds_ > 0 && --showHolds_ == 0 && std::exchange(showWhenReleased_, false))
        show();
}

void TForm::ShowWhenReady() {
    if (showHolds_ > 0)
        showWhenReleased_ = true;
    else
        show();
}

void TForm::closeEvent(QCloseEvent* event) {
    event->accept();
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

} // namespace vcl
