#include "archive/ArchiveOutbox.h"

#include "archive/ArchiveClient.h"
#include "archive/ArchiveRecord.h"
#include "audit/AuditTrail.h"
#include "audit/AuditWitness.h"
#include "logdata/BinFile.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/AtomicFileWrite.h"
#include "platform/FileNames.h"
#include "platform/UserIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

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
    // Read once per object: a key another process archived meanwhile is only queued again and then
    // found "already archived" by the server.
    if (!m_archivedRead) {
        m_archivedRead = true;
        QFile list(folder() + QLatin1Char('/') + QLatin1String(kArchivedList));
        if (list.open(QIODevice::ReadOnly)) {
            while (!list.atEnd())
                m_archived.insert(QString::fromLatin1(list.readLine().trimmed()));
        }
    }
    return m_archived.contains(sha256);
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
    m_archived.insert(sha256);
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
    // Rows are kept as stored: a download pushed while the tables are damaged would stay in the archive
    // without its temperatures. It waits until they are repaired.
    if (!refs.low.usable || !refs.middle.usable || !refs.high.usable) {
        result.waiting = outbox.waitingCount();
        result.error = QStringLiteral("the reference tables are damaged: no download is archived until they are "
                                      "repaired");
        return result;
    }
    auto note = [&result](const QString& error) {
        if (result.error.isEmpty())
            result.error = error;
    };
    // A download read from the outbox, ready to be pushed.
    struct Ready {
        QString key;
        ArchiveRecord record;
    };
    auto settle = [&](const Ready& ready, ArchiveClient::Push pushed) {
        // A key the archive holds with other bytes: the download stays waiting, and is said.
        if (pushed == ArchiveClient::Push::KeyTaken) {
            ++result.keyTaken;
            const QString why = QStringLiteral("download %1 is NOT archived: the archive holds other bytes under its "
                                               "key; tell the archive's administrator")
                                    .arg(ready.key);
            result.takenKeys.append(ready.key);
            note(why);
            return;
        }
        (pushed == ArchiveClient::Push::Stored ? result.stored : result.alreadyStored)++;
        QString error;
        if (!outbox.markArchived(ready.key, &error) || !outbox.remove(ready.key, &error))
            note(error);
    };
    // Pushed one by one: false when the server went away (it is not asked again for every one waiting).
    auto pushEach = [&](const std::vector<Ready>& batch) {
        for (const Ready& ready : batch) {
            QString error;
            const ArchiveClient::Push pushed = client.push(ready.record, &error);
            if (pushed == ArchiveClient::Push::KeyTaken)
                note(error);
            if (pushed == ArchiveClient::Push::Failed) {
                note(error);
                if (!client.connected())
                    return false;
                continue;
            }
            settle(ready, pushed);
        }
        return true;
    };
    // Up to kBatch downloads go in one transaction, so that a site catching up waits for the server's
    // disk once per batch, not once per download; a batch that fails is pushed one by one, so one bad
    // download never holds back the others. Nothing leaves the outbox before its commit.
    constexpr std::size_t kBatch = 50;
    std::vector<Ready> batch;
    auto flush = [&] {
        if (batch.empty())
            return true;
        std::vector<const ArchiveRecord*> records;
        for (const Ready& ready : batch)
            records.push_back(&ready.record);
        std::vector<ArchiveClient::Push> pushed;
        QString error;
        bool goOn = true;
        if (client.pushAll(records, pushed, &error)) {
            for (std::size_t i = 0; i < batch.size(); ++i)
                settle(batch[i], pushed[i]);
        } else if (!client.connected()) {
            note(error);
            goOn = false;
        } else {
            goOn = pushEach(batch);
        }
        batch.clear();
        return goOn;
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
        Ready ready{key, ArchiveRecord()};
        if (!archiveRecordFromBytes(bytes, path, QFileInfo(path).lastModified(), refs, ready.record, &error)) {
            note(error);
            continue;
        }
        if (ready.record.sha256 != key) {
            note(QStringLiteral("%1: its bytes do not match its name; it is left for an administrator").arg(path));
            continue;
        }
        batch.push_back(std::move(ready));
        if (batch.size() == kBatch && !flush())
            break;
    }
    flush();
    result.waiting = outbox.waitingCount();
    // The trail's head as it now is, a witness the site cannot take back.
    if (client.connected()) {
        QString head;
        QString error;
        const AuditTrail trail(outbox.root(), QString());
        if (!trail.head(head, &error) ||
            (!head.isEmpty() && !client.witnessHead(archiveAuditRoot(outbox.root()), head, &error)))
            note(error);
    }
    return result;
}

QString archiveAuditRoot(const QString& root) {
    return currentHostName() + QLatin1Char(':') + auditWitnessRoot(root);
}
