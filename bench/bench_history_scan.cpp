// Figures for the history list at scale: years of downloads, 10 000 .bin files in the Data folder.
// A full scan as the indexing thread runs it, against `cat` of the same files (the floor: the scan reads
// every file once), then the history page: the first page of rows, a sort and a query over all entries.

#include "BenchTiming.h"
#include "gui/pages/history/CDlgStatistics.h"
#include "logdata/BinFile.h"
#include "logdata/LogIndexScan.h"
#include "logdata/ParseLogWorker.h"
#include "logdata/SampleCodes.h"
#include "platform/Paths.h"
#include "platform/UserMessages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <memory>
#include <random>
#include <unistd.h>

namespace {

constexpr int kFiles = 10000;
constexpr int kRuns = 7;

// Downloads of many loggers over years: full and partial logs, transport texts filled in.
bool writeFolder(const QString& folder) {
    std::mt19937 rng(11);
    auto image = std::make_unique<LoggerImage>();
    for (int i = 0; i < kFiles; ++i) {
        image->clear();
        LoggerParameters p;
        p.serialNumber = 0x00800000u + rng() % 0x7FFFFFu;
        p.programmingTime = 1420000000u + static_cast<std::uint32_t>(i) * 9000u;
        p.startOffsetSeconds = 600;
        p.logIntervalSeconds = 300;
        encodeLoggerParameters(p, *image);
        CodeBuffer codes{};
        const int count = i % 4 == 0 ? ImageLayout::kMaxSamples : 200 + static_cast<int>(rng() % 2000);
        for (int k = 0; k < count; ++k)
            codes[k] = static_cast<std::uint16_t>(300 + rng() % 200);
        packSampleArea(codes, *image);
        TransportInfo t;
        t.deliveryDate = p.programmingTime + 3600;
        t.deliveryCompany = QStringLiteral("Delivery company %1").arg(i % 37);
        t.receivingCompany = QStringLiteral("Receiving company %1").arg(i % 53);
        t.transportNumber = QStringLiteral("TRK-%1").arg(i);
        encodeTransportInfo(t, *image);
        const QString name = binFileName(serialNumberText(p.serialNumber), startTime(p));
        // A plain write: the program's own save syncs every file to disk, too slow for 10 000 of them.
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(image->data()), kImageSize) != kImageSize)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    qputenv("NIMBREL_ROOT", root.path().toUtf8());
    if (!ensureDataFolder() || !writeFolder(dataFolder())) {
        std::fprintf(stderr, "cannot write the test folder\n");
        return 1;
    }
    const QStringList names = QDir(dataFolder()).entryList({QStringLiteral("*.bin")}, QDir::Files);
    std::printf("%d files of %d bytes in %s\n", int(names.size()), kImageSize, qPrintable(dataFolder()));

    // The scan as the indexing thread runs it: lock per appended row, the final copy, the ready message.
    QMutex lock;
    QList<LogIndexEntry> scanList;
    QList<LogIndexEntry> displayList;
    ParseLogWorker worker(lock, scanList, displayList, nullptr);
    const double scan = medianMicroseconds(kRuns, [&] { worker.rescan(); });
    if (displayList.size() != kFiles) {
        std::fprintf(stderr, "the scan found %d rows\n", int(displayList.size()));
        return 1;
    }
    const double plainScan = medianMicroseconds(kRuns, [&] { scanLogFolder(dataFolder()); });

    // The floor: cat reads the same files once into /dev/null.
    bool catOk = true;
    const double cat = medianMicroseconds(kRuns, [&] {
        QProcess process;
        process.setWorkingDirectory(dataFolder());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("cat"), names);
        catOk = process.waitForFinished(-1) && process.exitCode() == 0 && catOk;
    });
    if (!catOk) {
        std::fprintf(stderr, "cat failed\n");
        return 1;
    }
    // A second floor without a process and without cat's own buffer handling: open, read, close.
    const QByteArray folderPath = QFile::encodeName(dataFolder()) + '/';
    const double rawRead = medianMicroseconds(kRuns, [&] {
        static char buffer[kImageSize];
        for (const QString& name : names) {
            const int fd = ::open((folderPath + QFile::encodeName(name)).constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && ::read(fd, buffer, sizeof buffer) < 0)
                catOk = false;
            if (fd >= 0)
                ::close(fd);
        }
    });
    printFigure("full scan (indexing thread), 10 000 files", scan);
    printFigure("  of which the folder scan alone", plainScan);
    printFigure("cat of the same files", cat);
    printFigure("open + read + close of the same files, in process", rawRead);
    std::printf("%-58s %10.2f   (target <= 1.50)\n", "scan / cat", scan / cat);
    std::printf("%-58s %10.2f\n", "scan / in-process read", scan / rawRead);

    // The history page over the same folder.
    QObject mainWindow;
    QElapsedTimer shown;
    shown.start();
    CDlgStatistics page(&mainWindow, [](const QString&) {});
    auto* list = page.findChild<QTableWidget*>(QStringLiteral("historyList"));
    while (!list->isEnabled()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    printFigure("page created until the first rows show (scan included)", shown.nsecsElapsed() / 1000.0);
    printFigure("first page of rows after the index is ready", medianMicroseconds(kRuns, [&] {
                    QCoreApplication::postEvent(&page, new UserMessageEvent(UserMessage::UM_LOG_INDEX_READY));
                    QCoreApplication::sendPostedEvents(&page, UserMessage::UM_LOG_INDEX_READY);
                }));
    printFigure("FillHistoryPage (25 rows)", medianMicroseconds(kRuns, [&] { page.FillHistoryPage(); }));
    int column = 2;
    printFigure("sort of all entries by a time column (header click)",
                medianMicroseconds(kRuns, [&] { emit list->horizontalHeader()->sectionClicked(column); }));
    column = 4;
    printFigure("sort of all entries by a text column (header click)",
                medianMicroseconds(kRuns, [&] { emit list->horizontalHeader()->sectionClicked(column); }));
    auto* query = page.findChild<QPushButton*>(QStringLiteral("cancelButton"));
    printFigure("Cancel (all entries back, first page)", medianMicroseconds(kRuns, [&] { query->click(); }));
    std::printf("rows on the first page: %d\n", list->rowCount());
    return 0;
}
