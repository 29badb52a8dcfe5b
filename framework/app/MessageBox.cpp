#include "MessageBox.h"

#include "Titles.h"
#include "core/Text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace vcl {

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    QPointer<QWidget> previousWindow = QApplication::activeWindow();
    QPointer<QWidget> previousFocus = QApplication::focusWidget();

    QMessageBox box;
    if (caption.empty())
        ShowEmptyTitle(&box);
    else
        box.setWindowTitle(QString::fromUtf8(caption));
    box.setTextFormat(Qt::PlainText); // server texts are never markup
    // The program's text is UTF-8; what the system words itself (a file name, its error texts)
    // comes in its own code page and is read so.
    box.setText(QString::fromUtf8(UnconvertedToUtf8(text)));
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

} // namespace vcl
