/*
 * Sends the downloads waiting in an outbox to the archive and plans the next attempt from what is
 * left. wake() and the single-shot timer both end in push(), which hands a freshly opened client
 * to pushOutbox, records key conflicts in the audit trail, emits reported() and rearms the timer
 * if something still waits. The stop flag is read before the work and again after it, so a
 * stopping run neither reports nor retries.
 */
#include "archive/ArchivePusher.h"

#include "archive/ArchiveClient.h"
#include "archive/ArchiveOutbox.h"
#include "audit/AuditTrail.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <algorithm>
#include <utility>

ArchivePusher::ArchivePusher(QString connection, QString root, ReferenceTables refs,
                             std::shared_ptr<std::atomic_bool> stopping)
    : m_connection(std::move(connection)), m_root(std::move(root)), m_refs(std::move(refs)),
      m_stopping(std::move(stopping)), m_retry(new QTimer(this)) {
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &ArchivePusher::push);
}

void ArchivePusher::setRetryDelays(int firstMs, int longestMs) {
    m_firstDelayMs = firstMs;
    // A longest delay below the first is raised to the first, so the cap in push() cannot undercut
    // the first delay.
    m_longestDelayMs = std::max(firstMs, longestMs);
    m_delayMs = m_firstDelayMs;
}

void ArchivePusher::wake() {
    // Drops a retry still pending, which would otherwise fire even if this push empties the
    // outbox.
    m_retry->stop();
    m_delayMs = m_firstDelayMs;
    push();
}

void ArchivePusher::push() {
    if (m_stopping->load())
        return;
    ArchiveOutbox outbox(m_root);
    if (outbox.waitingCount() == 0) {
        m_delayMs = m_firstDelayMs;
        emit reported(0, QString());
        return;
    }
    ArchiveClient client(m_connection);
    QString error;
    ArchiveSyncResult result;
    if (client.open(&error)) {
        result = pushOutbox(client, outbox, m_refs);
        error = result.error;
    } else {
        result.waiting = outbox.waitingCount();
    }
    if (m_stopping->load())
        return;
    // Another's bytes under a download's key are never taken for "already archived": the trail keeps it.
    for (const QString& key : result.takenKeys) {
        if (m_recordedTakenKeys.contains(key))
            continue;
        const QJsonObject facts{{QStringLiteral("operation"), QStringLiteral("archive push")},
                                {QStringLiteral("error"), QStringLiteral("download %1 is NOT archived: the archive "
                                                                         "holds other bytes under its key")
                                                              .arg(key)}};
        QString unrecorded;
        // The key is remembered only once its record is written, so a failed append is tried again
        // when a later push reports the key.
        if (AuditTrail(m_root, QCoreApplication::applicationName()).append(kAuditFailed, facts, &unrecorded))
            m_recordedTakenKeys.insert(key);
        else
            error += QStringLiteral("; the audit trail could not be written: ") + unrecorded;
    }
    if (result.waiting > 0 && error.isEmpty())
        error = QStringLiteral("%1 downloads could not be archived").arg(result.waiting);
    emit reported(result.waiting, error);
    if (result.waiting > 0) {
        m_retry->start(m_delayMs);
        // With the default delays the waits run 5000, 10000, 20000 and so on to 160000, then stay
        // at 300000 ms.
        m_delayMs = std::min(m_delayMs * 2, m_longestDelayMs);
    } else {
        m_delayMs = m_firstDelayMs;
    }
}
