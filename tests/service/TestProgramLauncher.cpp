/*
 * Checks which session bus address ProgramLauncher::programEnvironment() hands on to the program.
 * Each data row names the address the test process itself has and what lies at the path "bus" in
 * its runtime folder. sessionBus() builds that state in a temporary folder, sets both variables in
 * its own process, and looks the result up in the returned list of NAME=value entries. As these
 * variables belong to the whole process, guards for them are taken before they change.
 */
#include "service/ProgramLauncher.h"

#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The environment the service gives the desktop program: the session bus is always named when the
// session has one, so the program never launches a bus of its own.
class TestProgramLauncher : public QObject {
    Q_OBJECT

private:
    // Binding creates the socket file, and closing the descriptor does not remove it. What stays
    // behind is a path of type socket with nobody listening, which is enough for a check of the
    // file's type.
    static bool makeSocket(const QString& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    }

    // The "=" belongs to the match, so a longer name with the same beginning is not taken for this
    // one. "<unset>" keeps a missing entry apart from an entry whose value is empty.
    static QString valueOf(const QStringList& environment, const QString& name) {
        for (const QString& entry : environment)
            if (entry.startsWith(name + QLatin1Char('=')))
                return entry.mid(name.size() + 1);
        return QStringLiteral("<unset>");
    }

private slots:
    void sessionBus_data() {
        QTest::addColumn<QString>("given");   // DBUS_SESSION_BUS_ADDRESS of the service; <unset> for none
        QTest::addColumn<QString>("busFile"); // what $XDG_RUNTIME_DIR/bus is: socket, file or none
        QTest::addColumn<QString>("expected");
        // The socket is there too, so this row shows that a given address wins over the one
        // derived from the runtime folder.
        QTest::newRow("address given") << "unix:path=/run/user/7/bus"
                                       << "socket"
                                       << "unix:path=/run/user/7/bus";
        // RUNTIME stands for the temporary folder, whose path is known only once sessionBus()
        // runs.
        QTest::newRow("no address, bus socket") << "<unset>"
                                                << "socket"
                                                << "unix:path=RUNTIME/bus";
        // A variable that is set but empty counts as no address.
        QTest::newRow("empty address, bus socket") << ""
                                                   << "socket"
                                                   << "unix:path=RUNTIME/bus";
        QTest::newRow("no address, no bus") << "<unset>"
                                            << "none"
                                            << "<unset>";
        // A path that merely exists is not enough: it must be a socket.
        QTest::newRow("no address, bus is a file") << "<unset>"
                                                   << "file"
                                                   << "<unset>";
    }

    void sessionBus() {
        QFETCH(QString, given);
        QFETCH(QString, busFile);
        QFETCH(QString, expected);
        QTemporaryDir runtime;
        const QString bus = runtime.path() + QStringLiteral("/bus");
        if (busFile == QLatin1String("socket"))
            QVERIFY(makeSocket(bus));
        else if (busFile == QLatin1String("file")) {
            QFile file(bus);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const auto restoreBus = TestSupport::restoreEnvironmentAtExit("DBUS_SESSION_BUS_ADDRESS");
        const auto restoreRuntime = TestSupport::restoreEnvironmentAtExit("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // Unset and empty are two different states of a variable, and the table has a row for
        // each, hence the marker.
        if (given == QLatin1String("<unset>"))
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", given.toUtf8());

        const QStringList environment = ProgramLauncher::programEnvironment();
        expected.replace(QStringLiteral("RUNTIME"), runtime.path());
        QCOMPARE(valueOf(environment, QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), expected);
    }
};

QTEST_GUILESS_MAIN(TestProgramLauncher)
#include "TestProgramLauncher.moc"
