#include "gui/app/COlvixApp.h"

#include "device/LoggerConnection.h"
#include "device/SimulatedLogger.h"
#include "gui/app/COlvixDlg.h"
#include "gui/pages/parameters/CDlgParameters.h"
#include "gui/widgets/CxSkinButton.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

COlvixApp::COlvixApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Olvix"));
    setApplicationVersion(QStringLiteral("1.0"));
    // The menu entry olvix.desktop: desktops match the window to it (its name and icon in the dock).
    setDesktopFileName(QStringLiteral("olvix"));
    const QStringList args = arguments();
    m_demo = args.contains(QStringLiteral("--demo"));
    m_simulate = m_demo || args.contains(QStringLiteral("--simulate-logger"));
    m_simulateIfAbsent = args.contains(QStringLiteral("--simulate-logger-if-absent"));
    m_printStartup = args.contains(QStringLiteral("--print-startup"));
}

COlvixApp::~COlvixApp() = default;

bool COlvixApp::realLoggerAttached() const {
    LoggerConnection probe;
    probe.findLogger();
    return !probe.devicePath.isEmpty();
}

void COlvixApp::startSimulator() {
    // The simulated logger lives in a private virtual device directory of this run.
    if (qEnvironmentVariableIsEmpty("OLVIX_VIRTUAL_HID_DIR")) {
        m_virtualDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/olvix-sim-XXXXXX"));
        qputenv("OLVIX_VIRTUAL_HID_DIR", m_virtualDir->path().toLocal8Bit());
    }
    qputenv("OLVIX_VIRTUAL_HID", "1");
    const unsigned seed = qEnvironmentVariableIsSet("OLVIX_SEED") ? qEnvironmentVariable("OLVIX_SEED").toUInt() : 1u;
    m_simulator = std::make_unique<SimulatedLogger>(qEnvironmentVariable("OLVIX_VIRTUAL_HID_DIR"), seed);
    if (m_virtualDir != nullptr && m_virtualDir->isValid())
        m_simulator->setOwnedFolders({m_virtualDir->path()});
}

int COlvixApp::InitInstance() {
    if (m_simulateIfAbsent && !realLoggerAttached())
        m_simulate = true;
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
