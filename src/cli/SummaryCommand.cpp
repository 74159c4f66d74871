// olvix-cli summary FILE.bin...: the chart page's texts of each download.

#include "cli/CliCommands.h"
#include "cli/DecodedDownload.h"

#include <QFileInfo>
#include <QTextStream>

int runSummary(const QStringList& args, const ReferenceTables& refs) {
    if (args.isEmpty())
        return usage();
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    const int exitCode =
        decodeEach(args, ImageSize::Any, refs, false, [&](const QString& path, const DecodedDownload& d) {
            out << "File: " << QFileInfo(path).fileName() << "\r\n"
                << FormatCheckResult(d.summary) << "\r\n"
                << FormatDeviceInformation(d.log.parameters, d.serialText, knownLowerLimit(d), knownUpperLimit(d))
                << FormatLoggingSummary(d.summary);
            out.flush();
        });
    return finishOutput(out.status() == QTextStream::Ok, exitCode);
}
