/*
 * Checks windowRegionFromBitmap and windowPictureFromBitmap against a single rule: a pixel is
 * outside the shape only if red, green and blue are all zero. Small drawn pictures are compared
 * with regions written by hand, and random and window-sized ones with pixelUnion, which applies
 * the rule one pixel at a time. Regions are compared through sameArea, and painted pictures by
 * their exact pixel values. The tests share no state, so they can run in any order.
 */
#include "gui/app/WindowRegion.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// A picture from rows of characters: '.' black RGB(0, 0, 0), 'b' RGB(0, 0, 1), 'r' RGB(1, 0, 0),
// 'w' white.
QImage pictureFrom(const QStringList& rows) {
    // The first row sets the width, so there must be at least one row and no later row may be
    // shorter, or at(x) runs past its end.
    QImage image(static_cast<int>(rows.first().size()), static_cast<int>(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QChar c = rows.at(y).at(x);
            QRgb colour = qRgb(0, 0, 0);
            if (c == QLatin1Char('b'))
                colour = qRgb(0, 0, 1);
            else if (c == QLatin1Char('r'))
                colour = qRgb(1, 0, 0);
            else if (c == QLatin1Char('w'))
                colour = qRgb(255, 255, 255);
            image.setPixel(x, y, colour);
        }
    }
    return image;
}

// The region as a pixel-by-pixel union, independent of any run finding.
QRegion pixelUnion(const QImage& image) {
    QRegion region;
    // The mask drops the top byte. Opaque black reads as 0xFF000000, so without it black pixels
    // would count as inside.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) != 0)
                region += QRect(x, y, 1, 1);
    return region;
}

// Two regions match when no point lies in just one of them, however each is split into rectangles.
bool sameArea(const QRegion& a, const QRegion& b) {
    return a.xored(b).isEmpty();
}

} // namespace

class TestWindowRegion : public QObject {
    Q_OBJECT

private slots:
    void shapes_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QRegion>("expected");

        QTest::newRow("all black") << QStringList{"...", "..."} << QRegion();
        QTest::newRow("almost black pixel is inside") << QStringList{"...", ".b.", "..."} << QRegion(1, 1, 1, 1);
        QTest::newRow("red channel counts too") << QStringList{"r.."} << QRegion(0, 0, 1, 1);
        QTest::newRow("full") << QStringList{"ww", "ww"} << QRegion(0, 0, 2, 2);
        // The middle row is full and the rows above and below cover columns 1 to 3. The bottom one
        // is drawn with 'b', so nearly black must count like white.
        QRegion corners(0, 1, 5, 1);
        corners += QRect(1, 0, 3, 1);
        corners += QRect(1, 2, 3, 1);
        QTest::newRow("rounded corners") << QStringList{".www.", "wwwww", ".bbb."} << corners;
        // Row 0 has runs at columns 0-1, 3 and 5-6: a change of colour from 'w' to 'b' must not
        // split a run. Both rows end inside the shape, so a run must also be closed at the
        // picture's edge.
        QRegion runs(0, 0, 2, 1);
        runs += QRect(3, 0, 1, 1);
        runs += QRect(5, 0, 2, 1);
        runs += QRect(6, 1, 1, 1);
        QTest::newRow("several runs in a row, edges") << QStringList{"wb.w.bw", "......b"} << runs;
        QRegion hole(0, 0, 3, 3);
        hole -= QRect(1, 1, 1, 1);
        QTest::newRow("hole") << QStringList{"www", "w.w", "www"} << hole;
    }

    void shapes() {
        QFETCH(QStringList, rows);
        QFETCH(QRegion, expected);
        const QRegion region = windowRegionFromBitmap(pictureFrom(rows));
        QVERIFY2(sameArea(region, expected), qPrintable(QStringLiteral("%1 rectangles, bounds %2,%3 %4x%5")
                                                            .arg(region.rectCount())
                                                            .arg(region.boundingRect().x())
                                                            .arg(region.boundingRect().y())
                                                            .arg(region.boundingRect().width())
                                                            .arg(region.boundingRect().height())));
    }

    // Random pictures in several pixel formats against the pixel-by-pixel union.
    void randomPictures_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("RGB888") << int(QImage::Format_RGB888);
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
    }

    void randomPictures() {
        QFETCH(int, format);
        // The fixed seed gives each format row the same 20 pictures, so a failure can be repeated.
        QRandomGenerator random(1234);
        for (int round = 0; round < 20; ++round) {
            QImage image(1 + random.bounded(40), 1 + random.bounded(30), QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    // Half the pixels are black on average and a quarter are one step of blue away
                    // from it, which gives many short runs and holes.
                    const int pick = random.bounded(4);
                    image.setPixel(x, y, pick < 2 ? qRgb(0, 0, 0) : pick == 2 ? qRgb(0, 0, 1) : random.generate());
                }
            }
            // The conversion keeps the colours, so the expected values can be taken from the
            // unconverted image.
            const QImage converted = image.convertToFormat(QImage::Format(format));
            const QRegion inside = pixelUnion(image);
            QVERIFY(sameArea(windowRegionFromBitmap(converted), inside));
            // The painted picture: transparent exactly outside the region, the picture's colour inside.
            const QImage painted = windowPictureFromBitmap(converted);
            QCOMPARE(painted.size(), image.size());
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    // Outside, the whole value must be 0, colour as well as alpha.
                    const QRgb expected = inside.contains(QPoint(x, y)) ? image.pixel(x, y) | 0xFF000000u : 0u;
                    QCOMPARE(painted.pixel(x, y), expected);
                }
            }
        }
    }

    // A window-sized picture with rounded corners: the corners are cut, the rest is in.
    void windowSizedPicture() {
        QImage image(1024, 768, QImage::Format_RGB32);
        image.fill(qRgb(0, 0, 1));
        for (int y = 0; y < 10; ++y) {
            // Row 0 loses columns 0 to 9 and row 9 only column 0. The second setPixel mirrors this
            // at the bottom right. The other two corners stay, so the bounding rectangle is still
            // the full picture.
            for (int x = 0; x < 10 - y; ++x) {
                image.setPixel(x, y, qRgb(0, 0, 0));
                image.setPixel(1023 - x, 767 - y, qRgb(0, 0, 0));
            }
        }
        const QRegion region = windowRegionFromBitmap(image);
        QCOMPARE(region.boundingRect(), QRect(0, 0, 1024, 768));
        QVERIFY(!region.contains(QPoint(0, 0)));
        QVERIFY(!region.contains(QPoint(9, 0)));
        QVERIFY(region.contains(QPoint(10, 0)));
        QVERIFY(!region.contains(QPoint(1023, 767)));
        QVERIFY(region.contains(QPoint(512, 384)));
        QVERIFY(sameArea(region, pixelUnion(image)));
    }

    void nullPictureGivesEmptyRegion() {
        QVERIFY(windowRegionFromBitmap(QImage()).isEmpty());
        QVERIFY(windowPictureFromBitmap(QImage()).isNull());
    }

    // A picture file with alpha of its own: what is inside stays opaque, the black outside goes
    // transparent whatever alpha it had.
    void pictureAlphaIsTheShapes() {
        QImage image(3, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgba(0, 0, 0, 255));
        image.setPixel(1, 0, qRgba(200, 10, 10, 128));
        image.setPixel(2, 0, qRgba(0, 0, 0, 40));
        const QImage painted = windowPictureFromBitmap(image);
        QCOMPARE(painted.pixel(0, 0), 0u);
        // Alpha rises from 128 to 255 while 200, 10, 10 stay as they were, not scaled by the old
        // alpha.
        QCOMPARE(painted.pixel(1, 0), qRgba(200, 10, 10, 255));
        QCOMPARE(painted.pixel(2, 0), 0u);
    }
};

// Without a GUI application the tested functions can use QImage and QRegion but not QPixmap.
QTEST_GUILESS_MAIN(TestWindowRegion)
#include "TestWindowRegion.moc"
