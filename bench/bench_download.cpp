// Download speed of the logger link: the 197 blocks of a download read from olvix-logger-sim
// through the virtual device, the same code path as a real logger, and the settings write.
//
//   bench_download [rounds]
//
// Prints reports per second with a logger that answers at once, and, with a logger that takes 1 ms
// for each report, the proven download (a lead-in and two passes that must agree) against one pass of
// bare block reads in the same run (target: at most 2.05), read directly and as the window reads it,
// on the logger worker's thread. Then the settings write with its read-back against the write alone
// (target: at most 1.1): the write alone counted until the logger has taken its last report (one
// read answered after it), since the host's writes return before the logger has handled them.

#include "device/LoggerConnection.h"
#include "device/LoggerProtocol.h"
#include "device/LoggerWorker.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReportsPerDownload = 2 * (kDownloadLeadIn + kDownloadReads); // a command and its reply per read

struct Timing {
    double fullSeconds = 0;         // openLogger + readAllBlocks + closeLogger, best round
    double readSeconds = 0;         // readAllBlocks alone, best round
    double bareSeconds = 0;         // one pass of the 197 block reads alone, without the proof of the image, best round
    double writeSentSeconds = 0;    // writeSettingsArea alone, until the host has sent its reports, best round
    double writeTakenSeconds = 0;   // the same and one read answered after it: the logger has taken the write
    double writeCheckedSeconds = 0; // writeSettingsAreaChecked: the write and its read-back, best round
    double medianFull = 0;
    double workerSeconds = 0; // the same download as the window runs it, on the worker's thread, best round
    double medianWorker = 0;
};

bool startSimulator(QProcess& process, const QStringList& arguments) {
    process.setProgram(programDir() + QStringLiteral("/olvix-logger-sim"));
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000))
            return false;
    }
    return process.readLine().startsWith("plugged ");
}

void stopSimulator(QProcess& process) {
    process.terminate();
    process.waitForFinished(10000);
}

bool measure(int rounds, Timing& timing) {
    LoggerConnection connection;
    LoggerImage image;
    std::vector<double> full;
    std::vector<double> read;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point start = Clock::now();
        if (connection.openLogger() != 0)
            return false;
        const Clock::time_point opened = Clock::now();
        if (readAllBlocks(connection.deviceHandle.get(), image) != 0)
            return false;
        const Clock::time_point done = Clock::now();
        connection.closeLogger();
        const Clock::time_point closed = Clock::now();
        full.push_back(std::chrono::duration<double>(closed - start).count());
        read.push_back(std::chrono::duration<double>(done - opened).count());
    }
    // The floor: the same blocks read one after the other with nothing else, on the same connection.
    std::vector<double> bare;
    for (int round = 0; round < rounds; ++round) {
        if (connection.openLogger() != 0)
            return false;
        const Clock::time_point start = Clock::now();
        for (int address = LoggerBlocks::kFirst; address <= LoggerBlocks::kLast; address += LoggerBlocks::kStep) {
            const auto word = static_cast<std::uint16_t>(address);
            if (readBlock(connection.deviceHandle.get(), word, image.data() + LoggerBlocks::imageOffset(word)) != 0)
                return false;
        }
        bare.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        connection.closeLogger();
    }
    timing.bareSeconds = *std::min_element(bare.begin(), bare.end());
    timing.fullSeconds = *std::min_element(full.begin(), full.end());
    timing.readSeconds = *std::min_element(read.begin(), read.end());
    std::sort(full.begin(), full.end());
    timing.medianFull = full[full.size() / 2];

    // The window's way: LoggerWorker::run, the progress of every block posted back to this thread.
    LoggerWorker worker(connection);
    int progress = 0;
    QObject::connect(&worker, &LoggerWorker::blocksRead, &worker, [&progress](int count) { progress = count; });
    std::vector<double> viaWorker;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point start = Clock::now();
        const LoggerWorker::Result result = worker.run(LoggerWorker::Download, image);
        viaWorker.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (result.openResult != 0 || result.result != 0 || progress != kDownloadReads)
            return false;
    }
    timing.workerSeconds = *std::min_element(viaWorker.begin(), viaWorker.end());

    // The settings write on one open connection: sent, taken, and read back.
    std::vector<double> sent;
    std::vector<double> taken;
    std::vector<double> checked;
    for (int round = 0; round < rounds; ++round) {
        if (connection.openLogger() != 0)
            return false;
        HidTransport* device = connection.deviceHandle.get();
        std::uint8_t block[LoggerBlocks::kBlockSize];
        Clock::time_point start = Clock::now();
        if (writeSettingsArea(device, image) != 0)
            return false;
        sent.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (readBlock(device, LoggerBlocks::kFirstSettings, block) != 0)
            return false;
        taken.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        if (writeSettingsAreaChecked(device, image) != 0)
            return false;
        checked.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        connection.closeLogger();
    }
    timing.writeSentSeconds = *std::min_element(sent.begin(), sent.end());
    timing.writeTakenSeconds = *std::min_element(taken.begin(), taken.end());
    timing.writeCheckedSeconds = *std::min_element(checked.begin(), checked.end());
    std::sort(viaWorker.begin(), viaWorker.end());
    timing.medianWorker = viaWorker[viaWorker.size() / 2];
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    QTemporaryDir dir(QStringLiteral("/tmp/olvix-bench-XXXXXX"));
    qputenv("OLVIX_VIRTUAL_HID", "1");
    qputenv("OLVIX_VIRTUAL_HID_DIR", QFile::encodeName(dir.filePath(QStringLiteral("devices"))));

    std::printf("download of %d blocks (%d reports) from olvix-logger-sim, best of %d rounds\n",
                LoggerBlocks::kDownloadCount, kReportsPerDownload, rounds);

    QProcess fast;
    Timing t;
    if (!startSimulator(fast, {}) || !measure(rounds, t)) {
        std::fprintf(stderr, "bench_download: the simulator did not answer\n");
        return 1;
    }
    stopSimulator(fast);
    std::printf("no latency:   download %.2f ms (median %.2f ms), reads alone %.2f ms, %.0f reports/s\n",
                t.fullSeconds * 1e3, t.medianFull * 1e3, t.readSeconds * 1e3, kReportsPerDownload / t.readSeconds);
    std::printf("              on the worker's thread %.2f ms (median %.2f ms)\n", t.workerSeconds * 1e3,
                t.medianWorker * 1e3);

    QProcess slow;
    const double deviceSeconds = kReportsPerDownload * 1e-3;
    if (!startSimulator(slow, {QStringLiteral("--latency-ms"), QStringLiteral("1")}) ||
        !measure(std::max(3, rounds / 4), t)) {
        std::fprintf(stderr, "bench_download: the simulator did not answer\n");
        return 1;
    }
    stopSimulator(slow);
    std::printf("1 ms/report:  download %.1f ms (median %.1f ms), reads alone %.1f ms; the logger takes %.0f ms\n",
                t.fullSeconds * 1e3, t.medianFull * 1e3, t.readSeconds * 1e3, deviceSeconds * 1e3);
    std::printf("ratio download / (%d x 1 ms) = %.3f (median %.3f)\n", kReportsPerDownload,
                t.fullSeconds / deviceSeconds, t.medianFull / deviceSeconds);
    std::printf("proven download: reads alone %.1f ms against %.1f ms for one pass of bare block reads = %.3f "
                "(target <= 2.05)\n",
                t.readSeconds * 1e3, t.bareSeconds * 1e3, t.readSeconds / t.bareSeconds);
    std::printf("ratio on the worker's thread  = %.3f (median %.3f; the floor is the line above)\n",
                t.workerSeconds / deviceSeconds, t.medianWorker / deviceSeconds);
    std::printf("settings write (24 blocks): sent %.1f ms, taken by the logger %.1f ms, with its read-back %.1f ms "
                "= %.3f x the write taken (target <= 1.1)\n",
                t.writeSentSeconds * 1e3, t.writeTakenSeconds * 1e3, t.writeCheckedSeconds * 1e3,
                t.writeCheckedSeconds / t.writeTakenSeconds);
    return 0;
}
