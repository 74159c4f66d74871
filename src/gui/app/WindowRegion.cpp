#include "gui/app/WindowRegion.h"

#include <QList>
#include <QRect>

#include <algorithm>
#include <utility>

namespace {

// The formats whose pixels are read as they are (0xAARRGGBB in a 32-bit word); any other is converted.
bool readsAsIs(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
}

bool sameRuns(const QList<QRect>& a, const QList<QRect>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const QRect& x, const QRect& y) { return x.left() == y.left() && x.width() == y.width(); });
}

} // namespace

QRegion windowRegionFromBitmap(const QImage& bitmap) {
    if (bitmap.isNull())
        return QRegion();
    // Read where it lies: a copy of a window-sized picture costs more than the whole scan.
    const QImage image = readsAsIs(bitmap.format()) ? bitmap : bitmap.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();

    // The runs of one row are disjoint, sorted left to right and never touch, and rows with the same
    // runs follow one another in long stretches: each stretch becomes one band of rectangles of its
    // height, and the bands, top to bottom, are already the region's own form. The rows are read top
    // to bottom; the order does not change the union.
    QList<QRect> rects;
    QList<QRect> band; // the runs of the rows of the open band, one row high, at the band's top
    QList<QRect> runs; // the runs of the current row
    int bandTop = 0;
    auto closeBand = [&](int bottom) {
        for (const QRect& run : std::as_const(band))
            rects.append(QRect(run.left(), bandTop, run.width(), bottom - bandTop));
        band.clear();
    };
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        runs.clear();
        int x = 0;
        while (x < width) {
            while (x < width && (line[x] & 0x00FFFFFFu) == 0)
                ++x;
            const int start = x;
            while (x < width && (line[x] & 0x00FFFFFFu) != 0)
                ++x;
            if (x > start)
                runs.append(QRect(start, y, x - start, 1));
        }
        if (y > 0 && sameRuns(runs, band))
            continue;
        closeBand(y);
        band.swap(runs);
        bandTop = y;
    }
    closeBand(height);
    QRegion region;
    if (!rects.isEmpty())
        region.setRects(rects.constData(), static_cast<int>(rects.size()));
    return region;
}

QImage windowPictureFromBitmap(QImage bitmap) {
    if (bitmap.isNull())
        return QImage();
    // The colours are judged as the region judges them; inside is opaque, whatever alpha the file had
    // (an opaque pixel is the same premultiplied or not), so the picture is made where it lies.
    if (!readsAsIs(bitmap.format()))
        bitmap.convertTo(QImage::Format_ARGB32);
    bitmap.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < bitmap.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x)
            line[x] = (line[x] & 0x00FFFFFFu) == 0 ? 0u : line[x] | 0xFF000000u;
    }
    return bitmap;
}
