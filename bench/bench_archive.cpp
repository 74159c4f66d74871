// Figures for the PostgreSQL archive on a throw-away server (initdb and pg_ctl in a temporary folder,
// a Unix socket).
//
// 1. Downloads pushed per second: distinct downloads pushed one by one through ArchiveClient::push, as
//    a site pushes them, against the floor: psql's \copy of the same rows (text format, the bytes as
//    \x hex) into an empty copy of the table (the same schema, partitions and indexes in a second
//    database). Pushing the same downloads again (all already stored) is timed too. First with fsync
//    off (the program's and the server's work alone), then, into a fresh database, with fsync on as a
//    real server runs: each push is a transaction of its own and waits for its commit to reach this
//    machine's disk, \copy waits once.
// 2. A query by serial for one year and by company for one year over 100 000 archived downloads
//    (made on the server with generate_series), a page of rows through ArchiveClient::query, with the
//    plan the server ran for each (auto_explain of the client's own statements).
//
//   bench_archive [downloads to push] [archived downloads]      (defaults 2000 and 100000)

#include "BenchTables.h"
#include "BenchTiming.h"
#include "PgServer.h"
#include "archive/ArchiveClient.h"
#include "archive/ArchiveRecord.h"
#include "logdata/LogFileFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kQueryRuns = 20;
constexpr int kPage = 25;

bool fail(const QString& what) {
    std::fprintf(stderr, "%s\n", qPrintable(what));
    return false;
}

// Downloads of many loggers over eight years, partial and full logs with transport texts, written as
// .bin files and worked out into records as a site does before it pushes.
bool makeRecords(int count, const QString& folder, const ReferenceTables& refs, std::vector<ArchiveRecord>& records) {
    std::mt19937 rng(24);
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        TestLog log;
        log.serialNumber = 0x00A00000u + rng() % 0x0FFFFFu;
        log.programmingTime = 1546300800u + static_cast<std::uint32_t>(i) * (252460800u / count); // 2019-2026
        log.startOffsetSeconds = 600;
        log.logIntervalSeconds = 300;
        log.samples = i % 4 == 0 ? ImageLayout::kMaxSamples : 200 + static_cast<int>(rng() % 4000);
        log.deliveryDate = log.programmingTime + 3600;
        log.deliveryCompany = QStringLiteral("Delivery company %1").arg(i % 37);
        log.receivingCompany = QStringLiteral("Receiving company %1").arg(i % 53);
        log.transportNumber = QStringLiteral("TRK-%1").arg(i);
        const LoggerImage image = makeTestImage(log);
        // A plain write: the program's own save syncs every file, which times the disk, not the archive.
        const QString path = folder + QStringLiteral("/d%1.bin").arg(i, 5, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(image.data()), kImageSize) != kImageSize)
            return fail(QStringLiteral("%1: cannot write").arg(path));
        file.close();
        ArchiveRecord record;
        QString error;
        if (!archiveRecordFromFile(path, refs, record, &error))
            return fail(error);
        records.push_back(std::move(record));
    }
    return true;
}

QString scalar(PgServer& server, const QString& sql, const QString& database = QStringLiteral("postgres")) {
    QString out;
    if (!server.psql(sql, &out, database)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return QString();
    }
    return out;
}

// Restarts the server with fsync on (PgServer runs it off for the tests' sake).
bool restartWithFsync(PgServer& server) {
    const QStringList args{
        QStringLiteral("-D"),
        server.socketDir() + QStringLiteral("/data"),
        QStringLiteral("-w"),
        QStringLiteral("-m"),
        QStringLiteral("fast"),
        QStringLiteral("-l"),
        server.socketDir() + QStringLiteral("/server.log"),
        QStringLiteral("-o"),
        QStringLiteral("-k %1 -p %2 -c listen_addresses='' -c fsync=on").arg(server.socketDir()).arg(server.port()),
        QStringLiteral("restart")};
    const QString pgCtl = PgServer::binDir() + QStringLiteral("/pg_ctl");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(server.socketDir());
    if (::geteuid() == 0)
        process.start(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                  QStringLiteral("--clear-groups"), pgCtl} +
                          args);
    else
        process.start(pgCtl, args);
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return fail(QStringLiteral("pg_ctl restart failed: ") + QString::fromLocal8Bit(process.readAll()));
    return true;
}

// Section 1: pushes into `database` (its schema made) against \copy of the same rows into an empty copy.
// False when a step fails (with the reason printed).
bool benchPush(PgServer& server, const QString& folder, const std::vector<ArchiveRecord>& records,
               const QString& database) {
    const int count = static_cast<int>(records.size());
    ArchiveClient client(server.connection(database));
    QString error;
    QStringList done;
    if (!client.open(&error) || !client.initSchema(&done, &error))
        return fail(QStringLiteral("schema of %1: %2").arg(database, error));

    QElapsedTimer timer;
    timer.start();
    for (const ArchiveRecord& record : records) {
        if (client.push(record, &error) != ArchiveClient::Push::Stored)
            return fail(QStringLiteral("push of %1 not stored: %2").arg(record.sha256, error));
    }
    const double pushSeconds = timer.nsecsElapsed() / 1e9;

    timer.restart();
    for (const ArchiveRecord& record : records) {
        if (client.push(record, &error) != ArchiveClient::Push::AlreadyStored)
            return fail(QStringLiteral("second push of %1 not refused as stored: %2").arg(record.sha256, error));
    }
    const double againSeconds = timer.nsecsElapsed() / 1e9;
    if (scalar(server, QStringLiteral("SELECT count(*) FROM downloads"), database) != QString::number(count))
        return fail(QStringLiteral("the archive does not hold %1 rows after the pushes").arg(count));

    // The same rows as text (bytea as \x hex), then an empty copy of the table: a second database with
    // the schema and the same year partitions.
    const QString rowsFile = folder + QStringLiteral("/%1.copy").arg(database);
    if (!server.psql(QStringLiteral("\\copy (SELECT * FROM downloads) TO '%1'").arg(rowsFile), nullptr, database))
        return fail(server.error());
    const QString floor = database + QStringLiteral("_floor");
    if (!server.psql(QStringLiteral("CREATE DATABASE ") + floor))
        return fail(server.error());
    ArchiveClient floorClient(server.connection(floor));
    if (!floorClient.open(&error) || !floorClient.initSchema(&done, &error))
        return fail(QStringLiteral("schema of the floor database: ") + error);
    const QString bounds = scalar(server,
                                  QStringLiteral("SELECT string_agg(format('CREATE TABLE IF NOT EXISTS %I "
                                                 "PARTITION OF downloads %s;', c.relname, "
                                                 "pg_get_expr(c.relpartbound, c.oid)), ' ') FROM pg_inherits i "
                                                 "JOIN pg_class c ON c.oid = i.inhrelid WHERE i.inhparent = "
                                                 "'downloads'::regclass"),
                                  database);
    if (!bounds.isEmpty() && !server.psql(bounds, nullptr, floor))
        return fail(server.error());
    if (scalar(server, QStringLiteral("SELECT count(*) FROM downloads"), floor) != QLatin1String("0"))
        return fail(QStringLiteral("the floor's table is not empty"));
    timer.restart();
    if (!server.psql(QStringLiteral("\\copy downloads FROM '%1'").arg(rowsFile), nullptr, floor))
        return fail(server.error());
    const double copySeconds = timer.nsecsElapsed() / 1e9;
    if (scalar(server, QStringLiteral("SELECT count(*) FROM downloads"), floor) != QString::number(count))
        return fail(QStringLiteral("\\copy did not store %1 rows").arg(count));

    // What archive sync and the window's pusher do when several downloads wait: 50 a transaction, into
    // a third, empty database.
    const QString batched = database + QStringLiteral("_batched");
    if (!server.psql(QStringLiteral("CREATE DATABASE ") + batched))
        return fail(server.error());
    ArchiveClient batchClient(server.connection(batched));
    if (!batchClient.open(&error) || !batchClient.initSchema(&done, &error))
        return fail(QStringLiteral("schema of the batched database: ") + error);
    timer.restart();
    for (std::size_t first = 0; first < records.size(); first += 50) {
        std::vector<const ArchiveRecord*> batch;
        for (std::size_t i = first; i < std::min(records.size(), first + 50); ++i)
            batch.push_back(&records[i]);
        std::vector<ArchiveClient::Push> pushed;
        if (!batchClient.pushAll(batch, pushed, &error))
            return fail(QStringLiteral("batched push: ") + error);
    }
    const double batchSeconds = timer.nsecsElapsed() / 1e9;
    if (scalar(server, QStringLiteral("SELECT count(*) FROM downloads"), batched) != QString::number(count))
        return fail(QStringLiteral("the batched pushes did not store %1 rows").arg(count));

    const double pushRate = count / pushSeconds;
    const double copyRate = count / copySeconds;
    const double batchRate = count / batchSeconds;
    std::printf("%-58s %10.0f /s\n", "push, one download a call (one transaction each)", pushRate);
    std::printf("%-58s %10.0f /s\n", "push again, every one already stored", count / againSeconds);
    std::printf("%-58s %10.0f /s\n", "push, 50 downloads a transaction (sync catching up)", batchRate);
    std::printf("%-58s %10.0f /s\n", "psql \\copy of the same rows (floor)", copyRate);
    std::printf("%-58s %10.2f\n", "push one a transaction / \\copy", pushRate / copyRate);
    std::printf("%-58s %10.2f   (target >= 0.50)\n", "push 50 a transaction / \\copy", batchRate / copyRate);
    std::printf("%-58s %10.1f us\n", "  push: time a download", 1e6 / pushRate);
    std::printf("%-58s %10.1f us\n", "  \\copy: time a row", 1e6 / copyRate);
    return true;
}

// Section 2: 100 000 archived downloads made on the server: 2 000 loggers, 40 delivery and 60
// receiving companies, start times spread over 2019-2026, a sixth of them with an alarm; the bytes are
// 16384 bytes of each row's own pattern (compressible, as the listing never reads them).
bool fillArchive(PgServer& server, int count) {
    const QString sql =
        QStringLiteral(
            "INSERT INTO downloads (sha256, bytes, serial, start_time, stop_time, delivery_company, receiving_company, "
            "transport_company, transport_number, delivery_date, lower_limit, upper_limit, readings, minimum, maximum, "
            "mean, mkt, seconds_above, seconds_below, alarm_single, alarm_cumulative, check_result, site, pushed_by, "
            "saved_at) "
            "SELECT encode(sha256(('archived ' || i)::bytea), 'hex'), "
            "decode(repeat(md5(i::text), 1024), 'hex'), "
            "upper(lpad(to_hex(10485760 + (i * 7919) % 2000), 8, '0')), "
            "t, t + interval '30 days', "
            "'Delivery company ' || (i % 40), 'Receiving company ' || (i % 60), "
            "'Carrier ' || (i % 25), 'TRK-' || i, (t + interval '31 days')::date, "
            "2, 8, 8000, 1.5 + (i % 30) / 10.0, 6 + (i % 50) / 10.0, 5, 5.2, "
            "CASE WHEN i % 6 = 0 THEN 3600 ELSE 0 END, 0, i % 6 = 0, i % 12 = 0, "
            "CASE WHEN i % 6 = 0 THEN 'FAIL' ELSE 'PASS' END, 'dock-' || (i % 30), 'clerk', t + interval '31 days' "
            "FROM generate_series(1, %1) AS i, "
            "LATERAL (SELECT timestamptz '2019-01-01 00:00:00+00' + (i::double precision / %1) * interval '2920 days' "
            "AS t) AS s")
            .arg(count);
    QElapsedTimer timer;
    timer.start();
    if (!server.psql(QStringLiteral("SELECT olvix_add_year(y) FROM generate_series(2019, 2026) AS y")) ||
        !server.psql(sql) || !server.psql(QStringLiteral("ANALYZE downloads")))
        return fail(server.error());
    std::printf("%d archived downloads made and analysed in %.1f s\n", count, timer.elapsed() / 1000.0);
    return true;
}

bool benchQueries(PgServer& server, int count) {
    if (!fillArchive(server, count))
        return false;
    const QString serial =
        scalar(server, QStringLiteral("SELECT serial FROM downloads WHERE start_time >= "
                                      "'2024-01-01Z' AND start_time <= '2024-12-31 23:59:59Z' GROUP BY "
                                      "serial ORDER BY count(*) DESC, serial LIMIT 1"));
    if (serial.isEmpty())
        return fail(QStringLiteral("no serial in 2024"));
    ArchiveQuery bySerial;
    bySerial.serial = serial;
    bySerial.from = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    bySerial.to = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59), Qt::UTC);
    bySerial.limit = kPage;
    ArchiveQuery byCompany = bySerial;
    byCompany.serial.clear();
    byCompany.company = QStringLiteral("receiving company 17");

    ArchiveClient client(server.connection());
    QString error;
    if (!client.open(&error))
        return fail(QStringLiteral("open: ") + error);
    struct Case {
        const char* name;
        const ArchiveQuery* query;
        QString expected;
    };
    const Case cases[] = {
        {"query by serial, one year", &bySerial,
         scalar(server, QStringLiteral("SELECT count(*) FROM downloads WHERE serial = '%1' AND start_time >= "
                                       "'2024-01-01Z' AND start_time <= '2024-12-31 23:59:59Z'")
                            .arg(serial))},
        {"query by company, one year", &byCompany,
         scalar(server, QStringLiteral("SELECT count(*) FROM downloads WHERE (delivery_company ILIKE "
                                       "'%receiving company 17%' OR receiving_company ILIKE '%receiving company 17%') "
                                       "AND start_time >= '2024-01-01Z' AND start_time <= '2024-12-31 23:59:59Z'"))},
    };
    for (const Case& c : cases) {
        std::vector<ArchiveRow> rows;
        bool ok = true;
        const double median = medianMicroseconds(kQueryRuns, [&] {
            rows.clear();
            ok = client.query(*c.query, rows, &error) && ok;
        });
        if (!ok)
            return fail(QStringLiteral("%1: %2").arg(QLatin1String(c.name), error));
        const int expected = std::min(c.expected.toInt(), kPage);
        if (static_cast<int>(rows.size()) != expected || expected == 0)
            return fail(
                QStringLiteral("%1: %2 rows, %3 expected").arg(QLatin1String(c.name)).arg(rows.size()).arg(expected));
        std::printf("%-58s %10.2f ms   (target < 50; %d of %s rows)\n", c.name, median / 1000.0, int(rows.size()),
                    qPrintable(c.expected));
        int counted = -1;
        ArchiveQuery whole = *c.query;
        whole.limit = 0;
        const double countMedian = medianMicroseconds(kQueryRuns, [&] { counted = client.count(whole, &error); });
        if (counted != c.expected.toInt())
            return fail(QStringLiteral("%1: count %2, %3 expected: %4")
                            .arg(QLatin1String(c.name))
                            .arg(counted)
                            .arg(c.expected, error));
        std::printf("%-58s %10.2f ms\n", "  count of the same query (the pager's total)", countMedian / 1000.0);
    }

    // The plans of the client's own statements: auto_explain in a new session logs each one.
    const QString log = server.serverLog();
    if (!server.psql(QStringLiteral("ALTER DATABASE postgres SET session_preload_libraries = 'auto_explain'")) ||
        !server.psql(QStringLiteral("ALTER DATABASE postgres SET auto_explain.log_min_duration = 0")) ||
        !server.psql(QStringLiteral("ALTER DATABASE postgres SET auto_explain.log_analyze = on")))
        return fail(server.error());
    ArchiveClient explained(server.connection());
    std::vector<ArchiveRow> rows;
    if (!explained.open(&error) || !explained.query(bySerial, rows, &error) ||
        !explained.query(byCompany, rows, &error))
        return fail(QStringLiteral("explained query: ") + error);
    const QString plans = server.serverLog().mid(log.size());
    static const QRegularExpression prefix(QStringLiteral("^\\S+ \\S+ \\S+ \\[\\d+\\] "));
    std::printf("\nplans the server ran for the two queries (auto_explain):\n");
    for (QString line : plans.split(QLatin1Char('\n')))
        std::printf("%s\n", qPrintable(line.remove(prefix)));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int pushCount = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    const int archived = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 100000;
    if (pushCount <= 0 || archived <= 0) {
        fail(QStringLiteral("usage: bench_archive [downloads to push] [archived downloads]"));
        return 2;
    }
    if (!PgServer::available()) {
        fail(QStringLiteral("no PostgreSQL server in %1").arg(PgServer::binDir()));
        return 1;
    }
    const auto refs = benchTables();
    if (!refs)
        return 1;
    QTemporaryDir folder;
    PgServer server;
    if (!folder.isValid() || !server.start()) {
        fail(QStringLiteral("cannot start the server: ") + server.error());
        return 1;
    }
    std::printf("server %s\n", qPrintable(scalar(server, QStringLiteral("SHOW server_version"))));
    std::vector<ArchiveRecord> records;
    QElapsedTimer timer;
    timer.start();
    if (!makeRecords(pushCount, folder.path(), *refs, records))
        return 1;
    std::printf("%d downloads written and worked out into records in %.1f s\n\nfsync off:\n", pushCount,
                timer.elapsed() / 1000.0);
    if (!benchPush(server, folder.path(), records, QStringLiteral("postgres")))
        return 1;
    std::printf("\nfsync on (commits wait for this machine's disk):\n");
    if (!restartWithFsync(server) || !server.psql(QStringLiteral("CREATE DATABASE durable")) ||
        !benchPush(server, folder.path(), records, QStringLiteral("durable")))
        return 1;
    std::printf("\n");
    return benchQueries(server, archived) ? 0 : 1;
}
