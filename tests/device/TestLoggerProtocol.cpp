#include "device/LoggerModel.h"
#include "device/LoggerProtocol.h"
#include "device/SimulatedLoggerBehaviour.h"
#include "device/SimulatedLoggerTransport.h"
#include "platform/DeviceError.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace {

// A logger model in the same process that records every report the host sends and can fail the
// reply to the read of one chosen block.
class RecordingTransport : public HidTransport {
public:
    explicit RecordingTransport(LoggerModel& model) : m_inner(model) {}

    std::vector<HidReport> written;
    int failReadOf = -1;  // word address whose reply is lost
    int failWriteAt = -1; // number of the report (from 0) that does not reach the logger
    static constexpr std::uint32_t kInjectedError = DeviceError::kDeviceNotConnected;

    // A logger that misbehaves on the reply to the read of one block. LateDuplicate sends it twice, the
    // second copy so late that it comes only in front of the reply to the next request.
    enum class Fault { None, Duplicate, LateDuplicate, Cut, OtherReportId, ExtraAfterLast };
    Fault fault = Fault::None;
    int faultyReadOf = -1;

    std::uint32_t open(const QString& path) override { return m_inner.open(path); }
    void close() override { m_inner.close(); }
    bool isOpen() const override { return m_inner.isOpen(); }
    std::uint32_t writeReport(const HidReport& report) override {
        written.push_back(report);
        if (int(written.size()) - 1 == failWriteAt)
            return kInjectedError;
        const std::uint32_t result = m_inner.writeReport(report);
        const LoggerRequest request = parseRequest(report);
        const bool read = result == 0 && request.code == LoggerCommand::kReadBlock;
        if (read && (m_heldBack || (request.wordAddress == faultyReadOf && !m_faultDone))) {
            HidReport reply{};
            m_inner.readReport(reply, 0);
            if (m_heldBack) {
                // From the late copy on, each request brings the reply held back before it.
                m_queued.push_back(*std::exchange(m_heldBack, reply));
                return result;
            }
            m_faultDone = true;
            switch (fault) {
            case Fault::Duplicate:
                m_queued = {reply, reply};
                break;
            case Fault::LateDuplicate:
                m_queued.push_back(reply);
                m_heldBack = reply;
                break;
            case Fault::ExtraAfterLast:
                m_queued = {reply, HidReport{}};
                break;
            case Fault::OtherReportId:
                reply[0] = 0x02;
                m_queued = {reply};
                break;
            case Fault::Cut:
                m_cutReplies = 1; // as the transports report a report that is not a full one
                break;
            case Fault::None:
                m_queued.push_back(reply);
                break;
            }
        }
        return result;
    }
    std::uint32_t readReport(HidReport& report, int timeoutMs) override {
        if (m_cutReplies > 0) {
            --m_cutReplies;
            return DeviceError::kBadLength;
        }
        if (!m_queued.empty()) {
            report = m_queued.front();
            m_queued.erase(m_queued.begin());
            return DeviceError::kSuccess;
        }
        HidReport reply{};
        const std::uint32_t result = m_inner.readReport(reply, timeoutMs);
        const LoggerRequest last = written.empty() ? LoggerRequest() : parseRequest(written.back());
        if (result == 0 && last.code == LoggerCommand::kReadBlock && last.wordAddress == failReadOf)
            return kInjectedError;
        if (result == 0)
            report = reply;
        return result;
    }

    // The command reports among the written ones (data reports follow write commands).
    std::vector<LoggerRequest> commands() const {
        std::vector<LoggerRequest> result;
        for (std::size_t i = 0; i < written.size(); ++i) {
            const LoggerRequest request = parseRequest(written[i]);
            result.push_back(request);
            if (request.code == LoggerCommand::kWriteBlock || request.code == LoggerCommand::kGuardedWriteBlock)
                ++i;
        }
        return result;
    }

private:
    SimulatedLoggerTransport m_inner;
    std::vector<HidReport> m_queued; // replies the faulty logger sends, in order
    std::optional<HidReport> m_heldBack;
    bool m_faultDone = false; // the fault hits the first read of the block only
    int m_cutReplies = 0;
};

} // namespace

Q_DECLARE_METATYPE(RecordingTransport::Fault)

namespace {

LoggerImage randomImage(quint32 seed) {
    QRandomGenerator rng(seed);
    LoggerImage image;
    for (auto& byte : image.bytes)
        byte = static_cast<std::uint8_t>(rng.bounded(256));
    return image;
}

LoggerImage filledImage(std::uint8_t value) {
    LoggerImage image;
    image.bytes.fill(value);
    return image;
}

HidReport reportFromHex(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    HidReport report{};
    std::copy(bytes.begin(), bytes.end(), report.begin());
    return report;
}

bool rangeEquals(const LoggerImage& a, const LoggerImage& b, int from, int to) {
    return std::equal(a.data() + from, a.data() + to, b.data() + from);
}

bool rangeIs(const LoggerImage& image, int from, int to, std::uint8_t value) {
    return std::all_of(image.data() + from, image.data() + to, [value](std::uint8_t b) { return b == value; });
}

} // namespace

class TestLoggerProtocol : public QObject {
    Q_OBJECT

private slots:
    void downloadReadsEveryBlockInOrder() {
        LoggerModel model(randomImage(1));
        RecordingTransport device(model);
        device.open({});
        LoggerImage image = filledImage(0xEE);

        QCOMPARE(readAllBlocks(&device, image), 0u);

        // Three blocks down to the first, then the 197 blocks upwards and downwards again.
        QCOMPARE(device.written.size(), std::size_t(3 + 2 * 197));
        QCOMPARE(device.written[0], buildReadRequest(0x07A0));
        QCOMPARE(device.written[1], buildReadRequest(0x0780));
        QCOMPARE(device.written[2], reportFromHex("0053B06007"));
        for (std::size_t i = 0; i < 197; ++i) {
            const auto word = static_cast<std::uint16_t>(0x0760 + 0x20 * i);
            QCOMPARE(device.written[3 + i], buildReadRequest(word));
            QCOMPARE(device.written[3 + 2 * 197 - 1 - i], buildReadRequest(word));
        }
        QVERIFY(rangeEquals(image, model.memory(), 0x0EC0, kImageSize));
        QVERIFY(rangeIs(image, 0, 0x0EC0, 0xEE)); // words below 0x0760 are never addressed
    }

    // A read that fails (here: the device goes away at block 0x1000) ends the download with its
    // error, nothing after it is sent, and the caller's image is not touched.
    void downloadStopsAtTheFailedBlock() {
        LoggerModel model(randomImage(2));
        RecordingTransport device(model);
        device.open({});
        device.failReadOf = 0x1000;
        LoggerImage image = filledImage(0xEE);

        QCOMPARE(readAllBlocks(&device, image), RecordingTransport::kInjectedError);

        QCOMPARE(device.written.back(), buildReadRequest(0x1000));
        QVERIFY(rangeIs(image, 0, kImageSize, 0xEE));
    }

    // A reply that does not answer its request (sent twice, cut, under another report ID, one too
    // many) breaks its pass, which is read again: the image is the logger's, whatever the fault.
    void wrongRepliesNeverLandInTheImage_data() {
        using Fault = RecordingTransport::Fault;
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("block");
        QTest::newRow("reply sent twice") << Fault::Duplicate << 0x1000;
        QTest::newRow("last reply sent twice") << Fault::Duplicate << 0x1FE0;
        QTest::newRow("report after the last block") << Fault::ExtraAfterLast << 0x1FE0;
        QTest::newRow("cut reply") << Fault::Cut << 0x0760;
        QTest::newRow("another report ID") << Fault::OtherReportId << 0x1CE0;
    }

    void wrongRepliesNeverLandInTheImage() {
        QFETCH(RecordingTransport::Fault, fault);
        QFETCH(int, block);
        LoggerModel model(randomImage(8));
        RecordingTransport device(model);
        device.open({});
        device.fault = fault;
        device.faultyReadOf = block;
        LoggerImage image;
        QCOMPARE(readAllBlocks(&device, image), 0u);
        QVERIFY(rangeEquals(image, model.memory(), 0x0EC0, kImageSize));
    }

    // A reply sent twice on the simulator's own schedule (two latencies from request to reply, the
    // copy one latency later), at any latency: the pass it broke is read again and the image is the
    // logger's.
    void duplicateReplyNeverLandsAtAnyLatency_data() {
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<int>("duplicateReply");
        for (const int latency : {0, 45, 500}) {
            const QByteArray name = QByteArray::number(latency) + " ms";
            QTest::newRow(name + ", lead-in") << latency << 1;
            QTest::newRow(name + ", middle block") << latency << 100;
            QTest::newRow(name + ", last block of the first pass") << latency << 200;
            QTest::newRow(name + ", last reply") << latency << 397;
        }
    }

    void duplicateReplyNeverLandsAtAnyLatency() {
        QFETCH(int, latencyMs);
        QFETCH(int, duplicateReply);
        LoggerModel model(randomImage(11));
        SimulatedLoggerBehaviour::Options slow;
        slow.latency = std::chrono::milliseconds(latencyMs);
        slow.duplicateReply = duplicateReply;
        SimulatedLoggerTransport device(model, slow);
        device.open({});
        LoggerImage image = filledImage(0xEE);

        QCOMPARE(readAllBlocks(&device, image), 0u);
        QVERIFY(rangeEquals(image, model.memory(), 0x0EC0, kImageSize));
    }

    // A copy of a reply held back so long that it comes only in front of the reply to the next
    // request, and from then on every reply one request late: no two passes agree, and the download
    // fails.
    void lateDuplicateIsFoundByContent_data() {
        QTest::addColumn<int>("block");
        QTest::newRow("first block") << 0x0760;
        QTest::newRow("middle block") << 0x1000;
        QTest::newRow("last block") << 0x1FE0;
    }

    void lateDuplicateIsFoundByContent() {
        QFETCH(int, block);
        LoggerModel model(randomImage(12));
        RecordingTransport device(model);
        device.open({});
        device.fault = RecordingTransport::Fault::LateDuplicate;
        device.faultyReadOf = block;
        LoggerImage image = filledImage(0xEE);
        QCOMPARE(readAllBlocks(&device, image), DeviceError::kDataMismatch);
        QVERIFY(rangeIs(image, 0, kImageSize, 0xEE));
    }

    // Property: loggers whose memory repeats a few kinds of block (so that a shift often changes
    // little, and neighbouring blocks are often alike), each with one fault drawn at random: a reply
    // sent twice (at a random latency), replies that carry the block before them for a while (a reply
    // sent twice and a later one left out) or all the time (a buffer one request late), two replies
    // swapped, a copy held back for ever, or a reading recorded during the download. An image that is
    // taken is always the logger's memory as it was at one moment, and a fault that passes is always
    // got over.
    void noAcceptedImageDiffersFromTheLogger() {
        int taken = 0;
        int refused = 0;
        for (quint32 trial = 0; trial < 600; ++trial) {
            QRandomGenerator rng(trial);
            LoggerImage memory;
            std::array<std::array<std::uint8_t, 64>, 3> kinds;
            for (auto& kind : kinds)
                for (auto& byte : kind)
                    byte = static_cast<std::uint8_t>(rng.bounded(256));
            const int kindCount = 1 + int(rng.bounded(3));
            for (int offset = 0; offset < kImageSize; offset += 64) {
                const auto& kind = kinds[std::size_t(rng.bounded(kindCount))];
                std::copy(kind.begin(), kind.end(), memory.data() + offset);
            }
            // The states a recording logger passes through: the memory with 0, 1, 2, ... readings more.
            std::vector<LoggerImage> states{memory};
            LoggerModel model(memory);
            LoggerImage image = filledImage(0xEE);
            SimulatedLoggerBehaviour::Options faulty;
            faulty.latency = std::chrono::microseconds(rng.bounded(5000));
            const int reply = 1 + int(rng.bounded(400));
            bool transient = true; // a fault that hits one pass only
            QString what;
            std::uint32_t result = 0;
            const int kind = int(rng.bounded(6));
            if (kind == 0) {
                RecordingTransport device(model);
                device.open({});
                device.fault = RecordingTransport::Fault::LateDuplicate;
                device.faultyReadOf = 0x0760 + 0x20 * int(rng.bounded(197));
                what = QStringLiteral("late copy of block %1").arg(device.faultyReadOf, 0, 16);
                transient = false;
                result = readAllBlocks(&device, image);
            } else {
                switch (kind) {
                case 1:
                    faulty.duplicateReply = reply;
                    what = QStringLiteral("reply %1 twice").arg(reply);
                    break;
                case 2:
                    faulty.staleFrom = reply;
                    faulty.staleTo = reply + int(rng.bounded(60));
                    what = QStringLiteral("replies %1-%2 stale").arg(faulty.staleFrom).arg(faulty.staleTo);
                    break;
                case 3:
                    faulty.staleFrom = 1;
                    faulty.staleTo = -1;
                    what = QStringLiteral("every reply one late");
                    transient = false;
                    break;
                case 4:
                    faulty.swapReply = reply;
                    what = QStringLiteral("replies %1 and %2 swapped").arg(reply).arg(reply + 1);
                    break;
                default:
                    faulty.recordEvery = 50 + int(rng.bounded(400));
                    what = QStringLiteral("a reading every %1 reports").arg(faulty.recordEvery);
                    transient = false; // readings may come in every pass
                    for (int k = 0; k < 3000 / faulty.recordEvery + 1; ++k) {
                        states.push_back(states.back());
                        SimulatedLoggerBehaviour::recordReading(states.back());
                    }
                    break;
                }
                SimulatedLoggerTransport device(model, faulty);
                device.open({});
                result = readAllBlocks(&device, image);
            }
            const QByteArray description = QStringLiteral("trial %1: %2 kinds, %3, result %4")
                                               .arg(trial)
                                               .arg(kindCount)
                                               .arg(what)
                                               .arg(result)
                                               .toUtf8();
            if (result == 0) {
                ++taken;
                const bool atOneMoment = std::any_of(states.begin(), states.end(), [&](const LoggerImage& state) {
                    return rangeEquals(image, state, 0x0EC0, kImageSize);
                });
                QVERIFY2(atOneMoment, description.constData());
            } else {
                ++refused;
                QVERIFY2(!transient, description.constData());
                QVERIFY2(result == DeviceError::kDataMismatch, description.constData());
                QVERIFY2(rangeIs(image, 0, kImageSize, 0xEE), description.constData());
            }
        }
        QVERIFY(taken > 300 && refused > 50); // both outcomes were there to be checked
    }

    void settingsWriteSendsCommandThenData() {
        const LoggerImage original = randomImage(3);
        LoggerModel model(original);
        RecordingTransport device(model);
        device.open({});
        const LoggerImage image = randomImage(4);

        QCOMPARE(writeSettingsArea(&device, image), 0u);

        QCOMPARE(device.written.size(), std::size_t(48));
        QCOMPARE(device.written[0], reportFromHex("0053B1001D"));
        HidReport data{};
        std::copy_n(image.data() + 0x3A00, 64, data.begin() + 1);
        QCOMPARE(device.written[1], data);
        // The logger now holds the settings area of the image and nothing else changed.
        QVERIFY(rangeEquals(model.memory(), image, 0x3A00, kImageSize));
        QVERIFY(rangeEquals(model.memory(), original, 0, 0x3A00));
    }

    void finishCarriesNoAddress() {
        LoggerModel model;
        RecordingTransport device(model);
        device.open({});
        QCOMPARE(sendFinish(&device), 0u);
        QCOMPARE(device.written.size(), std::size_t(1));
        QCOMPARE(device.written[0], reportFromHex("00535C"));
        QCOMPARE(model.finishCount(), 1);
    }

    void guardedWriteNeedsTheGuard_data() {
        QTest::addColumn<bool>("rightGuard");
        QTest::newRow("right guard") << true;
        QTest::newRow("wrong guard") << false;
    }

    void guardedWriteNeedsTheGuard() {
        QFETCH(bool, rightGuard);
        const LoggerImage original = randomImage(5);
        LoggerModel model(original);
        SimulatedLoggerTransport device(model);
        device.open({});
        std::uint8_t block[64];
        std::fill_n(block, 64, 0x53); // data that looks like a command prefix must still be data
        GuardValue guard = kGuardValue;
        if (!rightGuard)
            guard[5] ^= 0xFF;

        device.writeReport(buildGuardedWriteRequest(0x0760, guard));
        device.writeReport(buildDataReport(block));

        QCOMPARE(rangeIs(model.memory(), 0x0EC0, 0x0F00, 0x53), rightGuard);
        QCOMPARE(model.rejectedGuardCount(), rightGuard ? 0 : 1);
        // The logger is back to reading commands either way.
        std::uint8_t readBack[64];
        QCOMPARE(readBlock(&device, 0x0760, readBack), 0u);
        QCOMPARE(readBack[0], rightGuard ? std::uint8_t(0x53) : original.bytes[0x0EC0]);
    }

    void nothingIsSentWithoutAnOpenDevice_data() {
        using Operation = std::function<std::uint32_t(HidTransport*)>;
        QTest::addColumn<Operation>("operation");
        static std::uint8_t block[64];
        static LoggerImage image;
        QTest::newRow("readBlock") << Operation([](HidTransport* d) { return readBlock(d, 0x0760, block); });
        QTest::newRow("writeBlock") << Operation([](HidTransport* d) { return writeBlock(d, 0x1D00, block); });
        QTest::newRow("writeBlockGuarded")
            << Operation([](HidTransport* d) { return writeBlockGuarded(d, 0x0760, block); });
        QTest::newRow("sendFinish") << Operation([](HidTransport* d) { return sendFinish(d); });
        QTest::newRow("readAllBlocks") << Operation([](HidTransport* d) { return readAllBlocks(d, image); });
        QTest::newRow("writeSettingsArea") << Operation([](HidTransport* d) { return writeSettingsArea(d, image); });
        QTest::newRow("writeSettingsAreaChecked")
            << Operation([](HidTransport* d) { return writeSettingsAreaChecked(d, image); });
        QTest::newRow("clearLogger") << Operation([](HidTransport* d) { return clearLogger(d, image); });
    }

    void nothingIsSentWithoutAnOpenDevice() {
        using Operation = std::function<std::uint32_t(HidTransport*)>;
        QFETCH(Operation, operation);
        QCOMPARE(operation(nullptr), DeviceError::kInvalidParameter);

        LoggerModel model;
        RecordingTransport closed(model);
        QCOMPARE(operation(&closed), DeviceError::kInvalidParameter);
        QVERIFY(closed.written.empty());
    }

    void clearErasesTheRecordingAndKeepsTheSettings() {
        const LoggerImage original = randomImage(6);
        LoggerModel model(original);
        RecordingTransport device(model);
        device.open({});
        LoggerImage image = filledImage(0xEE); // the program's image may hold anything before a clear

        QCOMPARE(clearLogger(&device, image), 0u);

        const LoggerImage& after = model.memory();
        QVERIFY(rangeIs(after, 0x0EC0, 0x39C0, 0));            // sample area
        QVERIFY(rangeIs(after, 0x39C0, 0x39C8, 0));            // status bytes 0-7
        QVERIFY(rangeEquals(after, original, 0x39C8, 0x39D0)); // serial and calibration kept
        QVERIFY(std::equal(kGuardValue.begin(), kGuardValue.end(), after.data() + 0x39D0)); // bytes 16-21
        QVERIFY(rangeEquals(after, original, 0x39D6, 0x3A00));                              // rest of the status block
        QVERIFY(rangeEquals(after, original, 0x3A00, 0x3A0E)); // interval ... programming time
        QVERIFY(rangeIs(after, 0x3A0E, kImageSize, 0));        // transport texts and products
        QVERIFY(rangeEquals(after, original, 0, 0x0EC0));      // never addressed
        QCOMPARE(model.finishCount(), 1);
        QCOMPARE(model.rejectedGuardCount(), 0);
        QVERIFY(rangeEquals(image, after, 0x0EC0, kImageSize)); // the image holds the cleared content

        // status read, guarded status write, a download (3 + 2 x 197 reads), 172 guarded writes, 24
        // writes, finish, and the download that shows the logger empty
        const std::vector<LoggerRequest> commands = device.commands();
        constexpr std::size_t kDownload = 3 + 2 * 197;
        QCOMPARE(commands.size(), std::size_t(1 + 1 + kDownload + 172 + 24 + 1 + kDownload));
        QCOMPARE(commands[0].code, LoggerCommand::kReadBlock);
        QCOMPARE(commands[1].code, LoggerCommand::kGuardedWriteBlock);
        QCOMPARE(commands[1].wordAddress, std::uint16_t(0x1CE0));
        QCOMPARE(commands[commands.size() - kDownload - 1].code, LoggerCommand::kFinish);
        QCOMPARE(commands.back().code, LoggerCommand::kReadBlock);
        HidReport guardedStatus = reportFromHex("00534BE01C");
        std::copy(kGuardValue.begin(), kGuardValue.end(), guardedStatus.begin() + 5);
        QCOMPARE(device.written[1], guardedStatus);
    }

    // A settings write is read back. A logger that takes the blocks and keeps them passes; one that
    // takes them and keeps nothing, or keeps a block short, fails with kNotStored, and the image then
    // holds what the logger holds; a reply lost in the read-back does not make the write fail.
    void settingsWriteIsReadBack_data() {
        QTest::addColumn<bool>("ignoreWrites");
        QTest::addColumn<int>("staleReply"); // 0: none
        QTest::addColumn<std::uint32_t>("result");
        QTest::newRow("kept") << false << 0 << 0u;
        QTest::newRow("acknowledged, not kept") << true << 0 << DeviceError::kNotStored;
        QTest::newRow("kept, one reply of the read-back stale") << false << 5 << 0u;
    }

    void settingsWriteIsReadBack() {
        QFETCH(bool, ignoreWrites);
        QFETCH(int, staleReply);
        QFETCH(std::uint32_t, result);
        const LoggerImage original = randomImage(13);
        LoggerModel model(original);
        SimulatedLoggerBehaviour::Options faulty;
        faulty.ignoreWrites = ignoreWrites;
        faulty.staleFrom = faulty.staleTo = staleReply;
        SimulatedLoggerTransport device(model, faulty);
        device.open({});
        const LoggerImage written = randomImage(14);
        LoggerImage image = written;

        QCOMPARE(writeSettingsAreaChecked(&device, image), result);

        QVERIFY(rangeEquals(image, model.memory(), 0x3A00, kImageSize)); // what the logger holds
        QVERIFY(rangeEquals(image, written, 0, 0x3A00));                 // the rest as it was
        QCOMPARE(rangeEquals(model.memory(), written, 0x3A00, kImageSize), result == 0);
    }

    // A clear that the logger acknowledges but does not carry out (the sample area, or everything,
    // stays) fails with kNotStored; the image is what the logger still holds.
    void clearThatIsNotDoneFails_data() {
        QTest::addColumn<bool>("ignoreWrites");
        QTest::addColumn<bool>("ignoreGuardedWrites");
        QTest::newRow("nothing done") << true << true;
        QTest::newRow("sample area kept") << false << true;
        QTest::newRow("transport texts kept") << true << false;
    }

    void clearThatIsNotDoneFails() {
        QFETCH(bool, ignoreWrites);
        QFETCH(bool, ignoreGuardedWrites);
        LoggerModel model(randomImage(15));
        SimulatedLoggerBehaviour::Options faulty;
        faulty.ignoreWrites = ignoreWrites;
        faulty.ignoreGuardedWrites = ignoreGuardedWrites;
        SimulatedLoggerTransport device(model, faulty);
        device.open({});
        LoggerImage image;

        QCOMPARE(clearLogger(&device, image), DeviceError::kNotStored);
        QVERIFY(rangeEquals(image, model.memory(), 0x0EC0, kImageSize));
        QCOMPARE(model.finishCount(), 1);
    }

    // A write that breaks off: the blocks before the failed report reached the logger, the others
    // did not, and the caller learns of it.
    void settingsWriteThatBreaksOff_data() {
        QTest::addColumn<int>("failingReport");
        QTest::addColumn<int>("blocksWritten");
        QTest::newRow("first command") << 0 << 0;
        QTest::newRow("command of block 5") << 10 << 5;
        QTest::newRow("data of block 5") << 11 << 5;
        QTest::newRow("data of the last block") << 47 << 23;
    }

    void settingsWriteThatBreaksOff() {
        QFETCH(int, failingReport);
        QFETCH(int, blocksWritten);
        const LoggerImage original = randomImage(8);
        LoggerModel model(original);
        RecordingTransport device(model);
        device.open({});
        device.failWriteAt = failingReport;
        const LoggerImage image = randomImage(9);

        QCOMPARE(writeSettingsArea(&device, image), RecordingTransport::kInjectedError);

        const int reached = ImageLayout::kSettingsArea + 64 * blocksWritten;
        QVERIFY(rangeEquals(model.memory(), image, ImageLayout::kSettingsArea, reached));
        QVERIFY(rangeEquals(model.memory(), original, reached, kImageSize));
        QCOMPARE(int(device.written.size()), failingReport + 1); // nothing after the failure
    }

    // Every write of a clear counts: one that fails ends the clear with its error, without the finish.
    void clearReportsAFailedWrite_data() {
        QTest::addColumn<int>("failingReport");
        // status read 0, guarded status write 1-2, reads 3-399, sample writes 400-743, settings
        // writes 744-791, finish 792
        QTest::newRow("status write-back") << 1;
        QTest::newRow("sample area") << 450;
        QTest::newRow("settings area") << 760;
        QTest::newRow("finish") << 792;
    }

    void clearReportsAFailedWrite() {
        QFETCH(int, failingReport);
        LoggerModel model(randomImage(10));
        RecordingTransport device(model);
        device.open({});
        device.failWriteAt = failingReport;
        LoggerImage image;

        QCOMPARE(clearLogger(&device, image), RecordingTransport::kInjectedError);
        QCOMPARE(int(device.written.size()), failingReport + 1);
        QCOMPARE(model.finishCount(), 0);
    }

    // A clear that cannot read the logger must not write what it did not read: a zeroed status block
    // would wipe the serial number and calibration, a stale settings area another logger's settings.
    void clearWritesNothingItCouldNotRead_data() {
        QTest::addColumn<int>("failingBlock");
        QTest::addColumn<bool>("statusWritten");
        QTest::newRow("status block unreadable") << 0x1CE0 << false;
        QTest::newRow("re-read breaks off") << 0x1000 << true;
    }

    void clearWritesNothingItCouldNotRead() {
        QFETCH(int, failingBlock);
        QFETCH(bool, statusWritten);
        const LoggerImage original = randomImage(7);
        LoggerModel model(original);
        RecordingTransport device(model);
        device.open({});
        device.failReadOf = failingBlock;
        LoggerImage image = filledImage(0xEE);

        QCOMPARE(clearLogger(&device, image), RecordingTransport::kInjectedError);

        QVERIFY(rangeEquals(model.memory(), original, 0x0EC0, 0x39C0));
        QVERIFY(rangeEquals(model.memory(), original, 0x3A00, kImageSize));
        QCOMPARE(rangeEquals(model.memory(), original, 0x39C0, 0x3A00), !statusWritten);
        QCOMPARE(model.finishCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLoggerProtocol)
#include "TestLoggerProtocol.moc"
