// olvix-cli: the download decoder and analyser for support and quality staff and for scripts.
// Each command lives in its own source file; `olvix-cli` without arguments lists them.
//
// The reference tables come from reftable/ beside the executable, as for the desktop program, and are
// read once however many files a command is given. When one is missing or damaged, no reading is
// converted: the commands still print what they decoded, the problem goes to standard error and the
// exit code is 3 (sample, which would build its trip from the tables, does nothing).

#include "cli/CliCommands.h"
#include "config/ReferenceTableFile.h"
#include "platform/Paths.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

struct Command {
    const char* name;
    int (*run)(const QStringList& args, const ReferenceTables& refs);
};

const Command kCommands[] = {
    {"dump", runDump},       {"summary", runSummary}, {"sample", runSample},
    {"analyze", runAnalyze}, {"export", runExport},   {"report", runReport},
};

} // namespace

int usage() {
    std::fputs(
        "usage: olvix-cli dump FILE.bin...\n"
        "       olvix-cli summary FILE.bin...\n"
        "       olvix-cli analyze FILE.bin... [--json] [--activation-energy KJ_PER_MOL]\n"
        "       olvix-cli export FILE.bin --csv OUT.csv\n"
        "       olvix-cli sample OUT.bin [--seed N]\n"
        "       olvix-cli report FILE.bin [--pdf OUT.pdf] [--excel OUT.xls] [--report-date \"YYYY-MM-DD HH:MM:SS\"]\n"
        "       olvix-cli report FILE.bin... [--pdf-dir DIR] [--excel-dir DIR] [--report-date ...]\n",
        stderr);
    return kExitUsage;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    for (const Command& command : kCommands) {
        if (args.at(0) == QLatin1String(command.name)) {
            auto refs = std::make_unique<ReferenceTables>();
            const QString tableErrors = LoadReferenceTables(programDir(), *refs);
            if (!tableErrors.isEmpty() && args.at(0) == QLatin1String("sample")) {
                std::fprintf(stderr, "olvix-cli: %s\n", qPrintable(tableErrors));
                return kExitUntrusted;
            }
            const int exitCode = command.run(args.mid(1), *refs);
            if (tableErrors.isEmpty())
                return exitCode;
            std::fprintf(stderr, "olvix-cli: %s\nolvix-cli: no reading was converted\n", qPrintable(tableErrors));
            return exitCode != 0 ? exitCode : kExitUntrusted;
        }
    }
    return usage();
}
