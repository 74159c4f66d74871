#pragma once

#include "logdata/ResistanceTable.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class ArchivePusher;
class QThread;

// The window's background pusher: an ArchivePusher on a thread of its own. The window wakes it after
// each saved download and at start-up, and hears from it after each push. Closing never waits for a
// server that does not answer: the thread is given a moment to end and is otherwise left behind,
// told to stop, for the process's end to take.
class ArchivePushThread : public QObject {
    Q_OBJECT

public:
    ArchivePushThread(const QString& connection, const QString& root, const ReferenceTables& refs,
                      QObject* parent = nullptr);
    ~ArchivePushThread() override;

    // For tests: the first delay before a retry and the longest (5 s and 5 min by default).
    void setRetryDelays(int firstMs, int longestMs);

    // Pushes what waits, at once (after the push that runs, if one does).
    void wake();

    // How long the destructor waits for a push that runs before leaving it behind.
    static constexpr int kCloseWaitMs = 1000;

signals:
    void reported(int waiting, const QString& error);

private:
    std::shared_ptr<std::atomic_bool> m_stopping;
    QThread* m_thread;
    ArchivePusher* m_pusher;
};
