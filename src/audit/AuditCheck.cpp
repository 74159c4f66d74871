/*
 * Checks an audit trail against itself, against the downloads on disk and against outside
 * witnesses. checkAuditTrail lists Data/ and the year files, streams the lines through ChainCheck,
 * which compares a record's prev with the SHA-256 of the line before it, then compares the
 * downloads' hashes with the recorded ones and looks up the witnessed heads in the chain.
 * Contradictions go to findings, explained oddities to notes and witness summaries to witnesses;
 * when a needed file or folder cannot be read, readable turns false and the check ends early. The
 * witness step comes last because it needs the finished record index.
 */
#include "audit/AuditCheck.h"

#include "audit/AuditFiles.h"
#include "audit/AuditRecord.h"
#include "audit/AuditTrail.h"
#include "audit/AuditWitness.h"
#include "logdata/DownloadFingerprint.h"
#include "platform/FileNames.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <vector>

namespace {

QString reasonOf(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Where a line is, as the texts name it; "line N" alone when it is in the file of the line that names it.
QString whereOf(const AuditLine& line, const QString& fromFile = QString()) {
    return line.file == fromFile ? QStringLiteral("line %1").arg(line.number)
                                 : QStringLiteral("%1 line %2").arg(line.file).arg(line.number);
}

// The fingerprint a record gives a download and the line that gives it.
struct RecordedDownload {
    QString sha256;
    QString where;
    bool beforeTrail = false; // named only by the list of the downloads there when the trail started
};

// A record of the chain: its place (1 = the first record) and where it is.
struct ChainLine {
    int index = 0;
    QString where;
};

// The file name a record names (a path is taken by its last part).
QString fileNameOf(const QString& named) {
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name.
    return named.mid(named.lastIndexOf(QLatin1Char('/')) + 1);
}

// Follows the chain line by line. A line that is no record is held back as pending until the next
// one shows whether a cut-line record accounts for it, so lines must come in trail order and
// finish() must follow the last. One object serves one pass, since its state is not reset, and the
// result it writes to has to outlive it.
class ChainCheck {
public:
    explicit ChainCheck(AuditCheckResult& result) : m_result(result) {}

    void take(const AuditLine& line) {
        AuditRecord record;
        const bool whole = line.ended && record.parse(line.bytes);
        if (!whole) {
            // Two broken lines in a row: the earlier has no cut-line record right after it, so it
            // becomes a finding before this one takes its place.
            settlePending(nullptr);
            m_pending = line;
            m_hasPending = true;
            return;
        }
        // With a broken line pending, a cut-line record is about that line, so taking back the
        // last good record is tried only when none is pending.
        if (!m_hasPending && takesBackLast(record, line))
            return;
        settlePending(&record, &line);
        // After a mismatch the chain goes on from this line's own hash, so the lines after it are
        // not reported again for the same break.
        if (record.prev != m_prev) {
            const QString before = m_hasLast ? QStringLiteral("%1").arg(whereOf(m_last, line.file))
                                             : QStringLiteral("the start of the trail");
            m_result.findings.append(QStringLiteral("%1: its prev does not match %2 (a line removed, changed or moved)")
                                         .arg(whereOf(line), before));
        }
        // Kept in case the next line is a cut-line record that takes this one back: its prev must
        // then match the hash from before this line.
        m_prevBefore = m_prev;
        m_prev = sha256Hex(line.bytes);
        m_last = line;
        // Later steps need just the file and number of this line, and m_prev already has its hash.
        m_last.bytes.clear();
        m_hasLast = true;
        ++m_result.records;
        m_lines.insert(m_prev, ChainLine{m_result.records, whereOf(line)});
        remember(record, line);
    }

    // Passing no record makes a pending last line a finding, since nothing after it can
    // acknowledge it.
    void finish() { settlePending(nullptr); }

    const QHash<QString, RecordedDownload>& downloads() const { return m_downloads; }
    const QHash<QString, ChainLine>& lines() const { return m_lines; }

private:
    // A write cut by a crash right before its line end leaves a line that parses; the cut-line record
    // after it says that it was no record, and the chain goes on from the line before it.
    bool takesBackLast(const AuditRecord& record, const AuditLine& line) {
        // The line taken back must sit directly before this one in the same file, and the record
        // must name its file, number and hash. m_prev is the hash of m_last, so the bytes of that
        // line are not needed.
        if (record.action != QLatin1String(kAuditCutLine) || !m_hasLast || m_last.file != line.file ||
            m_last.number != line.number - 1 || !namesLine(record, m_last, m_prev))
            return false;
        // The count drops by one here and rises again below: with 5 records counted, taking the
        // line back leaves 4 and the cut-line record becomes the fifth.
        --m_result.records;
        m_result.notes.append(QStringLiteral("%1: a line cut by a crash, acknowledged by %2")
                                  .arg(whereOf(m_last), whereOf(line, m_last.file)));
        if (record.prev != m_prevBefore)
            m_result.findings.append(
                QStringLiteral("%1: its prev does not match the line before the cut line (a line removed, changed "
                               "or moved)")
                    .arg(whereOf(line)));
        // m_prevBefore stays as it is, because the cut-line record follows from that same hash; a
        // further cut-line record that takes this one back is compared with it too.
        m_prev = sha256Hex(line.bytes);
        m_last = line;
        ++m_result.records;
        m_lines.insert(m_prev, ChainLine{m_result.records, whereOf(line)});
        return true;
    }

    static bool namesLine(const AuditRecord& cut, const AuditLine& line, const QString& sha256) {
        return cut.facts.value(QLatin1String("file")).toString() == line.file &&
               cut.facts.value(QLatin1String("line")).toInteger() == line.number &&
               cut.facts.value(QLatin1String("sha256")).toString() == sha256;
    }

    // A line that is no record is in order only as a fragment named by the cut-line record right after it.
    void settlePending(const AuditRecord* next, const AuditLine* nextLine = nullptr) {
        // nextLine is dereferenced for a cut-line record, so whoever passes next must pass its
        // line as well.
        const bool isCutRecord = next != nullptr && next->action == QLatin1String(kAuditCutLine);
        if (!m_hasPending) {
            if (isCutRecord)
                m_result.findings.append(
                    QStringLiteral("%1: names a cut line that is not right before it").arg(whereOf(*nextLine)));
            return;
        }
        m_hasPending = false;
        const QString what = m_pending.ended ? QStringLiteral("is not a record (it does not parse)")
                                             : QStringLiteral("is cut (it has no line end)");
        // A matching file, number and hash turn the fragment into a note; a cut-line record for
        // another line, or a different successor, makes it a finding.
        if (isCutRecord && namesLine(*next, m_pending, sha256Hex(m_pending.bytes))) {
            m_result.notes.append(QStringLiteral("%1: a line cut by a crash, acknowledged by %2")
                                      .arg(whereOf(m_pending), whereOf(*nextLine, m_pending.file)));
            return;
        }
        if (isCutRecord)
            m_result.findings.append(QStringLiteral("%1 %2 and %3 names another line")
                                         .arg(whereOf(m_pending), what, whereOf(*nextLine, m_pending.file)));
        else
            m_result.findings.append(
                QStringLiteral("%1 %2 and no cut-line record names it").arg(whereOf(m_pending), what));
    }

    // Gathers the expected hashes by file name. insert replaces an earlier entry, so the latest
    // record of a name is the one its file is compared with.
    void remember(const AuditRecord& record, const AuditLine& line) {
        const QString where = whereOf(line);
        if (record.action == QLatin1String(kAuditDownloadSaved)) {
            m_downloads.insert(fileNameOf(record.facts.value(QLatin1String("file")).toString()),
                               RecordedDownload{record.facts.value(QLatin1String("sha256")).toString(), where});
        } else if (record.action == QLatin1String(kAuditTrailStarted)) {
            const QJsonArray list = record.facts.value(QLatin1String("downloads")).toArray();
            for (const QJsonValue& item : list) {
                const QJsonObject download = item.toObject();
                m_downloads.insert(fileNameOf(download.value(QLatin1String("file")).toString()),
                                   RecordedDownload{download.value(QLatin1String("sha256")).toString(), where, true});
            }
        }
    }

    AuditCheckResult& m_result;
    // The first record has to carry this start value as its prev.
    QString m_prev = auditChainStart();
    QString m_prevBefore; // the prev of the last record: where the chain goes on when it was no record
    AuditLine m_last;
    bool m_hasLast = false;
    AuditLine m_pending;
    bool m_hasPending = false;
    QHash<QString, RecordedDownload> m_downloads;
    QHash<QString, ChainLine> m_lines; // every record by the SHA-256 of its line
};

// Every head a witness holds must be a record of the chain: one that is not shows the trail changed,
// cut or started again after the witness saw it. Named after the last head that is still there, so the
// first record that may differ is known.
void checkWitnesses(const AuditWitnessSource& source, const QHash<QString, ChainLine>& lines,
                    AuditCheckResult& result) {
    // A witness out of reach proves nothing either way, so it adds a witness line and no finding.
    if (!source.reached) {
        result.witnesses.append(QStringLiteral("%1: %2").arg(source.name, source.why));
        return;
    }
    if (source.entries.empty()) {
        result.witnesses.append(QStringLiteral("%1: it holds no head of this trail").arg(source.name));
        return;
    }
    int missing = 0;
    QString lastFound;
    int newestIndex = 0;
    for (const AuditWitnessEntry& entry : source.entries) {
        const auto found = lines.constFind(entry.head);
        if (found != lines.constEnd()) {
            // Frozen at the first missing head, so the finding names the last head found before
            // it; this relies on entries running from oldest to newest.
            if (missing == 0)
                lastFound = found->where;
            newestIndex = std::max(newestIndex, found->index);
            continue;
        }
        // Only the first missing head gets the full text: with 5 entries and 2 missing, one such
        // finding is followed by a total of 2, and the summary says 3 found.
        if (missing++ == 0)
            result.findings.append(
                QStringLiteral("%1: on %2 it witnessed a newest record (SHA-256 %3) that the trail does not hold: the "
                               "trail was changed, cut or started again after %4")
                    .arg(source.name, entry.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), entry.head,
                         lastFound.isEmpty() ? QStringLiteral("its start") : lastFound));
    }
    if (missing > 1)
        result.findings.append(
            QStringLiteral("%1: %2 witnessed heads in all are not in the trail").arg(source.name).arg(missing));
    result.witnesses.append(QStringLiteral("%1: %2 head(s) of this trail witnessed, %3 found in the chain")
                                .arg(source.name)
                                .arg(source.entries.size())
                                .arg(static_cast<int>(source.entries.size()) - missing));
    // With 10 records and the newest head at record 8, the last 2 are reported as later than this
    // witness.
    if (missing == 0 && newestIndex < result.records)
        result.witnesses.append(QStringLiteral("%1: the last %2 record(s) came after its newest head")
                                    .arg(source.name)
                                    .arg(result.records - newestIndex));
}

// The system journal first, then the witnesses the caller reached.
void checkAllWitnesses(const QString& root, const std::vector<AuditWitnessSource>& others,
                       const QHash<QString, ChainLine>& lines, AuditCheckResult& result) {
    AuditWitnessSource journal;
    journal.name = QStringLiteral("system journal");
    journal.reached = journalWitnesses(root, journal.entries, &journal.why);
    if (!journal.reached)
        journal.why += QStringLiteral("; the chain is not checked against it");
    checkWitnesses(journal, lines, result);
    for (const AuditWitnessSource& source : others)
        checkWitnesses(source, lines, result);
}

bool folderExists(const QString& path, int& code) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(encodeFileName(path).constData()), &::closedir);
    code = dir ? 0 : errno;
    return code == 0;
}

} // namespace

AuditCheckResult checkAuditTrail(const QString& root, const std::vector<AuditWitnessSource>& others) {
    AuditCheckResult result;
    const auto unreadable = [&](const QString& path, const QString& reason) {
        result.readable = false;
        result.error = QStringLiteral("%1: %2").arg(path, reason);
        return result;
    };
    int code = 0;
    // Checked first, so that ENOENT further down means a missing Data/ or audit/ and not a wrong
    // root.
    if (!folderExists(root, code))
        return unreadable(root, reasonOf(code));

    const QString dataFolder = root + QStringLiteral("/Data");
    QStringList downloads;
    code = listDownloads(dataFolder, downloads);
    // ENOENT is accepted: a root without Data/ counts as one with no downloads.
    if (code != 0 && code != ENOENT)
        return unreadable(dataFolder, reasonOf(code));

    const QString folder = auditFolderOf(root);
    QStringList files;
    code = listAuditYearFiles(folder, files);
    if (code == ENOENT) {
        result.downloads = static_cast<int>(downloads.size());
        if (downloads.isEmpty())
            result.notes.append(QStringLiteral("audit/: there is no audit trail yet, and no download"));
        else
            result.findings.append(QStringLiteral("audit/: there is no audit trail, but Data/ holds %1 download(s)")
                                       .arg(downloads.size()));
        // An empty chain matches no head, so a trail deleted after a witness saw it still becomes
        // a finding.
        checkAllWitnesses(root, others, QHash<QString, ChainLine>(), result);
        return result;
    }
    if (code != 0)
        return unreadable(folder, reasonOf(code));

    ChainCheck chain(result);
    QString error;
    if (!readAuditLines(
            folder, files, [&chain](const AuditLine& line) { chain.take(line); }, &error)) {
        result.readable = false;
        result.error = error;
        return result;
    }
    chain.finish();

    const QHash<QString, RecordedDownload>& recorded = chain.downloads();
    for (const QString& name : downloads) {
        ++result.downloads;
        const QString shown = QStringLiteral("Data/") + name;
        QString hex;
        // A download that cannot be hashed ends the check here, before the witnesses are compared.
        if (!fileSha256(dataFolder + QLatin1Char('/') + name, &hex, &error)) {
            result.readable = false;
            result.error = error;
            return result;
        }
        const auto found = recorded.constFind(name);
        // The order of the tests matters: no record, then wrong hash, then recorded at the trail's
        // start. A file from before the trail is therefore a finding even when its hash matches.
        if (found == recorded.constEnd())
            result.findings.append(QStringLiteral("%1: no record of this download").arg(shown));
        else if (found->sha256 != hex)
            result.findings.append(
                QStringLiteral("%1: its SHA-256 %2 is not the recorded %3 (%4)")
                    .arg(shown, hex, found->sha256.isEmpty() ? QStringLiteral("(none)") : found->sha256, found->where));
        else if (found->beforeTrail)
            result.findings.append(QStringLiteral("%1: was already in Data/ when the trail started (%2): the trail "
                                                  "cannot vouch for it")
                                       .arg(shown, found->where));
    }
    checkAllWitnesses(root, others, chain.lines(), result);
    QStringList gone;
    // A recorded download that is gone from Data/ gives a note, not a finding.
    for (auto it = recorded.constBegin(); it != recorded.constEnd(); ++it) {
        if (!downloads.contains(it.key()))
            gone.append(QStringLiteral("Data/%1: recorded (%2), no longer there").arg(it.key(), it->where));
    }
    // QHash iterates in no fixed order; sorting keeps the notes the same from run to run.
    gone.sort();
    result.notes += gone;
    return result;
}
