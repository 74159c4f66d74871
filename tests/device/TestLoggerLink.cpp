// The logger link end to end: discovery, notifications, download, settings write, clear and the read
// time-out, against olvix-logger-sim running as a virtual device in a second process, through the
// same code a real logger goes through.

#include "SimulatorProcess.h"
#include "TestSupport.h"
#include "device/LoggerConnection.h"
#include "device/LoggerProtocol.h"
#include "device/SimulatedTrip.h"
#include "logdata/BinFile.h"
#include "platform/DeviceError.h"
#include "platform/HidDevices.h"
#include "platform/PosixIo.h"
#include "platform/VirtualHid.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool rangeEquals(const LoggerImage& a, const LoggerImage& b, int from, int to) {
    return std::equal(a.data() + from, a.data() + to, b.data() + from);
}

bool rangeIs(const LoggerImage& image, int from, int to, std::uint8_t value) {
    return std::all_of(image.data() + from, image.data() + to, [value](std::uint8_t b) { return b == value; });
}

struct Change {
    DeviceChange kind = DeviceChange::None;
    DeviceChangeEvent event;
};

// The next device-change event, as the connection classifies it; nothing when none comes in time.
std::optional<Change> nextChange(QSignalSpy& spy, LoggerConnection& connection) {
    if (spy.isEmpty() && !spy.wait(10000))
        return std::nullopt;
    const auto event = spy.takeFirst().at(0).value<DeviceChangeEvent>();
    return Change{connection.onDeviceChange(event), event};
}

} // namespace

class TestLoggerLink : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    LoggerImage m_trip;

    QString writeTrip() {
        const QString path = m_dir->filePath(QStringLiteral("trip.bin"));
        writeBinFile(path, m_trip);
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(QFileInfo(TestSupport::binDir() + QStringLiteral("/olvix-logger-sim")).isExecutable());
        if (SimulatorSetup::realLoggerPlugged())
            QSKIP("a real logger is plugged in; unplug it to run these tests");
        TripOptions options;
        options.seed = 7;
        m_trip = makeSimulatedTrip(options, *TestSupport::shippedTables());
    }

    void init() {
        m_dir = SimulatorSetup::virtualDeviceDirectory(QStringLiteral("/tmp/olvix-link-XXXXXX"));
        QVERIFY(m_dir->isValid());
    }

    void downloadAndSettingsWrite() {
        const QString saved = m_dir->filePath(QStringLiteral("saved.bin"));
        Simulator simulator;
        QVERIFY(simulator.start({QStringLiteral("--image"), writeTrip(), QStringLiteral("--save"), saved}));

        LoggerConnection connection;
        QCOMPARE(connection.openLogger(), 0u);
        QCOMPARE(connection.devicePath, simulator.path());
        LoggerImage image;
        QCOMPARE(readAllBlocks(connection.deviceHandle.get(), image), 0u);
        connection.closeLogger();
        QVERIFY(!connection.deviceHandle);
        QVERIFY(rangeEquals(image, m_trip, 0x0EC0, kImageSize));

        // New settings, transport texts and products go back in a second session.
        encodeField(image, Field::logIntervalSeconds, 600);
        encodeField(image, Field::alarmDelayCount, 3);
        TransportInfo transport = decodeTransportInfo(image);
        transport.receivingCompany = QStringLiteral("Zentralapotheke Nord");
        encodeTransportInfo(transport, image);
        std::fill(image.data() + ImageLayout::kProductBlock, image.data() + kImageSize, 0x55);
        QCOMPARE(connection.openLogger(), 0u);
        QCOMPARE(writeSettingsArea(connection.deviceHandle.get(), image), 0u);
        connection.closeLogger();

        QVERIFY(simulator.unplug());
        LoggerImage logger;
        QCOMPARE(readBinFile(saved, logger), BinFileRead::Complete);
        QVERIFY(rangeEquals(logger, image, 0x3A00, kImageSize));
        QVERIFY(rangeEquals(logger, m_trip, 0, 0x3A00));
    }

    void clear() {
        const QString saved = m_dir->filePath(QStringLiteral("saved.bin"));
        Simulator simulator;
        QVERIFY(simulator.start({QStringLiteral("--image"), writeTrip(), QStringLiteral("--save"), saved,
                                 QStringLiteral("--write-protect")}));

        LoggerConnection connection;
        QCOMPARE(connection.openLogger(), 0u);
        LoggerImage image;
        QCOMPARE(clearLogger(connection.deviceHandle.get(), image), 0u);
        connection.closeLogger();

        QVERIFY(simulator.unplug());
        LoggerImage logger;
        QCOMPARE(readBinFile(saved, logger), BinFileRead::Complete);
        QVERIFY(rangeIs(logger, 0x0EC0, 0x39C8, 0)); // samples, write-protect flag, start offset
        QVERIFY(rangeEquals(logger, m_trip, 0x39C8, 0x39D0));
        QVERIFY(std::equal(kGuardValue.begin(), kGuardValue.end(), logger.data() + 0x39D0));
        QVERIFY(rangeEquals(logger, m_trip, 0x3A00, 0x3A0E));
        QVERIFY(rangeIs(logger, 0x3A0E, kImageSize, 0));
        QVERIFY(rangeEquals(image, logger, 0x0EC0, kImageSize));
    }

    void plugAndUnplugAreNotified() {
        LoggerConnection connection;
        QVERIFY(connection.registerDeviceNotifications());
        QVERIFY(connection.notifier()->watchesVirtualDirectory());
        QSignalSpy spy(connection.notifier(), &DeviceChangeNotifier::deviceChanged);

        // Another vendor's device comes and is ignored; its name sorts before the logger's.
        Simulator mouse;
        QVERIFY(mouse.start({QStringLiteral("--vendor"), QStringLiteral("046d"), QStringLiteral("--product"),
                             QStringLiteral("c52b"), QStringLiteral("--tag"), QStringLiteral("a")}));
        auto change = nextChange(spy, connection);
        QVERIFY(change);
        QCOMPARE(change->event.devicePath, mouse.path());
        QCOMPARE(change->kind, DeviceChange::None);

        Simulator logger;
        QVERIFY(logger.start({QStringLiteral("--tag"), QStringLiteral("b")}));
        change = nextChange(spy, connection);
        QVERIFY(change);
        QCOMPARE(change->kind, DeviceChange::LoggerArrival);
        QCOMPARE(change->event.devicePath, logger.path());
        QCOMPARE(connection.findLogger(), 0u);
        QCOMPARE(connection.devicePath, logger.path());
        connection.deviceConnected = true; // as after a download

        QVERIFY(logger.unplug());
        change = nextChange(spy, connection);
        QVERIFY(change);
        QCOMPARE(change->kind, DeviceChange::LoggerRemoval);
        QCOMPARE(change->event.devicePath, logger.path());
        QVERIFY(!connection.deviceConnected);

        // Unplugged: discovery keeps the old path, and opening it fails.
        QCOMPARE(connection.openLogger(), DeviceError::kNoSuchDevice);
        QCOMPARE(connection.devicePath, logger.path());
        QVERIFY(!connection.deviceHandle);

        // A remembered path that leads to another device now (hidraw numbers are handed on) is not
        // opened, so no logger command reaches that device.
        connection.devicePath = mouse.path();
        QCOMPARE(connection.openLogger(), DeviceError::kNoSuchDevice);
        QVERIFY(!connection.deviceHandle);
        QVERIFY(mouse.unplug());
    }

    void stalledLoggerTimesOut() {
        // The logger answers the first five reads, then takes reports and never answers again.
        Simulator simulator;
        QVERIFY(simulator.start(
            {QStringLiteral("--image"), writeTrip(), QStringLiteral("--stall-after"), QStringLiteral("5")}));
        LoggerConnection connection;
        QCOMPARE(connection.openLogger(), 0u);
        LoggerImage image;
        image.bytes.fill(0xEE);
        QElapsedTimer timer;
        timer.start();

        QCOMPARE(readAllBlocks(connection.deviceHandle.get(), image), DeviceError::kTimeout);

        QVERIFY2(timer.elapsed() >= kReplyTimeoutMs - 100, "the read gave up before its time-out");
        QVERIFY(rangeIs(image, 0, kImageSize, 0xEE)); // nothing of a download that broke off is kept
        connection.closeLogger();
    }

    // A logger that gets a reply wrong once: the pass it broke is read again and the download is the
    // logger's memory. One that keeps getting them wrong, or goes away, fails the download.
    void misbehavingLoggerIsReadRightOrNotAtAll_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::uint32_t>("error");
        QTest::newRow("reply sent twice") << QStringList{"--duplicate-reply", "60"} << DeviceError::kSuccess;
        QTest::newRow("last reply of a pass sent twice")
            << QStringList{"--duplicate-reply", "200"} << DeviceError::kSuccess;
        // The copy comes two latencies after the reply it repeats, behind the next request.
        QTest::newRow("slow logger sends a reply twice")
            << QStringList{"--latency-ms", "5", "--duplicate-reply", "100"} << DeviceError::kSuccess;
        QTest::newRow("one-byte reply") << QStringList{"--short-reply", "60"} << DeviceError::kSuccess;
        QTest::newRow("garbled reply") << QStringList{"--garble", "60"} << DeviceError::kSuccess;
        QTest::newRow("unasked-for report after every last block")
            << QStringList{"--unsolicited"} << DeviceError::kInvalidData;
        QTest::newRow("connection dropped") << QStringList{"--drop-after", "60"} << DeviceError::kDeviceNotConnected;
    }

    void misbehavingLoggerIsReadRightOrNotAtAll() {
        QFETCH(QStringList, arguments);
        QFETCH(std::uint32_t, error);
        Simulator simulator;
        QVERIFY(simulator.start(QStringList{QStringLiteral("--image"), writeTrip()} + arguments));
        LoggerConnection connection;
        QCOMPARE(connection.openLogger(), 0u);
        LoggerImage image;
        image.bytes.fill(0xEE);
        QCOMPARE(readAllBlocks(connection.deviceHandle.get(), image), error);
        if (error == DeviceError::kSuccess)
            QVERIFY(rangeEquals(image, m_trip, 0x0EC0, kImageSize));
        else
            QVERIFY(rangeIs(image, 0, kImageSize, 0xEE));
        connection.closeLogger();
        QVERIFY(simulator.unplug());
    }

    // With one logger known, a second one plugged in is the one read; the known one stays the one
    // worked with while it is there.
    void theLoggerThatArrivedIsRead() {
        TripOptions options;
        options.seed = 8;
        options.serialNumber = 0x00B0B0B0;
        LoggerImage second = makeSimulatedTrip(options, *TestSupport::shippedTables());
        const QString secondPath = m_dir->filePath(QStringLiteral("second.bin"));
        QVERIFY(writeBinFile(secondPath, second));
        Simulator first;
        QVERIFY(first.start({QStringLiteral("--image"), writeTrip(), QStringLiteral("--tag"), QStringLiteral("a")}));
        Simulator other;
        QVERIFY(other.start({QStringLiteral("--image"), secondPath, QStringLiteral("--tag"), QStringLiteral("b")}));

        LoggerConnection connection;
        connection.devicePath = other.path(); // as the arrival of the second one sets it
        QCOMPARE(connection.openLogger(), 0u);
        QCOMPARE(connection.devicePath, other.path());
        LoggerImage image;
        QCOMPARE(readAllBlocks(connection.deviceHandle.get(), image), 0u);
        connection.closeLogger();
        QCOMPARE(decodeLoggerParameters(image).serialNumber, 0x00B0B0B0u);

        QVERIFY(other.unplug());
        QCOMPARE(connection.openLogger(), 0u); // gone: the other logger is taken
        QCOMPARE(connection.devicePath, first.path());
        connection.closeLogger();
        QVERIFY(first.unplug());
    }

    // A socket named as a logger whose owner never takes a connection (its queue full) must not hold
    // discovery up; one named as another device is not even tried.
    void stuckSocketDoesNotHoldDiscovery() {
        const QString directory = qEnvironmentVariable("OLVIX_VIRTUAL_HID_DIR");
        QVERIFY(ensureVirtualHidDirectory(directory));
        std::vector<int> fds;
        for (const char* name : {"hid-0fe6-0413-stuck", "hid-046d-c52b-stuck"}) {
            sockaddr_un address;
            QVERIFY(fillUnixAddress(QFile::encodeName(directory + QLatin1Char('/') + QLatin1String(name)).constData(),
                                    address));
            const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            QVERIFY(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
            QVERIFY(::listen(listener, 0) == 0);
            fds.push_back(listener);
            // Fill its queue: from now on a blocking connect would wait for ever.
            for (int i = 0; i < 4; ++i) {
                const int client = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
                fds.push_back(client);
            }
        }
        auto discovery = std::async(std::launch::async, [] {
            LoggerConnection connection;
            connection.findLogger();
            return connection.devicePath;
        });
        const bool finished = discovery.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        for (int fd : fds)
            ::close(fd);
        QVERIFY2(finished, "discovery hangs on a socket that takes no connection");
        QVERIFY(discovery.get().isEmpty()); // the stuck one is no usable logger
    }

    void deadDeviceIsNotALogger() {
        Simulator simulator;
        QVERIFY(simulator.start({}));
        const QString path = simulator.path();
        simulator.kill(); // no unplug: the socket stays behind with nobody listening
        QVERIFY(QFileInfo::exists(path));

        LoggerConnection connection;
        QCOMPARE(connection.findLogger(), 0u);
        QVERIFY(connection.devicePath.isEmpty());
        QVERIFY(connection.openLogger() != 0u);
    }
};

QTEST_GUILESS_MAIN(TestLoggerLink)
#include "TestLoggerLink.moc"
