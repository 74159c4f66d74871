#include "gui/widgets/Bitmaps.h"

#include "gui/widgets/DecodedPicture.h"

#include <QImage>
#include <QImageReader>
#include <QPixmapCache>
#include <QResource>
#include <QThreadPool>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

QString resourcePath(int resourceId) {
    return QStringLiteral(":/bitmap/%1").arg(resourceId);
}

// The picture, or a null image when there is none. A picture that the program carries decoded is shown
// from its file where it lies. Every picture is a PNG file: read by Qt's own PNG reader, without asking
// the image format plugins whether one of them reads it (which loads them all).
QImage decode(int resourceId) {
    const QResource decoded(QStringLiteral(":/decoded/%1").arg(resourceId));
    if (decoded.isValid() && decoded.compressionAlgorithm() == QResource::NoCompression) {
        const QImage picture = DecodedPicture::view(decoded.data(), decoded.size());
        if (!picture.isNull())
            return picture;
    }
    QImageReader reader(resourcePath(resourceId), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// Pictures decoded ahead: taken out by the first loadBitmap of each.
std::mutex aheadMutex;
std::map<int, std::future<QImage>> ahead;

} // namespace

void decodeBitmapsAhead(const QList<int>& resourceIds) {
    // Between two application objects there is no thread pool: the pictures are decoded when needed.
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool == nullptr)
        return;
    auto promises = std::make_shared<std::vector<std::promise<QImage>>>(static_cast<std::size_t>(resourceIds.size()));
    {
        const std::lock_guard<std::mutex> lock(aheadMutex);
        for (qsizetype i = 0; i < resourceIds.size(); ++i)
            ahead[resourceIds[i]] = (*promises)[static_cast<std::size_t>(i)].get_future();
    }
    // Images, unlike pixmaps, may be made on any thread; the application waits for the pool when it ends.
    pool->start([resourceIds, promises] {
        for (qsizetype i = 0; i < resourceIds.size(); ++i) {
            (*promises)[static_cast<std::size_t>(i)].set_value(decode(resourceIds[i]));
        }
    });
}

QImage loadBitmapImage(int resourceId) {
    std::future<QImage> decoded;
    {
        const std::lock_guard<std::mutex> lock(aheadMutex);
        const auto it = ahead.find(resourceId);
        if (it != ahead.end()) {
            decoded = std::move(it->second);
            ahead.erase(it);
        }
    }
    // Taken out of the decoder's hands: the caller holds the only reference and may change the picture
    // where it lies.
    if (decoded.valid())
        return decoded.get();
    return decode(resourceId);
}

QPixmap loadBitmap(int resourceId) {
    // Many buttons show the same pictures: each is decoded once.
    const QString key = QStringLiteral("olvix-bitmap-%1").arg(resourceId);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap::fromImage(loadBitmapImage(resourceId));
    if (!pixmap.isNull())
        QPixmapCache::insert(key, pixmap);
    return pixmap;
}
