#include "platform/SingleInstanceMarker.h"

#include <QProcess>
#include <QtTest>

#include <memory>
#include <unistd.h>

// Every test uses a name of its own (with the process id), so parallel runs never meet.
class TestSingleInstanceMarker : public QObject {
    Q_OBJECT

private:
    int m_counter = 0;

    QString uniqueName() {
        return QStringLiteral("OlvixTest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++m_counter);
    }

    // Another program holding the name, or checking it, written without any of this code.
    static QString python() { return QStringLiteral("/usr/bin/python3"); }

    static const char* holderScript() {
        return "import socket, sys\n"
               "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
               "s.bind('\\0' + sys.argv[1])\n"
               "s.listen(1)\n"
               "print('ready', flush=True)\n"
               "sys.stdin.read()\n";
    }

    static const char* checkerScript() {
        return "import socket, sys\n"
               "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
               "try:\n"
               "    s.connect('\\0' + sys.argv[1])\n"
               "except OSError:\n"
               "    sys.exit(1)\n"
               "sys.exit(0)\n";
    }

private slots:
    void nameComesFromEnvironment() {
        const QByteArray saved = qgetenv("OLVIX_INSTANCE_NAME");
        qunsetenv("OLVIX_INSTANCE_NAME");
        const QString own = QStringLiteral("Olvix_Temperature_Record_v1.0-%1").arg(::getuid());
        QCOMPARE(SingleInstanceMarker::defaultName(), own);
        qputenv("OLVIX_INSTANCE_NAME", "");
        QCOMPARE(SingleInstanceMarker::defaultName(), own);
        qputenv("OLVIX_INSTANCE_NAME", "OlvixOther");
        QCOMPARE(SingleInstanceMarker::defaultName(), QStringLiteral("OlvixOther"));
        QCOMPARE(SingleInstanceMarker().name(), QStringLiteral("OlvixOther"));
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
        SingleInstanceMarker otherUser(base + QStringLiteral("-1001"));
        QVERIFY(otherUser.acquire());
        QVERIFY(!SingleInstanceMarker(base + QStringLiteral("-1000")).isRunning());
    }

    // A process of another user that binds our very name is not our program.
    void holderOfAnotherUserDoesNotCount() {
        if (::geteuid() != 0)
            QSKIP("needs root to start a holder as another user");
        const QString name = uniqueName();
        QProcess holder;
        holder.start(QStringLiteral("/usr/bin/setpriv"),
                     {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                      QStringLiteral("--clear-groups"), python(), QStringLiteral("-c"),
                      QString::fromLatin1(holderScript()), name});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));

        SingleInstanceMarker marker(name);
        QVERIFY(!marker.isRunning());
        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
    }

    void secondMarkerSeesTheFirst() {
        const QString name = uniqueName();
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
        QVERIFY(first->isRunning());
        second.release();

        QVERIFY(first->acquire());
        first.reset(); // destruction releases
        QVERIFY(!second.isRunning());
    }

    // Checks pile up as pending connections when nobody accepts them (no event loop turn); the
    // holder still counts as running once the queue is full.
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
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));

        SingleInstanceMarker marker(name);
        QVERIFY(marker.isRunning());
        QVERIFY(!marker.acquire());

        // The kernel drops the name when the holder dies, even without any clean-up on its side.
        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
        QVERIFY(!marker.isRunning());
        QVERIFY(marker.acquire());
    }

    void anotherProcessSeesOurMarker() {
        const QString name = uniqueName();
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

QTEST_GUILESS_MAIN(TestSingleInstanceMarker)
#include "TestSingleInstanceMarker.moc"
