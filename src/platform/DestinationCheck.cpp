/*
 * Compares files by device and inode, so that a report is not saved over a download or over
 * another report of the same run. Both checks turn paths into a FileIdentity through
 * saveIdentityOf and compare those with operator==, while the scan of the downloads folder
 * compares device and inode directly. Each check returns a message ready to show, or an empty
 * string when it has no objection. The answer holds for the moment of the call, so the checks
 * belong just before the write.
 */
#include "platform/DestinationCheck.h"

#include "platform/AtomicFileWrite.h"
#include "platform/FileNames.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>

namespace {

// Case is ignored, so "A.BIN" counts, and so does a bare ".bin".
bool isDownloadName(const char* name) {
    const std::size_t length = std::strlen(name);
    return length >= 4 && strncasecmp(name + length - 4, ".bin", 4) == 0;
}

} // namespace

// An invalid identity equals nothing, itself included, so two paths that cannot be examined do not
// match here.
bool FileIdentity::operator==(const FileIdentity& other) const {
    return valid && other.valid && exists == other.exists && device == other.device && inode == other.inode &&
           name == other.name;
}

FileIdentity saveIdentityOf(const QString& path) {
    FileIdentity identity;
    const QByteArray target = encodeFileName(saveTargetOf(path));
    if (target.isEmpty())
        return identity;
    struct stat info {};
    if (::stat(target.constData(), &info) == 0) {
        identity.valid = true;
        identity.exists = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        return identity;
    }
    if (::stat(folderOf(target).constData(), &info) != 0)
        return identity;
    identity.valid = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    // For a missing /data/new.csv the identity is the inode of /data plus "new.csv". For a bare
    // "new.csv" lastIndexOf gives -1, so mid(0) keeps the whole name and the folder is ".".
    identity.name = target.mid(target.lastIndexOf('/') + 1);
    return identity;
}

QString destinationDestroysSource(const QString& destination, const QStringList& sources,
                                  const QString& downloadsFolder) {
    const FileIdentity target = saveIdentityOf(destination);
    // A file that does not exist yet is no download.
    if (!target.valid || !target.exists)
        return QString();
    for (const QString& source : sources) {
        if (!source.isEmpty() && saveIdentityOf(source) == target)
            return QStringLiteral("%1 is the download %2 that the report is made from: it would be destroyed, "
                                  "nothing was written")
                .arg(destination, source);
    }
    if (downloadsFolder.isEmpty())
        return QString();
    const QByteArray folder = encodeFileName(downloadsFolder);
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), &::closedir);
    if (!dir)
        return QString();
    while (const dirent* item = ::readdir(dir.get())) {
        if (!isDownloadName(item->d_name))
            continue;
        struct stat info {};
        // Flags of 0 follow symbolic links, so a linked .bin entry protects the regular file it
        // points to.
        if (::fstatat(::dirfd(dir.get()), item->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (info.st_dev == target.device && info.st_ino == target.inode)
            return QStringLiteral("%1 is the download %2 of the Data folder: it would be destroyed, nothing was "
                                  "written")
                .arg(destination, decodeFileName(folder + '/' + item->d_name));
    }
    return QString();
}

QString destinationUsedTwice(const QStringList& destinations) {
    for (int i = 0; i < destinations.size(); ++i) {
        if (destinations.at(i).isEmpty())
            continue;
        const FileIdentity first = saveIdentityOf(destinations.at(i));
        for (int j = i + 1; j < destinations.size(); ++j) {
            if (destinations.at(j).isEmpty())
                continue;
            // The plain name comparison catches a repeated path whose identity is invalid and so
            // would not match itself.
            if (destinations.at(i) == destinations.at(j) || first == saveIdentityOf(destinations.at(j)))
                return QStringLiteral("%1 and %2 are one file: the second report would replace the first, "
                                      "nothing was written")
                    .arg(destinations.at(i), destinations.at(j));
        }
    }
    return QString();
}
