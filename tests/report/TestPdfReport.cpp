// The PDF report read back with poppler's tools: page count, the texts of the first page with their
// values as the characters drawn, their places, values within their rooms, the embedded font, red alarm
// rows, characters the font lacks, the download's fingerprint and attachments, and the failures that
// must not look like success.

#include "ReportFixture.h"
#include "TestSupport.h"
#include "analysis/ReadingsCsv.h"
#include "gui/chart/ChartRecorder.h"
#include "gui/pages/chart/CDlgGraph.h"
#include "report/ChartDrawing.h"
#include "report/PdfReport.h"
#include "report/ToUnicodeMap.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int pageCount(const QString& pdf) {
    const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {pdf}));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

struct Word {
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// The words of one page with their boxes (top-left origin, points).
QList<Word> words(const QString& pdf, int page) {
    const QString html = QString::fromUtf8(
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                              QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")}));
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> list;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        QString text = m.captured(5);
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        list.append({text, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                     m.captured(4).toDouble()});
    }
    return list;
}

// The strings that the page contents show (the "<hex> Tj" operands of every Flate stream). The font's
// character codes are the characters' own 16-bit codes: read as UTF-16BE.
QStringList shownStrings(const QString& pdf) {
    QFile file(pdf);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    static const QRegularExpression shown(QStringLiteral("<([0-9A-Fa-f]*)>\\s*Tj"));
    QStringList strings;
    for (qsizetype at = data.indexOf("\nstream"); at >= 0; at = data.indexOf("\nstream", at)) {
        at += 7;
        at += data.mid(at, 2) == "\r\n" ? 2 : 1; // the line end after the keyword
        const qsizetype end = data.indexOf("endstream", at);
        if (end < 0)
            break;
        // qUncompress wants the zlib data behind a 4-byte size hint; it grows the buffer as needed.
        QByteArray packed(4, '\0');
        packed[2] = 0x10;
        packed.append(data.mid(at, end - at));
        const QString content = QString::fromLatin1(qUncompress(packed));
        if (!content.contains(QLatin1String("BT\n")))
            continue; // not a page's contents (the chart picture)
        for (auto it = shown.globalMatch(content); it.hasNext();) {
            const QByteArray codes = QByteArray::fromHex(it.next().captured(1).toLatin1());
            QString text;
            for (qsizetype i = 0; i + 1 < codes.size(); i += 2)
                text.append(QChar(static_cast<char16_t>((std::uint8_t(codes[i]) << 8) | std::uint8_t(codes[i + 1]))));
            strings.append(text);
        }
        at = end + 9;
    }
    return strings;
}

// The page rendered at 72 dpi, so one pixel is one point (rows from the top of the page); at `scale`
// times that, one point is `scale` pixels.
QImage renderedPage(const QString& pdf, int page, const QString& prefix, int scale = 1) {
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QString::number(72 * scale), QStringLiteral("-f"), QString::number(page),
             QStringLiteral("-l"), QString::number(page), QStringLiteral("-png"), pdf, prefix});
    QImage image(prefix + QStringLiteral("-%1.png").arg(page));
    if (image.isNull())
        image.load(prefix + QStringLiteral("-%1.png").arg(page, 2, 10, QLatin1Char('0')));
    return image;
}

// A download's bytes that are not all alike, so that a wrong or shifted attachment shows.
void fillImage(LoggerImage& image) {
    for (int i = 0; i < kImageSize; ++i)
        image.bytes[std::size_t(i)] = std::uint8_t((i * 7 + i / 256) % 251);
}

QString sha256Of(const LoggerImage& image) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(image.data()), kImageSize),
                                 QCryptographicHash::Sha256)
            .toHex());
}

// "Name:   value" of pdfinfo.
QString infoField(const QString& pdf, const QString& name) {
    const QString info = QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {pdf}));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^%1:[ \\t]*(.*)$").arg(name), QRegularExpression::MultilineOption)
            .match(info);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

class TestPdfReport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const ReportFixture& f, const QString& name) {
        const QString path = m_dir.filePath(name);
        QString error;
        return WritePdfReport(path, f.input(), f.chartPixels, &error) ? path : QString();
    }

private slots:
    void initTestCase() {
        TestSupport::setTimeZone("UTC");
        QVERIFY(m_dir.isValid());
    }

    // A full report (Chinese and Latin texts, every product, alarm rows, several readings pages) is read
    // by poppler's tools without a single warning, and its text maps back to the characters drawn.
    void popplerReadsItWithoutWarnings() {
        const auto f = reportFixture(300, 10, {5, 6}, {40});
        const QString path = write(*f, QStringLiteral("poppler.pdf"));
        QVERIFY(!path.isEmpty());
        const QList<QStringList> runs = {{QStringLiteral("pdftotext"), path, QStringLiteral("-")},
                                         {QStringLiteral("pdffonts"), path},
                                         {QStringLiteral("pdfinfo"), path}};
        for (const QStringList& run : runs) {
            QProcess tool;
            tool.start(run.first(), run.mid(1));
            QVERIFY2(tool.waitForFinished(60000), qPrintable(run.first()));
            QCOMPARE(tool.exitCode(), 0);
            const QByteArray warnings = tool.readAllStandardError();
            QVERIFY2(warnings.isEmpty(), qPrintable(run.first() + QStringLiteral(": ") + QString::fromUtf8(warnings)));
        }
        const QString text = plainText(path);
        QVERIFY2(text.contains(QStringLiteral(u"\u80F0\u5C9B\u7D20")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral(u"Upper Limit Alarm: 8.0\u2103")), qPrintable(text));
    }

    // The same input gives the same document, byte for byte, whenever it is made: nothing in it comes
    // from the clock.
    void sameInputSameDocument() {
        const auto f = reportFixture(60, 2, {4});
        const QString first = write(*f, QStringLiteral("same-1.pdf"));
        const QDateTime before = QDateTime::currentDateTimeUtc();
        QTRY_VERIFY(QDateTime::currentDateTimeUtc().toSecsSinceEpoch() > before.toSecsSinceEpoch()); // a new second
        const QString second = write(*f, QStringLiteral("same-2.pdf"));
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QFile a(first);
        QFile b(second);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray bytes = a.readAll();
        QVERIFY(bytes.size() > 1000);
        QVERIFY(bytes == b.readAll());
    }

    // The character map for readers: every character mapped to itself, in runs within one first byte, at
    // most 100 runs to a block, never a CID range.
    void characterMapHasRunsInBlocks_data() {
        QTest::addColumn<QString>("characters");
        QTest::addColumn<QList<int>>("blocks");
        QTest::newRow("ASCII") << QString::fromLatin1(
                                      " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                      "abcdefghijklmnopqrstuvwxyz{|}~")
                               << QList<int>{1};
        QTest::newRow("run across a first byte") << QStringLiteral(u"\u00FE\u00FF\u0100\u0101") << QList<int>{2};
        QString scattered;
        for (int i = 0; i < 250; ++i)
            scattered += QChar(0x4E00 + 2 * i);
        QTest::newRow("250 runs") << scattered << QList<int>{100, 100, 50};
        QTest::newRow("repeats and disorder") << QStringLiteral(u"\u2103b\uFF1Aab\u2103") << QList<int>{3};
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("A") << QList<int>{1};
        QTest::newRow("nothing") << QString() << QList<int>{};
    }

    void characterMapHasRunsInBlocks() {
        QFETCH(QString, characters);
        QFETCH(QList<int>, blocks);
        std::vector<char16_t> input;
        for (const QChar c : characters)
            input.push_back(c.unicode());
        const QString map = QString::fromLatin1(toUnicodeMap(input));
        QVERIFY(!map.contains(QLatin1String("cidrange")));
        QVERIFY(map.contains(QLatin1String("1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange")));
        QList<int> sizes;
        for (auto it =
                 QRegularExpression(QStringLiteral("(\\d+) beginbfrange\n((?:[^e].*\n)*)endbfrange")).globalMatch(map);
             it.hasNext();) {
            const auto block = it.next();
            sizes.append(block.captured(1).toInt());
            QCOMPARE(block.captured(2).count(QLatin1Char('\n')), sizes.last());
        }
        std::set<char16_t> mapped;
        static const QRegularExpression range(QStringLiteral("<([0-9A-F]{4})> <([0-9A-F]{4})> <([0-9A-F]{4})>"));
        for (auto it = range.globalMatch(map); it.hasNext();) {
            const auto m = it.next();
            const int first = m.captured(1).toInt(nullptr, 16);
            const int last = m.captured(2).toInt(nullptr, 16);
            QCOMPARE(m.captured(3).toInt(nullptr, 16), first); // each code is its own character
            QCOMPARE(first >> 8, last >> 8);
            QVERIFY(first <= last);
            for (int c = first; c <= last; ++c)
                QVERIFY2(mapped.insert(static_cast<char16_t>(c)).second, "a code mapped twice");
        }
        std::set<char16_t> expected;
        for (char16_t c : input) {
            if (c < 0xD800 || c > 0xDFFF)
                expected.insert(c);
        }
        QCOMPARE(mapped, expected);
        QCOMPARE(sizes, blocks);
    }

    void pagesForReadings_data() {
        QTest::addColumn<int>("readings");
        QTest::addColumn<int>("pages");
        QTest::newRow("1") << 1 << 2;
        QTest::newRow("54") << 54 << 2;
        QTest::newRow("55") << 55 << 3;
        QTest::newRow("8772") << 8772 << 164;
    }

    void pagesForReadings() {
        QFETCH(int, readings);
        QFETCH(int, pages);
        const auto f = reportFixture(readings);
        const QString pdf = write(*f, QStringLiteral("pages.pdf"));
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(pageCount(pdf), pages);
        // The last reading is on the last page.
        const QString last = plainText(pdf, pages, pages);
        QVERIFY2(last.contains(QRegularExpression(QStringLiteral("(^|\\s)%1 \\d{4}-").arg(readings))),
                 qPrintable(last));
    }

    void firstPageTexts() {
        const auto f = reportFixture(55, 3, {2});
        const QString pdf = write(*f, QStringLiteral("texts.pdf"));
        QVERIFY(!pdf.isEmpty());
        const QString text = plainText(pdf);
        const QStringList expected = {
            QStringLiteral(u"Temperature information"),
            QStringLiteral(u"Report Date:2024-07-02 10:00:00"),
            QStringLiteral(u"Receiving Company: St. Marien Klinik"),
            QStringLiteral(u"Delivery Company: Northwind Pharma"),
            QStringLiteral(u"Transport Company: Kessler Logistics"),
            QStringLiteral(u"Date Of Delivery: 2024-06-30"),
            QStringLiteral(u"Transport Number: 00123"),
            QStringLiteral(u"Device Information:"),
            QStringLiteral(u"Device S/N: 00123456"),
            QStringLiteral(u"Shutdown Mode\uFF1A Manual Button"),
            QStringLiteral(u"Upper Limit Alarm: 8.0\u2103"),
            QStringLiteral(u"Start Delay: 30min"),
            QStringLiteral(u"Log Interval: 5min"),
            QStringLiteral(u"Lower Limit Alarm: 2.0\u2103"),
            QStringLiteral(u"Alarm Delay: 10min"),
            QStringLiteral(u"Log Cycle: 30day"),
            QStringLiteral(u"Logging Summary:"),
            QStringLiteral(u"Highest Temperature: 9.0\u2103"),
            QStringLiteral(u"Lowest Temperature: 5.0\u2103"),
            QStringLiteral(u"Data Points: 55"),
            QStringLiteral(u"Start Time: 2024-07-01 08:00:00"),
            QStringLiteral(u"Stop Time: 2024-07-01 12:35:00"),
            QStringLiteral(u"Batch Number validity"),
            QStringLiteral(u"00120 胰岛素 10 ml B-0 2028-01-01 box 10 0077"),
            QStringLiteral(u"Data Chart"),
        };
        for (const QString& line : expected)
            QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + text));
        // Copied or searched, the page gives the characters drawn: ASCII as ASCII. The only full-width
        // form on it is the colon that "Shutdown Mode" is written with.
        static const QRegularExpression fullwidth(QStringLiteral("[\\x{FF01}-\\x{FF5E}]"));
        QCOMPARE(text.count(fullwidth), 1);
        QVERIFY(text.contains(QStringLiteral(u"Shutdown Mode\uFF1A")));
        const QString readings = plainText(pdf, 2, 2);
        QVERIFY2(readings.contains(QStringLiteral(u"Number Time Temperature\u2103")), qPrintable(readings));
        QVERIFY2(readings.contains(QStringLiteral(u" 3 2024-07-01 08:10:00 9.0")), qPrintable(readings));
    }

    void textsAtTheirPlaces() {
        const auto f = reportFixture(60);
        const QString pdf = write(*f, QStringLiteral("places.pdf"));
        QVERIFY(!pdf.isEmpty());
        const double height = 841.89;
        // First word of a line, its start x and baseline y (from the bottom of the page).
        struct Place {
            int page;
            QString word;
            double x, y;
        };
        // Words after blanks stand where the whole text puts them: the font's metrics give a space half
        // the size and a tab the full size, so "St." follows "Receiving Company:" and two tabs at
        // 50 + 18 x 5 + 2 x 10, and the readings heading's " Number" starts one space (6) after x = 40.
        const QList<Place> places = {
            {1, QStringLiteral("Receiving"), 50, 756}, {1, QStringLiteral(u"Company:"), 100, 756},
            {1, QStringLiteral("St."), 160, 756},      {1, QStringLiteral("Marien"), 180, 756},
            {1, QStringLiteral("Device"), 50, 681},    {1, QStringLiteral("Upper"), 50, 646},
            {1, QStringLiteral("Start"), 200, 646},    {1, QStringLiteral("Highest"), 50, 586},
            {1, QStringLiteral("Quantity"), 460, 541}, {1, QStringLiteral("Data"), 50, 400},
            {1, QStringLiteral("Chart"), 120, 400},    {2, QStringLiteral("Number"), 46, 821},
            {2, QStringLiteral("Time"), 172, 821},     {2, QStringLiteral(u"Temperature\u2103"), 382, 821},
            {2, QStringLiteral("1"), 58, 806},         {2, QStringLiteral("2024-07-01"), 160, 806},
            {3, QStringLiteral("Number"), 46, 821},
        };
        for (const Place& place : places) {
            bool found = false;
            for (const Word& w : words(pdf, place.page)) {
                // The box reaches below the baseline by the font's descent, 0.3 of the size.
                if (w.text != place.word || std::abs(w.yMax - (height - place.y)) > 9)
                    continue;
                found = std::abs(w.xMin - place.x) < 0.5;
                if (found)
                    break;
            }
            QVERIFY2(found, qPrintable(QStringLiteral("%1 at %2, %3").arg(place.word).arg(place.x).arg(place.y)));
        }
        // The title is centred.
        const QList<Word> first = words(pdf, 1);
        double left = -1, right = -1;
        for (const Word& w : first) {
            if (w.text == QStringLiteral("Temperature") && w.yMax < 60)
                left = w.xMin;
            if (w.text == QStringLiteral("information") && w.yMax < 60)
                right = w.xMax;
        }
        QVERIFY(left > 0 && right > left);
        QVERIFY2(std::abs((left + right) / 2 - 595.276 / 2) < 3, qPrintable(QString::number((left + right) / 2)));
    }

    void tabsAreGapsNotGlyphs() {
        // The font has no glyph for the tab: no string that the pages show holds one, the texts show as
        // their own characters, and the gaps of the readings heading and of a row stay white.
        const auto f = reportFixture(55, 3);
        const QString pdf = write(*f, QStringLiteral("blanks.pdf"));
        QVERIFY(!pdf.isEmpty());
        const QStringList shown = shownStrings(pdf);
        QVERIFY(!shown.isEmpty());
        for (const QString& text : shown)
            QVERIFY2(!text.contains(QLatin1Char('\t')), qPrintable(text));
        QVERIFY(shown.contains(QStringLiteral("Receiving Company:")) && shown.contains(QStringLiteral("00123456")));

        const QImage page = renderedPage(pdf, 2, m_dir.filePath(QStringLiteral("blanks")));
        QVERIFY(!page.isNull());
        // Baselines at 821 (heading) and 806 (first row); x ranges of blanks only.
        const struct {
            int baseline, left, right;
        } gaps[] = {{821, 86, 168}, {806, 40, 56}, {806, 68, 156}, {806, 221, 225}, {806, 278, 366}};
        for (const auto& gap : gaps) {
            const int top = int(841.89 - gap.baseline) - 10;
            for (int y = top; y <= top + 12; ++y) {
                for (int x = gap.left; x <= gap.right; ++x)
                    QVERIFY2(qGray(page.pixel(x, y)) > 240, qPrintable(QStringLiteral("ink at %1, %2").arg(x).arg(y)));
            }
        }
    }

    // The font is in the document (the glyphs used), with a map from its codes back to characters, so
    // that a viewer needs no font of its own and draws the letters as they were measured.
    void fontIsEmbeddedWithItsCharacters() {
        const auto f = reportFixture(3);
        const QString pdf = write(*f, QStringLiteral("font.pdf"));
        QVERIFY(!pdf.isEmpty());
        const QStringList fonts = QString::fromUtf8(runTool(QStringLiteral("pdffonts"), {pdf}))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      .mid(2);
        QCOMPARE(fonts.size(), 1);
        // name, type, encoding, emb, sub, uni, object id
        static const QRegularExpression line(
            QStringLiteral("^\\S+\\+WenQuanYiZenHeiMono\\s+CID TrueType\\s+Identity-H\\s+yes\\s+yes\\s+yes\\s"));
        QVERIFY2(line.match(fonts.first()).hasMatch(), qPrintable(fonts.first()));
    }

    // The widest values a log can hold: every value ends before the label after it and within the
    // page's margin, and none of them is cut off.
    void widestValuesStayInTheirRooms() {
        auto f = reportFixture(1, 10);
        const QString wide(20, QChar(0x51B7)); // a Chinese character: twice as wide as a letter
        ParameterState& s = f->state;
        s.receivingCompany = s.deliveryCompany = s.transportCompany = wide;
        s.transportNumber = wide.left(10);
        s.serialNumberText = QStringLiteral("FFFFFFFF");
        s.upperLimit = s.lowerLimit = -30.0;
        LogSummary& summary = f->summary;
        summary.highestTemperature = summary.averageTemperature = summary.lowestTemperature = -30.0;
        summary.dataPoints = 8772;
        LoggerParameters& p = f->log.parameters;
        p.startDelaySeconds = 1800;
        p.logIntervalSeconds = 1800;
        p.alarmDelayCount = 255;
        for (ProductInfo& product : s.products.entries()) {
            product.number = product.productName = product.specificationModel = product.shipmentNumber = wide;
            product.batchNumber = wide.left(16);
            product.unit = wide.left(4);
            product.quantity = std::numeric_limits<std::int32_t>::min();
        }
        const QString pdf = write(*f, QStringLiteral("widest.pdf"));
        QVERIFY(!pdf.isEmpty());

        const QList<Word> page = words(pdf, 1);
        QVERIFY(page.size() > 100);
        // Two words are on one line when their boxes share at least half the height of the lower one.
        const auto sameLine = [](const Word& a, const Word& b) {
            const double shared = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
            return shared >= 0.5 * std::min(a.yMax - a.yMin, b.yMax - b.yMin);
        };
        for (const Word& a : page) {
            QVERIFY2(a.xMin >= 0 && a.xMax <= 595.276 - 20 + 0.01, qPrintable(a.text));
            for (const Word& b : page) {
                if (&a == &b || !sameLine(a, b))
                    continue;
                QVERIFY2(a.xMax <= b.xMin + 0.01 || b.xMax <= a.xMin + 0.01,
                         qPrintable(QStringLiteral("%1 (%2-%3) overlaps %4 (%5-%6)")
                                        .arg(a.text)
                                        .arg(a.xMin)
                                        .arg(a.xMax)
                                        .arg(b.text)
                                        .arg(b.xMin)
                                        .arg(b.xMax)));
            }
        }
        // Every value is there in full.
        const QString text = plainText(pdf);
        for (const QString& value :
             {QStringLiteral(u"Highest Temperature: -30.0\u2103 Average Temperature: -30.0\u2103 Start Time:"),
              QStringLiteral(u"Lowest Temperature: -30.0\u2103 Data Points: 8772 Stop Time:"),
              QStringLiteral(u"Upper Limit Alarm: -30.0\u2103 Start Delay: 30min Log Interval: 30min"),
              QStringLiteral(u"Lower Limit Alarm: -30.0\u2103 Alarm Delay: 7650min Log Cycle: 180day"),
              QStringLiteral(u"Receiving Company: ") + wide + QStringLiteral(" Delivery Company: ") + wide,
              QStringLiteral(u"-2147483648")})
            QVERIFY2(text.contains(value), qPrintable(value + QStringLiteral(" not in:\n") + text));
        // The runs of the Chinese character: three companies and forty product texts of 20, the transport
        // number, ten batch numbers of 16 and ten units of 4.
        QMap<int, int> runs;
        static const QRegularExpression run(QStringLiteral(u"\u51B7+"));
        for (auto it = run.globalMatch(text); it.hasNext();)
            ++runs[int(it.next().capturedLength())];
        QCOMPARE(runs, (QMap<int, int>{{20, 43}, {16, 10}, {10, 1}, {4, 10}}));
    }

    // The two-line product headings have their lines 5 points apart: the second line's letters stay
    // below the first line's, with white between them.
    void twoLineHeadingsDoNotTouch() {
        const auto f = reportFixture(1, 0);
        const QString pdf = write(*f, QStringLiteral("headings.pdf"));
        QVERIFY(!pdf.isEmpty());
        constexpr int scale = 4;
        const QImage page = renderedPage(pdf, 1, m_dir.filePath(QStringLiteral("headings")), scale);
        QVERIFY(!page.isNull());
        // Baselines at 541 and 536; "Product" / "Batch Number" from x = 340, "Period of" / "validity" from 390.
        const int firstBaseline = page.height() - 541 * scale;
        const int secondBaseline = page.height() - 536 * scale;
        const auto inkIn = [&page](int y, int left, int right) {
            for (int x = left; x < right; ++x) {
                if (qGray(page.pixel(x, y)) < 200)
                    return true;
            }
            return false;
        };
        for (const int left : {340, 390}) {
            const int l = left * scale, r = (left + 44) * scale;
            QVERIFY(inkIn(firstBaseline - 2, l, r) && inkIn(secondBaseline - 2, l, r)); // both lines are there
            bool white = false;
            for (int y = firstBaseline; y < secondBaseline && !white; ++y)
                white = !inkIn(y, l, r);
            QVERIFY2(white, qPrintable(QStringLiteral("no white row between the heading lines at x = %1").arg(left)));
        }
    }

    void alarmRowsAreRed() {
        // Reading 3 (index 2) above the limit, reading 5 (index 4) below it, the others normal.
        const auto f = reportFixture(10, 0, {2}, {4});
        const QString pdf = write(*f, QStringLiteral("red.pdf"));
        QVERIFY(!pdf.isEmpty());
        const QImage page = renderedPage(pdf, 2, m_dir.filePath(QStringLiteral("red")));
        QVERIFY(!page.isNull());
        // Row i has its baseline at 806 - 15 i; its glyphs lie in the 10 points above it.
        const auto colours = [&page](int i) {
            const int base = int(841.89 - (806 - 15 * i));
            int red = 0, dark = 0;
            for (int y = base - 10; y <= base; ++y) {
                for (int x = 30; x < page.width(); ++x) {
                    const QColor c = page.pixelColor(x, y);
                    if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                        ++red;
                    else if (c.red() < 90 && c.green() < 90 && c.blue() < 90)
                        ++dark;
                }
            }
            return std::make_pair(red, dark);
        };
        for (int i = 0; i < 6; ++i) {
            const auto [red, dark] = colours(i);
            const bool alarm = i == 2 || i == 4;
            QVERIFY2(alarm ? red > 20 && dark == 0 : red == 0 && dark > 20,
                     qPrintable(QStringLiteral("row %1: %2 red, %3 dark").arg(i).arg(red).arg(dark)));
        }
    }

    // The document holds the glyphs of the characters that every text field may bring, and no more: the
    // font's widths list (W) names each character that has a glyph in the embedded font.
    void everyFieldsCharactersAreEmbedded() {
        auto f = reportFixture(1, 1);
        ParameterState& s = f->state;
        QList<QString*> fields = {&s.receivingCompany, &s.deliveryCompany,  &s.transportCompany,
                                  &s.transportNumber,  &s.deliveryDateText, &s.serialNumberText};
        ProductInfo& product = s.products.entries().front();
        fields += {&product.number,      &product.productName, &product.specificationModel,
                   &product.batchNumber, &product.unit,        &product.shipmentNumber};
        QList<char16_t> expected;
        for (int i = 0; i < fields.size(); ++i) {
            expected.append(char16_t(0x4E00 + 11 * i));
            *fields[i] = QString(QChar(expected.back()));
        }
        const QString pdf = write(*f, QStringLiteral("glyphs.pdf"));
        QVERIFY(!pdf.isEmpty());
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        static const QRegularExpression list(QStringLiteral("/W \\[((?:\\s*\\d+\\s*\\[[\\d\\s]*\\])*)\\s*\\]"));
        const QRegularExpressionMatch m = list.match(QString::fromLatin1(data));
        QVERIFY(m.hasMatch());
        QMap<int, int> widths; // character -> width in thousandths of the size
        static const QRegularExpression run(QStringLiteral("(\\d+)\\s*\\[([\\d\\s]*)\\]"));
        for (auto it = run.globalMatch(m.captured(1)); it.hasNext();) {
            const auto r = it.next();
            int c = r.captured(1).toInt();
            for (const QString& w : r.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                widths.insert(c++, w.toInt());
        }
        for (const char16_t c : expected)
            QVERIFY2(widths.value(c) == 1000, qPrintable(QString::number(c, 16)));
        QCOMPARE(widths.value(u'A'), 500);
        QCOMPARE(widths.value(0x2103), 921); // the font's own width of the degree sign
        QVERIFY(!widths.contains(0x6587));   // a character of no text
    }

    void charactersTheFontLacksBecomeQuestionMarks() {
        auto f = reportFixture(1);
        // U+2022 has no glyph in the font, U+1F600 lies beyond its 16-bit codes, U+D800 is a lone surrogate.
        f->state.transportCompany = QStringLiteral(u"A\u2022B 冷链\u2122 end") + QChar(0xD83D) + QChar(0xDE00) +
                                    QChar(0xD800) + QStringLiteral(u"\u00E9");
        const QString pdf = write(*f, QStringLiteral("lacks.pdf"));
        QVERIFY(!pdf.isEmpty());
        const QString text = plainText(pdf);
        QVERIFY2(text.contains(QStringLiteral(u"Transport Company: A?B 冷链\u2122 end??\u00E9")), qPrintable(text));
    }

    // Without the report font no PDF is written, and the message names the font: fontconfig would offer
    // another face, which has other widths and lacks the Chinese characters.
    void missingFontWritesNothingAndSaysSo_data() {
        QTest::addColumn<QString>("fontFolder"); // the only fonts fontconfig knows of; empty: none
        QTest::newRow("no fonts") << QString();
        QTest::newRow("other fonts only") << QStringLiteral("/usr/share/fonts/truetype/dejavu");
    }

    void missingFontWritesNothingAndSaysSo() {
        QFETCH(QString, fontFolder);
        if (!fontFolder.isEmpty() && !QFileInfo(fontFolder).isDir())
            QSKIP("no such font folder here");
        QTemporaryDir fonts;
        QVERIFY(fonts.isValid());
        QFile config(fonts.filePath(QStringLiteral("fonts.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("<?xml version=\"1.0\"?>\n<fontconfig>\n");
        if (!fontFolder.isEmpty())
            config.write("<dir>" + fontFolder.toUtf8() + "</dir>\n");
        config.write("<cachedir>" + fonts.filePath(QStringLiteral("cache")).toUtf8() + "</cachedir>\n</fontconfig>\n");
        config.close();
        const auto restore = TestSupport::restoreEnvironmentAtExit("FONTCONFIG_FILE");
        qputenv("FONTCONFIG_FILE", config.fileName().toUtf8());
        const auto f = reportFixture(3);
        const QString path = m_dir.filePath(QStringLiteral("nofont.pdf"));
        QString error;
        QVERIFY(!WritePdfReport(path, f->input(), f->chartPixels, &error));
        QCOMPARE(error, path + QStringLiteral(": the report font \"WenQuanYi Zen Hei Mono\" is not installed "
                                              "(Debian package fonts-wqy-zenhei)"));
        QVERIFY(!QFile::exists(path));
    }

    void failuresWriteNothingAndSaySo_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason"); // empty: any reason
        QTest::newRow("missing folder") << QStringLiteral("no/such/folder/r.pdf") << "No such file or directory";
        QTest::newRow("name too long") << QString(256, QLatin1Char('x')) << "File name too long";
        QTest::newRow("empty path") << QString() << "no file name";
        QTest::newRow("a folder") << QStringLiteral(".") << QString();
    }

    // The message is "<path>: <reason>" in words, never the library's numbers; nothing is left behind.
    void failuresWriteNothingAndSaySo() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        const auto f = reportFixture(3);
        const QString target = path.isEmpty() ? path : m_dir.filePath(path);
        const QStringList before = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        QString error;
        QVERIFY(!WritePdfReport(target, f->input(), f->chartPixels, &error));
        QVERIFY2(error.startsWith(target + QStringLiteral(": ")), qPrintable(error));
        if (!reason.isEmpty())
            QCOMPARE(error, target + QStringLiteral(": ") + reason);
        QVERIFY2(!error.contains(QLatin1String("library")), qPrintable(error));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), before); // no temporary file left
    }

    // Open files running out at each step of the way, the attachments' included: the report is written
    // whole or the message says in words what failed, never the library's numbers, and nothing is left.
    void runningOutOfFilesIsSaid() {
        rlimit old{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &old) == 0);
        const int lowestFree = ::dup(0);
        QVERIFY(lowestFree > 0);
        ::close(lowestFree);
        const auto f = reportFixture(3);
        const QString path = m_dir.filePath(QStringLiteral("nofiles.pdf"));
        bool written = false;
        bool attachingSaid = false;
        for (rlim_t limit = rlim_t(lowestFree); limit < rlim_t(lowestFree) + 16 && !written; ++limit) {
            const rlimit low{limit, old.rlim_max};
            QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
            QString error;
            written = WritePdfReport(path, f->input(), f->chartPixels, &error);
            QVERIFY(::setrlimit(RLIMIT_NOFILE, &old) == 0);
            if (written)
                break;
            QVERIFY2(error.startsWith(path + QStringLiteral(": ")) && !error.contains(QLatin1String("library")),
                     qPrintable(error));
            QVERIFY(!QFile::exists(path));
            attachingSaid |= error == path + QStringLiteral(": the download and its readings cannot be attached to "
                                                            "the report: Too many open files");
        }
        QVERIFY(written);
        QVERIFY(attachingSaid);
    }

    void existingReportIsReplaced() {
        const QString path = m_dir.filePath(QStringLiteral("again.pdf"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
        old.close();
        const auto f = reportFixture(2);
        QVERIFY(WritePdfReport(path, f->input(), f->chartPixels));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.read(5) == "%PDF-");
        QCOMPARE(pageCount(path), 2);
    }

    // A save temporary that a killed save left in the report's folder goes with the next report there;
    // a young one may belong to a save still running and stays.
    void staleSaveTemporariesAreRemoved() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString stale = folder.filePath(QStringLiteral(".olvix-save-AbC123"));
        const QString young = folder.filePath(QStringLiteral(".olvix-save-XyZ789"));
        for (const QString& path : {stale, young}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QFile old(stale);
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        old.close();
        const auto f = reportFixture(2);
        const QString pdf = folder.filePath(QStringLiteral("r.pdf"));
        QVERIFY(WritePdfReport(pdf, f->input(), f->chartPixels));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{QStringLiteral(".olvix-save-XyZ789"), QStringLiteral("r.pdf")}));
    }

    // The document names its download by its fingerprint and carries it: the information's Subject and
    // Keywords, and the two attached files, named after the download's file, extracted as they are.
    void carriesItsDownload() {
        auto f = reportFixture(60, 1, {3}, {7});
        fillImage(f->log.image);
        const QString sha256 = sha256Of(f->log.image);
        const QString pdf = write(*f, QStringLiteral("evidence.pdf"));
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(infoField(pdf, QStringLiteral("Subject")), QStringLiteral("Download SHA-256: ") + sha256);
        QCOMPARE(infoField(pdf, QStringLiteral("Keywords")), sha256 + QStringLiteral(" tz=UTC")); // its times' zone

        QTemporaryDir out;
        QVERIFY(out.isValid());
        runTool(QStringLiteral("pdfdetach"), {QStringLiteral("-saveall"), QStringLiteral("-o"), out.path(), pdf});
        // Serial 00123456, start 2024-07-01 08:00:00 (UTC here).
        const QString base = QStringLiteral("00123456_2024-07-01_08-00-00");
        QCOMPARE(QDir(out.path()).entryList(QDir::Files, QDir::Name), (QStringList{base + ".bin", base + ".csv"}));
        QFile bin(out.filePath(base + ".bin"));
        QVERIFY(bin.open(QIODevice::ReadOnly));
        QCOMPARE(bin.readAll(), QByteArray(reinterpret_cast<const char*>(f->log.image.data()), kImageSize));
        QFile csv(out.filePath(base + ".csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray readings = csv.readAll();
        QCOMPARE(readings, readingsCsv(f->log.samples, f->log.parameters));
        QVERIFY(readings.contains("4,2024-07-01T08:15:00+00:00,9.0,high\r\n"));
        QCOMPARE(readings.count('\n'), 61);
    }

    // The fingerprint line is at the foot of every page, in small print inside the page, apart from the
    // lowest reading row of a full page (baseline 11) and readable.
    void fingerprintAtTheFootOfEveryPage() {
        auto f = reportFixture(108, 0, {53});
        fillImage(f->log.image);
        const QString line = QStringLiteral("Download SHA-256: ") + sha256Of(f->log.image);
        const QString pdf = write(*f, QStringLiteral("footer.pdf"));
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(pageCount(pdf), 3);
        for (int page = 1; page <= 3; ++page) {
            const QString text = plainText(pdf, page, page);
            QCOMPARE(text.count(line), 1);
            const QStringList lines = text.trimmed().split(QLatin1Char('\n'));
            QVERIFY2(lines.last().trimmed() == line, qPrintable(text)); // below everything else
        }
        constexpr int scale = 4;
        for (int page = 1; page <= 2; ++page) {
            const QImage image = renderedPage(pdf, page, m_dir.filePath(QStringLiteral("footer%1").arg(page)), scale);
            QVERIFY(!image.isNull());
            // Ink in the rows of points [from, to) above the page's bottom edge.
            const auto ink = [&image](double from, double to) {
                int count = 0;
                for (int y = image.height() - int(to * scale); y < image.height() - int(from * scale); ++y) {
                    for (int x = 0; x < image.width(); ++x)
                        count += qGray(image.pixel(x, y)) < 160 ? 1 : 0;
                }
                return count;
            };
            QVERIFY2(ink(2, 7) > 500, qPrintable(QString::number(ink(2, 7)))); // the line, letters 4.4 high
            QCOMPARE(ink(0, 1.5), 0);                                          // not cut by the page's edge
            QCOMPARE(ink(7.5, 10.5), 0);                                       // white between it and the lowest row
            if (page == 2)
                QVERIFY(ink(11, 20) > 500); // the 54th reading (in red) stands on baseline 11
        }
        // Read back as text, the words of the line stand centred on their own line, between 0 and 11.
        double left = -1, right = -1;
        for (const Word& w : words(pdf, 2)) {
            if (w.text == QStringLiteral("Download") && w.yMin > 841.89 - 11)
                left = w.xMin;
            if (w.text == sha256Of(f->log.image))
                right = w.xMax;
        }
        QVERIFY(left > 0 && right > left);
        QVERIFY2(std::abs((left + right) / 2 - 595.276 / 2) < 1, qPrintable(QString::number((left + right) / 2)));
    }

    void chartPixelsStayAsTheyWere() {
        const auto f = reportFixture(2);
        const std::vector<std::uint8_t> before = f->chartPixels;
        QVERIFY(!write(*f, QStringLiteral("c1.pdf")).isEmpty());
        QVERIFY(f->chartPixels == before);
        // The picture in the document: blue above, red below, at 20, 50 with the page's width less 40.
        const QImage page =
            renderedPage(m_dir.filePath(QStringLiteral("c1.pdf")), 1, m_dir.filePath(QStringLiteral("chart")));
        QVERIFY(!page.isNull());
        QCOMPARE(page.pixelColor(300, int(841.89 - 300)).rgb(), QColor(0, 0, 255).rgb());    // upper half
        QCOMPARE(page.pixelColor(300, int(841.89 - 100)).rgb(), QColor(255, 0, 0).rgb());    // lower half
        QCOMPARE(page.pixelColor(10, int(841.89 - 100)).rgb(), QColor(255, 255, 255).rgb()); // left of it
    }

    // The chart as the PDF page saves it: paths and text, no picture. It covers what the picture of the
    // same chart covers, its labels can be searched, and at 600 dpi the upper limit line stands where the
    // layout puts it with sharp edges.
    void chartIsDrawnAsPathsAndText() {
        const auto f = reportFixture(120, 3, {60}, {90});
        CDlgGraph graph;
        graph.ResetChartView(f->log.samples, f->log.parameters, f->summary, f->state.lowerLimit, f->state.upperLimit);
        graph.RenderChartImage(false);
        const ChartDrawing chart = recordReportChart(graph.reportScene());
        const QString vector = m_dir.filePath(QStringLiteral("vector.pdf"));
        const QString picture = m_dir.filePath(QStringLiteral("picture.pdf"));
        QString error;
        QVERIFY2(WritePdfReport(vector, f->input(), graph.chartPixels(), &error, &chart), qPrintable(error));
        QVERIFY2(WritePdfReport(picture, f->input(), graph.chartPixels(), &error), qPrintable(error));

        const auto images = [](const QString& pdf) {
            return QString::fromUtf8(runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}))
                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                       .size() -
                   2; // the heading and its rule
        };
        QCOMPARE(images(picture), 1);
        QCOMPARE(images(vector), 0);

        QStringList texts;
        for (const Word& w : words(vector, 1)) {
            if (w.yMin > 841.89 - 390)
                texts.append(w.text);
        }
        for (const QString& label :
             {QStringLiteral(u"Temperature\u2103"), QStringLiteral("Normal"), QStringLiteral("limit"),
              QStringLiteral("Time"), QStringLiteral("8.0"), QStringLiteral("2024-07-01"), QStringLiteral("08:00:00")})
            QVERIFY2(texts.contains(label), qPrintable(label + QStringLiteral(" not in: ") + texts.join(' ')));

        // Inked pixels of the chart's box at 150 dpi: the drawing covers what the picture does.
        const auto inked = [this](const QString& pdf, const QString& prefix) {
            const QImage page = renderedPage(pdf, 1, m_dir.filePath(prefix), 2);
            int count = 0;
            for (int y = int(2 * (841.89 - 390)); y < int(2 * (841.89 - 50)); ++y) {
                for (int x = 2 * 20; x < int(2 * (595.28 - 20)); ++x)
                    count += QColor(page.pixel(x, y)).hsvSaturation() > 100 || qGray(page.pixel(x, y)) < 160;
            }
            return count;
        };
        const int fromPicture = inked(picture, QStringLiteral("ink-picture"));
        const int fromPaths = inked(vector, QStringLiteral("ink-vector"));
        QVERIFY(fromPicture > 10000);
        QVERIFY2(std::abs(fromPaths - fromPicture) < fromPicture / 4,
                 qPrintable(QStringLiteral("%1 inked by paths, %2 by the picture").arg(fromPaths).arg(fromPicture)));

        // The upper limit line at 600 dpi, in the middle of its first dash: red with at most two blended
        // rows at each edge. The line is 3 pixels of the picture wide, drawn through their middle.
        const ChartLine& upper = graph.reportScene().view->upperLimitLine;
        const double sx = (595.276 - 40) / 840;
        const double sy = 340.0 / 480;
        const double scale = 600.0 / 72;
        const int column = int((20 + (upper.x1 + kChartImageLeft + 1 + 4 + 0.5) * sx) * scale);
        const double middle = 841.89 - (390 - (upper.y1 + kChartImageTop + 1 + 0.5) * sy);
        // Only the stretch around it is rendered: a whole page at 600 dpi takes seconds.
        const int top = int(middle * scale) - 40;
        const QString prefix = m_dir.filePath(QStringLiteral("sharp"));
        runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QStringLiteral("600"), QStringLiteral("-f"), QStringLiteral("1"),
                 QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-x"), QString::number(column - 2),
                 QStringLiteral("-y"), QString::number(top), QStringLiteral("-W"), QStringLiteral("5"),
                 QStringLiteral("-H"), QStringLiteral("81"), QStringLiteral("-singlefile"), QStringLiteral("-png"),
                 vector, prefix});
        const QImage stretch(prefix + QStringLiteral(".png"));
        QCOMPARE(stretch.size(), QSize(5, 81));
        int red = 0;
        int blended = 0;
        for (int row = 0; row < stretch.height(); ++row) {
            const QColor c = stretch.pixelColor(2, row);
            if (c.red() > 220 && c.green() < 40 && c.blue() < 40)
                ++red;
            else if (!(c.red() > 245 && c.green() > 245 && c.blue() > 245))
                ++blended;
        }
        const int expected = int(3 * sy * scale);
        QVERIFY2(std::abs(red - expected) <= 2,
                 qPrintable(QStringLiteral("%1 red rows, %2 expected").arg(red).arg(expected)));
        QVERIFY2(blended <= 4, qPrintable(QStringLiteral("%1 blended rows").arg(blended)));
    }
};

OLVIX_TEST_MAIN(TestPdfReport)
#include "TestPdfReport.moc"
