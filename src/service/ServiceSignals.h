#pragma once

#include <QObject>

class QSocketNotifier;

// The signals of the run phase as events of the Qt event loop (through a signalfd): SIGTERM and
// SIGINT ask the service to stop, SIGCHLD tells that a started copy of the program ended.
//
// block() must run in main() before any thread starts (so that no thread receives them the classic
// way); the signals then stay pending until the signalfd reads them.
class ServiceSignals : public QObject {
    Q_OBJECT

public:
    static void block();

    explicit ServiceSignals(QObject* parent = nullptr);
    ~ServiceSignals() override;

    // False when the signalfd could not be made.
    bool isValid() const { return m_fd >= 0; }

signals:
    void stopRequested(int signal);
    void childExited();

private:
    void readSignals();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
