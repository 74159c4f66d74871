#pragma once

#include "logdata/ResistanceTable.h"

#include <QSet>
#include <QString>
#include <QStringList>

class ArchiveClient;

// The downloads waiting to be archived, in the data root's outbox/ folder: one file per download named
// by its SHA-256, holding the 16384 bytes (so a download is pushed even when its Data file is moved),
// written atomically and synced; removed only after the server has stored it (or had it already).
// The keys of the downloads archived from this root are kept in outbox/archived, one a line, so that a
// later sync enqueues only what is not archived yet.
class ArchiveOutbox {
public:
    explicit ArchiveOutbox(QString root);
    bool enqueue(const QString& binPath, QString* error); // idempotent
    QStringList waiting() const;                          // SHA-256 keys, oldest first
    int waitingCount() const;
    QString pathOf(const QString& sha256) const;
    bool remove(const QString& sha256, QString* error);

    // The folder of the outbox (root/outbox), and the data root it is in.
    QString folder() const;
    QString root() const { return m_root; }
    // True when the download with that key was archived from this root.
    bool archived(const QString& sha256) const;
    // Notes that the download with that key is in the archive (appended to the archived list).
    bool markArchived(const QString& sha256, QString* error);

private:
    QString m_root;
    mutable bool m_archivedRead = false;
    mutable QSet<QString> m_archived;
};

// Pushes everything waiting, then the head of the data root's audit trail; returns how many were
// stored / already there / still waiting, and the first error. Nothing is pushed while a reference
// table is damaged. Used by `olvix-cli archive sync` and the window's
// background pusher.
// The name the archive keeps a data root's audit heads under: the host name and the root's path.
QString archiveAuditRoot(const QString& root);

struct ArchiveSyncResult {
    int stored = 0, alreadyStored = 0, waiting = 0;
    int keyTaken = 0;      // downloads whose key the archive holds with other bytes: still waiting
    QStringList takenKeys; // those downloads' keys, each with why
    QString error;
};
ArchiveSyncResult pushOutbox(ArchiveClient& client, ArchiveOutbox& outbox, const ReferenceTables& refs);
