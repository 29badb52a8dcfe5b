#pragma once
// The form base: a top-level window owned by the application object, with a client area that
// scrolls vertically when the window is lower than its fixed-height parts, and the layout engine
// that builds a form from its table of controls.

#include "core/Component.h"

#include <QWidget>

#include <functional>
#include <initializer_list>

class QScrollArea;

namespace vcl {

/// Where a control sits: at its own place in its parent, or stacked in the form's client area.
enum class TAlign { alNone, alTop, alBottom, alClient };

/// One control of a form's layout table.
struct TControlLayout {
    QWidget* Control;
    const char* Name; ///< the object name
    QWidget* Parent;
    int Left, Top, Width, Height;
    TAlign Align;
    int TabOrder;               ///< place in the form's tab order, from 1; 0 for none
    const char* Caption;        ///< a label's or a button's text; null for none
    const char* AccessibleName; ///< what a screen reader calls the control; null: the caption
    const char* Description;    ///< what the control does, for a screen reader; null for none
};

class TForm : public QWidget, public TComponent {
    Q_OBJECT
public:
    /// A form owned by `owner` (the application object frees it).
    explicit TForm(TComponent* owner);
    ~TForm() override;

    /// The create event: run once by the application object at the end of construction.
    std::function<void()> OnCreate;
    /// Runs OnCreate when set; its failure goes on to the caller.
    virtual void DoCreate();

    /// The widget the controls sit on; its layout's minimum height sets the scroll range.
    QWidget* ClientArea() const noexcept { return client_; }
    /// The scrolling frame around the client area.
    QScrollArea* ScrollBox() const noexcept { return scroll_; }

    /// Keeps ShowWhenReady from showing the form until as many ReleaseShow calls: for start-up
    /// work that the window must not appear before.
    void HoldShow() noexcept { ++showHolds_; }
    void ReleaseShow();
    /// Shows the form now, or once the last hold is released (the application's Run).
    void ShowWhenReady();

protected:
    /// Builds the form from its controls, listed in creation order: names each, gives it its
    /// parent (children keep the order of the list), caption and accessible texts (the name is
    /// the caption unless the table gives another); stacks the aligned ones in the client area,
    /// top-aligned downward by their Top, then the client-aligned one taking the height left,
    /// then the bottom-aligned ones; places the others at their position and size; and chains
    /// the tab order.
    void LayOut(std::initializer_list<TControlLayout> controls);

    /// Closing the main window ends the event loop.
    void closeEvent(QCloseEvent* event) override;

private:
    QScrollArea* scroll_;
    QWidget* client_;
    int showHolds_ = 0;
    bool showWhenReleased_ = false;
};

} // namespace vcl
