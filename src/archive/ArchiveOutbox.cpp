#include "archive/ArchiveOutbox.h"

#include "archive/ArchiveClient.h"
#include "archive/ArchiveRecord.h"
#include "logdata/BinFile.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/AtomicFileWrite.h"
#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char kArchivedList[] = "archived";

bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

} // namespace

ArchiveOutbox::ArchiveOutbox(QString root) : m_root(std::move(root)) {}

QString ArchiveOutbox::folder() const {
    return m_root + QStringLiteral("/outbox");
}

QString ArchiveOutbox::pathOf(const QString& sha256) const {
    return folder() + QLatin1Char('/') + sha256 + QStringLiteral(".bin");
}

bool ArchiveOutbox::archived(const QString& sha256) const {
    QFile list(folder() + QLatin1Char('/') + QLatin1String(kArchivedList));
    if (!list.open(QIODevice::ReadOnly))
        return false;
    const QByteArray key = sha256.toLatin1();
    while (!list.atEnd()) {
        if (list.readLine().trimmed() == key)
            return true;
    }
    return false;
}

bool ArchiveOutbox::markArchived(const QString& sha256, QString* error) {
    const QString path = folder() + QLatin1Char('/') + QLatin1String(kArchivedList);
    // One short line appended in one write: lines of several processes never interleave.
    const QByteArray line = sha256.toLatin1() + '\n';
    const int fd = ::open(encodeFileName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(error, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    const bool written = ::write(fd, line.constData(), static_cast<size_t>(line.size())) == line.size();
    const int code = written ? (::fsync(fd) == 0 ? 0 : errno) : errno;
    ::close(fd);
    if (!written || code != 0)
        return fail(error,
                    QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code ? code : EIO))));
    return true;
}

bool ArchiveOutbox::enqueue(const QString& binPath, QString* error) {
    LoggerImage image;
    qint64 size = -1;
    const BinFileRead read = readBinFile(binPath, image, &size);
    if (read != BinFileRead::Complete)
        return fail(error, read == BinFileRead::WrongSize
                               ? QStringLiteral("%1: not a saved download: %2 bytes instead of %3")
                                     .arg(binPath)
                                     .arg(size)
                                     .arg(kImageSize)
                               : QStringLiteral("%1: cannot be read").arg(binPath));
    const QString key = downloadSha256(image);
    const QString target = pathOf(key);
    if (QFileInfo::exists(target) || archived(key))
        return true;
    if (!QDir().mkpath(folder()))
        return fail(error, QStringLiteral("%1: the folder cannot be made").arg(folder()));
    QString why;
    const QByteArray bytes(reinterpret_cast<const char*>(image.data()), kImageSize);
    if (!writeFileAtomically(target, bytes, &why, true))
        return fail(error, QStringLiteral("%1: %2").arg(target, why));
    // The queued copy keeps the time the download was saved: that is what the archive records.
    QFile copy(target);
    const QDateTime saved = QFileInfo(binPath).lastModified();
    if (copy.open(QIODevice::ReadWrite))
        copy.setFileTime(saved, QFileDevice::FileModificationTime);
    return true;
}

QStringList ArchiveOutbox::waiting() const {
    QDir dir(folder());
    QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.bin")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified(), tb = b.lastModified();
        return ta != tb ? ta < tb : a.fileName() < b.fileName();
    });
    QStringList keys;
    for (const QFileInfo& file : files) {
        const QString key = file.completeBaseName();
        if (isSha256Hex(key))
            keys << key;
    }
    return keys;
}

int ArchiveOutbox::waitingCount() const {
    return static_cast<int>(waiting().size());
}

bool ArchiveOutbox::remove(const QString& sha256, QString* error) {
    QFile file(pathOf(sha256));
    if (!file.exists() || file.remove())
        return true;
    return fail(error, QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()));
}

ArchiveSyncResult pushOutbox(ArchiveClient& client, ArchiveOutbox& outbox, const ReferenceTables& refs) {
    ArchiveSyncResult result;
    auto note = [&result](const QString& error) {
        if (result.error.isEmpty())
            result.error = error;
    };
    for (const QString& key : outbox.waiting()) {
        const QString path = outbox.pathOf(key);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            note(QStringLiteral("%1: %2").arg(path, file.errorString()));
            continue;
        }
        const QByteArray bytes = file.read(kImageSize + 1);
        file.close();
        QString error;
        ArchiveRecord record;
        if (!archiveRecordFromBytes(bytes, path, QFileInfo(path).lastModified(), refs, record, &error)) {
            note(error);
            continue;
        }
        if (record.sha256 != key) {
            note(QStringLiteral("%1: its bytes do not match its name; it is left for an administrator").arg(path));
            continue;
        }
        const ArchiveClient::Push pushed = client.push(record, &error);
        if (pushed == ArchiveClient::Push::Failed) {
            note(error);
            // A server that went away is not asked again for every download still waiting.
            if (!client.connected())
                break;
            continue;
        }
        (pushed == ArchiveClient::Push::Stored ? result.stored : result.alreadyStored)++;
        if (!outbox.markArchived(key, &error) || !outbox.remove(key, &error))
            note(error);
    }
    result.waiting = outbox.waitingCount();
    return result;
}
