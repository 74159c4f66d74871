#include "platform/DeviceError.h"
#include "platform/HidDevices.h"
#include "platform/HidrawTransport.h"
#include "platform/VirtualHidDevice.h"
#include "platform/VirtualHidTransport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

HidReport numbered(std::uint8_t first) {
    HidReport report{};
    for (int i = 1; i < kHidReportSize; ++i)
        report[i] = static_cast<std::uint8_t>(first + i);
    return report;
}

} // namespace

class TestHidTransports : public QObject {
    Q_OBJECT

private slots:
    // A FIFO stands in for the hidraw node: what the transport writes is what hidraw would get, and
    // what the test writes is an input report as hidraw hands it over (without the report ID).
    void hidrawKeepsTheReportIdOutOfTheWay() {
        QTemporaryDir dir;
        const QByteArray node = QFile::encodeName(dir.filePath(QStringLiteral("hidraw0")));
        QCOMPARE(::mkfifo(node.constData(), 0600), 0);
        HidrawTransport device;
        QCOMPARE(device.open(QString::fromLocal8Bit(node)), 0u);
        const int other = ::open(node.constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(other >= 0);

        // Output: byte 0 (the report ID) goes first, then the payload.
        QCOMPARE(device.writeReport(numbered(0x10)), 0u);
        std::uint8_t sent[100];
        QCOMPARE(::read(other, sent, sizeof sent), ssize_t(65));
        QCOMPARE(sent[0], std::uint8_t(0));
        QCOMPARE(sent[64], std::uint8_t(0x10 + 64));

        // Input: 64 payload bytes arrive; callers see them in bytes 1-64 behind report ID 0.
        const HidReport expected = numbered(0x40);
        QCOMPARE(::write(other, expected.data() + 1, 64), ssize_t(64));
        HidReport report;
        report.fill(0xEE);
        QCOMPARE(device.readReport(report, 1000), 0u);
        QCOMPARE(report, expected);

        // Nothing to read: the time-out, and the report stays as it was.
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(device.readReport(report, 150), DeviceError::kTimeout);
        QVERIFY(timer.elapsed() >= 140);
        QCOMPARE(report, expected);
        ::close(other);

        device.close();
        QCOMPARE(device.writeReport(expected), DeviceError::kInvalidParameter);
        QCOMPARE(device.readReport(report, 0), DeviceError::kInvalidParameter);
        QCOMPARE(device.open(dir.filePath(QStringLiteral("hidraw9"))), DeviceError::kFileNotFound);
    }

    void virtualDeviceExchangesReports() {
        QTemporaryDir dir(QStringLiteral("/tmp/olvix-hid-XXXXXX"));
        VirtualHidDevice logger;
        QString error;
        QVERIFY2(logger.plug(dir.filePath(QStringLiteral("devices")), QStringLiteral("hid-0fe6-0413-t"), &error),
                 qPrintable(error));

        std::unique_ptr<HidTransport> device;
        QCOMPARE(openHidDevice(logger.path(), device), 0u); // a socket: the virtual backend
        QVERIFY(device && device->isOpen());
        const int host = logger.acceptConnection(); // a Unix socket connects at once
        QVERIFY(host >= 0);

        QCOMPARE(device->writeReport(numbered(1)), 0u);
        HidReport received{};
        QCOMPARE(VirtualHidDevice::receiveReport(host, received), 1);
        QCOMPARE(received, numbered(1));

        HidReport reply = numbered(7);
        QVERIFY(VirtualHidDevice::sendReport(host, reply));
        HidReport report{};
        QCOMPARE(device->readReport(report, 1000), 0u);
        QCOMPARE(report, reply);
        QCOMPARE(device->readReport(report, 100), DeviceError::kTimeout);

        // Unplugged while open: the open device fails, and the path is gone for the next open.
        ::close(host);
        logger.unplug();
        QCOMPARE(device->readReport(report, 1000), DeviceError::kDeviceNotConnected);
        QCOMPARE(openHidDevice(logger.path(), device), DeviceError::kFileNotFound);
        QVERIFY(!device);
    }

    // Who is behind a remembered path now: only a hidraw node of a HID device or a virtual device
    // socket has an identity; anything else that lives at the path has none.
    void identityOfADevicePath() {
        QTemporaryDir dir(QStringLiteral("/tmp/olvix-hid-XXXXXX"));
        VirtualHidDevice logger;
        VirtualHidDevice mouse;
        QString error;
        QVERIFY2(logger.plug(dir.path(), QStringLiteral("hid-0fe6-0413-t"), &error), qPrintable(error));
        QVERIFY2(mouse.plug(dir.path(), QStringLiteral("hid-046d-c52b-t"), &error), qPrintable(error));
        const std::optional<HidId> id = hidIdOfDevicePath(logger.path());
        QVERIFY(id);
        QCOMPARE(id->vendor, 0x0FE6u);
        QCOMPARE(id->product, 0x0413u);
        QCOMPARE(hidIdOfDevicePath(mouse.path())->vendor, 0x046Du);

        QFile plain(dir.filePath(QStringLiteral("hid-0fe6-0413-file")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(!hidIdOfDevicePath(plain.fileName()));                        // a file named like a device
        QVERIFY(!hidIdOfDevicePath(QStringLiteral("/dev/null")));             // a device node that is no HID device
        QVERIFY(!hidIdOfDevicePath(dir.filePath(QStringLiteral("hidraw7")))); // nothing there
        QVERIFY(!hidIdOfDevicePath(QString()));
        logger.unplug();
        QVERIFY(!hidIdOfDevicePath(logger.path()));
    }
};

QTEST_GUILESS_MAIN(TestHidTransports)
#include "TestHidTransports.moc"
