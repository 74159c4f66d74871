#include "ReportCommand.h"

#include "platform/Paths.h"

#include <QFileInfo>
#include <QProcess>

#include <cstdio>

int runReportCommand(const QStringList& arguments) {
    constexpr int kExitFailed = 2;
    const QString program = programDir() + QStringLiteral("/olvix-report");
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr, "olvix-cli: %s is missing: no reports written\n", qPrintable(program));
        return kExitFailed;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start();
    if (!process.waitForStarted(-1)) {
        std::fprintf(stderr, "olvix-cli: %s cannot be started: %s\n", qPrintable(program),
                     qPrintable(process.errorString()));
        return kExitFailed;
    }
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "olvix-cli: %s stopped abnormally: reports may be missing\n", qPrintable(program));
        return kExitFailed;
    }
    return process.exitCode();
}
