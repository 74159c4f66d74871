#pragma once

#include "logdata/ResistanceTable.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

// Pushes the outbox of a data root to the archive, on the thread it was moved to (never the GUI
// thread). wake() pushes at once; a push that leaves downloads waiting tries again after a delay
// that starts at the first retry delay and doubles up to the longest, and a new wake() starts the
// delays over. Each push connects afresh (libpq's connect_timeout bounds a server that does not
// answer) and reports what waits and why.
class ArchivePusher : public QObject {
    Q_OBJECT

public:
    ArchivePusher(QString connection, QString root, ReferenceTables refs, std::shared_ptr<std::atomic_bool> stopping);

    void setRetryDelays(int firstMs, int longestMs);
    int nextDelayMs() const { return m_delayMs; }

public slots:
    void wake();

signals:
    // After each push: the downloads still waiting and, when some could not be pushed, why. A download
    // whose key the archive holds with other bytes is also recorded in the data root's audit trail, once
    // a run.
    void reported(int waiting, const QString& error);

private:
    void push();

    QString m_connection;
    QString m_root;
    ReferenceTables m_refs;
    std::shared_ptr<std::atomic_bool> m_stopping;
    QTimer* m_retry;
    int m_firstDelayMs = 5000;
    int m_longestDelayMs = 300000;
    int m_delayMs = 5000;
    QSet<QString> m_recordedTakenKeys;
};
