// olvix-cli: the download decoder and analyser for support and quality staff and for scripts.
// Each command lives in its own source file; `olvix-cli --help` lists them. Options that a command
// does not take are refused with the usage (exit code 2).
//
// The reference tables come from reftable/ beside the executable, as for the desktop program, and are
// read once however many files a command is given. When one is missing or damaged, no reading is
// converted: the commands still print what they decoded, the problem goes to standard error and the
// exit code is 3 (sample, which would build its trip from the tables, does nothing).

#include "cli/CliCommands.h"
#include "config/ReferenceTableFile.h"
#include "platform/Paths.h"
#include "platform/LocalTimeText.h"

#include <QCoreApplication>

#include <cstdio>
#include <initializer_list>
#include <memory>

namespace {

struct Command {
    const char* name;
    int (*run)(const QStringList& args, const ReferenceTables& refs);
    // The options the command takes; those in `withValue` take the next argument as their value.
    std::initializer_list<const char*> flags;
    std::initializer_list<const char*> withValue;
};

const Command kCommands[] = {
    {"dump", runDump, {}, {}},
    {"summary", runSummary, {}, {}},
    {"sample", runSample, {}, {"--seed"}},
    {"analyze", runAnalyze, {"--json"}, {"--activation-energy"}},
    {"export", runExport, {}, {"--csv"}},
    {"report", runReport, {}, {"--pdf", "--excel", "--pdf-dir", "--excel-dir", "--report-date"}},
    {"audit", runAudit, {"--json", "--witness"}, {"--since", "--serial", "--config"}},
    {"verify", runVerify, {}, {}},
    {"journey", runJourney, {"--json", "--archive"}, {"--from", "--to", "--config", "--pdf", "--report-date"}},
    {"archive",
     runArchive,
     {"--alarm", "--json"},
     {"--config", "--serial", "--from", "--to", "--company", "--transport", "--limit", "--before", "-o"}},
};

const char kUsage[] =
    "usage: olvix-cli dump FILE.bin...\n"
    "       olvix-cli summary FILE.bin...\n"
    "       olvix-cli analyze FILE.bin... [--json] [--activation-energy KJ_PER_MOL]\n"
    "       olvix-cli export FILE.bin --csv OUT.csv\n"
    "       olvix-cli sample OUT.bin [--seed N]\n"
    "       olvix-cli report FILE.bin [--pdf OUT.pdf] [--excel OUT.xls] [--report-date \"YYYY-MM-DD HH:MM:SS\"]\n"
    "       olvix-cli report FILE.bin... [--pdf-dir DIR] [--excel-dir DIR] [--report-date ...]\n"
    "       olvix-cli audit verify [--config FILE] [ROOT] [--witness REPORT...]\n"
    "       olvix-cli audit show [--since DATE] [--serial S] [--json] [ROOT]\n"
    "       olvix-cli verify REPORT.pdf|REPORT.xls [FILE.bin]\n"
    "       olvix-cli verify JOURNEY.pdf\n"
    "       olvix-cli journey BATCH [--json] [--from T] [--to T] [--archive] [--config FILE]\n"
    "                         [--pdf OUT.pdf [--report-date yyyy-MM-ddTHH:mm:ss+hh:mm]]\n"
    "       olvix-cli archive init|sync [--config FILE]\n"
    "       olvix-cli archive query [--serial S] [--from T] [--to T] [--company TEXT] [--transport TEXT] [--alarm]\n"
    "                               [--limit N] [--before SHA256|T] [--json] [--config FILE]\n"
    "                     newest first, at most N rows (100), from the last 12 months without --from and --to,\n"
    "                     and when more match, standard error names the --before that lists the next ones\n"
    "       olvix-cli archive get SHA256 -o FILE.bin [--config FILE]\n"
    "       olvix-cli --help | --version\n";

bool isHelp(const QString& arg) {
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

bool listed(std::initializer_list<const char*> names, const QString& arg) {
    for (const char* name : names) {
        if (arg == QLatin1String(name))
            return true;
    }
    return false;
}

enum class Arguments { Fine, Help, Wrong };

// Every argument that starts with '-' (other than the value of an option) must be an option of the
// command: a mistyped option is refused, never taken for a file name.
Arguments checkArguments(const Command& command, const QStringList& args) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (isHelp(arg))
            return Arguments::Help;
        if (arg.size() < 2 || !arg.startsWith(QLatin1Char('-')))
            continue;
        if (listed(command.withValue, arg)) {
            ++i;
            continue;
        }
        if (!listed(command.flags, arg)) {
            std::fprintf(stderr, "olvix-cli %s: unknown option %s\n", command.name, qPrintable(arg));
            return Arguments::Wrong;
        }
    }
    return Arguments::Fine;
}

// The usage text on standard output, for --help: 0, or kExitFile when it cannot be written.
int help() {
    if (std::fputs(kUsage, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fputs("olvix-cli: standard output: cannot be written\n", stderr);
        return kExitFile;
    }
    return 0;
}

} // namespace

int usage() {
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

int main(int argc, char** argv) {
    readSystemTimeZoneOnce();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    if (isHelp(args.at(0)))
        return help();
    if (args.at(0) == QLatin1String("--version")) {
        if (std::printf("olvix-cli %s\n", OLVIX_VERSION) < 0 || std::fflush(stdout) != 0) {
            std::fputs("olvix-cli: standard output: cannot be written\n", stderr);
            return kExitFile;
        }
        return 0;
    }
    for (const Command& command : kCommands) {
        if (args.at(0) != QLatin1String(command.name))
            continue;
        switch (checkArguments(command, args.mid(1))) {
        case Arguments::Help:
            return help();
        case Arguments::Wrong:
            return usage();
        case Arguments::Fine:
            break;
        }
        auto refs = std::make_unique<ReferenceTables>();
        // The audit trail and the archive (but its sync) are read without the reference tables.
        const bool archive = args.at(0) == QLatin1String("archive");
        // verify has the report made again by olvix-report, which reads the tables itself.
        if (args.at(0) == QLatin1String("audit") || args.at(0) == QLatin1String("verify") ||
            (archive && (args.size() < 2 || args.at(1) != QLatin1String("sync"))))
            return command.run(args.mid(1), *refs);
        const QString tableErrors = LoadReferenceTables(programDir(), *refs);
        // A download archived without its temperatures would stay so: the archive keeps rows as stored.
        if (!tableErrors.isEmpty() && archive) {
            std::fprintf(stderr, "olvix-cli: %s\nolvix-cli: nothing was archived\n", qPrintable(tableErrors));
            return kExitUntrusted;
        }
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
    std::fprintf(stderr, "olvix-cli: unknown command %s\n", qPrintable(args.at(0)));
    return usage();
}
