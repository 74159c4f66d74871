/*
 * Runs markers against rival holders of the same name and checks who counts as a running copy of
 * the program. A marker is a Unix socket, held as a file in a private runtime folder or else under
 * an abstract name, and another copy finds it by looking for that socket. The rivals are a second
 * marker in this process, a Python process that shares none of the marker code, or a squatter
 * running as another user. Tests that need a folder build it with makeFolder inside a temporary
 * directory, and they check the state before acquiring, while held and after release or death.
 */
#include "MarkerSquatter.h"
#include "platform/SingleInstanceMarker.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Every test uses a name of its own (with the process id), so parallel runs never meet.
class TestSingleInstanceMarker : public QObject {
    Q_OBJECT

private:
    // Qt Test runs all functions and data rows on one object, so the count keeps rising and even
    // two rows of one test get different names.
    int m_counter = 0;

    // The process id separates parallel runs and the counter separates calls within a run: process
    // 4321 gets OlvixTest_4321_1, then OlvixTest_4321_2.
    QString uniqueName() {
        return QStringLiteral("OlvixTest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_counter);
    }

    // Another program holding the name, or checking it, written without any of this code.
    static QString python() { return QStringLiteral("/usr/bin/python3"); }

    // The doubled backslash leaves \0 for Python to turn into a zero byte, which puts the name in
    // the abstract namespace, where no file exists. "ready" is printed after listen(), so a parent
    // that has read it can connect at once. The read on stdin then keeps the process, and with it
    // the socket, alive.
    static const char* holderScript() {
        return "import socket, sys\n"
               "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
               "s.bind('\\0' + sys.argv[1])\n"
               "s.listen(1)\n"
               "print('ready', flush=True)\n"
               "sys.stdin.read()\n";
    }

    // The exit code carries the answer: 0 when something accepts connections under the abstract
    // name, 1 when connecting fails.
    static const char* checkerScript() {
        return "import socket, sys\n"
               "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
               "try:\n"
               "    s.connect('\\0' + sys.argv[1])\n"
               "except OSError:\n"
               "    sys.exit(1)\n"
               "sys.exit(0)\n";
    }

    // A runtime folder of the given kind inside `base`.
    static QString makeFolder(const QTemporaryDir& base, const QString& kind) {
        // The kind doubles as the folder's name inside `base`. An empty result means that the
        // set-up failed, except for "none", where it is the wanted value.
        const QString path = base.filePath(kind);
        if (kind == QLatin1String("none") || kind == QLatin1String("missing"))
            return kind == QLatin1String("none") ? QString() : path;
        if (kind == QLatin1String("relative"))
            return QStringLiteral("run/user");
        if (kind == QLatin1String("plain file")) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) ? path : QString();
        }
        // The target is a folder that would pass by itself, so a refusal can come from nothing but
        // the link.
        if (kind == QLatin1String("link to a private folder")) {
            const QString target = makeFolder(base, QStringLiteral("private"));
            return QFile::link(target, path) ? path : QString();
        }
        if (!QDir().mkpath(path))
            return QString();
        // 0700 is the accepted case; 0750 adds just the group, and 01777 opens the folder to
        // everyone with the sticky bit, as /tmp has it. Giving the folder to user 65534 needs
        // root, so a failed chown ends the set-up.
        mode_t mode = 0700;
        if (kind == QLatin1String("group may enter"))
            mode = 0750;
        else if (kind == QLatin1String("open to all"))
            mode = 01777;
        else if (kind == QLatin1String("another user's") && ::chown(path.toLocal8Bit().constData(), 65534, 65534) != 0)
            return QString();
        // mkpath creates folders under the process umask, so the mode is set explicitly here to
        // get exactly the bits the row asks for.
        return ::chmod(path.toLocal8Bit().constData(), mode) == 0 ? path : QString();
    }

private slots:
    void initTestCase() {
        // The tests choose the runtime folder themselves.
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // Only a folder of this user that nobody else may enter holds the marker file.
    void runtimeFolderIsTrustedOnlyWhenPrivate_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("private") << "private" << true;
        QTest::newRow("group may enter") << "group may enter" << false;
        QTest::newRow("open to all") << "open to all" << false;
        QTest::newRow("another user's") << "another user's" << false;
        QTest::newRow("link to a private folder") << "link to a private folder" << false;
        QTest::newRow("plain file") << "plain file" << false;
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("relative") << "relative" << false;
        // The row is called "unset" but passes the kind "none", which makeFolder turns into a null
        // string.
        QTest::newRow("unset") << "none" << false;
    }

    void runtimeFolderIsTrustedOnlyWhenPrivate() {
        QFETCH(QString, kind);
        QFETCH(bool, trusted);
        if (kind == QLatin1String("another user's") && !MarkerSquatter::available())
            QSKIP("needs root to give a folder to another user");
        QTemporaryDir base;
        const QString folder = makeFolder(base, kind);
        // Stops the row when its folder could not be built; otherwise an empty path would be
        // refused for the wrong reason and the row would pass.
        QVERIFY(kind == QLatin1String("none") || !folder.isEmpty());
        QString why;
        QCOMPARE(SingleInstanceMarker::isPrivateDirectory(folder, &why), trusted);
        QCOMPARE(why.isEmpty(), trusted);

        const QString name = uniqueName();
        // The slash must come out as an underscore: OlvixTest_4321_1/x is expected as the file
        // OlvixTest_4321_1_x directly in the folder.
        SingleInstanceMarker marker(name + QStringLiteral("/x"), folder); // a slash cannot make a subfolder
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral("_x");
        QCOMPARE(marker.socketPath(), trusted ? file : QString());
        QVERIFY(marker.acquire());
        // A refused folder does not stop the marker: acquire() has succeeded either way, and the
        // location then starts with @ for an abstract name.
        QCOMPARE(marker.location(), trusted ? file : QLatin1Char('@') + marker.name());
        QVERIFY(SingleInstanceMarker(marker.name(), folder).isRunning());
        marker.release();
        QVERIFY(!QFileInfo::exists(file)); // the file goes with the marker
        QVERIFY(!SingleInstanceMarker(marker.name(), folder).isRunning());
    }

    // Another user who takes every name the program may use (or some of them) never makes it look
    // as if the program ran, and never takes a marker from the user's own folder.
    void squatterOfAnotherUserNeverCounts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("squatted"); // abstract names the squatter takes, from the first
        QTest::addColumn<bool>("fullQueue");
        QTest::addColumn<QString>("heldAt"); // "file", an abstract name's suffix, or "" for none
        QTest::newRow("no folder, every name") << "none" << SingleInstanceMarker::kAbstractNameCount << false << "";
        QTest::newRow("no folder, every name, full queues")
            << "none" << SingleInstanceMarker::kAbstractNameCount << true << "";
        // With just the first abstract name taken, the marker has to move on to the next one,
        // whose suffix is -2.
        QTest::newRow("no folder, the first name") << "none" << 1 << false << "-2";
        QTest::newRow("no folder, the first name, full queue") << "none" << 1 << true << "-2";
        QTest::newRow("private folder") << "private" << SingleInstanceMarker::kAbstractNameCount << false << "file";
        QTest::newRow("folder open to all") << "open to all" << SingleInstanceMarker::kAbstractNameCount << false << "";
        QTest::newRow("folder of the squatter")
            << "another user's" << SingleInstanceMarker::kAbstractNameCount << false << "";
    }

    void squatterOfAnotherUserNeverCounts() {
        QFETCH(QString, kind);
        QFETCH(int, squatted);
        QFETCH(bool, fullQueue);
        QFETCH(QString, heldAt);
        if (!MarkerSquatter::available())
            QSKIP("needs root to start a squatter as another user");
        QTemporaryDir base;
        // QTemporaryDir creates its folder for the owner alone. 0711 lets others pass through to a
        // known path without listing it, so what keeps the squatter out is the inner folder's own
        // mode.
        QVERIFY(::chmod(base.path().toLocal8Bit().constData(), 0711) == 0); // the squatter may pass through
        const QString folder = makeFolder(base, kind);
        QVERIFY(kind == QLatin1String("none") || !folder.isEmpty());
        const QString name = uniqueName();
        SingleInstanceMarker marker(name, folder);

        // Abstract names come first and the file path last, so mid(0, squatted) below picks out
        // exactly the abstract ones, which the squatter must have obtained for the row to mean
        // anything.
        QStringList addresses;
        for (const QString& abstract : marker.abstractNames().mid(0, squatted))
            addresses << QLatin1Char('@') + abstract;
        if (!folder.isEmpty())
            addresses << folder + QLatin1Char('/') + name;
        MarkerSquatter squatter;
        QVERIFY(squatter.start(addresses, fullQueue));
        for (const QString& address : addresses.mid(0, squatted))
            QVERIFY2(squatter.bound.contains(address), qPrintable(address));
        // The user's own folder keeps everyone else out.
        QCOMPARE(squatter.bound.contains(folder + QLatin1Char('/') + name),
                 !folder.isEmpty() && kind != QLatin1String("private"));

        QVERIFY(!marker.isRunning());
        // An empty heldAt stands for a row where no place is left, so acquire() has to fail there
        // and succeed in the others.
        QCOMPARE(marker.acquire(), !heldAt.isEmpty());
        if (heldAt.isEmpty()) {
            QVERIFY(!marker.isRunning());
            QVERIFY2(marker.lastError().contains(QStringLiteral("held by someone else")),
                     qPrintable(marker.lastError()));
            return;
        }
        // For heldAt "-2" and the name OlvixTest_4321_1 the expected location is
        // @OlvixTest_4321_1-2.
        QCOMPARE(marker.location(),
                 heldAt == QLatin1String("file") ? marker.socketPath() : QLatin1Char('@') + name + heldAt);
        // Our own second copy still finds the first, wherever it went.
        SingleInstanceMarker second(name, folder);
        QVERIFY(second.isRunning());
        QVERIFY(!second.acquire());
        QCOMPARE(second.lastError(), QStringLiteral("the program runs already"));
    }

    // A socket file left by a program that died is not a running program, and is replaced.
    void deadSocketFileIsReplaced() {
        QTemporaryDir base;
        const QString folder = makeFolder(base, QStringLiteral("private"));
        const QString name = uniqueName();
        QProcess holder;
        // This holder binds a path in the file system instead of an abstract name, at the very
        // place where the marker would put its own file.
        holder.start(python(), {QStringLiteral("-c"),
                                QStringLiteral("import socket,sys\n"
                                               "s=socket.socket(socket.AF_UNIX)\ns.bind(sys.argv[1])\ns.listen(1)\n"
                                               "print('ready',flush=True)\nsys.stdin.read()\n"),
                                folder + QLatin1Char('/') + name});
        QVERIFY(holder.waitForReadyRead(10000));
        SingleInstanceMarker marker(name, folder);
        QVERIFY(marker.isRunning());
        QVERIFY(!marker.acquire());
        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
        // The kernel does not remove a socket file when its owner dies. The file alone therefore
        // proves nothing, and acquire() must clear it away because bind() fails on an existing
        // path.
        QVERIFY(QFileInfo::exists(marker.socketPath())); // left behind
        QVERIFY(!marker.isRunning());
        QVERIFY(marker.acquire());
        QVERIFY(SingleInstanceMarker(name, folder).isRunning());
    }

    void nameComesFromEnvironment() {
        const QByteArray saved = qgetenv("OLVIX_INSTANCE_NAME");
        qunsetenv("OLVIX_INSTANCE_NAME");
        const QString own = QStringLiteral("Olvix_Temperature_Record_v1.0-%1").arg(::getuid());
        QCOMPARE(SingleInstanceMarker::defaultName(), own);
        // An empty value counts like an unset one, so both give the per-user default.
        qputenv("OLVIX_INSTANCE_NAME", "");
        QCOMPARE(SingleInstanceMarker::defaultName(), own);
        qputenv("OLVIX_INSTANCE_NAME", "OlvixOther");
        QCOMPARE(SingleInstanceMarker::defaultName(), QStringLiteral("OlvixOther"));
        QCOMPARE(SingleInstanceMarker().name(), QStringLiteral("OlvixOther"));
        // qgetenv gives a null array for an unset variable, which differs from an empty one, so
        // the environment goes back to exactly what it was.
        if (saved.isNull())
            qunsetenv("OLVIX_INSTANCE_NAME");
        else
            qputenv("OLVIX_INSTANCE_NAME", saved);
    }

    // Each user has a marker of their own: another user's running program never blocks ours.
    void markerIsPerUser() {
        QCOMPARE(SingleInstanceMarker::nameForUser(1000), QStringLiteral("Olvix_Temperature_Record_v1.0-1000"));
        QVERIFY(SingleInstanceMarker::nameForUser(1000) != SingleInstanceMarker::nameForUser(1001));

        const QString base = uniqueName();
        // Both markers belong to the same real user; the suffixes -1001 and -1000 imitate two
        // users, since the name is what keeps them apart.
        SingleInstanceMarker otherUser(base + QStringLiteral("-1001"));
        QVERIFY(otherUser.acquire());
        QVERIFY(!SingleInstanceMarker(base + QStringLiteral("-1000")).isRunning());
    }

    void secondMarkerSeesTheFirst() {
        const QString name = uniqueName();
        // Held by pointer so that the test can destroy it at a chosen moment and see that the
        // destructor gives up the marker.
        auto first = std::make_unique<SingleInstanceMarker>(name);
        SingleInstanceMarker second(name);
        QVERIFY(!first->isRunning());
        QVERIFY(first->acquire());
        QVERIFY(first->isHeld());
        QVERIFY(first->acquire()); // again while held: still ours
        QVERIFY(second.isRunning());
        QVERIFY(!second.acquire());
        QVERIFY(!second.isHeld());

        first->release();
        QVERIFY(!second.isRunning());
        QVERIFY(second.acquire());
        // The roles are swapped now: the first marker, having released, must see the second as the
        // holder.
        QVERIFY(first->isRunning());
        second.release();

        QVERIFY(first->acquire());
        first.reset(); // destruction releases
        QVERIFY(!second.isRunning());
    }

    // Checks pile up as pending connections when nobody accepts them (no event loop turn); the
    // holder's queue is long enough that it still counts as running.
    void manyChecksWithoutEventLoop() {
        const QString name = uniqueName();
        SingleInstanceMarker holder(name);
        QVERIFY(holder.acquire());
        SingleInstanceMarker checker(name);
        for (int i = 0; i < 100; ++i)
            QVERIFY2(checker.isRunning(), qPrintable(QStringLiteral("check %1").arg(i)));
        QCoreApplication::processEvents();
        QVERIFY(checker.isRunning());
    }

    void anotherProcessHoldsTheMarker() {
        const QString name = uniqueName();
        QProcess holder;
        holder.start(python(), {QStringLiteral("-c"), QString::fromLatin1(holderScript()), name});
        QVERIFY(holder.waitForStarted());
        // Waiting for "ready" rules out checking the name before the script has bound it.
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));

        SingleInstanceMarker marker(name);
        QVERIFY(marker.isRunning());
        QVERIFY(!marker.acquire());

        // The kernel drops the name when the holder dies, even without any clean-up on its side.
        holder.kill();
        // The process must be gone before the next check, because its socket stays open until
        // then.
        QVERIFY(holder.waitForFinished(10000));
        QVERIFY(!marker.isRunning());
        QVERIFY(marker.acquire());
    }

    void anotherProcessSeesOurMarker() {
        const QString name = uniqueName();
        // A timeout or a crash gives -1, which matches neither expected code, so a broken checker
        // cannot pass for "running" or "not running". The checker can finish while this process
        // blocks, as connecting to a listening Unix socket succeeds once the connection is queued,
        // before anyone accepts it.
        const auto check = [&name] {
            QProcess checker;
            checker.start(python(), {QStringLiteral("-c"), QString::fromLatin1(checkerScript()), name});
            if (!checker.waitForFinished(10000) || checker.exitStatus() != QProcess::NormalExit)
                return -1;
            return checker.exitCode();
        };
        SingleInstanceMarker marker(name);
        QCOMPARE(check(), 1);
        QVERIFY(marker.acquire());
        QCOMPARE(check(), 0);
        marker.release();
        QCOMPARE(check(), 1);
    }
};

// Starts a QCoreApplication, which processEvents needs, without requiring a display.
QTEST_GUILESS_MAIN(TestSingleInstanceMarker)
#include "TestSingleInstanceMarker.moc"
