/*
 * Keeps downloads in a PostgreSQL archive through libpq and finds them again by search fields, key
 * or batch number. A typical call makes sure a connection is open, collects its values in
 * Parameters, runs a statement and turns the rows into records; failures come back as text through
 * the error pointer. The connection, the set of year partitions known to exist and the cached
 * schema version form the shared state, and open() resets all three. initSchemaTo must have set up
 * the archive before anything can be pushed, and a push makes the year's partition before it
 * inserts.
 */
#include "archive/ArchiveClient.h"

#include "archive/LibPq.h"
#include "logdata/DownloadFingerprint.h"
#include "logdata/LoggerImage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// The advisory lock every change of the schema (and every new year's partition) is made under, so that
// two sites initialising or pushing a new year at once never race.
constexpr qint64 kSchemaLock = 0x4F4C5649584152LL; // "OLVIXAR"
constexpr int kSchemaVersion = ArchiveClient::kNewest;

// libpq, loaded by the first open(): every other call follows a connection made through it.
const LibPq& pq() {
    // Dereferenced unchecked: open() must have loaded the library first, which holds wherever
    // m_conn is set.
    return *LibPq::load(nullptr);
}

// Frees a result on every way out of a scope, the early error returns included.
struct ResultDeleter {
    void operator()(PGresult* result) const { pq().PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Takes the place of libpq's default handler, which prints server notices to stderr.
void quietNotices(void*, const char*) {}

QString lastMessage(PGconn* conn) {
    return QString::fromUtf8(pq().PQerrorMessage(conn)).trimmed();
}

// Asks the result first, then the connection. libpq returns a null result when it could not even
// send the command or ran out of memory, and then only the connection has a message.
QString resultMessage(PGresult* result, PGconn* conn) {
    const char* message = result ? pq().PQresultErrorMessage(result) : nullptr;
    const QString text = message && *message ? QString::fromUtf8(message).trimmed() : lastMessage(conn);
    return text.isEmpty() ? QStringLiteral("no answer from the archive server") : text;
}

// Always returns false, so that a caller can store the reason and leave in one statement. A null
// `error` means the caller does not want the reason.
bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// The parameters of one statement, all sent as text except those added as binary.
class Parameters {
public:
    // Each add returns the value's number counted from 1, which is the n of its $n in the
    // statement. An int fits the qint64 and the bool overload equally well and does not compile,
    // hence the casts to qint64 at the calls; a char pointer would silently pick the bool one.
    int add(const QString& text) { return addBytes(text.toUtf8(), 0); }
    int addNull() {
        m_values.emplace_back();
        m_null.push_back(true);
        m_formats.push_back(0);
        return static_cast<int>(m_values.size());
    }
    int addBinary(const QByteArray& bytes) { return addBytes(bytes, 1); }
    // 17 significant digits are enough to bring a double back exactly from its text.
    int add(const std::optional<double>& value) { return value ? add(QString::number(*value, 'g', 17)) : addNull(); }
    int add(qint64 value) { return add(QString::number(value)); }
    int add(bool value) { return add(value ? QStringLiteral("true") : QStringLiteral("false")); }
    // The text values, as psql's EXECUTE takes them (null ones as NULL).
    QStringList literals() const {
        // For showing the statement, not for running it. Quotes inside a text are doubled, so
        // don't becomes 'don''t', and a binary value appears as NULL.
        QStringList out;
        for (std::size_t i = 0; i < m_values.size(); ++i) {
            if (m_null[i] || m_formats[i] != 0) {
                out << QStringLiteral("NULL");
                continue;
            }
            QString text = QString::fromUtf8(m_values[i]);
            out << QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        }
        return out;
    }
    // Whole seconds since the epoch, to be wrapped in to_timestamp() by the statement; an invalid
    // time is sent as NULL.
    int addTime(const QDateTime& time) {
        return time.isValid() ? add(QString::number(time.toSecsSinceEpoch())) : addNull();
    }
    QString ref(int index) const { return QStringLiteral("$%1").arg(index); }

    PGresult* exec(PGconn* conn, const QByteArray& sql, int resultFormat = 0) {
        // The pointers lead into m_values, which stays unchanged until the call returns. No
        // parameter types are given, so the server infers them from the statement, and a place
        // whose type is not clear there needs a cast such as $1::integer. The result format covers
        // all columns at once: 0 for text, 1 for binary.
        std::vector<const char*> values;
        std::vector<int> lengths;
        for (std::size_t i = 0; i < m_values.size(); ++i) {
            values.push_back(m_null[i] ? nullptr : m_values[i].constData());
            lengths.push_back(static_cast<int>(m_values[i].size()));
        }
        return pq().PQexecParams(conn, sql.constData(), static_cast<int>(values.size()), nullptr, values.data(),
                                 lengths.data(), m_formats.data(), resultFormat);
    }

private:
    // The three vectors grow by one entry together; exec() reads them by the same index.
    int addBytes(const QByteArray& bytes, int format) {
        m_values.push_back(bytes);
        m_null.push_back(false);
        m_formats.push_back(format);
        return static_cast<int>(m_values.size());
    }
    std::vector<QByteArray> m_values;
    std::vector<bool> m_null;
    std::vector<int> m_formats;
};

// Version 1: the downloads table partitioned by year of start time, its indexes (those of the text
// searches are version 3's), the site role, the function that adds a year's partition, and the trigger
// that refuses any change of a stored row.
const char kVersion1[] = R"SQL(
CREATE TABLE downloads (
    sha256 text NOT NULL CHECK (sha256 ~ '^[0-9a-f]{64}$'),
    start_time timestamptz NOT NULL,
    stop_time timestamptz NOT NULL,
    bytes bytea NOT NULL CHECK (length(bytes) = 16384),
    serial text NOT NULL,
    delivery_company text NOT NULL,
    receiving_company text NOT NULL,
    transport_company text NOT NULL,
    transport_number text NOT NULL,
    delivery_date date,
    lower_limit double precision,
    upper_limit double precision,
    readings integer NOT NULL,
    minimum double precision,
    maximum double precision,
    mean double precision,
    mkt double precision,
    seconds_above bigint,
    seconds_below bigint,
    alarm_single boolean,
    alarm_cumulative boolean,
    check_result text NOT NULL CHECK (check_result IN ('PASS', 'FAIL', 'unknown')),
    site text NOT NULL,
    pushed_by text NOT NULL,
    saved_at timestamptz,
    archived_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (sha256, start_time)
) PARTITION BY RANGE (start_time);
CREATE INDEX downloads_serial_start ON downloads (serial, start_time);
CREATE INDEX downloads_start ON downloads (start_time);
CREATE INDEX downloads_alarm ON downloads (start_time) WHERE alarm_single OR alarm_cumulative;

CREATE FUNCTION olvix_refuse_change() RETURNS trigger LANGUAGE plpgsql AS $f$
BEGIN
    RAISE EXCEPTION 'the archive keeps every download as it was stored: % is refused', TG_OP
        USING ERRCODE = 'insufficient_privilege';
END
$f$;
CREATE TRIGGER downloads_keep_rows BEFORE UPDATE OR DELETE ON downloads
    FOR EACH ROW EXECUTE FUNCTION olvix_refuse_change();
CREATE TRIGGER downloads_keep_table BEFORE TRUNCATE ON downloads
    FOR EACH STATEMENT EXECUTE FUNCTION olvix_refuse_change();

CREATE FUNCTION olvix_add_year(year integer) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
SET search_path FROM CURRENT AS $f$
DECLARE
    part text := 'downloads_' || year;
BEGIN
    IF year < 1970 OR year > 2200 THEN
        RAISE EXCEPTION 'a download starting in % cannot be archived', year;
    END IF;
    IF to_regclass(part) IS NOT NULL THEN
        RETURN;
    END IF;
    PERFORM pg_advisory_xact_lock(%LOCK%);
    EXECUTE format('CREATE TABLE IF NOT EXISTS %I PARTITION OF downloads FOR VALUES FROM (%L) TO (%L)', part,
                   make_timestamptz(year, 1, 1, 0, 0, 0, 'UTC'), make_timestamptz(year + 1, 1, 1, 0, 0, 0, 'UTC'));
    EXECUTE format('CREATE OR REPLACE TRIGGER %I BEFORE TRUNCATE ON %I FOR EACH STATEMENT '
                   'EXECUTE FUNCTION olvix_refuse_change()', part || '_keep_table', part);
END
$f$;
REVOKE ALL ON FUNCTION olvix_add_year(integer) FROM PUBLIC;

DO $r$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'olvix_site') THEN
        CREATE ROLE olvix_site NOLOGIN;
    END IF;
END
$r$;
DO $g$
BEGIN
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO olvix_site', current_schema());
END
$g$;
GRANT SELECT, INSERT ON downloads TO olvix_site;
GRANT SELECT ON olvix_schema TO olvix_site;
GRANT EXECUTE ON FUNCTION olvix_add_year(integer) TO olvix_site;
)SQL";

// Version 2: the server checks what a site sends. A row's key must be the SHA-256 of its bytes, worked
// out by the server itself, and its site and pusher are the login that inserts it, whatever the client
// claims, so no site can store a download under another's name or keep another's download out. The
// function that adds a year's partition looks up names in the archive's own schema and never in a
// caller's temporary tables. audit_heads keeps, insert-only, the heads of each site's audit trails as
// witnesses out of the site's reach.
const char kVersion2[] = R"SQL(
CREATE FUNCTION olvix_check_insert() RETURNS trigger LANGUAGE plpgsql AS $f$
BEGIN
    IF NEW.sha256 IS DISTINCT FROM encode(sha256(NEW.bytes), 'hex') THEN
        RAISE EXCEPTION 'download %: its key is not the SHA-256 of its bytes (%)', NEW.sha256,
            encode(sha256(NEW.bytes), 'hex') USING ERRCODE = 'check_violation';
    END IF;
    NEW.site := session_user;
    NEW.pushed_by := session_user;
    NEW.archived_at := now();
    RETURN NEW;
END
$f$;
CREATE TRIGGER downloads_check_insert BEFORE INSERT ON downloads
    FOR EACH ROW EXECUTE FUNCTION olvix_check_insert();
CREATE TABLE audit_heads (
    site text NOT NULL,
    root text NOT NULL,
    head text NOT NULL CHECK (head ~ '^[0-9a-f]{64}$'),
    witnessed_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX audit_heads_site_root ON audit_heads (site, root, witnessed_at);
CREATE FUNCTION olvix_check_head() RETURNS trigger LANGUAGE plpgsql AS $f$
BEGIN
    NEW.site := session_user;
    NEW.witnessed_at := now();
    RETURN NEW;
END
$f$;
CREATE TRIGGER audit_heads_check_insert BEFORE INSERT ON audit_heads
    FOR EACH ROW EXECUTE FUNCTION olvix_check_head();
CREATE TRIGGER audit_heads_keep_rows BEFORE UPDATE OR DELETE ON audit_heads
    FOR EACH ROW EXECUTE FUNCTION olvix_refuse_change();
CREATE TRIGGER audit_heads_keep_table BEFORE TRUNCATE ON audit_heads
    FOR EACH STATEMENT EXECUTE FUNCTION olvix_refuse_change();
GRANT SELECT, INSERT ON audit_heads TO olvix_site;
DO $p$
BEGIN
    EXECUTE format('ALTER FUNCTION olvix_check_head() SET search_path = %I, pg_temp', current_schema());
    EXECUTE format('ALTER FUNCTION olvix_add_year(integer) SET search_path = %I, pg_temp', current_schema());
    EXECUTE format('ALTER FUNCTION olvix_check_insert() SET search_path = %I, pg_temp', current_schema());
    EXECUTE format('ALTER FUNCTION olvix_refuse_change() SET search_path = %I, pg_temp', current_schema());
END
$p$;
)SQL";

// Version 3: the company and transport searches ("contains", in any case) go through trigram indexes
// of the lower-case texts, one per column, on every year's partition. A search is answered from the
// index alone, never from a list of entries still waiting to be sorted in (fastupdate off): each push
// puts its trigrams in place at once. The indexes an older program made (trigram ones with a waiting
// list, or plain ones where the server had no pg_trgm) are replaced; the statistics of the new index
// expressions are gathered at once, so that the planner weighs a search text from the first query.
const char kVersion3[] = R"SQL(
SET LOCAL maintenance_work_mem = '256MB';
DROP INDEX IF EXISTS downloads_delivery_company, downloads_receiving_company, downloads_transport_company,
    downloads_transport_number;
CREATE INDEX downloads_delivery_company ON downloads USING gin (lower(delivery_company) %TRGM%.gin_trgm_ops)
    WITH (fastupdate = off);
CREATE INDEX downloads_receiving_company ON downloads USING gin (lower(receiving_company) %TRGM%.gin_trgm_ops)
    WITH (fastupdate = off);
CREATE INDEX downloads_transport_company ON downloads USING gin (lower(transport_company) %TRGM%.gin_trgm_ops)
    WITH (fastupdate = off);
CREATE INDEX downloads_transport_number ON downloads USING gin (lower(transport_number) %TRGM%.gin_trgm_ops)
    WITH (fastupdate = off);
ANALYZE downloads;
)SQL";

// Version 4: the batch numbers each download's product list names, as its pusher decoded them from the
// bytes (the server cannot read the product list), one row per download, insert-only, found through a
// GIN index. The rows archived before are filed by archive init (fillBatches). What a site files is its
// word only: the journey checks every download against its own product list.
const char kVersion4[] = R"SQL(
CREATE TABLE download_batches (
    sha256 text NOT NULL,
    start_time timestamptz NOT NULL,
    batches text[] NOT NULL,
    PRIMARY KEY (sha256, start_time),
    FOREIGN KEY (sha256, start_time) REFERENCES downloads (sha256, start_time)
);
CREATE INDEX download_batches_batches ON download_batches USING gin (batches) WITH (fastupdate = off);
CREATE TRIGGER download_batches_keep_rows BEFORE UPDATE OR DELETE ON download_batches
    FOR EACH ROW EXECUTE FUNCTION olvix_refuse_change();
CREATE TRIGGER download_batches_keep_table BEFORE TRUNCATE ON download_batches
    FOR EACH STATEMENT EXECUTE FUNCTION olvix_refuse_change();
GRANT SELECT, INSERT ON download_batches TO olvix_site;
)SQL";

// Downloads whose batch numbers archive init files in one transaction.
constexpr int kFillChunk = 5000;

// A text[] value as the server reads it: every element quoted.
QString arrayLiteral(const QStringList& items) {
    QStringList quoted;
    for (QString item : items) {
        // A PostgreSQL text cannot hold a zero character, so it is dropped.
        item.remove(QChar(0));
        // Backslashes go first; the other way round, those put before the quotes would be doubled
        // as well. The text a"b ends up as {"a\"b"}, and an empty list as {}.
        item.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        quoted << QLatin1Char('"') + item + QLatin1Char('"');
    }
    return QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}');
}

// recordOf() reads these columns by position, so a column added, removed or moved here must be
// changed there as well. Instants travel as whole epoch seconds and the delivery date as ISO text,
// which keeps them free of the server's date style.
const char kColumns[] =
    "sha256, serial, extract(epoch FROM start_time)::bigint, extract(epoch FROM stop_time)::bigint, "
    "delivery_company, receiving_company, transport_company, transport_number, to_char(delivery_date, "
    "'YYYY-MM-DD'), lower_limit, upper_limit, readings, minimum, maximum, mean, mkt, seconds_above, seconds_below, "
    "alarm_single, alarm_cumulative, check_result, site, pushed_by, extract(epoch FROM saved_at)::bigint";

// libpq gives an empty string for NULL, so the two cannot be told apart here.
QString text(PGresult* r, int row, int column) {
    return QString::fromUtf8(pq().PQgetvalue(r, row, column));
}
// Keeps NULL apart from 0: a missing limit or temperature stays missing.
std::optional<double> number(PGresult* r, int row, int column) {
    if (pq().PQgetisnull(r, row, column))
        return std::nullopt;
    return QByteArray(pq().PQgetvalue(r, row, column)).toDouble();
}
qint64 integer(PGresult* r, int row, int column) {
    return pq().PQgetisnull(r, row, column) ? 0 : QByteArray(pq().PQgetvalue(r, row, column)).toLongLong();
}
QDateTime instant(PGresult* r, int row, int column) {
    return pq().PQgetisnull(r, row, column) ? QDateTime()
                                            : QDateTime::fromSecsSinceEpoch(integer(r, row, column), Qt::UTC);
}
// In text format the server writes a boolean as t or f; NULL counts as false.
bool flag(PGresult* r, int row, int column) {
    return !pq().PQgetisnull(r, row, column) && pq().PQgetvalue(r, row, column)[0] == 't';
}

// The positions are those of kColumns. Seconds and alarms stored as NULL read as 0 and false; an
// absent lowerLimit is what tells such a record from one with no alarm, since insert() writes
// those NULLs exactly when it has no lower limit. The bytes are not among the columns and are not
// filled in.
ArchiveRecord recordOf(PGresult* r, int row) {
    ArchiveRecord record;
    record.sha256 = text(r, row, 0);
    record.serial = text(r, row, 1);
    record.startTime = instant(r, row, 2);
    record.stopTime = instant(r, row, 3);
    record.deliveryCompany = text(r, row, 4);
    record.receivingCompany = text(r, row, 5);
    record.transportCompany = text(r, row, 6);
    record.transportNumber = text(r, row, 7);
    if (!pq().PQgetisnull(r, row, 8))
        record.deliveryDate = QDate::fromString(text(r, row, 8), Qt::ISODate);
    record.lowerLimit = number(r, row, 9);
    record.upperLimit = number(r, row, 10);
    record.readings = static_cast<int>(integer(r, row, 11));
    record.minimum = number(r, row, 12);
    record.maximum = number(r, row, 13);
    record.mean = number(r, row, 14);
    record.mkt = number(r, row, 15);
    record.secondsAbove = integer(r, row, 16);
    record.secondsBelow = integer(r, row, 17);
    record.alarmSingle = flag(r, row, 18);
    record.alarmCumulative = flag(r, row, 19);
    record.check = text(r, row, 20);
    record.site = text(r, row, 21);
    record.user = text(r, row, 22);
    record.savedAt = instant(r, row, 23);
    return record;
}

// A pattern for LIKE that matches `text` anywhere, its own wildcard characters taken literally. The
// server lower-cases it as it does the column, so both follow the same case rules.
QString containsPattern(const QString& text) {
    // The text 50%_a becomes %50\%\_a%, where only the outer percent signs still act as wildcards.
    QString escaped;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// " WHERE ..." of a query, its values added to `params`.
QByteArray whereClause(const ArchiveQuery& q, Parameters& params) {
    // Terms are added only for the fields that are set and joined with AND; with none set the
    // result is empty and the query covers the whole table. Numbers come from `params`, so values
    // already in it, or added after, keep their own places. Search texts go in as values, never
    // into the SQL itself.
    QStringList terms;
    if (!q.serial.isEmpty())
        terms << QStringLiteral("serial = %1").arg(params.ref(params.add(q.serial)));
    if (q.from.isValid())
        terms << QStringLiteral("start_time >= to_timestamp(%1)").arg(params.ref(params.addTime(q.from)));
    if (q.to.isValid())
        terms << QStringLiteral("start_time <= to_timestamp(%1)").arg(params.ref(params.addTime(q.to)));
    if (q.before.isValid()) {
        // Newest first, then by key: the rows after the cursor started before it, or in the same second
        // with a greater key. The first term alone bounds the scan of the start time index.
        const QString time = params.ref(params.addTime(q.before.startTime));
        // Without a key the whole second of the cursor is skipped.
        if (q.before.sha256.isEmpty()) {
            terms << QStringLiteral("start_time < to_timestamp(%1)").arg(time);
        } else {
            // With a cursor at second 100 and key b, the rows (100, c) and (99, a) follow, while
            // (100, a) and (100, b) do not. `time` is one value used in both terms.
            terms << QStringLiteral("start_time <= to_timestamp(%1)").arg(time)
                  << QStringLiteral("(start_time < to_timestamp(%1) OR sha256 > %2)")
                         .arg(time, params.ref(params.add(q.before.sha256)));
        }
    }
    // Each text is matched by the trigram index of its column (the pattern is a value of the statement,
    // so the server plans with it and sees its trigrams).
    if (!q.company.isEmpty()) {
        // One value serves both columns, as its place is written twice.
        const QString p = params.ref(params.add(containsPattern(q.company)));
        terms << QStringLiteral("(lower(delivery_company) LIKE lower(%1) OR lower(receiving_company) LIKE lower(%1))")
                     .arg(p);
    }
    if (!q.transport.isEmpty()) {
        const QString p = params.ref(params.add(containsPattern(q.transport)));
        terms << QStringLiteral("(lower(transport_company) LIKE lower(%1) OR lower(transport_number) LIKE lower(%1))")
                     .arg(p);
    }
    if (q.alarmOnly)
        terms << QStringLiteral("(alarm_single OR alarm_cumulative)");
    return terms.isEmpty() ? QByteArray() : (QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "))).toUtf8();
}

} // namespace

// Counts back in calendar months; where the target month lacks the day, Qt takes its last day.
QDateTime archiveDefaultFrom(const QDateTime& now) {
    return now.addMonths(-kArchiveDefaultMonths);
}

ArchiveClient::ArchiveClient(QString connection) : m_connection(std::move(connection)) {}

ArchiveClient::~ArchiveClient() {
    if (m_conn)
        pq().PQfinish(m_conn);
}

int ArchiveClient::schemaVersion() {
    return kSchemaVersion;
}

// Always starts afresh: an existing connection is closed and what was learnt through it, the
// partitions and the schema version, is forgotten, as the new one may find another state. On a
// failure to connect m_conn is null again, so the next ensureOpen() tries once more.
bool ArchiveClient::open(QString* error) {
    if (m_conn) {
        pq().PQfinish(m_conn);
        m_conn = nullptr;
    }
    m_years.clear();
    m_serverSchema = -1;
    // connect_timeout first, so that one in the connection text overrides it.
    const QByteArray connection = m_connection.toUtf8();
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "olvix", connection.constData(), nullptr};
    QString loadError;
    // Must come before any pq() call on a first open, because pq() relies on the library being
    // loaded.
    if (LibPq::load(&loadError) == nullptr)
        return fail(error, QStringLiteral("the archive server cannot be reached: %1").arg(loadError));
    // The final 1 lets dbname hold a whole connection string, whose settings replace the keywords
    // that stand before it.
    m_conn = pq().PQconnectdbParams(keywords, values, 1);
    if (!m_conn)
        return fail(error, QStringLiteral("the archive server cannot be reached: out of memory"));
    if (pq().PQstatus(m_conn) != CONNECTION_OK) {
        // Copied before PQfinish, which frees the text.
        const QString message = lastMessage(m_conn);
        pq().PQfinish(m_conn);
        m_conn = nullptr;
        return fail(error, QStringLiteral("the archive server cannot be reached: %1").arg(message));
    }
    pq().PQsetNoticeProcessor(m_conn, quietNotices, nullptr);
    // With the session in UTC, the texts of timestamps (fillBatches reads start times as text) and
    // day intervals do not depend on the server's own zone.
    Result r(pq().PQexec(m_conn, "SET TIME ZONE 'UTC'"));
    if (pq().PQresultStatus(r.get()) != PGRES_COMMAND_OK)
        return fail(error, resultMessage(r.get(), m_conn));
    return true;
}

bool ArchiveClient::connected() const {
    // Local knowledge only: PQstatus does not ask the server, so a connection cut meanwhile still
    // counts as good until a statement fails on it.
    return m_conn && pq().PQstatus(m_conn) == CONNECTION_OK;
}

bool ArchiveClient::ensureOpen(QString* error) {
    if (m_conn && pq().PQstatus(m_conn) == CONNECTION_OK)
        return true;
    return open(error);
}

// Brings the schema up to `target`, one version after another, in a single transaction: either all
// missing steps are kept or none. An archive at version 2 with target 4 gets steps 3 and 4, and
// each leaves its row in olvix_schema. An archive already beyond `target` is left at its version.
// Filing the batch numbers follows after the commit.
bool ArchiveClient::initSchemaTo(int target, QStringList* done, QString* error) {
    if (target < 1 || target > kSchemaVersion)
        return fail(error, QStringLiteral("the archive's schema has no version %1").arg(target));
    if (!ensureOpen(error))
        return false;
    auto command = [this](const QByteArray& sql, QString* why) {
        // PQexec takes several statements in one string, which the version scripts need; the
        // parameter form allows just one. A SELECT such as the lock's answers with rows, hence the
        // second accepted status.
        Result r(pq().PQexec(m_conn, sql.constData()));
        if (pq().PQresultStatus(r.get()) == PGRES_COMMAND_OK || pq().PQresultStatus(r.get()) == PGRES_TUPLES_OK)
            return true;
        return fail(why, resultMessage(r.get(), m_conn));
    };
    auto rollback = [&](const QString& why) {
        // Ends the failed transaction, so that the connection can be used again; the answer is of
        // no interest but still has to be freed.
        pq().PQclear(pq().PQexec(m_conn, "ROLLBACK"));
        return fail(error, QStringLiteral("the archive's schema cannot be set up: %1").arg(why));
    };
    QString why;
    if (!command("BEGIN", &why))
        return rollback(why);
    // The lock is taken before the version is read: a second init waits here, then sees what the
    // first has committed and skips those steps. It is released by COMMIT or ROLLBACK.
    if (!command("SELECT pg_advisory_xact_lock(" + QByteArray::number(kSchemaLock) + ")", &why) ||
        !command("CREATE TABLE IF NOT EXISTS olvix_schema (version integer NOT NULL, applied_at timestamptz NOT "
                 "NULL DEFAULT now())",
                 &why))
        return rollback(why);
    Result current(pq().PQexec(m_conn, "SELECT coalesce(max(version), 0) FROM olvix_schema"));
    if (pq().PQresultStatus(current.get()) != PGRES_TUPLES_OK)
        return rollback(resultMessage(current.get(), m_conn));
    const int version = QByteArray(pq().PQgetvalue(current.get(), 0, 0)).toInt();
    if (version > kSchemaVersion)
        return rollback(QStringLiteral("the archive has schema version %1, newer than this program knows (%2)")
                            .arg(version)
                            .arg(kSchemaVersion));
    QStringList steps;
    if (version < 1) {
        QByteArray sql(kVersion1);
        // Puts the same lock number into olvix_add_year, so making a partition and changing the
        // schema exclude each other.
        sql.replace("%LOCK%", QByteArray::number(kSchemaLock));
        if (!command(sql, &why))
            return rollback(why);
        if (!command("INSERT INTO olvix_schema (version) VALUES (1)", &why))
            return rollback(why);
        steps << QStringLiteral("created the archive's tables, indexes and the role olvix_site (schema version 1)");
    }
    if (version < 2 && target >= 2) {
        if (!command(kVersion2, &why) || !command("INSERT INTO olvix_schema (version) VALUES (2)", &why))
            return rollback(why);
        steps << QStringLiteral("the archive now checks each download's key and names its site by the login "
                                "(schema version 2)");
    }
    if (version < 3 && target >= 3) {
        // Runs inside this transaction, so the dropped indexes are back if a later step fails.
        QString trigrams;
        if (!textIndexes(&trigrams, &why))
            return rollback(why);
        if (!command("INSERT INTO olvix_schema (version) VALUES (3)", &why))
            return rollback(why);
        steps << QStringLiteral("company and transport searches use trigram indexes (pg_trgm %1) that take each "
                                "download at once (schema version 3)")
                     .arg(trigrams);
    }
    if (version < 4 && target >= 4) {
        if (!command(kVersion4, &why) || !command("INSERT INTO olvix_schema (version) VALUES (4)", &why))
            return rollback(why);
        steps << QStringLiteral("downloads are found by the batch numbers of their products (schema version 4)");
    }
    if (!command("COMMIT", &why))
        return rollback(why);
    // The cached version is out of date now; the next push asks again and, from version 4 on,
    // files batch numbers too.
    m_serverSchema = -1;
    // Every init files what is missing: the rows archived before version 4, and those an older program
    // pushed since.
    if (target >= 4) {
        // Only after COMMIT, because each chunk is a transaction of its own: a failure here leaves
        // the new schema and the chunks already filed in place.
        const qint64 filled = fillBatches(&why);
        if (filled < 0)
            return fail(error, QStringLiteral("the batch numbers of the downloads archived before cannot be filed "
                                              "(archive init again goes on where this stopped): %1")
                                   .arg(why));
        if (filled > 0)
            steps << QStringLiteral("filed the batch numbers of %1 download(s) archived without them").arg(filled);
    }
    if (steps.isEmpty())
        steps << QStringLiteral("the archive's schema is at version %1: nothing to do").arg(std::max(version, target));
    if (done)
        *done = steps;
    return true;
}

// Step 3 of initSchemaTo(), run within its transaction and under its lock. It makes sure the
// server offers pg_trgm, creates the extension, finds its schema and then builds the indexes;
// `trigrams` receives the extension's version.
bool ArchiveClient::textIndexes(QString* trigrams, QString* why) {
    // The first value of the first row, or empty when the query gives no row; false only when the
    // query itself fails.
    const auto scalar = [this](const char* sql, QByteArray& value, QString* message) {
        Result r(pq().PQexec(m_conn, sql));
        if (pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            return fail(message, resultMessage(r.get(), m_conn));
        value = pq().PQntuples(r.get()) > 0 ? QByteArray(pq().PQgetvalue(r.get(), 0, 0)) : QByteArray();
        return true;
    };
    QByteArray value;
    if (!scalar("SELECT 1 FROM pg_available_extensions WHERE name = 'pg_trgm'", value, why))
        return false;
    if (value.isEmpty())
        return fail(why, QStringLiteral("the server has no extension pg_trgm, which the company and transport searches "
                                        "need: install the server's contrib modules (Debian's postgresql package "
                                        "holds them)"));
    Result created(pq().PQexec(m_conn, "CREATE EXTENSION IF NOT EXISTS pg_trgm"));
    if (pq().PQresultStatus(created.get()) != PGRES_COMMAND_OK) {
        QByteArray login;
        scalar("SELECT current_user", login, nullptr);
        return fail(why, QStringLiteral("the extension pg_trgm, which the company and transport searches need, cannot "
                                        "be created by the login %1 (%2): run archive init as the owner of the "
                                        "archive's database, or have a superuser run CREATE EXTENSION pg_trgm in it")
                             .arg(QString::fromUtf8(login), resultMessage(created.get(), m_conn)));
    }
    // Where the extension lives, which need not be on the search path.
    QByteArray schema;
    if (!scalar("SELECT quote_ident(n.nspname) || ' ' || e.extversion FROM pg_extension e JOIN pg_namespace n ON "
                "n.oid = e.extnamespace WHERE e.extname = 'pg_trgm'",
                schema, why))
        return false;
    const QList<QByteArray> parts = schema.split(' ');
    if (trigrams)
        *trigrams = QString::fromUtf8(parts.value(1));
    QByteArray sql(kVersion3);
    // The operator class is named with its schema, already quoted by the server.
    sql.replace("%TRGM%", parts.value(0));
    Result r(pq().PQexec(m_conn, sql.constData()));
    if (pq().PQresultStatus(r.get()) != PGRES_COMMAND_OK && pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        return fail(why, resultMessage(r.get(), m_conn));
    return true;
}

// Files the batch numbers of downloads that have none, chunk by chunk in the order of key and
// start time, and returns how many rows it added, or -1. No progress is kept outside the table: a
// download with a row in download_batches is skipped, so a later run picks up what an interrupted
// one left. SQL's substring() counts from 1, hence the block's offset plus one.
qint64 ArchiveClient::fillBatches(QString* why) {
    // The product block alone is read: the rest of the bytes is not needed to decode the list.
    const QByteArray select =
        "SELECT d.sha256, d.start_time::text, substring(d.bytes FROM " +
        QByteArray::number(ImageLayout::kProductBlock + 1) + " FOR " +
        QByteArray::number(ImageLayout::kProductBlockSize) +
        ") FROM downloads d WHERE (d.sha256, d.start_time) > ($1, $2::timestamptz) AND NOT EXISTS (SELECT FROM "
        "download_batches b WHERE b.sha256 = d.sha256 AND b.start_time = d.start_time) ORDER BY d.sha256, "
        "d.start_time LIMIT " +
        QByteArray::number(kFillChunk);
    // The whole chunk travels as one JSON value, which the server unpacks into rows. A row filed
    // meanwhile by a push or another init is passed over.
    const char insertSql[] = "INSERT INTO download_batches (sha256, start_time, batches) SELECT v.k, "
                             "v.t::timestamptz, ARRAY(SELECT jsonb_array_elements_text(v.b)) FROM "
                             "jsonb_to_recordset($1::jsonb) AS v(k text, t text, b jsonb) ON CONFLICT DO NOTHING";
    auto image = std::make_unique<LoggerImage>();
    ProductList products;
    // The cursor starts before the first row and moves on with each one read, so the loop advances
    // even past rows whose insert was passed over.
    QString lastKey, lastTime = QStringLiteral("-infinity");
    qint64 filled = 0;
    for (;;) {
        Parameters after;
        after.add(lastKey);
        after.add(lastTime);
        // Binary results bring the block of bytes unescaped. A text column has the same bytes in
        // either format, which is why the start time is cast to text in the query.
        Result rows(after.exec(m_conn, select, 1));
        if (pq().PQresultStatus(rows.get()) != PGRES_TUPLES_OK) {
            fail(why, resultMessage(rows.get(), m_conn));
            return -1;
        }
        const int n = pq().PQntuples(rows.get());
        // The one successful end: after the last rows are filed, one more query finds nothing.
        if (n == 0)
            return filled;
        QJsonArray chunk;
        for (int i = 0; i < n; ++i) {
            const QString key =
                QString::fromUtf8(pq().PQgetvalue(rows.get(), i, 0), pq().PQgetlength(rows.get(), i, 0));
            const QString time =
                QString::fromUtf8(pq().PQgetvalue(rows.get(), i, 1), pq().PQgetlength(rows.get(), i, 1));
            // Cleared each time and filled at the block's own offset, where the decoder looks for
            // it. The copy is bounded by the block size, whatever length the server sent.
            image->clear();
            std::memcpy(
                image->data() + ImageLayout::kProductBlock, pq().PQgetvalue(rows.get(), i, 2),
                static_cast<std::size_t>(std::min(pq().PQgetlength(rows.get(), i, 2), ImageLayout::kProductBlockSize)));
            products.DecodeProductList(*image);
            chunk.append(QJsonObject{{QStringLiteral("k"), key},
                                     {QStringLiteral("t"), time},
                                     {QStringLiteral("b"), QJsonArray::fromStringList(archiveBatchKeys(products))}});
            lastKey = key;
            lastTime = time;
        }
        Parameters values;
        values.add(QString::fromUtf8(QJsonDocument(chunk).toJson(QJsonDocument::Compact)));
        Result inserted(values.exec(m_conn, insertSql));
        if (pq().PQresultStatus(inserted.get()) != PGRES_COMMAND_OK) {
            fail(why, resultMessage(inserted.get(), m_conn));
            return -1;
        }
        filled += QByteArray(pq().PQcmdTuples(inserted.get())).toLongLong();
    }
}

// Returns 0 for an archive never initialised and -1 when the version cannot be read. A known
// version is cached until the next open() or init; a failure is not, so the next call asks again.
int ArchiveClient::serverSchemaVersion(QString* error) {
    if (!ensureOpen(error))
        return -1;
    if (m_serverSchema >= 0)
        return m_serverSchema;
    // An archive never initialised has no table of versions: version 0.
    Result table(pq().PQexec(m_conn, "SELECT to_regclass('olvix_schema') IS NOT NULL"));
    if (pq().PQresultStatus(table.get()) != PGRES_TUPLES_OK) {
        fail(error,
             QStringLiteral("the archive's schema version cannot be read: %1").arg(resultMessage(table.get(), m_conn)));
        return -1;
    }
    // to_regclass gives NULL for a missing table, where reading it outright would be an error.
    if (pq().PQgetvalue(table.get(), 0, 0)[0] != 't')
        return m_serverSchema = 0;
    Result r(pq().PQexec(m_conn, "SELECT coalesce(max(version), 0) FROM olvix_schema"));
    if (pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        fail(error,
             QStringLiteral("the archive's schema version cannot be read: %1").arg(resultMessage(r.get(), m_conn)));
        return -1;
    }
    m_serverSchema = QByteArray(pq().PQgetvalue(r.get(), 0, 0)).toInt();
    return m_serverSchema;
}

// Needs an open connection. A year that succeeded is not asked for again on this connection; the
// server function returns at once when the partition exists and refuses years outside 1970 to
// 2200.
bool ArchiveClient::ensureYear(int year, QString* error) {
    if (m_years.contains(year))
        return true;
    Parameters params;
    params.add(static_cast<qint64>(year));
    Result r(params.exec(m_conn, "SELECT olvix_add_year($1::integer)"));
    if (pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        return fail(error, resultMessage(r.get(), m_conn));
    m_years.insert(year);
    return true;
}

// Stores one download. The key is checked against the bytes before the server is contacted, then
// the year's partition is made and the schema version read, since insert() relies on both.
ArchiveClient::Push ArchiveClient::push(const ArchiveRecord& record, QString* error) {
    if (record.bytes.size() != kImageSize || sha256Hex(record.bytes) != record.sha256) {
        fail(error, QStringLiteral("download %1: its bytes do not match its key").arg(record.sha256));
        return Push::Failed;
    }
    if (!ensureOpen(error))
        return Push::Failed;
    QString why;
    // The year is taken in UTC, as the partitions' bounds are: a start late on 31 December local
    // time can belong to the next year's partition.
    if (!ensureYear(record.startTime.toUTC().date().year(), &why)) {
        fail(error, QStringLiteral("download %1 cannot be archived: %2").arg(record.sha256, why));
        return Push::Failed;
    }
    // Whether the batch numbers go with it (an archive not yet at version 4 has nowhere to keep them).
    serverSchemaVersion(nullptr);
    return insert(record, error);
}

// Stores all records in one transaction or none of them. Only Failed ends the batch; KeyTaken is
// listed in `results` beside the others, so a true return does not mean that each download is in
// the archive. `results` stays empty on failure.
bool ArchiveClient::pushAll(const std::vector<const ArchiveRecord*>& records, std::vector<Push>& results,
                            QString* error) {
    results.clear();
    // All keys are checked before the server hears of any, so one bad record costs no partition
    // and no transaction.
    for (const ArchiveRecord* record : records) {
        if (record->bytes.size() != kImageSize || sha256Hex(record->bytes) != record->sha256)
            return fail(error, QStringLiteral("download %1: its bytes do not match its key").arg(record->sha256));
    }
    if (!ensureOpen(error))
        return false;
    // The year partitions are made first, each committed on its own: a rolled-back batch never leaves
    // the connection believing in a partition that is not there.
    for (const ArchiveRecord* record : records) {
        QString why;
        if (!ensureYear(record->startTime.toUTC().date().year(), &why))
            return fail(error, QStringLiteral("download %1 cannot be archived: %2").arg(record->sha256, why));
    }
    serverSchemaVersion(nullptr);
    const auto command = [this](const char* sql) {
        Result r(pq().PQexec(m_conn, sql));
        return pq().PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    };
    // The result is already freed here, so the message comes from the connection.
    if (!command("BEGIN"))
        return fail(error, QStringLiteral("the archive cannot be written: %1").arg(resultMessage(nullptr, m_conn)));
    std::vector<Push> inserted;
    // A record given twice comes out as Stored, then AlreadyStored: the second insert sees the
    // first one's row within the transaction.
    for (const ArchiveRecord* record : records) {
        const Push pushed = insert(*record, error);
        if (pushed == Push::Failed) {
            // On a broken connection there is nothing to send; the server drops the open
            // transaction by itself.
            if (pq().PQstatus(m_conn) == CONNECTION_OK)
                pq().PQclear(pq().PQexec(m_conn, "ROLLBACK"));
            return false;
        }
        inserted.push_back(pushed);
    }
    Result committed(pq().PQexec(m_conn, "COMMIT"));
    if (pq().PQresultStatus(committed.get()) != PGRES_COMMAND_OK)
        return fail(
            error,
            QStringLiteral("the archive did not keep the downloads: %1").arg(resultMessage(committed.get(), m_conn)));
    // Handed over only after the commit, as no insert counts before it.
    results = std::move(inserted);
    return true;
}

// Inserts one record with its batch numbers and tells what became of it. The caller must have
// opened the connection, made the partition and had the schema version read. The order of the add
// calls fixes $1 to $25, so it must match the column list below. If no row went in, the stored
// bytes decide between AlreadyStored and KeyTaken.
ArchiveClient::Push ArchiveClient::insert(const ArchiveRecord& record, QString* error) {
    const bool limits = record.lowerLimit.has_value();
    Parameters p;
    p.add(record.sha256);
    p.addTime(record.startTime);
    p.addTime(record.stopTime);
    p.addBinary(record.bytes);
    p.add(record.serial);
    p.add(record.deliveryCompany);
    p.add(record.receivingCompany);
    p.add(record.transportCompany);
    p.add(record.transportNumber);
    record.deliveryDate ? p.add(record.deliveryDate->toString(Qt::ISODate)) : p.addNull();
    p.add(record.lowerLimit);
    p.add(record.upperLimit);
    p.add(static_cast<qint64>(record.readings));
    p.add(record.minimum);
    p.add(record.maximum);
    p.add(record.mean);
    p.add(record.mkt);
    // Without known limits no time beyond them and no alarm is known: stored as NULL, never as 0 or false.
    limits ? p.add(record.secondsAbove) : p.addNull();
    limits ? p.add(record.secondsBelow) : p.addNull();
    limits ? p.add(record.alarmSingle) : p.addNull();
    limits ? p.add(record.alarmCumulative) : p.addNull();
    p.add(record.check);
    // From schema version 2 on, the server's trigger replaces the site and the user by the login
    // of the connection.
    p.add(record.site);
    p.add(record.user);
    p.addTime(record.savedAt);
    const bool batches = m_serverSchema >= 4;
    QByteArray sql = "INSERT INTO downloads (sha256, start_time, stop_time, bytes, serial, delivery_company, "
                     "receiving_company, transport_company, transport_number, delivery_date, lower_limit, upper_limit, "
                     "readings, minimum, maximum, mean, mkt, seconds_above, seconds_below, alarm_single, "
                     "alarm_cumulative, check_result, site, pushed_by, saved_at) VALUES ($1, to_timestamp($2), "
                     "to_timestamp($3), $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, "
                     "$21, $22, $23, $24, to_timestamp($25)) ON CONFLICT DO NOTHING";
    // The batch numbers are filed in the same statement: a download is never stored without them.
    if (batches) {
        p.add(arrayLiteral(record.batches));
        // The parameter form runs just one statement, so both inserts are parts of one WITH. d
        // returns only a row really inserted, so b files nothing for a download already there, and
        // the count is 1 or 0. The foreign key is checked at the end of the statement, when both
        // rows exist.
        sql = "WITH d AS (" + sql +
              " RETURNING sha256, start_time), b AS (INSERT INTO download_batches (sha256, start_time, batches) "
              "SELECT sha256, start_time, $26::text[] FROM d) SELECT count(*) FROM d";
    }
    Result r(p.exec(m_conn, sql));
    if (pq().PQresultStatus(r.get()) != (batches ? PGRES_TUPLES_OK : PGRES_COMMAND_OK)) {
        fail(error,
             QStringLiteral("download %1 cannot be archived: %2").arg(record.sha256, resultMessage(r.get(), m_conn)));
        return Push::Failed;
    }
    // Both forms give the number of rows inserted as text, the one as its single value, the other
    // from the command tag.
    if (QByteArray(batches ? pq().PQgetvalue(r.get(), 0, 0) : pq().PQcmdTuples(r.get())) == "1")
        return Push::Stored;
    // Already there: the server checks every key it takes, but a row stored before it did could hold
    // other bytes under this key. That is never taken for "already archived".
    Parameters key;
    key.add(record.sha256);
    key.addTime(record.startTime);
    // The server hashes its own copy, so the bytes need not travel back.
    Result held(key.exec(m_conn, "SELECT encode(sha256(bytes), 'hex') FROM downloads WHERE sha256 = $1 AND "
                                 "start_time = to_timestamp($2)"));
    if (pq().PQresultStatus(held.get()) != PGRES_TUPLES_OK || pq().PQntuples(held.get()) != 1) {
        fail(error, QStringLiteral("download %1 cannot be archived: what the archive holds under its key cannot "
                                   "be read: %2")
                        .arg(record.sha256, resultMessage(held.get(), m_conn)));
        return Push::Failed;
    }
    const QString digest = QString::fromLatin1(pq().PQgetvalue(held.get(), 0, 0));
    if (digest != record.sha256) {
        fail(error, QStringLiteral("download %1 is NOT archived: the archive holds other bytes under its key (their "
                                   "SHA-256 is %2); tell the archive's administrator")
                        .arg(record.sha256, digest));
        return Push::KeyTaken;
    }
    // Stored by an older program: its batch numbers are filed now.
    if (batches) {
        // Runs for a download whose numbers are filed already too; the conflict clause then leaves
        // them as they are.
        Parameters filed;
        filed.add(record.sha256);
        filed.addTime(record.startTime);
        filed.add(arrayLiteral(record.batches));
        Result b(filed.exec(m_conn, "INSERT INTO download_batches (sha256, start_time, batches) VALUES ($1, "
                                    "to_timestamp($2), $3::text[]) ON CONFLICT DO NOTHING"));
        if (pq().PQresultStatus(b.get()) != PGRES_COMMAND_OK) {
            fail(error, QStringLiteral("download %1: its batch numbers cannot be filed: %2")
                            .arg(record.sha256, resultMessage(b.get(), m_conn)));
            return Push::Failed;
        }
    }
    return Push::AlreadyStored;
}

// Adds one row for each call, even when the head is the same as last time. The site is sent blank
// because the server's trigger puts the login there. The table comes with schema version 2; before
// that the insert fails.
bool ArchiveClient::witnessHead(const QString& root, const QString& head, QString* error) {
    if (!ensureOpen(error))
        return false;
    Parameters p;
    p.add(root);
    p.add(head);
    Result r(p.exec(m_conn, "INSERT INTO audit_heads (site, root, head) VALUES ('', $1, $2)"));
    if (pq().PQresultStatus(r.get()) != PGRES_COMMAND_OK)
        return fail(
            error,
            QStringLiteral("the archive did not take the audit trail's head: %1").arg(resultMessage(r.get(), m_conn)));
    return true;
}

// Gives the heads in the order they were witnessed, oldest first, and only those the present login
// has sent for `root`. An empty list with a true return means there are none.
bool ArchiveClient::witnessedHeads(const QString& root, std::vector<ArchiveHead>& heads, QString* error) {
    heads.clear();
    if (!ensureOpen(error))
        return false;
    Parameters p;
    p.add(root);
    Result r(p.exec(m_conn, "SELECT head, extract(epoch FROM witnessed_at)::bigint FROM audit_heads WHERE site = "
                            "session_user AND root = $1 ORDER BY witnessed_at"));
    if (pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        return fail(error,
                    QStringLiteral("the archive's audit heads cannot be read: %1").arg(resultMessage(r.get(), m_conn)));
    for (int i = 0; i < pq().PQntuples(r.get()); ++i)
        heads.push_back(
            ArchiveHead{QDateTime::fromSecsSinceEpoch(QByteArray(pq().PQgetvalue(r.get(), i, 1)).toLongLong()),
                        QString::fromLatin1(pq().PQgetvalue(r.get(), i, 0))});
    return true;
}

namespace {

// Shared by query() and querySql(), so that the statement shown is the one that runs. The order,
// newest first and then by key, is the one the cursor in whereClause() relies on; changing either
// alone would skip or repeat rows between pages.
QByteArray listingSql(const ArchiveQuery& query, Parameters& params) {
    QByteArray sql = QByteArray("SELECT ") + kColumns + " FROM downloads" + whereClause(query, params) +
                     " ORDER BY start_time DESC, sha256";
    // One row beyond the limit tells whether more follow.
    if (query.limit > 0)
        sql += " LIMIT " + params.ref(params.add(static_cast<qint64>(query.limit) + 1)).toUtf8();
    return sql;
}

} // namespace

// Needs no connection: the text holds $n places, and `values` receives what belongs in them.
QString ArchiveClient::querySql(const ArchiveQuery& query, QStringList* values) {
    Parameters params;
    const QByteArray sql = listingSql(query, params);
    if (values)
        *values = params.literals();
    return QString::fromUtf8(sql);
}

bool ArchiveClient::query(const ArchiveQuery& query, std::vector<ArchiveRow>& rows, QString* error, bool* more) {
    rows.clear();
    if (more)
        *more = false;
    if (query.limit < 0)
        return fail(error, QStringLiteral("the archive cannot be searched: a limit of %1 rows").arg(query.limit));
    if (!ensureOpen(error))
        return false;
    Parameters params;
    const QByteArray sql = listingSql(query, params);
    Result r(params.exec(m_conn, sql));
    if (pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        return fail(error, QStringLiteral("the archive cannot be searched: %1").arg(resultMessage(r.get(), m_conn)));
    int n = pq().PQntuples(r.get());
    // With a limit of 50 the statement asks for 51 rows: if 51 come, 50 are returned and `more` is
    // set; with 50 or fewer this was the last page. A limit of 0 returns everything.
    if (query.limit > 0 && n > query.limit) {
        n = query.limit;
        if (more)
            *more = true;
    }
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        rows.push_back(ArchiveRow{recordOf(r.get(), i)});
    return true;
}

// Makes the cursor that lets query() go on after a known download. It is reset first, so a failure
// leaves none behind.
bool ArchiveClient::cursorAfter(const QString& sha256, ArchiveCursor& cursor, QString* error) {
    cursor = ArchiveCursor();
    const QString key = sha256.toLower();
    if (!isSha256Hex(key))
        return fail(error, QStringLiteral("%1: not a download's key (64 hexadecimal digits)").arg(sha256));
    if (!ensureOpen(error))
        return false;
    Parameters params;
    params.add(key);
    // The same bytes always start at the same time; should a hand-made row say otherwise, the newest.
    Result r(
        params.exec(m_conn, "SELECT extract(epoch FROM max(start_time))::bigint FROM downloads WHERE sha256 = $1"));
    if (pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        return fail(error, QStringLiteral("the archive cannot be searched: %1").arg(resultMessage(r.get(), m_conn)));
    // max() over no rows still gives one row, holding NULL: that is the sign of an unknown key.
    if (pq().PQgetisnull(r.get(), 0, 0))
        return fail(error, QStringLiteral("download %1 is not in the archive").arg(key));
    cursor.startTime = instant(r.get(), 0, 0);
    cursor.sha256 = key;
    return true;
}

// Counts what the filter matches and returns -1 on failure. The limit plays no part, but a cursor
// does: with one set, only the rows after it are counted.
int ArchiveClient::count(const ArchiveQuery& query, QString* error) {
    if (!ensureOpen(error))
        return -1;
    Parameters params;
    const QByteArray sql = "SELECT count(*) FROM downloads" + whereClause(query, params);
    Result r(params.exec(m_conn, sql));
    if (pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        fail(error, QStringLiteral("the archive cannot be searched: %1").arg(resultMessage(r.get(), m_conn)));
        return -1;
    }
    return QByteArray(pq().PQgetvalue(r.get(), 0, 0)).toInt();
}

// For callers that need no distinction between the ways fetch() can fail.
bool ArchiveClient::get(const QString& sha256, QByteArray& bytes, QString* error) {
    return fetch(sha256, bytes, error) == Fetch::Fetched;
}

// A malformed key counts as Absent without asking the server. `bytes` is empty unless the result
// is Fetched; even damaged bytes are not handed out.
ArchiveClient::Fetch ArchiveClient::fetch(const QString& sha256, QByteArray& bytes, QString* error) {
    bytes.clear();
    const QString key = sha256.toLower();
    if (!isSha256Hex(key)) {
        fail(error, QStringLiteral("%1: not a download's key (64 hexadecimal digits)").arg(sha256));
        return Fetch::Absent;
    }
    if (!ensureOpen(error))
        return Fetch::Failed;
    Parameters params;
    params.add(key);
    // The bytes come back in binary, as they are stored.
    Result r(params.exec(m_conn, "SELECT bytes FROM downloads WHERE sha256 = $1", 1));
    if (pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        fail(error, QStringLiteral("download %1 cannot be fetched from the archive: %2")
                        .arg(key, resultMessage(r.get(), m_conn)));
        return Fetch::Failed;
    }
    if (pq().PQntuples(r.get()) == 0) {
        fail(error, QStringLiteral("download %1 is not in the archive").arg(key));
        return Fetch::Absent;
    }
    // The length is needed, as binary data may contain zero bytes that would end a C string.
    const QByteArray got(pq().PQgetvalue(r.get(), 0, 0), pq().PQgetlength(r.get(), 0, 0));
    // Recomputed on this side, so it also catches damage on the way, not only in the store.
    if (got.size() != kImageSize || sha256Hex(got) != key) {
        fail(error, QStringLiteral("download %1 came back from the archive damaged (%2 bytes, SHA-256 %3)")
                        .arg(key)
                        .arg(got.size())
                        .arg(sha256Hex(got)));
        return Fetch::Damaged;
    }
    bytes = got;
    return Fetch::Fetched;
}

namespace {

// Finds the keys of downloads filed under the batch, oldest first. The containment test on the
// array is one the GIN index can answer. The range keeps each download that overlaps it, widened
// by a day at both ends: from day 10 to day 12 takes those that stop on day 9 or later and start
// by day 13.
QByteArray batchSql(const QString& batch, const QDateTime& from, const QDateTime& to, Parameters& params) {
    // The batch's index entries first (a batch names a handful of downloads), the range after: the planner
    // never starts from the range's rows.
    QByteArray sql = "WITH b AS MATERIALIZED (SELECT sha256, start_time FROM download_batches WHERE batches @> "
                     "ARRAY[" +
                     params.ref(params.add(archiveBatchKey(batch))).toUtf8() + "::text]) SELECT b.sha256 FROM b";
    // downloads is joined only when there is a range, for its stop time. WHERE true lets each
    // bound be appended with AND, whichever of them is set.
    if (from.isValid() || to.isValid())
        sql += " JOIN downloads d ON d.sha256 = b.sha256 AND d.start_time = b.start_time WHERE true";
    if (to.isValid())
        sql += " AND b.start_time <= to_timestamp(" + params.ref(params.addTime(to)).toUtf8() + ") + interval '1 day'";
    if (from.isValid())
        sql += " AND d.stop_time >= to_timestamp(" + params.ref(params.addTime(from)).toUtf8() + ") - interval '1 day'";
    return sql + " ORDER BY b.start_time, b.sha256";
}

} // namespace

// Built by the same batchSql() as batchKeys(), so it shows the statement that really runs; no
// connection is needed.
QString ArchiveClient::batchKeysSql(const QString& batch, const QDateTime& from, const QDateTime& to,
                                    QStringList* values) {
    Parameters params;
    const QByteArray sql = batchSql(batch, from, to, params);
    if (values)
        *values = params.literals();
    return QString::fromUtf8(sql);
}

// A batch nobody filed gives true and an empty list; false means the search itself failed.
bool ArchiveClient::batchKeys(const QString& batch, const QDateTime& from, const QDateTime& to, QStringList& keys,
                              QString* error) {
    keys.clear();
    if (!ensureOpen(error))
        return false;
    Parameters params;
    const QByteArray sql = batchSql(batch, from, to, params);
    Result r(params.exec(m_conn, sql));
    if (pq().PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        return fail(error, QStringLiteral("the archive cannot be searched for batch %1: %2")
                               .arg(batch, resultMessage(r.get(), m_conn)));
    for (int i = 0; i < pq().PQntuples(r.get()); ++i)
        keys.append(QString::fromLatin1(pq().PQgetvalue(r.get(), i, 0)));
    return true;
}
