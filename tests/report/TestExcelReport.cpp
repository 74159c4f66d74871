// The workbook read back from its parts (unzip): merges, the cells of the header block, the readings
// rows, numbers as numbers, text cells, the picture covering its block, the download's fingerprint, and
// the failures.

#include "ReportFixture.h"
#include "TestSupport.h"
#include "gui/chart/ChartBitmap.h"
#include "report/ExcelReport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Writes workbooks with WriteExcelReport() and checks them by unpacking their XML parts with
// unzip, without a spreadsheet program. readWorkbook() gathers cells, shared strings, merges,
// styles and the drawing into a Workbook, whose lookups follow a cell to its text, number format
// or font size. The input comes from reportFixture() and points into that fixture, which must
// therefore outlive the call. The tests share one temporary folder under separate file names, and
// a time zone that initTestCase() sets before any of them runs. The failure tests also redirect
// TMPDIR to see what an export leaves behind.
struct Cell {
    QString type; // "s" shared string, "" number
    QString value;
    int style = 0;
};

// The parts of a written workbook that the report fills.
struct Workbook {
    // Holds an entry for every cell element in the sheet, including blank ones that only carry a
    // style.
    QHash<QString, Cell> cells; // "A1" -> cell
    QStringList strings;
    QStringList merges;
    // A cell's style is an index into this list and the next, which are filled together and so
    // stay the same length.
    QList<int> styleNumberFormats; // cellXfs index -> numFmtId
    QList<int> styleFonts;         // cellXfs index -> fontId
    QList<double> fontSizes;       // fontId -> size in points
    QString drawing;

    // Gives an empty text for a number cell, so comparing with a non-empty text also proves that
    // the cell is stored as text.
    QString text(const QString& ref) const {
        const Cell c = cells.value(ref);
        return c.type == QLatin1String("s") ? strings.value(c.value.toInt()) : QString();
    }
    // A missing cell would have an empty type too, hence the contains(). A blank styled cell still
    // passes and reads as 0, so the tests compare the number as well.
    bool isNumber(const QString& ref) const { return cells.contains(ref) && cells.value(ref).type.isEmpty(); }
    double number(const QString& ref) const { return cells.value(ref).value.toDouble(); }
    // -1 marks a style index outside the list. A missing cell reads as style 0, so this alone does
    // not prove that the cell exists.
    int numberFormat(const QString& ref) const { return styleNumberFormats.value(cells.value(ref).style, -1); }
    // Goes from the cell to its style, from there to the font, and then to the size; a broken step
    // ends in 0, which no test expects.
    double fontSize(const QString& ref) const { return fontSizes.value(styleFonts.value(cells.value(ref).style, -1)); }
};

// With -p, unzip writes the part alone to standard output. If the part is missing, runTool()
// returns nothing, the XML readers stop with an error, and the lists stay empty.
QByteArray part(const QString& file, const QString& name) {
    return runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), file, name});
}

Workbook readWorkbook(const QString& file) {
    Workbook wb;
    QXmlStreamReader sheet(part(file, QStringLiteral("xl/worksheets/sheet1.xml")));
    QString ref;
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (!sheet.isStartElement())
            continue;
        if (sheet.name() == QLatin1String("c")) {
            // Remembered for the value element that follows inside this cell, which does not name
            // the cell itself.
            ref = sheet.attributes().value(QLatin1String("r")).toString();
            Cell c;
            c.type = sheet.attributes().value(QLatin1String("t")).toString();
            c.style = sheet.attributes().value(QLatin1String("s")).toInt();
            wb.cells.insert(ref, c);
        } else if (sheet.name() == QLatin1String("v")) {
            wb.cells[ref].value = sheet.readElementText();
        } else if (sheet.name() == QLatin1String("mergeCell")) {
            wb.merges.append(sheet.attributes().value(QLatin1String("ref")).toString());
        }
    }
    // Cells refer to strings by position, and this list matches those positions only while each
    // shared string has a single text element. A string split into formatted runs would add
    // several entries and shift the ones after it.
    QXmlStreamReader strings(part(file, QStringLiteral("xl/sharedStrings.xml")));
    while (!strings.atEnd()) {
        strings.readNext();
        if (strings.isStartElement() && strings.name() == QLatin1String("t"))
            wb.strings.append(strings.readElementText());
    }
    QXmlStreamReader styles(part(file, QStringLiteral("xl/styles.xml")));
    // Cell formats also appear under cellStyleXfs, which has an index of its own; counting those
    // would shift the numbers that cells refer to. The flags limit the reading to the right
    // sections.
    bool inCellXfs = false;
    bool inFonts = false;
    while (!styles.atEnd()) {
        styles.readNext();
        const bool start = styles.isStartElement();
        // The name matches on both the opening and the closing tag, and `start` is false on the
        // latter, so this one assignment turns the flag on and off again.
        if (styles.name() == QLatin1String("cellXfs") || styles.name() == QLatin1String("fonts")) {
            (styles.name() == QLatin1String("fonts") ? inFonts : inCellXfs) = start;
        } else if (inCellXfs && start && styles.name() == QLatin1String("xf")) {
            wb.styleNumberFormats.append(styles.attributes().value(QLatin1String("numFmtId")).toInt());
            wb.styleFonts.append(styles.attributes().value(QLatin1String("fontId")).toInt());
        } else if (inFonts && start && styles.name() == QLatin1String("sz")) {
            // The position equals the font's id as long as each font states its size.
            wb.fontSizes.append(styles.attributes().value(QLatin1String("val")).toDouble());
        }
    }
    // Kept as raw text, because the picture's anchors are compared literally.
    wb.drawing = QString::fromUtf8(part(file, QStringLiteral("xl/drawings/drawing1.xml")));
    return wb;
}

constexpr int kTextFormat = 49; // "@"

} // namespace

class TestExcelReport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The chart picture as the workbook page makes it: a 24-bit bitmap of the chart's size.
    static QByteArray chartBitmap() {
        // A new QImage has undefined pixels. The fill gives them a value, and without it the
        // byte-for-byte comparison of two workbooks could differ by chance.
        QImage image(kReportChartWidth, kReportChartHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        return encodeBitmapFile(image);
    }

private slots:
    void initTestCase() {
        // The expected times are written in UTC, while the report shows local times; with another
        // zone, the fixture's start at 08:00 would be printed as a different hour.
        TestSupport::setTimeZone("UTC");
        QVERIFY(m_dir.isValid());
    }

    void sheetLayout_data() {
        // The product list pushes the rest of the sheet down, so the row formulas are checked with
        // an empty list and with a long one.
        QTest::addColumn<int>("products");
        QTest::newRow("no products") << 0;
        QTest::newRow("ten products") << 10;
    }

    void sheetLayout() {
        QFETCH(int, products);
        const int n = products;
        // The alarm index counts from 0, so {1} makes the second reading 9.0 and leaves the first
        // at 5.0.
        const auto f = reportFixture(60, n, {1});
        const QString path = m_dir.filePath(QStringLiteral("layout.xls"));
        QString error;
        QCOMPARE(WriteExcelReport(path, f->input(), chartBitmap(), &error), 0);
        QCOMPARE(QFile(path).open(QIODevice::ReadOnly) ? QFile(path).size() > 0 : false, true);

        const Workbook wb = readWorkbook(path);
        QVERIFY2(wb.merges.contains(QStringLiteral("A1:H2")), qPrintable(wb.merges.join(' ')));
        // The chart block is 21 rows high and moves down one row per product: A25:G45 without
        // products, A35:G55 with ten.
        QVERIFY2(wb.merges.contains(QStringLiteral("A%1:G%2").arg(25 + n).arg(45 + n)),
                 qPrintable(wb.merges.join(' ')));
        QCOMPARE(wb.text("A1"), QStringLiteral("Temperature information"));
        // The date is the fixture's fixed report date. The colon is the full-width one, which a
        // plain ':' would not match.
        QCOMPARE(wb.text("H3"), QStringLiteral(u"Report Date\uFF1A2024-07-02 10:00:00"));
        QCOMPARE(wb.text(QStringLiteral("A%1").arg(24 + n)), QStringLiteral("Data Chart"));

        // The readings heading and the first and second readings.
        const int heading = 54 + 2 * n;
        QCOMPARE(wb.text(QStringLiteral("A%1").arg(heading)), QStringLiteral("Number"));
        QCOMPARE(wb.text(QStringLiteral("B%1").arg(heading)), QStringLiteral("Record time"));
        QCOMPARE(wb.text(QStringLiteral("C%1").arg(heading)), QStringLiteral(u"Temperature\u2103"));
        QCOMPARE(wb.numberFormat(QStringLiteral("A%1").arg(heading)), kTextFormat);
        const QString first = QString::number(heading + 1);
        // Readings are numbered from 1, though the samples' index starts at 0.
        QVERIFY(wb.isNumber("A" + first));
        QCOMPARE(wb.number("A" + first), 1.0);
        // The fixture is programmed at 07:50 and starts 600 s later, which gives 08:00:00. The
        // time is stored as text, not as a date number.
        QCOMPARE(wb.text("B" + first), QStringLiteral("2024-07-01 08:00:00"));
        QCOMPARE(wb.numberFormat("B" + first), kTextFormat);
        QVERIFY(wb.isNumber("C" + first));
        QCOMPARE(wb.number("C" + first), 5.0);
        const QString second = QString::number(heading + 2);
        QCOMPARE(wb.number("A" + second), 2.0);
        QCOMPARE(wb.number("C" + second), 9.0);
        // One interval of 300 s after the first reading.
        QCOMPARE(wb.text("B" + second), QStringLiteral("2024-07-01 08:05:00"));
        const QString last = QString::number(heading + 60);
        QCOMPARE(wb.number("A" + last), 60.0);
        // The row right under the readings stays empty; the line with the download's fingerprint
        // comes one row further down, at heading + 62.
        QVERIFY(!wb.cells.contains(QStringLiteral("A%1").arg(heading + 61)));

        // The picture covers the merged block exactly: from A(25+n) to the end of G(45+n).
        const QString anchor = QStringLiteral("<xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%1</"
                                              "xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>")
                                   .arg(24 + n);
        // The drawing counts rows and columns from 0, so row 24 + n is the sheet's row 25 + n, and
        // the offsets of 0 put the corner exactly on the cell's.
        QVERIFY2(wb.drawing.contains(anchor), qPrintable(wb.drawing));
        // Column 6 is G, and the offset is its full width in the drawing's units, 9525 to a pixel.
        // Row 45 + n counted from 0 is the sheet's row 46 + n, whose top edge is the bottom of the
        // merged block.
        const QString end = QStringLiteral("<xdr:to><xdr:col>6</xdr:col><xdr:colOff>%1</xdr:colOff><xdr:row>%2</"
                                           "xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>")
                                .arg(kExcelColumnPixels * 9525)
                                .arg(45 + n);
        QVERIFY2(wb.drawing.contains(end), qPrintable(wb.drawing));
        // Every column 18 wide (as the spreadsheet stores that width) and centred.
        const QString sheet = QString::fromUtf8(part(path, QStringLiteral("xl/worksheets/sheet1.xml")));
        // 16384 is the last column of the format. A width of 18 characters at 7 pixels plus 5 of
        // padding is 131 pixels; 131 / 7, cut to a multiple of 1/256, is 18.7109375.
        QVERIFY(sheet.contains(QStringLiteral("<col min=\"1\" max=\"16384\" width=\"18.7109375\"")));
        const QString styles = QString::fromUtf8(part(path, QStringLiteral("xl/styles.xml")));
        QVERIFY(styles.contains(QStringLiteral("<alignment horizontal=\"center\" vertical=\"center\"/>")));
    }

    void namesItsDownload_data() {
        QTest::addColumn<int>("products");
        QTest::addColumn<int>("readings");
        QTest::newRow("no products, 60 readings") << 0 << 60;
        QTest::newRow("ten products, one reading") << 10 << 1;
    }

    // The download's fingerprint: in the document properties, and in column A two rows under the last
    // reading in a smaller font than the sheet's, with nothing else in those rows or below.
    void namesItsDownload() {
        QFETCH(int, products);
        QFETCH(int, readings);
        auto f = reportFixture(readings, products);
        // Gives the image bytes that vary, so the fingerprint has real content to cover. The
        // readings are a separate list in the log and stay as the fixture made them.
        for (int i = 0; i < kImageSize; ++i)
            f->log.image.bytes[std::size_t(i)] = std::uint8_t(i % 253);
        const QString sha256 = QString::fromLatin1(
            QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(f->log.image.data()), kImageSize),
                                     QCryptographicHash::Sha256)
                .toHex());
        const QString path = m_dir.filePath(QStringLiteral("fingerprint.xls"));
        QCOMPARE(WriteExcelReport(path, f->input(), chartBitmap()), 0);

        const Workbook wb = readWorkbook(path);
        // The heading's row plus the readings: 54 + 0 + 60 = 114 in the first case, 54 + 20 + 1 =
        // 75 in the second. The fingerprint is then expected in A116 and A77.
        const int last = 54 + 2 * products + readings;
        QCOMPARE(wb.number(QStringLiteral("A%1").arg(last)), double(readings));
        const QString line = QStringLiteral("A%1").arg(last + 2);
        QCOMPARE(wb.text(line), QStringLiteral("Download SHA-256: ") + sha256);
        QCOMPARE(wb.fontSize(QStringLiteral("A1")), 11.0);
        QCOMPARE(wb.fontSize(line), 8.0);
        // Takes the row from a reference such as "A116", whatever the number of column letters.
        static const QRegularExpression rowOf(QStringLiteral("\\d+$"));
        for (auto it = wb.cells.cbegin(); it != wb.cells.cend(); ++it) {
            const int row = rowOf.match(it.key()).captured().toInt();
            // Blank styled cells count here too, so even a formatted but empty cell beside or
            // below the fingerprint fails the test.
            QVERIFY2(row <= last || it.key() == line, qPrintable(it.key()));
        }

        QXmlStreamReader core(part(path, QStringLiteral("docProps/core.xml")));
        QString subject, keywords, created;
        while (!core.atEnd()) {
            core.readNext();
            // The qualified name keeps the prefix, which tells these properties apart from others
            // with the same local name.
            if (core.isStartElement() && core.qualifiedName() == QLatin1String("dc:subject"))
                subject = core.readElementText();
            else if (core.isStartElement() && core.qualifiedName() == QLatin1String("cp:keywords"))
                keywords = core.readElementText();
            else if (core.isStartElement() && core.qualifiedName() == QLatin1String("dcterms:created"))
                created = core.readElementText();
        }
        // A damaged or missing part ends the loop just as a complete one does; only this tells
        // them apart.
        QVERIFY(!core.hasError());
        QCOMPARE(subject, QStringLiteral("Download SHA-256: ") + sha256);
        QCOMPARE(keywords, sha256 + QStringLiteral(" tz=UTC"));    // the zone its local times are in
        QCOMPARE(created, QStringLiteral("2024-07-02T10:00:00Z")); // the report date
    }

    // The same input gives the same workbook, byte for byte, whenever it is made: nothing in it comes
    // from the clock.
    void sameInputSameWorkbook() {
        const auto f = reportFixture(30, 2, {4});
        const QString first = m_dir.filePath(QStringLiteral("same-1.xls"));
        const QString second = m_dir.filePath(QStringLiteral("same-2.xls"));
        QCOMPARE(WriteExcelReport(first, f->input(), chartBitmap()), 0);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        // Two exports within one second could carry the same clock time and compare equal by luck,
        // so the second one waits for the clock to move on.
        QTRY_VERIFY(QDateTime::currentDateTimeUtc().toSecsSinceEpoch() > before.toSecsSinceEpoch()); // a new second
        QCOMPARE(WriteExcelReport(second, f->input(), chartBitmap()), 0);
        QFile a(first);
        QFile b(second);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray bytes = a.readAll();
        // Rules out that two empty or stunted files pass as equal.
        QVERIFY(bytes.size() > 1000);
        QVERIFY(bytes == b.readAll());
    }

    void headerCells() {
        const auto f = reportFixture(55, 2, {3});
        const QString path = m_dir.filePath(QStringLiteral("header.xls"));
        QCOMPARE(WriteExcelReport(path, f->input(), chartBitmap()), 0);
        const Workbook wb = readWorkbook(path);
        const QString c = QStringLiteral(u"\uFF1A");
        // Labels are compared exactly, down to the small first letter of "lower Limit Alarm". Some
        // values are derived: the alarm delay of 10min is 2 counts of the 300 s interval, and the
        // stop time of 12:35 is 55 intervals, or 275 minutes, after 08:00, one interval past the
        // last reading. Product rows start at 20, under the headings in row 19.
        const QList<QPair<QString, QString>> texts = {
            {"A4", "Delivery Company" + c},
            {"B4", "Northwind Pharma"},
            {"E4", "Receiving Company" + c},
            {"F4", "St. Marien Klinik"},
            {"A5", "Transport Company" + c},
            {"B5", "Kessler Logistics"},
            {"E5", "Date Of Delivery" + c},
            {"A6", "Transport Number" + c},
            {"B6", "00123"},
            {"A8", "Device Information" + c},
            {"A9", "Device S/N" + c},
            {"B9", "00123456"},
            {"G9", "Shutdown Mode" + c},
            {"H9", "Manual mode"},
            {"A10", "Upper Limit Alarm" + c},
            {"B10", QStringLiteral(u"8.0\u2103")},
            {"C10", "Start Delay" + c},
            {"D10", "30min"},
            {"G10", "Log Interval" + c},
            {"H10", "5min"},
            {"A11", "lower Limit Alarm" + c},
            {"B11", QStringLiteral(u"2.0\u2103")},
            {"C11", "Alarm Delay" + c},
            {"D11", "10min"},
            {"G11", "Log Cycle" + c},
            {"H11", "30day"},
            {"A12", "Logging Summary" + c},
            {"A13", "Highest Temperature" + c},
            {"B13", QStringLiteral(u"9.0\u2103")},
            {"C13", "Average Temperature" + c},
            {"G13", "Start Time" + c},
            {"H13", "2024-07-01 08:00:00"},
            {"A14", "Lowest Temperature" + c},
            {"B14", QStringLiteral(u"5.0\u2103")},
            {"C14", "Data Points" + c},
            {"G14", "Stop Time" + c},
            {"H14", "2024-07-01 12:35:00"},
            {"A19", "Number"},
            {"D19", "Product Batch Number"},
            {"E19", "Period of validity"},
            {"A20", "00120"},
            {"B20", QStringLiteral(u"胰岛素")},
            {"E20", "2028-01-01"},
            {"G20", "10"},
            {"H20", "0077"},
            {"A21", "00121"},
            {"G21", "20"},
        };
        // A number cell gives an empty text here, so the loop also proves that entries such as the
        // quantity "10" are stored as text.
        for (const auto& [ref, text] : texts)
            QVERIFY2(wb.text(ref) == text, qPrintable(ref + ": " + wb.text(ref) + " != " + text));
        // Data points and the date of delivery are numbers; the date shown as yyyy-mm-dd.
        QVERIFY(wb.isNumber("D14"));
        QCOMPARE(wb.number("D14"), 55.0);
        QVERIFY(wb.isNumber("F5"));
        // The spreadsheet's day number for the delivery date; it counts 1 January 2024 as 45292,
        // and 30 June is 181 days later.
        QCOMPARE(wb.number("F5"), 45473.0); // 2024-06-30
        const QString styles = QString::fromUtf8(part(path, QStringLiteral("xl/styles.xml")));
        // A custom format has no fixed id, so its code is looked for in the styles. The Text
        // format is built in and can be compared by id.
        QVERIFY(styles.contains(QStringLiteral("formatCode=\"yyyy-mm-dd\"")));
        // The values written "as text" are text cells in the Text format; the texts from the logger and
        // the user stay plain text as they are.
        for (const char* ref : {"H13", "H14", "E20", "G20"})
            QCOMPARE(wb.numberFormat(QLatin1String(ref)), kTextFormat);
        // Format 0 is the general one. The leading zeros survive because the cells hold strings,
        // not because of their format.
        for (const char* ref : {"B9", "B6", "A20"})
            QCOMPARE(wb.numberFormat(QLatin1String(ref)), 0);
    }

    // Printed on A4, the sheet reads in order: the columns A to H scaled to one page's width (so the
    // title and the right half of the header are not left for the last pages), as many pages down as
    // the readings need, the title rows on top of every page.
    void printsInOrderOnA4() {
        // Enough readings that the sheet cannot fit on a single page.
        const auto f = reportFixture(500, 2);
        const QString path = m_dir.filePath(QStringLiteral("print.xls"));
        QCOMPARE(WriteExcelReport(path, f->input(), chartBitmap(), nullptr), 0);
        QXmlStreamReader sheet(part(path, QStringLiteral("xl/worksheets/sheet1.xml")));
        QXmlStreamAttributes setup;
        // Spreadsheets ignore the fit-to-width and fit-to-height values unless this flag is on, so
        // it is checked along with them.
        bool fitToPage = false;
        while (!sheet.atEnd()) {
            sheet.readNext();
            if (sheet.isStartElement() && sheet.name() == QLatin1String("pageSetUpPr"))
                fitToPage = sheet.attributes().value(QLatin1String("fitToPage")) == QLatin1String("1");
            else if (sheet.isStartElement() && sheet.name() == QLatin1String("pageSetup"))
                setup = sheet.attributes();
        }
        QVERIFY(!sheet.hasError());
        QVERIFY(fitToPage);
        QCOMPARE(setup.value(QLatin1String("paperSize")).toString(), QStringLiteral("9"));
        // fitToWidth and orientation are absent when they are the defaults: one page wide, portrait.
        QVERIFY(setup.value(QLatin1String("fitToWidth")).isEmpty() ||
                setup.value(QLatin1String("fitToWidth")) == QLatin1String("1"));
        // 0 leaves the number of pages down open. When the attribute is absent it means 1, which
        // would squeeze all readings onto one page, so it has to be written out.
        QCOMPARE(setup.value(QLatin1String("fitToHeight")).toString(), QStringLiteral("0"));
        QVERIFY(setup.value(QLatin1String("orientation")).isEmpty() ||
                setup.value(QLatin1String("orientation")) == QLatin1String("portrait"));

        QXmlStreamReader workbook(part(path, QStringLiteral("xl/workbook.xml")));
        QString printTitles;
        while (!workbook.atEnd()) {
            workbook.readNext();
            if (workbook.isStartElement() && workbook.name() == QLatin1String("definedName") &&
                workbook.attributes().value(QLatin1String("name")) == QLatin1String("_xlnm.Print_Titles"))
                printTitles = workbook.readElementText();
        }
        // Rows 1 and 2 are the merged title block A1:H2. The sheet's name is quoted because it
        // contains a space.
        QCOMPARE(printTitles, QStringLiteral("'Temperature information'!$1:$2"));
    }

    void failuresSayWhatAndKeepTheOldReport_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withPicture");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder") << "missing/r.xls" << true << "No such file or directory";
        // One character more than the 255 that common Linux file systems allow in a name.
        QTest::newRow("name too long") << QString(256, QLatin1Char('x')) << true << "File name too long";
        // The only row whose path can be written, and so the only one with an earlier report to
        // keep.
        QTest::newRow("no chart picture") << "kept.xls" << false << "the chart picture is missing";
    }

    // The message names the user's path with the reason in words; an earlier report stays as it was;
    // neither the destination's folder nor the temporary folder keeps anything of the export.
    void failuresSayWhatAndKeepTheOldReport() {
        QFETCH(QString, name);
        QFETCH(bool, withPicture);
        QFETCH(QString, reason);
        const auto f = reportFixture(3);
        QTemporaryDir folder;
        QTemporaryDir temp;
        QVERIFY(folder.isValid() && temp.isValid());
        // Sends the export's temporary files to a folder of this test's own, where leftovers can
        // be counted.
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        const QString path = folder.filePath(name);
        QFile old(path);
        // Opening fails for the missing folder and the overlong name, so `hasOld` is false there.
        // 14 is the length of the text, so a short write does not count as an earlier report.
        const bool hasOld = old.open(QIODevice::WriteOnly) && old.write("earlier report") == 14;
        old.close();
        QString error;
        const int result = WriteExcelReport(path, f->input(), withPicture ? chartBitmap() : QByteArray(), &error);
        // Has to come before the checks: a failing one returns from the test at once and would
        // leave the variable set for the tests after it.
        qunsetenv("TMPDIR");
        QCOMPARE(result, -1);
        QCOMPARE(error, path + QStringLiteral(": ") + reason);
        if (hasOld) {
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("earlier report"));
        }
        // Hidden entries are listed as well, since a half-written file may have a name that starts
        // with a dot.
        const QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(left, hasOld ? QStringList{name} : QStringList());
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // A good export replaces an earlier report; the private folder it was made in is gone afterwards, and
    // so is a stale one that a killed export left (a young one may belong to a running export).
    void replacesTheOldReportAndLeavesNothing() {
        const auto f = reportFixture(3);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString stale = temp.filePath(QStringLiteral("olvix-workbook-AbC123"));
        const QString young = temp.filePath(QStringLiteral("olvix-workbook-XyZ789"));
        QVERIFY(QDir().mkpath(stale) && QDir().mkpath(young));
        // The stale folder gets content, so removing it takes more than deleting an empty folder.
        QFile part(stale + QStringLiteral("/report.xlsx"));
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.close();
        // The first entry leaves the access time alone; the second puts the modification time one
        // hour back. This has to follow the creation of the file inside, which would set the
        // folder's time to now again.
        const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(stale).constData(), times, 0) == 0);

        const QString path = m_dir.filePath(QStringLiteral("replaced.xls"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier report");
        old.close();
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        QString error;
        const int result = WriteExcelReport(path, f->input(), chartBitmap(), &error);
        qunsetenv("TMPDIR");
        QVERIFY2(result == 0, qPrintable(error));
        // Opens the path anew, so it reads whatever file now has that name and not the one written
        // above.
        QVERIFY(old.open(QIODevice::ReadOnly));
        // A workbook is a zip archive, and those begin with these two letters.
        QCOMPARE(old.read(2), QByteArray("PK"));
        // With -t, unzip checks every part against its checksum. runTool() returns nothing when it
        // fails, so any output means the archive passed.
        QCOMPARE(runTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), path}).isEmpty(), false);
        // Only the young folder may remain: the stale one and the folder of this export both have
        // to be gone.
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("olvix-workbook-XyZ789")});
        // The shared folder still holds other tests' workbooks, so only names with the saving
        // prefix are looked for. They begin with a dot and would not be listed without
        // QDir::Hidden.
        const QStringList left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.filter(QStringLiteral(".olvix-save-")).isEmpty(), qPrintable(left.join(' ')));
    }
};

OLVIX_TEST_MAIN(TestExcelReport)
#include "TestExcelReport.moc"
