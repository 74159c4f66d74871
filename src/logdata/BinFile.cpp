/*
 * Moves whole logger images between memory and .bin files. To save, the start time is decoded from
 * the image itself, a file name is built from it and the bytes go out through an atomic write.
 * Reading works on a plain descriptor: type and length are checked on the file that was opened,
 * and the caller's image is replaced only after the last read has succeeded.
 */
#include "logdata/BinFile.h"

#include "platform/AtomicFileWrite.h"
#include "platform/FileNames.h"
#include "platform/Paths.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString binFileName(const QString& serialText, std::int64_t startTime) {
    // The name depends on the computer's time zone: the same log saved under another zone gets
    // another name.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(startTime, Qt::LocalTime);
    return serialText + local.toString(QStringLiteral("_yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".bin");
}

BinFileRead readBinFile(const QString& path, LoggerImage& image, qint64* size, bool acceptOtherSize) {
    if (size != nullptr)
        *size = -1;
    // Non-blocking, so that a pipe or a device node named *.bin cannot hold the program up.
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return BinFileRead::NotReadable;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return BinFileRead::NotReadable;
    }
    if (size != nullptr)
        *size = info.st_size;
    const bool complete = info.st_size == kImageSize;
    if (!complete && !acceptOtherSize) {
        ::close(fd);
        return BinFileRead::WrongSize;
    }
    // Reading into a copy keeps the caller's image intact when a read fails halfway. Because the
    // copy starts with the old content, the bytes beyond a shorter file's end keep their values.
    LoggerImage buffer = image;
    // A longer file is cut at the image size; one of 100 bytes fills bytes 0 to 99 and leaves the
    // rest.
    const qint64 wanted = std::min<qint64>(info.st_size, kImageSize);
    qint64 total = 0;
    bool failed = false;
    while (total < wanted) {
        const ssize_t n = ::read(fd, buffer.data() + total, static_cast<std::size_t>(wanted - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed = true; // unreadable, or it shrank after its length was taken
            break;
        }
        total += n;
    }
    ::close(fd);
    if (failed)
        return BinFileRead::NotReadable;
    image = buffer;
    return complete ? BinFileRead::Complete : BinFileRead::WrongSize;
}

bool writeBinFile(const QString& path, const LoggerImage& image, QString* error) {
    QString reason;
    // fromRawData wraps the image without copying it, so the image must stay unchanged until the
    // write returns.
    if (writeFileAtomically(path, QByteArray::fromRawData(reinterpret_cast<const char*>(image.data()), kImageSize),
                            &reason))
        return true;
    if (error != nullptr)
        *error = QStringLiteral("%1: %2").arg(path, reason);
    return false;
}

QString saveDownload(const LoggerImage& image, const QString& serialText, QString* error) {
    if (error != nullptr)
        error->clear();
    const LoggerParameters parameters = decodeLoggerParameters(image);
    if (serialText.isEmpty() || parameters.programmingTime == 0)
        return QString();
    const QString path = dataFolder() + QLatin1Char('/') + binFileName(serialText, startTime(parameters));
    if (!ensureDataFolder()) {
        if (error != nullptr)
            *error = QStringLiteral("%1: %2").arg(dataFolder(), QStringLiteral("the folder cannot be created"));
        return QString();
    }
    return writeBinFile(path, image, error) ? path : QString();
}
