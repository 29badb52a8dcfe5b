#pragma once
// A push button that is neither the default nor the cancel button and still runs when it has the
// focus and Enter (either Enter key) or Space is pressed.

#include <QPushButton>

namespace vcl {

class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace vcl
