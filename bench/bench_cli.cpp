// Figures for quality staff's scripting: `olvix-cli dump` and `olvix-cli analyze` over 1 000 saved
// downloads of full logs (8772 readings each) in one process, as files per second, against reading the
// same files with one `cat` process and with open + read + close in this process (cat maps a fresh
// buffer for every file, which makes it slow on many small files).
//
//   bench_cli [runs]

#include "BenchTables.h"
#include "BenchTiming.h"
#include "config/ReferenceTableFile.h"
#include "device/SimulatedTrip.h"
#include "logdata/BinFile.h"
#include "logdata/SampleCodes.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <random>
#include <unistd.h>

namespace {

constexpr int kFiles = 1000;

// Full logs of refrigerated shipments: a slow drift around 5 degC with now and then a warm or cold spell,
// limits 2 and 8 degC, alarm delay of two readings.
bool writeFolder(const QString& folder, const ReferenceTables& refs) {
    std::mt19937 rng(17);
    auto calibrated = std::make_unique<ResistanceTable>();
    for (int i = 0; i < kFiles; ++i) {
        TripOptions trip;
        trip.seed = static_cast<std::uint32_t>(i + 1);
        trip.now = 1719835200 + std::int64_t(i) * 86400;
        LoggerImage image = makeSimulatedTrip(trip, refs);
        const LoggerParameters p = decodeLoggerParameters(image);
        calibrateTable(p.standardSampleValue, p.sensorSampleValue, refs, *calibrated);
        // The code of each tenth of a degree, found once per logger.
        std::array<std::uint16_t, kTableRows> codeOfTenth{};
        CodeBuffer codes{};
        double t = 5.0;
        for (int k = 0; k < ImageLayout::kMaxSamples; ++k) {
            t += (static_cast<int>(rng() % 21) - 10) * 0.01 + (5.0 - t) * 0.01;
            const double spell = (k / 700) % 5 == 3 ? 4.0 * std::sin((k % 700) * 3.14159 / 700) : 0.0;
            const double wanted = std::clamp(t + ((i + k / 700) % 2 ? spell : -spell), -30.0, 70.0);
            const int tenth = static_cast<int>(std::lround((wanted + 30.0) * 10.0));
            if (codeOfTenth[tenth] == 0)
                codeOfTenth[tenth] = codeForTemperature(tenth * 0.1 - 30.0, *calibrated);
            codes[k] = codeOfTenth[tenth];
        }
        packSampleArea(codes, image);
        const QString name = folder + QStringLiteral("/log%1.bin").arg(i, 4, 10, QLatin1Char('0'));
        // A plain write: the program's own save syncs every file to disk, too slow for 1 000 of them.
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(image.data()), kImageSize) != kImageSize)
            return false;
    }
    return true;
}

// Runs a program over all files with its output thrown away; false when it does not end with code 0.
bool runOver(const QString& program, const QStringList& before, const QStringList& files,
             const QStringList& after = {}) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, before + files + after);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void printRate(const char* what, double microseconds) {
    std::printf("%-52s %10.1f ms %10.0f files/s\n", what, microseconds / 1000.0, kFiles / (microseconds / 1e6));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    qputenv("NIMBREL_ROOT", root.path().toUtf8());

    const std::unique_ptr<ReferenceTables> refs = benchTables();
    if (refs == nullptr)
        return 1;
    const QString folder = root.path() + QStringLiteral("/Data");
    if (!QDir().mkpath(folder) || !writeFolder(folder, *refs)) {
        std::fprintf(stderr, "cannot write the test folder\n");
        return 1;
    }
    QStringList files;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.bin")}, QDir::Files))
        files.append(folder + QLatin1Char('/') + name);
    const QString cli = programDir() + QStringLiteral("/olvix-cli");
    std::printf("%d full logs (8772 readings) of %d bytes, %d runs, medians\n", int(files.size()), kImageSize, runs);

    bool ok = true;
    const double dump = medianMicroseconds(runs, [&] { ok = runOver(cli, {QStringLiteral("dump")}, files) && ok; });
    const double analyze = medianMicroseconds(
        runs, [&] { ok = runOver(cli, {QStringLiteral("analyze")}, files, {QStringLiteral("--json")}) && ok; });
    const double analyzeText =
        medianMicroseconds(runs, [&] { ok = runOver(cli, {QStringLiteral("analyze")}, files) && ok; });
    const double cat = medianMicroseconds(runs, [&] { ok = runOver(QStringLiteral("cat"), {}, files) && ok; });
    // Start-up alone: the usage text, exit code 2.
    const double start = medianMicroseconds(runs, [&] { runOver(cli, {}, {}); });
    if (!ok) {
        std::fprintf(stderr, "a command failed\n");
        return 1;
    }
    std::vector<QByteArray> paths;
    for (const QString& file : files)
        paths.push_back(QFile::encodeName(file));
    const double rawRead = medianMicroseconds(runs, [&] {
        static char buffer[kImageSize];
        for (const QByteArray& path : paths) {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && ::read(fd, buffer, sizeof buffer) != kImageSize)
                ok = false;
            if (fd >= 0)
                ::close(fd);
        }
    });

    printRate("olvix-cli dump (JSON, about 300 kB a file)   >= 1000", dump);
    printRate("olvix-cli analyze --json                     >= 2000", analyze);
    printRate("olvix-cli analyze (tab-separated rows)", analyzeText);
    printRate("one cat process over the same files", cat);
    printRate("open + read + close, in process", rawRead);
    printFigure("olvix-cli start and exit without a command", start);
    std::printf("%-52s %10.2f\n", "dump / cat", dump / cat);
    std::printf("%-52s %10.2f\n", "analyze / cat", analyze / cat);
    std::printf("%-52s %10.2f\n", "analyze / in-process read", analyze / rawRead);
    return ok ? 0 : 1;
}
