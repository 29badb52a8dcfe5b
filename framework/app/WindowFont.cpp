#include "WindowFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QString>

namespace vcl {

void AddWindowFonts() {
    const char* const fonts[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                 "/usr/share/wine/fonts/tahomabd.ttf"};
    for (const char* font : fonts)
        if (QFile::exists(QString::fromLatin1(font)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(font));
}

} // namespace vcl
