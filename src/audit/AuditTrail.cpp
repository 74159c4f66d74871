#include "audit/AuditTrail.h"

#include "audit/AuditFiles.h"
#include "audit/AuditRecord.h"
#include "audit/AuditWitness.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/FileNames.h"
#include "platform/UserIdentity.h"

#include <QDateTime>
#include <QJsonArray>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

QString reasonOf(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Closes a descriptor when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The whole buffer with O_APPEND: a write that the kernel takes only in part is continued.
int appendAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    std::size_t size = static_cast<std::size_t>(bytes.size());
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int syncFolder(const QString& folder) {
    const int fd = ::open(encodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int code = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return code;
}

// Reads `size` bytes at `offset`; 0 or an errno value.
int readAt(int fd, char* buffer, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, buffer, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO; // the file is shorter than fstat said: nobody may shorten it
        buffer += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return 0;
}

// The end of a year file: its last whole line (without the line end) and the fragment after it, when
// the file ends without a line end. Read backwards from the end in pieces, so that the time it takes
// does not grow with the file.
struct FileTail {
    bool hasLine = false;
    QByteArray lastLine;
    QByteArray fragment;
};

int readTail(int fd, FileTail& tail) {
    tail = FileTail();
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errno;
    const off_t size = info.st_size;
    constexpr off_t kPiece = 4096;
    // The pieces read so far, last piece first; each byte is read and searched once, and the bytes
    // wanted are put together once at the end, so a long last line costs its length, not its square.
    std::vector<QByteArray> pieces;
    off_t start = size;
    off_t lastEnd = -1;   // file offset of the last line end
    off_t endBefore = -1; // of the one before it
    while (start > 0 && endBefore < 0) {
        const off_t from = start > kPiece ? start - kPiece : 0;
        QByteArray piece(static_cast<qsizetype>(start - from), '\0');
        if (const int code = readAt(fd, piece.data(), static_cast<std::size_t>(piece.size()), from); code != 0)
            return code;
        for (qsizetype i = piece.size() - 1; i >= 0 && endBefore < 0; --i) {
            if (piece.at(i) != '\n')
                continue;
            if (lastEnd < 0)
                lastEnd = from + i;
            else
                endBefore = from + i;
        }
        pieces.push_back(std::move(piece));
        start = from;
    }
    QByteArray buffer; // the bytes from `start` to the end of the file
    buffer.reserve(static_cast<qsizetype>(size - start));
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        buffer.append(*it);
    const auto at = [start](off_t offset) { return static_cast<qsizetype>(offset - start); };
    if (lastEnd < 0) {
        tail.fragment = buffer;
        return 0;
    }
    tail.fragment = buffer.mid(at(lastEnd) + 1);
    tail.hasLine = true;
    const qsizetype lineStart = endBefore < 0 ? 0 : at(endBefore) + 1;
    tail.lastLine = buffer.mid(lineStart, at(lastEnd) - lineStart);
    return 0;
}

// The number of line ends in the file: read whole, which is needed only to name a cut line after a crash.
int countLineEnds(int fd, qint64& count) {
    count = 0;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        count += std::count(buffer, buffer + n, '\n');
        offset += n;
    }
}

// Whether a folder or file of the trail may be trusted with the records: a real folder or regular file
// (never reached through a symbolic link: those are opened with O_NOFOLLOW), owned by the user who
// writes, and writable by nobody else. Empty when it may; else why not.
QString untrustedReason(int fd, bool folder) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return reasonOf(errno);
    if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        return folder ? QStringLiteral("not a folder") : QStringLiteral("not a regular file");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("owned by another user (uid %1), not by the user who writes the audit trail (uid %2)")
            .arg(info.st_uid)
            .arg(::geteuid());
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("writable by other users (mode %1): the audit trail is kept only where its owner "
                              "alone can write")
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

// An open that refused a symbolic link says so in words (O_DIRECTORY makes it ENOTDIR, not ELOOP).
QString openFailureReason(const QString& path, int code) {
    struct stat info {};
    if ((code == ELOOP || code == ENOTDIR) && ::lstat(encodeFileName(path).constData(), &info) == 0 &&
        S_ISLNK(info.st_mode))
        return QStringLiteral("a symbolic link: the audit trail never follows one");
    return reasonOf(code);
}

} // namespace

AuditTrail::AuditTrail(QString root, QString program) : m_root(std::move(root)), m_program(std::move(program)) {}

QString AuditTrail::folder() const {
    return auditFolderOf(m_root);
}

bool AuditTrail::head(QString& sha256, QString* error) const {
    sha256.clear();
    const QString auditFolder = folder();
    const auto fail = [&](const QString& path, int code) {
        if (error != nullptr)
            *error = QStringLiteral("%1: %2").arg(path, reasonOf(code));
        return false;
    };
    QStringList files;
    if (const int code = listAuditYearFiles(auditFolder, files); code != 0)
        return code == ENOENT ? true : fail(auditFolder, code);
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        const QString path = auditFolder + QLatin1Char('/') + files.at(i);
        FileDescriptor fd(::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (fd.get() < 0)
            return fail(path, errno);
        FileTail tail;
        if (const int code = readTail(fd.get(), tail); code != 0)
            return fail(path, code);
        if (tail.hasLine) {
            sha256 = sha256Hex(tail.lastLine);
            return true;
        }
    }
    return true;
}

bool AuditTrail::append(const QString& action, const QJsonObject& facts, QString* error) {
    const QString auditFolder = folder();
    const auto refuse = [&](const QString& path, const QString& reason) {
        if (error != nullptr)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    };
    const auto fail = [&](const QString& path, int code) { return refuse(path, reasonOf(code)); };

    // The folder, and the root it sits in, made when missing; a new folder reaches the disk with its parent.
    if (::mkdir(encodeFileName(m_root).constData(), 0777) != 0 && errno != EEXIST)
        return fail(m_root, errno);
    bool madeFolder = false;
    if (::mkdir(encodeFileName(auditFolder).constData(), 0700) == 0)
        madeFolder = true;
    else if (errno != EEXIST)
        return fail(auditFolder, errno);

    // One writer at a time across processes: the lock is on the folder, and everything from reading the
    // newest line to the choice of the file and the synced write happens under it. The folder is its
    // owner's alone, whatever the umask was; a symbolic link, a folder of another user or one that others
    // may write to is refused, and the record goes nowhere else.
    FileDescriptor lock(
        ::open(encodeFileName(auditFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (lock.get() < 0)
        return refuse(auditFolder, openFailureReason(auditFolder, errno));
    if (madeFolder) {
        if (::fchmod(lock.get(), 0700) != 0)
            return fail(auditFolder, errno);
        if (const int code = syncFolder(m_root); code != 0)
            return fail(m_root, code);
    }
    if (const QString why = untrustedReason(lock.get(), true); !why.isEmpty())
        return refuse(auditFolder, why);
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return fail(auditFolder, errno);
    }

    QStringList files;
    if (const int code = listAuditYearFiles(auditFolder, files); code != 0)
        return fail(auditFolder, code);

    const QDateTime now = QDateTime::currentDateTime();
    AuditRecord record;
    record.time = auditTimeText(now);
    record.user = currentLoginName();
    record.host = currentHostName();
    record.program = m_program;
    record.version = QStringLiteral(OLVIX_VERSION);
    record.prev = auditChainStart();

    // The chain goes on from the last whole line of the newest file (of an earlier one when the newest
    // holds none). A fragment at the end of the newest file (a write cut by a crash) is ended, and a
    // cut-line record naming it follows the last whole record.
    FileDescriptor newest;
    QString newestPath;
    QJsonObject cut;
    bool hasRecord = false;
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        const bool isNewest = i == files.size() - 1;
        const QString path = auditFolder + QLatin1Char('/') + files.at(i);
        FileDescriptor fd(::openat(lock.get(), encodeFileName(files.at(i)).constData(),
                                   (isNewest ? O_RDWR | O_APPEND : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (fd.get() < 0)
            return refuse(path, openFailureReason(path, errno));
        if (const QString why = untrustedReason(fd.get(), false); !why.isEmpty())
            return refuse(path, why);
        FileTail tail;
        if (const int code = readTail(fd.get(), tail); code != 0)
            return fail(path, code);
        if (isNewest && !tail.fragment.isEmpty()) {
            qint64 lineEnds = 0;
            if (const int code = countLineEnds(fd.get(), lineEnds); code != 0)
                return fail(path, code);
            cut = QJsonObject{{QStringLiteral("file"), QStringLiteral("audit/") + files.at(i)},
                              {QStringLiteral("line"), lineEnds + 1},
                              {QStringLiteral("sha256"), sha256Hex(tail.fragment)}};
        }
        if (isNewest) {
            newest.reset(fd.release());
            newestPath = path;
        }
        if (tail.hasLine) {
            record.prev = sha256Hex(tail.lastLine);
            hasRecord = true;
            break;
        }
    }

    // What goes into the newest file first: the end of the fragment and its cut-line record.
    QByteArray repair;
    if (!cut.isEmpty()) {
        AuditRecord cutRecord = record;
        cutRecord.action = QString::fromLatin1(kAuditCutLine);
        cutRecord.facts = cut;
        const QByteArray line = cutRecord.toLine();
        repair = '\n' + line + '\n';
        record.prev = sha256Hex(line);
    }

    // A new trail starts with the downloads already there, so that each of them is accounted for; so
    // does one whose first write was cut by a crash (an empty file, or a fragment only).
    QByteArray lines;
    if (!hasRecord) {
        const QString data = m_root + QStringLiteral("/Data");
        QStringList downloads;
        // No Data folder, or something else in its place, holds no download.
        if (const int code = listDownloads(data, downloads); code != 0 && code != ENOENT && code != ENOTDIR)
            return fail(data, code);
        QJsonArray list;
        for (const QString& name : downloads) {
            QString hex;
            QString why;
            QJsonObject item{{QStringLiteral("file"), name}};
            if (fileSha256(data + QLatin1Char('/') + name, &hex, &why))
                item.insert(QStringLiteral("sha256"), hex);
            else
                item.insert(QStringLiteral("error"), why);
            list.append(item);
        }
        AuditRecord started = record;
        started.action = QString::fromLatin1(kAuditTrailStarted);
        started.facts = QJsonObject{{QStringLiteral("downloads"), list}};
        lines = started.toLine() + '\n';
        record.prev = sha256Hex(started.toLine());
    }
    record.action = action;
    record.facts = facts;
    lines += record.toLine() + '\n';

    // The file of the record's year; a record whose year is before the newest file's (the clock was set
    // back) goes to the newest file all the same: the order of the files is the order of the chain.
    const int year = now.date().year();
    const bool intoNewest = !files.isEmpty() && auditFileYear(files.last()) >= year;
    if (intoNewest) {
        if (const int code = appendAll(newest.get(), repair + lines); code != 0)
            return fail(newestPath, code);
        if (::fdatasync(newest.get()) != 0)
            return fail(newestPath, errno);
        witnessInJournal(m_root, sha256Hex(record.toLine()));
        return true;
    }
    if (!repair.isEmpty()) {
        if (const int code = appendAll(newest.get(), repair); code != 0)
            return fail(newestPath, code);
        if (::fdatasync(newest.get()) != 0)
            return fail(newestPath, errno);
    }
    const QString path = auditFolder + QLatin1Char('/') + QStringLiteral("%1.jsonl").arg(year, 4, 10, QLatin1Char('0'));
    const QString name = path.mid(auditFolder.size() + 1);
    FileDescriptor target(::openat(lock.get(), encodeFileName(name).constData(),
                                   O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (target.get() < 0)
        return refuse(path, openFailureReason(path, errno));
    if (::fchmod(target.get(), 0600) != 0)
        return fail(path, errno);
    if (const QString why = untrustedReason(target.get(), false); !why.isEmpty())
        return refuse(path, why);
    if (const int code = appendAll(target.get(), lines); code != 0)
        return fail(path, code);
    if (::fsync(target.get()) != 0)
        return fail(path, errno);
    if (const int code = syncFolder(auditFolder); code != 0)
        return fail(auditFolder, code);
    witnessInJournal(m_root, sha256Hex(record.toLine()));
    return true;
}
