#pragma once

// A throw-away PostgreSQL server for tests: initdb and pg_ctl from Debian's postgresql-15 in a
// temporary folder, listening only on a Unix socket in that folder. initdb refuses root, so when the
// tests run as root the server runs as the user "nobody" (setpriv), which owns the folder.
//
//     PgServer server;
//     QVERIFY2(server.start(), qPrintable(server.error()));
//     client(server.connection());         // "host=<socket folder> port=<port> dbname=postgres user=olvix"
//     server.stop(); server.start();       // the same cluster again

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

class PgServer {
public:
    static QString binDir() { return QStringLiteral("/usr/lib/postgresql/15/bin"); }
    static bool available() { return QFile::exists(binDir() + QStringLiteral("/initdb")); }

    PgServer() : m_port(20000 + static_cast<int>(QRandomGenerator::global()->bounded(20000))) {
        m_dir.setAutoRemove(true);
    }
    ~PgServer() { stop(); }
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Makes the cluster on the first call (superuser "olvix", trust authentication on the socket), then
    // starts the server and waits until it takes connections. False with the reason in error().
    bool start() {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        const QString data = dataDir();
        if (!QFile::exists(data + QStringLiteral("/PG_VERSION"))) {
            if (::geteuid() == 0 && !run(QStringLiteral("chown"), {QStringLiteral("nobody:nogroup"), m_dir.path()}))
                return false;
            if (!run(binDir() + QStringLiteral("/initdb"),
                     {QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("olvix"),
                      QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync"), QStringLiteral("-D"),
                      data}))
                return false;
        }
        // Other ports are tried when one is taken by another test's server.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (run(binDir() + QStringLiteral("/pg_ctl"),
                    {QStringLiteral("-D"), data, QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"),
                     QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-o"),
                     QStringLiteral("-k %1 -p %2 -c listen_addresses='' -c fsync=off").arg(m_dir.path()).arg(m_port),
                     QStringLiteral("start")})) {
                m_running = true;
                return true;
            }
            m_port = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(20000));
        }
        return false;
    }

    // Stops the server at once (fast shutdown: sessions are ended, as when a server goes away).
    bool stop() {
        if (!m_running)
            return true;
        m_running = false;
        return run(binDir() + QStringLiteral("/pg_ctl"),
                   {QStringLiteral("-D"), dataDir(), QStringLiteral("-w"), QStringLiteral("-m"), QStringLiteral("fast"),
                    QStringLiteral("stop")});
    }

    bool running() const { return m_running; }
    int port() const { return m_port; }
    QString socketDir() const { return m_dir.path(); }
    QString connection(const QString& database = QStringLiteral("postgres"),
                       const QString& user = QStringLiteral("olvix")) const {
        return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 connect_timeout=5")
            .arg(m_dir.path())
            .arg(m_port)
            .arg(database, user);
    }
    // Runs SQL through psql as the superuser; the output (tuples only, unaligned) in `output`.
    bool psql(const QString& sql, QString* output = nullptr, const QString& database = QStringLiteral("postgres")) {
        QString out;
        const bool ok = run(QStringLiteral("/usr/bin/psql"),
                            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
                             connection(database), QStringLiteral("-c"), sql},
                            &out, false);
        if (output)
            *output = out.trimmed();
        return ok;
    }
    QString error() const { return m_error; }
    QString serverLog() const {
        QFile log(m_dir.filePath(QStringLiteral("server.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private:
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }

    bool fail(const QString& why) {
        m_error = why;
        return false;
    }

    // Runs a program (as "nobody" when root and `asServerUser`); false with its output in error().
    bool run(const QString& program, const QStringList& args, QString* output = nullptr, bool asServerUser = true) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(m_dir.path());
        if (asServerUser && ::geteuid() == 0 && program != QLatin1String("chown")) {
            process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=nobody"),
                                                                 QStringLiteral("--regid=nogroup"),
                                                                 QStringLiteral("--clear-groups"), program} +
                                                         args);
        } else {
            process.start(program, args);
        }
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
            return fail(QStringLiteral("%1 did not finish").arg(program));
        }
        const QString out = QString::fromLocal8Bit(process.readAll());
        if (output)
            *output = out;
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return fail(QStringLiteral("%1 %2 failed: %3").arg(program, args.join(QLatin1Char(' ')), out));
        return true;
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/olvix-pg-XXXXXX")};
    int m_port;
    bool m_running = false;
    QString m_error;
};
