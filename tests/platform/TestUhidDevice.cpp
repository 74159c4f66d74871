// The uhid event protocol of a kernel-made HID device, with the test as the kernel on the other end of a
// socket pair: what the device asks the kernel for, and what it makes of the kernel's events.

#include "platform/UhidDevice.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstddef>
#include <cstring>
#include <linux/uhid.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The test's end plays the kernel; the other end is the device's.
struct KernelEnd {
    // Checks the device's side of the uhid protocol over a socket pair: the test reads what the
    // device writes with take() and plays kernel events with send(). Messages keep their
    // boundaries and neither end blocks, so one read is one event and an empty queue shows at
    // once. readDescriptor() measures the report descriptor the device announces. The event tests
    // each build a pair of their own, so no event carries over from one to the next. The remaining
    // tests cover failed opens and the search for the hidraw node in a folder tree built for the
    // purpose.
    UhidDevice device;
    int kernel = -1;

    KernelEnd() {
        int ends[2];
        // SOCK_SEQPACKET keeps each write a separate message, which a stream socket would not;
        // without SOCK_NONBLOCK the checks that nothing is waiting would hang. If the call fails,
        // `kernel` stays -1 and the device gets no descriptor.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) == 0) {
            device.adopt(ends[0]);
            kernel = ends[1];
        }
    }
    ~KernelEnd() {
        // Only the test's end is closed here; the other was handed over through adopt().
        if (kernel >= 0)
            ::close(kernel);
    }

    // The next event the device wrote; its length in `size`, -1 when none is waiting.
    uhid_event take(ssize_t& size) const {
        // Zeroed first, so that whatever a short or failed read leaves unfilled reads as zeros.
        uhid_event event{};
        size = ::read(kernel, &event, sizeof event);
        return event;
    }
    // `size` may be less than the whole event, which lets a test send a short one. A partial write
    // counts as a failure.
    bool send(const uhid_event& event, std::size_t size) const {
        return ::write(kernel, &event, size) == static_cast<ssize_t>(size);
    }
};

// Sizes in bits of the input and output reports a descriptor declares, and whether it numbers them.
struct DescriptorReports {
    int inputBits = 0;
    int outputBits = 0;
    bool numbered = false;
    std::uint32_t usagePage = 0;
    bool wellFormed = true;
};

// Walks the short items of a report descriptor, keeping the global report size and count.
DescriptorReports readDescriptor(const QByteArray& descriptor) {
    DescriptorReports reports;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    int depth = 0;
    for (qsizetype at = 0; at < descriptor.size();) {
        const auto prefix = static_cast<std::uint8_t>(descriptor[at]);
        // The low two bits of the prefix give the data length, with 3 meaning four bytes. For 0x75
        // 0x08, 0x75 & 3 is 1, so one byte follows, and 0x75 & 0xFC is 0x74, which sets the report
        // size to 8.
        const int dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        // An item whose data would run past the end is refused before that data is read; one that
        // ends exactly at the end passes.
        if (prefix == 0xFE || at + 1 + dataSize > descriptor.size()) {
            reports.wellFormed = false; // long items have no place here
            return reports;
        }
        std::uint32_t value = 0;
        // The data is little-endian: the bytes 0x00 0xFF give 0xFF << 8 = 0xFF00.
        for (int i = 0; i < dataSize; ++i)
            value |= std::uint32_t(static_cast<std::uint8_t>(descriptor[at + 1 + i])) << (8 * i);
        switch (prefix & 0xFC) {
        case 0x04:
            // A later usage page overwrites an earlier one, so the field ends up with the last in
            // the descriptor.
            reports.usagePage = value;
            break;
        case 0x74:
            reportSize = value;
            break;
        case 0x94:
            reportCount = value;
            break;
        case 0x84:
            reports.numbered = true;
            break;
        case 0x80:
            // Size and count are not reset after use, so a following output item may rely on the
            // same values. Size 8 and count 64 add 512 bits.
            reports.inputBits += int(reportSize * reportCount);
            break;
        case 0x90:
            reports.outputBits += int(reportSize * reportCount);
            break;
        case 0xA0:
            ++depth;
            break;
        case 0xC0:
            --depth;
            break;
        default:
            break;
        }
        at += 1 + dataSize;
    }
    // A collection left open at the end leaves the depth above zero.
    reports.wellFormed = depth == 0;
    return reports;
}

// Reads up to the first NUL, so the text must be terminated inside its field.
QString field(const __u8* text) {
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}

} // namespace

class TestUhidDevice : public QObject {
    Q_OBJECT

private slots:
    void createAsksForTheLoggerAndDestroyRemovesIt() {
        KernelEnd end;
        QVERIFY(end.kernel >= 0);
        UhidDevice::Identity identity;
        identity.vendor = 0x0FE6;
        identity.product = 0x0413;
        identity.name = QStringLiteral("Olvix simulated temperature logger");
        identity.phys = QStringLiteral("olvix-logger-sim/42");
        identity.uniq = QString(100, QLatin1Char('9')); // longer than the field: cut, still terminated
        QString error;
        // The test has sent no event by now, so create() has to succeed without waiting for the
        // kernel to answer.
        QVERIFY2(end.device.create(identity, &error), qPrintable(error));
        QVERIFY(end.device.isCreated());

        ssize_t size = 0;
        const uhid_event create = end.take(size);
        QCOMPARE(size, ssize_t(sizeof(uhid_event)));
        QCOMPARE(create.type, __u32(UHID_CREATE2));
        QCOMPARE(create.u.create2.bus, __u16(0x03));
        QCOMPARE(create.u.create2.vendor, 0x0FE6u);
        QCOMPARE(create.u.create2.product, 0x0413u);
        QCOMPARE(field(create.u.create2.name), identity.name);
        QCOMPARE(field(create.u.create2.phys), identity.phys);
        // The field has 64 bytes: 63 of the 100 characters fit, and the last byte is the
        // terminator.
        QCOMPARE(field(create.u.create2.uniq), QString(63, QLatin1Char('9')));

        // The descriptor is binary and may contain zero bytes, so its length is taken from rd_size
        // and not from a terminator.
        const QByteArray descriptor(reinterpret_cast<const char*>(create.u.create2.rd_data), create.u.create2.rd_size);
        QCOMPARE(descriptor, UhidDevice::reportDescriptor());
        const DescriptorReports reports = readDescriptor(descriptor);
        QVERIFY(reports.wellFormed);
        // 512 bits, or 64 bytes, in each direction: the payload length that the input report test
        // sends.
        QCOMPARE(reports.inputBits, 64 * 8);
        QCOMPARE(reports.outputBits, 64 * 8);
        QVERIFY2(!reports.numbered, "hidraw would then expect the host to number its reports");
        QVERIFY(reports.usagePage >= 0xFF00); // vendor-defined: no input driver takes it

        QVERIFY(end.device.destroy(&error));
        QCOMPARE(end.take(size).type, __u32(UHID_DESTROY));
        QVERIFY(end.device.destroy(&error)); // nothing left to remove: nothing sent
        end.take(size);
        // A read of -1 shows that the queue is empty, so the second destroy() succeeded without
        // writing an event.
        QCOMPARE(size, ssize_t(-1));
    }

    void inputReportGoesOutAsItIs() {
        KernelEnd end;
        QString error;
        std::uint8_t payload[64];
        // The bytes run from 0x80 to 0xBF, all different and none zero, so a shifted or cut
        // payload would not compare equal.
        for (int i = 0; i < 64; ++i)
            payload[i] = std::uint8_t(0x80 + i);
        QVERIFY2(end.device.sendInput(payload, 64, &error), qPrintable(error));
        ssize_t size = 0;
        const uhid_event input = end.take(size);
        QCOMPARE(input.type, __u32(UHID_INPUT2));
        QCOMPARE(input.u.input2.size, __u16(64));
        QCOMPARE(std::memcmp(input.u.input2.data, payload, 64), 0);
        // The device may write the whole event or stop after the payload; either way the 64 bytes
        // have to be inside the message.
        QVERIFY(size >= ssize_t(offsetof(uhid_event, u.input2.data) + 64));

        QVERIFY(!end.device.sendInput(payload, 0, &error)); // an empty report would reach no reader
        QVERIFY(error.contains(QLatin1String("0 bytes")));
    }

    // Each event of the kernel, as the device reports it; requests are answered with an error at once.
    void kernelEvents_data() {
        // `rtype` matters only to the UHID_OUTPUT rows. `reply` is the type of the event the
        // device must write back, or -1 when it must stay silent.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("rtype");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("reply");
        using Kind = UhidDevice::Event::Kind;
        QTest::newRow("output report") << int(UHID_OUTPUT) << int(UHID_OUTPUT_REPORT) << int(Kind::Output) << -1;
        // Differs from the row above only in the report type, so the device has to look at `rtype`
        // and not just at the event type.
        QTest::newRow("feature report by output")
            << int(UHID_OUTPUT) << int(UHID_FEATURE_REPORT) << int(Kind::Other) << -1;
        QTest::newRow("first host opens") << int(UHID_OPEN) << 0 << int(Kind::Opened) << -1;
        QTest::newRow("last host closes") << int(UHID_CLOSE) << 0 << int(Kind::Closed) << -1;
        QTest::newRow("start") << int(UHID_START) << 0 << int(Kind::Other) << -1;
        QTest::newRow("get report") << int(UHID_GET_REPORT) << 0 << int(Kind::Answered) << int(UHID_GET_REPORT_REPLY);
        QTest::newRow("set report") << int(UHID_SET_REPORT) << 0 << int(Kind::Answered) << int(UHID_SET_REPORT_REPLY);
    }

    void kernelEvents() {
        QFETCH(int, type);
        QFETCH(int, rtype);
        QFETCH(int, kind);
        QFETCH(int, reply);
        KernelEnd end;
        // An empty queue is a result of its own, None, distinct from the Failed that a closed
        // interface gives.
        QCOMPARE(int(end.device.readEvent().kind), int(UhidDevice::Event::Kind::None));

        uhid_event event{};
        event.type = __u32(type);
        std::size_t size = sizeof event.type; // the kernel's events may be short; the rest reads as zeros
        if (type == UHID_OUTPUT) {
            // 65 bytes are one report ID and 64 bytes of payload. Each byte holds its own index,
            // so the first must come back as 0 and the last as 64.
            for (int i = 0; i < 65; ++i)
                event.u.output.data[i] = std::uint8_t(i);
            event.u.output.size = 65;
            event.u.output.rtype = __u8(rtype);
            size = sizeof event;
        } else if (type == UHID_GET_REPORT || type == UHID_SET_REPORT) {
            // The reply has to carry this number back, as the kernel uses it to match a reply to
            // its request.
            event.u.get_report.id = 0x1234; // the same place in both requests
            size = sizeof event;
        }
        QVERIFY(end.send(event, size));

        const UhidDevice::Event taken = end.device.readEvent();
        QCOMPARE(int(taken.kind), kind);
        if (taken.kind == UhidDevice::Event::Kind::Output) {
            QCOMPARE(taken.data.size(), 65); // report ID 0 and the payload, as the host wrote them
            QCOMPARE(taken.data.front(), char(0));
            QCOMPARE(taken.data.back(), char(64));
        }
        ssize_t replySize = 0;
        // Nothing runs between readEvent() and this read, so an answer must have been written by
        // readEvent() itself.
        const uhid_event answer = end.take(replySize);
        if (reply < 0) {
            QCOMPARE(replySize, ssize_t(-1));
            return;
        }
        QCOMPARE(answer.type, __u32(reply));
        // The two replies are different members of the event's union, so each is read through its
        // own.
        if (reply == UHID_GET_REPORT_REPLY) {
            QCOMPARE(answer.u.get_report_reply.id, 0x1234u);
            QVERIFY(answer.u.get_report_reply.err != 0);
        } else {
            QCOMPARE(answer.u.set_report_reply.id, 0x1234u);
            QVERIFY(answer.u.set_report_reply.err != 0);
        }
    }

    void closedInterfaceFails() {
        KernelEnd end;
        ::close(end.kernel);
        // Keeps the destructor from closing the same number again, which might by then belong to
        // another file.
        end.kernel = -1;
        // With the other end closed, the read meets the end of the connection instead of an empty
        // queue.
        const UhidDevice::Event event = end.device.readEvent();
        QCOMPARE(int(event.kind), int(UhidDevice::Event::Kind::Failed));
        QVERIFY(!event.error.isEmpty());
        QString error;
        // One byte is not an empty report, so the refusal comes from the closed connection and not
        // from the length check.
        QVERIFY(!end.device.sendInput(reinterpret_cast<const std::uint8_t*>("x"), 1, &error));
        QVERIFY(!error.isEmpty());
    }

    void openSaysWhatFailed() {
        QTemporaryDir dir;
        UhidDevice device;
        QString error;
        const QString missing = dir.filePath(QStringLiteral("uhid"));
        QVERIFY(!device.open(missing, &error));
        QVERIFY2(error.contains(missing) && error.contains(QLatin1String("No such file")), qPrintable(error));
        // The path exists this time, but a folder cannot be opened for writing, so the reason
        // differs from the first one.
        QVERIFY(!device.open(dir.path(), &error)); // a folder
        QVERIFY2(error.contains(dir.path()) && error.contains(QLatin1String("directory")), qPrintable(error));
        // Neither failure may leave a descriptor behind.
        QCOMPARE(device.fd(), -1);
    }

    // The node is found under the device folder the kernel made for this identity, not under another
    // logger's (another process made it) nor another device's.
    void hidrawNodeOfTheDevice_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("phys");
        QTest::addColumn<bool>("hidraw");
        QTest::addColumn<QString>("expected");
        // The rows below each change one thing from this one: the node, the phys text, the product
        // or the bus. An empty `expected` means no node is found.
        QTest::newRow("this device") << "0003:0FE6:0413.0007"
                                     << "olvix-logger-sim/42" << true << "hidraw3";
        QTest::newRow("node not made yet") << "0003:0FE6:0413.0007"
                                           << "olvix-logger-sim/42" << false << "";
        QTest::newRow("another process's") << "0003:0FE6:0413.0007"
                                           << "olvix-logger-sim/43" << true << "";
        QTest::newRow("another product") << "0003:0FE6:0414.0007"
                                         << "olvix-logger-sim/42" << true << "";
        QTest::newRow("another bus") << "0005:0FE6:0413.0007"
                                     << "olvix-logger-sim/42" << true << "";
    }

    void hidrawNodeOfTheDevice() {
        QFETCH(QString, folder);
        QFETCH(QString, phys);
        QFETCH(bool, hidraw);
        QFETCH(QString, expected);
        QTemporaryDir sysfs;
        QDir root(sysfs.path());
        // Another logger's device is always there beside it.
        QVERIFY(root.mkpath(QStringLiteral("0003:0FE6:0413.0006/hidraw/hidraw2")));
        // Bus, vendor and product are the same as in the wanted folder, so only the HID_PHYS line
        // tells the two apart. Picking this one would return hidraw2.
        QFile other(root.filePath(QStringLiteral("0003:0FE6:0413.0006/uevent")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("DRIVER=hid-generic\nHID_ID=0003:00000FE6:00000413\nHID_PHYS=olvix-logger-sim/9\n");
        other.close();

        QVERIFY(root.mkpath(folder + (hidraw ? QStringLiteral("/hidraw/hidraw3") : QString())));
        QFile uevent(root.filePath(folder + QStringLiteral("/uevent")));
        QVERIFY(uevent.open(QIODevice::WriteOnly));
        uevent.write("DRIVER=hid-generic\nHID_NAME=Olvix simulated temperature logger\nHID_PHYS=" + phys.toUtf8() +
                     "\nHID_UNIQ=00123456\n");
        // Closing flushes the buffered text, so the lookup below finds the lines on disk.
        uevent.close();

        UhidDevice::Identity identity;
        identity.vendor = 0x0FE6;
        identity.product = 0x0413;
        identity.phys = QStringLiteral("olvix-logger-sim/42");
        // Neither the folder's suffix 0007 nor the name hidraw3 is in the identity, so both have
        // to come from reading the tree. No bus is set here either; the rows expect 0003, the bus
        // create() announces.
        QCOMPARE(UhidDevice::hidrawNodeName(sysfs.path(), identity), expected);
    }
};

QTEST_GUILESS_MAIN(TestUhidDevice)
#include "TestUhidDevice.moc"
