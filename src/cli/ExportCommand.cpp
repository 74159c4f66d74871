// olvix-cli export FILE.bin --csv OUT.csv: the readings of a download as CSV.

#include "analysis/ReadingsCsv.h"
#include "audit/AuditActions.h"
#include "cli/CliCommands.h"
#include "cli/DecodedDownload.h"
#include "platform/DestinationCheck.h"
#include "platform/Paths.h"

#include <cstdio>
#include <memory>

int runExport(const QStringList& args, const ReferenceTables& refs) {
    QString input;
    QString csv;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--csv") && i + 1 < args.size() && csv.isEmpty())
            csv = args.at(++i);
        else if (!args.at(i).startsWith(QLatin1String("--")) && input.isEmpty())
            input = args.at(i);
        else
            return usage();
    }
    if (input.isEmpty() || csv.isEmpty())
        return usage();

    // The export never replaces the download it is made from, nor any other kept download.
    if (const QString refused = destinationDestroysSource(csv, {input}, dataFolder()); !refused.isEmpty()) {
        std::fprintf(stderr, "olvix-cli: %s\n", qPrintable(refused));
        return kExitFile;
    }
    auto decoded = std::make_unique<DecodedDownload>();
    if (!readDownload(input, ImageSize::Exactly, *decoded))
        return kExitFile;
    decodeDownload(*decoded, refs, false);
    QString error;
    if (!writeReadingsCsv(csv, decoded->log.samples, decoded->log.parameters, error)) {
        std::fprintf(stderr, "olvix-cli: %s: cannot be written: %s\n", qPrintable(csv), qPrintable(error));
        if (const QString unrecorded = auditFailed(QStringLiteral("csv export"), error, csv); !unrecorded.isEmpty())
            std::fprintf(stderr, "olvix-cli: the audit trail could not be written either: %s\n",
                         qPrintable(unrecorded));
        return kExitFile;
    }
    // An export that is not in the audit trail is not done: the caller must know the record is missing.
    if (const QString unrecorded = auditCsvExported(csv, decoded->log.image); !unrecorded.isEmpty()) {
        std::fprintf(stderr, "olvix-cli: %s was written, but is not in the audit trail: %s\n", qPrintable(csv),
                     qPrintable(unrecorded));
        return kExitFile;
    }
    return 0;
}
