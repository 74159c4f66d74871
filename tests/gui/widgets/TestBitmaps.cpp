#include "gui/widgets/Bitmaps.h"

#include <QImage>
#include <QtTest>

#include <future>

namespace {

bool isBlack(QRgb pixel) {
    return qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0;
}

// The maximal runs of non-black pixels in one row, as [first, last] pairs: the window's shape there.
QList<QPair<int, int>> windowRuns(const QImage& image, int y) {
    QList<QPair<int, int>> runs;
    int x = 0;
    while (x < image.width()) {
        while (x < image.width() && isBlack(image.pixel(x, y)))
            ++x;
        if (x == image.width())
            break;
        const int first = x;
        while (x < image.width() && !isBlack(image.pixel(x, y)))
            ++x;
        runs.append({first, x - 1});
    }
    return runs;
}

} // namespace

class TestBitmaps : public QObject {
    Q_OBJECT

private slots:
    void loadsAtItsSize_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QSize>("size");
        QTest::newRow("128 program icon") << Bitmap::kProgramIcon << QSize(256, 256);
        QTest::newRow("129 main window") << 129 << QSize(1024, 768);
        const int pageButtons[] = {130, 131, 132, 133, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153};
        for (int id : pageButtons)
            QTest::addRow("%d page button", id) << id << QSize(86, 86);
        const int captionButtons[] = {154, 155, 156, 175, 176};
        for (int id : captionButtons)
            QTest::addRow("%d close or minimise", id) << id << QSize(38, 38);
        QTest::newRow("158 system information page") << 158 << QSize(860, 700);
        QTest::newRow("159 chart page") << 159 << QSize(860, 700);
        QTest::newRow("172 parameter page") << 172 << QSize(884, 768);
        QTest::newRow("history page") << Bitmap::kHistoryBackgroundBitmap << QSize(860, 700);
        const int chartButtons[] = {160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 173, 174};
        for (int id : chartButtons)
            QTest::addRow("%d chart button", id) << id << QSize(51, 51);
        QTest::newRow("177 help") << 177 << QSize(96, 53);
        QTest::newRow("178 reset") << 178 << QSize(96, 53);
    }

    void loadsAtItsSize() {
        QFETCH(int, id);
        QFETCH(QSize, size);
        const QPixmap pixmap = loadBitmap(id);
        QVERIFY2(!pixmap.isNull(), qPrintable(QStringLiteral("bitmap %1 is missing").arg(id)));
        QCOMPARE(pixmap.size(), size);
    }

    void unknownNumberGivesNullPixmap_data() {
        QTest::addColumn<int>("id");
        QTest::newRow("between the numbers") << 140;
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -129;
    }

    void unknownNumberGivesNullPixmap() {
        QFETCH(int, id);
        QVERIFY(loadBitmap(id).isNull());
    }

    // Pictures decoded ahead on another thread are the pictures: the same pixels as decoded on the spot,
    // also when taken as an image on a thread of their own, a number without a picture still null.
    void decodedAheadIsTheSamePicture() {
        QImage expected[2];
        int i = 0;
        for (int id : {158, 177}) {
            QImage image;
            QVERIFY(image.load(QStringLiteral(":/bitmap/%1").arg(id), "PNG"));
            expected[i++] = image.convertToFormat(QImage::Format_RGB32);
        }
        decodeBitmapsAhead({158, 141, 177});
        const QImage taken = std::async(std::launch::async, [] { return loadBitmapImage(158); }).get();
        QCOMPARE(taken.convertToFormat(QImage::Format_RGB32), expected[0]);
        QCOMPARE(loadBitmap(158).toImage().convertToFormat(QImage::Format_RGB32), expected[0]); // not kept: again
        QVERIFY(loadBitmap(141).isNull());
        QCOMPARE(loadBitmap(177).toImage().convertToFormat(QImage::Format_RGB32), expected[1]);
        QCOMPARE(loadBitmap(177).toImage().convertToFormat(QImage::Format_RGB32), expected[1]); // again
    }

    // The window's shape is the non-black part of 129: a rounded rectangle without holes, full width
    // between the rounded corners, so the left column, the page area and the top strip are all inside.
    void mainWindowIsBlackExactlyOutsideRoundedOutline() {
        const QImage image = loadBitmap(129).toImage();
        QCOMPARE(image.size(), QSize(1024, 768));
        QVERIFY(isBlack(image.pixel(0, 0)));
        QVERIFY(isBlack(image.pixel(1023, 0)));
        QVERIFY(isBlack(image.pixel(0, 767)));
        QVERIFY(isBlack(image.pixel(1023, 767)));
        QVERIFY(!isBlack(image.pixel(512, 384)));
        QVERIFY(!isBlack(image.pixel(0, 384)));
        QVERIFY(!isBlack(image.pixel(512, 0)));

        const int cornerRows = 20; // the rounded corners end within this many rows of the edges
        int previousWidth = 0;
        for (int y = 0; y < image.height(); ++y) {
            const QList<QPair<int, int>> runs = windowRuns(image, y);
            QVERIFY2(runs.size() == 1, qPrintable(QStringLiteral("row %1 has %2 runs").arg(y).arg(runs.size())));
            const int first = runs.first().first;
            const int last = runs.first().second;
            QVERIFY2(first == image.width() - 1 - last, qPrintable(QStringLiteral("row %1 is lopsided").arg(y)));
            const int width = last - first + 1;
            if (y >= cornerRows && y < image.height() - cornerRows)
                QVERIFY2(first == 0 && last == image.width() - 1,
                         qPrintable(QStringLiteral("row %1 does not span the window").arg(y)));
            else if (y < image.height() / 2)
                QVERIFY2(width >= previousWidth, qPrintable(QStringLiteral("row %1 narrows at the top").arg(y)));
            else
                QVERIFY2(width <= previousWidth, qPrintable(QStringLiteral("row %1 widens at the bottom").arg(y)));
            previousWidth = width;
        }
        // The button column stands inside the window.
        for (int y = 20; y <= 746; ++y)
            for (int x = 28; x <= 116; ++x)
                QVERIFY2(!isBlack(image.pixel(x, y)), qPrintable(QStringLiteral("(%1, %2) is black").arg(x).arg(y)));
    }

    // The program icon in the window and in each size of the icon theme that the desktop menu takes:
    // square at its nominal size, clear in the corners, an opaque tile in the middle, and the theme's
    // largest picture the same as the window's.
    void programIconInEverySize_data() {
        QTest::addColumn<int>("size");
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::addRow("%d", size) << size;
    }

    void programIconInEverySize() {
        QFETCH(int, size);
        const QString path = QStringLiteral(OLVIX_ICON_DIR "/olvix-%1.png").arg(size);
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());
        for (const QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
            QCOMPARE(qAlpha(image.pixel(corner)), 0);
        QCOMPARE(qAlpha(image.pixel(size / 4, size / 2)), 255);
        if (size == 256)
            QCOMPARE(image.convertToFormat(QImage::Format_ARGB32),
                     loadBitmap(Bitmap::kProgramIcon).toImage().convertToFormat(QImage::Format_ARGB32));
    }
};

QTEST_MAIN(TestBitmaps)
#include "TestBitmaps.moc"
