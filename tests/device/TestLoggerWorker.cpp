// The logger operations on the worker's thread, against olvix-logger-sim: what they read and write, the
// progress of a download, the caller's event loop going on meanwhile, one operation at a time, and the
// failures of the open.

#include "SimulatorProcess.h"
#include "device/LoggerProtocol.h"
#include "device/LoggerWorker.h"
#include "device/SimulatedTrip.h"
#include "logdata/BinFile.h"
#include "logdata/SampleCodes.h"
#include "platform/DeviceError.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

class TestLoggerWorker : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    LoggerImage m_trip;
    QString m_tripPath;

private slots:
    void initTestCase() {
        if (SimulatorSetup::realLoggerPlugged())
            QSKIP("a real logger is plugged in; unplug it to run these tests");
        TripOptions options;
        options.seed = 4;
        m_trip = makeSimulatedTrip(options, *TestSupport::shippedTables());
    }

    void init() {
        m_dir = SimulatorSetup::virtualDeviceDirectory(QStringLiteral("/tmp/olvix-worker-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_tripPath = m_dir->filePath(QStringLiteral("trip.bin"));
        QVERIFY(writeBinFile(m_tripPath, m_trip));
    }

    // A slow logger: the blocks come in on the worker's thread while the caller's events go on (a timer
    // keeps ticking), the progress counts every block once in order, and the image is the logger's.
    void downloadRunsBesideTheCallersEvents() {
        Simulator logger;
        QVERIFY(
            logger.start({QStringLiteral("--image"), m_tripPath, QStringLiteral("--latency-ms"), QStringLiteral("5")}));
        LoggerConnection connection;
        LoggerWorker worker(connection);
        QList<int> progress;
        QList<bool> progressOnCallersThread;
        connect(&worker, &LoggerWorker::blocksRead, this, [&](int count) {
            progress.append(count);
            progressOnCallersThread.append(QThread::currentThread() == thread());
        });
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(20);
        QElapsedTimer clock;
        clock.start();

        LoggerImage start;
        std::fill(start.data(), start.data() + kImageSize, 0x77);
        const LoggerWorker::Result read = worker.run(LoggerWorker::Download, start);
        const qint64 elapsed = clock.elapsed();

        QCOMPARE(read.openResult, 0u);
        QVERIFY(read.loggerFound);
        QCOMPARE(read.result, 0u);
        QVERIFY(std::equal(read.image.data() + 2 * LoggerBlocks::kFirst, read.image.data() + kImageSize,
                           m_trip.data() + 2 * LoggerBlocks::kFirst));
        QVERIFY(std::all_of(read.image.data(), read.image.data() + 2 * LoggerBlocks::kFirst,
                            [](std::uint8_t b) { return b == 0x77; })); // below the first block: untouched
        QCOMPARE(progress.size(), kDownloadReads);
        for (int i = 0; i < progress.size(); ++i)
            QCOMPARE(progress[i], i + 1);
        QVERIFY(std::all_of(progressOnCallersThread.begin(), progressOnCallersThread.end(), [](bool b) { return b; }));
        // 794 reports at 5 ms each in each direction take seconds; the timer went on meanwhile.
        QVERIFY2(ticks >= elapsed / 20 / 3, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));
        QVERIFY(!worker.isBusy());
        QVERIFY(connection.deviceHandle == nullptr); // closed again
    }

    // Settings write and clear go through the worker as well; a second operation asked for while one
    // runs is refused, not interleaved.
    void writeClearAndOneOperationAtATime() {
        Simulator logger;
        const QString saved = m_dir->filePath(QStringLiteral("memory.bin"));
        QVERIFY(logger.start({QStringLiteral("--image"), m_tripPath, QStringLiteral("--save"), saved}));
        LoggerConnection connection;
        LoggerWorker worker(connection);

        LoggerImage changed = m_trip;
        encodeTextField(changed, Field::transportNumber, QStringLiteral("WORKER-1"));
        QVERIFY(worker.start(LoggerWorker::WriteSettings, changed));
        QVERIFY(worker.isBusy());
        QVERIFY(!worker.start(LoggerWorker::Clear, changed));
        const LoggerWorker::Result refused = worker.run(LoggerWorker::Clear, changed);
        QCOMPARE(refused.openResult, DeviceError::kInvalidParameter);
        QSignalSpy finished(&worker, &LoggerWorker::finished);
        QVERIFY(finished.wait(10000));
        QVERIFY(!worker.isBusy());
        QCOMPARE(worker.result().operation, LoggerWorker::WriteSettings);
        QCOMPARE(worker.result().result, 0u);

        const LoggerWorker::Result clear = worker.run(LoggerWorker::Clear, changed);
        QCOMPARE(clear.openResult, 0u);
        QCOMPARE(clear.result, 0u);
        QCOMPARE(countSamples(clear.image), 0);
        QVERIFY(logger.unplug());
        LoggerImage memory;
        QCOMPARE(readBinFile(saved, memory), BinFileRead::Complete);
        QCOMPARE(countSamples(memory), 0);
        QCOMPARE(decodeTextField(memory, Field::transportNumber), QString()); // the clear empties the texts
    }

    // A logger that misbehaves in a way no check of a single reply can see, through the worker as the
    // window runs it. What is taken is compared byte for byte with the logger's memory, as it was at
    // one moment: the memory saved when the simulator is unplugged, without the readings it recorded
    // after the moment the image shows.
    void loggerThatMisbehavesIsProvenAgainstItsMemory_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("firstPagesAlike");
        QTest::addColumn<quint32>("result");
        const auto download = int(LoggerWorker::Download);
        QTest::newRow("reply sent twice, a later one never sent")
            << download << QStringList{"--stale-replies", "60:90"} << false << quint32(0);
        QTest::newRow("two replies swapped") << download << QStringList{"--swap-reply", "100"} << false << quint32(0);
        QTest::newRow("one reply with the block before it")
            << download << QStringList{"--stale-replies", "120:120"} << false << quint32(0);
        QTest::newRow("every reply one late, first two pages alike")
            << download << QStringList{"--stale-replies", "1:end"} << true << quint32(DeviceError::kDataMismatch);
        QTest::newRow("a reading recorded during the download")
            << download << QStringList{"--record-every", "300"} << false << quint32(0);
        QTest::newRow("readings recorded faster than a pass")
            << download << QStringList{"--record-every", "4"} << false << quint32(DeviceError::kDataMismatch);
        QTest::newRow("write acknowledged, not stored")
            << int(LoggerWorker::WriteSettings) << QStringList{"--ignore-writes"} << false
            << quint32(DeviceError::kNotStored);
        QTest::newRow("clear acknowledged, not done")
            << int(LoggerWorker::Clear) << QStringList{"--ignore-clear"} << false << quint32(DeviceError::kNotStored);
    }

    void loggerThatMisbehavesIsProvenAgainstItsMemory() {
        QFETCH(int, operation);
        QFETCH(QStringList, arguments);
        QFETCH(bool, firstPagesAlike);
        QFETCH(quint32, result);
        LoggerImage trip = m_trip;
        if (firstPagesAlike) // so that a reply one late changes nothing at the start of a pass upwards
            std::copy_n(trip.data() + 0x0EC0, 64, trip.data() + 0x0F00);
        QVERIFY(writeBinFile(m_tripPath, trip));
        const QString saved = m_dir->filePath(QStringLiteral("memory.bin"));
        Simulator logger;
        QVERIFY(logger.start(QStringList{QStringLiteral("--image"), m_tripPath, QStringLiteral("--save"), saved} +
                             arguments));
        LoggerConnection connection;
        LoggerWorker worker(connection);
        LoggerImage given;
        given.bytes.fill(0x77);
        LoggerImage changed = trip;
        encodeTextField(changed, Field::transportNumber, QStringLiteral("NOT-KEPT"));
        encodeField(changed, Field::programmingTime, 1765000000);
        const auto op = LoggerWorker::Operation(operation);
        const LoggerWorker::Result outcome = worker.run(op, op == LoggerWorker::WriteSettings ? changed : given);
        QCOMPARE(outcome.openResult, 0u);
        QCOMPARE(outcome.result, result);
        QVERIFY(logger.unplug());
        LoggerImage memory;
        QCOMPARE(readBinFile(saved, memory), BinFileRead::Complete);

        if (op == LoggerWorker::Download && result != 0) {
            QVERIFY(std::all_of(outcome.image.bytes.begin(), outcome.image.bytes.end(),
                                [](std::uint8_t b) { return b == 0x77; })); // nothing taken
            return;
        }
        // The memory as it was when it held as many readings as the image shows.
        CodeBuffer codes{};
        unpackSampleArea(memory, codes);
        const int readings = countSamples(outcome.image);
        QVERIFY(readings <= countSamples(memory));
        if (arguments.contains(QStringLiteral("--record-every")))
            QVERIFY(readings > countSamples(trip)); // a reading came in before the moment shown
        std::fill(codes.begin() + readings, codes.end(), std::uint16_t(0));
        LoggerImage atThatMoment = memory;
        packSampleArea(codes, atThatMoment);
        QVERIFY(
            std::equal(outcome.image.data() + 0x0EC0, outcome.image.data() + kImageSize, atThatMoment.data() + 0x0EC0));
        if (op == LoggerWorker::WriteSettings)
            QCOMPARE(decodeTextField(outcome.image, Field::transportNumber),
                     decodeTextField(trip, Field::transportNumber));
        if (op == LoggerWorker::Clear)
            QCOMPARE(countSamples(outcome.image), countSamples(trip)); // it still holds every reading
    }

    // No logger, and a logger that does not answer the open: nothing is exchanged, and the result says
    // whether a logger was there at all.
    void failedOpens() {
        LoggerConnection connection;
        LoggerWorker worker(connection);
        const LoggerWorker::Result none = worker.run(LoggerWorker::Download, m_trip);
        QVERIFY(none.openResult != 0);
        QVERIFY(!none.loggerFound);
        QCOMPARE(none.result, 0u);
        QVERIFY(std::equal(none.image.data(), none.image.data() + kImageSize, m_trip.data()));

        // A logger that stops answering after a few reports: the download breaks off with the time-out.
        Simulator stalled;
        QVERIFY(stalled.start(
            {QStringLiteral("--image"), m_tripPath, QStringLiteral("--stall-after"), QStringLiteral("6")}));
        const LoggerWorker::Result broken = worker.run(LoggerWorker::Download, LoggerImage());
        QCOMPARE(broken.openResult, 0u);
        QCOMPARE(broken.result, DeviceError::kTimeout);
    }

    void errorTexts_data() {
        QTest::addColumn<quint32>("openResult");
        QTest::addColumn<bool>("namesTheRule");
        QTest::newRow("permission denied") << quint32(DeviceError::kAccessDenied) << true;
        QTest::newRow("gone before the open") << quint32(DeviceError::kFileNotFound) << false;
        QTest::newRow("no logger found") << quint32(DeviceError::kNoMoreItems) << false;
    }

    void errorTexts() {
        QFETCH(quint32, openResult);
        QFETCH(bool, namesTheRule);
        const QString text = LoggerWorker::openErrorText(openResult);
        QVERIFY(text.startsWith(QStringLiteral("The device could not be opened")));
        QCOMPARE(
            QString(text).replace(QChar(0x2011), QLatin1Char('-')).contains(QStringLiteral("70-olvix-logger.rules")),
            namesTheRule);
        QCOMPARE(text.contains(QStringLiteral("permission")), namesTheRule);
        QVERIFY(LoggerWorker::readErrorText().contains(QStringLiteral("could not be read")));
    }
};

QTEST_MAIN(TestLoggerWorker)
#include "TestLoggerWorker.moc"
