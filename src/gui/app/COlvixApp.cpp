#include "gui/app/COlvixApp.h"

#include "device/LoggerConnection.h"
#include "device/SimulatedLogger.h"
#include "gui/app/COlvixDlg.h"
#include "gui/pages/parameters/CDlgParameters.h"
#include "gui/widgets/CxSkinButton.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

bool hasArgument(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

bool realLoggerAttached() {
    LoggerConnection probe;
    probe.findLogger();
    return !probe.devicePath.isEmpty();
}

} // namespace

SimulatedLoggerSetup SimulatedLoggerSetup::fromArguments(int argc, char** argv) {
    SimulatedLoggerSetup setup;
    setup.wanted = hasArgument(argc, argv, "--demo") || hasArgument(argc, argv, "--simulate-logger") ||
                   (hasArgument(argc, argv, "--simulate-logger-if-absent") && !realLoggerAttached());
    if (!setup.wanted)
        return setup;
    // The simulated logger lives in a private virtual device folder of this run.
    if (qEnvironmentVariableIsEmpty("OLVIX_VIRTUAL_HID_DIR")) {
        setup.ownFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/olvix-sim-XXXXXX"));
        if (!setup.ownFolder->isValid())
            std::fprintf(stderr, "Olvix: the simulated logger's device folder could not be made in %s: %s\n",
                         qPrintable(QDir::toNativeSeparators(QDir::tempPath())),
                         qPrintable(setup.ownFolder->errorString()));
        qputenv("OLVIX_VIRTUAL_HID_DIR", QFile::encodeName(setup.ownFolder->path()));
    }
    qputenv("OLVIX_VIRTUAL_HID", "1");
    return setup;
}

COlvixApp::COlvixApp(int& argc, char** argv, SimulatedLoggerSetup simulation)
    : QApplication(argc, argv), m_simulate(simulation.wanted), m_virtualDir(std::move(simulation.ownFolder)) {
    setApplicationName(QStringLiteral("Olvix"));
    setApplicationVersion(QStringLiteral("1.0"));
    // The menu entry olvix.desktop: desktops match the window to it (its name and icon in the dock).
    setDesktopFileName(QStringLiteral("olvix"));
    const QStringList args = arguments();
    m_demo = args.contains(QStringLiteral("--demo"));
    m_printStartup = args.contains(QStringLiteral("--print-startup"));
}

COlvixApp::~COlvixApp() = default;

void COlvixApp::startSimulator() {
    // The environment already points the logger discovery at the simulator's folder (see
    // SimulatedLoggerSetup); it is only read from here on.
    const unsigned seed = qEnvironmentVariableIsSet("OLVIX_SEED") ? qEnvironmentVariable("OLVIX_SEED").toUInt() : 1u;
    m_simulator = std::make_unique<SimulatedLogger>(qEnvironmentVariable("OLVIX_VIRTUAL_HID_DIR"), seed);
    if (m_virtualDir != nullptr && m_virtualDir->isValid())
        m_simulator->setOwnedFolders({m_virtualDir->path()});
}

int COlvixApp::InitInstance() {
    if (m_simulate)
        startSimulator();

    COlvixDlg window;
    window.setSimulatedLogger(m_simulator.get());

    // A stop signal closes the program as its close button does: the settings are saved and the
    // simulated logger is unplugged. A logger operation under way is finished first, as for the button
    // (the window refuses to close until then); message boxes and notices are closed. Then the event
    // loop ends, also when it runs inside a notice.
    StopSignals stopSignals;
    bool started = false;
    QTimer stopping;
    stopping.setInterval(50);
    connect(&stopping, &QTimer::timeout, this, [&] {
        closeAllWindows();
        if (window.isVisible() || !started)
            return;
        stopping.stop();
        quit();
    });
    connect(&stopSignals, &StopSignals::stopRequestedBy, &stopping, [&stopping] { stopping.start(); });

    if (!window.initWindow() || stopSignals.stopRequested())
        return 0;
    started = true;
    // The window first, then the start-up download: a slow logger or a long memory never keeps the user
    // looking at nothing. The window paints while the logger is read; clicks and keys wait until the
    // download is saved and shown.
    window.show();
    if (m_printStartup) {
        QTimer::singleShot(0, &window, [] {
            std::printf("window-shown\n");
            std::fflush(stdout);
        });
    }
    window.runStartupDownload();
    if (m_printStartup) {
        std::printf("ready\n");
        std::fflush(stdout);
    }
    if (m_demo)
        return runDemo(window);

    if (stopSignals.stopRequested())
        return 0;
    if (m_simulator != nullptr) {
        // Plugged in shortly after start, so the arrival, its notices and the download show.
        QTimer::singleShot(800, &window, [this] {
            if (!m_simulator->plug())
                std::fprintf(stderr, "Olvix: the simulated logger could not be plugged in\n");
        });
    }
    return exec();
}

int COlvixApp::runDemo(COlvixDlg& window) {
    window.show();
    const int savedBefore = window.savedFileCount();
    if (!m_simulator->plug()) {
        std::fprintf(stderr, "Olvix: the simulated logger could not be plugged in\n");
        return 1;
    }
    // Wait for the arrival, its notices and the download.
    QElapsedTimer waited;
    waited.start();
    while (window.savedFileCount() == savedBefore && waited.elapsed() < 30000)
        processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    if (window.savedFileCount() == savedBefore) {
        std::fprintf(stderr, "Olvix: the simulated logger was not downloaded\n");
        return 1;
    }
    std::printf("Downloaded the simulated logger %s\n", qPrintable(window.parametersPage()->state().serialNumberText));
    std::printf("Saved %s\n", qPrintable(window.lastSavedFile()));

    const struct {
        int id;
        const char* name;
    } pages[] = {
        {1000, "system-information"}, {1001, "parameters"}, {1002, "chart"}, {1003, "data-table"}, {1004, "history"}};
    for (const auto& page : pages) {
        window.button(page.id)->setCheck(true);
        window.showPage(page.id);
        // Let the history scan and any repaint finish.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 400)
            processEvents(QEventLoop::AllEvents, 50);
        const QString path = dataRoot() + QStringLiteral("/olvix-%1.png").arg(QLatin1String(page.name));
        window.grab().save(path);
        std::printf("Page picture %s\n", qPrintable(path));
    }
    m_simulator->unplug();
    window.close();
    return 0;
}
