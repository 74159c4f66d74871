/*
 * Hands the head of an audit trail to the system journal and reads such heads back, each entry
 * carrying the root's name and the head in fields of their own. Both directions first check the
 * environment switch and the journal's socket, and both name the root through auditWitnessRoot, so
 * that what one sends the other can match. Reading filters twice: the journal library selects by
 * root, then the loop drops entries of other user ids.
 */
#include "audit/AuditWitness.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace {

// The send below spells these two names out again inside its format strings, so a change here has
// to be made there as well, or the search finds nothing.
constexpr const char kRootField[] = "OLVIX_AUDIT_ROOT";
constexpr const char kHeadField[] = "OLVIX_AUDIT_HEAD";

QString reasonOf(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

bool fail(QString* error, const QString& text) {
    if (error != nullptr)
        *error = text;
    return false;
}

// The value of FIELD=value of the current entry; empty when it has none.
QByteArray fieldOf(sd_journal* journal, const char* field) {
    const void* data = nullptr;
    size_t length = 0;
    if (sd_journal_get_data(journal, field, &data, &length) < 0)
        return QByteArray();
    // The library's data is not zero-terminated and holds only until a later call on the journal,
    // so it is copied by length.
    const QByteArray entry(static_cast<const char*>(data), static_cast<qsizetype>(length));
    // The library hands out name and value together, "_UID=1000" giving "1000"; cutting at the
    // first '=' keeps a later one, as in a path, in the value.
    const qsizetype equals = entry.indexOf('=');
    return equals < 0 ? QByteArray() : entry.mid(equals + 1);
}

} // namespace

bool auditJournalEnabled() {
    return qgetenv("OLVIX_AUDIT_JOURNAL") != "off";
}

// A root that does not exist has no canonical path, so its absolute path is used with links
// unresolved.
QString auditWitnessRoot(const QString& root) {
    const QString canonical = QFileInfo(root).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(root).absoluteFilePath() : canonical;
}

bool witnessInJournal(const QString& root, const QString& head, QString* error) {
    if (!auditJournalEnabled())
        return fail(error, QStringLiteral("the system journal is turned off for the audit trail"));
    // Without a journal the library drops the entry and still reports it sent.
    if (::access("/run/systemd/journal/socket", F_OK) != 0)
        return fail(error, QStringLiteral("no system journal runs here"));
    const QByteArray name = auditWitnessRoot(root).toUtf8();
    const QByteArray hex = head.toLatin1();
    const int code =
        sd_journal_send("MESSAGE=audit trail %s: newest record %s", name.constData(), hex.constData(), "PRIORITY=6",
                        "OLVIX_AUDIT_ROOT=%s", name.constData(), "OLVIX_AUDIT_HEAD=%s", hex.constData(), nullptr);
    if (code < 0)
        return fail(error,
                    QStringLiteral("the system journal did not take the audit trail's head: %1").arg(reasonOf(-code)));
    return true;
}

bool journalWitnesses(const QString& root, std::vector<AuditWitnessEntry>& entries, QString* error) {
    entries.clear();
    if (!auditJournalEnabled())
        return fail(error, QStringLiteral("the system journal is turned off for the audit trail"));
    if (::access("/run/systemd/journal/socket", F_OK) != 0)
        return fail(error, QStringLiteral("no system journal runs here"));
    sd_journal* opened = nullptr;
    if (const int code = sd_journal_open(&opened, SD_JOURNAL_LOCAL_ONLY); code < 0)
        return fail(error, QStringLiteral("the system journal cannot be read: %1").arg(reasonOf(-code)));
    const std::unique_ptr<sd_journal, void (*)(sd_journal*)> journal(opened, &sd_journal_close);
    const QByteArray match = QByteArray(kRootField) + '=' + auditWitnessRoot(root).toUtf8();
    if (const int code = sd_journal_add_match(journal.get(), match.constData(), static_cast<size_t>(match.size()));
        code < 0)
        return fail(error, QStringLiteral("the system journal cannot be searched: %1").arg(reasonOf(-code)));
    // Only what this user's own programs sent counts: the journal sets _UID itself, and no one can give it
    // another user's id.
    const QByteArray uid = QByteArray::number(static_cast<qulonglong>(::geteuid()));
    int code = 0;
    // The result is above 0 for an entry, 0 at the end and negative on an error; code outlives the
    // loop so that the two ways out can be told apart. On an error the entries read so far stay in
    // the list.
    while ((code = sd_journal_next(journal.get())) > 0) {
        if (fieldOf(journal.get(), "_UID") != uid)
            continue;
        const QByteArray head = fieldOf(journal.get(), kHeadField);
        uint64_t usec = 0;
        if (head.isEmpty() || sd_journal_get_realtime_usec(journal.get(), &usec) < 0)
            continue;
        entries.push_back(AuditWitnessEntry{QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(usec / 1000)),
                                            QString::fromLatin1(head)});
    }
    if (code < 0)
        return fail(error, QStringLiteral("the system journal cannot be read: %1").arg(reasonOf(-code)));
    return true;
}
