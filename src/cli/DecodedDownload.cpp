/*
 * Turns saved download files into decoded downloads for the commands and settles what a bad file
 * does to the exit code. decodeEach sends each path through readDownload, which fills the image,
 * then through decodeDownload, and hands the result to the caller's function. One DecodedDownload
 * serves all the files, so that function must copy what it wants to keep. Messages go to standard
 * error, which leaves standard output to the command's own data; finishOutput then checks that
 * this data was written.
 */
#include "cli/DecodedDownload.h"

#include "cli/CliCommands.h"

#include "logdata/BinFile.h"

#include <QFileInfo>

#include <cstdio>
#include <memory>

void reportFileError(const QString& path, const char* reason) {
    std::fprintf(stderr, "olvix-cli: %s: %s\n", qPrintable(path), reason);
}

bool isExistingRegularFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        reportFileError(path, "no such file");
        return false;
    }
    if (!info.isFile()) {
        reportFileError(path, "not a regular file");
        return false;
    }
    return true;
}

bool readDownload(const QString& path, ImageSize size, DecodedDownload& d, bool* complete) {
    if (!isExistingRegularFile(path))
        return false;
    const QFileInfo info(path);
    // Checked before reading so that the message can give the size found: "16000 bytes instead of
    // 16384".
    if (size == ImageSize::Exactly && info.size() != kImageSize) {
        const QByteArray reason = "not a saved download: " + QByteArray::number(info.size()) + " bytes instead of " +
                                  QByteArray::number(kImageSize);
        reportFileError(path, reason.constData());
        return false;
    }
    // A short file must not keep the bytes of the file decoded before it.
    d.log.image.clear();
    qint64 fileSize = -1;
    const BinFileRead read = readBinFile(path, d.log.image, &fileSize, size == ImageSize::Any);
    // The size is judged again on what was read, since the file may have changed after the check
    // above.
    if (read == BinFileRead::NotReadable || (read == BinFileRead::WrongSize && size == ImageSize::Exactly)) {
        reportFileError(path, read == BinFileRead::WrongSize ? "not a saved download" : "cannot be read");
        return false;
    }
    if (read == BinFileRead::WrongSize)
        std::fprintf(stderr, "olvix-cli: warning: %s: not a complete download (%lld bytes, not %d)\n", qPrintable(path),
                     static_cast<long long>(fileSize), kImageSize);
    if (complete != nullptr)
        *complete = read == BinFileRead::Complete;
    return true;
}

int decodeEach(const QStringList& paths, ImageSize size, const ReferenceTables& refs, bool withProducts,
               const std::function<void(const QString& path, const DecodedDownload& d)>& use) {
    auto decoded = std::make_unique<DecodedDownload>();
    int exitCode = 0;
    for (const QString& path : paths) {
        bool complete = true;
        if (!readDownload(path, size, *decoded, &complete)) {
            exitCode = kExitFile;
            continue;
        }
        // Only 0 gives way to kExitUntrusted, while a skipped file sets kExitFile outright. A
        // short file and a missing one therefore end in 2, in either order.
        if (!complete && exitCode == 0)
            exitCode = kExitUntrusted;
        decoded->complete = complete;
        decodeDownload(*decoded, refs, withProducts);
        if (!decoded->calibrated.unfit.isEmpty()) {
            std::fprintf(stderr, "olvix-cli: warning: %s: no temperature is converted: %s\n", qPrintable(path),
                         qPrintable(decoded->calibrated.unfit));
            if (exitCode == 0)
                exitCode = kExitUntrusted;
        }
        use(path, *decoded);
    }
    return exitCode;
}

int finishOutput(bool written, int exitCode) {
    // The flush stands first in the condition, so it runs even when `written` is already false.
    if (std::fflush(stdout) != 0 || !written) {
        std::fputs("olvix-cli: standard output: cannot be written\n", stderr);
        return kExitFile;
    }
    return exitCode;
}
