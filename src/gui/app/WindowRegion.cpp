#include "gui/app/WindowRegion.h"

#include <QList>
#include <QRect>

#include <utility>

namespace {

// Unites a list of regions pairwise, so that each union joins regions of similar size.
QRegion uniteAll(QList<QRegion> regions) {
    if (regions.isEmpty())
        return QRegion();
    while (regions.size() > 1) {
        QList<QRegion> merged;
        merged.reserve((regions.size() + 1) / 2);
        for (qsizetype i = 0; i + 1 < regions.size(); i += 2)
            merged.append(regions.at(i).united(regions.at(i + 1)));
        if (regions.size() % 2 != 0)
            merged.append(regions.last());
        regions = std::move(merged);
    }
    return regions.first();
}

} // namespace

QRegion windowRegionFromBitmap(const QImage& bitmap) {
    if (bitmap.isNull())
        return QRegion();
    const QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();

    QList<QRegion> rows;
    rows.reserve(height);
    QList<QRect> runs;
    // Bottom row first; the order does not change the union.
    for (int y = height - 1; y >= 0; --y) {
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
        if (!runs.isEmpty()) {
            // The runs of one row are disjoint and sorted left to right: one band.
            QRegion row;
            row.setRects(runs.constData(), static_cast<int>(runs.size()));
            rows.append(row);
        }
    }
    return uniteAll(std::move(rows));
}

QImage windowPictureFromBitmap(const QImage& bitmap) {
    if (bitmap.isNull())
        return QImage();
    // The colours are judged as the region judges them; inside is opaque, whatever alpha the file had
    // (an opaque pixel is the same premultiplied or not).
    const QImage colours = bitmap.convertToFormat(QImage::Format_ARGB32);
    QImage picture(colours.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(colours.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            out[x] = (in[x] & 0x00FFFFFFu) == 0 ? 0u : in[x] | 0xFF000000u;
    }
    return picture;
}
