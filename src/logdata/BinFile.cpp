#include "logdata/BinFile.h"

#include "platform/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString binFileName(const QString& serialText, std::int64_t startTime) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(startTime, Qt::LocalTime);
    return serialText + local.toString(QStringLiteral("_yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".bin");
}

bool readBinFile(const QString& path, LoggerImage& image) {
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 total = 0;
    while (total < kImageSize) {
        const qint64 n = file.read(reinterpret_cast<char*>(image.data()) + total, kImageSize - total);
        if (n <= 0)
            break;
        total += n;
    }
    return true;
}

bool writeBinFile(const QString& path, const LoggerImage& image) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(reinterpret_cast<const char*>(image.data()), kImageSize) != kImageSize) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString saveDownload(const LoggerImage& image, const QString& serialText) {
    const LoggerParameters parameters = decodeLoggerParameters(image);
    if (serialText.isEmpty() || parameters.programmingTime == 0)
        return QString();
    if (!ensureDataFolder())
        return QString();
    const QString path = dataFolder() + QLatin1Char('/') + binFileName(serialText, startTime(parameters));
    return writeBinFile(path, image) ? path : QString();
}
