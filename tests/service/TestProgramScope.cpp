/*
 * Checks how a process gets a scope of its own from the user's service manager, first in pieces
 * and then as a whole. The helpers for the name, the properties, the kind of failure and the
 * address escaping are called alone with fixed values. placeThroughTheManager() then runs the
 * complete call against FakeUserManager in a temporary runtime folder and compares the recorded
 * request with what those helpers return. noManager() makes the same call with nobody there to
 * answer.
 */
#include "FakeUserManager.h"
#include "TestSupport.h"
#include "service/ProgramScope.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Test data columns hold their values by meta type, so the enum needs one for addColumn() and
// QFETCH.
Q_DECLARE_METATYPE(ProgramScope::Result)

// The scope a started copy of the program is put in: its name and properties, how a failure is told
// apart, and the request as the user's service manager receives it (a stand-in on its private socket).
class TestProgramScope : public QObject {
    Q_OBJECT

private slots:
    void unitAndProperties() {
        QCOMPARE(ProgramScope::unitName(4242), QStringLiteral("app-olvix-4242.scope"));
        // With "fail" systemd turns the request down if it conflicts with a job already queued,
        // instead of replacing that job.
        QCOMPARE(ProgramScope::mode(), QStringLiteral("fail"));
        QVariantMap properties;
        // Collected into a map, so the order of the properties does not matter. The size check at
        // the end makes an added property fail the test until it is listed here.
        for (const UserServiceManager::Property& property : ProgramScope::properties(4242, "/opt/olvix/Olvix"))
            properties.insert(property.name, property.value);
        // systemd expects a list of unsigned 32-bit numbers here, even for a single process; a
        // plain number would have the wrong D-Bus type.
        QCOMPARE(properties.value("PIDs").value<QList<uint>>(), QList<uint>{4242});
        QCOMPARE(properties.value("Slice"), QVariant(QStringLiteral("app.slice")));
        // Lets systemd drop the scope even after it failed, so a failed unit does not stay loaded
        // under its name.
        QCOMPARE(properties.value("CollectMode"), QVariant(QStringLiteral("inactive-or-failed")));
        QVERIFY(properties.value("Description").toString().startsWith(QLatin1String("Olvix, started by OlvixService")));
        QCOMPARE(properties.size(), 4);
    }

    void failureKind_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("name");
        QTest::addColumn<ProgramScope::Result>("expected");
        using R = ProgramScope::Result;
        // Without a connection there is no error name to judge by; the flag alone decides.
        QTest::newRow("nothing to connect to") << false << "" << R::NoUserManager;
        // A bus that answers but knows no manager comes to the same as no bus: the two rows after
        // this one extend that to a name without an owner and a connection that broke.
        QTest::newRow("bus without a manager")
            << true << "org.freedesktop.DBus.Error.ServiceUnknown" << R::NoUserManager;
        QTest::newRow("name not owned") << true << "org.freedesktop.DBus.Error.NameHasNoOwner" << R::NoUserManager;
        QTest::newRow("connection lost") << true << "org.freedesktop.DBus.Error.Disconnected" << R::NoUserManager;
        QTest::newRow("unit exists") << true << "org.freedesktop.systemd1.UnitExists" << R::Refused;
        QTest::newRow("access denied") << true << "org.freedesktop.DBus.Error.AccessDenied" << R::Refused;
        // Connected and yet no error name: the call was accepted and the job went wrong
        // afterwards, so a manager exists and this is a refusal.
        QTest::newRow("job failed") << true << "" << R::Refused;
    }

    void failureKind() {
        QFETCH(bool, connected);
        QFETCH(QString, name);
        QFETCH(ProgramScope::Result, expected);
        UserServiceManager::Error error;
        error.connected = connected;
        error.name = name;
        QCOMPARE(ProgramScope::failureKind(error), expected);
    }

    void addressEscaped_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QByteArray("/run/user/1000/systemd/private")
                               << QByteArray("/run/user/1000/systemd/private");
        QTest::newRow("blank") << QByteArray("/tmp/a b") << QByteArray("/tmp/a%20b");
        // The comma, semicolon, equals sign and percent sign have a meaning in D-Bus addresses.
        // The percent sign is escaped as well, or a "%25" in a path could not be told from an
        // escape. The slash stays as it is.
        QTest::newRow("address syntax") << QByteArray("/tmp/a,b;c=d%") << QByteArray("/tmp/a%2cb%3bc%3dd%25");
        // Escaping goes byte by byte, not by character: one letter of two UTF-8 bytes gives two
        // escapes, with lower-case hex digits.
        QTest::newRow("UTF-8") << QByteArray("/tmp/\xc3\xa4") << QByteArray("/tmp/%c3%a4");
    }

    void addressEscaped() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, expected);
        QCOMPARE(UserServiceManager::addressEscaped(path), expected);
    }

    // The request as the manager sees it, and what its answer makes of the placement.
    void placeThroughTheManager_data() {
        QTest::addColumn<QString>("jobResult");
        QTest::addColumn<QString>("refuseWith");
        QTest::addColumn<ProgramScope::Result>("expected");
        QTest::addColumn<QString>("reason");
        using R = ProgramScope::Result;
        // The empty reason is contained in every text, so for this row the later isEmpty() check
        // is the one that counts.
        QTest::newRow("scope made") << "done"
                                    << "" << R::InScope << "";
        // The request is accepted here and only the job's result is bad; the reason must quote
        // that result.
        QTest::newRow("start job failed") << "failed"
                                          << "" << R::Refused << "ended with \"failed\"";
        QTest::newRow("unit exists") << "done"
                                     << "org.freedesktop.systemd1.UnitExists" << R::Refused
                                     << "refused by the stand-in manager";
    }

    void placeThroughTheManager() {
        QFETCH(QString, jobResult);
        QFETCH(QString, refuseWith);
        QFETCH(ProgramScope::Result, expected);
        QFETCH(QString, reason);
        QTemporaryDir runtime;
        const auto restore = TestSupport::restoreEnvironmentAtExit("XDG_RUNTIME_DIR");
        // Must be set before place() is called, since the variable is what leads it to the manager
        // in this folder.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        FakeUserManager manager(runtime.path());
        QVERIFY(manager.isValid());
        manager.jobResult = jobResult;
        manager.refuseWith = refuseWith;

        // The test's own process is used because its id is certain to exist.
        const pid_t pid = ::getpid();
        const ProgramScope::Placement placement = ProgramScope::place(pid, QStringLiteral("/opt/olvix/Olvix"));
        QCOMPARE(placement.result, expected);
        // The unit's name is filled in for refused placements too, so a caller can report which
        // scope was meant.
        QCOMPARE(placement.unit, ProgramScope::unitName(pid));
        QVERIFY2(placement.reason.contains(reason), qPrintable(placement.reason));
        // A reason is given exactly when the placement failed, never along with InScope.
        QCOMPARE(placement.reason.isEmpty(), expected == ProgramScope::Result::InScope);

        const QList<FakeUserManager::Request> requests = manager.requests();
        // One request also in the failing rows: a refusal is not followed by another attempt.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QStringLiteral("StartTransientUnit"));
        QCOMPARE(requests[0].arguments, (QStringList{ProgramScope::unitName(pid), QStringLiteral("fail")}));
        QVariantMap sent;
        // Built again from the same process id and path, so the comparison covers what the
        // properties look like after their way over the connection, types included.
        for (const UserServiceManager::Property& property : ProgramScope::properties(pid, "/opt/olvix/Olvix"))
            sent.insert(property.name, property.value);
        QCOMPARE(requests[0].properties, sent);
    }

    // Nobody on the private socket and no session bus (CTest names one that does not exist).
    void noManager() {
        QTemporaryDir runtime;
        const auto restoreRuntime = TestSupport::restoreEnvironmentAtExit("XDG_RUNTIME_DIR");
        const auto restoreBus = TestSupport::restoreEnvironmentAtExit("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // A well-formed address whose socket does not exist. Together with the empty runtime
        // folder it closes both ways to a manager, so a real one on the developer's machine is not
        // reached.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(runtime.path()) + "/no-bus");
        const ProgramScope::Placement placement = ProgramScope::place(::getpid(), QStringLiteral("/opt/olvix/Olvix"));
        QCOMPARE(placement.result, ProgramScope::Result::NoUserManager);
        QVERIFY(!placement.reason.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProgramScope)
#include "TestProgramScope.moc"
