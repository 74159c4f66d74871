// olvix-cli sample OUT.bin [--seed N]: writes the simulated logger's trip as a saved download.

#include "cli/CliCommands.h"
#include "device/SimulatedTrip.h"
#include "logdata/BinFile.h"

#include <cstdio>

int runSample(const QStringList& args, const ReferenceTables& refs) {
    if (args.isEmpty())
        return usage();
    const QString path = args.at(0);
    TripOptions options;
    for (int i = 1; i < args.size(); i += 2) {
        bool ok = false;
        if (args.at(i) == QLatin1String("--seed") && i + 1 < args.size())
            options.seed = args.at(i + 1).toUInt(&ok);
        if (!ok)
            return usage();
    }
    QString error;
    if (!writeBinFile(path, makeSimulatedTrip(options, refs), &error)) {
        std::fprintf(stderr, "olvix-cli: %s: cannot be written (%s)\n", qPrintable(path), qPrintable(error));
        return kExitFile;
    }
    return 0;
}
