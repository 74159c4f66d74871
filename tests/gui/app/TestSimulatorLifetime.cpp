// Olvix --simulate-logger ended by a signal: the simulator it started ends with it, its virtual device
// goes, and the folders of the run (the private virtual device directory, the logger's memory) are
// removed. SIGTERM and SIGINT close the program as its close button does (settings saved, exit 0);
// after SIGKILL the simulator cleans up by itself.

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// The processes whose parent is `parent` and whose name starts with `name`.
QList<qint64> childrenNamed(qint64 parent, const QByteArray& name) {
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == parent && line.mid(open + 1, close - open - 1).startsWith(name))
            found.append(pid);
    }
    return found;
}

// Running: the process exists and is not a zombie waiting for a parent that does not reap it.
bool running(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
}

// Every entry under `folder`, hidden ones too.
QStringList entriesUnder(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());
    return entries;
}

QStringList socketsUnder(const QString& folder) {
    QStringList sockets;
    for (const QString& entry : entriesUnder(folder)) {
        struct stat info {};
        if (::lstat(QFile::encodeName(entry).constData(), &info) == 0 && S_ISSOCK(info.st_mode))
            sockets.append(entry);
    }
    return sockets;
}

bool copyFile(const QString& from, const QString& to) {
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile(from).permissions());
}

} // namespace

class TestSimulatorLifetime : public QObject {
    Q_OBJECT

private slots:
    void simulatorEndsWithTheProgram_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }

    void simulatorEndsWithTheProgram() {
        QFETCH(int, signal);
        // The program keeps config.ini beside itself: a copy of it runs from a folder of the test's own.
        QTemporaryDir work;
        const QString bin = work.filePath(QStringLiteral("bin"));
        const QString tmp = work.filePath(QStringLiteral("tmp"));
        const QString root = work.filePath(QStringLiteral("root"));
        const QString runtime = work.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(bin + QStringLiteral("/reftable")) && QDir().mkpath(tmp) && QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        for (const QString& name : {QStringLiteral("Olvix"), QStringLiteral("olvix-logger-sim")})
            QVERIFY(copyFile(TestSupport::binDir() + QLatin1Char('/') + name, bin + QLatin1Char('/') + name));
        for (const QString& name : QDir(TestSupport::binDir() + QStringLiteral("/reftable")).entryList(QDir::Files))
            QVERIFY(copyFile(TestSupport::binDir() + QStringLiteral("/reftable/") + name,
                             bin + QStringLiteral("/reftable/") + name));
        QFile config(bin + QStringLiteral("/config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[Olvix]\nShow infomation timeout=100\n");
        config.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("OLVIX_VIRTUAL_HID_DIR")); // the program makes its own, under TMPDIR
        env.insert(QStringLiteral("TMPDIR"), tmp);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime); // else Qt makes one in TMPDIR
        env.insert(QStringLiteral("NIMBREL_ROOT"), root);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("OLVIX_INSTANCE_NAME"),
                   QStringLiteral("olvix-lifetime-%1").arg(QCoreApplication::applicationPid()));
        QProcess olvix;
        olvix.setProcessEnvironment(env);
        olvix.setProcessChannelMode(QProcess::ForwardedChannels);
        olvix.start(bin + QStringLiteral("/Olvix"), {QStringLiteral("--simulate-logger")});
        QVERIFY(olvix.waitForStarted(10000));

        // The simulated logger is plugged in and downloaded.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(root + QStringLiteral("/Data")).entryList({QStringLiteral("*.bin")}).isEmpty(),
                                 30000);
        const QList<qint64> simulators = childrenNamed(olvix.processId(), "olvix-logger-s");
        QCOMPARE(simulators.size(), 1);
        const qint64 simulator = simulators.first();
        QCOMPARE(socketsUnder(tmp).size(), 1);
        QVERIFY(!entriesUnder(tmp).isEmpty());
        QFile::remove(bin + QStringLiteral("/config.ini"));

        QCOMPARE(::kill(static_cast<pid_t>(olvix.processId()), signal), 0);
        QVERIFY(olvix.waitForFinished(30000));
        if (signal != SIGKILL) {
            // A normal close: exit 0 and the settings written at exit.
            QCOMPARE(olvix.exitStatus(), QProcess::NormalExit);
            QCOMPARE(olvix.exitCode(), 0);
            QVERIFY(QFile::exists(bin + QStringLiteral("/config.ini")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!running(simulator), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(entriesUnder(tmp), QStringList(), 10000);
    }
};

QTEST_GUILESS_MAIN(TestSimulatorLifetime)
#include "TestSimulatorLifetime.moc"
