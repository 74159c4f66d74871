#include "device/LoggerConnection.h"
#include "device/LoggerDiscovery.h"

#include <QtTest>

Q_DECLARE_METATYPE(DeviceChange)

class TestLoggerDiscovery : public QObject {
    Q_OBJECT

private slots:
    void loggerIsFoundByVendorAndProduct_data()
    {
        QTest::addColumn<QString>("hidId");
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

    void loggerIsFoundByVendorAndProduct()
    {
        QFETCH(QString, hidId);
        QFETCH(bool, problem);
        QFETCH(bool, usable);
        HidDeviceInfo device;
        device.devicePath = QStringLiteral("/dev/hidraw2");
        device.hidId = hidId;
        device.hasProblem = problem;
        QCOMPARE(isUsableLogger(device), usable);
    }

    void deviceChangesAreClassified_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("subsystem");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hidId");
        QTest::addColumn<QString>("knownPath");
        QTest::addColumn<DeviceChange>("expected");
        const QString logger = QStringLiteral("0003:00000FE6:00000413");
        const QString hidraw = QStringLiteral("hidraw");
        QTest::newRow("logger arrives") << "add" << hidraw << "/dev/hidraw3" << logger << "" << DeviceChange::LoggerArrival;
        QTest::newRow("arrival in lower case")
            << "add" << hidraw << "/dev/hidraw3" << "0003:00000fe6:00000413" << "/dev/hidraw1"
            << DeviceChange::LoggerArrival;
        QTest::newRow("other vendor arrives")
            << "add" << hidraw << "/dev/hidraw4" << "0003:0000046D:00000413" << "" << DeviceChange::None;
        QTest::newRow("other product arrives")
            << "add" << hidraw << "/dev/hidraw4" << "0003:00000FE6:00000414" << "" << DeviceChange::None;
        QTest::newRow("other subsystem") << "add" << "usb" << "/dev/bus/usb/001/004" << logger << "" << DeviceChange::None;
        QTest::newRow("change event") << "change" << hidraw << "/dev/hidraw3" << logger << "/dev/hidraw3"
                                      << DeviceChange::None;
        QTest::newRow("known logger removed")
            << "remove" << hidraw << "/dev/hidraw3" << "" << "/dev/hidraw3" << DeviceChange::LoggerRemoval;
        QTest::newRow("removal before any logger was found")
            << "remove" << hidraw << "/dev/hidraw3" << "" << "" << DeviceChange::None;
        QTest::newRow("other device removed")
            << "remove" << hidraw << "/dev/hidraw4" << "" << "/dev/hidraw3" << DeviceChange::None;
        QTest::newRow("removal matching only upper-cased")
            << "remove" << hidraw << "/run/vhid/hid-0fe6-0413-a" << "" << "/run/vhid/HID-0FE6-0413-A"
            << DeviceChange::LoggerRemoval;
        QTest::newRow("removal name inside the path")
            << "remove" << hidraw << "hidraw3" << "" << "/dev/hidraw3" << DeviceChange::LoggerRemoval;
        QTest::newRow("shorter node with the same start")
            << "remove" << hidraw << "/dev/hidraw1" << "" << "/dev/hidraw12" << DeviceChange::None;
        QTest::newRow("removal without a name") << "remove" << hidraw << "" << "" << "/dev/hidraw3" << DeviceChange::None;
    }

    void deviceChangesAreClassified()
    {
        QFETCH(QString, action);
        QFETCH(QString, subsystem);
        QFETCH(QString, name);
        QFETCH(QString, hidId);
        QFETCH(QString, knownPath);
        QFETCH(DeviceChange, expected);

        LoggerConnection connection;
        connection.devicePath = knownPath;
        connection.deviceConnected = true;
        const DeviceChange change = connection.onDeviceChange(DeviceChangeEvent{action, subsystem, name, hidId});
        QCOMPARE(change, expected);
        // Only the removal of the known logger marks it as gone; nothing changes the known path.
        QCOMPARE(connection.deviceConnected, expected != DeviceChange::LoggerRemoval);
        QCOMPARE(connection.devicePath, knownPath);
    }

    void openWithoutLoggerFails()
    {
        // No logger on this machine (and no virtual devices): no path is known, and the open must
        // fail with a code rather than report success without a device.
        qputenv("OLVIX_VIRTUAL_HID", "0");
        LoggerConnection connection;
        QVERIFY(connection.openLogger() != 0);
        QVERIFY(!connection.deviceHandle);
        QVERIFY(connection.devicePath.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLoggerDiscovery)
#include "TestLoggerDiscovery.moc"
