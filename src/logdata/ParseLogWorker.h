#pragma once

#include "logdata/LogIndexEntry.h"

#include <QList>
#include <QMutex>
#include <QObject>

// The object that lives in the indexing thread and answers UM_RESCAN_LOGS with a scan of the Data
// folder (see CParseLogThread).
class ParseLogWorker : public QObject {
    Q_OBJECT

public:
    ParseLogWorker(QMutex& pageLock, QList<LogIndexEntry>& scanList, QList<LogIndexEntry>& displayList, QObject* page);

    // One full scan: empties the scan list, makes the data folders when missing, appends a row per
    // file, copies the scan list into the display list, and posts UM_LOG_INDEX_READY to the page.
    void rescan();

protected:
    bool event(QEvent* event) override;

private:
    QMutex& m_lock;
    QList<LogIndexEntry>& m_scanList;
    QList<LogIndexEntry>& m_displayList;
    QObject* m_page; // the page joins this thread before it goes away
};
