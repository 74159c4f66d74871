/*
 * Tests the archive of downloads against a real PostgreSQL server: making and migrating its
 * schema, pushing, searching and paging, what a site's login may do, and the olvix-cli commands
 * built on it. initTestCase starts the server and makes one simulated trip; helpers derive
 * distinct downloads from its bytes, and archiveRecordFromBytes turns them into records to push.
 * Some checks go through ArchiveClient, some through olvix-cli in a process of its own, and some
 * through plain SQL, which shows what the server enforces by itself. Tests share the server and
 * the trip but keep their rows apart in separate databases.
 */
#include "archive/ArchiveClient.h"
#include "archive/ArchiveOutbox.h"
#include "archive/ArchivePusher.h"
#include "audit/AuditTrail.h"
#include "logdata/ProductList.h"
#include "logdata/DownloadFingerprint.h"
#include "logdata/LoggerImage.h"

#include "PgServer.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

namespace {

QByteArray bytesOf(const LoggerImage& image) {
    // This constructor copies the bytes, so the result stays valid after the image, often a local
    // variable, is gone.
    return QByteArray(reinterpret_cast<const char*>(image.data()), kImageSize);
}

// A download of the simulator's trip with its own serial, programming time and transport texts.
QByteArray variantAt(const QByteArray& base, int index, std::uint32_t programmingTime, const QString& company,
                     const QString& transport) {
    // Only the parameters and the transport texts are decoded, changed and encoded back; the
    // readings of the base trip stay. The base must hold at least kImageSize bytes, which
    // initTestCase checks for m_trip.
    LoggerImage image;
    std::memcpy(image.data(), base.constData(), kImageSize);
    LoggerParameters p = decodeLoggerParameters(image);
    // Index 3 gives serial 00A60003, the one that the "serial" row of queryFilters asks for. The
    // serial also makes the bytes, and so the key, differ between downloads of the same second.
    p.serialNumber = 0x00A60000u + static_cast<std::uint32_t>(index);
    p.programmingTime = programmingTime;
    encodeLoggerParameters(p, image);
    TransportInfo t = decodeTransportInfo(image);
    t.deliveryCompany = company;
    // The receiving company repeats every three downloads: among indexes 0 to 7, "Dock 2" belongs
    // to 2 and 5.
    t.receivingCompany = QStringLiteral("Dock %1").arg(index % 3);
    t.transportCompany = transport;
    t.transportNumber = QStringLiteral("T-%1").arg(index);
    encodeTransportInfo(t, image);
    return bytesOf(image);
}

// The same, ten days apart by index: a thousand downloads span three years, so three partitions.
QByteArray variantOf(const QByteArray& base, int index, const QString& company, const QString& transport) {
    // Index 1 starts 864000 seconds, ten days, after index 0. Index 999 gives 1700000000 +
    // 863136000 = 2563136000, which fits the unsigned 32-bit time but would overflow a signed one.
    return variantAt(base, index, 1700000000u + static_cast<std::uint32_t>(index) * 864000u, company, transport);
}

// The same bytes with every product's batch number replaced; no products when `batch` is empty.
QByteArray withBatch(const QByteArray& bytes, const QString& batch) {
    // Decodes the product list, edits its entries, encodes it and copies it into the image. Only
    // that last call is given the image to write to, so leaving it out would return the old batch
    // numbers.
    LoggerImage image;
    std::memcpy(image.data(), bytes.constData(), kImageSize);
    ProductList list;
    list.DecodeProductList(image);
    if (batch.isEmpty())
        list.entries().clear();
    for (ProductInfo& product : list.entries()) {
        product.batchNumber = batch;
        // The length counts two bytes for each character: "B2311-07" has 8 characters and gives
        // 16. It is kept in one byte, so a batch number here may have at most 127 characters.
        product.batchNumberLength = static_cast<std::uint8_t>(2 * batch.size());
    }
    list.EncodeProductList();
    list.copyToProductBlock(image);
    return bytesOf(image);
}

// True only when every byte was accepted. The file is closed on return, so a program started
// afterwards reads it whole.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An exit code of -1 stands for a process that did not start, crashed or ran out of time, which
// keeps it apart from the codes olvix-cli returns itself.
struct Run {
    int exitCode = -1;
    QString out, err;
};

} // namespace

// Qt Test runs the slots in the order declared here, with initTestCase first. A slot that stops
// the server must start it again, because the ones after it use the same server.
class TestArchiveClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void initTwiceAndAtOnce();
    void pushTwiceStoresOnce();
    void getReturnsExactBytes();
    void queryFilters_data();
    void queryFilters();
    void siteRoleCannotChangeHistory();
    void siteCannotLieToTheServer();
    void keyTakenByOtherBytesIsLoud();
    void archiveWitnessesTheTrail();
    void serverStoppedDuringSync();
    void fourProcessesStoreEachOnce();
    void queryAgreesWithAnalyze();
    void pagingListsEachRowOnce_data();
    void pagingListsEachRowOnce();
    void cliPagesAndStatesItsRange();
    void migrationKeepsRows_data();
    void migrationKeepsRows();
    void migrationFilesBatches();
    void journeyFromTheArchive_data();
    void journeyFromTheArchive();

private:
    // Stores downloads of the trip at these programming times (company "Acme", or "Other" for every
    // third), in a new database; the records in `records`, the connection returned.
    QString archiveOf(const std::vector<std::uint32_t>& times, std::vector<ArchiveRecord>& records);
    QString newDatabase();
    QString configFor(const QString& connection);
    // The process belongs to the caller until it is passed to finish, which collects its output
    // and has it deleted. Splitting start and finish lets several run at the same time.
    QProcess* startCli(const QStringList& args, const QString& root);
    static Run finish(QProcess* process);
    Run cli(const QStringList& args, const QString& root);
    // Takes a whole connection string, as the definition names it, not a bare database name. A
    // negative result means the count failed, and the reason is printed as a warning.
    int rowCount(const QString& database);
    void fillData(const QString& root, int count);

    // A record of variantOf(index) whose product list names `batch` instead (none when empty).
    ArchiveRecord recordNaming(int index, const QString& batch);

    PgServer m_server;
    QTemporaryDir m_dir;
    // Filled by journeyFromTheArchive_data and read by its test, as are the sources and the key
    // below.
    QString m_journeyRoot, m_journeyConfig;
    QStringList m_journeySources; // of the batch of the trip: Data files by name, archive legs as archive:<key>
    QString m_liar;               // the key of the row filed under that batch whose bytes name another
    QByteArray m_trip;
    std::unique_ptr<ReferenceTables> m_refs;
    // Number of the newest database. Tests rebuild its name, such as archive3, from this to
    // address it through psql, so they must do that before they ask for another one.
    int m_databases = 0;
};

void TestArchiveClient::initTestCase() {
    // A skip in initTestCase skips all the tests of the class, so a machine without the server
    // reports them as skipped and not as failed.
    if (!PgServer::available())
        QSKIP("PostgreSQL 15 is not installed (scripts/install-deps.sh)");
    QVERIFY2(m_server.start(), qPrintable(m_server.error()));
    m_refs = TestSupport::shippedTables();
    const QString trip = m_dir.filePath(QStringLiteral("trip.bin"));
    // The trip is made by olvix-cli itself, so a program that is missing or does not run shows
    // here, before a test depends on it.
    const Run sample =
        cli({QStringLiteral("sample"), trip, QStringLiteral("--seed"), QStringLiteral("7")}, m_dir.path());
    QVERIFY2(sample.exitCode == 0, qPrintable(sample.err));
    QFile file(trip);
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_trip = file.readAll();
    // The helpers copy kImageSize bytes out of this array without asking its size, so a short file
    // must stop the run here.
    QCOMPARE(m_trip.size(), kImageSize);
}

// Each test works in a database of its own, initialised by the caller when it needs that.
QString TestArchiveClient::newDatabase() {
    // Counted up before use, so the first database is archive1 and m_databases goes on naming the
    // newest one.
    const QString name = QStringLiteral("archive%1").arg(++m_databases);
    // QVERIFY returns without a value and cannot be used in a function that returns one; stopping
    // the program also keeps tests from running on a database that was not made.
    if (!m_server.psql(QStringLiteral("CREATE DATABASE %1").arg(name)))
        qFatal("%s", qPrintable(m_server.error()));
    return m_server.connection(name);
}

QString TestArchiveClient::configFor(const QString& connection) {
    // The file is named after the newest database, so call this before the next newDatabase.
    // Called later, it would share its name with the config of that newer database, and one would
    // overwrite the other.
    const QString path = m_dir.filePath(QStringLiteral("config%1.ini").arg(m_databases));
    writeFile(path, "[Archive]\nConnection=" + connection.toUtf8() + "\n");
    return path;
}

QProcess* TestArchiveClient::startCli(const QStringList& args, const QString& root) {
    auto* process = new QProcess(this);
    // Starts from the environment of the test, so that the search path and the like still hold,
    // and changes the root only. Giving each process its own root is what lets them stand for
    // separate sites.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NIMBREL_ROOT"), root);
    process->setProcessEnvironment(environment);
    process->start(TestSupport::binDir() + QStringLiteral("/olvix-cli"), args);
    return process;
}

Run TestArchiveClient::finish(QProcess* process) {
    Run run;
    // Waits up to four minutes, enough for syncs of a thousand downloads. After a timeout or a
    // crash the code stays -1, but what was printed is still collected, so the failing check can
    // show it.
    if (process->waitForFinished(240000) && process->exitStatus() == QProcess::NormalExit)
        run.exitCode = process->exitCode();
    run.out = QString::fromUtf8(process->readAllStandardOutput());
    run.err = QString::fromUtf8(process->readAllStandardError());
    process->deleteLater();
    return run;
}

Run TestArchiveClient::cli(const QStringList& args, const QString& root) {
    return finish(startCli(args, root));
}

int TestArchiveClient::rowCount(const QString& connection) {
    ArchiveClient client(connection);
    QString error;
    const int n = client.count(ArchiveQuery(), &error);
    if (n < 0)
        qWarning("%s", qPrintable(error));
    return n;
}

void TestArchiveClient::fillData(const QString& root, int count) {
    // The bytes depend on the index alone, so two roots filled with the same count hold identical
    // downloads. fourProcessesStoreEachOnce relies on that.
    QDir().mkpath(root + QStringLiteral("/Data"));
    for (int i = 0; i < count; ++i)
        writeFile(root + QStringLiteral("/Data/%1.bin").arg(i),
                  variantOf(m_trip, i, QStringLiteral("Acme"), QString()));
}

void TestArchiveClient::initTwiceAndAtOnce() {
    const QString connection = newDatabase();
    ArchiveClient client(connection);
    QStringList done;
    QString error;
    // A fresh database goes through all the versions in turn, and the list names each one that was
    // applied.
    QVERIFY2(client.initSchema(&done, &error), qPrintable(error));
    QVERIFY2(done.join(QLatin1Char(' ')).contains(QLatin1String("version 1")), qPrintable(done.join('\n')));
    QVERIFY2(done.join(QLatin1Char(' ')).contains(QLatin1String("version 2")), qPrintable(done.join('\n')));
    QVERIFY2(done.join(QLatin1Char(' ')).contains(QLatin1String("version 3")), qPrintable(done.join('\n')));
    QVERIFY2(done.join(QLatin1Char(' ')).contains(QLatin1String("version 4")), qPrintable(done.join('\n')));
    QVERIFY2(client.initSchema(&done, &error), qPrintable(error));
    // Running it again is no error: the schema is left alone and the list says so.
    QVERIFY2(done.join(QLatin1Char(' ')).contains(QLatin1String("nothing to do")), qPrintable(done.join('\n')));
    QString versions;
    QVERIFY(m_server.psql(QStringLiteral("SELECT string_agg(version::text, ',') FROM olvix_schema"), &versions,
                          QStringLiteral("archive%1").arg(m_databases)));
    // One row for each version: the second run must not have recorded any of them again.
    QCOMPARE(versions, QStringLiteral("1,2,3,4"));

    // Two sites initialising a fresh archive at the same moment: both succeed, the schema is made once.
    const QString fresh = newDatabase();
    const QString config = configFor(fresh);
    const QStringList args{QStringLiteral("archive"), QStringLiteral("init"), QStringLiteral("--config"), config};
    // Both are started before either is waited for, so that they overlap and compete to make the
    // same tables.
    QProcess* first = startCli(args, m_dir.path());
    QProcess* second = startCli(args, m_dir.path());
    const Run a = finish(first), b = finish(second);
    QVERIFY2(a.exitCode == 0 && b.exitCode == 0, qPrintable(a.err + b.err));
    QVERIFY(m_server.psql(QStringLiteral("SELECT string_agg(version::text, ',') FROM olvix_schema"), &versions,
                          QStringLiteral("archive%1").arg(m_databases)));
    // If both had applied the steps, the versions would appear twice or one of the two programs
    // would have failed.
    QCOMPARE(versions, QStringLiteral("1,2,3,4"));
}

void TestArchiveClient::pushTwiceStoresOnce() {
    ArchiveClient client(newDatabase());
    QString error;
    QVERIFY2(client.initSchema(nullptr, &error), qPrintable(error));
    ArchiveRecord record;
    QVERIFY2(archiveRecordFromBytes(m_trip, QStringLiteral("trip.bin"), QDateTime::currentDateTimeUtc(), *m_refs,
                                    record, &error),
             qPrintable(error));
    QCOMPARE(client.push(record, &error), ArchiveClient::Push::Stored);
    // The second push of the same record is told apart from the first, which is how a sync can
    // count "already archived" separately.
    QCOMPARE(client.push(record, &error), ArchiveClient::Push::AlreadyStored);
    // Another site with other names for the same bytes: still the one row.
    record.site = QStringLiteral("other-dock");
    // Site and names are not part of the key, which comes from the bytes alone.
    QCOMPARE(client.push(record, &error), ArchiveClient::Push::AlreadyStored);
    QCOMPARE(client.count(ArchiveQuery(), &error), 1);
    // Bytes that are not those of the key are never stored under it.
    record.bytes[100] = static_cast<char>(record.bytes[100] ^ 1);
    // Flipping the lowest bit always changes the byte, while record.sha256 still holds the key of
    // the old bytes. The push must notice the mismatch instead of filing the bytes under a key
    // that is not theirs.
    QCOMPARE(client.push(record, &error), ArchiveClient::Push::Failed);
    QVERIFY2(error.contains(QLatin1String("do not match")), qPrintable(error));
}

void TestArchiveClient::getReturnsExactBytes() {
    const QString connection = newDatabase();
    ArchiveClient client(connection);
    QString error;
    QVERIFY2(client.initSchema(nullptr, &error), qPrintable(error));
    // Every byte value, and a zero byte early: text transfer of the bytes would lose them.
    ArchiveRecord record;
    QVERIFY(archiveRecordFromBytes(m_trip, QStringLiteral("trip.bin"), QDateTime::currentDateTimeUtc(), *m_refs, record,
                                   &error));
    QCOMPARE(client.push(record, &error), ArchiveClient::Push::Stored);
    QByteArray bytes;
    // Keys are stored in lower case; asking in upper case shows that the lookup accepts either.
    QVERIFY2(client.get(record.sha256.toUpper(), bytes, &error), qPrintable(error));
    QCOMPARE(bytes, m_trip);

    QVERIFY(!client.get(QString(64, QLatin1Char('0')), bytes, &error));
    QVERIFY2(error.contains(QLatin1String("not in the archive")), qPrintable(error));
    // The array still held the trip from the successful call above, so this shows that a failed
    // get clears it and a caller cannot take old bytes for the answer.
    QVERIFY(bytes.isEmpty());
    // Four digits cannot be a whole key, and a shortened one is not looked up as a prefix.
    QVERIFY(!client.get(QStringLiteral("1234"), bytes, &error));

    // Through olvix-cli, refused onto a kept download, written elsewhere.
    const QString config = configFor(connection);
    const QString root = m_dir.filePath(QStringLiteral("getroot"));
    QDir().mkpath(root + QStringLiteral("/Data"));
    const QString kept = root + QStringLiteral("/Data/kept.bin");
    // A different download, so that writing the fetched one over it would destroy something the
    // archive does not hold.
    QVERIFY(writeFile(kept, variantOf(m_trip, 1, QString(), QString())));
    Run run = cli({QStringLiteral("archive"), QStringLiteral("get"), record.sha256, QStringLiteral("-o"), kept,
                   QStringLiteral("--config"), config},
                  root);
    // Exit code 2 with a reason: the output path lies in the Data folder of the root in use.
    QVERIFY2(run.exitCode == 2 && !run.err.isEmpty(), qPrintable(run.err));
    const QString out = m_dir.filePath(QStringLiteral("fetched.bin"));
    run = cli({QStringLiteral("archive"), QStringLiteral("get"), record.sha256, QStringLiteral("-o"), out,
               QStringLiteral("--config"), config},
              root);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QFile fetched(out);
    QVERIFY(fetched.open(QIODevice::ReadOnly));
    // Compared with the original trip, this covers the whole way: stored, fetched by the program
    // and written to disk.
    QCOMPARE(fetched.readAll(), m_trip);
}

void TestArchiveClient::queryFilters_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("fromIndex"); // start time of that download, -1: open
    QTest::addColumn<int>("toIndex");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("alarmOnly");
    QTest::addColumn<int>("limit");

    QTest::newRow("all") << QString() << -1 << -1 << QString() << QString() << false << 0;
    QTest::newRow("serial") << "00A60003" << -1 << -1 << QString() << QString() << false << 0;
    // Both ends count: downloads 2, 3, 4 and 5 match, the first and last by their exact start
    // time.
    QTest::newRow("time range") << QString() << 2 << 5 << QString() << QString() << false << 0;
    QTest::newRow("company, any case") << QString() << -1 << -1 << "kühl" << QString() << false << 0;
    QTest::newRow("receiving company") << QString() << -1 << -1 << "dock 2" << QString() << false << 0;
    // Matches downloads 2 and 7 only, whose company is "ACME 50%_". Taken as SQL wildcards the
    // text would match all eight.
    QTest::newRow("wildcards literal") << QString() << -1 << -1 << "%_" << QString() << false << 0;
    QTest::newRow("transport number") << QString() << -1 << -1 << QString() << "t-4" << false << 0;
    // The transport filter looks at the company as well as the number; the odd indexes have "Frost
    // Cargo".
    QTest::newRow("transport company") << QString() << -1 << -1 << QString() << "FROST" << false << 0;
    QTest::newRow("alarm") << QString() << -1 << -1 << QString() << QString() << true << 0;
    // Downloads 2, 3, 5 and 7 match, so the count is 4 while the page holds the newest two, 7 and
    // then 5.
    QTest::newRow("combined, paged") << QString() << 1 << -1 << "acme" << QString() << false << 2;
}

void TestArchiveClient::queryFilters() {
    QFETCH(QString, serial);
    QFETCH(int, fromIndex);
    QFETCH(int, toIndex);
    QFETCH(QString, company);
    QFETCH(QString, transport);
    QFETCH(bool, alarmOnly);
    QFETCH(int, limit);

    // Static, so the first row fills the archive and the following rows only read it. The database
    // is made inside the test, which lets a single row be run alone.
    static QString connection;
    static std::vector<ArchiveRecord> records;
    QString error;
    if (connection.isEmpty()) {
        connection = newDatabase();
        ArchiveClient client(connection);
        QVERIFY2(client.initSchema(nullptr, &error), qPrintable(error));
        const QStringList companies{QStringLiteral("Acme"), QStringLiteral("Kühlhaus Nord"),
                                    QStringLiteral("ACME 50%_"), QStringLiteral("acme x"), QStringLiteral("Other")};
        for (int i = 0; i < 8; ++i) {
            ArchiveRecord record;
            QByteArray bytes = variantOf(m_trip, i, companies.at(i % companies.size()),
                                         i % 2 ? QStringLiteral("Frost Cargo") : QStringLiteral("Road"));
            QVERIFY(archiveRecordFromBytes(bytes, QString::number(i), QDateTime::currentDateTimeUtc(), *m_refs, record,
                                           &error));
            // Half of them with an alarm, whatever the trip gave.
            record.alarmSingle = i % 2 == 0;
            record.alarmCumulative = false;
            QCOMPARE(client.push(record, &error), ArchiveClient::Push::Stored);
            records.push_back(record);
        }
    }

    ArchiveQuery query;
    query.serial = serial;
    if (fromIndex >= 0)
        query.from = records.at(fromIndex).startTime.toLocalTime();
    if (toIndex >= 0)
        query.to = records.at(toIndex).startTime.toLocalTime();
    query.company = company;
    query.transport = transport;
    query.alarmOnly = alarmOnly;
    query.limit = limit;

    // What the filters mean, worked out here on the records.
    auto has = [](const QString& text, const QString& part) { return text.contains(part, Qt::CaseInsensitive); };
    std::vector<ArchiveRecord> expected;
    for (const ArchiveRecord& r : records) {
        // An empty text or an invalid time leaves that filter open. Company means either the
        // delivering or the receiving one, transport either the company or the number, and the
        // filters that are set must all hold.
        if ((serial.isEmpty() || r.serial == serial) && (!query.from.isValid() || r.startTime >= query.from) &&
            (!query.to.isValid() || r.startTime <= query.to) &&
            (company.isEmpty() || has(r.deliveryCompany, company) || has(r.receivingCompany, company)) &&
            (transport.isEmpty() || has(r.transportCompany, transport) || has(r.transportNumber, transport)) &&
            (!alarmOnly || r.alarmSingle || r.alarmCumulative))
            expected.push_back(r);
    }
    // The start time alone settles the order here, because the eight downloads start ten days
    // apart.
    std::sort(expected.begin(), expected.end(),
              [](const ArchiveRecord& a, const ArchiveRecord& b) { return a.startTime > b.startTime; });
    // Without this guard a filter that matches nothing would compare two empty lists and pass.
    QVERIFY2(!expected.empty(), "every filter should match something");

    ArchiveClient client(connection);
    // The count covers all matches and does not heed the limit, so it is compared before the
    // expected list is cut down to one page.
    QCOMPARE(client.count(query, &error), static_cast<int>(expected.size()));
    if (limit > 0)
        expected.resize(std::min<std::size_t>(expected.size(), static_cast<std::size_t>(limit)));
    std::vector<ArchiveRow> rows;
    QVERIFY2(client.query(query, rows, &error), qPrintable(error));
    QCOMPARE(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ArchiveRecord& got = rows[i].record;
        const ArchiveRecord& want = expected[i];
        QCOMPARE(got.sha256, want.sha256);
        // A listing leaves the bytes out; they are fetched one download at a time with get.
        QVERIFY(got.bytes.isEmpty());
        QCOMPARE(got.serial, want.serial);
        QCOMPARE(got.startTime, want.startTime);
        QCOMPARE(got.stopTime, want.stopTime);
        QCOMPARE(got.deliveryCompany, want.deliveryCompany);
        QCOMPARE(got.transportNumber, want.transportNumber);
        QCOMPARE(got.deliveryDate, want.deliveryDate);
        QCOMPARE(got.lowerLimit, want.lowerLimit);
        QCOMPARE(got.mean, want.mean);
        QCOMPARE(got.mkt, want.mkt);
        QCOMPARE(got.secondsAbove, want.secondsAbove);
        QCOMPARE(got.alarmSingle, want.alarmSingle);
        QCOMPARE(got.check, want.check);
        // The site and the pusher are the login that stored the row, whatever the client said.
        QCOMPARE(got.site, QStringLiteral("olvix"));
        // The client connects as olvix, the login that also owns the schema in these tests.
        QCOMPARE(got.user, QStringLiteral("olvix"));
        // Compared in whole seconds, so a fraction lost on the way to the server and back does not
        // matter.
        QCOMPARE(got.savedAt.toSecsSinceEpoch(), want.savedAt.toSecsSinceEpoch());
    }
    if (limit > 0) {
        // The last row of a page is where the next page begins. An empty next page is fine too; if
        // there are rows, none may be newer than the last one already listed.
        query.before = rows.back().cursor();
        QVERIFY(client.query(query, rows, &error));
        QVERIFY(rows.empty() || rows.front().record.startTime <= expected.back().startTime);
    }
}

void TestArchiveClient::siteRoleCannotChangeHistory() {
    const QString connection = newDatabase();
    const QString database = QStringLiteral("archive%1").arg(m_databases);
    {
        ArchiveClient owner(connection);
        QString error;
        QVERIFY2(owner.initSchema(nullptr, &error), qPrintable(error));
    }
    // Roles belong to the whole server and not to one database, hence the check that the role is
    // not there yet. Membership in olvix_site is all that this login is given.
    QVERIFY2(m_server.psql(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'dock1') "
                                          "THEN CREATE ROLE dock1 LOGIN; END IF; END $$; GRANT olvix_site TO dock1")),
             qPrintable(m_server.error()));

    // A site pushes (into a year no partition exists for yet) and reads.
    ArchiveClient site(m_server.connection(database, QStringLiteral("dock1")));
    // Index 900 starts 9000 days after index 0, in the year 2048, so the push needs a partition
    // that the site's login could not have found ready.
    ArchiveRecord record;
    QString error;
    QVERIFY(archiveRecordFromBytes(variantOf(m_trip, 900, QStringLiteral("Acme"), QString()), QStringLiteral("x"),
                                   QDateTime::currentDateTimeUtc(), *m_refs, record, &error));
    QCOMPARE(site.push(record, &error), ArchiveClient::Push::Stored);
    QCOMPARE(site.push(record, &error), ArchiveClient::Push::AlreadyStored);
    QCOMPARE(site.count(ArchiveQuery(), &error), 1);

    // Sends plain SQL as the given login, past ArchiveClient, so that a refusal comes from the
    // server. ON_ERROR_STOP makes a refused statement end psql with a non-zero code, and -X keeps
    // a personal psql start file out of it.
    auto psqlAs = [&](const QString& user, const QString& sql, QString* err) {
        QProcess psql;
        psql.start(QStringLiteral("/usr/bin/psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                    QStringLiteral("-d"), m_server.connection(database, user), QStringLiteral("-c"), sql});
        psql.waitForFinished(60000);
        *err = QString::fromUtf8(psql.readAllStandardError());
        return psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0;
    };
    // Also on the year's partition itself, not only through the table.
    const QString partition = QStringLiteral("downloads_%1").arg(record.startTime.date().year());
    // Changing, deleting and emptying are each tried on the table, on the partition and on the
    // batch numbers, because rights and triggers on a parent table do not by themselves cover a
    // statement aimed at its partition.
    const QStringList changes{QStringLiteral("UPDATE downloads SET serial = 'FFFFFFFF'"),
                              QStringLiteral("DELETE FROM downloads"),
                              QStringLiteral("TRUNCATE downloads"),
                              QStringLiteral("UPDATE %1 SET serial = 'FFFFFFFF'").arg(partition),
                              QStringLiteral("DELETE FROM %1").arg(partition),
                              QStringLiteral("TRUNCATE %1").arg(partition),
                              QStringLiteral("UPDATE download_batches SET batches = '{}'"),
                              QStringLiteral("DELETE FROM download_batches"),
                              QStringLiteral("TRUNCATE downloads, download_batches")};
    // Refused for the site (no privilege) and for the owner too (the trigger; a truncation of the
    // downloads alone already by the batch numbers that refer to them): only dropping the trigger on
    // purpose allows a change.
    for (const QString& user : {QStringLiteral("dock1"), QStringLiteral("olvix")}) {
        // Nine statements for each of two logins. The reason is checked as well, so that a
        // misspelt statement or a failed login is not taken for a refusal.
        for (const QString& sql : changes) {
            QString err;
            QVERIFY2(!psqlAs(user, sql, &err), qPrintable(user + QStringLiteral(": ") + sql));
            QVERIFY2(err.contains(QLatin1String("permission denied")) || err.contains(QLatin1String("is refused")) ||
                         err.contains(QLatin1String("referenced in a foreign key")),
                     qPrintable(err));
        }
    }
    QString serial;
    // With one download stored, the joined text equals its serial only if the row is still there,
    // unchanged and alone, after all eighteen attempts.
    QVERIFY(m_server.psql(QStringLiteral("SELECT string_agg(serial, ',') FROM downloads"), &serial, database));
    QCOMPARE(serial, record.serial);
}

// A site's login that writes rows by hand, as an adversary would: the server works out the key from
// the bytes and names the site and pusher by the login, whatever the row says.
void TestArchiveClient::siteCannotLieToTheServer() {
    const QString connection = newDatabase();
    const QString database = QStringLiteral("archive%1").arg(m_databases);
    {
        ArchiveClient owner(connection);
        QString error;
        QVERIFY2(owner.initSchema(nullptr, &error), qPrintable(error));
    }
    // The row written by hand below starts in 2023, so the partition of that year is made first,
    // by the owner.
    QVERIFY2(m_server.psql(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'dock2') "
                                          "THEN CREATE ROLE dock2 LOGIN; END IF; END $$; GRANT olvix_site TO dock2; "
                                          "SELECT olvix_add_year(2023)"),
                           nullptr, database),
             qPrintable(m_server.error()));
    // The first download is never stored; only its key is borrowed. The second one supplies the
    // bytes for both attempts.
    const QByteArray victim = variantOf(m_trip, 1, QStringLiteral("Acme"), QString());
    const QByteArray other = variantOf(m_trip, 2, QStringLiteral("Acme"), QString());
    const QString victimKey = sha256Hex(victim);
    // Writes a row with the key and bytes given and with false names in site and pushed_by. The
    // bytes travel as hex text, which keeps zero bytes and quotes out of the statement.
    auto insertAs = [&](const QString& key, const QByteArray& bytes, QString* err) {
        QProcess psql;
        const QString sql =
            QStringLiteral("INSERT INTO downloads (sha256, start_time, stop_time, bytes, serial, delivery_company, "
                           "receiving_company, transport_company, transport_number, readings, check_result, site, "
                           "pushed_by) VALUES ('%1', '2023-11-14 22:13:20+00', '2023-11-15 22:13:20+00', "
                           "decode('%2', 'hex'), 'X', '', '', '', '', 0, 'PASS', 'dock-of-another', 'someone-else')")
                .arg(key, QString::fromLatin1(bytes.toHex()));
        psql.start(QStringLiteral("/usr/bin/psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                    QStringLiteral("-d"), m_server.connection(database, QStringLiteral("dock2")), QStringLiteral("-c"),
                    sql});
        psql.waitForFinished(60000);
        *err = QString::fromUtf8(psql.readAllStandardError());
        return psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0;
    };
    QString err;
    // Another download's key over other bytes: refused by the server.
    QVERIFY(!insertAs(victimKey, other, &err));
    // The reason matters here: it shows that the key was checked, not that the row failed over
    // some other column.
    QVERIFY2(err.contains(QLatin1String("is not the SHA-256 of its bytes")), qPrintable(err));
    // Its own bytes under their own key, claiming another site: stored under its own login.
    QVERIFY2(insertAs(sha256Hex(other), other, &err), qPrintable(err));
    QString names;
    QVERIFY(m_server.psql(QStringLiteral("SELECT site || '/' || pushed_by FROM downloads"), &names, database));
    // One pair of names also shows that the refused attempt left no row behind; two rows would
    // make psql return two lines.
    QCOMPARE(names, QStringLiteral("dock2/dock2"));
    // The year function cannot be led astray by a caller's temporary tables.
    QString config;
    // proconfig holds the settings fixed for the function. PostgreSQL looks in the temporary
    // schema first unless the search path names it, so pg_temp has to stand last in the path.
    QVERIFY(m_server.psql(QStringLiteral("SELECT array_to_string(proconfig, ';') FROM pg_proc WHERE proname = "
                                         "'olvix_add_year'"),
                          &config, database));
    QVERIFY2(config.endsWith(QLatin1String("pg_temp")), qPrintable(config));
}

// A row stored before the server checked keys may hold other bytes under a download's key: a push of
// that download is never "already archived", and olvix-cli archive sync says so, records it and fails.
void TestArchiveClient::keyTakenByOtherBytesIsLoud() {
    const QString connection = newDatabase();
    const QString database = QStringLiteral("archive%1").arg(m_databases);
    ArchiveClient owner(connection);
    QString error;
    QVERIFY2(owner.initSchema(nullptr, &error), qPrintable(error));
    ArchiveRecord record;
    QVERIFY(archiveRecordFromBytes(m_trip, QStringLiteral("trip.bin"), QDateTime::currentDateTimeUtc(), *m_refs, record,
                                   &error));
    QVERIFY(owner.push(record, &error) == ArchiveClient::Push::Stored);
    // The row's bytes changed behind the triggers, as an old server would have let a site store them.
    QVERIFY2(m_server.psql(QStringLiteral("SET session_replication_role = replica; UPDATE downloads SET bytes = "
                                          "set_byte(bytes, 200, (get_byte(bytes, 200) + 1) % 256)"),
                           nullptr, database),
             qPrintable(m_server.error()));
    // One byte of the stored row now differs while its key is the same. Reporting AlreadyStored
    // would let the site believe that its download is kept, so this case has a result of its own.
    QCOMPARE(owner.push(record, &error), ArchiveClient::Push::KeyTaken);
    QVERIFY2(error.contains(QLatin1String("NOT archived")), qPrintable(error));

    const QString root = m_dir.filePath(QStringLiteral("taken"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Data")));
    QVERIFY(writeFile(root + QStringLiteral("/Data/trip.bin"), m_trip));
    const Run sync = cli(
        {QStringLiteral("archive"), QStringLiteral("sync"), QStringLiteral("--config"), configFor(connection)}, root);
    // Exit code 4 belongs to this case; a sync cut off by a stopped server ends with 1.
    QCOMPARE(sync.exitCode, 4);
    QVERIFY2(sync.err.contains(QLatin1String("NOT archived")), qPrintable(sync.err));
    // The download counts as waiting, not as archived, so it stays in the site's queue.
    QCOMPARE(sync.out.trimmed(), QStringLiteral("pushed 0, already archived 0, waiting 1"));
    QFile trail(root + QStringLiteral("/audit/%1.jsonl").arg(QDate::currentDate().year()));
    QVERIFY(trail.open(QIODevice::ReadOnly));
    // The trail has one record on each line and the newest is last. Trimming drops the final line
    // end, which would otherwise make the last piece empty.
    const QByteArray last = trail.readAll().trimmed().split('\n').last();
    QVERIFY2(last.contains("\"action\":\"failed\"") && last.contains("archive sync") && last.contains("NOT archived"),
             last.constData());
    // Closed so that it can be opened again below and read from the start, with whatever the
    // pusher has added.
    trail.close();

    // The window's background pusher says it as well, and records it once however often it tries again.
    ArchivePusher pusher(connection, root, *m_refs, std::make_shared<std::atomic_bool>(false));
    QSignalSpy reported(&pusher, &ArchivePusher::reported);
    // Both reports are there as soon as the calls return, with no event loop running, so each wake
    // tries the push before it comes back.
    pusher.wake();
    pusher.wake();
    QCOMPARE(reported.size(), 2);
    QCOMPARE(reported.at(1).at(0).toInt(), 1);
    QVERIFY2(reported.at(1).at(1).toString().contains(QLatin1String("NOT archived")),
             qPrintable(reported.at(1).at(1).toString()));
    QVERIFY(trail.open(QIODevice::ReadOnly));
    const QByteArray all = trail.readAll();
    // The pusher records its failure under "archive push" and the command line under "archive
    // sync", so the record left by the sync above is not counted. Two tries leave one record.
    QCOMPARE(all.count("\"operation\":\"archive push\""), 1);
}

// Each sync leaves the trail's head in the archive, where the site cannot take it back: audit verify
// checks the trail against it and names where a trail rewritten whole departs from it.
void TestArchiveClient::archiveWitnessesTheTrail() {
    const QString connection = newDatabase();
    {
        ArchiveClient owner(connection);
        QString error;
        QVERIFY2(owner.initSchema(nullptr, &error), qPrintable(error));
    }
    const QString config = configFor(connection);
    const QString root = m_dir.filePath(QStringLiteral("witnessed"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Data")));
    for (const char* file : {"a.txt", "b.txt"})
        QVERIFY(AuditTrail(root, QStringLiteral("test")).append(kAuditTemplateLoaded, {{"file", file}}));
    const QStringList sync{QStringLiteral("archive"), QStringLiteral("sync"), QStringLiteral("--config"), config};
    // There are no downloads to push; the sync must store the head of the trail all the same.
    QCOMPARE(cli(sync, root).exitCode, 0);
    const QStringList verify{QStringLiteral("audit"), QStringLiteral("verify"), QStringLiteral("--config"), config,
                             root};
    Run run = cli(verify, root);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(QLatin1String("witness: archive: 1 head(s) of this trail witnessed, 1 found in the "
                                            "chain")),
             qPrintable(run.out));

    // The newest record (line 3, after trail-started and a.txt) changed: its hash is no longer the
    // witnessed head, and nothing in the chain itself shows it.
    const QString file = root + QStringLiteral("/audit/%1.jsonl").arg(QDate::currentDate().year());
    QFile trail(file);
    QVERIFY(trail.open(QIODevice::ReadOnly));
    QByteArray text = trail.readAll();
    trail.close();
    // If the text were not found, the replacement would change nothing and the next verify would
    // pass for the wrong reason.
    QVERIFY(text.contains("b.txt"));
    // The new name has the same length, so only one character of the record differs. It has to be
    // the newest record: after an earlier one the next record's hash would no longer fit.
    text.replace("b.txt", "c.txt");
    QVERIFY(writeFile(file, text));
    run = cli(verify, root);
    // Exit code 1 means that the trail was read and something was found in it; the untouched trail
    // gave 0 above.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(QLatin1String("first finding: archive: on ")) &&
                 run.out.contains(QLatin1String("started again after its start")),
             qPrintable(run.out));
}

void TestArchiveClient::serverStoppedDuringSync() {
    const QString connection = newDatabase();
    {
        ArchiveClient owner(connection);
        QString error;
        QVERIFY2(owner.initSchema(nullptr, &error), qPrintable(error));
    }
    const QString config = configFor(connection);
    const QString root = m_dir.filePath(QStringLiteral("stopped"));
    // Enough downloads that the sync is still at work when the server goes down. Had it finished
    // first, the exit code would be 0 and the check below would fail.
    constexpr int kDownloads = 1000;
    fillData(root, kDownloads);
    const QStringList sync{QStringLiteral("archive"), QStringLiteral("sync"), QStringLiteral("--config"), config};

    QProcess* running = startCli(sync, root);
    // Waits for the first row to arrive, so the stop meets a sync that has stored some downloads
    // but not all of them.
    QTRY_VERIFY_WITH_TIMEOUT(rowCount(connection) > 0, 60000);
    QVERIFY2(m_server.stop(), qPrintable(m_server.error()));
    const Run cut = finish(running);
    // Started again before the outcome is checked, because a failing check leaves the test at once
    // and the tests after it need the server.
    QVERIFY2(m_server.start(), qPrintable(m_server.error()));
    QVERIFY2(cut.exitCode == 1, qPrintable(cut.out + cut.err));
    // The summary is printed even after the cut, and it must admit that downloads are left.
    QVERIFY2(!cut.out.contains(QLatin1String("waiting 0")), qPrintable(cut.out));
    QVERIFY2(!cut.err.isEmpty(), "the failed push says why");

    const Run again = cli(sync, root);
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    QVERIFY2(again.out.contains(QLatin1String("waiting 0")), qPrintable(again.out));
    // Exactly one row for each download, also for one that was being stored when the connection
    // broke and had to be pushed again.
    QCOMPARE(rowCount(connection), kDownloads);
    QCOMPARE(ArchiveOutbox(root).waitingCount(), 0);

    // A third sync finds nothing new: the archived downloads are not queued again.
    const Run third = cli(sync, root);
    QCOMPARE(third.exitCode, 0);
    QCOMPARE(third.out.trimmed(), QStringLiteral("pushed 0, already archived 0, waiting 0"));
}

void TestArchiveClient::fourProcessesStoreEachOnce() {
    const QString connection = newDatabase();
    {
        ArchiveClient owner(connection);
        QString error;
        QVERIFY2(owner.initSchema(nullptr, &error), qPrintable(error));
    }
    const QString config = configFor(connection);
    constexpr int kDownloads = 1000;
    QList<QProcess*> processes;
    QStringList roots;
    // Every site gets the same thousand downloads, so the four together push 4000 times for 1000
    // rows.
    for (int site = 0; site < 4; ++site) {
        roots << m_dir.filePath(QStringLiteral("site%1").arg(site));
        fillData(roots.last(), kDownloads);
    }
    // Started only when all the folders are filled; otherwise the first sync could finish while
    // the others are still being prepared, and nothing would compete.
    for (const QString& root : roots)
        processes << startCli({QStringLiteral("archive"), QStringLiteral("sync"), QStringLiteral("--config"), config},
                              root);
    int pushed = 0, already = 0;
    for (QProcess* process : processes) {
        const Run run = finish(process);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // The pattern asks for "waiting 0", so a process that lost a race must have settled the
        // download as archived and not left it for later.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^pushed (\\d+), already archived (\\d+), waiting 0$"))
                .match(run.out.trimmed());
        QVERIFY2(m.hasMatch(), qPrintable(run.out));
        pushed += m.captured(1).toInt();
        already += m.captured(2).toInt();
    }
    // Each download is claimed as pushed by exactly one process: 1000 pushed and 3000 already
    // archived. A larger first number would mean that two processes both believed they had stored
    // the same one.
    QCOMPARE(pushed, kDownloads);
    QCOMPARE(pushed + already, 4 * kDownloads);
    QCOMPARE(rowCount(connection), kDownloads);
    QString distinct;
    // The row count says how many rows there are, this one how many different keys; both being
    // 1000 rules out a key stored twice.
    QVERIFY(m_server.psql(QStringLiteral("SELECT count(DISTINCT sha256) FROM downloads"), &distinct,
                          QStringLiteral("archive%1").arg(m_databases)));
    QCOMPARE(distinct.toInt(), kDownloads);
}

// The archive's figures of a download are those olvix-cli analyze prints for its file.
void TestArchiveClient::queryAgreesWithAnalyze() {
    const QString connection = newDatabase();
    {
        ArchiveClient owner(connection);
        QString error;
        QVERIFY2(owner.initSchema(nullptr, &error), qPrintable(error));
    }
    const QString config = configFor(connection);
    const QString root = m_dir.filePath(QStringLiteral("analyze"));
    QDir().mkpath(root + QStringLiteral("/Data"));
    QStringList files;
    for (int seed = 1; seed <= 6; ++seed) {
        files << root + QStringLiteral("/Data/seed%1.bin").arg(seed);
        const Run sample =
            cli({QStringLiteral("sample"), files.last(), QStringLiteral("--seed"), QString::number(seed)}, root);
        QVERIFY2(sample.exitCode == 0, qPrintable(sample.err));
    }
    QCOMPARE(
        cli({QStringLiteral("archive"), QStringLiteral("sync"), QStringLiteral("--config"), config}, root).exitCode, 0);
    const Run analyze = cli(QStringList{QStringLiteral("analyze"), QStringLiteral("--json")} + files, root);
    QVERIFY2(analyze.exitCode == 0, qPrintable(analyze.err));
    // Asked without a time range, the command lists the last twelve months only, so the sample
    // trips have to be recent for all six to appear.
    const Run query = cli({QStringLiteral("archive"), QStringLiteral("query"), QStringLiteral("--json"),
                           QStringLiteral("--config"), config},
                          root);
    QVERIFY2(query.exitCode == 0, qPrintable(query.err));

    // Both commands print one JSON object on each line. The archive's are indexed by key, because
    // its order is by start time and that of analyze need not be the same.
    QHash<QString, QJsonObject> archived;
    for (const QString& line : query.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        archived.insert(object.value(QStringLiteral("sha256")).toString(), object);
    }
    QCOMPARE(archived.size(), files.size());
    // Only the fields that both commands print under the same name. Each is compared as a JSON
    // value, so a number given as text on one side would count as different.
    const QStringList shared{QStringLiteral("readings"),
                             QStringLiteral("startTime"),
                             QStringLiteral("stopTime"),
                             QStringLiteral("lowerLimit"),
                             QStringLiteral("upperLimit"),
                             QStringLiteral("minimum"),
                             QStringLiteral("maximum"),
                             QStringLiteral("mean"),
                             QStringLiteral("meanKineticTemperature"),
                             QStringLiteral("secondsAboveUpper"),
                             QStringLiteral("secondsBelowLower"),
                             QStringLiteral("alarmConsecutive"),
                             QStringLiteral("alarmCumulative")};
    int compared = 0;
    for (const QString& line : analyze.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonObject expected = QJsonDocument::fromJson(line.toUtf8()).object();
        const QString key = expected.value(QStringLiteral("sha256")).toString();
        QVERIFY2(archived.contains(key), qPrintable(key));
        for (const QString& field : shared)
            QVERIFY2(archived.value(key).value(field) == expected.value(field),
                     qPrintable(QStringLiteral("%1 %2: archive %3, analyze %4")
                                    .arg(key, field,
                                         QString::fromUtf8(
                                             QJsonDocument(QJsonObject{{field, archived.value(key).value(field)}})
                                                 .toJson(QJsonDocument::Compact)),
                                         QString::fromUtf8(QJsonDocument(QJsonObject{{field, expected.value(field)}})
                                                               .toJson(QJsonDocument::Compact)))));
        ++compared;
    }
    // Counts the lines that were compared, so an analyze that printed too few of them cannot pass.
    QCOMPARE(compared, files.size());
}

QString TestArchiveClient::archiveOf(const std::vector<std::uint32_t>& times, std::vector<ArchiveRecord>& records) {
    const QString connection = newDatabase();
    ArchiveClient client(connection);
    QString error;
    if (!client.initSchema(nullptr, &error))
        qFatal("%s", qPrintable(error));
    records.clear();
    for (std::size_t i = 0; i < times.size(); ++i) {
        const int index = static_cast<int>(i);
        ArchiveRecord record;
        // Two of the same start time still get different bytes through the index, and so different
        // keys. Indexes 2, 5, 8 and so on go to "Other".
        const QByteArray bytes = variantAt(
            m_trip, index, times[i], index % 3 == 2 ? QStringLiteral("Other") : QStringLiteral("Acme"), QString());
        if (!archiveRecordFromBytes(bytes, QString::number(index), QDateTime::currentDateTimeUtc(), *m_refs, record,
                                    &error) ||
            client.push(record, &error) != ArchiveClient::Push::Stored)
            qFatal("%s", qPrintable(error));
        records.push_back(record);
    }
    return connection;
}

// The listing's order: newest first, then by key.
static bool listedBefore(const ArchiveRecord& a, const ArchiveRecord& b) {
    // For two downloads of the same second the smaller key comes first. Keys are unique, so the
    // order is total and a sort has only one possible result.
    return a.startTime != b.startTime ? a.startTime > b.startTime : a.sha256 < b.sha256;
}

void TestArchiveClient::pagingListsEachRowOnce_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("company");
    QTest::newRow("one a page") << 1 << QString();
    // Three downloads share each start time, so a page of four ends after the first row of the
    // second group. A cursor holding only the time would skip the other two or list the first
    // again.
    QTest::newRow("pages cut through rows of one second") << 4 << QString();
    // Two of each three downloads are Acme's, which makes 14 rows on seven pages and shows that
    // the filter holds on every page.
    QTest::newRow("company, pages of two") << 2 << QStringLiteral("acme");
    QTest::newRow("the whole list on the first page") << 50 << QString();
}

// Pages by cursor list every row exactly once and in order, also where several downloads started in
// the same second (the key then orders them) and across years.
void TestArchiveClient::pagingListsEachRowOnce() {
    QFETCH(int, limit);
    QFETCH(QString, company);
    static QString connection;
    static std::vector<ArchiveRecord> records;
    if (connection.isEmpty()) {
        // Seven start times over three years, three downloads at each.
        std::vector<std::uint32_t> times;
        // The whole-number division gives three neighbouring indexes the same time: 0 to 2 start
        // at 1650000000, 3 to 5 at 1665000000, and the last three at 1740000000.
        for (int i = 0; i < 21; ++i)
            times.push_back(1650000000u + static_cast<std::uint32_t>(i / 3) * 15000000u);
        connection = archiveOf(times, records);
    }
    std::vector<ArchiveRecord> expected;
    for (const ArchiveRecord& r : records) {
        if (company.isEmpty() || r.deliveryCompany.contains(company, Qt::CaseInsensitive))
            expected.push_back(r);
    }
    std::sort(expected.begin(), expected.end(), listedBefore);

    ArchiveClient client(connection);
    ArchiveQuery query;
    query.company = company;
    query.limit = limit;
    QStringList listed;
    // The bound ends the loop if a cursor fails to move on. The longest case, one row a page,
    // needs 21 pages.
    for (int page = 0; page < 100; ++page) {
        std::vector<ArchiveRow> rows;
        // Set to true beforehand, so the loop can end only because the query itself says that
        // nothing is left.
        bool more = true;
        QString error;
        QVERIFY2(client.query(query, rows, &error, &more), qPrintable(error));
        QVERIFY(static_cast<int>(rows.size()) <= limit);
        for (const ArchiveRow& row : rows)
            listed << row.record.sha256;
        // "More" exactly while rows are left.
        QCOMPARE(more, listed.size() < static_cast<int>(expected.size()));
        if (!more)
            break;
        // A page with more behind it has to be full; a short page in the middle would mean that
        // rows were dropped after the limit was applied.
        QCOMPARE(static_cast<int>(rows.size()), limit);
        query.before = rows.back().cursor();
    }
    QStringList want;
    for (const ArchiveRecord& r : expected)
        want << r.sha256;
    // Comparing the whole lists catches a missing row, a repeated one and a wrong order alike.
    QCOMPARE(listed, want);
}

// olvix-cli archive query: pages through --before as standard error tells, and without --from and --to
// lists the last twelve months only, saying so.
void TestArchiveClient::cliPagesAndStatesItsRange() {
    // Times are counted back from the present because the default range of the command moves with
    // the date.
    const auto now = static_cast<std::uint32_t>(QDateTime::currentSecsSinceEpoch());
    const std::uint32_t day = 86400;
    // Two within the last year, at the same second; one of 13 months ago; one of three years ago.
    std::vector<ArchiveRecord> records;
    // Three of the five lie within the last year, at 40, 40 and 100 days. 395 days is just beyond
    // twelve months, so it shows that the default range really cuts.
    const QString config = configFor(
        archiveOf({now - 40 * day, now - 40 * day, now - 100 * day, now - 395 * day, now - 1100 * day}, records));
    // Sorted as the command lists them, so the first three records are the ones of the last year.
    // The two of the same second are ordered by key.
    std::sort(records.begin(), records.end(), listedBefore);
    const QStringList base{QStringLiteral("archive"), QStringLiteral("query"), QStringLiteral("--config"), config};

    Run run = cli(base, m_dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4); // the header and the three of the last year
    for (int i = 0; i < 3; ++i)
        QVERIFY2(lines.at(i + 1).startsWith(records.at(i).sha256), qPrintable(lines.join('\n')));
    // Worked out in calendar months, as the message says, and not as 365 days.
    const QString since = QDateTime::currentDateTime().addMonths(-12).toString(QStringLiteral("yyyy-MM-dd"));
    QVERIFY2(run.err.contains(QStringLiteral("started since %1").arg(since)) &&
                 run.err.contains(QLatin1String("last 12 months")),
             qPrintable(run.err));
    // All matches fit on one page, so no hint about a further page may appear.
    QVERIFY2(!run.err.contains(QLatin1String("more downloads")), qPrintable(run.err));

    // Everything, two a page, through the --before that standard error names.
    QStringList listed;
    QStringList args = base + QStringList{QStringLiteral("--from"), QStringLiteral("2000-01-01"),
                                          QStringLiteral("--limit"), QStringLiteral("2"), QStringLiteral("--json")};
    // The hint names a whole key, 64 hex digits, which can be passed back as it stands.
    static const QRegularExpression next(QStringLiteral("--before ([0-9a-f]{64})"));
    for (int page = 0; page < 10; ++page) {
        run = cli(args, m_dir.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // With --from given, the default range must neither apply nor be mentioned.
        QVERIFY2(!run.err.contains(QLatin1String("months")), qPrintable(run.err));
        for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            listed << QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("sha256")).toString();
        // The hint on standard error is the only sign of another page; five rows, two a page, take
        // three runs, and the third gives no hint.
        const QRegularExpressionMatch match = next.match(run.err);
        if (!match.hasMatch())
            break;
        // The key offered must be that of the last row printed, or the next page would leave a gap
        // or repeat rows.
        QCOMPARE(match.captured(1), listed.last());
        args = base + QStringList{QStringLiteral("--from"), QStringLiteral("2000-01-01"), QStringLiteral("--limit"),
                                  QStringLiteral("2"),      QStringLiteral("--json"),     QStringLiteral("--before"),
                                  match.captured(1)};
    }
    QStringList want;
    for (const ArchiveRecord& r : records)
        want << r.sha256;
    QCOMPARE(listed, want);

    // --before a time: what started before it; refusals in words.
    run = cli(base + QStringList{QStringLiteral("--before"),
                                 QDateTime::currentDateTime().addDays(-200).toString(QStringLiteral("yyyy-MM-dd"))},
              m_dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Only the header is left: 40 and 100 days ago are after the given date, and 395 days ago lies
    // before the twelve months that still apply without --from.
    QCOMPARE(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 1); // last year's are all later
    // Well formed, but no download has this key, so there is no place in the list to continue
    // from.
    run = cli(base + QStringList{QStringLiteral("--before"), QString(64, QLatin1Char('a'))}, m_dir.path());
    QVERIFY2(run.exitCode == 2 && run.err.contains(QLatin1String("is not in the archive")), qPrintable(run.err));
    // The command refuses 0, although in ArchiveQuery a limit of 0 lists everything, as
    // queryFilters shows.
    run = cli(base + QStringList{QStringLiteral("--limit"), QStringLiteral("0")}, m_dir.path());
    QVERIFY2(run.exitCode == 2 && run.err.contains(QLatin1String("--limit takes")), qPrintable(run.err));
}

void TestArchiveClient::migrationKeepsRows_data() {
    QTest::addColumn<QString>("oldIndex"); // how the older program indexed each text column
    // %1 becomes the column name. The two rows are a plain index on the lower-case text and a
    // trigram index with PostgreSQL's default pending list; the migration has to replace either.
    QTest::newRow("plain, the server had no pg_trgm") << QStringLiteral("(lower(%1))");
    QTest::newRow("trigrams with a waiting list") << QStringLiteral("USING gin (lower(%1) gin_trgm_ops)");
}

// An archive left at version 2 by an older program, with the text indexes it made: archive init brings
// it to version 3, every row kept, the searches on trigram indexes of every year's partition, also of a
// year pushed into afterwards.
void TestArchiveClient::migrationKeepsRows() {
    QFETCH(QString, oldIndex);
    const QString connection = newDatabase();
    const QString database = QStringLiteral("archive%1").arg(m_databases);
    QString error;
    {
        ArchiveClient old(connection);
        // Stops the schema at version 2, which gives the test an archive as an older program would
        // have left it.
        QVERIFY2(old.initSchemaTo(2, nullptr, &error), qPrintable(error));
    }
    // The trigram operator class comes with this extension, so it must be there before the indexes
    // are made.
    if (oldIndex.contains(QLatin1String("gin")))
        QVERIFY2(m_server.psql(QStringLiteral("CREATE EXTENSION pg_trgm"), nullptr, database),
                 qPrintable(m_server.error()));
    for (const char* column : {"delivery_company", "receiving_company", "transport_company", "transport_number"})
        QVERIFY2(
            m_server.psql(QStringLiteral("CREATE INDEX downloads_%1 ON downloads ").arg(column) + oldIndex.arg(column),
                          nullptr, database),
            qPrintable(m_server.error()));
    ArchiveClient client(connection);
    std::vector<ArchiveRecord> records;
    // Six starts from 2020-09-13 to 2023-06-10 fall in four calendar years, so four partitions
    // hold rows when the migration runs. The current client also has to be able to push into the
    // older schema.
    for (int i = 0; i < 6; ++i) {
        ArchiveRecord record;
        // 200 days apart: three years.
        QVERIFY(archiveRecordFromBytes(variantAt(m_trip, i, 1600000000u + static_cast<std::uint32_t>(i) * 17280000u,
                                                 i % 2 ? QStringLiteral("Kühl 5%_Nord") : QStringLiteral("Acme"),
                                                 QStringLiteral("Frost")),
                                       QString::number(i), QDateTime::currentDateTimeUtc(), *m_refs, record, &error));
        QCOMPARE(client.push(record, &error), ArchiveClient::Push::Stored);
        records.push_back(record);
    }
    // Joined in key order, so the text taken after the migration can be compared with this one
    // character by character.
    QString before;
    QVERIFY(m_server.psql(QStringLiteral("SELECT string_agg(sha256 || serial || delivery_company || start_time, ',' "
                                         "ORDER BY sha256) FROM downloads"),
                          &before, database));

    QStringList done;
    QVERIFY2(client.initSchema(&done, &error), qPrintable(error));
    // Version 3, then 4, which files the batch numbers of the six rows.
    QCOMPARE(done.size(), 3);
    // Order counts as well: the indexes are changed first and the batch numbers filed last.
    QVERIFY2(done.first().contains(QLatin1String("version 3")), qPrintable(done.first()));
    QVERIFY2(done.last().contains(QLatin1String("of 6 download")), qPrintable(done.last()));
    QString versions, after;
    QVERIFY(
        m_server.psql(QStringLiteral("SELECT string_agg(version::text, ',') FROM olvix_schema"), &versions, database));
    QCOMPARE(versions, QStringLiteral("1,2,3,4"));
    QVERIFY(m_server.psql(QStringLiteral("SELECT string_agg(sha256 || serial || delivery_company || start_time, ',' "
                                         "ORDER BY sha256) FROM downloads"),
                          &after, database));
    QCOMPARE(after, before);

    // A download of a year not seen before gets its partition with the same indexes.
    ArchiveRecord later;
    // Starts in 2025, a year that none of the six has, so its partition is made after the
    // migration.
    QVERIFY(archiveRecordFromBytes(variantAt(m_trip, 9, 1750000000u, QStringLiteral("Acme"), QStringLiteral("Frost")),
                                   QStringLiteral("9"), QDateTime::currentDateTimeUtc(), *m_refs, later, &error));
    QCOMPARE(client.push(later, &error), ArchiveClient::Push::Stored);
    // Per text column: its trigram indexes without a waiting list, and no other index of that text.
    QString indexes;
    QVERIFY(m_server.psql(
        QStringLiteral(
            "SELECT string_agg(format('%s %s %s', substring(pg_get_indexdef(c.oid) FROM 'lower\\((\\w+)\\)'), "
            "a.amname, coalesce(array_to_string(c.reloptions, ';'), '-')), ',') FROM (SELECT DISTINCT "
            "i.indexrelid FROM pg_index i JOIN pg_class t ON t.oid = i.indrelid WHERE t.relname = "
            "'downloads' OR t.relispartition) x JOIN pg_class c ON c.oid = x.indexrelid JOIN pg_am a ON "
            "a.oid = c.relam WHERE pg_get_indexdef(c.oid) LIKE '%%lower(%%'"),
        &indexes, database));
    // Options are joined with semicolons in the query, so a comma separates whole entries only.
    QStringList found = indexes.split(QLatin1Char(','));
    found.sort();
    // Each partition yields the same four entries, so four remain. An old index left on any one
    // partition would show up as a fifth.
    found.removeDuplicates();
    QCOMPARE(found, (QStringList{QStringLiteral("delivery_company gin fastupdate=off"),
                                 QStringLiteral("receiving_company gin fastupdate=off"),
                                 QStringLiteral("transport_company gin fastupdate=off"),
                                 QStringLiteral("transport_number gin fastupdate=off")}));
    QString perYear;
    // Counts the trigram indexes on the partitions and sets four for each partition beside them.
    // Kind 'i' leaves out the index on the parent table, and the index of the batch numbers is
    // excluded by name.
    QVERIFY(m_server.psql(QStringLiteral("SELECT count(*) || ' of ' || 4 * (SELECT count(*) FROM pg_inherits WHERE "
                                         "inhparent = 'downloads'::regclass) FROM pg_class c JOIN pg_am a ON a.oid = "
                                         "c.relam WHERE a.amname = 'gin' AND c.relkind = 'i' AND c.relname NOT LIKE 'download_batches%'"),
                          &perYear, database));
    QCOMPARE(perYear, QStringLiteral("20 of 20")); // four text columns in each of the five years

    // The searches answer as before: '%' and '_' plain, in any case.
    ArchiveQuery query;
    // Found in the three odd downloads, "Kühl 5%_Nord", with the case ignored.
    query.company = QStringLiteral("kühl 5%_");
    std::vector<ArchiveRow> rows;
    QVERIFY2(client.query(query, rows, &error), qPrintable(error));
    QCOMPARE(rows.size(), std::size_t(3));
    // As a pattern this would match "5%_", since _ stands for any character; as plain text it
    // occurs nowhere.
    query.company = QStringLiteral("5_%");
    QVERIFY2(client.query(query, rows, &error), qPrintable(error));
    QCOMPARE(rows.size(), std::size_t(0));
    query.company.clear();
    query.transport = QStringLiteral("FROST");
    // The six downloads from before the migration and the one pushed after it.
    QCOMPARE(client.count(query, &error), 7);
}

// The record is worked out from the changed bytes, so its batch numbers and its key agree with
// them. Unlike the tests, it stops the program on failure, because it has to return a record.
ArchiveRecord TestArchiveClient::recordNaming(int index, const QString& batch) {
    ArchiveRecord record;
    QString error;
    if (!archiveRecordFromBytes(withBatch(variantOf(m_trip, index, QStringLiteral("Acme"), QString()), batch),
                                QString::number(index), QDateTime::currentDateTimeUtc(), *m_refs, record, &error))
        qFatal("%s", qPrintable(error));
    return record;
}

// An archive of version 3 with downloads naming batches in several spellings, and one naming none:
// archive init files each under its own batch numbers, trimmed and in any case, once; a push after it
// files its own.
void TestArchiveClient::migrationFilesBatches() {
    const QString connection = newDatabase();
    const QString database = QStringLiteral("archive%1").arg(m_databases);
    QString error;
    {
        ArchiveClient old(connection);
        // Leaves out version 4, which brings the batch numbers, so these downloads are stored
        // without theirs being filed.
        QVERIFY2(old.initSchemaTo(3, nullptr, &error), qPrintable(error));
    }
    ArchiveClient client(connection);
    // The first two name one batch in different spelling, with blanks and in lower case; the last
    // names none.
    const std::vector<ArchiveRecord> records{recordNaming(0, QStringLiteral("B2311-07")),
                                             recordNaming(1, QStringLiteral("  b2311-07 ")),
                                             recordNaming(2, QStringLiteral("LOT-9")), recordNaming(3, QString())};
    for (const ArchiveRecord& record : records)
        QCOMPARE(client.push(record, &error), ArchiveClient::Push::Stored);
    QStringList keys;
    // A search by batch on the older schema is an error and not an empty answer, which could be
    // read as "no such batch".
    QVERIFY(!client.batchKeys(QStringLiteral("B2311-07"), {}, {}, keys, &error)); // no version 4 yet

    QStringList done;
    QVERIFY2(client.initSchema(&done, &error), qPrintable(error));
    QVERIFY2(done.join(QLatin1Char(' ')).contains(QLatin1String("version 4")), qPrintable(done.join('\n')));
    // All four are counted, the one without a batch number included.
    QVERIFY2(done.join(QLatin1Char(' ')).contains(QLatin1String("of 4 download")), qPrintable(done.join('\n')));
    QString filed;
    QVERIFY(m_server.psql(QStringLiteral("SELECT string_agg(array_to_string(batches, '|', '?'), ',' ORDER BY "
                                         "start_time) FROM download_batches"),
                          &filed, database));
    // The download that names no batch has a row too, with an empty list, hence the comma at the
    // end. A null inside a list would show as a question mark.
    QCOMPARE(filed, QStringLiteral("b2311-07,b2311-07,lot-9,"));
    QVERIFY2(client.batchKeys(QStringLiteral(" B2311-07"), {}, {}, keys, &error), qPrintable(error));
    // The question is trimmed and its case ignored, just as the stored numbers are. The keys come
    // with the earlier download first.
    QCOMPARE(keys, (QStringList{records[0].sha256, records[1].sha256}));
    QVERIFY2(client.batchKeys(QStringLiteral("lot-9"), {}, {}, keys, &error), qPrintable(error));
    QCOMPARE(keys, QStringList{records[2].sha256});

    // Filed once: init again finds nothing to file; a push files its own at once.
    QVERIFY2(client.initSchema(&done, &error), qPrintable(error));
    // The exact comparison also shows that the list is replaced on each call, since it still held
    // the lines of the first run.
    QCOMPARE(done, QStringList{QStringLiteral("the archive's schema is at version 4: nothing to do")});
    const ArchiveRecord later = recordNaming(4, QStringLiteral("B2311-07"));
    QCOMPARE(client.push(later, &error), ArchiveClient::Push::Stored);
    QVERIFY2(client.batchKeys(QStringLiteral("b2311-07"), {}, {}, keys, &error), qPrintable(error));
    // The push filed the new download itself, with no init in between; being the latest, it stands
    // last.
    QCOMPARE(keys, (QStringList{records[0].sha256, records[1].sha256, later.sha256}));
}

void TestArchiveClient::journeyFromTheArchive_data() {
    // The fixture, made once: Data holds downloads 0 and 1 of the trip's batch; the archive holds 1
    // again, 2 of the batch, 3 of another batch, and 4, whose site filed it under the trip's batch
    // though its bytes name another.
    if (m_journeyRoot.isEmpty() && m_server.running()) {
        // Built in the data function because the rows below need the key of the lying row and the
        // list of sources before the test runs.
        const QString connection = newDatabase();
        ArchiveClient client(connection);
        QString error;
        if (!client.initSchema(nullptr, &error))
            qFatal("%s", qPrintable(error));
        m_journeyRoot = m_dir.filePath(QStringLiteral("journey"));
        QDir().mkpath(m_journeyRoot + QStringLiteral("/Data"));
        for (int i : {0, 1}) {
            // Made just as recordNaming makes its bytes, so leg 1 here and record 1 in the archive
            // are the same download with the same key.
            writeFile(m_journeyRoot + QStringLiteral("/Data/leg%1.bin").arg(i),
                      withBatch(variantOf(m_trip, i, QStringLiteral("Acme"), QString()), QStringLiteral("B2311-07")));
            m_journeySources << QStringLiteral("leg%1.bin").arg(i);
        }
        for (int i : {1, 2, 3, 4}) {
            ArchiveRecord record = recordNaming(i, i == 3 || i == 4 ? QStringLiteral("OTHER-3") : QStringLiteral("B2311-07"));
            if (i == 4) {
                // Only the filed batch changes, not the bytes, so the key still matches and the
                // server accepts the row. Its claim can be disproved only by reading the product
                // list in the bytes.
                record.batches = QStringList{QStringLiteral("b2311-07")};
                m_liar = record.sha256;
            }
            if (client.push(record, &error) != ArchiveClient::Push::Stored)
                qFatal("%s", qPrintable(error));
            // Of the four archived downloads only 2 is expected as an archive leg: 1 is already in
            // Data, 3 names another batch, and 4 is to be left out.
            if (i == 2)
                m_journeySources << QStringLiteral("archive:") + record.sha256;
        }
        m_journeyConfig = configFor(connection);
    }
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("batch");
    QTest::addColumn<int>("exitCode"); // -1: 0 or 1, as the journey's verdict goes
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("said"); // on standard error
    const QString nowhere = m_dir.filePath(QStringLiteral("nowhere.ini"));
    // A host that is a directory path means a Unix socket in that directory. There is none, so the
    // connection fails quickly and without touching a network.
    writeFile(nowhere, "[Archive]\nConnection=host=" + m_dir.path().toUtf8() + " port=1 dbname=x connect_timeout=3\n");
    QTest::newRow("Data and archive, one download in both, a lying row")
        << m_journeyConfig << QStringLiteral("b2311-07") << -1 << m_journeySources
        << QStringLiteral("archive:%1: left out").arg(m_liar);
    // The archive answers, but no download matches: exit code 1, unlike the 2 for an archive that
    // cannot be asked.
    QTest::newRow("a batch no download names") << m_journeyConfig << QStringLiteral("NONE-1") << 1 << QStringList()
                                               << QString();
    QTest::newRow("the archive cannot be reached")
        << nowhere << QStringLiteral("B2311-07") << 2 << QStringList() << QStringLiteral("cannot be reached");
}

// olvix-cli journey --archive: the legs of Data and of the archive as one journey, each download once,
// the archive's word on a batch checked against the bytes; when the archive cannot be asked, nothing
// printed and exit code 2.
void TestArchiveClient::journeyFromTheArchive() {
    QFETCH(QString, config);
    QFETCH(QString, batch);
    QFETCH(int, exitCode);
    QFETCH(QStringList, sources);
    QFETCH(QString, said);
    // The root supplies the legs of Data, and the config file names the archive.
    const Run run = cli({QStringLiteral("journey"), batch, QStringLiteral("--archive"), QStringLiteral("--json"),
                         QStringLiteral("--config"), config},
                        m_journeyRoot);
    if (exitCode < 0)
        QVERIFY2(run.exitCode == 0 || run.exitCode == 1, qPrintable(run.err));
    else
        QVERIFY2(run.exitCode == exitCode, qPrintable(QString::number(run.exitCode) + run.err));
    if (!said.isEmpty())
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
    // Printing the legs of Data alone would look like a complete journey, so nothing may reach
    // standard output.
    if (exitCode == 2) {
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        return;
    }
    const QJsonObject journey = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QStringList found;
    for (const QJsonValue& leg : journey.value(QStringLiteral("legs")).toArray()) {
        const QString source = leg.toObject().value(QStringLiteral("source")).toString();
        // Files are compared by name, as their path depends on the temporary directory; archive
        // legs keep the whole text with the key.
        found << (source.startsWith(QLatin1String("archive:")) ? source : QFileInfo(source).fileName());
    }
    // Both lists are sorted because this test is about which legs are found. Repeats survive
    // sorting, so download 1 listed from both places would still fail.
    found.sort();
    sources.sort();
    QCOMPARE(found, sources);
    if (sources.isEmpty())
        QVERIFY2(run.out.contains(QLatin1String("no download names batch")), qPrintable(run.out));
}

QTEST_GUILESS_MAIN(TestArchiveClient)
#include "TestArchiveClient.moc"
