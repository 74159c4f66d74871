/*
 * Turns the command line into one action and its result into the exit code. Help and version are
 * answered at once; the install, uninstall and session actions do their work and return, while the
 * run action stays in the Qt event loop until a stop is requested. Failures pass through one
 * helper that prints them and supplies the exit code.
 */
#include "service/COlvixServiceApp.h"

#include "service/DeviceWatchService.h"
#include "service/ServiceCommandLine.h"
#include "service/ServiceInstaller.h"
#include "service/ServiceSignals.h"
#include "service/SessionStart.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int kExitFailure = 1;

const char kUsage[] =
    "usage: OlvixService [/install | /delaystart | /uninstall | /session]\n"
    "       OlvixService --help | --version\n"
    "\n"
    "Starts Olvix for the user at the screen when a temperature logger is plugged in. Without a switch it\n"
    "runs as that user's service (what its systemd user unit does).\n"
    "\n"
    "  /install     install the service for every user (as root) and start it in the running sessions\n"
    "  /delaystart  the same, the service starting two minutes after log-in\n"
    "  /uninstall   stop the service in every session, disable it and remove its files\n"
    "  /session     hand this desktop session's display to the user's service manager and start the unit\n"
    "  --help       print this text\n"
    "  --version    print the program's version\n";

// Prints `text` on standard output; 0, or the failure exit code when it cannot be written.
int printOut(const char* text) {
    // fputs() may only fill the buffer, so a full disk can show up first at the flush; both
    // results count.
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fputs("OlvixService: standard output cannot be written\n", stderr);
        return kExitFailure;
    }
    return 0;
}

// Returns the exit code so that a caller can report and leave in one statement; an empty detail
// prints no second line.
int failure(const QString& error, const QString& detail = QString()) {
    std::fprintf(stderr, "OlvixService: %s\n", qPrintable(error));
    if (!detail.isEmpty())
        std::fprintf(stderr, "OlvixService: %s\n", qPrintable(detail));
    return kExitFailure;
}

void printNotes(const QStringList& notes) {
    for (const QString& note : notes)
        std::fprintf(stderr, "OlvixService: %s\n", qPrintable(note));
}

} // namespace

int COlvixServiceApp::run(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const ServiceAction action = serviceActionFor(arguments);
    // Answered before anything is set up: no signals blocked, no application, nothing watched.
    if (action == ServiceAction::Help)
        return printOut(kUsage);
    if (action == ServiceAction::Version)
        return printOut("OlvixService " OLVIX_VERSION "\n");
    // The run phase takes its signals through a signalfd: block them before anything else starts.
    if (action == ServiceAction::Run)
        ServiceSignals::block();

    // The service's default options ask for the application's folder, and the run phase needs an
    // event loop, so this object must exist before the actions below.
    QCoreApplication app(argc, argv);
    switch (action) {
    case ServiceAction::Install:
        return install(false);
    case ServiceAction::InstallDelayed:
        return install(true);
    case ServiceAction::Uninstall:
        return uninstall();
    case ServiceAction::Session:
        return startForSession();
    case ServiceAction::Help:
    // Help and Version have already returned above; they are named here so that the switch covers
    // every action.
    case ServiceAction::Version:
    case ServiceAction::Run:
        break;
    }
    return runService();
}

int COlvixServiceApp::install(bool delayed) {
    ServiceInstaller installer(ServiceInstaller::defaultOptions());
    if (!installer.install(delayed))
        return failure(installer.error(), installer.detail());
    printNotes(installer.notes());
    return 0;
}

int COlvixServiceApp::uninstall() {
    ServiceInstaller installer(ServiceInstaller::defaultOptions());
    if (!installer.uninstall())
        return failure(installer.error(), installer.detail());
    printNotes(installer.notes());
    return 0;
}

int COlvixServiceApp::startForSession() {
    QString error;
    return SessionStart::run(&error) ? 0
                                     : failure(QStringLiteral("Couldn't start the service for this session"), error);
}

// Relies on run() having blocked the signals. The watcher is declared before the service and
// therefore outlives it.
int COlvixServiceApp::runService() {
    ServiceSignals watcher;
    if (!watcher.isValid())
        return failure(QStringLiteral("Couldn't watch for signals"));
    DeviceWatchService service(DeviceWatchService::defaultOptions());
    QObject::connect(&watcher, &ServiceSignals::childExited, &service, &DeviceWatchService::reapChildren);
    // stop() runs to its end before quit() is called, so the started copies are gone when the
    // event loop ends. The service is the context object, which drops the connection when it is
    // destroyed.
    QObject::connect(&watcher, &ServiceSignals::stopRequested, &service, [&service] {
        service.stop();
        QCoreApplication::quit();
    });
    QString error;
    if (!service.start(&error))
        return failure(error);
    // quit() makes this return 0, so a requested stop counts as success.
    return QCoreApplication::exec();
}
