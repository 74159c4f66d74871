#pragma once

#include <QObject>

#include <functional>

class QThread;

// Runs jobs one after another on a thread of its own, so that a server that is slow or does not answer
// never holds up the window. A job returns what is to be done with its result; that runs afterwards on
// this object's thread, and not at all once this object is gone. Destroying it waits a moment for a
// job that runs and otherwise leaves the thread behind, for the process's end to take.
class BackgroundJobs : public QObject {
    Q_OBJECT

public:
    using Answer = std::function<void()>;
    using Job = std::function<Answer()>;

    explicit BackgroundJobs(QObject* parent = nullptr);
    ~BackgroundJobs() override;

    void run(Job job);

    // How long the destructor waits for a job that runs.
    static constexpr int kCloseWaitMs = 1000;

private:
    QThread* m_thread;
    QObject* m_context; // lives on m_thread; its jobs' answers are queued to this object
};
