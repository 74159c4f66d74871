// The simulated logger as a kernel HID device, downloaded through Olvix's own hidraw backend. The test
// plays the kernel: it holds the other end of the socket pair the device speaks uhid on, and a FIFO
// stands in for the hidraw node that HidrawTransport opens. What the transport writes to the node goes
// to the device as an output event, and each input report of the device is handed to the node's
// reader as one read, as hidraw does.

#include "TestSupport.h"
#include "device/LoggerProtocol.h"
#include "device/SimulatedTrip.h"
#include "device/SimulatedUhidLogger.h"
#include "platform/DeviceError.h"
#include "platform/HidrawTransport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/uhid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class KernelImitation : public HidTransport {
public:
    explicit KernelImitation(UhidDevice& device) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
            return;
        device.adopt(ends[0]);
        m_kernel = ends[1];
        const QByteArray node = QFile::encodeName(m_dir.filePath(QStringLiteral("hidraw0")));
        if (::mkfifo(node.constData(), 0600) != 0 || m_node.open(QString::fromLocal8Bit(node)) != 0)
            return;
        m_fifo = ::open(node.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~KernelImitation() override {
        if (m_fifo >= 0)
            ::close(m_fifo);
        if (m_kernel >= 0)
            ::close(m_kernel);
    }

    bool ready() const { return m_fifo >= 0; }
    void setLogger(SimulatedUhidLogger* logger) { m_logger = logger; }
    // Takes the device's events: the create request, input reports, the removal.
    void takeEvents() {
        uhid_event event{};
        while (::read(m_kernel, &event, sizeof event) > 0) {
            if (event.type == UHID_CREATE2)
                m_created = true;
            else if (event.type == UHID_DESTROY)
                m_created = false;
            else if (event.type == UHID_INPUT2)
                m_inputs.emplace_back(reinterpret_cast<const char*>(event.u.input2.data), int(event.u.input2.size));
            event = uhid_event{};
        }
    }
    bool send(const uhid_event& event) { return ::write(m_kernel, &event, sizeof event) == ssize_t(sizeof event); }
    bool created() const { return m_created; }
    std::deque<QByteArray>& inputs() { return m_inputs; }

    std::uint32_t open(const QString&) override { return DeviceError::kSuccess; }
    void close() override {}
    bool isOpen() const override { return true; }

    std::uint32_t writeReport(const HidReport& report) override {
        if (!m_created)
            return DeviceError::kDeviceNotConnected;
        const std::uint32_t written = m_node.writeReport(report);
        if (written != DeviceError::kSuccess)
            return written;
        // What hidraw gets goes to the device unchanged as an output event; the logger answers it at once.
        uhid_event event{};
        const ssize_t n = ::read(m_fifo, event.u.output.data, sizeof event.u.output.data);
        event.type = UHID_OUTPUT;
        event.u.output.size = __u16(std::max<ssize_t>(n, 0));
        event.u.output.rtype = UHID_OUTPUT_REPORT;
        if (::write(m_kernel, &event, sizeof event) != ssize_t(sizeof event))
            return DeviceError::kWriteFault;
        if (m_logger != nullptr)
            m_logger->serveWaiting(&m_error);
        takeEvents();
        return DeviceError::kSuccess;
    }

    std::uint32_t readReport(HidReport& report, int timeoutMs) override {
        if (!m_inputs.empty()) {
            const QByteArray input = m_inputs.front();
            m_inputs.pop_front();
            if (::write(m_fifo, input.constData(), size_t(input.size())) != input.size())
                return DeviceError::kGeneralFailure;
        } else if (!m_created) {
            return DeviceError::kDeviceNotConnected;
        }
        return m_node.readReport(report, timeoutMs);
    }

private:
    QTemporaryDir m_dir;
    HidrawTransport m_node;
    int m_kernel = -1;
    int m_fifo = -1;
    SimulatedUhidLogger* m_logger = nullptr;
    bool m_created = false;
    std::deque<QByteArray> m_inputs;
    QString m_error;
};

UhidDevice::Identity loggerIdentity() {
    UhidDevice::Identity identity;
    identity.vendor = 0x0FE6;
    identity.product = 0x0413;
    identity.phys = QStringLiteral("test");
    return identity;
}

} // namespace

Q_DECLARE_METATYPE(SimulatedLoggerBehaviour::Options)

class TestUhidLogger : public QObject {
    Q_OBJECT

private:
    LoggerImage m_trip;

private slots:
    void initTestCase() {
        TripOptions options;
        options.seed = 5;
        m_trip = makeSimulatedTrip(options, *TestSupport::shippedTables());
    }

    // One output report: the reply comes back as the 64 payload bytes alone, and the project's own
    // parser reads the block out of it.
    void answersAnOutputReportWithAnInputReport() {
        UhidDevice device;
        KernelImitation kernel(device);
        QVERIFY(kernel.ready());
        LoggerModel model(m_trip);
        SimulatedUhidLogger logger(device, model, {});
        kernel.setLogger(&logger);
        QVERIFY(device.create(loggerIdentity(), nullptr));
        kernel.takeEvents();
        QVERIFY(kernel.created());

        QCOMPARE(kernel.writeReport(buildReadRequest(LoggerBlocks::kStatus)), 0u);
        QCOMPARE(logger.state(), SimulatedUhidLogger::State::Plugged);
        QCOMPARE(kernel.inputs().size(), size_t(1));
        QCOMPARE(kernel.inputs().front().size(), UhidDevice::kReportSize);
        HidReport reply{};
        QCOMPARE(kernel.readReport(reply, 1000), 0u);
        QVERIFY(isReadReply(reply));
        std::uint8_t block[LoggerBlocks::kBlockSize];
        copyReplyBlock(reply, block);
        QCOMPARE(std::memcmp(block, m_trip.data() + LoggerBlocks::imageOffset(LoggerBlocks::kStatus), sizeof block), 0);
    }

    void downloadAndWriteThroughHidraw() {
        UhidDevice device;
        KernelImitation kernel(device);
        QVERIFY(kernel.ready());
        LoggerModel model(m_trip);
        SimulatedUhidLogger logger(device, model, {});
        kernel.setLogger(&logger);
        QVERIFY(device.create(loggerIdentity(), nullptr));
        kernel.takeEvents();

        LoggerImage image;
        QCOMPARE(readAllBlocks(&kernel, image), 0u);
        QVERIFY(image.bytes == m_trip.bytes);

        LoggerImage changed = m_trip;
        const int settings = LoggerBlocks::imageOffset(LoggerBlocks::kFirstSettings);
        std::fill(changed.data() + settings, changed.data() + settings + 64, std::uint8_t(0x3C));
        QCOMPARE(writeSettingsArea(&kernel, changed), 0u);
        QVERIFY(model.memory().bytes == changed.bytes);
    }

    // The faults on a kernel device: Olvix's hidraw path fails the download in each, never quietly.
    void misbehavingLoggerIsReadRightOrNotAtAll_data() {
        QTest::addColumn<SimulatedLoggerBehaviour::Options>("options");
        QTest::addColumn<std::uint32_t>("error");
        QTest::addColumn<bool>("staysPlugged");
        SimulatedLoggerBehaviour::Options twice;
        twice.duplicateReply = 60;
        SimulatedLoggerBehaviour::Options cut;
        cut.shortReply = 60;
        SimulatedLoggerBehaviour::Options garbled;
        garbled.garbledReply = 60;
        SimulatedLoggerBehaviour::Options unasked;
        unasked.unsolicited = true;
        SimulatedLoggerBehaviour::Options dropped;
        dropped.dropAfter = 60;
        SimulatedLoggerBehaviour::Options stalled;
        stalled.stallAfter = 60;
        // A reply that answers no request breaks a pass, which is read again.
        QTest::newRow("reply sent twice") << twice << DeviceError::kSuccess << true;
        QTest::newRow("one-byte reply") << cut << DeviceError::kSuccess << true;
        // The report ID in front makes it 65 bytes on a device without numbered reports.
        QTest::newRow("garbled reply") << garbled << DeviceError::kSuccess << true;
        // After each reply to the last block: every pass downwards breaks.
        QTest::newRow("unasked-for report") << unasked << DeviceError::kInvalidData << true;
        QTest::newRow("off the bus") << dropped << DeviceError::kDeviceNotConnected << false;
        QTest::newRow("stalled") << stalled << DeviceError::kTimeout << true;
    }

    void misbehavingLoggerIsReadRightOrNotAtAll() {
        QFETCH(SimulatedLoggerBehaviour::Options, options);
        QFETCH(std::uint32_t, error);
        QFETCH(bool, staysPlugged);
        UhidDevice device;
        KernelImitation kernel(device);
        QVERIFY(kernel.ready());
        LoggerModel model(m_trip);
        SimulatedUhidLogger logger(device, model, options);
        kernel.setLogger(&logger);
        QVERIFY(device.create(loggerIdentity(), nullptr));
        kernel.takeEvents();

        LoggerImage image;
        QCOMPARE(readAllBlocks(&kernel, image), error);
        if (error == DeviceError::kSuccess)
            QVERIFY(std::equal(image.data() + 0x0EC0, image.data() + kImageSize, m_trip.data() + 0x0EC0));
        QCOMPARE(kernel.created(), staysPlugged); // off the bus: the kernel was told to remove the device
        QCOMPARE(logger.state(),
                 staysPlugged ? SimulatedUhidLogger::State::Plugged : SimulatedUhidLogger::State::Dropped);
    }

    // A write whose data report never came is forgotten when the last host closes the device: the next
    // host's first report is a command again, not data.
    void closingForgetsAHalfWrite() {
        UhidDevice device;
        KernelImitation kernel(device);
        QVERIFY(kernel.ready());
        LoggerModel model(m_trip);
        SimulatedUhidLogger logger(device, model, {});
        kernel.setLogger(&logger);
        QVERIFY(device.create(loggerIdentity(), nullptr));
        kernel.takeEvents();

        QCOMPARE(kernel.writeReport(buildWriteRequest(LoggerBlocks::kFirstSettings)), 0u);
        uhid_event close{};
        close.type = UHID_CLOSE;
        QVERIFY(kernel.send(close));
        QCOMPARE(logger.serveWaiting(nullptr), SimulatedUhidLogger::State::Plugged);
        std::uint8_t block[LoggerBlocks::kBlockSize];
        QCOMPARE(readBlock(&kernel, LoggerBlocks::kFirstSettings, block), 0u);
        QVERIFY(model.memory().bytes == m_trip.bytes);
    }

    // Without a uhid interface the program says where and why, and ends with 2; options that mean
    // nothing for a kernel device are refused.
    void programRefusesWithoutUhid_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no uhid interface") << QStringList{"--uhid", "--uhid-path", "/nonexistent/uhid"} << 2
                                           << "cannot open /nonexistent/uhid: No such file or directory";
        QTest::newRow("a folder") << QStringList{"--uhid", "--uhid-path", "/"} << 2 << "cannot open /: ";
        QTest::newRow("socket name") << QStringList{"--uhid", "--tag", "x"} << 1 << "--tag";
        QTest::newRow("path without --uhid") << QStringList{"--uhid-path", "/dev/uhid"} << 1 << "--uhid-path";
    }

    void programRefusesWithoutUhid() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QProcess simulator;
        simulator.start(TestSupport::binDir() + QStringLiteral("/olvix-logger-sim"), arguments);
        QVERIFY(simulator.waitForFinished(20000));
        const QString errors = QString::fromLocal8Bit(simulator.readAllStandardError());
        QCOMPARE(simulator.exitStatus(), QProcess::NormalExit);
        QCOMPARE(simulator.exitCode(), exitCode);
        QVERIFY2(errors.contains(message), qPrintable(errors));
        QVERIFY(!simulator.readAllStandardOutput().contains("plugged"));
    }
};

QTEST_GUILESS_MAIN(TestUhidLogger)
#include "TestUhidLogger.moc"
