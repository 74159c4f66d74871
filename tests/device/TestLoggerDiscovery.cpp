/*
 * Checks how a logger is recognised and how device events are judged, mostly with hand-made data
 * instead of hardware. isUsableLogger() gets device records filled in by the test, and
 * onDeviceChange() gets events together with the path of the logger known so far; both tests run
 * once for each row of their data table. The last test does look at the machine: it lists the
 * hidraw devices and expects openLogger() to fail when none of them is a usable logger.
 */
#include "device/LoggerConnection.h"
#include "device/LoggerDiscovery.h"
#include "platform/HidDevices.h"

#include <QtTest>

#include <algorithm>

Q_DECLARE_METATYPE(DeviceChange)

class TestLoggerDiscovery : public QObject {
    Q_OBJECT

private slots:
    void loggerIsFoundByVendorAndProduct_data() {
        QTest::addColumn<QString>("hidId");
        // Three hexadecimal fields: bus, vendor and product. The bus may differ (0003 and 0006
        // both pass), but the field must be there, and the place of a number counts: with vendor
        // and product swapped the device is refused although both numbers occur.
        QTest::addColumn<bool>("problem");
        QTest::addColumn<bool>("usable");
        QTest::newRow("logger") << "0003:00000FE6:00000413" << false << true;
        QTest::newRow("lower case") << "0003:00000fe6:00000413" << false << true;
        QTest::newRow("virtual bus") << "0006:00000FE6:00000413" << false << true;
        QTest::newRow("with a problem") << "0003:00000FE6:00000413" << true << false;
        QTest::newRow("other vendor") << "0003:0000046D:00000413" << false << false;
        QTest::newRow("other product") << "0003:00000FE6:0000C52B" << false << false;
        QTest::newRow("vendor and product swapped") << "0003:00000413:00000FE6" << false << false;
        QTest::newRow("no HID_ID") << "" << false << false;
        QTest::newRow("two fields") << "00000FE6:00000413" << false << false;
    }

    void loggerIsFoundByVendorAndProduct() {
        QFETCH(QString, hidId);
        QFETCH(bool, problem);
        QFETCH(bool, usable);
        HidDeviceInfo device;
        device.devicePath = QStringLiteral("/dev/hidraw2");
        device.hidId = hidId;
        device.hasProblem = problem;
        QCOMPARE(isUsableLogger(device), usable);
    }

    void deviceChangesAreClassified_data() {
        QTest::addColumn<DeviceChangeEvent>("event");
        QTest::addColumn<QString>("knownPath");
        QTest::addColumn<DeviceChange>("expected");
        const auto row = [](const char* name, const char* action, const char* subsystem, const char* node,
                            const char* hidId, const char* knownPath, DeviceChange expected) {
            QTest::newRow(name) << DeviceChangeEvent{action, subsystem, node, hidId} << QString(knownPath) << expected;
        };
        const char* logger = "0003:00000FE6:00000413";
        using C = DeviceChange;
        row("logger arrives", "add", "hidraw", "/dev/hidraw3", logger, "", C::LoggerArrival);
        row("arrival in lower case", "add", "hidraw", "/dev/hidraw3", "0003:00000fe6:00000413", "/dev/hidraw1",
            C::LoggerArrival);
        row("other vendor arrives", "add", "hidraw", "/dev/hidraw4", "0003:0000046D:00000413", "", C::None);
        row("other product arrives", "add", "hidraw", "/dev/hidraw4", "0003:00000FE6:00000414", "", C::None);
        row("other subsystem", "add", "usb", "/dev/bus/usb/001/004", logger, "", C::None);
        row("change event", "change", "hidraw", "/dev/hidraw3", logger, "/dev/hidraw3", C::None);
        // The removal rows carry no HID_ID, so the logger can be told only by comparing the node
        // with the known path.
        row("known logger removed", "remove", "hidraw", "/dev/hidraw3", "", "/dev/hidraw3", C::LoggerRemoval);
        row("removal before any logger was found", "remove", "hidraw", "/dev/hidraw3", "", "", C::None);
        row("other device removed", "remove", "hidraw", "/dev/hidraw4", "", "/dev/hidraw3", C::None);
        row("removal matching only upper-cased", "remove", "hidraw", "/run/vhid/hid-0fe6-0413-a", "",
            "/run/vhid/HID-0FE6-0413-A", C::LoggerRemoval);
        row("removal name inside the path", "remove", "hidraw", "hidraw3", "", "/dev/hidraw3", C::LoggerRemoval);
        // /dev/hidraw1 is the start of /dev/hidraw12, so a plain search for the node inside the
        // known path would report the logger gone when another device was removed.
        row("shorter node with the same start", "remove", "hidraw", "/dev/hidraw1", "", "/dev/hidraw12", C::None);
        // An empty node is contained in any path and must still not count as a match.
        row("removal without a name", "remove", "hidraw", "", "", "/dev/hidraw3", C::None);
    }

    void deviceChangesAreClassified() {
        QFETCH(DeviceChangeEvent, event);
        QFETCH(QString, knownPath);
        QFETCH(DeviceChange, expected);

        LoggerConnection connection;
        connection.devicePath = knownPath;
        // Set beforehand, so that a removal shows as a change to false and the other events as no
        // change.
        connection.deviceConnected = true;
        QCOMPARE(connection.onDeviceChange(event), expected);
        // Only the removal of the known logger marks it as gone; nothing changes the known path.
        QCOMPARE(connection.deviceConnected, expected != DeviceChange::LoggerRemoval);
        // An arrival leaves the path alone too: with /dev/hidraw1 known and /dev/hidraw3 arriving,
        // it stays /dev/hidraw1.
        QCOMPARE(connection.devicePath, knownPath);
    }

    void openWithoutLoggerFails() {
        // No logger on this machine (and no virtual devices): no path is known, and the open must
        // fail with a code rather than report success without a device.
        qputenv("OLVIX_VIRTUAL_HID", "0");
        QList<HidDeviceInfo> devices;
        enumerateHidrawDevices(devices);
        // With a logger plugged in the open below could succeed, so the test is skipped rather
        // than failed.
        if (std::any_of(devices.begin(), devices.end(), isUsableLogger))
            QSKIP("a real logger is plugged in");
        LoggerConnection connection;
        QVERIFY(connection.openLogger() != 0);
        QVERIFY(!connection.deviceHandle);
        QVERIFY(connection.devicePath.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLoggerDiscovery)
#include "TestLoggerDiscovery.moc"
