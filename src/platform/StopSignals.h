#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as a request to close the program normally (the window closes, the
// settings are saved, a simulated logger is unplugged and its folders removed), delivered in the event
// loop. The handler only writes the signal's number into a pipe. A second such signal while the first
// is being handled ends the program at once, as it would without this object.
//
// One object per process; the handlers are put back to the default when it goes.
class StopSignals : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // False when the pipe or the handlers could not be set up.
    bool isValid() const { return m_valid; }
    bool stopRequested() const { return m_requested; }

signals:
    void stopRequestedBy(int signal);

private:
    void readSignals();

    bool m_valid = false;
    bool m_requested = false;
    QSocketNotifier* m_notifier = nullptr;
};
