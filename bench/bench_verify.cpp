// `olvix-cli verify` of the two reports of a full log (8772 readings): the median time of a whole check
// (read the report, make it again with olvix-report, compare), beside its floors in the same run: making
// the report again alone, and starting olvix-cli to do nothing (--version). The target for a check is 1 s.
//
//   bench_verify [runs]

#include "BenchTiming.h"
#include "config/ReferenceTableFile.h"
#include "device/SimulatedTrip.h"
#include "logdata/SampleCodes.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// A full log of a refrigerated shipment: readings around 5 degC with a warm spell every day.
bool writeFullLog(const QString& path, const ReferenceTables& refs) {
    // Seed and time are fixed, so the log does not change with the day the benchmark runs.
    TripOptions trip;
    trip.seed = 5;
    trip.now = 1719835200;
    LoggerImage image = makeSimulatedTrip(trip, refs);
    const LoggerParameters p = decodeLoggerParameters(image);
    auto calibrated = std::make_unique<ResistanceTable>();
    // The codes below must come from the table that this log's own calibration values give, or
    // they would read back as other temperatures.
    calibrateTable(p.standardSampleValue, p.sensorSampleValue, refs, *calibrated);
    CodeBuffer codes{};
    for (int k = 0; k < ImageLayout::kMaxSamples; ++k) {
        // The base curve stays between 3 and 7; readings 701 to 759 of each 1440 get 4 more. For k
        // = 710 that is 5 + 1.79 + 4 = 10.79, rounded to 10.8 before it becomes a code.
        const double t = 5.0 + 2.0 * std::sin(k / 350.0) + ((k % 1440) > 700 && (k % 1440) < 760 ? 4.0 : 0.0);
        codes[k] = codeForTemperature(std::round(t * 10.0) / 10.0, *calibrated);
    }
    packSampleArea(codes, image);
    QFile file(path);
    // A short write counts as failure. The file is closed when the function returns, before main
    // hands its path to another program.
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(image.data()), kImageSize) == kImageSize;
}

// Waits without a time limit and gives true only for a program that started, did not crash and
// returned 0. The exit status is checked as well because the exit code means nothing after a
// crash.
bool run(const QString& program, const QStringList& args) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, args);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// Writes the log and both reports once, untimed, then times whole child processes. Each figure
// therefore includes starting a program, which is what the --version floor measures by itself.
int main(int argc, char** argv) {
    QTemporaryDir root;
    // Both variables are set before any child starts, because the children inherit this
    // environment and must work under the same temporary root.
    qputenv("NIMBREL_ROOT", root.path().toLocal8Bit());
    qputenv("OLVIX_AUDIT_JOURNAL", "off");
    QCoreApplication app(argc, argv);
    // Without an argument there are 9 runs; 0 or text that is not a number becomes 1, so there is
    // a median to take.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    auto refs = std::make_unique<ReferenceTables>();
    // An empty result means the tables were loaded.
    if (!LoadReferenceTables(programDir(), *refs).isEmpty()) {
        std::fputs("bench_verify: the reference tables beside the program are needed\n", stderr);
        return 1;
    }
    const QString cli = programDir() + QStringLiteral("/olvix-cli");
    const QString reportTool = programDir() + QStringLiteral("/olvix-report");
    const QString bin = root.filePath(QStringLiteral("full.bin"));
    const QString pdf = root.filePath(QStringLiteral("full.pdf"));
    const QString book = root.filePath(QStringLiteral("full.xls"));
    // The reports are attempted only if the log was written; both are needed by the checks below.
    if (!writeFullLog(bin, *refs) ||
        !run(cli, {QStringLiteral("report"), bin, QStringLiteral("--pdf"), pdf, QStringLiteral("--excel"), book})) {
        std::fputs("bench_verify: the reports of the full log could not be made\n", stderr);
        return 1;
    }
    // With &= the program on the right still runs after an earlier failure, so one failed check
    // does not shorten the later runs and skew the median.
    bool ok = true;
    const double pdfCheck = medianMicroseconds(runs, [&] { ok &= run(cli, {QStringLiteral("verify"), pdf}); });
    const double bookCheck = medianMicroseconds(runs, [&] { ok &= run(cli, {QStringLiteral("verify"), book, bin}); });
    // The remake gets its own path, so the report under check stays as it was made. It writes only
    // a PDF, so it is a floor for the PDF check and not for the workbook's.
    const QString again = root.filePath(QStringLiteral("again.pdf"));
    const double remake = medianMicroseconds(runs, [&] {
        ok &= run(reportTool, {bin, QStringLiteral("--pdf"), again, QStringLiteral("--trail-head"),
                               QStringLiteral("none"), QStringLiteral("--no-record")});
    });
    const double start = medianMicroseconds(runs, [&] { ok &= run(cli, {QStringLiteral("--version")}); });
    std::printf("full log: 8772 readings, %d runs, PDF %lld bytes, workbook %lld bytes\n", runs,
                static_cast<long long>(QFile(pdf).size()), static_cast<long long>(QFile(book).size()));
    printFigure("verify of the PDF report (target 1 s)", pdfCheck);
    printFigure("verify of the workbook (target 1 s)", bookCheck);
    printFigure("  floor: olvix-report making the PDF again alone", remake);
    printFigure("  floor: olvix-cli --version", start);
    // The figures are printed even when a run failed; the exit code 1 marks them as not to be
    // relied on.
    if (!ok) {
        std::fputs("bench_verify: a check did not pass\n", stderr);
        return 1;
    }
    return 0;
}
