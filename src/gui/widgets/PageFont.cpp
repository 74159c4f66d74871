#include "gui/widgets/PageFont.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QThreadPool>

QFont pageFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(12);
    return font;
}

QFont narrowPageFont(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("Arial Narrow"), QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(pixelSize);
    return font;
}

void prepareFontsAhead() {
    // The font database is shared by all threads (and guarded by Qt); this fills it.
    QThreadPool::globalInstance()->start([] {
        QFontDatabase::families();
        QFontMetrics(pageFont()).horizontalAdvance(QStringLiteral(u"XXX\u6E29\u5EA6\u8BB0\u5F55\u8F6F\u4EF6\uFF1A"));
    });
}
