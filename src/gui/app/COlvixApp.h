#pragma once

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

class COlvixDlg;
class SimulatedLogger;

// The simulated logger a run asks for (--simulate-logger, --demo, or --simulate-logger-if-absent when no
// real logger is attached) and the virtual device folder it is plugged into. Made first thing in main,
// before any thread starts: it points the program's logger discovery at that folder through the
// environment, and a variable set while another thread reads the environment may take the environment
// from under that thread.
struct SimulatedLoggerSetup {
    bool wanted = false;
    // The folder made for this run, removed with it; null when OLVIX_VIRTUAL_HID_DIR names one.
    std::unique_ptr<QTemporaryDir> ownFolder;

    static SimulatedLoggerSetup fromArguments(int argc, char** argv);
};

// The application object of the desktop program. InitInstance builds the main window, runs its
// start-up and the event loop, and returns the exit code when the window has closed.
//
// Options:
//   --simulate-logger            also plug in a simulated logger shortly after start (F8 unplugs and
//                                plugs it again)
//   --simulate-logger-if-absent  the same, only when no real logger is attached at start
//   --demo                       headless demo: the simulated logger is downloaded, the .bin is saved,
//                                a PNG of each page is written into the data root, and the program ends
//   --print-startup              prints "window-shown" when the window is up and "ready" when the
//                                start-up download has ended, for start-up measurements
class COlvixApp : public QApplication {
    Q_OBJECT

public:
    COlvixApp(int& argc, char** argv, SimulatedLoggerSetup simulation);
    ~COlvixApp() override;

    int InitInstance();

private:
    void startSimulator();
    int runDemo(COlvixDlg& window);

    bool m_simulate = false;
    bool m_demo = false;
    bool m_printStartup = false;
    std::unique_ptr<QTemporaryDir> m_virtualDir;
    std::unique_ptr<SimulatedLogger> m_simulator;
};
