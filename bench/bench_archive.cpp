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
// 2. Searches at a fleet's scale: an archive of 1 000 000 downloads over ten years made on the server
//    (generate_series in two psql sessions) at the previous schema version, brought to the newest by
//    archive init (timed: the text indexes are built then), vacuumed and analysed; then searches by
//    company and by transport text, a page of 100 newest first as `archive query` asks, over the last
//    12 months (its default range) and over every year, through ArchiveClient::query, against the floor:
//    psql's \timing of the same statement with the same values (prepared, executed, its rows thrown
//    away). Every figure is a median.
// 3. A batch's downloads at that scale: every fleet download's product list names one of count / 5
//    batches; the archive is made at schema version 2, archive init brings it to version 3 (the text
//    indexes, timed) and then to 4 (timed: the batch numbers of every row decoded here from its product
//    block and filed, a chunk a transaction). Then the keys of one batch through ArchiveClient::batchKeys,
//    over every year and over 12 months, against psql's time for the same statement, and the keys with
//    every download fetched and checked as journey --archive does.
//
//   bench_archive [downloads to push, 0: none] [archived downloads] [years]   (2000, 1000000, 10)

#include "BenchTables.h"
#include "BenchTiming.h"
#include "PgServer.h"
#include "archive/ArchiveClient.h"
#include "archive/ArchiveRecord.h"
#include "logdata/ProductList.h"
#include "logdata/LogFileFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kQueryRuns = 20;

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

// Section 2: a fleet's archive, made on the server: `count` downloads over `years` years up to now, in
// the columns a search reads as a fleet fills them: 20 000 loggers; 12 000 shipper names from word
// lists ("Nordfrost GmbH", "Wesercold SARL"), a few shipping most; 12 000 receivers ("Klinikum Köln
// 3"); 320 carriers; transport numbers as number plates, consignment numbers and air waybills; 8 % with
// an alarm. The bytes are 16384 bytes of one pattern with the row's number in front (their key is
// their SHA-256, worked out in the same statement); the insert check is set aside while the rows are
// made and the bytes are compressed with lz4, which makes the fill quick and changes nothing a search
// reads. Two psql processes make half each.
const char kFleetRows[] = R"SQL(
INSERT INTO downloads (sha256, bytes, serial, start_time, stop_time, delivery_company, receiving_company,
    transport_company, transport_number, delivery_date, lower_limit, upper_limit, readings, minimum, maximum,
    mean, mkt, seconds_above, seconds_below, alarm_single, alarm_cumulative, check_result, site, pushed_by, saved_at)
SELECT encode(sha256(b), 'hex'), b, serial, t, t + (readings * interval '5 minutes'),
    dc, rc, tc, tn, (t + interval '2 days')::date, 2, 8, readings,
    CASE WHEN alarm THEN 0.5 ELSE 2.5 END, CASE WHEN alarm THEN 11.2 ELSE 7.1 END, 5, 5.3,
    CASE WHEN alarm THEN 5400 ELSE 0 END, 0, alarm, alarm AND r5 < 0.04, CASE WHEN alarm THEN 'FAIL' ELSE 'PASS' END,
    'dock_' || (i % 40), 'dock_' || (i % 40), t + (readings * interval '5 minutes') + interval '1 hour'
FROM (
    SELECT i, overlay(base PLACING int8send(i) FROM 1) AS b,
        upper(lpad(to_hex(10485760 + (r1 * 20000)::int), 8, '0')) AS serial,
        to_timestamp(%4 - (315576000 * (%3 - i)::bigint) / %3) AS t,
        (200 + r2 * 8000)::int AS readings,
        r5 < 0.08 AS alarm, r5,
        -- shippers: 12 000 names, a few of them ship most
        (p1[1 + d % 40] || p2[1 + (d / 40) % 20] || p3[1 + (d / 800) % 15]) AS dc,
        (k1[1 + e % 10] || ' ' || c[1 + (e / 10) % 60] || CASE WHEN e / 600 > 0 THEN ' ' || (e / 600 + 1) ELSE '' END) AS rc,
        (p1[1 + f % 40] || ' ' || k2[1 + (f / 40) % 8]) AS tc,
        CASE WHEN r6 < 0.4 THEN cc[1 + (r7 * 30)::int % 30] || '-' || chr(65 + (r8 * 26)::int % 26) || chr(65 + (r9 * 26)::int % 26) || ' ' || (1000 + (r10 * 8999)::int)
             WHEN r6 < 0.8 THEN 'TRK' || lpad(((r7 * 1e9)::bigint + i)::text, 10, '0')
             ELSE 'AWB ' || (100 + (r8 * 899)::int) || '-' || lpad((r9 * 1e8)::bigint::text, 8, '0') END AS tn
    FROM (
        SELECT i, decode(repeat('5a17c3e9', 4096), 'hex') AS base,
            r[1] AS r1, r[2] AS r2, r[5] AS r5, r[6] AS r6, r[7] AS r7, r[8] AS r8, r[9] AS r9, r[10] AS r10,
            (12000 * r[3] ^ 3)::int AS d, (12000 * r[4] ^ 2)::int AS e, (320 * r[11] ^ 3)::int AS f
        FROM generate_series(%1, %2) AS i,
        LATERAL (SELECT array_agg((hashint8(i * 16 + k)::bigint & 2147483647) / 2147483648.0 ORDER BY k) AS r
                 FROM generate_series(1, 11) AS k) AS rnd
    ) AS s,
    (SELECT '{Nord,Süd,West,Ost,Alpen,Rhein,Elbe,Baltic,Atlantic,Nordic,Polar,Arktis,Meridian,Atlas,Delta,Vita,Medi,Pharma,Bio,Agri,Fresh,Frigo,Kühl,Cryo,Iceberg,Glacier,Sierra,Danube,Adria,Hansa,Lyon,Ebro,Tatra,Karpat,Vistula,Oder,Main,Mosel,Saale,Weser}'::text[] AS p1,
            '{frost,cold,trans,log,cargo,pharm,med,fresh,foods,dairy,fish,fruit,vaccine,lab,care,chem,bake,meat,flora,serum}'::text[] AS p2,
            '{" GmbH"," AG"," Logistik GmbH"," SARL"," B.V."," Ltd"," AB"," S.p.A."," Sp. z o.o."," GmbH & Co. KG"," s.r.o."," Oy"," A/S"," Inc."," S.A."}'::text[] AS p3,
            '{Apotheke,Klinikum,Pharmacy,Hospital,Depot,Lager,Markt,Zentrallager,Filiale,Praxis}'::text[] AS k1,
            '{Spedition,Transporte,Freight,Express,Kurier,Logistics,Trucking,Haulage}'::text[] AS k2,
            '{Hamburg,Berlin,München,Köln,Frankfurt,Stuttgart,Düsseldorf,Leipzig,Dortmund,Essen,Bremen,Dresden,Hannover,Nürnberg,Duisburg,Bochum,Wuppertal,Bielefeld,Bonn,Münster,Wien,Graz,Linz,Salzburg,Zürich,Basel,Bern,Genf,Lyon,Lille,Paris,Nantes,Lille-Sud,Strasbourg,Milano,Torino,Verona,Bologna,Praha,Brno,Wrocław,Poznań,Kraków,Gdańsk,Warszawa,Łódź,Rotterdam,Utrecht,Antwerpen,Gent,Brussel,Luxembourg,Aarhus,Odense,Malmö,Göteborg,Oslo,Turku,Tampere,Vilnius}'::text[] AS c,
            '{HH,B,M,K,F,S,D,L,DO,E,HB,DD,H,N,DU,BO,W,BI,BN,MS,WI,GR,LI,SA,ZH,BS,BE,GE,LY,PA}'::text[] AS cc) AS w
) AS g;
)SQL";

// The bytes of a fleet row: the pattern with the row's number in front and a product list naming batch
// "LOT-nnnnnnn", nnnnnnn = row number modulo `batches` (UTF-16 digits put in by the server).
QString fleetBytesSql(int batches) {
    ProductInfo product;
    product.productId = 1;
    product.unit = QStringLiteral("kg");
    product.quantity = 10;
    product.batchNumber = QStringLiteral("LOT-0000000");
    product.batchNumberLength = static_cast<std::uint8_t>(2 * product.batchNumber.size());
    ProductList list;
    list.entries().push_back(product);
    list.EncodeProductList();
    const QByteArray block = list.productBuffer().left(ImageLayout::kProductBlockSize);
    const QByteArray digits = QByteArray("0\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0", 14);
    const int at = static_cast<int>(block.indexOf(digits));
    return QStringLiteral("overlay(overlay(overlay(base PLACING int8send(i) FROM 1) PLACING decode('%1', 'hex') FROM "
                          "%2) PLACING decode(regexp_replace(encode(convert_to(lpad((i %% %3)::text, 7, '0'), "
                          "'UTF8'), 'hex'), '(..)', '\\100', 'g'), 'hex') FROM %4)")
        .arg(QString::fromLatin1(block.toHex()))
        .arg(ImageLayout::kProductBlock + 1)
        .arg(batches)
        .arg(ImageLayout::kProductBlock + 1 + at)
        .replace(QStringLiteral("%%"), QStringLiteral("%"));
}

// The archive at the previous schema version, filled; then archive init brings it to the newest one,
// as at a site that updates Olvix; then VACUUM ANALYZE, as autovacuum would have done by the time a
// clerk searches. Each step timed.
bool fillFleet(PgServer& server, const QString& database, int count, int years, qint64 end) {
    ArchiveClient client(server.connection(database));
    QString error;
    QStringList done;
    if (!client.initSchemaTo(2, &done, &error))
        return fail(QStringLiteral("schema of %1: %2").arg(database, error));
    const int firstYear = QDateTime::fromSecsSinceEpoch(end - 31557600LL * years, Qt::UTC).date().year();
    const int lastYear = QDateTime::fromSecsSinceEpoch(end, Qt::UTC).date().year();
    if (!server.psql(
            QStringLiteral("SELECT olvix_add_year(y) FROM generate_series(%1, %2) AS y").arg(firstYear).arg(lastYear),
            nullptr, database) ||
        !server.psql(QStringLiteral("ALTER TABLE downloads DISABLE TRIGGER downloads_check_insert"), nullptr, database))
        return fail(server.error());
    QElapsedTimer timer;
    timer.start();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGOPTIONS"), QStringLiteral("-c default_toast_compression=lz4"));
    std::vector<std::unique_ptr<QProcess>> workers;
    const qint64 tenYears = 315576000LL * years / 10;
    for (int half = 0; half < 2; ++half) {
        const int first = half == 0 ? 1 : count / 2 + 1;
        const int last = half == 0 ? count / 2 : count;
        QString sql = QString::fromUtf8(kFleetRows).arg(first).arg(last).arg(count).arg(end);
        sql.replace(QStringLiteral("315576000"), QString::number(tenYears));
        sql.replace(QStringLiteral("overlay(base PLACING int8send(i) FROM 1)"), fleetBytesSql(std::max(1, count / 5)));
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral("/usr/bin/psql"),
                       {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                        QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), server.connection(database),
                        QStringLiteral("-c"), sql});
        workers.push_back(std::move(process));
    }
    for (auto& process : workers) {
        if (!process->waitForFinished(1800000) || process->exitStatus() != QProcess::NormalExit ||
            process->exitCode() != 0)
            return fail(QStringLiteral("filling the archive failed: ") + QString::fromLocal8Bit(process->readAll()));
    }
    const double fillSeconds = timer.elapsed() / 1000.0;
    if (!server.psql(QStringLiteral("ALTER TABLE downloads ENABLE TRIGGER downloads_check_insert"), nullptr, database))
        return fail(server.error());
    if (scalar(server, QStringLiteral("SELECT count(*) FROM downloads"), database) != QString::number(count))
        return fail(QStringLiteral("the archive does not hold %1 downloads").arg(count));
    std::printf("%-58s %10.1f s\n",
                qPrintable(QStringLiteral("%1 downloads over %2 years made (schema version %3)")
                               .arg(count)
                               .arg(years)
                               .arg(2)),
                fillSeconds);
    timer.restart();
    if (!client.initSchemaTo(3, &done, &error))
        return fail(QStringLiteral("archive init: ") + error);
    std::printf("%-58s %10.1f s   (%s)\n", "archive init to version 3 (the text indexes built)",
                timer.elapsed() / 1000.0, qPrintable(done.join(QStringLiteral("; "))));
    timer.restart();
    if (!client.initSchema(&done, &error))
        return fail(QStringLiteral("archive init: ") + error);
    std::printf("%-58s %10.1f s   (%s)\n", "archive init to version 4 (every row's batches filed)",
                timer.elapsed() / 1000.0, qPrintable(done.join(QStringLiteral("; "))));
    timer.restart();
    if (!server.psql(QStringLiteral("VACUUM ANALYZE downloads"), nullptr, database))
        return fail(server.error());
    std::printf("%-58s %10.1f s\n", "VACUUM ANALYZE", timer.elapsed() / 1000.0);
    std::printf("%-58s %10s\n", "size of the table with its indexes",
                qPrintable(scalar(server,
                                  QStringLiteral("SELECT pg_size_pretty(sum(pg_total_relation_size(inhrelid))) FROM "
                                                 "pg_inherits WHERE inhparent = 'downloads'::regclass"),
                                  database)));
    return true;
}

// The median of psql's \timing of the statement, prepared as the client sends it and executed with the
// same values, over `runs` runs in one session (its rows go to /dev/null); -1 on failure. psql is a
// libpq client too: the server's work and the transfer, without this program's.
double psqlFloorMs(PgServer& server, const QString& database, const QString& sql, const QStringList& values,
                   int runs) {
    QString script = QStringLiteral("SET plan_cache_mode = force_custom_plan;\nPREPARE q AS %1;\n\\o /dev/null\n"
                                    "\\timing on\n")
                         .arg(sql);
    for (int i = 0; i <= runs; ++i)
        script += QStringLiteral("EXECUTE q(%1);\n").arg(values.join(QLatin1Char(',')));
    QTemporaryFile file;
    if (!file.open() || file.write(script.toUtf8()) < 0 || !file.flush())
        return -1;
    QProcess psql;
    psql.start(QStringLiteral("/usr/bin/psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-d"), server.connection(database), QStringLiteral("-f"), file.fileName()});
    if (!psql.waitForFinished(600000) || psql.exitCode() != 0) {
        fail(QStringLiteral("psql: ") + QString::fromLocal8Bit(psql.readAllStandardError()));
        return -1;
    }
    static const QRegularExpression timing(QStringLiteral("Time: ([0-9.]+) ms"));
    const QString out = QString::fromLocal8Bit(psql.readAllStandardOutput());
    std::vector<double> times;
    for (auto m = timing.globalMatch(out); m.hasNext();)
        times.push_back(m.next().captured(1).toDouble());
    if (times.size() != static_cast<std::size_t>(runs + 1))
        return -1;
    times.erase(times.begin()); // the first run warms up
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Company and transport searches, a page of 100 newest first as `archive query` asks, over the default
// range and over every year, through ArchiveClient::query, against psql's time for the same statement.
bool benchFleetQueries(PgServer& server, const QString& database, int years) {
    const QString consignment =
        scalar(server,
               QStringLiteral("SELECT transport_number FROM downloads WHERE transport_number LIKE 'TRK%' AND "
                              "start_time < now() - interval '5 years' ORDER BY start_time LIMIT 1"),
               database);
    // `narrowed`: the trigram index narrows the rows to read. It cannot for a text without three letters
    // or digits together, nor where only its common part is indexed (punctuation is not: "_ GmbH" is
    // looked up as "gmbh" and every such row read); those are read row by row over the range.
    struct Case {
        const char* what;
        bool company;
        QString text;
        bool narrowed;
    };
    const Case cases[] = {
        {"company, a common word", true, QStringLiteral("frost"), true},
        {"company, a shipper's whole name", true, QStringLiteral("Wesercold SARL"), true},
        {"company, a receiver's whole name", true, QStringLiteral("Hospital Lille-Sud 7"), true},
        {"company, two words that never meet", true, QStringLiteral("pharma lab"), true},
        {"company, \"_ GmbH\" (no row: _ is plain) *", true, QStringLiteral("_ GmbH"), false},
        {"company, two letters *", true, QStringLiteral("qx"), false},
        {"transport, a carrier", false, QStringLiteral("Nord Kurier"), true},
        {"transport, part of a number plate", false, QStringLiteral("KL 48"), true},
        {"transport, an air waybill's prefix", false, QStringLiteral("AWB 999-9"), true},
        {"transport, four zeros", false, QStringLiteral("0000"), true},
        {"transport, a whole consignment number", false, consignment.toLower(), true},
    };
    ArchiveClient client(server.connection(database));
    QString error;
    if (!client.open(&error))
        return fail(QStringLiteral("open: ") + error);
    const QDateTime now = QDateTime::currentDateTime();
    std::printf("\n%-44s %-7s %7s %12s %12s %8s\n", "search (a page of 100, newest first)", "range", "rows",
                "client ms", "psql ms", "client/psql");
    double worst = 0, worstUnnarrowed = 0;
    for (const bool everything : {false, true}) {
        for (const Case& c : cases) {
            ArchiveQuery query;
            (c.company ? query.company : query.transport) = c.text;
            query.limit = 100;
            query.from = everything ? now.addYears(-years - 1) : archiveDefaultFrom(now);
            std::vector<ArchiveRow> rows;
            bool more = false, ok = true;
            const double median =
                medianMicroseconds(kQueryRuns, [&] { ok = client.query(query, rows, &error, &more) && ok; });
            if (!ok)
                return fail(QStringLiteral("%1: %2").arg(QLatin1String(c.what), error));
            // Each row returned holds the text: the search is the real one.
            for (const ArchiveRow& row : rows) {
                const ArchiveRecord& r = row.record;
                const bool holds = c.company ? (r.deliveryCompany.contains(c.text, Qt::CaseInsensitive) ||
                                                r.receivingCompany.contains(c.text, Qt::CaseInsensitive))
                                             : (r.transportCompany.contains(c.text, Qt::CaseInsensitive) ||
                                                r.transportNumber.contains(c.text, Qt::CaseInsensitive));
                if (!holds)
                    return fail(QStringLiteral("%1: a row without the text: %2").arg(QLatin1String(c.what), r.sha256));
            }
            QStringList values;
            const QString sql = ArchiveClient::querySql(query, &values);
            const double floor = psqlFloorMs(server, database, sql, values, kQueryRuns);
            if (floor < 0)
                return fail(QStringLiteral("%1: psql's figure cannot be read").arg(QLatin1String(c.what)));
            (c.narrowed ? worst : worstUnnarrowed) = std::max(c.narrowed ? worst : worstUnnarrowed, median / 1000.0);
            std::printf("%-44s %-7s %6d%s %12.2f %12.2f %8.2f\n", c.what, everything ? "all" : "12 mon",
                        int(rows.size()), more ? "+" : " ", median / 1000.0, floor, median / 1000.0 / floor);
        }
    }
    std::printf("%-58s %10.2f ms   (target < 50)\n", "slowest search the index narrows, client", worst);
    std::printf("%-58s %10.2f ms\n", "* slowest search it cannot narrow (rows read one by one)", worstUnnarrowed);
    return true;
}

// The keys of one batch, over every year and over 12 months, through the client against psql; then the
// keys with each download fetched, checked against its key and its product list decoded, as journey
// --archive does.
bool benchBatch(PgServer& server, const QString& database, int count) {
    ArchiveClient client(server.connection(database));
    QString error;
    if (!client.open(&error))
        return fail(QStringLiteral("open: ") + error);
    const int batches = std::max(1, count / 5);
    const QString batch = QStringLiteral("LOT-%1").arg(batches / 3, 7, 10, QLatin1Char('0'));
    const QDateTime now = QDateTime::currentDateTime();
    std::printf("\n%-44s %-7s %7s %12s %12s %8s\n", ("batch (one of " + QByteArray::number(batches) + ")").constData(),
                "range", "rows", "client ms", "psql ms", "client/psql");
    double worst = 0;
    for (const bool everything : {true, false}) {
        const QDateTime from = everything ? QDateTime() : archiveDefaultFrom(now);
        const QDateTime to = everything ? QDateTime() : now;
        QStringList keys;
        bool ok = true;
        const double median =
            medianMicroseconds(kQueryRuns, [&] { ok = client.batchKeys(batch, from, to, keys, &error) && ok; });
        if (!ok)
            return fail(QStringLiteral("batch keys: ") + error);
        if (everything && keys.size() != count / batches)
            return fail(QStringLiteral("batch %1: %2 downloads found, %3 expected").arg(batch).arg(keys.size()).arg(count / batches));
        QStringList values;
        const QString sql = ArchiveClient::batchKeysSql(batch, from, to, &values);
        const double floor = psqlFloorMs(server, database, sql, values, kQueryRuns);
        if (floor < 0)
            return fail(QStringLiteral("batch keys: psql's figure cannot be read"));
        worst = std::max(worst, median / 1000.0);
        std::printf("%-44s %-7s %7d %12.2f %12.2f %8.2f\n", qPrintable(batch), everything ? "all" : "12 mon",
                    int(keys.size()), median / 1000.0, floor, median / 1000.0 / floor);
    }
    std::printf("%-58s %10.2f ms   (target < 50)\n", "one batch's keys over the archive, client", worst);
    // The keys and every download fetched: each checked against its key and its list naming the batch.
    auto image = std::make_unique<LoggerImage>();
    ProductList products;
    bool ok = true;
    const double whole = medianMicroseconds(kQueryRuns, [&] {
        QStringList keys;
        ok = client.batchKeys(batch, {}, {}, keys, &error) && ok;
        for (const QString& key : keys) {
            QByteArray bytes;
            ok = client.fetch(key, bytes, &error) == ArchiveClient::Fetch::Fetched && ok;
            if (bytes.size() != kImageSize)
                continue;
            std::memcpy(image->data(), bytes.constData(), kImageSize);
            products.DecodeProductList(*image);
            ok = archiveBatchKeys(products).contains(archiveBatchKey(batch)) && ok;
        }
    });
    if (!ok)
        return fail(QStringLiteral("a download of batch %1 does not check out: %2").arg(batch, error));
    std::printf("%-58s %10.2f ms\n", "its keys and every download fetched and checked, client", whole / 1000.0);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int pushCount = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    const int archived = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1000000;
    const int years = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 10;
    if (pushCount < 0 || archived <= 1 || years < 1 || years > 50) {
        fail(QStringLiteral("usage: bench_archive [downloads to push, 0: none] [archived downloads] [years]"));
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
    if (pushCount > 0) {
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
    }
    std::printf("\na fleet's archive:\n");
    const QString fleet = QStringLiteral("fleet");
    if (!server.psql(QStringLiteral("CREATE DATABASE ") + fleet) ||
        !fillFleet(server, fleet, archived, years, QDateTime::currentSecsSinceEpoch()))
        return 1;
    return benchFleetQueries(server, fleet, years) && benchBatch(server, fleet, archived) ? 0 : 1;
}
