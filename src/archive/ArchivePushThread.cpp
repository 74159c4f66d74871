#include "archive/ArchivePushThread.h"

#include "archive/ArchivePusher.h"

#include <QMetaObject>
#include <QThread>

ArchivePushThread::ArchivePushThread(const QString& connection, const QString& root, const ReferenceTables& refs,
                                     QObject* parent)
    : QObject(parent), m_stopping(std::make_shared<std::atomic_bool>(false)), m_thread(new QThread),
      m_pusher(new ArchivePusher(connection, root, refs, m_stopping)) {
    m_thread->setObjectName(QStringLiteral("ArchivePush"));
    m_pusher->moveToThread(m_thread);
    connect(m_pusher, &ArchivePusher::reported, this, &ArchivePushThread::reported, Qt::QueuedConnection);
    m_thread->start();
}

ArchivePushThread::~ArchivePushThread() {
    m_stopping->store(true);
    disconnect(m_pusher, nullptr, this, nullptr);
    // The pusher is deleted on its own thread as it ends (its retry timer lives there).
    m_pusher->deleteLater();
    m_thread->quit();
    if (m_thread->wait(kCloseWaitMs)) {
        delete m_thread;
        return;
    }
    // A push hangs on the server: the thread is left behind; it deletes itself should it ever end.
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
}

void ArchivePushThread::setRetryDelays(int firstMs, int longestMs) {
    QMetaObject::invokeMethod(
        m_pusher, [pusher = m_pusher, firstMs, longestMs] { pusher->setRetryDelays(firstMs, longestMs); },
        Qt::QueuedConnection);
}

void ArchivePushThread::wake() {
    QMetaObject::invokeMethod(m_pusher, &ArchivePusher::wake, Qt::QueuedConnection);
}
