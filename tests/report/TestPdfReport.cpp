// The PDF report read back with poppler's tools: page count, the texts of the first page with their
// values, their places, red alarm rows, GBK texts, and the failures that must not look like success.

#include "ReportFixture.h"
#include "TestSupport.h"
#include "report/PdfReport.h"

#include <QApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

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
        fullwidthToAscii(text);
        list.append({text, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                     m.captured(4).toDouble()});
    }
    return list;
}

// The strings that the page contents show (the "<hex> Tj" operands of every Flate stream), as the GBK
// bytes that the writer handed to the library.
QList<QByteArray> shownStrings(const QString& pdf) {
    QFile file(pdf);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    static const QRegularExpression shown(QStringLiteral("<([0-9A-Fa-f]*)>\\s*Tj"));
    QList<QByteArray> strings;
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
        for (auto it = shown.globalMatch(content); it.hasNext();)
            strings.append(QByteArray::fromHex(it.next().captured(1).toLatin1()));
        at = end + 9;
    }
    return strings;
}

// The page rendered at 72 dpi, so one pixel is one point (rows from the top of the page).
QImage renderedPage(const QString& pdf, int page, const QString& prefix) {
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), QString::number(page),
             QStringLiteral("-l"), QString::number(page), QStringLiteral("-png"), pdf, prefix});
    QImage image(prefix + QStringLiteral("-%1.png").arg(page));
    if (image.isNull())
        image.load(prefix + QStringLiteral("-%1.png").arg(page, 2, 10, QLatin1Char('0')));
    return image;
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
            QStringLiteral(u"Report Date\uFF1A2024-07-02 10\uFF1A00\uFF1A00"),
            QStringLiteral(u"Receiving Company\uFF1A St. Marien Klinik"),
            QStringLiteral(u"Delivery Company\uFF1A Northwind Pharma"),
            QStringLiteral(u"Transport Company\uFF1A Kessler Logistics"),
            QStringLiteral(u"Date Of Delivery\uFF1A 2024-06-30"),
            QStringLiteral(u"Transport Number\uFF1A 00123"),
            QStringLiteral(u"Device Information\uFF1A"),
            QStringLiteral(u"Device S/N\uFF1A 00123456"),
            QStringLiteral(u"Shutdown Mode\uFF1A Manual Button"),
            QStringLiteral(u"Upper Limit Alarm\uFF1A 8.0\u2103"),
            QStringLiteral(u"Start Delay\uFF1A 30min"),
            QStringLiteral(u"Log Interval\uFF1A 5min"),
            QStringLiteral(u"Lower Limit Alarm\uFF1A 2.0\u2103"),
            QStringLiteral(u"Alarm Delay\uFF1A 10min"),
            QStringLiteral(u"Log Cycle\uFF1A 30day"),
            QStringLiteral(u"Logging Summary\uFF1A"),
            QStringLiteral(u"Highest Temperature\uFF1A 9.0\u2103"),
            QStringLiteral(u"Lowest Temperature\uFF1A 5.0\u2103"),
            QStringLiteral(u"Data Points\uFF1A 55"),
            QStringLiteral(u"Start Time\uFF1A 2024-07-01 08\uFF1A00\uFF1A00"),
            QStringLiteral(u"Stop Time\uFF1A 2024-07-01 12\uFF1A35\uFF1A00"),
            QStringLiteral(u"Batch Number validity"),
            QStringLiteral(u"00120 胰岛素 10 ml B-0 2028-01-01 box 10 0077"),
            QStringLiteral(u"Data Chart"),
        };
        for (const QString& line : expected)
            QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + text));
        const QString readings = plainText(pdf, 2, 2);
        QVERIFY2(readings.contains(QStringLiteral(u"Number Time Temperature\u2103")), qPrintable(readings));
        QVERIFY2(readings.contains(QStringLiteral(u" 3 2024-07-01 08\uFF1A10\uFF1A00 9.0")), qPrintable(readings));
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
            {1, QStringLiteral("Receiving"), 50, 756}, {1, QStringLiteral(u"Company\uFF1A"), 100, 756},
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
                if (w.text != place.word || std::abs(w.yMax - (height - place.y)) > 4)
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

    void blanksAreNotDrawn() {
        // Viewers on Linux show the font's space (U+2002 to them) and the tab as a box: no string that
        // the pages show holds either byte, and the gaps of the readings heading and of a row stay white.
        const auto f = reportFixture(55, 3);
        const QString pdf = write(*f, QStringLiteral("blanks.pdf"));
        QVERIFY(!pdf.isEmpty());
        const QList<QByteArray> shown = shownStrings(pdf);
        QVERIFY(!shown.isEmpty());
        for (const QByteArray& text : shown)
            QVERIFY2(!text.contains(' ') && !text.contains('\t'), text.constData());
        QVERIFY(shown.contains("Temperature") && shown.contains("Company:") && shown.contains("2024-07-01"));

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

    void textsGbkCannotHoldBecomeQuestionMarks() {
        auto f = reportFixture(1);
        f->state.transportCompany = QStringLiteral(u"A\u2022B 冷链\u2122 end");
        const QString pdf = write(*f, QStringLiteral("gbk.pdf"));
        QVERIFY(!pdf.isEmpty());
        const QString text = plainText(pdf);
        QVERIFY2(text.contains(QStringLiteral(u"Transport Company\uFF1A A?B 冷链? end")), qPrintable(text));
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
};

OLVIX_TEST_MAIN(TestPdfReport)
#include "TestPdfReport.moc"
