// Figures for the window shape: the region of the real background picture, and of worst cases.
#include "BenchTiming.h"

#include "gui/app/WindowRegion.h"
#include "gui/widgets/Bitmaps.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
    // Set before the application object exists, because its constructor picks the platform plugin;
    // offscreen lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QImage window = loadBitmap(129).toImage();
    QRegion region;
    printFigure("region of bitmap 129 (1024 x 768)",
                medianMicroseconds(20, [&] { region = windowRegionFromBitmap(window); }));
    // The lambda assigns region by reference, so this counts the rectangles left by the timed
    // calls.
    std::printf("  %d rectangles\n", region.rectCount());
    QImage picture;
    printFigure("transparent-outside picture of bitmap 129",
                medianMicroseconds(20, [&] { picture = windowPictureFromBitmap(window); }));

    QImage rounded(1024, 768, QImage::Format_RGB32);
    // One step of blue keeps the body distinct from the pure black of the corners.
    rounded.fill(qRgb(0, 0, 1));
    // Blackens what lies outside a circle of radius 40 around (40, 40): (11, 11) gives 1682 and
    // turns black, (12, 12) gives 1568 and stays. Each hit is mirrored into the other three
    // corners.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if ((40 - x) * (40 - x) + (40 - y) * (40 - y) > 1600) {
                rounded.setPixel(x, y, qRgb(0, 0, 0));
                rounded.setPixel(1023 - x, y, qRgb(0, 0, 0));
                rounded.setPixel(x, 767 - y, qRgb(0, 0, 0));
                rounded.setPixel(1023 - x, 767 - y, qRgb(0, 0, 0));
            }
    printFigure("region of a picture with four round corners",
                medianMicroseconds(20, [&] { region = windowRegionFromBitmap(rounded); }));

    // Every other pixel black, shifted on each row: 512 runs per row, nothing merges.
    QImage checker(1024, 768, QImage::Format_RGB32);
    // Row 0 starts black and row 1 white; 512 runs on 768 rows make 393,216.
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x)
            checker.setPixel(x, y, ((x + y) % 2) != 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    printFigure("region of a checkerboard (worst case)",
                medianMicroseconds(3, [&] { region = windowRegionFromBitmap(checker); }));
    std::printf("  %d rectangles\n", region.rectCount());
    return 0;
}
