// olvix-cli report ...: runs olvix-report from this program's folder with the same arguments (no shell),
// its output and errors passed through, and returns its exit code; 2 when it cannot be run. olvix-report
// reads the reference tables itself.

#include "cli/CliCommands.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QProcess>

#include <cstdio>

int runReport(const QStringList& args, const ReferenceTables&) {
    const QString program = programDir() + QStringLiteral("/olvix-report");
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "olvix-cli: %s is missing: no reports written\n", qPrintable(program));
        return kExitFile;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start();
    if (!process.waitForStarted(-1)) {
        std::fprintf(stderr, "olvix-cli: %s cannot be started: %s\n", qPrintable(program),
                     qPrintable(process.errorString()));
        return kExitFile;
    }
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "olvix-cli: %s stopped abnormally: reports may be missing\n", qPrintable(program));
        return kExitFile;
    }
    return process.exitCode();
}
