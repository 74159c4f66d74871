#pragma once

#include "archive/ArchiveRecord.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

struct pg_conn;

// Where a listing goes on: the rows listed after the row with this start time and key. Without a key,
// the rows that started before that time.
struct ArchiveCursor {
    QDateTime startTime; // whole seconds, as the archive keeps them; invalid: from the newest row
    QString sha256;
    bool isValid() const { return startTime.isValid(); }
};

struct ArchiveQuery {
    QString serial;     // exact, empty: any
    QDateTime from, to; // start time range, invalid: open
    QString company;    // substring of delivery or receiving company, case-insensitive ('%', '_', '\\' plain)
    QString transport;  // substring of transport company or number, the same way
    bool alarmOnly = false;
    int limit = 0;        // at most this many rows, 0: no limit
    ArchiveCursor before; // only the rows listed after this one
};

// The listing's range when none is asked for: downloads that started in the 12 months before `now`.
constexpr int kArchiveDefaultMonths = 12;
QDateTime archiveDefaultFrom(const QDateTime& now);

struct ArchiveRow { // what a listing shows: every ArchiveRecord field except bytes
    ArchiveRecord record;
    ArchiveCursor cursor() const { return ArchiveCursor{record.startTime, record.sha256}; }
};

struct ArchiveHead { // a head of a site's audit trail as the archive witnessed it
    QDateTime witnessedAt;
    QString head;
};

// A connection to the archive database. Every value goes to the server as a parameter ($1..), never
// pasted into the SQL text.
class ArchiveClient {
public:
    explicit ArchiveClient(QString connection);
    ~ArchiveClient();
    ArchiveClient(const ArchiveClient&) = delete;
    ArchiveClient& operator=(const ArchiveClient&) = delete;

    // Connects (libpq, connect_timeout from the string or 10 s); false with libpq's message.
    bool open(QString* error);
    // Creates or migrates the schema to the newest version (idempotent); `done` says what it did.
    bool initSchema(QStringList* done, QString* error) { return initSchemaTo(kNewest, done, error); }
    // The same, up to `version` only (an archive as an older program left it). Never goes back.
    bool initSchemaTo(int version, QStringList* done, QString* error);
    enum class Push { Stored, AlreadyStored, KeyTaken, Failed };
    // Inserts the record once (ON CONFLICT DO NOTHING on the key): the same download twice or from two
    // sites at once is stored once. KeyTaken (with the reason in `error`) when the archive holds other
    // bytes under the key: the download is not archived.
    Push push(const ArchiveRecord& record, QString* error);
    // Inserts the records in one transaction, as push does each: `results` gets Stored or AlreadyStored
    // per record once the transaction is committed. False, with nothing stored and `results` empty, when
    // any of them or the commit fails (the caller may then push them one by one to find which).
    bool pushAll(const std::vector<const ArchiveRecord*>& records, std::vector<Push>& results, QString* error);
    // The rows of the query, newest first (start time, then key). With a limit, `more` (when given)
    // says whether further rows follow the last one returned; ArchiveCursor of that row goes on.
    bool query(const ArchiveQuery& query, std::vector<ArchiveRow>& rows, QString* error, bool* more = nullptr);
    // The statement query() sends, its values ($1, ...) as SQL literals in `values`: the same search run
    // elsewhere, as psql's PREPARE and EXECUTE.
    static QString querySql(const ArchiveQuery& query, QStringList* values);
    int count(const ArchiveQuery& query, QString* error); // -1 on failure
    // The cursor just past the download with that key (false when the archive does not hold it).
    bool cursorAfter(const QString& sha256, ArchiveCursor& cursor, QString* error);
    // The exact bytes of the download with that key, checked against it; false when absent or wrong.
    bool get(const QString& sha256, QByteArray& bytes, QString* error);
    enum class Fetch { Fetched, Absent, Damaged, Failed }; // Failed: the archive did not answer
    // The same, telling a download the archive does not hold, or holds damaged, from an archive that
    // cannot be asked.
    Fetch fetch(const QString& sha256, QByteArray& bytes, QString* error);

    // The keys of the downloads whose pushers filed them under the batch number (as archiveBatchKey
    // files it), oldest first; with `from` or `to`, only those that may cover time in that range (the
    // range is widened by a day each way: the caller decides on the download's own readings). What a
    // site filed is its word only: the caller checks each download's own product list.
    bool batchKeys(const QString& batch, const QDateTime& from, const QDateTime& to, QStringList& keys,
                   QString* error);
    // The statement batchKeys() sends, its values as SQL literals in `values` (for psql).
    static QString batchKeysSql(const QString& batch, const QDateTime& from, const QDateTime& to,
                                QStringList* values);
    // The schema version of the archive on the server (0 when it has none); -1 on failure.
    int serverSchemaVersion(QString* error);

    // The head (SHA-256 of the newest line) of the audit trail of the data root `root` (as
    // archiveAuditRoot names it), kept by the archive under this login, insert-only.
    bool witnessHead(const QString& root, const QString& head, QString* error);
    // The heads this login left for `root`, oldest first.
    bool witnessedHeads(const QString& root, std::vector<ArchiveHead>& heads, QString* error);

    // True while the connection to the server is up.
    bool connected() const;

    // The newest schema version this program knows.
    static int schemaVersion();
    static constexpr int kNewest = 4;

private:
    bool ensureOpen(QString* error);
    // Schema version 3: pg_trgm and the trigram indexes of the text searches; `trigrams` gets the
    // extension's version.
    bool textIndexes(QString* trigrams, QString* why);
    // Makes the partition of that year of start time (once per connection).
    bool ensureYear(int year, QString* error);
    // The INSERT of one record, in whatever transaction is open.
    Push insert(const ArchiveRecord& record, QString* error);
    // Schema version 4: files the batch numbers of every download that has none filed yet (pushed
    // before version 4, or by an older program since), decoded here from its product block, a
    // transaction per chunk. The number filed, or -1 with the reason in `why`.
    qint64 fillBatches(QString* why);

    int m_serverSchema = -1; // as read once per connection, -1: not yet

    QString m_connection;
    pg_conn* m_conn = nullptr;
    QSet<int> m_years;
};
