/*
 * Checks, without any hardware, how device identities are read from text and how events in a
 * folder of virtual devices become add and remove events. Most cases are tables: a _data slot
 * fills the rows and the slot of the same name runs once per row. Event masks and names are passed
 * in directly, so no folder is watched. The folder's location is tested through environment
 * variables.
 */
#include "platform/HidId.h"
#include "platform/VirtualHid.h"

#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

class TestHidId : public QObject {
    Q_OBJECT

private slots:
    void parsesHidId_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<uint>("bus");
        QTest::addColumn<uint>("vendor");
        QTest::addColumn<uint>("product");
        QTest::newRow("usb") << "0003:00000FE6:00000413" << true << 3u << 0x0FE6u << 0x0413u;
        QTest::newRow("lower case") << "0003:00000fe6:0000c52b" << true << 3u << 0x0FE6u << 0xC52Bu;
        // Leading zeros may be missing, but the row "too long" shows the upper bound: nine vendor
        // digits are refused although the value would still be 0xFE6.
        QTest::newRow("short fields") << "3:FE6:413" << true << 3u << 0x0FE6u << 0x0413u;
        QTest::newRow("trailing newline") << "0003:00000FE6:00000413\n" << true << 3u << 0x0FE6u << 0x0413u;
        QTest::newRow("empty") << "" << false << 0u << 0u << 0u;
        QTest::newRow("two fields") << "00000FE6:00000413" << false << 0u << 0u << 0u;
        QTest::newRow("four fields") << "0003:00000FE6:00000413:0" << false << 0u << 0u << 0u;
        QTest::newRow("not hex") << "0003:00000FG6:00000413" << false << 0u << 0u << 0u;
        // Many number parsers accept a leading plus, so hex digits have to be checked for
        // themselves.
        QTest::newRow("sign") << "0003:+0000FE6:00000413" << false << 0u << 0u << 0u;
        QTest::newRow("empty field") << "0003::00000413" << false << 0u << 0u << 0u;
        QTest::newRow("too long") << "0003:000000FE6:00000413" << false << 0u << 0u << 0u;
    }

    void parsesHidId() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const std::optional<HidId> id = parseHidId(text);
        QCOMPARE(id.has_value(), valid);
        // Refused text leaves the optional empty, so the test must stop before it is dereferenced.
        if (!valid)
            return;
        QFETCH(uint, bus);
        QFETCH(uint, vendor);
        QFETCH(uint, product);
        QCOMPARE(id->bus, bus);
        QCOMPARE(id->vendor, vendor);
        QCOMPARE(id->product, product);
        // Formatting and parsing again must lead back to the same product, which ties the two
        // functions to one text form.
        QCOMPARE(parseHidId(formatHidId(*id))->product, product);
    }

    void virtualDirectoryEventsBecomeDeviceChanges_data() {
        QTest::addColumn<uint>("mask");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("action"); // empty: no event
        QTest::addColumn<QString>("hidId");
        // The name holds vendor and product but no bus, so the 0006 expected here comes from the
        // conversion. The digits are padded to eight and put in upper case: 0fe6 becomes 00000FE6.
        QTest::newRow("created") << uint(IN_CREATE) << "hid-0fe6-0413-77"
                                 << "add"
                                 << "0006:00000FE6:00000413";
        QTest::newRow("moved in") << uint(IN_MOVED_TO) << "hid-046D-C52B-x"
                                  << "add"
                                  << "0006:0000046D:0000C52B";
        QTest::newRow("deleted") << uint(IN_DELETE) << "hid-0fe6-0413-77"
                                 << "remove"
                                 << "0006:00000FE6:00000413";
        QTest::newRow("moved away") << uint(IN_MOVED_FROM) << "hid-0fe6-0413-77"
                                    << "remove"
                                    << "0006:00000FE6:00000413";
        // The leading dot keeps this name from matching, so a socket does not count as a device
        // under its set-up name. A rename to the final name arrives as IN_MOVED_TO, which the row
        // "moved in" covers.
        QTest::newRow("socket being set up") << uint(IN_CREATE) << ".hid-0fe6-0413-77.setup"
                                             << ""
                                             << "";
        QTest::newRow("other file") << uint(IN_CREATE) << "notes.txt"
                                    << ""
                                    << "";
        QTest::newRow("no tag") << uint(IN_CREATE) << "hid-0fe6-0413"
                                << ""
                                << "";
        // The vendor needs its four digits here, unlike in parseHidId, which takes FE6.
        QTest::newRow("short vendor") << uint(IN_CREATE) << "hid-fe6-0413-1"
                                      << ""
                                      << "";
        QTest::newRow("attribute change") << uint(IN_ATTRIB) << "hid-0fe6-0413-77"
                                          << ""
                                          << "";
    }

    void virtualDirectoryEventsBecomeDeviceChanges() {
        QFETCH(uint, mask);
        QFETCH(QString, name);
        QFETCH(QString, action);
        QFETCH(QString, hidId);
        const auto event = virtualDeviceEvent(QStringLiteral("/run/v"), mask, name);
        // An empty action in the row means that no event may come back.
        QCOMPARE(event.has_value(), !action.isEmpty());
        if (!event)
            return;
        QCOMPARE(event->action, action);
        QCOMPARE(event->subsystem, QStringLiteral("hidraw"));
        QCOMPARE(event->devicePath, QStringLiteral("/run/v/") + name);
        QCOMPARE(event->hidId, hidId);
    }

    // The order of the steps matters: both variables are set at first, then the one that won is
    // removed, which shows the next choice. The first path also loses its doubled and trailing
    // slashes.
    void virtualDirectoryFollowsTheEnvironment() {
        qputenv("OLVIX_VIRTUAL_HID_DIR", "/srv/sim//devices/");
        qputenv("XDG_RUNTIME_DIR", "/run/user/1000");
        QCOMPARE(virtualHidDirectory(), QStringLiteral("/srv/sim/devices"));
        qunsetenv("OLVIX_VIRTUAL_HID_DIR");
        QCOMPARE(virtualHidDirectory(), QStringLiteral("/run/user/1000/olvix-virtual-hid"));
        qunsetenv("XDG_RUNTIME_DIR");
        // With neither variable set, the user ID in the name keeps the folders of different users
        // apart under the shared /tmp.
        QCOMPARE(virtualHidDirectory(), QStringLiteral("/tmp/olvix-virtual-hid-%1").arg(::getuid()));
    }
};

QTEST_GUILESS_MAIN(TestHidId)
#include "TestHidId.moc"
