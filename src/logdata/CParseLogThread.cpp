#include "logdata/CParseLogThread.h"

#include "logdata/ParseLogWorker.h"
#include "platform/UserMessages.h"

#include <QCoreApplication>

CParseLogThread::CParseLogThread(QMutex& pageLock, QList<LogIndexEntry>& scanList, QList<LogIndexEntry>& displayList,
                                 QObject* page, QObject* parent)
    : QThread(parent), m_worker(std::make_unique<ParseLogWorker>(pageLock, scanList, displayList, page)) {
    // Requests posted before the loop runs wait in the thread's queue and are handled once it starts.
    m_worker->moveToThread(this);
}

CParseLogThread::~CParseLogThread() {
    stopAndWait();
}

void CParseLogThread::postRescan() {
    QCoreApplication::postEvent(m_worker.get(), new UserMessageEvent(UserMessage::UM_RESCAN_LOGS));
}

void CParseLogThread::stopAndWait() {
    quit();
    wait();
}

void CParseLogThread::run() {
    exec();
}
