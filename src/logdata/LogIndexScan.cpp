#include "logdata/LogIndexScan.h"

#include "platform/FileNames.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool hasBinSuffix(const char* name) {
    const std::size_t length = std::strlen(name);
    return length >= 4 && strncasecmp(name + length - 4, ".bin", 4) == 0;
}

// Reads the whole of an open file into the image; false when it is not exactly one image long.
bool readImage(int fd, LoggerImage& image) {
    std::size_t total = 0;
    while (total < static_cast<std::size_t>(kImageSize)) {
        const ssize_t n = ::read(fd, image.data() + total, kImageSize - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // the file shrank or could not be read after its length was taken
        total += static_cast<std::size_t>(n);
    }
    return true;
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens `name` inside the folder `dirFd` and fills the entry. `knownType` is the directory entry's
// type (DT_UNKNOWN when the file system does not tell). False when the name is a directory.
bool fillEntry(int dirFd, const char* name, unsigned char knownType, LogIndexEntry& entry, LoggerImage& buffer) {
    if (knownType == DT_DIR)
        return false;
    entry = LogIndexEntry();
    entry.fileName = decodeFileName(name);
    // Non-blocking, so that a pipe or a device node named *.bin cannot hold the scan up.
    const FdCloser file{::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    struct stat info {};
    if (file.fd < 0) {
        // Not openable: still a row, unless it is a directory we may not read.
        return !(::fstatat(dirFd, name, &info, 0) == 0 && S_ISDIR(info.st_mode));
    }
    if (::fstat(file.fd, &info) != 0)
        return true;
    if (S_ISDIR(info.st_mode))
        return false;
    if (!S_ISREG(info.st_mode) || info.st_size != kImageSize)
        return true;
    if (readImage(file.fd, buffer))
        entry = makeLogIndexEntry(entry.fileName, buffer);
    return true;
}

} // namespace

void scanLogFolder(const QString& folder, const std::function<void(LogIndexEntry&&)>& found) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(encodeFileName(folder).constData()), &::closedir);
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir.get());
    // One buffer for the whole scan; every decoded file fills all of it.
    auto buffer = std::make_unique<LoggerImage>();
    while (const dirent* item = ::readdir(dir.get())) {
        if (item->d_name[0] == '.' || !hasBinSuffix(item->d_name))
            continue;
        LogIndexEntry entry;
        if (fillEntry(dirFd, item->d_name, item->d_type, entry, *buffer))
            found(std::move(entry));
    }
}

QList<LogIndexEntry> scanLogFolder(const QString& folder) {
    QList<LogIndexEntry> entries;
    scanLogFolder(folder, [&entries](LogIndexEntry&& entry) { entries.append(std::move(entry)); });
    return entries;
}
