// Olvix: the desktop program for the temperature logger.
//
// --help and --version are answered before the application object exists: they need no display, open
// no logger and start nothing. The headless demo takes the offscreen platform when there is no display
// to show on; without a display anything else ends with a message instead of the platform plugin's abort.

#include "gui/app/COlvixApp.h"
#include "gui/app/COlvixDlg.h"
#include "gui/widgets/PageFont.h"
#include "platform/LocalTimeText.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QLatin1String>
#include <QRect>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;

const char kUsage[] =
    "usage: Olvix [--simulate-logger | --simulate-logger-if-absent] [--demo] [--print-startup]\n"
    "       Olvix --help | --version\n"
    "\n"
    "Reads a USB temperature data logger when it is plugged in (and once at start), keeps its memory as a\n"
    "16384-byte .bin file in the data folder and shows the readings as a chart, a table and a summary.\n"
    "\n"
    "  --simulate-logger            plug in a simulated logger shortly after start (F8 unplugs and plugs it)\n"
    "  --simulate-logger-if-absent  the same, only when no logger is attached at start\n"
    "  --demo                       without a window: download the simulated logger, save its .bin file,\n"
    "                               write a picture of each page into the data root and print where\n"
    "  --print-startup              print the line \"ready\" when the start-up is done and \"window-shown\"\n"
    "                               when the window is on the screen, for timing the start from outside\n"
    "  --help                       print this text\n"
    "  --version                    print the program's version\n";

// Prints `text` on standard output; 0, or 1 when standard output cannot be written.
int printOut(const char* text) {
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
        std::fputs("Olvix: standard output cannot be written\n", stderr);
        return 1;
    }
    return 0;
}

bool hasArgument(int argc, char** argv, QLatin1String name) {
    for (int i = 1; i < argc; ++i) {
        if (QLatin1String(argv[i]) == name)
            return true;
    }
    return false;
}

// The window is 1024 x 768 with its skinned layout placed in pixels. A scale factor asked for with
// QT_SCALE_FACTOR that would make it larger than the screen it opens on is lowered to the largest one
// at which the whole window fits, so that the layout is scaled as one and never cut. The screen is
// measured at factor 1 by a short-lived application object before the program's own is made; without
// QT_SCALE_FACTOR nothing is measured. True when it was measured.
bool fitScaleFactorToScreen(int argc, char** argv) {
    bool ok = false;
    const double asked = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (!ok || asked <= 0 || qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen"))
        return false;
    double fitting = asked;
    qputenv("QT_SCALE_FACTOR", "1");
    {
        // The application object takes its own options out of the list it is given: a copy.
        std::vector<char*> arguments(argv, argv + argc);
        arguments.push_back(nullptr);
        int count = argc;
        QGuiApplication probe(count, arguments.data());
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            if (available.width() > 0 && available.height() > 0)
                fitting =
                    std::min(available.width() / double(kWindowWidth), available.height() / double(kWindowHeight));
        }
    }
    qputenv("QT_SCALE_FACTOR", QByteArray::number(std::min(asked, fitting), 'g', 6));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    readSystemTimeZoneOnce();
    if (hasArgument(argc, argv, QLatin1String("--help")) || hasArgument(argc, argv, QLatin1String("-h")))
        return printOut(kUsage);
    if (hasArgument(argc, argv, QLatin1String("--version")))
        return printOut("Olvix " OLVIX_VERSION "\n");

    // A platform chosen by the caller (QT_QPA_PLATFORM or -platform) is left to Qt.
    const bool displayGiven =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const bool platformGiven =
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || hasArgument(argc, argv, QLatin1String("-platform"));
    if (!displayGiven && !platformGiven) {
        if (!hasArgument(argc, argv, QLatin1String("--demo"))) {
            std::fputs("Olvix: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                       "Olvix --demo runs without one\n",
                       stderr);
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    // The environment is complete before the first thread starts (the screen probe's and the reading
    // ahead's): the simulated logger's device folder goes into it here.
    SimulatedLoggerSetup simulation = SimulatedLoggerSetup::fromArguments(argc, argv);
    // The pictures and the font configuration of the first frame are read while the application object
    // connects to the display; after an application object that measured the screen, whose thread pool
    // went with it, the window starts them itself.
    if (!fitScaleFactorToScreen(argc, argv))
        COlvixDlg::prepareFirstFrame();
    COlvixApp app(argc, argv, std::move(simulation));
    const int result = app.InitInstance();
    // The application's font database goes with it: the configuration read for it is complete by then.
    waitForFontConfiguration();
    return result;
}
