#pragma once

// A current log for the report writers: chosen settings, transport texts, products and readings, with
// the summary computed as the window computes it; and small helpers that read the written files back.

#include "analysis/LogSummary.h"
#include "config/ParameterState.h"
#include "logdata/LogData.h"
#include "report/ReportInput.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <memory>
#include <vector>

struct ReportFixture {
    LogData log;
    ParameterState state;
    LogSummary summary;
    std::vector<std::uint8_t> chartPixels; // 840 x 480, blue, green, red

    ReportInput input() const {
        ReportInput in;
        in.log = &log;
        in.summary = &summary;
        in.state = &state;
        in.reportDate = QDateTime(QDate(2024, 7, 2), QTime(10, 0, 0));
        in.readingHeadings = {QStringLiteral("Number"), QStringLiteral("Record time"),
                              QStringLiteral(u"Temperature\u2103")};
        return in;
    }
};

inline ProductInfo testProduct(int i) {
    ProductInfo p;
    p.productId = static_cast<std::uint8_t>(i + 1);
    p.number = QStringLiteral("00%1").arg(120 + i);
    p.productName = i == 0 ? QStringLiteral(u"胰岛素") : QStringLiteral("Vaccine %1").arg(i);
    p.specificationModel = QStringLiteral("10 ml");
    p.batchNumber = QStringLiteral("B-%1").arg(i);
    p.validUntil = 1830297600; // 2028-01-01 00:00 UTC
    p.unit = QStringLiteral("box");
    p.quantity = 10 * (i + 1);
    p.shipmentNumber = QStringLiteral("0077");
    return p;
}

// `readings` readings of 5.0 degrees, except every reading whose index is in `alarms` (9.0, above the
// upper limit of 8) and in `lowAlarms` (1.0, below 2). Interval 300 s, start 2024-07-01 08:00:00 UTC.
inline std::unique_ptr<ReportFixture> reportFixture(int readings, int products = 3, std::vector<int> alarms = {},
                                                    std::vector<int> lowAlarms = {}) {
    auto f = std::make_unique<ReportFixture>();
    LoggerParameters& p = f->log.parameters;
    p.serialNumber = 0x00123456;
    p.programmingTime = 1719820800 - 600;
    p.startOffsetSeconds = 600;
    p.logIntervalSeconds = 300;
    p.startDelaySeconds = 1800;
    p.alarmDelayCount = 2;
    for (int i = 0; i < readings; ++i) {
        double t = 5.0 + (i % 7) * 0.1;
        for (int a : alarms)
            t = a == i ? 9.0 : t;
        for (int a : lowAlarms)
            t = a == i ? 1.0 : t;
        f->log.samples.push_back(TemperatureSample{t, ClassifyAlarmState(t, 2.0, 8.0), i});
    }
    f->summary = ComputeLogSummary(f->log);

    ParameterState& s = f->state;
    s.serialNumberText = QStringLiteral("00123456");
    s.lowerLimit = 2.0;
    s.upperLimit = 8.0;
    s.deliveryDateText = QStringLiteral("2024-06-30");
    s.deliveryCompany = QStringLiteral("Northwind Pharma");
    s.receivingCompany = QStringLiteral(u"St. Marien Klinik");
    s.transportCompany = QStringLiteral("Kessler Logistics");
    s.transportNumber = QStringLiteral("00123");
    for (int i = 0; i < products; ++i)
        s.products.entries().push_back(testProduct(i));

    // A chart picture: blue top half, red bottom half (in blue, green, red order).
    f->chartPixels.assign(std::size_t{kReportChartWidth} * kReportChartHeight * 3, 0);
    for (int y = 0; y < kReportChartHeight; ++y) {
        for (int x = 0; x < kReportChartWidth; ++x) {
            std::uint8_t* px = f->chartPixels.data() + (std::size_t(y) * kReportChartWidth + x) * 3;
            px[y < kReportChartHeight / 2 ? 0 : 2] = 0xFF;
        }
    }
    return f;
}

// Standard output of a program, or an empty array when it could not run or failed.
inline QByteArray runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

// The text of PDF pages as pdftotext reads it, with every run of blanks made one space. The layout is
// kept, so one line of the page is one line of text.
inline QString plainText(const QString& pdf, int firstPage = 1, int lastPage = 1) {
    const QByteArray out = runTool(QStringLiteral("pdftotext"),
                                   {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(firstPage),
                                    QStringLiteral("-l"), QString::number(lastPage), pdf, QStringLiteral("-")});
    QString text = QString::fromUtf8(out);
    return text.replace(QRegularExpression(QStringLiteral("[ \\t\\x{3000}]+")), QStringLiteral(" "));
}
