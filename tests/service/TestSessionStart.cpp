/*
 * Table-driven check of how a session's variables are split into those to set and those to unset
 * in the service manager, plus a flag for a graphical session. Each data row supplies NAME=value
 * entries, which the test turns into an environment, passes to SessionStart::environmentChange and
 * compares with the three expected results.
 */
#include "service/SessionStart.h"

#include <QtTest>

// What "OlvixService /session" hands to the user's service manager from the session's environment.
class TestSessionStart : public QObject {
    Q_OBJECT

private slots:
    void environmentChange_data() {
        QTest::addColumn<QStringList>("session"); // NAME=value
        QTest::addColumn<QStringList>("unset");
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<bool>("graphical");
        // The expected lists follow this order, with the bus address last in "set"; QCOMPARE on
        // string lists is order-sensitive.
        const QStringList display{"DISPLAY",          "WAYLAND_DISPLAY",     "XAUTHORITY",
                                  "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP"};
        // HOME and XDG_SESSION_ID are expected in neither list: variables outside the handled
        // names are not passed on.
        QTest::newRow("X11 session") << QStringList{"DISPLAY=:0",
                                                    "XAUTHORITY=/home/clerk/.Xauthority",
                                                    "XDG_SESSION_TYPE=x11",
                                                    "XDG_CURRENT_DESKTOP=XFCE",
                                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                                                    "HOME=/home/clerk",
                                                    "XDG_SESSION_ID=3"}
                                     << QStringList{"WAYLAND_DISPLAY", "XDG_SESSION_DESKTOP"}
                                     << QStringList{"DISPLAY=:0", "XAUTHORITY=/home/clerk/.Xauthority",
                                                    "XDG_SESSION_TYPE=x11", "XDG_CURRENT_DESKTOP=XFCE",
                                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"}
                                     << true;
        // WAYLAND_DISPLAY comes first in the input but DISPLAY first in the result. The missing
        // bus address is not listed under "unset", unlike a missing display variable.
        QTest::newRow("Wayland session, no bus address")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:1", "XDG_SESSION_TYPE=wayland"}
            << QStringList{"XAUTHORITY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP"}
            << QStringList{"DISPLAY=:1", "WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"} << true;
        QTest::newRow("empty counts as unset")
            << QStringList{"DISPLAY=", "WAYLAND_DISPLAY=wayland-1"}
            << QStringList{"DISPLAY", "XAUTHORITY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP"}
            << QStringList{"WAYLAND_DISPLAY=wayland-1"} << true;
        // With neither DISPLAY nor WAYLAND_DISPLAY, all six names are unset, yet the bus address
        // is still handed over.
        QTest::newRow("no display") << QStringList{"HOME=/root", "DBUS_SESSION_BUS_ADDRESS=unix:path=/x"} << display
                                    << QStringList{"DBUS_SESSION_BUS_ADDRESS=unix:path=/x"} << false;
    }

    void environmentChange() {
        QFETCH(QStringList, session);
        QFETCH(QStringList, unset);
        QFETCH(QStringList, set);
        QFETCH(bool, graphical);
        // Starts empty, so variables of the shell running the test cannot affect the result.
        QProcessEnvironment environment;
        // Only the first '=' separates name from value: "DBUS_SESSION_BUS_ADDRESS=unix:path=/x"
        // yields "unix:path=/x", and "DISPLAY=" yields an empty value.
        for (const QString& entry : session)
            environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        const SessionStart::EnvironmentChange change = SessionStart::environmentChange(environment);
        QCOMPARE(change.unset, unset);
        QCOMPARE(change.set, set);
        QCOMPARE(change.graphical, graphical);
    }
};

QTEST_GUILESS_MAIN(TestSessionStart)
#include "TestSessionStart.moc"
