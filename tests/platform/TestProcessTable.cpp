/*
 * Checks whether a program is found running for a given user, by its process name or by the file
 * name of its executable. Most cases build a small imitation of /proc in a temporary folder and
 * hand its path to ProcessTable, so names, states and owners can be chosen freely. The last case
 * starts a real process and looks for it before and after its end.
 */
#include "platform/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// The process scan over a made-up /proc (one folder per process, as the kernel lays it out), and
// once over the real one.
class TestProcessTable : public QObject {
    Q_OBJECT

private:
    static void addProcess(const QString& proc, int pid, const QByteArray& comm, const QString& exe,
                           const QByteArray& state, uid_t uid) {
        const QString folder = QStringLiteral("%1/%2").arg(proc).arg(pid);
        QVERIFY(QDir().mkpath(folder));
        QFile commFile(folder + QStringLiteral("/comm"));
        QVERIFY(commFile.open(QIODevice::WriteOnly));
        commFile.write(comm + '\n');
        QFile status(folder + QStringLiteral("/status"));
        QVERIFY(status.open(QIODevice::WriteOnly));
        // The user's ID stands in the first Uid column, the real user ID; the others are 0. Code
        // that read another column would take the process for root's.
        status.write("Name:\t" + comm + "\nState:\t" + state + "\nPid:\t" + QByteArray::number(pid) + "\nUid:\t" +
                     QByteArray::number(uid) + "\t0\t0\t0\n");
        // The link's target need not exist, because its text is what matters. An empty exe leaves
        // the link out, so such a process can be recognised by comm alone.
        if (!exe.isEmpty())
            QVERIFY(QFile::link(exe, folder + QStringLiteral("/exe")));
    }

private slots:
    void programRunning_data() {
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<bool>("ownUser");
        QTest::addColumn<bool>("running");
        QTest::newRow("by name") << QByteArray("Olvix") << QString() << QByteArray("S (sleeping)") << true << true;
        QTest::newRow("by executable") << QByteArray("olvix-wrapper") << "/opt/olvix/Olvix" << QByteArray("R (running)")
                                       << true << true;
        // Linux adds " (deleted)" to the link's text once the executable file has been removed or
        // replaced. The process still runs and must be found, so the suffix may not count as part
        // of the name.
        QTest::newRow("executable replaced since the start")
            << QByteArray("x") << "/opt/olvix/Olvix (deleted)" << QByteArray("S (sleeping)") << true << true;
        // A zombie has ended and merely waits for its parent to collect it, so it does not count
        // although both names match.
        QTest::newRow("zombie") << QByteArray("Olvix") << "/opt/olvix/Olvix" << QByteArray("Z (zombie)") << true
                                << false;
        QTest::newRow("another user's") << QByteArray("Olvix") << "/opt/olvix/Olvix" << QByteArray("S (sleeping)")
                                        << false << false;
        QTest::newRow("other case") << QByteArray("olvix") << "/opt/olvix/olvix" << QByteArray("S (sleeping)") << true
                                    << false;
        QTest::newRow("longer name") << QByteArray("OlvixService") << "/opt/olvix/OlvixService"
                                     << QByteArray("S (sleeping)") << true << false;
        // Only the last part of the path is the program's name; a match in a folder name is none.
        QTest::newRow("folder named like it")
            << QByteArray("bash") << "/opt/Olvix/bash" << QByteArray("S (sleeping)") << true << false;
    }

    void programRunning() {
        QFETCH(QByteArray, comm);
        QFETCH(QString, exe);
        QFETCH(QByteArray, state);
        QFETCH(bool, ownUser);
        QFETCH(bool, running);
        QTemporaryDir proc;
        // A fixed number keeps the result independent of the user who runs the test.
        const uid_t uid = 1000;
        addProcess(proc.path(), 1, "systemd", QStringLiteral("/usr/lib/systemd/systemd"), "S (sleeping)", 0);
        addProcess(proc.path(), 4242, comm, exe, state, ownUser ? uid : uid + 1);
        QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("self"))); // not a process folder
        QCOMPARE(ProcessTable(proc.path()).isProgramRunning(QStringLiteral("Olvix"), uid), running);
    }

    // A process folder that vanishes or cannot be read halfway counts as no process.
    void brokenEntries() {
        QTemporaryDir proc;
        QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("17")));
        QFile comm(proc.path() + QStringLiteral("/17/comm"));
        QVERIFY(comm.open(QIODevice::WriteOnly));
        comm.write("Olvix\n");
        comm.close();
        // Folder 17 has a matching comm but no status file, so state and owner are unknown. Asking
        // for user 0 would expose code that takes an unread owner as 0.
        QVERIFY(!ProcessTable(proc.path()).isProgramRunning(QStringLiteral("Olvix"), 0));
        QVERIFY(!ProcessTable(proc.path() + QStringLiteral("/missing")).isProgramRunning(QStringLiteral("Olvix"), 0));
    }

    // A program of a name of its own: found while it runs, by its name (at most 15 bytes) and by
    // its executable's full file name; gone once it has ended.
    void realProcesses() {
        QTemporaryDir folder;
        // The process ID makes the name unique on this machine, and the ending makes it longer
        // than the 15 bytes the kernel keeps in comm. The full name can therefore match through
        // the executable, and its first 15 characters through comm.
        const QString name = QStringLiteral("olvixprobe-%1-long-name").arg(QCoreApplication::applicationPid());
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), folder.filePath(name)));
        QProcess sleeper;
        sleeper.start(folder.filePath(name), {QStringLiteral("30")});
        QVERIFY(sleeper.waitForStarted());
        // The same object is asked before and after the process ends, so it must look at the
        // processes anew on each call.
        const ProcessTable table;
        QVERIFY(table.isProgramRunning(name, ::getuid()));
        QVERIFY(table.isProgramRunning(name.left(15), ::getuid()));
        QVERIFY(!table.isProgramRunning(name, ::getuid() + 12345));
        sleeper.kill();
        // Waiting also collects the ended child, so that it is really gone before the last check.
        QVERIFY(sleeper.waitForFinished());
        QVERIFY(!table.isProgramRunning(name, ::getuid()));
    }
};

QTEST_GUILESS_MAIN(TestProcessTable)
#include "TestProcessTable.moc"
