#include "gui/pages/history/BackgroundJobs.h"

#include <QMetaObject>
#include <QThread>

#include <utility>

namespace {

// The jobs' side: an answer is sent as a signal, so that Qt drops it when the receiver is gone.
class JobContext : public QObject {
    Q_OBJECT

signals:
    void answered(const BackgroundJobs::Answer& answer);
};

} // namespace

BackgroundJobs::BackgroundJobs(QObject* parent) : QObject(parent), m_thread(new QThread), m_context(new JobContext) {
    m_thread->setObjectName(QStringLiteral("BackgroundJobs"));
    m_context->moveToThread(m_thread);
    connect(
        static_cast<JobContext*>(m_context), &JobContext::answered, this,
        [](const Answer& answer) {
            if (answer)
                answer();
        },
        Qt::QueuedConnection);
    m_thread->start();
}

BackgroundJobs::~BackgroundJobs() {
    disconnect(m_context, nullptr, this, nullptr);
    m_context->deleteLater();
    m_thread->quit();
    if (m_thread->wait(kCloseWaitMs)) {
        delete m_thread;
        return;
    }
    // A job hangs: the thread is left behind and deletes itself should it ever end.
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
}

void BackgroundJobs::run(Job job) {
    auto* context = static_cast<JobContext*>(m_context);
    QMetaObject::invokeMethod(
        context, [context, job = std::move(job)] { emit context->answered(job()); }, Qt::QueuedConnection);
}

#include "BackgroundJobs.moc"
