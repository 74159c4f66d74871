// A batch's journey over 100 legs of full logs (8772 readings each, one a minute; each leg starts two
// thirds of the way through the one before, so every leg overlaps the next): the median time to put
// them together (analysis/Journey.h), against a floor in the same run: one pass over every reading
// summing the seconds beyond the limits, which any journey must make. Then the median time to write
// that journey's PDF (report/JourneyReport.h: every page, the chart, 100 downloads attached).
//
//   bench_journey [runs]

#include "BenchTiming.h"
#include "analysis/Journey.h"
#include "logdata/DownloadFingerprint.h"
#include "report/JourneyReport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    constexpr int kLegs = 100;
    constexpr int kReadings = 8772;
    std::vector<JourneyLeg> legs;
    std::int64_t start = 1760000000;
    for (int l = 0; l < kLegs; ++l) {
        JourneyLeg leg;
        leg.source = QStringLiteral("leg%1.bin").arg(l);
        leg.lowerLimit = 2;
        leg.upperLimit = 8;
        leg.intervalSeconds = 60;
        leg.serial = QStringLiteral("00%1").arg(0xA00000 + l, 6, 16, QLatin1Char('0')).toUpper();
        leg.deliveryCompany = QStringLiteral("Northwind Pharma");
        leg.receivingCompany = QStringLiteral("Depot %1").arg(l + 1);
        leg.productName = QStringLiteral("Insulin glargine");
        leg.download = QByteArray(16384, static_cast<char>(l));
        leg.sha256 = sha256Hex(leg.download);
        for (int i = 0; i < kReadings; ++i) {
            const double t = 5.0 + 3.5 * std::sin((i + l * 97) / 400.0);
            leg.readings.push_back({start + std::int64_t(i) * 60, t, t > 8 ? 1 : (t < 2 ? -1 : 0)});
        }
        legs.push_back(std::move(leg));
        start += std::int64_t(kReadings) * 60 * 2 / 3;
    }
    Journey journey;
    const double build = medianMicroseconds(runs, [&] { journey = buildJourney(QStringLiteral("B"), legs, 3600); });
    std::int64_t beyond = 0;
    const double floor = medianMicroseconds(runs, [&] {
        beyond = 0;
        for (const JourneyLeg& leg : legs) {
            for (const JourneyReading& r : leg.readings)
                beyond += r.alarmState != 0 ? leg.intervalSeconds : 0;
        }
    });
    std::printf("100 legs of 8772 readings, %d runs: %zu overlaps, %lld s beyond the limits once counted "
                "(%lld s summed over every leg)\n",
                runs, journey.overlaps.size(),
                static_cast<long long>(journey.secondsAboveUpper + journey.secondsBelowLower),
                static_cast<long long>(beyond));
    printFigure("journey of 100 legs", build);
    printFigure("  floor: one pass over every reading", floor);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("journey.pdf"));
    JourneyReportInput input;
    input.journey = &journey;
    input.reportDate = QDateTime::fromSecsSinceEpoch(1770000000);
    input.trailHead = QString(64, QLatin1Char('a'));
    QString error;
    bool written = true;
    const double write = medianMicroseconds(std::max(1, runs / 3), [&] {
        written = written && WriteJourneyPdf(pdf, input, &error);
    });
    if (!written) {
        std::fprintf(stderr, "bench_journey: the journey PDF was not written: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("journey PDF of 100 legs: %lld bytes (target: under 1 s to write)\n",
                static_cast<long long>(QFileInfo(pdf).size()));
    printFigure("journey PDF of 100 legs, written", write);
    return 0;
}
