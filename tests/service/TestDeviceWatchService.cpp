#include "FakeUserManager.h"
#include "MarkerSquatter.h"
#include "ServiceTestSupport.h"
#include "platform/SingleInstanceMarker.h"
#include "service/DeviceWatchService.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

using namespace ServiceTestSupport;

// Lets the data tables use these types as columns and QFETCH read them back by type.
Q_DECLARE_METATYPE(DeviceWatchService::Arrival)
Q_DECLARE_METATYPE(ProgramScope::Result)

// What one device event makes the service do, with the stand-in program in the service's folder.
// The stand-in has a name of its own here, so that a desktop program running elsewhere on the
// machine for the same user does not count as running (the service looks for the program's name).
class TestDeviceWatchService : public QObject {
    Q_OBJECT

private:
    // Holds the service folder, the user's copy and the records; the whole tree is removed when
    // the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_records;
    const QString m_program = QStringLiteral("Olvix-%1").arg(QCoreApplication::applicationPid());
    // Raised before each use, so that each data row gets a marker name that no earlier row has
    // held.
    int m_counter = 0;

    // The blank in the name is deliberate: the argv0 check in arrival() fails if the path is ever
    // split at it.
    QString serviceFolder() const { return m_dir.path() + QStringLiteral("/service dir"); }

    // The answer for atScreen is captured by value, so the options stay usable after this function
    // has returned. placeInScope keeps its default here; programRunsOnlyInItsScope() replaces it.
    DeviceWatchService::Options options(const QString& markerName, bool atScreen) const {
        DeviceWatchService::Options o;
        o.programPath = serviceFolder() + QLatin1Char('/') + m_program;
        o.markerName = markerName;
        o.atScreen = [atScreen] { return atScreen; };
        return o;
    }

    // Ended: gone, or a zombie waiting for its parent.
    static bool hasEnded(const QString& pid) {
        // A file that can't be opened means the process is gone. A zombie keeps its /proc entry
        // until its parent reaps it, so looking for the entry alone would miss a copy that has
        // ended. The newline before "State:" ties the match to the start of a line.
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        return !status.open(QIODevice::ReadOnly) || status.readAll().contains("\nState:\tZ");
    }

    // Subsystem and device node are fixed, so different outcomes can only come from the action,
    // the id or the conditions the test sets up.
    static DeviceChangeEvent event(const QString& action, const QString& hidId) {
        return {action, QStringLiteral("hidraw"), QStringLiteral("/dev/hidraw3"), hidId};
    }

    // Ends stand-ins that a failed check left behind.
    void endStrayStandIns() {
        // The list is complete before the loop begins, so removing records inside it does no harm.
        // For a process that is already gone kill() just fails; its record still has to go, or the
        // next test would count it.
        for (const QString& pid : launchedPids(m_records)) {
            ::kill(pid.toInt(), SIGKILL);
            QFile::remove(m_records + QLatin1Char('/') + pid + QStringLiteral(".txt"));
        }
    }

private slots:
    // The services here are objects in this process, so the variables set with qputenv() are what
    // their children inherit. If a check fails, Qt Test runs none of the test functions, which is
    // clearer than launches that never show up.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_records = m_dir.path() + QStringLiteral("/records");
        QVERIFY(QDir().mkpath(m_records));
        QVERIFY(placeStandIn(serviceFolder(), m_program));
        // The started program inherits the service's environment.
        qputenv("OLVIX_STANDIN_RECORDS", QFile::encodeName(m_records));
        qputenv("NIMBREL_ROOT", QFile::encodeName(m_dir.path()));
    }

    // Qt Test calls this after each data row, also after a failed one. A failed check returns from
    // the test function at once, so the clean-up at its end can't be relied on.
    void cleanup() { endStrayStandIns(); }

    // The last three rows each change one condition of the plain "logger" row, so a different
    // result can only be due to that condition.
    void arrival_data() {
        QTest::addColumn<DeviceChangeEvent>("change");
        QTest::addColumn<bool>("markerHeld");
        QTest::addColumn<bool>("userCopyRuns");
        QTest::addColumn<bool>("atScreen");
        QTest::addColumn<DeviceWatchService::Arrival>("expected");
        using A = DeviceWatchService::Arrival;
        // Bus, vendor and product in hexadecimal, as the kernel writes a HID id. The rows below
        // change one part at a time: bus 0006 still launches, while vendor 1234 or product 0414 is
        // ignored.
        const QString logger = QStringLiteral("0003:00000FE6:00000413");
        const auto add = [](const QString& id) { return event(QStringLiteral("add"), id); };
        QTest::newRow("logger") << add(logger) << false << false << true << A::Launched;
        // The id has to be matched by value or without regard to case, not as exact text.
        QTest::newRow("logger, lower-case id")
            << add(QStringLiteral("0003:00000fe6:00000413")) << false << false << true << A::Launched;
        QTest::newRow("virtual logger") << add(QStringLiteral("0006:00000FE6:00000413")) << false << false << true
                                        << A::Launched;
        QTest::newRow("other vendor") << add(QStringLiteral("0003:00001234:00000413")) << false << false << true
                                      << A::Ignored;
        QTest::newRow("other product") << add(QStringLiteral("0003:00000FE6:00000414")) << false << false << true
                                       << A::Ignored;
        QTest::newRow("removal") << event(QStringLiteral("remove"), logger) << false << false << true << A::Ignored;
        QTest::newRow("change") << event(QStringLiteral("change"), logger) << false << false << true << A::Ignored;
        QTest::newRow("marker held") << add(logger) << true << false << true << A::ProgramRunning;
        // The reverse case: the test does not hold the marker, and a running process with the
        // program's name must stop the launch.
        QTest::newRow("user's own copy runs") << add(logger) << false << true << true << A::ProgramRunning;
        QTest::newRow("session not at the screen") << add(logger) << false << false << false << A::NotAtScreen;
    }

    // Sets up the row's conditions, hands the service a single event by a direct call, then
    // compares the answer with the processes that exist afterwards.
    void arrival() {
        QFETCH(DeviceChangeEvent, change);
        QFETCH(bool, markerHeld);
        QFETCH(bool, userCopyRuns);
        QFETCH(bool, atScreen);
        QFETCH(DeviceWatchService::Arrival, expected);

        // With process 4321 the third row gets "OlvixWatchTest_4321_3".
        const QString markerName =
            QStringLiteral("OlvixWatchTest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_counter);
        // Constructed in each row but acquired only on request: a marker object that holds nothing
        // must not count as a running program.
        SingleInstanceMarker marker(markerName);
        if (markerHeld)
            QVERIFY(marker.acquire());
        QProcess userCopy;
        if (userCopyRuns) {
            const QString folder = m_dir.path() + QStringLiteral("/user copy");
            QVERIFY(QFile::exists(folder + QLatin1Char('/') + m_program) || placeStandIn(folder, m_program));
            userCopy.start(folder + QLatin1Char('/') + m_program, {});
            QVERIFY(userCopy.waitForStarted());
            QTRY_COMPARE(launchedPids(m_records).size(), 1);
        }
        // Empty except when the user's copy runs; then it holds that copy's id, and the list must
        // be the same after the event.
        const QStringList before = launchedPids(m_records);

        DeviceWatchService service(options(markerName, atScreen));
        // Connected before the event, because the signal is expected by the time onDeviceChanged()
        // returns. Ignored events must emit it once too.
        QSignalSpy handled(&service, &DeviceWatchService::arrivalHandled);
        QCOMPARE(service.onDeviceChanged(change), expected);
        QCOMPARE(handled.size(), 1);

        if (expected == DeviceWatchService::Arrival::Launched) {
            // The child writes its record some time after the launch was reported, so the count is
            // polled.
            QTRY_COMPARE(launchedPids(m_records).size(), before.size() + 1);
            // The first entry is the new copy only because no row that launches also runs a user's
            // copy. A row with both would have to pick the id that is not in the earlier list.
            const QString pid = launchedPids(m_records).constFirst();
            const auto values = record(m_records, pid);
            QCOMPARE(values.value(QStringLiteral("argc")), QStringLiteral("1"));
            QCOMPARE(values.value(QStringLiteral("argv0")), serviceFolder() + QLatin1Char('/') + m_program);
            // A signal mask survives both fork and exec, so signals blocked in the service would
            // stay blocked in the program unless they are unblocked for it.
            QCOMPARE(values.value(QStringLiteral("signals-blocked")), QStringLiteral("no"));
            // Stopping ends the copy the service started, and reaps it.
            service.stop();
            QVERIFY(wasTerminated(m_records, pid));
            // Signal 0 sends nothing and only asks whether the process exists. A zombie would
            // still be found, so -1 shows that stop() has collected the child as well.
            QCOMPARE(::kill(pid.toInt(), 0), -1);
            QFile::remove(m_records + QLatin1Char('/') + pid + QStringLiteral(".txt"));
        } else {
            QCOMPARE(launchedPids(m_records), before);
            service.stop();
        }
        if (userCopyRuns) {
            // The user's own copy is not the service's to end.
            QCOMPARE(userCopy.state(), QProcess::Running);
            const QString pid = QString::number(userCopy.processId());
            // The record is asked as well, since QProcess changes its state only once it has
            // noticed the end of the child.
            QVERIFY(!wasTerminated(m_records, pid));
            userCopy.kill();
            QVERIFY(userCopy.waitForFinished());
            QFile::remove(m_records + QLatin1Char('/') + pid + QStringLiteral(".txt"));
        }
    }

    // The service looks for the marker where the program puts it (the file in a private runtime
    // folder), and another user holding every abstract name is not the program.
    void markerAsTheProgramMakesIt_data() {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::addColumn<bool>("squatted");
        QTest::addColumn<DeviceWatchService::Arrival>("expected");
        QTest::newRow("program's marker in the runtime folder")
            << true << false << DeviceWatchService::Arrival::ProgramRunning;
        QTest::newRow("another user holds every name") << false << true << DeviceWatchService::Arrival::Launched;
    }

    // The environment is settled before the marker and the service are made, so both work from the
    // same XDG_RUNTIME_DIR.
    void markerAsTheProgramMakesIt() {
        QFETCH(bool, runtimeFolder);
        QFETCH(bool, squatted);
        QFETCH(DeviceWatchService::Arrival, expected);
        if (squatted && !MarkerSquatter::available())
            QSKIP("needs root to start a squatter as another user");
        // Puts the variable back on every way out, including the return of a failed check.
        const auto restore = TestSupport::restoreEnvironmentAtExit("XDG_RUNTIME_DIR");
        // A value from the session that runs the tests must not decide where the marker goes.
        qunsetenv("XDG_RUNTIME_DIR");
        if (runtimeFolder) {
            const QString runtime = m_dir.path() + QStringLiteral("/runtime");
            QVERIFY(QDir().mkpath(runtime));
            // Owner only, 0700: mkpath() alone leaves the mode to the umask, and the folder has to
            // be private.
            QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        }
        const QString markerName =
            QStringLiteral("OlvixWatchTest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_counter);
        SingleInstanceMarker program(markerName);
        MarkerSquatter squatter;
        if (squatted) {
            QStringList addresses;
            // An abstract name is written with a leading '@' for the squatter, so "x" is passed on
            // as "@x".
            for (const QString& name : program.abstractNames())
                addresses << QLatin1Char('@') + name;
            QVERIFY(squatter.start(addresses));
            // Each name must really be taken; a free one would leave the row's condition only half
            // made.
            QCOMPARE(squatter.bound, addresses);
        } else {
            QVERIFY(program.acquire());
            // Shows that the marker is held as the file in the runtime folder, so the row can't
            // pass by way of an abstract name.
            QCOMPARE(program.location(), program.socketPath());
        }

        DeviceWatchService service(options(markerName, true));
        QCOMPARE(service.onDeviceChanged(event(QStringLiteral("add"), QStringLiteral("0003:00000FE6:00000413"))),
                 expected);
        if (expected == DeviceWatchService::Arrival::Launched)
            QTRY_COMPARE(launchedPids(m_records).size(), 1);
        service.stop();
    }

    // One copy at a time: a second arrival finds the first copy; once it has ended (and nobody but
    // the service reaped it), the next arrival starts a new one.
    void oneCopyAtATime() {
        const QString markerName = QStringLiteral("OlvixWatchTest_%1_once").arg(QCoreApplication::applicationPid());
        DeviceWatchService service(options(markerName, true));
        const DeviceChangeEvent plug = event(QStringLiteral("add"), QStringLiteral("0003:00000FE6:00000413"));
        QCOMPARE(service.onDeviceChanged(plug), DeviceWatchService::Arrival::Launched);
        // There is no wait between the two events: the service must know of its copy before that
        // copy has left a record.
        QCOMPARE(service.onDeviceChanged(plug), DeviceWatchService::Arrival::ProgramRunning);
        QTRY_COMPARE(launchedPids(m_records).size(), 1);
        const QString first = launchedPids(m_records).constFirst();

        ::kill(first.toInt(), SIGKILL);
        // Removed now so that the count further down can only be reached by the new copy.
        QFile::remove(m_records + QLatin1Char('/') + first + QStringLiteral(".txt"));
        // SIGKILL takes effect with a delay, and an event sent too early would still find the
        // first copy running.
        QTRY_VERIFY(hasEnded(first));
        QCOMPARE(service.onDeviceChanged(plug), DeviceWatchService::Arrival::Launched);
        QCOMPARE(::kill(first.toInt(), 0), -1); // reaped, not left a zombie
        QTRY_COMPARE(launchedPids(m_records).size(), 1);
        service.stop();
    }

    // The copy is moved into its scope while it still waits: the user's service manager sees the
    // service's own executable in that process, never the program, and the program runs after that.
    void programRunsOnlyInItsScope() {
        // Points XDG_RUNTIME_DIR at a fake user manager and wraps the placing step, so the child
        // can be examined at the moment it is moved.
        QTemporaryDir runtime;
        const auto restore = TestSupport::restoreEnvironmentAtExit("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        FakeUserManager manager(runtime.path());
        QVERIFY(manager.isValid());
        DeviceWatchService::Options o =
            options(QStringLiteral("OlvixWatchTest_%1_scope").arg(QCoreApplication::applicationPid()), true);
        // Starts as true so that the test fails if the service never calls the hook.
        bool recordBeforeScope = true;
        o.placeInScope = [&recordBeforeScope, this](pid_t pid, const QString& program) {
            // Time enough for a child that did not wait to write its record.
            QThread::msleep(300);
            recordBeforeScope = launchedPids(m_records).contains(QString::number(pid));
            // The real placement still runs, which is what brings the request to the fake manager.
            return ProgramScope::place(pid, program);
        };
        DeviceWatchService service(o);
        QCOMPARE(service.onDeviceChanged(event(QStringLiteral("add"), QStringLiteral("0003:00000FE6:00000413"))),
                 DeviceWatchService::Arrival::Launched);
        QTRY_COMPARE(launchedPids(m_records).size(), 1);
        const QString pid = launchedPids(m_records).constFirst();
        QVERIFY(!recordBeforeScope);

        const QList<FakeUserManager::Request> requests = manager.requests();
        QCOMPARE(requests.size(), 1);
        // A child with id 4321 must be given the unit "app-olvix-4321.scope".
        QCOMPARE(requests[0].arguments.value(0), QStringLiteral("app-olvix-%1.scope").arg(pid));
        QCOMPARE(requests[0].properties.value(QStringLiteral("PIDs")).value<QList<uint>>(), QList<uint>{pid.toUInt()});
        // The service lives in the test process, so its own executable is the test's. Seeing that
        // path shows that the child had not yet executed the program when the request came.
        QCOMPARE(requests[0].executableAtRequest, QCoreApplication::applicationFilePath());
        QCOMPARE(record(m_records, pid).value(QStringLiteral("exe")), o.programPath);

        // Still the service's child: stopping ends it.
        service.stop();
        QVERIFY(wasTerminated(m_records, pid));
        QFile::remove(m_records + QLatin1Char('/') + pid + QStringLiteral(".txt"));
    }

    // What the status says about where a started copy runs; no user service manager is said once.
    void placementText_data() {
        // The two text columns are the answers to two calls in a row. Only the missing user
        // manager is shortened the second time; a refusal is told in full again.
        QTest::addColumn<ProgramScope::Result>("result");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        using R = ProgramScope::Result;
        QTest::newRow("in its scope") << R::InScope << "process 7, in app-olvix-7.scope"
                                      << "process 7, in app-olvix-7.scope";
        QTest::newRow("no user manager")
            << R::NoUserManager
            << "process 7, in the service's own group: no user service manager gives it a scope of its own (why)"
            << "process 7";
        QTest::newRow("refused") << R::Refused
                                 << "process 7, in the service's own group: the user service manager did not make "
                                    "app-olvix-7.scope (why)"
                                 << "process 7, in the service's own group: the user service manager did not make "
                                    "app-olvix-7.scope (why)";
    }

    void placementText() {
        QFETCH(ProgramScope::Result, result);
        QFETCH(QString, first);
        QFETCH(QString, second);
        // One service object answers both calls, because it has to remember what it has said; a
        // new one for each row starts without that memory.
        DeviceWatchService service(options(QStringLiteral("OlvixWatchTest_text"), true));
        ProgramScope::Placement placement;
        placement.result = result;
        placement.unit = ProgramScope::unitName(7);
        placement.reason = result == ProgramScope::Result::InScope ? QString() : QStringLiteral("why");
        QCOMPARE(service.placementText(7, placement), first);
        QCOMPARE(service.placementText(7, placement), second);
    }

    // The folder "nowhere" is never made, so the start must fail. If the failed try were
    // remembered as a running copy, the second call would answer ProgramRunning.
    void programMissing() {
        DeviceWatchService::Options o = options(QStringLiteral("OlvixWatchTest_missing"), true);
        o.programPath = m_dir.path() + QStringLiteral("/nowhere/") + m_program;
        DeviceWatchService service(o);
        const DeviceChangeEvent plug = event(QStringLiteral("add"), QStringLiteral("0003:00000FE6:00000413"));
        QCOMPARE(service.onDeviceChanged(plug), DeviceWatchService::Arrival::LaunchFailed);
        // Nothing is left in a state that blocks the next try.
        QCOMPARE(service.onDeviceChanged(plug), DeviceWatchService::Arrival::LaunchFailed);
    }
};

// Creates a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestDeviceWatchService)
#include "TestDeviceWatchService.moc"
