#include "Titles.h"

#include <QApplication>
#include <QPointer>
#include <QString>

#include "core/Text.h"

#ifdef _WIN32
#include "EmptyTitle.h"
#endif

#ifdef TAVOLIX_X11_TITLES
#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#endif

namespace vcl {

namespace {

#ifdef TAVOLIX_X11_TITLES
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Empties the window's name properties, which Qt fills with the application's name for a window
// whose title is empty.
void ClearX11Names(QWidget* window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window->testAttribute(Qt::WA_WState_Created))
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t netWmName = Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    if (netWmName != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netWmName, utf8, 8, 0, "");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, "");
    xcb_flush(connection);
}

// Qt writes the names again when it shows the window: they are emptied once more right after.
class EmptyTitleKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) {
            QPointer<QWidget> window = qobject_cast<QWidget*>(watched);
            ClearX11Names(window);
            QMetaObject::invokeMethod(
                this,
                [window] {
                    if (window)
                        ClearX11Names(window);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};
#endif

} // namespace

std::string FileNameOf(const std::string& path) {
#ifdef _WIN32
    const auto cut = path.find_last_of("\\/");
#else
    const auto cut = path.find_last_of('/');
#endif
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string TitleFromExeName(const std::string& exePath) {
    std::string name = FileNameOf(exePath);
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.resize(dot);
    // Each character from the second on is lowered alone and stays one character: İ becomes i,
    // without the combining dot that Unicode's lowering adds after it.
    // The path is the system's own text, in its code page where it is no UTF-8.
    const QList<uint> chars = QString::fromUtf8(UnconvertedToUtf8(name)).toUcs4();
    if (chars.size() <= 1)
        return name;
    std::u32string lowered(1, char32_t(chars[0]));
    for (qsizetype i = 1; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        const QList<uint> lower = QString::fromUcs4(&c, 1).toLower().toUcs4();
        lowered += lower.isEmpty() ? c : char32_t(lower.front());
    }
    return QString::fromUcs4(lowered.data(), qsizetype(lowered.size())).toStdString();
}

void ShowEmptyTitle(QWidget* window) {
    window->setWindowTitle(QString());
#ifdef TAVOLIX_X11_TITLES
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        window->installEventFilter(new EmptyTitleKeeper(window));
#endif
#ifdef _WIN32
    KeepTitleBarEmpty(window);
#endif
}

} // namespace vcl
