// olvix-cli summary FILE.bin...: the chart page's texts of each download.

#include "cli/CliCommands.h"
#include "cli/DecodedDownload.h"

#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <memory>

int runSummary(const QStringList& args, const ReferenceTables& refs) {
    if (args.isEmpty())
        return usage();
    auto decoded = std::make_unique<DecodedDownload>();
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    int exitCode = 0;
    for (const QString& path : args) {
        if (!readDownload(path, ImageSize::Any, *decoded)) {
            exitCode = kExitFile;
            continue;
        }
        decodeDownload(*decoded, refs, false);
        const DecodedDownload& d = *decoded;
        out << "File: " << QFileInfo(path).fileName() << "\r\n"
            << FormatCheckResult(d.summary) << "\r\n"
            << FormatDeviceInformation(d.log.parameters, d.serialText, d.lowerLimit, d.upperLimit)
            << FormatLoggingSummary(d.summary);
        out.flush();
    }
    if (out.status() != QTextStream::Ok) {
        std::fputs("olvix-cli: standard output: cannot be written\n", stderr);
        return kExitFile;
    }
    return exitCode;
}
