/*
 * Runs the logger simulator as a child process whose lifetime stands for the device being plugged
 * in. plug() starts it and waits for its ready line, unplug() ends it, and the process state alone
 * answers isPlugged(). The destructor unplugs, so the simulator ends with its owner.
 */
#include "app/SimulatedLogger.h"

#include "platform/Paths.h"

#include <QProcessEnvironment>

SimulatedLogger::SimulatedLogger(const QString& directory, unsigned seed, QObject* parent)
    : QObject(parent), m_directory(directory), m_seed(seed) {
    // Only its error output is passed on; standard output stays readable here, because plug()
    // waits for a line on it.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

SimulatedLogger::~SimulatedLogger() {
    unplug();
}

QString SimulatedLogger::programPath() {
    return programDir() + QStringLiteral("/olvix-logger-sim");
}

bool SimulatedLogger::isPlugged() const {
    return m_process.state() != QProcess::NotRunning;
}

bool SimulatedLogger::plug() {
    if (isPlugged())
        return true;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OLVIX_VIRTUAL_HID_DIR"), m_directory);
    m_process.setProcessEnvironment(env);
    m_process.start(programPath(), QStringList{QStringLiteral("--seed"), QString::number(m_seed)} + m_extraArguments);
    if (!m_process.waitForStarted(3000))
        return false;
    // The simulator prints "plugged <path>" once its socket is in place.
    while (m_process.state() == QProcess::Running && !m_process.canReadLine()) {
        // Up to 5 s for each piece of output; part of a line is not enough and the loop waits
        // again.
        if (!m_process.waitForReadyRead(5000))
            break;
    }
    const QByteArray line = m_process.readLine();
    return line.startsWith("plugged");
}

void SimulatedLogger::unplug() {
    if (!isPlugged())
        return;
    m_process.terminate(); // SIGTERM: the simulator removes its socket and ends
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

void SimulatedLogger::toggle() {
    if (isPlugged())
        unplug();
    else
        plug();
}
