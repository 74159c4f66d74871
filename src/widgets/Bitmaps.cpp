#include "widgets/Bitmaps.h"

QPixmap loadBitmap(int resourceId) {
    // A number without a picture finds no resource and leaves the pixmap null.
    QPixmap pixmap;
    pixmap.load(QStringLiteral(":/bitmap/%1").arg(resourceId), "PNG");
    return pixmap;
}
