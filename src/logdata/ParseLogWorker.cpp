/*
 * Rebuilds the history index when a rescan event arrives, in the thread this object lives in. Rows
 * collect in the scan list while the display list keeps the previous result, which is replaced in
 * one step at the end.
 */
#include "logdata/ParseLogWorker.h"

#include "logdata/LogIndexScan.h"
#include "platform/Paths.h"
#include "platform/UserMessages.h"

#include <QCoreApplication>
#include <QMutexLocker>

ParseLogWorker::ParseLogWorker(QMutex& pageLock, QList<LogIndexEntry>& scanList, QList<LogIndexEntry>& displayList,
                               QObject* page)
    : m_lock(pageLock), m_scanList(scanList), m_displayList(displayList), m_page(page) {}

bool ParseLogWorker::event(QEvent* event) {
    if (event->type() == UserMessage::UM_RESCAN_LOGS) {
        // Runs to its end before returning, so a further request waits in the event queue.
        rescan();
        return true;
    }
    return QObject::event(event);
}

void ParseLogWorker::rescan() {
    {
        QMutexLocker locker(&m_lock);
        m_scanList.clear();
    }
    // A folder that cannot be made simply lists nothing.
    ensureDataFolder();
    scanLogFolder(dataFolder(), [this](LogIndexEntry&& entry) {
        QMutexLocker locker(&m_lock);
        m_scanList.append(std::move(entry));
    });
    {
        // Always copied, so an empty folder also leaves an empty display list behind.
        QMutexLocker locker(&m_lock);
        m_displayList = m_scanList;
    }
    // Posted after the copy, so the page finds the finished list when the event arrives.
    if (m_page)
        QCoreApplication::postEvent(m_page, new UserMessageEvent(UserMessage::UM_LOG_INDEX_READY));
}
