#include "FakeUserManager.h"
#include "ServiceTestSupport.h"
#include "platform/ProcessTable.h"
#include "platform/SingleInstanceMarker.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ServiceTestSupport;

namespace {

// A Unix socket bound to a path: datagrams (the service manager's notification socket) or a
// listening stream socket (as the X server keeps one in /tmp).
int bindSocket(const QString& path, int type) {
    // Zeroed as a whole, so the path copied in below is always followed by a zero byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    // The array must also hold the ending zero: with the 108 bytes Linux gives it, a path of 107
    // bytes still fits and one of 108 is refused.
    if (bytes.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return -1;
    std::memcpy(address.sun_path, bytes.constData(), bytes.size());
    // Non-blocking lets NotifyListener read until nothing is left without hanging. Close-on-exec
    // keeps the descriptor out of the processes the tests start.
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // bind() creates the socket file and fails if the path exists already. listen() is reached
    // only after a successful bind, and only for stream sockets, as datagram sockets have no such
    // step.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 8) != 0)) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and has to close it; the socket file stays behind even then.
    return fd;
}

// What the service tells its service manager: every assignment of every datagram, in order.
class NotifyListener {
public:
    // A failed bind leaves -1 here, so tests check isValid() before they start the service.
    explicit NotifyListener(const QString& path) : m_fd(bindSocket(path, SOCK_DGRAM)) {}
    ~NotifyListener() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_fd >= 0; }

    // Each recv() takes one datagram, and the loop ends when none is waiting. A datagram
    // "READY=1\nSTATUS=x" becomes two entries. Lines are added to those read earlier, so nothing
    // is lost between calls.
    const QStringList& lines() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            m_lines += QString::fromUtf8(buffer, n).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return m_lines;
    }

    // Counts lines, not occurrences, over everything received since the listener was made. Totals
    // therefore only grow, and later steps of a test expect the sum of all steps so far. Each call
    // reads the socket again, which makes it fit for the polling QTRY macros.
    int count(const QString& part) {
        int n = 0;
        for (const QString& line : lines())
            n += line.contains(part) ? 1 : 0;
        return n;
    }

private:
    int m_fd;
    QStringList m_lines;
};

} // namespace

// A macro because QSKIP returns from the function it stands in, which has to be the test itself.
// It belongs before the checks on started copies, since a foreign copy would change those numbers.
#define SKIP_IF_ANOTHER_COPY_RAN(notify)                                                                               \
    do {                                                                                                               \
        const QString interference = otherCopyInterfered(notify);                                                      \
        if (!interference.isEmpty())                                                                                   \
            QSKIP(qPrintable(QStringLiteral("another copy of Olvix ran for this user: ") + interference));             \
    } while (false)

// OlvixService as a real process: its command line, the libraries it links, and the run phase with
// the logger simulator as the device and a stand-in for the desktop program in its folder.
class TestOlvixService : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Gives each simulator its own tag, t1, t2 and so on, so that several can be plugged in at
    // once.
    int m_tag = 0;

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QString serviceFolder() const { return path(QStringLiteral("service dir")); }
    QString service() const { return serviceFolder() + QStringLiteral("/OlvixService"); }
    QString records() const { return path(QStringLiteral("records")); }

    QProcessEnvironment runEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OLVIX_VIRTUAL_HID"), QStringLiteral("1"));
        // Must be the same folder that plug() gives the simulators, or the service would not see
        // their devices.
        env.insert(QStringLiteral("OLVIX_VIRTUAL_HID_DIR"), path(QStringLiteral("devices")));
        env.insert(QStringLiteral("NOTIFY_SOCKET"), path(QStringLiteral("notify")));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":77"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-olvix-test"));
        env.insert(QStringLiteral("XAUTHORITY"), path(QStringLiteral("xauthority")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + path(QStringLiteral("bus")));
        env.insert(QStringLiteral("NIMBREL_ROOT"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("OLVIX_STANDIN_RECORDS"), records());
        env.insert(QStringLiteral("OLVIX_STANDIN_SOCKET"), path(QStringLiteral("X0")));
        return env;
    }

    // Plugs in a simulated logger (or another device) and waits until it is there.
    bool plug(QProcess& simulator, const QStringList& extra = {}) {
        // Returns as soon as the simulator process runs, which is before its device exists;
        // plugged() waits for that. Keeping the two apart lets a test start two loggers side by
        // side.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OLVIX_VIRTUAL_HID_DIR"), path(QStringLiteral("devices")));
        simulator.setProcessEnvironment(env);
        // For the first simulator with a foreign vendor the arguments are "--tag t1 --vendor
        // 1234".
        simulator.start(binDir() + QStringLiteral("/olvix-logger-sim"),
                        QStringList{QStringLiteral("--tag"), QStringLiteral("t%1").arg(++m_tag)} + extra);
        return simulator.waitForStarted();
    }

    static bool plugged(QProcess& simulator) {
        // Lines already buffered are used up before waiting for more. The 30 seconds apply to each
        // wait, not to the whole loop; silence for that long or the end of the simulator gives
        // false.
        while (simulator.canReadLine() || simulator.waitForReadyRead(30000)) {
            if (simulator.readLine().startsWith("plugged "))
                return true;
        }
        return false;
    }

    bool plugIn(QProcess& simulator, const QStringList& extra = {}) {
        return plug(simulator, extra) && plugged(simulator);
    }

    // Asks politely through standard input and kills only after 10 seconds. The last wait collects
    // a killed process and returns at once if it has already finished.
    static void unplug(QProcess& simulator) {
        simulator.write("unplug\n");
        if (!simulator.waitForFinished(10000))
            simulator.kill();
        simulator.waitForFinished();
    }

    // Standard error goes straight to the test's own output, where it helps to explain a failure.
    // A true result only means that the process runs; callers still wait for READY=1.
    static bool startService(QProcess& process, const QString& program, const QProcessEnvironment& env) {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, {});
        return process.waitForStarted();
    }

    // The service rightly starts nothing while this user runs a copy of the program elsewhere
    // (another test, somebody trying the program); its status names that process. Returns the status
    // line when such a copy, not one of the test's, was found.
    QString otherCopyInterfered(NotifyListener& notify) const {
        // A line ending in ": Olvix runs already (process 4321)" yields 4321. A line that names no
        // process does not match, so a copy found in another way is not reported as interference.
        static const QRegularExpression foundProcess(QStringLiteral(": Olvix runs already \\(process (\\d+)\\)$"));
        const QStringList ours = launchedPids(records());
        for (const QString& line : notify.lines()) {
            const QRegularExpressionMatch match = foundProcess.match(line);
            if (match.hasMatch() && !ours.contains(match.captured(1)))
                return line;
        }
        return {};
    }

    static bool anotherCopyRuns() { return ProcessTable().isProgramRunning(QStringLiteral("Olvix"), ::getuid()); }

    // Runs the program to its end and returns its exit code. A non-empty asNobody is the path of
    // setpriv, which then starts the program as user and group 65534 without further groups.
    static int runService(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                          QByteArray* errors, const QString& asNobody = QString()) {
        QProcess process;
        process.setProcessEnvironment(env);
        if (asNobody.isEmpty()) {
            process.start(program, arguments);
        } else {
            process.start(asNobody, QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                QStringLiteral("--clear-groups"), program} +
                                        arguments);
        }
        // A timeout or a crash gives -1, which no caller expects as an exit code, and leaves the
        // error text untouched.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        *errors = process.readAllStandardError();
        return process.exitCode();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(records()));
        QVERIFY(QDir().mkpath(path(QStringLiteral("data"))));
        QVERIFY(QDir().mkpath(serviceFolder()));
        // The service starts the program from its own folder: a copy of it beside the stand-in.
        QVERIFY(QFile::copy(binDir() + QStringLiteral("/OlvixService"), service()));
        QVERIFY(placeStandIn(serviceFolder()));
    }

    // Runs after each data row, also when a check has failed halfway. Records go together with
    // their processes, since the tests count records from zero.
    void cleanup() {
        for (const QString& pid : launchedPids(records())) {
            ::kill(pid.toInt(), SIGKILL);
            QFile::remove(records() + QLatin1Char('/') + pid + QStringLiteral(".txt"));
        }
    }

    // The three programs are meant to run without a desktop, so none of them may pull in the GUI
    // parts of Qt.
    void linksNoGuiLibraries_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("OlvixService") << "OlvixService";
        QTest::newRow("olvix-cli") << "olvix-cli";
        QTest::newRow("olvix-logger-sim") << "olvix-logger-sim";
    }

    void linksNoGuiLibraries() {
        QFETCH(QString, program);
        QProcess ldd;
        // ldd also lists libraries needed by other libraries, so an indirect dependency on the GUI
        // parts shows up too.
        ldd.start(QStringLiteral("ldd"), {binDir() + QLatin1Char('/') + program});
        QVERIFY(ldd.waitForFinished(60000));
        QCOMPARE(ldd.exitCode(), 0);
        const QByteArray libraries = ldd.readAllStandardOutput();
        // Proves that the listing is a real one; with empty output the two negative checks below
        // would pass without meaning anything.
        QVERIFY2(libraries.contains("libQt6Core.so"), libraries.constData());
        QVERIFY2(!libraries.contains("libQt6Gui.so"), libraries.constData());
        QVERIFY2(!libraries.contains("libQt6Widgets.so"), libraries.constData());
    }

    // The second row sets the precedence: with both switches given the result is that of
    // "/install" alone, installed but not delayed.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("delayed");
        QTest::newRow("install") << QStringList{"/install"} << true << false;
        QTest::newRow("install and delaystart: install comes first")
            << QStringList{"/install", "/delaystart"} << true << false;
        QTest::newRow("delaystart") << QStringList{"/delaystart"} << true << true;
        QTest::newRow("uninstall without installation") << QStringList{"/uninstall"} << false << false;
    }

    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, installed);
        QFETCH(bool, delayed);
        if (QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty())
            QSKIP("systemctl is not installed");
        // A new root for each row, so no row finds files that another one installed.
        QTemporaryDir root;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OLVIX_SYSTEM_ROOT"), root.path());
        QByteArray errors;
        QCOMPARE(runService(service(), arguments, env, &errors), 0);
        // Success has to be silent, also for "/uninstall" with nothing there to remove.
        QCOMPARE(errors, QByteArray());

        QFile unit(root.path() + QStringLiteral("/etc/systemd/user/OlvixService.service"));
        QCOMPARE(unit.exists(), installed);
        QCOMPARE(QFile::exists(root.path() + QStringLiteral("/etc/udev/rules.d/70-olvix-logger.rules")), installed);
        if (!installed) {
            // Removing what was never installed must not leave even an empty folder behind.
            QVERIFY(QDir(root.path()).isEmpty());
            return;
        }
        QVERIFY(unit.open(QIODevice::ReadOnly));
        const QByteArray text = unit.readAll();
        // The program's own path, in quotes for the blank in it.
        QVERIFY2(text.contains("\nExecStart=\"" + QFile::encodeName(service()) + "\"\n"), text.constData());
        // The delayed start shows up in the unit as a sleep before the program, and must be
        // missing from a plain installation.
        QCOMPARE(text.contains("ExecStartPre=/bin/sleep"), delayed);

        // Each row that installed something also tests the removal. The unit file is still open
        // here, but exists() looks up the path again, so it sees that the file has gone.
        QCOMPARE(runService(service(), {QStringLiteral("/uninstall")}, env, &errors), 0);
        QVERIFY(!unit.exists());
    }

    // An administrator's rule in /etc stays, and the installation says so on standard error.
    void installLeavesAdministratorsRule() {
        if (QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty())
            QSKIP("systemctl is not installed");
        QTemporaryDir root;
        // The same path at which commandLine() expects the program's own rule, so the installation
        // is bound to run into this file.
        const QString rule = root.path() + QStringLiteral("/etc/udev/rules.d/70-olvix-logger.rules");
        QVERIFY(QDir().mkpath(QFileInfo(rule).path()));
        QFile file(rule);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("SUBSYSTEM==\"hidraw\", MODE=\"0666\"\n");
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OLVIX_SYSTEM_ROOT"), root.path());
        QByteArray errors;
        // A foreign rule is worth a message but is not a failure: the exit code stays 0 and the
        // unit is installed all the same.
        QCOMPARE(runService(service(), {QStringLiteral("/install")}, env, &errors), 0);
        QCOMPARE(errors, "OlvixService: " + QFile::encodeName(rule) +
                             " is a file that differs from the logger's rule of this program: left alone; the "
                             "logger's rule was not installed\n");
        QVERIFY(QFile::exists(root.path() + QStringLiteral("/etc/systemd/user/OlvixService.service")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared in full, so a rewritten or extended rule would be noticed as well.
        QCOMPARE(file.readAll(), QByteArray("SUBSYSTEM==\"hidraw\", MODE=\"0666\"\n"));
    }

    void withoutRootRights_data() {
        QTest::addColumn<QString>("argument");
        QTest::newRow("install") << "/install";
        QTest::newRow("delaystart") << "/delaystart";
    }

    // On the live system without root rights: the failure on standard error and in the exit code.
    void withoutRootRights() {
        QFETCH(QString, argument);
        QString setpriv;
        // For an ordinary user the path stays empty and the program is started directly. Root has
        // to give up its rights first, or the installation would go through on the live system.
        if (::geteuid() == 0) {
            setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (setpriv.isEmpty())
                QSKIP("runs as root and setpriv is not there to drop the rights");
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With a scratch root set, the installation would need no special rights and could
        // succeed.
        env.remove(QStringLiteral("OLVIX_SYSTEM_ROOT"));
        QByteArray errors;
        // Uses the built program instead of the copy, because QTemporaryDir makes its folder for
        // the owner only and user 65534 could not enter it.
        QCOMPARE(runService(binDir() + QStringLiteral("/OlvixService"), {argument}, env, &errors, setpriv), 1);
        // Only the first line is compared, as the text after it may depend on the system.
        QVERIFY2(errors.startsWith("OlvixService: Couldn't open service manager\n"), errors.constData());
    }

    // "/session", as the autostart entry runs it: the session's display goes to the user's service
    // manager, then the unit is started; a failure is said and ends with exit code 1.
    void sessionCommand_data() {
        // Each failing row lacks exactly one of the two things needed, a display or a manager. The
        // detail is a part of the error text and is not used when the exit code is 0.
        QTest::addColumn<bool>("display");
        QTest::addColumn<bool>("manager");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("detail");
        QTest::newRow("graphical session") << true << true << 0 << "";
        QTest::newRow("no display") << false << true << 1 << "neither DISPLAY nor WAYLAND_DISPLAY is set";
        QTest::newRow("no user service manager") << true << false << 1 << "nor a session bus can be reached";
    }

    void sessionCommand() {
        QFETCH(bool, display);
        QFETCH(bool, manager);
        QFETCH(int, exitCode);
        QFETCH(QString, detail);
        QTemporaryDir runtime;
        // Stays null in the row without a manager, so it has to be tested before use wherever that
        // row can get to.
        std::unique_ptr<FakeUserManager> fake;
        if (manager) {
            fake = std::make_unique<FakeUserManager>(runtime.path());
            QVERIFY(fake->isValid());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The session that runs the tests may set any of these, which would spoil the row without
        // a display and the list of unset names below.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
                                 "XDG_SESSION_DESKTOP"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // Nobody listens at this path, so the service can't fall back on the real session bus of
        // whoever runs the tests.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + runtime.path() + "/no-bus");
        if (display) {
            env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":5"));
            env.insert(QStringLiteral("XAUTHORITY"), runtime.path() + QStringLiteral("/Xauthority"));
        }
        QByteArray errors;
        QCOMPARE(runService(service(), {QStringLiteral("/session")}, env, &errors), exitCode);
        if (exitCode != 0) {
            QVERIFY2(errors.startsWith("OlvixService: Couldn't start the service for this session\nOlvixService: "),
                     errors.constData());
            QVERIFY2(errors.contains(detail.toUtf8()), errors.constData());
            // A missing display must be noticed before anything is sent, so the manager's
            // environment stays as it was.
            if (fake)
                QCOMPARE(fake->requests().size(), 0);
            return;
        }
        QCOMPARE(errors, QByteArray());
        const QList<FakeUserManager::Request> requests = fake->requests();
        // Two requests in this order: the unit takes its environment from the manager when it
        // starts, so the variables have to be there first.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QStringLiteral("UnsetAndSetEnvironment"));
        // Variables the session lacks are cleared, so values from an earlier session can't linger.
        // DISPLAY and XAUTHORITY are set in this row and therefore not in the list.
        QCOMPARE(requests[0].arguments.value(0),
                 QStringLiteral("unset:WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP"));
        QVERIFY(requests[0].arguments.contains(QStringLiteral("DISPLAY=:5")));
        QVERIFY(requests[0].arguments.contains(QStringLiteral("XAUTHORITY=") + runtime.path() + "/Xauthority"));
        QCOMPARE(requests[1].method, QStringLiteral("StartUnit"));
        QCOMPARE(requests[1].arguments,
                 (QStringList{QStringLiteral("OlvixService.service"), QStringLiteral("replace")}));
    }

    // The program starts once for two loggers plugged in together, with the session's environment,
    // from the service's folder; another device starts nothing; a copy that ended is reaped; stopping
    // the service ends the copy it started and not the one the user started.
    void plugStartsProgramOnceAndStopEndsIt() {
        // A copy run by another test or by the user would keep the service from starting anything,
        // so up to a minute is allowed for it to end.
        QTRY_VERIFY_WITH_TIMEOUT(!anotherCopyRuns(), 60000);
        // Bound before the service starts, or its first messages would have nowhere to go.
        NotifyListener notify(path(QStringLiteral("notify")));
        QVERIFY(notify.isValid());
        const int display = bindSocket(path(QStringLiteral("X0")), SOCK_STREAM);
        QVERIFY(display >= 0);
        QProcessEnvironment env = runEnvironment();
        // A marker name of its own, so that a marker held under the usual name does not count for
        // this service.
        env.insert(QStringLiteral("OLVIX_INSTANCE_NAME"),
                   QStringLiteral("OlvixServiceTest_%1").arg(QCoreApplication::applicationPid()));

        QProcess service;
        QVERIFY(startService(service, this->service(), env));
        // Devices are plugged in only after this, so that they reach a service that is already
        // watching.
        QTRY_COMPARE_WITH_TIMEOUT(notify.count(QStringLiteral("READY=1")), 1, 30000);

        QProcess other, first, second;
        // Fully plugged in before the loggers are started, so it has had its chance to be noticed
        // by the time their messages are counted.
        QVERIFY(plugIn(other, {QStringLiteral("--vendor"), QStringLiteral("1234")}));
        // Both simulators are started before either is waited for, so that the two arrivals come
        // close together.
        QVERIFY(plug(first));
        QVERIFY(plug(second));
        QVERIFY(plugged(first));
        QVERIFY(plugged(second));
        // Two arrivals in total, which the checks below split into one start and one copy found
        // running.
        QTRY_COMPARE_WITH_TIMEOUT(notify.count(QStringLiteral("STATUS=Logger plugged in")), 2, 30000);
        SKIP_IF_ANOTHER_COPY_RAN(notify);
        QCOMPARE(notify.count(QStringLiteral(": started ")), 1);
        QCOMPARE(notify.count(QStringLiteral(": Olvix runs already")), 1);
        QCOMPARE(notify.count(QStringLiteral("hid-1234-")), 0);
        // No user service manager here: the copy runs in the service's group, which is said once.
        QCOMPARE(notify.count(QStringLiteral("in the service's own group: no user service manager")), 1);

        QTRY_COMPARE_WITH_TIMEOUT(launchedPids(records()).size(), 1, 30000);
        const QString launched = launchedPids(records()).constFirst();
        const auto values = record(records(), launched);
        const QString program = serviceFolder() + QStringLiteral("/Olvix");
        QCOMPARE(values.value(QStringLiteral("argc")), QStringLiteral("1"));
        QCOMPARE(values.value(QStringLiteral("argv0")), program);
        QCOMPARE(values.value(QStringLiteral("exe")), program);
        // The record puts "set:" before a value, so DISPLAY must read "set::77" here.
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
            QCOMPARE(values.value(QLatin1String(name)), QStringLiteral("set:") + env.value(QLatin1String(name)));
        // The notification socket is the service's own line to its manager; a program that
        // inherited it could send messages there too.
        QCOMPARE(values.value(QStringLiteral("NOTIFY_SOCKET")), QStringLiteral("unset"));
        QCOMPARE(values.value(QStringLiteral("tmp-socket")), QStringLiteral("ok"));
        QCOMPARE(values.value(QStringLiteral("data-root")), QStringLiteral("ok"));
        QCOMPARE(values.value(QStringLiteral("signals-blocked")), QStringLiteral("no"));

        // The copy ends: the service reaps it, and the next logger starts a new one.
        ::kill(launched.toInt(), SIGKILL);
        // Waits until the /proc entry is gone altogether. A zombie would keep it, so this shows
        // that the service collects its child without needing another device event.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/") + launched), 30000);
        QFile::remove(records() + QLatin1Char('/') + launched + QStringLiteral(".txt"));
        unplug(first);
        QProcess third;
        QVERIFY(plugIn(third));
        // Totals over the whole test: three arrivals, of which two started a copy, while the
        // missing user manager is still mentioned just once.
        QTRY_COMPARE_WITH_TIMEOUT(notify.count(QStringLiteral("STATUS=Logger plugged in")), 3, 30000);
        SKIP_IF_ANOTHER_COPY_RAN(notify);
        QCOMPARE(notify.count(QStringLiteral(": started ")), 2);
        QCOMPARE(notify.count(QStringLiteral("no user service manager")), 1);
        // One again and not two, because the record of the killed copy was removed above.
        QTRY_COMPARE_WITH_TIMEOUT(launchedPids(records()).size(), 1, 30000);
        const QString relaunched = launchedPids(records()).constFirst();

        // A copy the user starts by hand.
        const QString userFolder = path(QStringLiteral("user copy"));
        // The same program name in another folder, so only the way it was started tells this copy
        // from the service's own.
        QVERIFY(placeStandIn(userFolder));
        QProcess userCopy;
        userCopy.setProcessEnvironment(env);
        userCopy.start(userFolder + QStringLiteral("/Olvix"), {});
        QVERIFY(userCopy.waitForStarted());
        const QString userPid = QString::number(userCopy.processId());
        // The copy must be running and on record before the service stops, or the check that it
        // was left alone would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(launchedPids(records()).contains(userPid), 30000);

        service.terminate();
        QVERIFY(service.waitForFinished(30000));
        // A normal exit means that the service handled the signal and shut down by itself instead
        // of being ended by it.
        QCOMPARE(service.exitStatus(), QProcess::NormalExit);
        QCOMPARE(service.exitCode(), 0);
        // Datagrams stay queued in the test's socket after the sender has gone, so they can still
        // be read now.
        QCOMPARE(notify.count(QStringLiteral("STOPPING=1")), 1);
        QVERIFY(wasTerminated(records(), relaunched));
        QVERIFY(!wasTerminated(records(), userPid));
        QCOMPARE(userCopy.state(), QProcess::Running);

        userCopy.kill();
        userCopy.waitForFinished();
        // The simulator named first is missing here because it was unplugged earlier.
        for (QProcess* simulator : {&other, &second, &third})
            unplug(*simulator);
        ::close(display);
    }

    // The service checks the very marker the program holds: the per-user name, taken the same way.
    void programMarkerStartsNothing() {
        QTRY_VERIFY_WITH_TIMEOUT(!anotherCopyRuns(), 60000);
        // A closed socket leaves its file behind, and bind() would fail on the one from the test
        // before.
        QFile::remove(path(QStringLiteral("notify")));
        NotifyListener notify(path(QStringLiteral("notify")));
        QVERIFY(notify.isValid());
        QProcessEnvironment env = runEnvironment();
        // Without this variable the service uses the per-user name, which is what this test is
        // about.
        env.remove(QStringLiteral("OLVIX_INSTANCE_NAME"));
        // The marker must work out its name without the variable, just like the service does. The
        // value is put back right afterwards; isNull() tells an unset variable from an empty one.
        const QByteArray saved = qgetenv("OLVIX_INSTANCE_NAME");
        qunsetenv("OLVIX_INSTANCE_NAME");
        SingleInstanceMarker marker; // as the program makes it
        if (!saved.isNull())
            qputenv("OLVIX_INSTANCE_NAME", saved);
        // If a real copy of the program already holds the marker, that serves the first half of
        // the test just as well.
        QVERIFY(marker.acquire() || marker.isRunning());

        QProcess service;
        QVERIFY(startService(service, this->service(), env));
        QTRY_COMPARE_WITH_TIMEOUT(notify.count(QStringLiteral("READY=1")), 1, 30000);
        QProcess first;
        QVERIFY(plugIn(first));
        QTRY_COMPARE_WITH_TIMEOUT(notify.count(QStringLiteral(": Olvix runs already")), 1, 30000);
        QCOMPARE(launchedPids(records()), QStringList());

        // Released, the next logger starts the program.
        const bool ours = marker.isHeld();
        marker.release();
        // If somebody else holds the marker, releasing ours changes nothing and a second logger
        // would start no program, so this half is left out.
        if (ours) {
            QProcess second;
            QVERIFY(plugIn(second));
            // The first logger is still plugged in and counted, so the second brings the total to
            // two, with one start among them.
            QTRY_COMPARE_WITH_TIMEOUT(notify.count(QStringLiteral("STATUS=Logger plugged in")), 2, 30000);
            SKIP_IF_ANOTHER_COPY_RAN(notify);
            QCOMPARE(notify.count(QStringLiteral(": started ")), 1);
            unplug(second);
        }
        service.terminate();
        QVERIFY(service.waitForFinished(30000));
        QCOMPARE(service.exitCode(), 0);
        unplug(first);
    }
};

// Needs no display itself; the display values the service gets are made up in runEnvironment().
QTEST_GUILESS_MAIN(TestOlvixService)
#include "TestOlvixService.moc"
