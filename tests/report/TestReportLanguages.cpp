// The reports and the window under languages that write numbers differently (German and French with a
// decimal comma, Turkish): every file holds the same numbers and times as the window's table, numbers
// with a decimal point, workbook temperatures as numbers; and a log across the end of daylight saving
// time tells the repeated hour's readings apart everywhere.

#include "ReportFixture.h"
#include "TestSupport.h"
#include "analysis/ReadingsCsv.h"
#include "gui/chart/ChartBitmap.h"
#include "gui/pages/table/CDlgTable.h"
#include "gui/pages/table/CLineColorList.h"
#include "report/ExcelReport.h"
#include "report/PdfReport.h"

#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <cstdio>
#include <set>

namespace {

// 2026-10-24 23:30:00 UTC, 01:30 summer time in Berlin. Summer time ends at 01:00 UTC: the clocks go
// from 03:00 back to 02:00, so 02:00 to 02:59 happen twice.
constexpr std::uint32_t kStart = 1792884600;
constexpr int kReadings = 37; // every 5 minutes up to 03:30 winter time
// Readings 6 to 17 are at 02:00 to 02:55 summer time, 18 to 29 at the same times in winter time.
constexpr int kFirstTwice = 6;
constexpr int kRepeated = 12;

std::unique_ptr<ReportFixture> acrossTheChange() {
    auto f = reportFixture(kReadings, 1, {20}, {3});
    LoggerParameters& p = f->log.parameters;
    p.programmingTime = kStart - 600;
    p.startOffsetSeconds = 600;
    p.logIntervalSeconds = 300;
    // Values with a second decimal that "%.1f" rounds, and one each side of zero.
    for (TemperatureSample& s : f->log.samples) {
        if (s.index % 5 == 1)
            s.temperature = -0.25 - s.index * 0.1;
        else if (s.index % 5 == 2)
            s.temperature = 7.35 + s.index * 0.01;
    }
    f->summary = ComputeLogSummary(f->log);
    return f;
}

// The rows of the window's table: time and temperature as shown.
struct Row {
    QString time;
    QString temperature;
};

// The value of cell `ref` in the sheet's XML as written ("<v>...</v>"), and whether it is a number
// (no type, or type "n").
struct SheetValue {
    QString value;
    bool number = false;
};

SheetValue sheetValue(const QString& xml, const QString& ref) {
    const QRegularExpression cell(QStringLiteral("<c r=\"%1\"([^>]*)>(?:<f>[^<]*</f>)?<v>([^<]*)</v>").arg(ref));
    const QRegularExpressionMatch m = cell.match(xml);
    if (!m.hasMatch())
        return {};
    const QString attributes = m.captured(1);
    return {m.captured(2), !attributes.contains(QLatin1String(" t=")) || attributes.contains(QLatin1String("t=\"n\""))};
}

QStringList sharedStrings(const QString& file) {
    const QString xml = QString::fromUtf8(
        runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QStringLiteral("xl/sharedStrings.xml")}));
    QStringList strings;
    const QRegularExpression si(QStringLiteral("<si><t[^>]*>([^<]*)</t></si>"));
    for (auto it = si.globalMatch(xml); it.hasNext();)
        strings.append(it.next().captured(1));
    return strings;
}

} // namespace

class TestReportLanguages : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_savedLocale;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_savedLocale = std::setlocale(LC_ALL, nullptr);
    }

    void cleanup() {
        std::setlocale(LC_ALL, m_savedLocale.constData());
        QLocale::setDefault(QLocale::c());
    }

    void reportsAgreeWithTheWindow_data() {
        QTest::addColumn<QByteArray>("locale");
        QTest::newRow("German") << QByteArray("de_DE.UTF-8");
        QTest::newRow("French") << QByteArray("fr_FR.UTF-8");
        QTest::newRow("Turkish") << QByteArray("tr_TR.UTF-8");
    }

    void reportsAgreeWithTheWindow() {
        QFETCH(QByteArray, locale);
        auto zone = TestSupport::restoreEnvironmentAtExit("TZ");
        TestSupport::setTimeZone("Europe/Berlin");
        QVERIFY2(std::setlocale(LC_ALL, locale.constData()) != nullptr,
                 qPrintable(QStringLiteral("the locale %1 is not installed: run scripts/install-deps.sh")
                                .arg(QString::fromLatin1(locale))));
        QLocale::setDefault(QLocale(QString::fromLatin1(locale.left(5))));
        // The C library now writes numbers the user's way.
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 7.4);
        QCOMPARE(QByteArray(probe), QByteArray("7,4"));

        const auto f = acrossTheChange();
        CDlgTable table;
        table.SetLog(f->log.samples, f->log.parameters);
        std::vector<Row> rows;
        for (int start = 0; start < kReadings; start += CDlgTable::kRowsPerPage) {
            table.FillTablePage();
            for (int r = 0; r < table.list()->rowCount(); ++r)
                rows.push_back({table.list()->item(r, 1)->text(), table.list()->item(r, 2)->text()});
            table.nextPage();
        }
        QCOMPARE(static_cast<int>(rows.size()), kReadings);

        // The window: a decimal point, and every reading's time told apart; the repeated hour carries the
        // offset from UTC, the other readings do not.
        std::set<QString> times;
        for (int i = 0; i < kReadings; ++i) {
            const Row& row = rows[static_cast<std::size_t>(i)];
            QVERIFY2(QRegularExpression(QStringLiteral("^-?\\d+\\.\\d$")).match(row.temperature).hasMatch(),
                     qPrintable(row.temperature));
            QVERIFY2(times.insert(row.time).second, qPrintable(row.time));
            const bool summer = i >= kFirstTwice && i < kFirstTwice + kRepeated;
            const bool winter = i >= kFirstTwice + kRepeated && i < kFirstTwice + 2 * kRepeated;
            const QString suffix = summer ? QStringLiteral(" +02:00") : winter ? QStringLiteral(" +01:00") : QString();
            QVERIFY2(suffix.isEmpty() ? row.time.size() == 19 : row.time.endsWith(suffix), qPrintable(row.time));
        }
        QCOMPARE(rows[kFirstTwice + 6].time, QStringLiteral("2026-10-25 02:30:00 +02:00"));
        QCOMPARE(rows[kFirstTwice + kRepeated + 6].time, QStringLiteral("2026-10-25 02:30:00 +01:00"));

        // The PDF: page 1's values and every reading line as the window shows them.
        const QString pdf = m_dir.filePath(QStringLiteral("report-%1.pdf").arg(QString::fromLatin1(locale)));
        QString error;
        QVERIFY2(WritePdfReport(pdf, f->input(), f->chartPixels, &error), qPrintable(error));
        const QString page1 = plainText(pdf);
        QVERIFY2(page1.contains(QStringLiteral(u"Upper Limit Alarm: 8.0\u2103")), qPrintable(page1));
        QVERIFY2(page1.contains(QStringLiteral(u"Highest Temperature: 9.0\u2103")), qPrintable(page1));
        const QString readings = plainText(pdf, 2, 2);
        for (int i = 0; i < kReadings; ++i) {
            const Row& row = rows[static_cast<std::size_t>(i)];
            const QString line = QStringLiteral("%1 %2 %3\n").arg(i + 1).arg(row.time, row.temperature);
            QVERIFY2(readings.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + readings));
        }
        QVERIFY2(!readings.contains(QRegularExpression(QStringLiteral("\\d,\\d"))), qPrintable(readings));

        // The workbook: every temperature a number as the window shows it, every time the window's.
        const QString book = m_dir.filePath(QStringLiteral("report-%1.xls").arg(QString::fromLatin1(locale)));
        QImage chart(kReportChartWidth, kReportChartHeight, QImage::Format_RGB32);
        chart.fill(Qt::white);
        QCOMPARE(WriteExcelReport(book, f->input(), encodeBitmapFile(chart), &error), 0);
        const QString sheet = QString::fromUtf8(
            runTool(QStringLiteral("unzip"), {QStringLiteral("-p"), book, QStringLiteral("xl/worksheets/sheet1.xml")}));
        QVERIFY(!sheet.isEmpty());
        QVERIFY2(!sheet.contains(QRegularExpression(QStringLiteral("<v>[^<]*,[^<]*</v>"))), "a number with a comma");
        const QStringList strings = sharedStrings(book);
        const int firstRow = 55 + 2 * 1;
        for (int i = 0; i < kReadings; ++i) {
            const Row& row = rows[static_cast<std::size_t>(i)];
            const SheetValue temperature = sheetValue(sheet, QStringLiteral("C%1").arg(firstRow + i));
            QVERIFY2(temperature.number, qPrintable(temperature.value));
            bool ok = false;
            const double value = QLocale::c().toDouble(temperature.value, &ok);
            QVERIFY2(ok, qPrintable(temperature.value));
            QCOMPARE(QString::number(value, 'f', 1), row.temperature);
            const SheetValue time = sheetValue(sheet, QStringLiteral("B%1").arg(firstRow + i));
            QCOMPARE(strings.value(time.value.toInt()), row.time);
        }

        // The CSV: the same temperatures, and every time with its offset, the same instant as the
        // window's.
        const QList<QByteArray> csv = readingsCsv(f->log.samples, f->log.parameters).split('\n');
        for (int i = 0; i < kReadings; ++i) {
            const Row& row = rows[static_cast<std::size_t>(i)];
            const QList<QByteArray> fields = csv.value(i + 1).trimmed().split(',');
            QCOMPARE(fields.size(), 4);
            QCOMPARE(QString::fromLatin1(fields[2]), row.temperature);
            const QDateTime instant = QDateTime::fromString(QString::fromLatin1(fields[1]), Qt::ISODate);
            QCOMPARE(instant.toSecsSinceEpoch(), std::int64_t{kStart} + 300 * i);
            const QString offset = QString::fromLatin1(fields[1].right(6));
            QVERIFY2(row.time.size() == 19 || row.time.endsWith(QLatin1Char(' ') + offset),
                     qPrintable(row.time + QStringLiteral(" / ") + offset));
        }
    }
};

OLVIX_TEST_MAIN(TestReportLanguages)
#include "TestReportLanguages.moc"
