/*
 * Computes SHA-256 digests as lowercase hexadecimal text, from bytes in memory or from a file, and
 * checks that a text has that form. A download is hashed over its whole image, so the result can
 * be compared directly with the digest of the file it was saved to.
 */
#include "logdata/DownloadFingerprint.h"

#include "platform/FileNames.h"

#include <QCryptographicHash>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString downloadSha256(const LoggerImage& image) {
    return sha256Hex(QByteArray::fromRawData(reinterpret_cast<const char*>(image.data()), kImageSize));
}

bool fileSha256(const QString& path, QString* hex, QString* error) {
    // Gives every failure the same shape and returns false, so each exit below is a single
    // statement; hex is left untouched.
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    };
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // The reason is fetched before close, which may itself change errno.
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return fail(reason);
        }
        if (got == 0)
            break;
        // Only the bytes just read are added, since a read may fill less than the buffer.
        hash.addData(QByteArrayView(buffer, got));
    }
    ::close(fd);
    if (hex)
        *hex = QString::fromLatin1(hash.result().toHex());
    return true;
}

bool isSha256Hex(const QString& text) {
    // With the length fixed at 64, an empty text fails here; uppercase digits fail in the loop.
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}
