// When the first pixels of a program's window reach an X server's screen: starts the program and watches
// one pixel of the screen until it changes, which is what the user sees, not a timer inside the program.
//
//   bench_first_pixels [--at X,Y] PROGRAM [ARGUMENTS...]   prints "first-pixels <ms>" (from the start of the
//                                                          process), or "first-pixels timeout"
//   bench_first_pixels --bare-window                       a bare Qt window of the main window's size at
//                                                          (0, 0), painted one colour: the floor
//
// Needs DISPLAY (run it under xvfb-run); the program's window must cover the pixel (default 600,450).

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace {

class BareWindow : public QWidget {
public:
    BareWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) { setGeometry(0, 0, 1024, 768); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(16, 38, 63)); }
};

QRgb screenPixel(QScreen* screen, const QPoint& at) {
    return screen->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixel(0, 0);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QStringLiteral("--bare-window")) {
        BareWindow window;
        window.show();
        return app.exec();
    }
    QPoint at(600, 450);
    if (args.value(0) == QStringLiteral("--at") && args.size() > 1) {
        const QStringList xy = args.at(1).split(QLatin1Char(','));
        at = QPoint(xy.value(0).toInt(), xy.value(1).toInt());
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_first_pixels [--at X,Y] PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRgb before = screenPixel(screen, at);

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    program.start(args.first(), args.mid(1));
    double firstPixels = -1;
    while (clock.elapsed() < 15000 && program.state() != QProcess::NotRunning) {
        if (screenPixel(screen, at) != before) {
            firstPixels = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::usleep(1000);
    }
    if (firstPixels < 0)
        std::printf("first-pixels timeout\n");
    else
        std::printf("first-pixels %.1f\n", firstPixels);
    std::fflush(stdout);
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(2000);
    }
    // The screen is back as before the next run starts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 2000 && screenPixel(screen, at) != before)
        QThread::usleep(2000);
    return firstPixels < 0 ? 1 : 0;
}
