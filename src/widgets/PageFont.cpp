/*
 * Builds a font from families in order of preference, sized in pixels, independent of screen DPI.
 */
#include "widgets/PageFont.h"

QFont pageFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(12);
    return font;
}
