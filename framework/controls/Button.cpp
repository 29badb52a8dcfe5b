#include "Button.h"

#include <QKeyEvent>

namespace vcl {

TButton::TButton(QWidget* parent) : QPushButton(parent) {
    setDefault(false);
    setAutoDefault(false);
}

void TButton::keyPressEvent(QKeyEvent* event) {
    // Qt gives Enter only to a default or auto-default button; this one takes it while focused.
    // Space stays Qt's (pressed on the key going down, clicked on its release).
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && mods == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat()) // a held key runs the statement once
            click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace vcl
