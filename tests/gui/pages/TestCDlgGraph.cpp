/*
 * Runs the chart page as a widget, with real mouse events and button clicks, on a decoded trip
 * that is loaded once and shared by the tests. It checks the bitmap the page writes for the report
 * byte by byte, and what hovering, dragging and zooming do to the page's view. The page's screen
 * content is compared with a fresh drawChart of the same state, so the painter serves as the
 * reference. Tests that use the mouse first show the page and wait until it is exposed, and they
 * poll for hover changes because those arrive through the event loop.
 */
#include "analysis/TripFixture.h"
#include "gui/chart/ChartBitmap.h"
#include "gui/chart/ChartPainter.h"
#include "gui/pages/chart/CDlgGraph.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtEndian>
#include <QtTest>

namespace {

// Reads a little-endian field of the bitmap header on a host of either byte order. There is no
// bounds check, so the caller has to compare the file's size first.
std::uint32_t u32At(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

std::uint16_t u16At(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

} // namespace

// m_trip is filled in initTestCase, which Qt Test runs before the other slots, and is only read
// afterwards. A test that needs another log builds its own samples and leaves this one alone.
class TestCDlgGraph : public QObject {
    Q_OBJECT

    std::unique_ptr<DecodedTrip> m_trip;

    void feed(CDlgGraph& page) {
        page.ResetChartView(m_trip->log.samples, m_trip->log.parameters, m_trip->summary, m_trip->lowerLimit,
                            m_trip->upperLimit);
    }

private slots:
    void initTestCase() {
        TestSupport::setTimeZone("Europe/Berlin");
        m_trip = decodedTrip();
        // The zoom and drag tests need a log long enough to be cut down to a part of itself.
        QVERIFY(m_trip->log.samples.size() > 100);
    }

    void bitmapFileHoldsTheReportImageBottomUp() {
        CDlgGraph page;
        // The buffer is allocated at four bytes per pixel and filled with 0xFF before a log is
        // loaded. The image uses three bytes per pixel, so a tail of it stays unused.
        QCOMPARE(page.chartPixels().size(), std::size_t(840 * 480 * 4));
        QVERIFY(std::all_of(page.chartPixels().begin(), page.chartPixels().end(), [](auto b) { return b == 0xFF; }));
        feed(page);
        // A file left by an earlier run would make the check after RenderChartImage(false) fail
        // and could hide that the call with true wrote nothing.
        QFile::remove(page.chartImagePath());
        page.RenderChartImage(false);
        QVERIFY(!QFile::exists(page.chartImagePath()));

        page.RenderChartImage(true);
        QFile file(page.chartImagePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bmp = file.readAll();
        // 840 pixels of 3 bytes make rows of 2520 bytes, already a multiple of 4 as the format
        // demands, so there is no padding. 480 rows are 1209600 bytes, and the 54 bytes of headers
        // make 1209654.
        QCOMPARE(bmp.size(), 1209654);
        QCOMPARE(bmp.left(2), QByteArray("BM"));
        QCOMPARE(u32At(bmp, 2), 1209654u);
        QCOMPARE(u32At(bmp, 6), 0u);
        QCOMPARE(u32At(bmp, 10), 54u);
        QCOMPARE(u32At(bmp, 14), 40u);
        QCOMPARE(u32At(bmp, 18), 840u);
        // A positive height means that the rows are stored from the bottom up, which the row
        // comparison below depends on.
        QCOMPARE(u32At(bmp, 22), 480u);
        QCOMPARE(u16At(bmp, 26), std::uint16_t(1));
        QCOMPARE(u16At(bmp, 28), std::uint16_t(24));
        // Six four-byte fields from offset 30 to 53, from the compression to the colour counts;
        // zero compression means plain uncompressed pixels.
        for (int offset = 30; offset < 54; offset += 4)
            QCOMPARE(u32At(bmp, offset), 0u);

        // chartPixels holds the same rows top-down; the border the copy leaves is black.
        const std::vector<std::uint8_t>& pixels = page.chartPixels();
        for (int row = 0; row < 480; ++row) {
            // Row 0 of the buffer is the last row in the file, at 54 + 479 * 2520, and row 479
            // comes directly after the headers.
            const char* fileRow = bmp.constData() + 54 + (479 - row) * 2520;
            QVERIFY2(std::memcmp(fileRow, pixels.data() + row * 2520, 2520) == 0, qPrintable(QString::number(row)));
        }
        const auto pixel = [&](int x, int y) {
            // The bytes of a pixel are stored as blue, green, red, so they are swapped when the
            // colour is put together.
            const std::uint8_t* p = pixels.data() + y * 2520 + x * 3;
            return qRgb(p[2], p[1], p[0]);
        };
        QCOMPARE(pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(pixel(839, 240), qRgb(0, 0, 0));
        QCOMPARE(pixel(420, 479), qRgb(0, 0, 0));
        QCOMPARE(pixel(1, 1), qRgb(255, 255, 255));
        // The drawing is copied one pixel in from the left and top, which moves the frame's column
        // 35 to 36 and makes (1, 1) its first white pixel.
        QCOMPARE(pixel(36, 200), qRgb(0, 0, 0)); // the plot frame at (35, 20) of the drawing
        // Rendering must not touch the bytes behind the image; they keep the 0xFF from
        // construction.
        QVERIFY(std::all_of(pixels.begin() + kChartPixelsUsed, pixels.end(), [](auto b) { return b == 0xFF; }));
    }

    void hoverFollowsTheMouseOverThePlot() {
        CDlgGraph page;
        feed(page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const PlotRect plot = page.plotRect();
        QTest::mouseMove(&page, QPoint(400, 300));
        QTRY_VERIFY(page.hoverActive());
        // Left and top belong to the plot, right and bottom do not. The moves alternate between
        // inside and outside, so each wait needs a real change of state and cannot pass on the
        // previous one.
        QTest::mouseMove(&page, QPoint(plot.right, 300)); // the right edge is outside
        QTRY_VERIFY(!page.hoverActive());
        QTest::mouseMove(&page, QPoint(plot.left, plot.top));
        QTRY_VERIFY(page.hoverActive());
        QTest::mouseMove(&page, QPoint(400, plot.bottom));
        QTRY_VERIFY(!page.hoverActive());
    }

    void dragAppliesOnReleaseOnThePage() {
        CDlgGraph page;
        feed(page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.lateralMagnification();
        page.lateralMagnification();
        // A copy, because the page's own view changes with the drag and the original range is
        // needed for the comparison.
        const ChartView zoomed = page.chartView();
        // With the whole log in view the range would start at 0; the zoom leaves readings on the
        // left that are out of view.
        QVERIFY(zoomed.firstIndex > 0);
        const unsigned int span = zoomed.span();

        QTest::mouseMove(&page, QPoint(500, 300));
        QTRY_VERIFY(page.hoverActive());
        QTest::mousePress(&page, Qt::LeftButton, {}, QPoint(500, 300));
        QVERIFY(page.dragging());
        QVERIFY(!page.hoverActive());
        // A release outside the page does not end the drag.
        QTest::mouseRelease(&page, Qt::LeftButton, {}, QPoint(-40, 300));
        QVERIFY(page.dragging());
        // The view must not move while the drag is still open.
        QCOMPARE(page.chartView().firstIndex, zoomed.firstIndex);
        // The next release on the page does, measured from the press.
        QTest::mousePress(&page, Qt::LeftButton, {}, QPoint(20, 20)); // outside the plot: no new start
        QTest::mouseRelease(&page, Qt::LeftButton, {}, QPoint(300, 300));
        QVERIFY(!page.dragging());
        // The drag runs from x 500 to 300, so the range moves 200 pixels' worth of readings to the
        // right, with span readings over the plot's 773 pixels. A span of 1000 would give 200 *
        // 1000 / 773 = 258, rounded down. Had the press at (20, 20) become the start, the distance
        // would be 280 in the other direction.
        const int expected = zoomed.firstIndex + static_cast<int>(200 * static_cast<long long>(span) / 773);
        QCOMPARE(page.chartView().firstIndex, expected);
        QCOMPARE(page.chartView().span(), span);
    }

    void buttonsRunTheirCommands() {
        CDlgGraph page;
        feed(page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const struct {
            const char* name;
            const char* tooltip;
            QPoint position;
            bool visible;
        } buttons[] = {{"lateralReduction", "Lateral Reduction", {270, 645}, true},
                       {"lateralMagnification", "Lateral Magnification", {350, 645}, true},
                       {"overallMagnification", "Overall Magnification", {430, 645}, true},
                       {"overallReduction", "Overall Reduction", {510, 645}, true},
                       {"leftShift", "Left Shift", {270, 645}, false},
                       {"rightShift", "Right Shift", {350, 645}, false},
                       {"restore", "Restore", {590, 645}, true}};
        // The two shift buttons have the same places as the lateral reduction and magnification
        // buttons, so only one of each pair may be visible. The object names are what findChild
        // looks for, so they have to stay as they are here.
        for (const auto& b : buttons) {
            auto* button = page.findChild<QAbstractButton*>(QLatin1String(b.name));
            QVERIFY2(button != nullptr, b.name);
            QCOMPARE(button->toolTip(), QLatin1String(b.tooltip));
            QCOMPARE(button->geometry(), QRect(b.position, QSize(51, 51)));
            QCOMPARE(button->isVisible(), b.visible);
        }

        const std::size_t count = m_trip->log.samples.size();
        QTest::mouseClick(page.findChild<QAbstractButton*>(QStringLiteral("overallMagnification")), Qt::LeftButton);
        QVERIFY(page.chartView().span() < count);
        QVERIFY(page.chartView().axisTop - page.chartView().axisBottom <
                static_cast<int>(m_trip->summary.highestTemperature) - m_trip->lowerLimit);
        QTest::mouseClick(page.findChild<QAbstractButton*>(QStringLiteral("restore")), Qt::LeftButton);
        QCOMPARE(page.chartView().firstIndex, 0);
        // endIndex is one past the last reading shown, so the whole log is 0 to count.
        QCOMPARE(page.chartView().endIndex, static_cast<unsigned int>(count));
    }

    // The page keeps its drawing of the chart and draws only the marker, its readout and the limit lines
    // on a mouse move: what it shows is always one whole drawing of the chart in its current state, after
    // moves, zooms, drags and a new log alike.
    void screenShowsTheChartAsOneDrawing() {
        CDlgGraph page;
        feed(page);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const PlotRect plot = page.plotRect();
        // A local copy, since the scene in check points at this vector and the last part of the
        // test replaces its content with another log.
        std::vector<TemperatureSample> samples = m_trip->log.samples;
        double lower = m_trip->lowerLimit;
        double upper = m_trip->upperLimit;
        QPoint mouse;
        const auto move = [&](const QPoint& at) {
            mouse = at;
            QTest::mouseMove(&page, at);
        };
        // Rebuilds the scene from the page's view and hover state at the moment of the call, and
        // from samples, lower, upper and mouse as captured by reference. These have to be updated
        // before the check. A failed QVERIFY2 returns only from the lambda, so the following steps
        // still run.
        const auto check = [&](const char* step) {
            ChartScene scene;
            scene.view = &page.chartView();
            scene.samples = &samples;
            scene.parameters = m_trip->log.parameters;
            scene.lowerLimit = lower;
            scene.upperLimit = upper;
            scene.hoverActive = page.hoverActive();
            scene.hoverX = mouse.x() - plot.left;
            scene.hoverY = mouse.y() - plot.top;
            // Moves from the plot's corner to the corner of the drawing around it, so that the
            // grabbed area has the size and position of drawChart's image.
            const QRect area(plot.left - kChartImageLeft, plot.top - kChartImageTop, plot.width() + 65,
                             plot.height() + 50);
            // Brought to RGB32 so that the comparison is about pixels and not about the format of
            // the grabbed picture.
            const QImage shown = page.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
            QVERIFY2(shown == drawChart(scene, ChartTarget::Screen), step);
        };
        check("no hover");
        // One column further on, the old marker has to vanish right beside the new one. The points
        // near the right and bottom edges make the readout flip, and the last is the plot's first
        // pixel.
        for (const QPoint& at : {QPoint(400, 300), QPoint(401, 300), QPoint(plot.right - 10, 300),
                                 QPoint(400, plot.bottom - 10), QPoint(plot.left, plot.top)}) {
            move(at);
            QTRY_VERIFY(page.hoverActive());
            check("hover");
        }
        page.overallMagnification();
        check("zoomed");
        move(QPoint(500, 300));
        QTRY_VERIFY(page.hoverActive());
        QTest::mousePress(&page, Qt::LeftButton, {}, QPoint(500, 300));
        QTest::mouseRelease(&page, Qt::LeftButton, {}, QPoint(300, 350));
        check("dragged");
        move(QPoint(20, 20));
        QTRY_VERIFY(!page.hoverActive());
        check("mouse off the plot");

        // A new log with other limits: nothing of the previous drawing stays.
        samples = samplesOf({1.0, 9.0, 4.0, 12.0, -2.0, 5.0}, 0.0, 10.0);
        lower = 0.0;
        upper = 10.0;
        LogData log;
        log.samples = samples;
        page.ResetChartView(samples, m_trip->log.parameters, ComputeLogSummary(log), lower, upper);
        check("new log");
        move(QPoint(450, 250));
        QTRY_VERIFY(page.hoverActive());
        check("hover on the new log");
    }

    void summaryTextsGoIntoTheirControls() {
        CDlgGraph page;
        auto* check = page.findChild<QLabel*>(QStringLiteral("checkResult"));
        QVERIFY(check != nullptr);
        QCOMPARE(check->text(), QStringLiteral(u"Check Result\uFF1A"));
        // The escape takes exactly four hex digits, so the text is a full-width colon followed by
        // FAIL. The other two texts use \r\n, which the edit fields give back as \n.
        page.SetSummaryTexts(QStringLiteral(u"Check Result\uFF1AFAIL"), QStringLiteral("a\tb\r\nc\r\n"),
                             QStringLiteral("d\r\ne\r\n"));
        QCOMPARE(check->text(), QStringLiteral(u"Check Result\uFF1AFAIL"));
        QVERIFY(check->isHidden());
        QCOMPARE(page.findChild<QPlainTextEdit*>(QStringLiteral("deviceInformation"))->toPlainText(),
                 QStringLiteral("a\tb\nc\n"));
        QCOMPARE(page.findChild<QPlainTextEdit*>(QStringLiteral("loggingSummary"))->toPlainText(),
                 QStringLiteral("d\ne\n"));
    }
};

QTEST_MAIN(TestCDlgGraph)
#include "TestCDlgGraph.moc"
