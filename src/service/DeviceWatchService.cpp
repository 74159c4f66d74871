/*
 * Turns device events into at most one start of the desktop program each. An event is classified,
 * then the program must not be running yet and the session must be at the screen before the
 * launcher forks a copy, which is placed in its scope while it still waits. Every outcome of a
 * logger's arrival goes to both the service manager's status and the log. start() must succeed
 * before events arrive, and stop() cuts them off before it ends the copies.
 */
#include "service/DeviceWatchService.h"

#include "device/LoggerDiscovery.h"
#include "platform/DeviceChangeNotifier.h"
#include "platform/LoginSession.h"
#include "platform/ProcessTable.h"
#include "platform/SingleInstanceMarker.h"
#include "platform/SystemdNotifier.h"
#include "platform/VirtualHid.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace {

// How long a started copy may take to end on SIGTERM before it is killed.
constexpr int kTerminateGraceMs = 5000;

void logLine(const QString& text) {
    std::fprintf(stderr, "OlvixService: %s\n", qPrintable(text));
    std::fflush(stderr);
}

void report(const QString& text) {
    SystemdNotifier::status(text);
    logLine(text);
}

} // namespace

// Needs a QCoreApplication, which supplies the folder. The two functions are stored, not called,
// so the session is looked at anew for each arrival.
DeviceWatchService::Options DeviceWatchService::defaultOptions() {
    Options options;
    options.programPath = QCoreApplication::applicationDirPath() + QStringLiteral("/Olvix");
    if (virtualHidEnabled())
        options.virtualDirectory = virtualHidDirectory();
    options.markerName = SingleInstanceMarker::defaultName();
    options.atScreen = &LoginSession::isActiveAtSeat;
    options.placeInScope = &ProgramScope::place;
    return options;
}

// The name is taken from m_options because the parameter has been moved from by then; this needs
// m_options to be declared before m_programName.
DeviceWatchService::DeviceWatchService(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_programName(QFileInfo(m_options.programPath).fileName()) {}

// Destroying the service does not end running copies: the launcher's destructor only collects
// those that have ended. Ending them takes stop().
DeviceWatchService::~DeviceWatchService() = default;

bool DeviceWatchService::start(QString* error) {
    // A repeated start() replaces the earlier watch, so that its events are not handled twice.
    delete m_notifier;
    m_notifier = new DeviceChangeNotifier(this);
    if (!m_notifier->start(m_options.virtualDirectory)) {
        if (error != nullptr)
            *error = QStringLiteral("Couldn't watch for devices (udev monitor%1)")
                         .arg(m_options.virtualDirectory.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" and %1").arg(m_options.virtualDirectory));
        return false;
    }
    connect(m_notifier, &DeviceChangeNotifier::deviceChanged, this, &DeviceWatchService::onDeviceChanged);
    // Builds "udev", the folder alone, or "udev and" followed by the folder, depending on which
    // watches were set up.
    QString watched = m_notifier->watchesUdev() ? QStringLiteral("udev") : QString();
    if (m_notifier->watchesVirtualDirectory())
        watched += (watched.isEmpty() ? QString() : QStringLiteral(" and ")) + m_options.virtualDirectory;
    const QString status = QStringLiteral("Waiting for the logger (watching %1)").arg(watched);
    // Sent only once a watch stands, so a failed start never reports itself ready.
    SystemdNotifier::ready(status);
    logLine(status);
    // Not a reason to stop: the program may be installed after the service.
    if (!QFileInfo(m_options.programPath).isExecutable())
        logLine(QStringLiteral("%1 is missing or cannot be run: a logger plugged in will not start it")
                    .arg(m_options.programPath));
    return true;
}

void DeviceWatchService::stop() {
    SystemdNotifier::stopping(QStringLiteral("Stopping"));
    // Disconnected first, so no later event can start a new copy while or after the old ones are
    // ended.
    if (m_notifier != nullptr)
        m_notifier->disconnect(this);
    if (m_launcher.runningChild() != 0) {
        logLine(QStringLiteral("Ending the copy of %1 started by the service").arg(m_programName));
        // Blocks the event loop while it waits: the launcher looks every 20 ms, up to 250 times
        // for 5000 ms, then kills what is left.
        m_launcher.terminateAll(kTerminateGraceMs);
    }
}

DeviceWatchService::Arrival DeviceWatchService::onDeviceChanged(const DeviceChangeEvent& event) {
    // Only arrivals count; the known-device path matters only for removals.
    const Arrival arrival = classifyDeviceChange(event, QString()) == DeviceChange::LoggerArrival
                                ? handleArrival(event.devicePath)
                                : Arrival::Ignored;
    // Emitted for ignored events too, so a listener gets one signal per event.
    emit arrivalHandled(arrival);
    return arrival;
}

void DeviceWatchService::reapChildren() {
    m_launcher.reapExited();
}

// The first check that matches supplies the reason. The launcher's check also reaps ended copies,
// so one that has just exited does not block a new start.
QString DeviceWatchService::programRuns() {
    if (SingleInstanceMarker(m_options.markerName).isRunning())
        return QStringLiteral("it holds its marker");
    if (const pid_t pid = m_launcher.runningChild())
        return QStringLiteral("process %1, started by the service").arg(pid);
    if (const pid_t pid = ProcessTable(m_options.procRoot).findProgram(m_programName, ::getuid()))
        return QStringLiteral("process %1").arg(pid);
    return {};
}

DeviceWatchService::Arrival DeviceWatchService::handleArrival(const QString& devicePath) {
    const QString plugged = QStringLiteral("Logger plugged in at %1").arg(devicePath);
    const QString running = programRuns();
    if (!running.isEmpty()) {
        report(QStringLiteral("%1: %2 runs already (%3)").arg(plugged, m_programName, running));
        return Arrival::ProgramRunning;
    }
    // Without an atScreen function the session counts as not at the screen, and nothing is
    // started.
    if (!m_options.atScreen || !m_options.atScreen()) {
        report(QStringLiteral("%1: this session is not the one at the screen, %2 not started")
                   .arg(plugged, m_programName));
        return Arrival::NotAtScreen;
    }
    QString error;
    std::function<void(pid_t)> beforeStart;
    // Filled in by the callback below. Capturing it by reference works because launch() calls the
    // callback before it returns and does not keep it.
    ProgramScope::Placement placement;
    if (m_options.placeInScope)
        beforeStart = [this, &placement](pid_t child) {
            placement = m_options.placeInScope(child, m_options.programPath);
        };
    const pid_t pid =
        m_launcher.launch(m_options.programPath, ProgramLauncher::programEnvironment(), &error, beforeStart);
    // The launcher reports a failed exec here as well as a failed fork. In the exec case the
    // placement has already been tried, but it is left out of the report.
    if (pid < 0) {
        report(QStringLiteral("%1: couldn't start %2: %3").arg(plugged, m_options.programPath, error));
        return Arrival::LaunchFailed;
    }
    report(QStringLiteral("%1: started %2 (%3)")
               .arg(plugged, m_options.programPath,
                    beforeStart ? placementText(pid, placement) : QStringLiteral("process %1").arg(pid)));
    return Arrival::Launched;
}

// Called from handleArrival() only after a successful start, so a failed one does not use up the
// single notice about the missing user manager.
QString DeviceWatchService::placementText(pid_t pid, const ProgramScope::Placement& placement) {
    const QString process = QStringLiteral("process %1").arg(pid);
    switch (placement.result) {
    case ProgramScope::Result::InScope:
        return QStringLiteral("%1, in %2").arg(process, placement.unit);
    case ProgramScope::Result::NoUserManager:
        // The same every time on a machine without one: said at the first start only.
        if (m_toldNoUserManager)
            return process;
        // From now on the text for this case is just the process, such as "process 4711".
        m_toldNoUserManager = true;
        return QStringLiteral("%1, in the service's own group: no user service manager gives it a scope of its "
                              "own (%2)")
            .arg(process, placement.reason);
    // Leaves the switch for the text below, which names the scope that was not made and the
    // reason.
    case ProgramScope::Result::Refused:
        break;
    }
    return QStringLiteral("%1, in the service's own group: the user service manager did not make %2 (%3)")
        .arg(process, placement.unit, placement.reason);
}
