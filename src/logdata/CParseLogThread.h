#pragma once

#include "logdata/LogIndexEntry.h"

#include <QList>
#include <QMutex>
#include <QThread>

#include <memory>

class ParseLogWorker;

// The indexing thread of the history page: a thread with its own event loop that rebuilds the index of
// the Data folder whenever UM_RESCAN_LOGS is posted to it.
//
// The scan list, the display list and the lock that guards them belong to the history page; the thread
// only appends to the scan list (one row per lock) and copies it into the display list at the end
// (under the lock), never holding the lock while it reads a file. After every scan, also of an empty or
// missing folder, it posts UM_LOG_INDEX_READY to the page. Requests are handled one after the other in
// the order posted; every scan starts from an empty scan list.
//
// The page must outlive the thread object; destroying the thread object quits and joins the thread.
class CParseLogThread : public QThread {
    Q_OBJECT

public:
    CParseLogThread(QMutex& pageLock, QList<LogIndexEntry>& scanList, QList<LogIndexEntry>& displayList, QObject* page,
                    QObject* parent = nullptr);
    ~CParseLogThread() override;

    // Posts UM_RESCAN_LOGS to the thread; the scan runs once the thread's event loop reaches it.
    void postRescan();

    // Quits the event loop (a scan under way finishes first; queued requests are dropped) and waits
    // without a time limit until the thread has ended.
    void stopAndWait();

protected:
    void run() override;

private:
    std::unique_ptr<ParseLogWorker> m_worker;
};
